# Tests of the core.
varsk_add_test(test_core
    tests/core/ParametersTest.cpp
    tests/core/LineReaderTest.cpp
    tests/core/ConfigurableTest.cpp
    tests/core/ThreadsTest.cpp
    tests/core/RestartTest.cpp
)
