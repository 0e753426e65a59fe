# Helper programs of bench/run: the memcpy baseline and the instrumented chunk count.
add_executable(varsk_bench_memcpy bench/tools/MemcpyBaseline.cpp)
target_compile_options(varsk_bench_memcpy PRIVATE ${VARSK_WARNINGS})
add_executable(varsk_chunk_count bench/tools/ChunkCount.cpp)
target_link_libraries(varsk_chunk_count PRIVATE varsk_core)
target_compile_options(varsk_chunk_count PRIVATE ${VARSK_WARNINGS})
