# Tests of the population subsystem.
varsk_add_test(test_population
    tests/population/MatingDistributionTest.cpp
    tests/population/PopulationConfigTest.cpp
    tests/population/PopulationTest.cpp
    tests/population/GenotyperTest.cpp
    tests/population/ChromosomePairRangeTest.cpp
)
varsk_add_test(test_population_data tests/population/PopulationDataTest.cpp)
varsk_add_test(test_parent_choice tests/population/ParentChoiceTest.cpp)
varsk_add_test(test_population_allocation tests/population/AllocationTest.cpp)
