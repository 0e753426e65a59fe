# Tests of the e2e subsystem.
varsk_add_test(test_e2e
    tests/e2e/E2E.cpp
    tests/e2e/StartupTest.cpp
    tests/e2e/ExamplesTest.cpp
)
varsk_add_test(test_features
    tests/e2e/E2E.cpp
    tests/e2e/FeatureTest.cpp
)
varsk_add_test(test_theory
    tests/e2e/E2E.cpp
    tests/e2e/TheoryTest.cpp
)
varsk_add_test(test_bad_input tests/e2e/E2E.cpp tests/e2e/BadInputTest.cpp)
varsk_add_test(test_toolkit
    tests/e2e/E2E.cpp
    tests/e2e/ToolkitTest.cpp
)
