# Tests of the reporting subsystem.
varsk_add_test(test_reporters
    tests/reporting/ReporterImplementationTest.cpp
    tests/reporting/ReporterOtherTest.cpp
)
