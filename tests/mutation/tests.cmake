# Tests of the mutation subsystem.
varsk_add_test(test_mutation_generators tests/mutation/MutationGeneratorTest.cpp)
varsk_add_test(test_mutable_indicator
    tests/mutation/VariantIndicatorMutableTest.cpp
)
