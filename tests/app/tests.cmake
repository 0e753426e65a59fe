# Tests of the application: the keyword table and the builder.
varsk_add_test(test_app
    tests/app/KeywordTableTest.cpp
    tests/app/SimulationBuilderTest.cpp
)
