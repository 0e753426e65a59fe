# Sources of the population subsystem.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DataVector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PopulationData.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MatingDistribution.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PopulationConfig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Population.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Population_ChromosomePairs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChromosomePairRange.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Genotyper.cpp
)
