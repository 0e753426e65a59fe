# Sources of the genome subsystem.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Chromosome.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Locus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LocusList_Random.cpp
)
