# Sources of the population subsystem.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DataVector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PopulationData.cpp
)
