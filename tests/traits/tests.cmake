# Tests of the traits subsystem.
varsk_add_test(test_traits
    tests/traits/QuantitativeTraitTest.cpp
    tests/traits/QuantitativeTraitImplementationTest.cpp
    tests/traits/FitnessFunctionImplementationTest.cpp)
