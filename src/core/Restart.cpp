#include "core/Restart.hpp"

#include "core/Threads.hpp"

#include <stdlib.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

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
    // The command line exactly as the process was started: where that was through the
    // dynamic loader (ld-linux-x86-64.so.2 varsk config.txt), /proc/self/exe is the loader,
    // which needs its own words (its options, then the program), not only those of main.
    std::vector<std::string> words;
    {
        std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
        for (std::string word; std::getline(cmdline, word, '\0');)
            words.push_back(word);
    }
    // Started by the loader, with no record of how: the run goes on as it is.
    if (words.empty() && getauxval(AT_BASE) == 0)
        return;
    std::vector<char *> arguments;
    for (std::string &word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    char *const *restart_argv = words.empty() ? argv : arguments.data();
    // Started by its own path rather than as /proc/self/exe, so that process lists show the
    // program's name.
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        path[length] = '\0';
        execv(path, restart_argv);
    }
    execv("/proc/self/exe", restart_argv);
}

} // namespace Restart
