# Sources of the traits subsystem.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/QuantitativeTrait.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuantitativeTraitImplementation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FitnessFunctionImplementation.cpp
)
