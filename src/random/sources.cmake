# Sources of the random subsystem.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Random.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Distribution.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PoissonSampler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RandomStream.cpp
)
