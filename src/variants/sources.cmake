# Sources of the variants subsystem.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/MSFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VariantIndicator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VariantIndicatorImplementation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VariantIndicatorRandom.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VariantIndicator_VCF.cpp
)
