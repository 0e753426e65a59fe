# Tests of the population subsystem.
varsk_add_test(test_population_data tests/population/PopulationDataTest.cpp)
