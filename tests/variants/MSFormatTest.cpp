/*
 * Checks how ms text becomes positions and sequences, first through operator>> on string streams
 * and then through the constructor that takes a file name. One extraction consumes one sample, so
 * repeated reads walk through the replicates, and malformed input is expected to throw a message
 * naming the bad value.
 */
#include "variants/MSFormat.hpp"

#include "support/TestSupport.hpp"
#include "variants/VariantsTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using test_support::TemporaryDirectory;
using variants_test::error_of;

namespace {

// The replicates differ in shape, 4 rows of 3 sites and then 2 rows of 2, so anything carried over
// from the first would show in the second. The last one has no blank line after it, so the end of
// input must also end a sample.
const char *const two_replicates = "ms 4 2 -s 3\n"
                                   "1234 5678 9012\n"
                                   "\n"
                                   "//\n"
                                   "segsites: 3\n"
                                   "positions: 0.1 0.5 0.9\n"
                                   "010\n"
                                   "110\n"
                                   "001\n"
                                   "000\n"
                                   "\n"
                                   "//\n"
                                   "segsites: 2\n"
                                   "positions: 0.25 0.75\n"
                                   "11\n"
                                   "10\n";

// Parses into a fresh object and lets exceptions through, so error_of can catch them around a
// call.
MSFormat read(const std::string &text) {
    std::istringstream is(text);
    MSFormat ms;
    is >> ms;
    return ms;
}

} // namespace

TEST(MSFormatTest, ReadsTheFirstReplicateAndStopsAtTheBlankLine) {
    std::istringstream is(two_replicates);
    MSFormat ms;
    is >> ms;
    EXPECT_EQ(ms.segsites(), 3u);
    EXPECT_EQ(ms.positions, (std::vector<double>{0.1, 0.5, 0.9}));
    EXPECT_EQ(ms.sequences, (std::vector<std::string>{"010", "110", "001", "000"}));

    // The stream is left after the blank line, so the next read gives the next replicate.
    MSFormat second;
    is >> second;
    EXPECT_EQ(second.positions, (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(second.sequences, (std::vector<std::string>{"11", "10"}));
}

TEST(MSFormatTest, UnusualLayouts) {
    // A sample with no sites skips everything up to the next "segsites:" line.
    const MSFormat skipped = read(
        "//\nsegsites: 0\n0101\n\npositions: 0.3\nsegsites: 2\npositions: 0.2 0.4\n01 x\n10\n");
    EXPECT_EQ(skipped.positions, (std::vector<double>{0.2, 0.4}));
    // Only the first token of a row is kept: "01 x" gives "01".
    EXPECT_EQ(skipped.sequences, (std::vector<std::string>{"01", "10"}));

    // Without a positions line every site is at 0.
    const MSFormat no_positions = read("segsites: 2\n01\n");
    EXPECT_EQ(no_positions.positions, (std::vector<double>{0, 0}));
    EXPECT_EQ(no_positions.sequences, (std::vector<std::string>{"01"}));

    // Text without a "segsites:" line is no error and leaves the object empty.
    EXPECT_EQ(read("").segsites(), 0u);
    EXPECT_TRUE(read("ms 2 1\n\n//\n").sequences.empty());
}

TEST(MSFormatTest, MalformedSamples) {
    struct Case {
        std::string text;
        std::string message;
    };
    // A mismatch is refused in both directions, and a bad count is quoted as written, which for a
    // bare "segsites:" leaves nothing after the colon.
    const std::vector<Case> cases = {
        {"segsites: 2\npositions: 0.1 0.2 0.3\n",
         "[operator>>(MSFormat)] Position count doesn't match segsites."},
        {"segsites: 3\npositions: 0.1 0.2\n",
         "[operator>>(MSFormat)] Position count doesn't match segsites."},
        {"segsites: -3\n", "[operator>>(MSFormat)] Invalid segsites: -3"},
        {"segsites: many\n", "[operator>>(MSFormat)] Invalid segsites: many"},
        {"segsites:\n", "[operator>>(MSFormat)] Invalid segsites: "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(error_of([&] { read(c.text); }), c.message) << c.text;
}

TEST(MSFormatTest, ReadsFromAFileByName) {
    // An empty file name gives an empty object, unlike a name that cannot be opened, which throws.
    EXPECT_EQ(MSFormat("").segsites(), 0u);
    EXPECT_TRUE(MSFormat("").sequences.empty());

    const TemporaryDirectory directory(false);
    const std::string path = directory.write("sample.ms", two_replicates).string();
    const MSFormat ms(path);
    EXPECT_EQ(ms.segsites(), 3u);
    EXPECT_EQ(ms.sequences.size(), 4u);

    const std::string missing = (directory.path() / "no_such_file.ms").string();
    // The braces matter: MSFormat(missing); would declare a new variable called missing instead of
    // constructing from the path.
    EXPECT_EQ(error_of([&] { MSFormat{missing}; }), "[MSFormat] Unable to open file " + missing);
    // A directory must be refused too, although some standard libraries let a file stream open
    // one.
    EXPECT_EQ(error_of([&] { MSFormat{::testing::TempDir()}; }),
              "[MSFormat] Unable to open file " + ::testing::TempDir());
}
