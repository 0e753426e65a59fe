# Sources of the genome subsystem.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Chromosome.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChromosomeSearch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChromosomeStorage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChromosomeTables.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChromosomeTracking.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Locus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LocusList_Random.cpp
)
