# Tests of the reporting subsystem.
varsk_add_test(test_reporters
    tests/reporting/ReporterImplementationTest.cpp
    tests/reporting/ReporterOtherTest.cpp
)
varsk_add_test(test_haplotype_reporting tests/reporting/HaplotypeReportersTest.cpp)
varsk_add_test(test_regions_reporter tests/reporting/Reporter_RegionsTest.cpp)
varsk_add_test(test_vcf_reporter tests/reporting/Reporter_VCFTest.cpp)
