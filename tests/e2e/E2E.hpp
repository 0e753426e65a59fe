#ifndef VARSK_TESTS_E2E_E2E_HPP
#define VARSK_TESTS_E2E_E2E_HPP

// Whole-program runs: the real varsk binary, started in a fresh temporary directory with a
// configuration and arguments; the result holds its exit status, its two output streams and
// the directory, which stays on disk as long as the result (or the sandbox) lives.

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

/// A fresh, empty working directory for runs of the binary; removed on destruction.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    const std::filesystem::path &directory() const { return directory_; }
    /// Writes text to the file at the path relative to the directory; returns the full path.
    std::filesystem::path write(const std::string &relative, const std::string &text) const;
    /// The content of the file at the relative path; empty when it cannot be read.
    std::string read(const std::string &relative) const;
    bool exists(const std::string &relative) const;

private:
    std::filesystem::path directory_; ///< the working directory of every run
};

struct Result {
    int exit_status = -1;          ///< meaningful when not killed by a signal
    bool killed_by_signal = false; ///< a crash, an abort or the time limit
    int signal = 0;                ///< the signal that ended the run
    std::string out;               ///< standard output
    std::string err;               ///< standard error
    std::filesystem::path directory;
    std::shared_ptr<Sandbox> sandbox; ///< keeps the directory alive
};

/// Runs VARSK_BINARY with the arguments in the sandbox's directory; a run longer than the
/// time limit is killed (and reported as killed by a signal).
Result run(const Sandbox &sandbox, const std::vector<std::string> &arguments,
           unsigned int time_limit_seconds = 120);

/// Writes the configuration as "config.txt" into a fresh sandbox and runs
/// varsk config.txt arguments there.
Result run_configuration(const std::string &configuration,
                         const std::vector<std::string> &arguments = {});

/// As above, in the given sandbox (for runs that share a working directory).
Result run_configuration(const std::shared_ptr<Sandbox> &sandbox, const std::string &configuration,
                         const std::vector<std::string> &arguments = {});

/// The argument vector that execv takes for VARSK_BINARY with the arguments.
class BinaryArguments {
public:
    explicit BinaryArguments(const std::vector<std::string>& arguments);
    char* const* argv() const { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

/// The lines of a text, without their line ends.
inline std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream is(text);
    for (std::string line; std::getline(is, line);)
        lines.push_back(line);
    return lines;
}

} // namespace e2e

#endif
