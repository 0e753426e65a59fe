# Tests of the recombination subsystem.
varsk_add_test(test_recombination
    tests/recombination/RecombinationPositionGeneratorImplementationTest.cpp
    tests/recombination/RecombinationMapTest.cpp)
