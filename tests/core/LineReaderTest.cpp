// LineReader: the same lines as std::getline for text, and a clear stop with the file and line
// number for a line beyond the limit or a NUL byte, without reading on to the end.

#include "core/LineReader.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using test_support::error_of;
using namespace std::string_literals;

namespace {

std::vector<std::string> lines_of(std::istream &is, std::size_t limit = 64) {
    LineReader reader(is, "Reader", "input.txt", limit);
    std::vector<std::string> lines;
    std::string line;
    while (reader.next(line))
        lines.push_back(line);
    return lines;
}

TEST(LineReader, ReadsTheLinesStdGetlineReads) {
    for (const std::string text :
         {"", "\n", "one", "one\n", "one\ntwo", "one\n\n\ntwo\n", "  blanks \r\n\tand a tab\n"}) {
        SCOPED_TRACE("text: '" + text + "'");
        std::istringstream expected_in(text);
        std::vector<std::string> expected;
        for (std::string line; std::getline(expected_in, line);)
            expected.push_back(line);
        std::istringstream in(text);
        EXPECT_EQ(lines_of(in), expected);
        EXPECT_TRUE(in.eof());
        EXPECT_TRUE(in.fail()); // as after the last std::getline
    }
}

TEST(LineReader, RefusesALineBeyondTheLimitOrANulByteWithItsNumber) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"ok\n12345\n", "[Reader] Line 2 of file input.txt is longer than 4 bytes"},
        {"1234\n\n12345", "[Reader] Line 3 of file input.txt is longer than 4 bytes"},
        {"ab\0c\n"s, "[Reader] NUL byte in line 1 of file input.txt: not a text file"},
        {"ok\n\n\0"s, "[Reader] NUL byte in line 3 of file input.txt: not a text file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        std::istringstream in(c.text);
        EXPECT_EQ(error_of([&] { lines_of(in, 4); }), c.message);
    }
    // A line of exactly the limit is still a line.
    std::istringstream in("1234\n");
    EXPECT_EQ(lines_of(in, 4), std::vector<std::string>{"1234"});
}

TEST(LineReader, EndlessInputEndsAtOnceAndAStreamWithoutNameSaysOnlyTheLine) {
    if (!std::filesystem::exists("/dev/zero"))
        GTEST_SKIP() << "no /dev/zero";
    std::ifstream zero("/dev/zero");
    EXPECT_EQ(error_of([&] { lines_of(zero); }),
              "[Reader] NUL byte in line 1 of file input.txt: not a text file");
    // Runs of text without a line end stop at the limit, not at the end of memory.
    std::istringstream in(std::string(100, 'x'));
    LineReader reader(in, "Reader", "", 10);
    std::string line;
    EXPECT_EQ(error_of([&] { reader.next(line); }), "[Reader] Line 1 is longer than 10 bytes");
}

TEST(LineReader, AReadErrorEndsTheStreamAsStdGetlineDoes) {
    // Reading a directory fails inside the stream buffer; the stream goes bad, no exception.
    std::ifstream directory(std::filesystem::temp_directory_path());
    if (!directory.is_open())
        GTEST_SKIP() << "directories do not open as streams here";
    EXPECT_TRUE(lines_of(directory).empty());
    EXPECT_TRUE(directory.bad());
}

} // namespace
