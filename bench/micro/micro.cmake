# Micro-benchmarks of the hot paths (Google Benchmark); built only when the library is found,
# never run by ctest.
add_executable(varsk_micro_bench
    bench/micro/GenomeBench.cpp
    bench/micro/PopulationBench.cpp
    bench/micro/VariantBench.cpp
)
target_link_libraries(varsk_micro_bench PRIVATE varsk_core benchmark::benchmark benchmark::benchmark_main)
target_compile_options(varsk_micro_bench PRIVATE ${VARSK_WARNINGS})
