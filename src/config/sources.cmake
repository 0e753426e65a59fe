# Sources of the config subsystem.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Parameters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LineReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Configurable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeywordTable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ObjectFactory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SeedFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimulationBuilder_Generic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TraitCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Threads.cpp
)
