/*
 * Starts the program under test as a child process in a temporary directory and gathers what it
 * leaves behind. run prepares the argument vector and two stream files, forks, redirects and execs
 * in the child, waits in the parent and turns the wait status and the files into a Result.
 * run_configuration first stores the configuration and afterwards hands its sandbox to the result.
 * A plain run leaves that pointer null, so its directory lasts only as long as the caller's
 * Sandbox.
 */
#include "e2e/E2E.hpp"

#include "support/TestSupport.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace e2e {

using test_support::make_temporary_directory;
using test_support::read_file;

Sandbox::Sandbox() : directory_(make_temporary_directory("varsk_e2e")) {}

Sandbox::~Sandbox() {
    // The overload with an error code does not report a failed removal by an exception, which
    // would end the test program if it left a destructor.
    std::error_code error;
    fs::remove_all(directory_, error);
}

fs::path Sandbox::write(const std::string &relative, const std::string &text) const {
    const fs::path file = directory_ / relative;
    test_support::write_file(file, text);
    return file;
}

std::string Sandbox::read(const std::string &relative) const {
    return read_file(directory_ / relative);
}

bool Sandbox::exists(const std::string &relative) const {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as existing; a failed query
    // gives false.
    return fs::exists(fs::symlink_status(directory_ / relative, error));
}

BinaryArguments::BinaryArguments(const std::vector<std::string> &arguments)
    : words_{VARSK_BINARY} {
    words_.insert(words_.end(), arguments.begin(), arguments.end());
    // Pointers are taken only after words_ has its final size: growing the vector could move the
    // strings and leave earlier pointers dangling.
    for (std::string &word : words_)
        pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
}

Result run(const Sandbox &sandbox, const std::vector<std::string> &arguments,
           unsigned int time_limit_seconds) {
    // The streams are collected outside the working directory, so that the run's directory
    // holds only what the program itself wrote.
    const fs::path streams = make_temporary_directory("varsk_e2e_run");
    const std::string out_file = (streams / "stdout").string();
    const std::string err_file = (streams / "stderr").string();

    // Built before the fork, because it allocates memory and the child must not.
    const BinaryArguments binary(arguments);

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("[e2e] fork failed");
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(sandbox.directory().c_str()) != 0)
            _exit(127);
        alarm(time_limit_seconds); // survives exec: a hanging run ends by SIGALRM
        execv(binary.argv()[0], binary.argv());
        _exit(127);
    }

    int status = 0;
    // A signal handled by the test process can interrupt the wait, which is then simply repeated.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("[e2e] waitpid failed");
    }

    Result result;
    if (WIFSIGNALED(status)) {
        result.killed_by_signal = true;
        result.signal = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    }
    result.out = read_file(out_file);
    result.err = read_file(err_file);
    result.directory = sandbox.directory();
    std::error_code error;
    fs::remove_all(streams, error);
    return result;
}

Result run_configuration(const std::string &configuration,
                         const std::vector<std::string> &arguments) {
    return run_configuration(std::make_shared<Sandbox>(), configuration, arguments);
}

Result run_configuration(const std::shared_ptr<Sandbox> &sandbox, const std::string &configuration,
                         const std::vector<std::string> &arguments) {
    sandbox->write("config.txt", configuration);
    std::vector<std::string> all = {"config.txt"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    Result result = run(*sandbox, all);
    result.sandbox = sandbox;
    return result;
}

} // namespace e2e
