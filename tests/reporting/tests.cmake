# Tests of the reporting subsystem.
varsk_add_test(test_regions_reporter tests/reporting/Reporter_RegionsTest.cpp)
