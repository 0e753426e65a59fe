// The faults that fuzzing found, each pinned with the message the input now ends in.

#include "variants/MSFormat.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace {

template <typename F> std::string error_of(F &&f) {
    try {
        f();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "<no error>";
}

TEST(FuzzFindings, MsSiteCountBeyondMemoryIsRefusedBeforeAllocating) {
    // Found by fuzzing: without a positions line the sites were allocated as zeros, and a
    // count of 10^15 asked for 8 PB (an abort under the address sanitizer).
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"//\nsegsites: 999999999999999\n1\n0\n",
         "[operator>>(MSFormat)] Invalid segsites: 999999999999999"},
        {"ms 4 2!-t 5\n1234//\nsegsites: 999999999999999 2!-t 5\n1234//\nsegsi9999999993\n"
         "positiins: 0.1 0.5. 905 0.90\n1\n0\n",
         "[operator>>(MSFormat)] Invalid segsites: 999999999999999"},
        // Found by fuzzing: 2 * 10^9 sites without positions asked for 16 GB of zeros.
        {"ms 4 2!-4//\nsegsites: 00000002076716321 5679999\n1\n",
         "[operator>>(MSFormat)] Invalid segsites: 2076716321"},
        {"segsites: 40\n0101\n", "[operator>>(MSFormat)] Invalid segsites: 40"},
    };
    for (const auto &c : cases) {
        std::istringstream in(c.text);
        MSFormat ms;
        EXPECT_EQ(error_of([&] { in >> ms; }), c.message);
    }
    // Counts the text can describe still read, with the sites at position 0.
    std::istringstream small("segsites: 3\n010\n");
    MSFormat ms;
    small >> ms;
    EXPECT_EQ(ms.segsites(), 3u);
}

} // namespace
