# Tests of the reporting subsystem.
varsk_add_test(test_reporters
    tests/reporting/ReporterImplementationTest.cpp
)
varsk_add_test(test_haplotype_reporting tests/reporting/HaplotypeReportersTest.cpp)
