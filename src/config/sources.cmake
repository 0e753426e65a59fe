# Sources of the config subsystem.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Parameters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Configurable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ObjectFactory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimulationBuilder_Generic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Threads.cpp
)
