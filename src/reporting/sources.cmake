# Sources of the reporting subsystem.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Reporter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReporterImplementation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReporterOther.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Reporter_VCF.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HaplotypeGrouping.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HaplotypeReporters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Reporter_Regions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Reporter_LocalAncestry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Reporter_AlleleFrequencyTable.cpp
)
