#ifndef VARSK_CORE_RESTART_HPP
#define VARSK_CORE_RESTART_HPP

// The program starting itself again with settings that the OpenMP runtime (and the
// allocator) read from the environment only as they are loaded, so that a run gets them
// without the user having to set them.

#include <vector>

namespace Restart {

/// One environment variable and the value the program wants for it.
struct Setting {
    const char *name;
    const char *value;
};

/// Sets OMP_WAIT_POLICY to passive, and every one of more, where the environment does not
/// already give the variable (the user's value wins, even an empty one). Where it set any,
/// starts the program again with the command line the process was started with (so also
/// through the dynamic loader, with the loader's own options), or with argv (the arguments
/// main received, ending in a null pointer) where the system keeps no record of it, and does
/// not return, unless the program cannot be started again: the run then goes on with the
/// settings it has.
void with_settings(char *argv[], const std::vector<Setting> &more = {});

} // namespace Restart

#endif
