# Sources of the core: the configuration base, threads, allocation checks, the stop signal.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Parameters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LineReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Configurable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Threads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Allocation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StopSignal.cpp
)
