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
# Founders from phased VCF panels: round trips, local ancestry, bad panels.
varsk_add_test(test_panel tests/e2e/E2E.cpp tests/e2e/PanelTest.cpp)
# Concurrent runs, damaged seed files, stop signals and memory limits.
varsk_add_test(test_faults tests/e2e/E2E.cpp tests/e2e/FaultTest.cpp)
varsk_add_test(test_toolkit
    tests/e2e/E2E.cpp
    tests/e2e/ToolkitTest.cpp
)
# Byte-for-byte results of scaled-down benchmark scenarios (tests/e2e/golden).
varsk_add_test(test_golden tests/e2e/E2E.cpp tests/e2e/GoldenTest.cpp)
# bench/run --quick on this build's binaries (seconds): the benchmark script keeps working.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_FOUND)
    add_test(NAME bench_run_quick
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/bench/run --quick --no-build
            --build-dir ${CMAKE_BINARY_DIR})
    set_tests_properties(bench_run_quick PROPERTIES TIMEOUT 120)
endif()
