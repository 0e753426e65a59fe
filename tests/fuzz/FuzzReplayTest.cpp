// Replays every stored input of every fuzz target: the seeds and the inputs that once found
// a fault. A target aborts on a broken property; the sanitizer build also fails on any memory
// or undefined-behaviour error met on the way.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

// VARSK_FUZZ_HARNESSES applies VARSK_FUZZ_HARNESS to the target names, so the macro must be
// defined before the list is expanded. Here a name becomes a declaration with C linkage; the macro
// is then undefined so that the table below can give it another meaning.
#define VARSK_FUZZ_HARNESS(name) extern "C" int fuzz_one_input_##name(const uint8_t *, size_t);
VARSK_FUZZ_HARNESSES
#undef VARSK_FUZZ_HARNESS

namespace {

struct Harness {
    const char *name;
    int (*one_input)(const uint8_t *, size_t);
};

// GoogleTest finds this by argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const Harness &harness, std::ostream *os) { *os << harness.name; }

// The same list now yields table rows: a target foo becomes {"foo", fuzz_one_input_foo}, so name
// and function cannot drift apart.
#define VARSK_FUZZ_HARNESS(name) {#name, fuzz_one_input_##name},
const Harness harnesses[] = {VARSK_FUZZ_HARNESSES};
#undef VARSK_FUZZ_HARNESS

std::vector<std::filesystem::path> inputs_of(const std::string &name) {
    std::vector<std::filesystem::path> inputs;
    for (const char *kind : {"corpus", "regressions"}) {
        const std::filesystem::path directory =
            std::filesystem::path(VARSK_SOURCE_DIR) / "fuzz" / kind / name;
        // directory_iterator throws on a missing directory, and a target may have only one of the
        // two kinds.
        if (!std::filesystem::is_directory(directory))
            continue;
        // The iteration order is unspecified, so no input may depend on another having run before
        // it.
        for (const auto &entry : std::filesystem::directory_iterator(directory))
            if (entry.is_regular_file())
                inputs.push_back(entry.path());
    }
    return inputs;
}

class FuzzReplay : public ::testing::TestWithParam<Harness> {};

TEST_P(FuzzReplay, EveryStoredInputPasses) {
    const Harness &harness = GetParam();
    const std::vector<std::filesystem::path> inputs = inputs_of(harness.name);
    // Without this check a target with no inputs would pass, since the loop would not run.
    ASSERT_FALSE(inputs.empty()) << "no seed inputs for fuzz target " << harness.name;
    for (const auto &path : inputs) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "unreadable input";
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        EXPECT_EQ(harness.one_input(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()),
                  0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(harnesses),
                         [](const ::testing::TestParamInfo<Harness> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
