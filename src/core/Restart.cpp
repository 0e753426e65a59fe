#include "core/Restart.hpp"

#include "core/Threads.hpp"

#include <stdlib.h>
#include <unistd.h>

namespace Restart {

namespace {

// Sets the variable where the environment lacks it; true where it did.
bool set_where_missing(const Setting &setting) {
    if (getenv(setting.name))
        return false;
    setenv(setting.name, setting.value, 1);
    return true;
}

} // namespace

void with_settings(char *argv[], const std::vector<Setting> &more) {
    // Idle threads that spin between parallel phases take the cores that the thread of the
    // draws, and other users of a shared machine, need.
    bool restart = set_where_missing({"OMP_WAIT_POLICY", "passive"});
    for (const Setting &setting : more)
        restart = set_where_missing(setting) || restart;
    if (!restart)
        return;
    // The runtime may have bound this thread to its first place, and the program started
    // would take that for all it may use.
    Threads::restore_process_cpus();
    // Started by its own path rather than as /proc/self/exe, so that process lists show the
    // program's name.
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        path[length] = '\0';
        execv(path, argv);
    }
    execv("/proc/self/exe", argv);
}

} // namespace Restart
