#ifndef VARSK_FUZZ_FUZZSUPPORT_HPP
#define VARSK_FUZZ_FUZZSUPPORT_HPP

// Helpers shared by the fuzz targets: the input as text, and a check that aborts (so that
// libFuzzer records the input) when a property that must hold for every input does not.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>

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
    static NullBuffer null_buffer;
    std::cerr.rdbuf(&null_buffer);
}

} // namespace fuzz

#endif
