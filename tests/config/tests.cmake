# Tests of the config subsystem.
varsk_add_test(test_config
    tests/config/ParametersTest.cpp
    tests/config/LineReaderTest.cpp
    tests/config/ConfigurableTest.cpp
    tests/config/KeywordTableTest.cpp
    tests/config/SimulationBuilderTest.cpp
    tests/config/SimulatorConfigTest.cpp
    tests/config/ThreadsTest.cpp
)
