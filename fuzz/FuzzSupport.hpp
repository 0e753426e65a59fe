#ifndef VARSK_FUZZ_FUZZSUPPORT_HPP
#define VARSK_FUZZ_FUZZSUPPORT_HPP

// Helpers shared by the fuzz targets: the input as text, and a check that aborts (so that
// libFuzzer records the input) when a property that must hold for every input does not.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace fuzz {

inline std::string text(const uint8_t *data, size_t size) {
    return std::string(reinterpret_cast<const char *>(data), size);
}

/// Aborts with the message when the condition is false; the input is then kept as a crash.
inline void require(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz property violated: %s\n", what);
        std::abort();
    }
}

/// Writes the input to a file of this process (the readers under test take file names) and
/// returns its path; the same file is rewritten for every input.
inline std::string write_input_file(const std::string &input, const std::string &suffix) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("varsk-fuzz-" + std::to_string(getpid()) + suffix);
    // Removed at exit; the list is never destroyed, as exit handlers run after statics go.
    static std::vector<std::filesystem::path> *const written =
        new std::vector<std::filesystem::path>;
    if (written->empty())
        std::atexit([] {
            std::error_code error;
            for (const auto &file : *written)
                std::filesystem::remove(file, error);
        });
    if (std::find(written->begin(), written->end(), path) == written->end())
        written->push_back(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
    return path.string();
}

/// Sends std::cerr to nowhere: the readers warn about every oddity, and writing the warnings
/// would cost more than the reading. Sanitizer and libFuzzer reports do not go through it.
inline void silence_warnings() {
    struct NullBuffer : std::streambuf {
        int overflow(int c) override { return c == EOF ? 0 : c; }
    };
    // Never destroyed: std::cerr is flushed at exit after every static is gone.
    static NullBuffer *const null_buffer = new NullBuffer;
    std::cerr.rdbuf(null_buffer);
}

/// Moves into a directory of this process (removed at exit) holding small valid files that
/// configurations may name: popconfig.txt, map.txt and sample.ms (20 haplotypes).
inline void prepare_working_directory(const std::string &name) {
    const std::filesystem::path directory = std::filesystem::temp_directory_path() /
                                            ("varsk-fuzz-" + name + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);
    static const std::filesystem::path *const created = new std::filesystem::path(directory);
    std::atexit([] {
        std::error_code error;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), error);
        std::filesystem::remove_all(*created, error);
    });
    std::ofstream("popconfig.txt") << "generation 0\n"
                                      "population population_size=10 chromosome_pair_count=1\n"
                                      "\n"
                                      "generation 1\n"
                                      "population population_size=10 chromosome_pair_count=1 "
                                      "mating_distribution={<1|0,,0,>}\n\n";
    std::ofstream("map.txt") << "position rate map\n0 1 0\n1000 1 1\n2000 1 3\n";
    std::ofstream sample("sample.ms");
    sample << "//\nsegsites: 3\npositions: 0.1 0.5 0.9\n";
    for (int row = 0; row < 20; ++row)
        sample << row % 2 << row / 2 % 2 << row / 4 % 2 << '\n';
}

} // namespace fuzz

#endif
