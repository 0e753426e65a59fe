# Sources of the mutation subsystem.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/MutationGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MutationGeneratorImplementation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VariantIndicator_Mutable.cpp
)
