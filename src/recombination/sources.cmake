# Sources of the recombination subsystem.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/RecombinationPositionGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecombinationPositionGeneratorImplementation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecombinationMap.cpp
)
