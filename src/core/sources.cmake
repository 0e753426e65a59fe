# Sources of the core: the configuration base, threads, allocation checks, the stop signal, and
# what the program settles as it starts.
target_sources(varsk_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Parameters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LineReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Configurable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Threads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Pipeline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StartupAffinity.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Restart.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Allocation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StopSignal.cpp
)
