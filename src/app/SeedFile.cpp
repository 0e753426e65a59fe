#include "app/SeedFile.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// A write may take fewer bytes than asked for (a signal, a full pipe of a FUSE file system):
// the rest is written by the next call.
bool write_all(int descriptor, const std::string &text, SeedFile::WriteCall write_call) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write_call(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<size_t>(count);
    }
    return true;
}

// Holds SIGINT and SIGTERM back for its lifetime; they are delivered when it ends.
class StopSignalsHeld {
public:
    StopSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    StopSignalsHeld(const StopSignalsHeld &) = delete;
    StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;

private:
    sigset_t previous_;
};

} // namespace

namespace SeedFile {

bool write(const std::string &path, const std::string &text, WriteCall write_call) {
    const StopSignalsHeld held;
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0)
        return false;
    // mkstemp makes the file private; the seed file has always had the ordinary permissions.
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(descriptor, 0666 & ~mask) == 0 && write_all(descriptor, text, write_call);
    ok = close(descriptor) == 0 && ok;
    ok = ok && rename(name.data(), path.c_str()) == 0;
    if (!ok)
        unlink(name.data());
    return ok;
}

} // namespace SeedFile
