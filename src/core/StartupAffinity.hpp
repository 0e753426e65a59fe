#ifndef VARSK_CORE_STARTUPAFFINITY_HPP
#define VARSK_CORE_STARTUPAFFINITY_HPP

// The CPUs the process was started with, read before any library initialises: an OpenMP
// runtime may bind the first thread to one of its places as it loads (and a program may load
// two runtimes, when a library it uses brings its own), which narrows what the thread's own
// affinity shows. Threads.cpp's use of starting_cpus is what links the reading into every
// program that uses threads.

#include <sched.h>

namespace StartupAffinity {

/// Sets set to the CPUs the process was started with; false where they could not be read.
bool starting_cpus(cpu_set_t &set);

} // namespace StartupAffinity

#endif
