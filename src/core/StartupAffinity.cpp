#include "core/StartupAffinity.hpp"

namespace {

cpu_set_t cpus_at_start;
bool cpus_at_start_known = false;

void read_cpus_at_start(int, char **, char **) {
    CPU_ZERO(&cpus_at_start);
    cpus_at_start_known = sched_getaffinity(0, sizeof cpus_at_start, &cpus_at_start) == 0;
}

// The dynamic loader runs the entries of .preinit_array before it initialises any shared
// library, so this sees the affinity before an OpenMP runtime can bind the thread (honoured
// in programs only, not in shared libraries).
using PreinitEntry = void (*)(int, char **, char **);
__attribute__((section(".preinit_array"), used)) const PreinitEntry read_cpus_at_start_entry =
    read_cpus_at_start;

} // namespace

namespace StartupAffinity {

bool starting_cpus(cpu_set_t &set) {
    if (!cpus_at_start_known)
        return false;
    set = cpus_at_start;
    return true;
}

} // namespace StartupAffinity
