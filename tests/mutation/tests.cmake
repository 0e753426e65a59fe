# Tests of the mutation subsystem.
varsk_add_test(test_mutation_generators tests/mutation/MutationGeneratorTest.cpp)
