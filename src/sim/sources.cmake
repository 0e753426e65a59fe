# Sources of the sim subsystem.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SimulatorConfig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Simulator.cpp
)
