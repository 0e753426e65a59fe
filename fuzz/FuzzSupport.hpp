#ifndef VARSK_FUZZ_FUZZSUPPORT_HPP
#define VARSK_FUZZ_FUZZSUPPORT_HPP

// Helpers shared by the fuzz targets: the input as text, and a check that aborts (so that
// libFuzzer records the input) when a property that must hold for every input does not.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

} // namespace fuzz

#endif
