# Sources of the genome subsystem.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Locus.cpp
)
