# Tests of the application: the keyword table, the builder and its start-up steps.
varsk_add_test(test_app
    tests/app/ExperimentSetupTest.cpp
    tests/app/KeywordTableTest.cpp
    tests/app/SimulationBuilderTest.cpp
    tests/app/SeedFileTest.cpp
)
