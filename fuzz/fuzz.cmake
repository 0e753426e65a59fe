# libFuzzer targets, one per reader of outside text (-DVARSK_FUZZ=ON, clang only).
# The whole library is built with the fuzzer's coverage instrumentation and ASan+UBSan.

function(varsk_add_fuzzer name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE varsk_core)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
    target_compile_options(${name} PRIVATE ${VARSK_WARNINGS} -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

varsk_add_fuzzer(fuzz_line_reader fuzz/fuzz_line_reader.cpp)
varsk_add_fuzzer(fuzz_parameters fuzz/fuzz_parameters.cpp)
varsk_add_fuzzer(fuzz_chromosome fuzz/fuzz_chromosome.cpp)
varsk_add_fuzzer(fuzz_mating_distribution fuzz/fuzz_mating_distribution.cpp)
varsk_add_fuzzer(fuzz_population_config fuzz/fuzz_population_config.cpp)
varsk_add_fuzzer(fuzz_generation_blocks fuzz/fuzz_generation_blocks.cpp)
varsk_add_fuzzer(fuzz_population_dump fuzz/fuzz_population_dump.cpp)
varsk_add_fuzzer(fuzz_genetic_map fuzz/fuzz_genetic_map.cpp)
varsk_add_fuzzer(fuzz_ms_format fuzz/fuzz_ms_format.cpp)
varsk_add_fuzzer(fuzz_config_reader fuzz/fuzz_config_reader.cpp)
varsk_add_fuzzer(fuzz_simulation fuzz/fuzz_simulation.cpp)
