# Sources of the recombination subsystem.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/RecombinationPositionGenerator.cpp
)
