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
    // count of 10^15 asked for 8 PB.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"//\nsegsites: 999999999999999\n1\n0\n",
         "[operator>>(MSFormat)] Invalid segsites: 999999999999999"},
        {"ms 4 2!-t 5\n1234//\nsegsites: 999999999999999 2!-t 5\n1234//\nsegsi9999999993\n"
         "positiins: 0.1 0.5. 905 0.90\n1\n0\n",
         "[operator>>(MSFormat)] Invalid segsites: 999999999999999"},
    };
    for (const auto &c : cases) {
        std::istringstream in(c.text);
        MSFormat ms;
        EXPECT_EQ(error_of([&] { in >> ms; }), c.message);
    }
    std::istringstream small("segsites: 3\n010\n");
    MSFormat ms;
    small >> ms;
    EXPECT_EQ(ms.segsites(), 3u);
}

} // namespace
