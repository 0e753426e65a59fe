# The seed and regression inputs of every fuzz target (fuzz/corpus/NAME, fuzz/regressions/NAME)
# replayed through the targets' own entry points: in the ordinary build this checks the
# targets' properties, in the sanitizer build also every memory and undefined-behaviour error.
set(varsk_fuzz_harnesses
    line_reader
    parameters
    chromosome
    mating_distribution
    population_config
    generation_blocks
    population_dump
    genetic_map
    ms_format
    config_reader
    simulation
)
set(varsk_fuzz_replay_sources tests/fuzz/FuzzReplayTest.cpp tests/fuzz/FuzzFindingsTest.cpp)
set(varsk_fuzz_replay_table "")
foreach(harness ${varsk_fuzz_harnesses})
    # Each target defines LLVMFuzzerTestOneInput; here each gets a name of its own.
    set(wrapper ${CMAKE_CURRENT_BINARY_DIR}/fuzz_replay/${harness}.cpp)
    file(WRITE ${wrapper}.in
        "#define LLVMFuzzerTestOneInput fuzz_one_input_${harness}\n"
        "#include \"${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_${harness}.cpp\"\n")
    configure_file(${wrapper}.in ${wrapper} COPYONLY)
    list(APPEND varsk_fuzz_replay_sources ${wrapper})
    string(APPEND varsk_fuzz_replay_table "VARSK_FUZZ_HARNESS(${harness})")
endforeach()
varsk_add_test(test_fuzz_replay ${varsk_fuzz_replay_sources})
target_include_directories(test_fuzz_replay PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
target_compile_definitions(test_fuzz_replay PRIVATE
    "VARSK_FUZZ_HARNESSES=${varsk_fuzz_replay_table}")
