# Tests of the demography subsystem.
varsk_add_test(test_demography
    tests/demography/TrajectoryTest.cpp
    tests/demography/PopulationConfigGeneratorTest.cpp
    tests/demography/PopulationConfigGeneratorExperimentalTest.cpp)
