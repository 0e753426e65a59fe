// Faults from outside the configuration, through the real binary: runs started at once with one
// output directory or one working directory, damaged seed files, stop signals, and memory
// limits. Each must end in a clear message and leave the files in a state a user can trust.

#include "e2e/E2E.hpp"

#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer by a macro, Clang through __has_feature. The Clang test sits
// in an #if of its own because a preprocessor without __has_feature could not parse the call, even
// after a defined() check on the same line.
#define VARSK_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARSK_TEST_UNDER_ASAN 1
#endif
#endif

namespace {

// How a watched run is started, beyond its arguments.
struct Start {
    // Set as both the soft and the hard limit in the forked child, so it binds the run and leaves
    // the test process alone.
    rlim_t address_space_limit = 0; ///< ulimit -v, 0 for none
    rlim_t file_size_limit = 0;     ///< ulimit -f in bytes, 0 for none
    // A blocked signal stays pending across execv, and so does the signal mask, so the program
    // begins with the signal already waiting for it.
    int pending_signal = 0;         ///< a signal blocked and raised before the program starts
    // Opened without O_CREAT, so the path must already exist, as a device such as /dev/full does.
    std::string stdout_path;        ///< standard output into this file instead of the pipe
    // When set, the command becomes the loader, then the binary, then the arguments; when empty,
    // the binary is executed directly.
    std::string loader;             ///< started through this dynamic loader
};

// A run of the binary in a sandbox that the test can watch and signal while it runs. Standard
// output comes through a pipe; standard error goes to a file beside the sandbox's files.
class Child {
public:
    // Forks and executes the binary, and returns without waiting for the program to start.
    // Failures in the child before execv show up as exit status 127, not as an exception; only a
    // failed pipe throws. The strings behind argv are prepared before the fork and stay alive
    // until the child has called execv.
    Child(const e2e::Sandbox &sandbox, const std::vector<std::string> &arguments,
          const std::string &error_file, const Start &start = Start())
        : error_path_(sandbox.directory() / error_file) {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0)
            throw std::runtime_error("pipe failed");
        const e2e::BinaryArguments binary(arguments);
        std::vector<char *> through_loader;
        if (!start.loader.empty()) {
            // The cast only satisfies the argv type of execv, which does not modify the strings.
            // The pointer refers into start, which outlives its use here.
            through_loader.push_back(const_cast<char *>(start.loader.c_str()));
            for (char *const *word = binary.argv(); *word; ++word)
                through_loader.push_back(*word);
            // execv finds the end of the arguments by this null pointer. The loop above stops
            // before copying the one in binary.argv().
            through_loader.push_back(nullptr);
        }
        char *const *argv = start.loader.empty() ? binary.argv() : through_loader.data();
        const std::string error_path = error_path_.string();
        pid_ = fork();
        if (pid_ == 0) {
            // Without this the child would itself hold a reader of its own output, and would get
            // no SIGPIPE after the test calls close_output().
            close(pipe_ends[0]);
            const int error_descriptor =
                open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // With stdout_path set, the pipe's write end is still inherited and stays open in the
            // run, so the parent still sees end of file only when the run ends.
            const int out_descriptor = start.stdout_path.empty()
                                           ? pipe_ends[1]
                                           : open(start.stdout_path.c_str(), O_WRONLY);
            // The files are opened before the change of directory, and any failed step ends the
            // child with 127. It leaves by _exit, since exit would run the exit handlers and flush
            // the stdio buffers copied from the test process.
            if (error_descriptor < 0 || out_descriptor < 0 || dup2(out_descriptor, 1) < 0 ||
                dup2(error_descriptor, 2) < 0 || chdir(sandbox.directory().c_str()) != 0)
                _exit(127);
            // Resource limits survive execv, so setting them here reaches the program.
            if (start.address_space_limit != 0) {
                const rlimit limit{start.address_space_limit, start.address_space_limit};
                setrlimit(RLIMIT_AS, &limit);
            }
            // The limit counts for each file the run writes, its standard error included. Crossing
            // it raises SIGXFSZ, which by default kills the process; the write fails with EFBIG
            // ("File too large") only where that signal is ignored, blocked or handled.
            if (start.file_size_limit != 0) {
                const rlimit limit{start.file_size_limit, start.file_size_limit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            // Blocking has to come before raise: an unblocked SIGTERM or SIGINT would end the
            // child here, before the program is executed.
            if (start.pending_signal != 0) {
                sigset_t signals;
                sigemptyset(&signals);
                sigaddset(&signals, start.pending_signal);
                sigprocmask(SIG_BLOCK, &signals, nullptr);
                raise(start.pending_signal);
            }
            // The timer is kept across execv. A test then sees WIFSIGNALED instead of WIFEXITED,
            // and wait(), which has no time limit of its own, still returns.
            alarm(120); // a run that hangs ends by SIGALRM
            execv(argv[0], argv);
            // Reached only when execv fails, as it does not return on success.
            _exit(127);
        }
        // The parent must drop its copy of the write end, or read would not report end of file
        // when the run ends and wait() would loop for ever. It also keeps children started later
        // from inheriting it.
        close(pipe_ends[1]);
        out_ = pipe_ends[0];
    }
    // A copy would share the process and the descriptor, and both destructors would kill and close
    // them. Deleting the copy also leaves the class without a move, hence the unique_ptr where
    // runs are kept in a vector.
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    // Cleans up when a failed ASSERT leaves a test while its run is still going. The waited_ check
    // matters because the system may give a reaped process id to another process, which must not
    // be killed.
    ~Child() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }

    /// Reads standard output until it holds the text; false at its end or after the time.
    bool wait_for_output(const std::string &text, int seconds) {
        // The steady clock is immune to changes of the system time. Since one read_some call may
        // wait a second, the method can return about a second after the deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // The search covers all output gathered so far, so a text split between two reads is
        // found, and one that arrived earlier is found without reading again.
        while (output_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !read_some(1000))
                return false;
        }
        return true;
    }

    // Call it only while the run has not been reaped by wait() or still_running_after(), as the
    // process id is no longer its own after that.
    void send(int signal) const { kill(pid_, signal); }

    /// Closes the reading end of standard output, as a pipe into head does once it has its
    /// lines.
    void close_output() {
        // The value -1 keeps the destructor from closing the descriptor twice and makes read_some
        // return false, so a later wait() goes straight to waitpid.
        close(out_);
        out_ = -1;
    }

    /// Waits until the run has a handler for the signal (its SigCgt mask in /proc says so):
    /// standard output is buffered, so no output tells when start-up has come that far.
    bool wait_until_it_catches(int signal, int seconds) const {
        // Polls every 10 ms until the deadline. The status file is opened anew each time to get
        // the current mask.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
            // SigCgt is a hexadecimal mask in which signal n has bit n - 1. For SIGTERM, 15, the
            // mask is shifted right by 14, so a mask of 4000 gives 1. The seven characters of
            // "SigCgt:" are cut off, and stoull skips the tab after them.
            for (std::string line; std::getline(status, line);)
                if (line.rfind("SigCgt:", 0) == 0 &&
                    (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    /// True when the run has not ended within the time.
    bool still_running_after(std::chrono::milliseconds time) {
        // Sleeps the full time before looking, even if the run ends sooner. It does not read
        // standard output, so a run that fills the pipe meanwhile would block and count as
        // running.
        std::this_thread::sleep_for(time);
        // With WNOHANG, waitpid returns 0 while the child runs. When it has ended, this call reaps
        // it, so the status is kept in status_ for a later wait().
        if (waitpid(pid_, &status_, WNOHANG) != pid_)
            return true;
        waited_ = true;
        return false;
    }

    /// Waits for the end of the run; its wait status.
    int wait() {
        // Output is drained to its end before waitpid: a run blocked on a full pipe would not end.
        // A quiet second makes read_some return true, so the loop goes on until end of file.
        while (read_some(1000)) {
        }
        // Skipped when still_running_after() has already reaped the run; the status stored then is
        // returned, and repeated calls return the same value.
        if (!waited_ && waitpid(pid_, &status_, 0) == pid_)
            waited_ = true;
        return status_;
    }

    // Reads the file afresh on each call, so the text is complete only once the run has ended.
    std::string err() const {
        std::ifstream in(error_path_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    // Waits at most the given time for output and appends one chunk to output_. False means that
    // no more can come: end of file, a read error or a closed descriptor. A timeout returns true,
    // so callers need their own deadline or must rely on the run ending.
    bool read_some(int milliseconds) {
        if (out_ < 0)
            return false;
        // A closed write end need not be asked for: poll reports it as POLLHUP, and the read that
        // follows returns 0.
        pollfd descriptor{out_, POLLIN, 0};
        if (poll(&descriptor, 1, milliseconds) <= 0)
            return true; // nothing yet
        char buffer[4096];
        const ssize_t count = read(out_, buffer, sizeof buffer);
        if (count <= 0)
            return false;
        output_.append(buffer, static_cast<size_t>(count));
        return true;
    }

    fs::path error_path_;
    pid_t pid_ = -1;
    int out_ = -1;
    // The raw status from waitpid, to be taken apart with WIFEXITED and its relatives; it has a
    // meaning only once waited_ is true.
    int status_ = 0;
    bool waited_ = false;
    // All output read so far; it only grows.
    std::string output_;
};

// A run that finishes quickly. It sets no seed, so that a test can add seed=N as an argument or
// let the varsk.seed file decide.
const std::string small_run = "Locus locus1\n    position = 100\n\n"
                              "PopulationConfigGenerator_ConstantSize popconfig\n"
                              "    population_size = 10\n    generation_count = 2\n"
                              "    chromosome_lengths = 1000\n\n"
                              "Reporter_AlleleFrequencies frequencies\n    locus = locus1\n\n"
                              "SimulatorConfig\n    population_config_generator = popconfig\n"
                              "    reporter = frequencies\n    output_directory = out\n";

// Long enough never to finish: 10^5 generations of 500 organisms, progress every 1000.
const std::string endless_run = "Locus locus1\n    position = 100\n\n"
                                "PopulationConfigGenerator_ConstantSize popconfig\n"
                                "    population_size = 500\n    generation_count = 99999\n"
                                "    chromosome_lengths = 1000\n\n"
                                "VariantIndicator_IDRange founders\n"
                                "    locus:start:count:step:value = locus1 0 1000 2 1\n\n"
                                "Reporter_AlleleFrequencies frequencies\n    locus = locus1\n\n"
                                "SimulatorConfig\n    population_config_generator = popconfig\n"
                                "    variant_indicator = founders\n    reporter = frequencies\n"
                                "    output_directory = out\n    write_popconfig = 1\n";

using e2e::lines_of;

// Names that begin with varsk.seed but go on after it, the leftovers of an unfinished replacement
// of the seed file. The seed file itself is left out, so an empty result means a tidy directory.
std::vector<std::string> seed_temporaries(const fs::path &directory) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("varsk.seed", 0) == 0 && name != "varsk.seed")
            names.push_back(name);
    }
    return names;
}

// ELF program interpreter (the dynamic loader) that the kernel starts for the binary; empty
// when the binary names none.
std::string program_interpreter(const std::string &binary) {
    // Reads the ELF header, then walks the program headers to the PT_INTERP segment, which holds
    // the loader's path. A file that cannot be read, is not ELF or is not 64-bit gives an empty
    // string, which the caller takes as a reason to skip.
    std::ifstream in(binary, std::ios::binary);
    Elf64_Ehdr header{};
    if (!in.read(reinterpret_cast<char *>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return "";
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        // Entry i starts at e_phoff + i * e_phentsize. The step comes from the file, as the format
        // lets an entry be larger than the structure read here.
        in.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
        if (!in.read(reinterpret_cast<char *>(&segment), sizeof segment))
            return "";
        if (segment.p_type != PT_INTERP)
            continue;
        // The segment's size counts the terminating null: "/lib64/ld-linux-x86-64.so.2" takes 28
        // bytes for 27 characters. The null is cut off on return, so that the path can be compared
        // and checked for existence.
        std::string path(segment.p_filesz, '\0');
        in.seekg(static_cast<std::streamoff>(segment.p_offset));
        if (!in.read(path.data(), static_cast<std::streamsize>(path.size())))
            return "";
        return path.substr(0, path.find('\0'));
    }
    // No PT_INTERP segment, as in a statically linked binary.
    return "";
}

// The generation numbers of the blocks of a population config log, in order.
std::vector<unsigned long> logged_generations(const std::string &log) {
    // The prefix "generation " has 11 characters, so "generation 249" yields 249. Other lines of a
    // block are passed over.
    std::vector<unsigned long> generations;
    for (const std::string &line : lines_of(log))
        if (line.rfind("generation ", 0) == 0)
            generations.push_back(std::stoul(line.substr(11)));
    return generations;
}

// Counts the lines that are neither empty nor comments starting with '#'. In the allele frequency
// files the tests expect one such line for each generation.
size_t data_lines_of(const std::string &text) {
    size_t lines = 0;
    for (const std::string &line : lines_of(text))
        lines += !line.empty() && line[0] != '#';
    return lines;
}

// 100 generations of 20000 organisms, a progress line each: long enough to be stopped early.
const std::string hundred_generations =
    "Locus locus1\n    position = 100\n\n"
    "PopulationConfigGenerator_ConstantSize popconfig\n"
    "    population_size = 20000\n    generation_count = 99\n"
    "    chromosome_lengths = 1000000\n\n"
    "RecombinationPositionGenerator_Uniform crossovers\n    rate = 2\n\n"
    "Reporter_AlleleFrequencies frequencies\n    locus = locus1\n\n"
    "SimulatorConfig\n    population_config_generator = popconfig\n"
    "    recombination_position_generator = crossovers\n    reporter = frequencies\n"
    "    output_directory = out\n    seed = 3\n";

// Both runs name the same output directory, out, but have their own error files, so the messages
// can be told apart. The different seeds show whose results the directory holds.
TEST(Faults, OfTwoRunsStartedAtOnceWithOneNewOutputDirectoryExactlyOneRuns) {
    // The race is only sometimes met; every round must still end with one run in the directory.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        e2e::Sandbox sandbox;
        sandbox.write("config.txt", small_run);
        Child first(sandbox, {"config.txt", "seed=1"}, "err1.txt");
        Child second(sandbox, {"config.txt", "seed=2"}, "err2.txt");
        // Waiting in turn is fine, since each run has a pipe of its own; the second at most blocks
        // on a full pipe until its turn comes.
        const int status_first = first.wait();
        const int status_second = second.wait();
        ASSERT_TRUE(WIFEXITED(status_first) && WIFEXITED(status_second));
        const bool first_ran = WEXITSTATUS(status_first) == 0;
        const bool second_ran = WEXITSTATUS(status_second) == 0;
        // Unequal flags mean exactly one success: neither two runs writing into one directory nor
        // two that both gave up.
        ASSERT_NE(first_ran, second_ran) << first.err() << second.err();
        const Child &stopped = first_ran ? second : first;
        EXPECT_EQ(WEXITSTATUS(first_ran ? status_second : status_first), 1);
        EXPECT_EQ(stopped.err(), "\n[SimulationBuilder] Output directory exists: out\n");
        // The echo and the results are the winner's.
        const std::string echo = sandbox.read("out/varsk.simconfig.txt");
        EXPECT_NE(echo.find(first_ran ? "    seed = 1\n" : "    seed = 2\n"), std::string::npos)
            << echo;
    }
}

// Six runs have separate output directories and seeds, so the varsk.seed file in the common
// working directory is what they contend for.
TEST(Faults, RunsSharingAWorkingDirectoryEachReplaceTheSeedFileWhole) {
    e2e::Sandbox sandbox;
    sandbox.write("config.txt", small_run);
    std::vector<std::unique_ptr<Child>> runs;
    for (int i = 0; i < 6; ++i)
        runs.push_back(std::make_unique<Child>(
            sandbox,
            std::vector<std::string>{"config.txt", "seed=" + std::to_string(i + 1),
                                     "output_directory=out" + std::to_string(i)},
            "err" + std::to_string(i) + ".txt"));
    // All six are started before the first wait, so that they overlap.
    for (auto &run : runs) {
        const int status = run->wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << run->err();
        EXPECT_EQ(run->err(), "");
    }
    // Which run writes last is open, so only the form is checked: a single line of digits, not a
    // file left empty or holding two numbers.
    EXPECT_TRUE(std::regex_match(sandbox.read("varsk.seed"), std::regex("[0-9]+\n")))
        << sandbox.read("varsk.seed");
    EXPECT_EQ(seed_temporaries(sandbox.directory()), std::vector<std::string>{});
}

TEST(Faults, ADamagedSeedFileIsNamedWithWhatItHoldsAndSeedZeroIsUsed) {
    const std::string run_without_seed = small_run;
    // The cases include both sides of the upper bound, 4294967295 (2^32 - 1) accepted and
    // 4294967296 refused. Spaces around a number are accepted, but not between digits. The content
    // of null bytes needs the s suffix: built from a plain literal, the string would end at the
    // first null and be empty.
    const struct {
        std::string content; // empty with is_directory for a directory
        bool is_directory;
        std::string warning; // empty when the seed is good
        std::string seed;    // the seed the echo must record
    } cases[] = {
        {"", false, "is empty", "0"},
        {" \n\n", false, "holds no number", "0"},
        {"abc\n", false, "holds \"abc\", not a whole number from 0 to 4294967295", "0"},
        {"4294967296\n", false, "holds \"4294967296\", not a whole number from 0 to 4294967295",
         "0"},
        {"-5\n", false, "holds \"-5\", not a whole number from 0 to 4294967295", "0"},
        {"\0\0\0"s, false, "holds \"\\x00\\x00\\x00\", not a whole number from 0 to 4294967295",
         "0"},
        {"12 34\n", false, "holds \"12 34\", not a whole number from 0 to 4294967295", "0"},
        {"", true, "is a directory, not a file", "0"},
        {"  4294967295 \n", false, "", "4294967295"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.warning.empty() ? c.content : c.warning);
        auto sandbox = std::make_shared<e2e::Sandbox>();
        if (c.is_directory)
            fs::create_directory(sandbox->directory() / "varsk.seed");
        else
            sandbox->write("varsk.seed", c.content);
        const e2e::Result result = e2e::run_configuration(sandbox, run_without_seed);
        ASSERT_FALSE(result.killed_by_signal);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        const std::string warning = c.warning.empty()
                                        ? ""
                                        : "[SimulationBuilder] Warning: seed file varsk.seed " +
                                              c.warning + "; using seed 0 instead.\n";
        // Compares only the start of standard error with the warning. For a good seed the expected
        // prefix is empty and would match anything, so the check below asks for no output at all.
        EXPECT_EQ(result.err.substr(0, warning.size()), warning) << result.err;
        if (c.warning.empty()) {
            EXPECT_EQ(result.err, "");
        }
        // The configuration echoed into the output directory records the seed really used, so it
        // shows that the fallback took effect and was not merely announced.
        const std::string echo = sandbox->read("out/varsk.simconfig.txt");
        EXPECT_NE(echo.find("    seed = " + c.seed + "\n"), std::string::npos) << echo;
    }
}

// Runs the check for both signals: the exit status is 128 + signal, so 143 for SIGTERM and 130 for
// SIGINT, the form in which a shell reports a death by signal.
TEST(Faults, AStopSignalEndsTheRunAtTheNextGenerationWithWholeLinesAndNoSeed) {
    for (const int signal : {SIGTERM, SIGINT}) {
        const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
        SCOPED_TRACE(name);
        e2e::Sandbox sandbox;
        sandbox.write("config.txt", endless_run);
        sandbox.write("varsk.seed", "12345\n"); // the previous run's seed, which must stay
        Child run(sandbox, {"config.txt"}, "err.txt");
        // Seeing this line proves that the generation loop is under way before the signal is sent.
        ASSERT_TRUE(run.wait_for_output("[Simulator] Generation 1000\n", 60));
        run.send(signal);
        const int status = run.wait();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);

        std::smatch match;
        const std::string err = run.err();
        ASSERT_TRUE(std::regex_match(
            err, match,
            std::regex("\n\\[Simulator\\] Stopped by " + name +
                       " (in|before) generation ([0-9]+) \\(generations 0 to ([0-9]+) are "
                       "complete\\); no seed file written\\.\n")))
            << err;
        // The second group is the generation stopped, the third the last complete one. They must
        // be neighbours, as in "in generation 1207 (generations 0 to 1206 are complete)".
        const unsigned long stopped_at = std::stoul(match[2]);
        EXPECT_EQ(std::stoul(match[3]) + 1, stopped_at);
        EXPECT_GE(stopped_at, 1000u);

        EXPECT_EQ(sandbox.read("varsk.seed"), "12345\n");
        EXPECT_EQ(seed_temporaries(sandbox.directory()), std::vector<std::string>{});
        // Every complete generation, and nothing of the one stopped, in whole lines.
        const std::string frequencies = sandbox.read("out/allele_frequencies_chr1_pos100.txt");
        ASSERT_FALSE(frequencies.empty());
        EXPECT_EQ(frequencies.back(), '\n');
        size_t data_lines = 0;
        for (const std::string &line : lines_of(frequencies))
            data_lines += !line.empty() && line[0] != '#';
        // Generations count from 0, so a stop at generation 1207 leaves 1207 lines, for 0 to 1206.
        EXPECT_EQ(data_lines, stopped_at);
        const std::string log = sandbox.read("out/varsk.popconfig.txt");
        ASSERT_GE(log.size(), 2u);
        // A block of the log ends with an empty line, so two newlines at the end show that the
        // last block was not cut short.
        EXPECT_EQ(log.substr(log.size() - 2), "\n\n");
        // Both searches run from the end. They agree only if the last block in the log is that of
        // generation stopped_at - 1.
        EXPECT_EQ(log.rfind("generation " + std::to_string(stopped_at - 1) + "\n"),
                  log.rfind("generation "));
    }
}

TEST(Faults, AStopDuringStartUpEndsBeforeGenerationZeroAndASecondSignalEndsTheRunAtOnce) {
    for (const bool second_signal : {false, true}) {
        SCOPED_TRACE(second_signal ? "second signal" : "one signal");
        e2e::Sandbox sandbox;
        // The run waits on the named pipe until the test writes the configuration into it.
        const fs::path fifo = sandbox.directory() / "config.fifo";
        // Opening a named pipe for reading blocks until a writer opens it, which holds the run in
        // start-up for as long as the test needs.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        Child run(sandbox, {"config.fifo"}, "err.txt");
        // A signal sent before the handler is installed would test something else, so the test
        // waits for the handler first.
        ASSERT_TRUE(run.wait_until_it_catches(SIGTERM, 30));
        run.send(SIGTERM);
        EXPECT_TRUE(run.still_running_after(std::chrono::milliseconds(300)))
            << "the first signal must wait for a safe point";
        if (second_signal) {
            // Here the run must die by the signal itself, so the test expects WIFSIGNALED, not an
            // exit status of 143. The configuration is not written in this case.
            run.send(SIGTERM);
            const int status = run.wait();
            ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), SIGTERM);
            continue;
        }
        {
            // Opening the pipe releases the waiting run, and leaving the block closes it, which
            // gives the reader its end of file.
            std::ofstream writer(fifo);
            writer << small_run;
        }
        const int status = run.wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
        EXPECT_EQ(run.err(), "\n[Simulator] Stopped by SIGTERM before generation 0 (no generation "
                             "is complete); no seed file written.\n");
        EXPECT_FALSE(sandbox.exists("varsk.seed"));
    }
}

TEST(Faults, AStopSignalThatComesBeforeTheHandlerStillEndsTheRunWithTheStopMessage) {
    // The signal arrives before the program even starts (blocked, so pending at its start),
    // as one does in the first milliseconds, before the restart and the handler.
    for (const int signal : {SIGTERM, SIGINT}) {
        const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
        SCOPED_TRACE(name);
        e2e::Sandbox sandbox;
        sandbox.write("config.txt", small_run);
        Start start;
        // The small run would soon finish with status 0 by itself, so the status 128 + signal
        // shows that the pending signal was noticed.
        start.pending_signal = signal;
        Child run(sandbox, {"config.txt"}, "err.txt", start);
        const int status = run.wait();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(run.err(), "\n[Simulator] Stopped by " + name +
                                 " before generation 0 (no generation is complete); no seed "
                                 "file written.\n");
        EXPECT_FALSE(sandbox.exists("varsk.seed"));
    }
}

// Measures how soon the run ends after the signal: within 3 seconds, although a generation's
// genotypes take longer to compute.
TEST(Faults, AStopSignalDoesNotWaitForTheGenotypesOfAWholeGeneration) {
    // Mutation keeps genotyping a phase of its own: 10000 trait loci of 10000 organisms take
    // seconds a generation, which a stop must not wait for.
    const std::string configuration =
        "Locus site\n    position = 50\n\n"
        "LocusList_Random drawn\n    locus_count = 10000\n\n"
        "Distribution_UniformReal frequency\n    min = 0.2\n    max = 0.8\n\n"
        "VariantIndicator_Random founders\n"
        "    locus_list:population:frequency_distribution = drawn * frequency\n\n"
        "Distribution_Normal effects\n    mean = 0\n    variance = 1\n\n"
        "QTLEffectGenerator qtl_effects\n    locus_list = drawn\n"
        "    effect_size_distribution = effects\n\n"
        "QuantitativeTrait_IndependentLoci trait\n    qtl_effect_generator = qtl_effects\n\n"
        "PopulationConfigGenerator_ConstantSize popconfig\n    population_size = 10000\n"
        "    generation_count = 1\n    chromosome_lengths = 1000000\n\n"
        "MutationGenerator_SingleLocus recurrent\n    locus = site\n    mu = 0\n\n"
        "SimulatorConfig\n    population_config_generator = popconfig\n"
        "    variant_indicator = founders\n    quantitative_trait = trait\n"
        "    mutation_generator = recurrent\n    output_directory = out\n    seed = 1\n";
    e2e::Sandbox sandbox;
    sandbox.write("config.txt", configuration);
    Child run(sandbox, {"config.txt"}, "err.txt");
    ASSERT_TRUE(run.wait_for_output("[Simulator] Generation 0\n", 60));
    // Gives the run time to get from the progress line into the genotyping, so that the signal
    // arrives in the middle of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.send(SIGTERM);
    const auto signalled = std::chrono::steady_clock::now();
    // Looks every 50 ms for up to 3 seconds. Once the run is found ended, its status is stored and
    // wait() below returns it.
    bool running = true;
    while (running && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(3))
        running = run.still_running_after(std::chrono::milliseconds(50));
    EXPECT_FALSE(running) << "still genotyping 3 s after the signal";
    const int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(run.err(), "\n[Simulator] Stopped by SIGTERM in generation 0 (no generation is "
                         "complete); no seed file written.\n");
}

TEST(Faults, AClosedStandardOutputStopsTheRunWithAMessageAndWholeLines) {
    // varsk config.txt | head -n 3: the reader ends after a few lines.
    e2e::Sandbox sandbox;
    sandbox.write("config.txt", hundred_generations);
    Child run(sandbox, {"config.txt"}, "err.txt");
    ASSERT_TRUE(run.wait_for_output("[Simulator] Generation 0\n", 60));
    // The run's next write to standard output now meets a pipe without a reader and raises
    // SIGPIPE.
    run.close_output();
    const int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
    std::smatch match;
    const std::string err = run.err();
    // The wording depends on the count: "generation 0 is complete" after one generation,
    // "generations 0 to 4 are complete" after more. The second group is the generation at which
    // the run stopped.
    ASSERT_TRUE(std::regex_match(
        err, match,
        std::regex("\n\\[Simulator\\] Stopped by SIGPIPE \\(standard output or another pipe was "
                   "closed\\) (in|before) generation ([0-9]+) \\((generations? 0( to [0-9]+)? "
                   "(is|are) complete)\\); no seed file written\\.\n")))
        << err;
    const unsigned long stopped_at = std::stoul(match[2]);
    EXPECT_GE(stopped_at, 1u);
    // The last generation is 99, so a stop below that shows that the run ended early and did not
    // compute to its end first.
    EXPECT_LT(stopped_at, 99u);
    const std::string frequencies = sandbox.read("out/allele_frequencies_chr1_pos100.txt");
    ASSERT_FALSE(frequencies.empty());
    EXPECT_EQ(frequencies.back(), '\n');
    // One line for each of the generations 0 to stopped_at - 1, as after a stop signal.
    EXPECT_EQ(data_lines_of(frequencies), stopped_at);
    EXPECT_FALSE(sandbox.exists("varsk.seed"));
}

TEST(Faults, AFileBeyondTheSizeLimitEndsTheRunNamingTheFile) {
    // ulimit -f: the population config log outgrows 16 kB after some 250 generations; a full
    // disk fails the same writes.
    e2e::Sandbox sandbox;
    sandbox.write("config.txt", endless_run);
    Start start;
    // The endless configuration sets write_popconfig, so its log is the file that reaches this
    // limit first. Exit status 1 below also shows that SIGXFSZ did not kill the run.
    start.file_size_limit = 16384;
    Child run(sandbox, {"config.txt"}, "err.txt", start);
    const int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = run.err();
    EXPECT_TRUE(std::regex_match(err, std::regex("\n\\[Simulator\\] Unable to write "
                                                 "varsk\\.popconfig\\.txt in generation [0-9]+: "
                                                 "File too large\n")))
        << err;
    // Every other result file ends with a whole line.
    for (const auto &entry : fs::directory_iterator(sandbox.directory() / "out")) {
        const std::string name = entry.path().filename().string();
        // This file is the one cut off at the limit, so it may end within a line.
        if (name == "varsk.popconfig.txt")
            continue;
        const std::string text = sandbox.read("out/" + name);
        ASSERT_FALSE(text.empty()) << name;
        EXPECT_EQ(text.back(), '\n') << name;
    }
    EXPECT_FALSE(sandbox.exists("varsk.seed"));
}

// Every write to /dev/full fails with "no space left on device". The simulation itself could
// succeed, yet the run must report the lost progress lines and leave no seed file.
TEST(Faults, StandardOutputOnAFullDiskIsAnError) {
    e2e::Sandbox sandbox;
    sandbox.write("config.txt", small_run);
    Start start;
    start.stdout_path = "/dev/full";
    Child run(sandbox, {"config.txt"}, "err.txt", start);
    const int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(run.err(), "\n[varsk] Unable to write standard output: its progress lines are "
                         "incomplete (is the disk full?).\n");
    EXPECT_FALSE(sandbox.exists("varsk.seed"));
}

TEST(Faults, ThePopulationConfigLogKeepsUpWithTheResultsWhenTheRunIsKilled) {
    e2e::Sandbox sandbox;
    sandbox.write("config.txt", endless_run);
    Child run(sandbox, {"config.txt"}, "err.txt");
    ASSERT_TRUE(run.wait_for_output("[Simulator] Generation 1000\n", 60));
    // SIGKILL cannot be caught, so no code of the run can flush or tidy up: the files hold just
    // what had been handed to the system by then.
    run.send(SIGKILL);
    run.wait();
    const size_t result_lines =
        data_lines_of(sandbox.read("out/allele_frequencies_chr1_pos100.txt"));
    const std::string log = sandbox.read("out/varsk.popconfig.txt");
    // The numbers start at 0, so the last one plus 1 is the count of logged generations.
    const std::vector<unsigned long> generations = logged_generations(log);
    ASSERT_FALSE(generations.empty());
    // The log of a generation follows its result lines: at most the generation killed in
    // between is missing, and the log ends with a whole block.
    EXPECT_GE(generations.back() + 2, result_lines);
    // Together the two bounds allow result_lines to equal the logged count or exceed it by one.
    // With 1004 logged last, 1005 or 1006 result lines pass.
    EXPECT_LE(generations.back() + 1, result_lines);
    EXPECT_EQ(log.substr(log.size() - 2), "\n\n");
}

// Runs the same configuration and seed directly and through the loader, one after the other, and
// compares the results. The space in the file name shows whether the arguments reach the program
// unsplit.
TEST(Faults, StartedThroughTheDynamicLoaderTheRunRepeatsADirectRun) {
    const std::string loader = program_interpreter(VARSK_BINARY);
    if (loader.empty() || !fs::exists(loader))
        GTEST_SKIP() << "the binary names no dynamic loader";
    e2e::Sandbox sandbox;
    sandbox.write("my config.txt", small_run);
    Child direct(sandbox, {"my config.txt", "output_directory=direct", "seed=7"}, "direct.txt");
    const int direct_status = direct.wait();
    Start start;
    start.loader = loader;
    Child loaded(sandbox, {"my config.txt", "output_directory=loaded", "seed=7"}, "loaded.txt",
                 start);
    const int loaded_status = loaded.wait();
    ASSERT_TRUE(WIFEXITED(direct_status) && WIFEXITED(loaded_status));
    EXPECT_EQ(WEXITSTATUS(direct_status), 0) << direct.err();
    EXPECT_EQ(WEXITSTATUS(loaded_status), 0) << loaded.err();
    EXPECT_EQ(loaded.err(), "");
    const std::string frequencies = "/allele_frequencies_chr1_pos100.txt";
    // Without this check, two empty result files would count as equal.
    ASSERT_FALSE(sandbox.read("direct" + frequencies).empty());
    EXPECT_EQ(sandbox.read("loaded" + frequencies), sandbox.read("direct" + frequencies));
}

// Each case asks for more memory than a 2 GiB address space can give, and expects exit status 1
// with a message naming what was being allocated, not a crash or a bare bad_alloc.
TEST(Faults, MemoryBeyondTheProcessLimitIsRefusedByNameAndSize) {
#ifdef VARSK_TEST_UNDER_ASAN
    // The sanitizer reserves terabytes of address space for its shadow memory, so under this limit
    // the program could not even start.
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit a memory limit";
#endif
    // 2 GiB, the 2147483648 bytes quoted in the messages. The cast comes before the shift because
    // the value does not fit a 32-bit int.
    const rlim_t limit = rlim_t(2) << 30;
    const std::string popconfig_head = "PopulationConfigGenerator_ConstantSize popconfig\n";
    const std::string simconfig = "SimulatorConfig\n    population_config_generator = popconfig\n"
                                  "    output_directory = out\n    seed = 1\n";
    // The sizes in bytes follow from the storage's layout; the counts and reasons are fixed.
    const struct {
        std::string configuration;
        std::string message; // a regular expression
    } cases[] = {
        // Beyond the up-front estimate of the chromosome pairs' storage.
        {popconfig_head + "    population_size = 20000000\n\n" + simconfig,
         "\\[Population_ChromosomePairs\\] Unable to allocate 20000000 chromosome pairs "
         "\\([0-9]+ bytes\\): more than the process's memory limit \\(ulimit -v\\) of "
         "2147483648 bytes"},
        // Fits the up-front estimate; the chromosomes' storage then does not fit. Where the
        // allocator's own bookkeeping runs out first, the last-resort message says so.
        {popconfig_head + "    population_size = 10500000\n\n" + simconfig,
         "(\\[Population\\] Unable to allocate 10500000 organisms of population 1 \\([0-9]+ "
         "bytes\\): out of memory|\\[varsk\\] Out of memory in the generation loop "
         "\\(generation 0\\)\\.)"},
        {popconfig_head + "    population_size = 1\n    population_count = 50000000\n\n" +
             simconfig,
         "\\[PopulationConfigGenerator\\] Unable to allocate 50000000 populations \\([0-9]+ "
         "bytes\\): more than the process's memory limit \\(ulimit -v\\) of 2147483648 bytes"},
        {"Distribution_NeutralFrequency spectrum\n    sample_size = 100000000\n\n" +
             popconfig_head + "    population_size = 10\n\n" + simconfig,
         "\\[Distribution_NeutralFrequency\\] Unable to allocate 99999999 frequency classes of "
         "sample_size 100000000 of spectrum \\([0-9]+ bytes\\): more than the process's "
         "memory limit \\(ulimit -v\\) of 2147483648 bytes"},
        {"Locus locus1\n    position = 1\n\nLocusList loci\n    loci = locus1\n\n"
         "VariantIndicator_Random founders\n    locus_list:population:frequencies = loci * "
         "0.5\n\n" +
             popconfig_head + "    population_size = 1000000000\n\n" + simconfig +
             "    variant_indicator = founders\n",
         "\\[VariantIndicator_Random\\] Unable to allocate 1000000000 founder ids \\([0-9]+ "
         "bytes\\): more than the process's memory limit \\(ulimit -v\\) of 2147483648 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        e2e::Sandbox sandbox;
        sandbox.write("config.txt", c.configuration);
        Start start;
        start.address_space_limit = limit;
        Child run(sandbox, {"config.txt"}, "err.txt", start);
        const int status = run.wait();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        // Each expected message is placed inside a larger pattern, so one that offers alternatives
        // needs its own parentheses; otherwise the '|' would split the whole pattern.
        const std::string err = run.err();
        // At the start of a line, or as the cause inside the configuration reader's message
        // (which adds the line where the parameter was written).
        EXPECT_TRUE(std::regex_search(
            err,
            std::regex("\n( {4})?" + c.message + "( \\(line [0-9]+ of file config\\.txt\\))?\n")))
            << err;
    }
}

} // namespace
