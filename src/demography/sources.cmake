# Sources of the demography subsystem.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Trajectory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrajectoryImplementation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PopulationConfigGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PopulationConfigGeneratorImplementation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PopulationConfigGeneratorExperimental.cpp
)
