# Tests of the sim subsystem.
varsk_add_test(test_sim
    tests/sim/SimulatorTest.cpp
    tests/sim/SimulatorConfigTest.cpp
)
