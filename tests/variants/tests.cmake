# Tests of the variants subsystem.
varsk_add_test(test_variants
    tests/variants/VariantIndicatorTest.cpp
    tests/variants/MSFormatTest.cpp
    tests/variants/VariantIndicatorRandomTest.cpp
    tests/variants/VariantIndicator_VCFTest.cpp
)
