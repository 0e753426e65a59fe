# Sources of the application: command line, seed file, object factory, keyword table, builder
# and its start-up steps.
# The program entry, app/varsk.cpp, is the executable's own source.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExperimentSetup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeywordTable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ObjectFactory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SeedFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimulationBuilder_Generic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TraitCheck.cpp
)
