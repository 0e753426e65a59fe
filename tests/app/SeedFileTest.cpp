#include "app/SeedFile.hpp"

#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TemporaryDirectory;

namespace {

// Stand-ins for ::write that the seed file's writer is given: each says how many bytes one
// call takes, or fails, as a disk, a signal or a network file system may.
int calls = 0;

ssize_t one_byte_per_call(int descriptor, const void *bytes, size_t) {
    ++calls;
    return ::write(descriptor, bytes, 1);
}

ssize_t interrupted_every_other_call(int descriptor, const void *bytes, size_t count) {
    if (calls++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return ::write(descriptor, bytes, count < 3 ? count : 3);
}

ssize_t out_of_space_after_two_bytes(int descriptor, const void *bytes, size_t count) {
    if (calls++ > 0) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(descriptor, bytes, count < 2 ? count : 2);
}

ssize_t writes_nothing(int, const void *, size_t) {
    ++calls;
    return 0;
}

// The files of the directory other than the seed file: a failed write leaves no temporary one.
std::vector<std::string> other_files(const fs::path &directory) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(directory))
        if (entry.path().filename() != "varsk.seed")
            names.push_back(entry.path().filename().string());
    return names;
}

TEST(SeedFileTest, ShortWritesAreContinuedUntilTheWholeTextIsWritten) {
    const struct {
        const char *name;
        SeedFile::WriteCall write_call;
        int least_calls; ///< calls the text of 11 bytes takes at least
    } cases[] = {
        {"one byte per call", one_byte_per_call, 11},
        {"interrupted every other call", interrupted_every_other_call, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory directory;
        test_support::write_file(directory.path() / "varsk.seed", "1\n");
        calls = 0;
        EXPECT_TRUE(SeedFile::write("varsk.seed", "1234567890\n", c.write_call));
        EXPECT_GE(calls, c.least_calls);
        EXPECT_EQ(read_file("varsk.seed"), "1234567890\n");
        EXPECT_EQ(other_files(directory.path()), std::vector<std::string>{});
    }
}

TEST(SeedFileTest, AFailedWriteLeavesThePreviousSeedAndNoTemporaryFile) {
    for (const SeedFile::WriteCall write_call : {out_of_space_after_two_bytes, writes_nothing}) {
        TemporaryDirectory directory;
        test_support::write_file(directory.path() / "varsk.seed", "777\n");
        calls = 0;
        EXPECT_FALSE(SeedFile::write("varsk.seed", "1234567890\n", write_call));
        EXPECT_GE(calls, 1);
        EXPECT_EQ(read_file("varsk.seed"), "777\n");
        EXPECT_EQ(other_files(directory.path()), std::vector<std::string>{});
    }
}

} // namespace
