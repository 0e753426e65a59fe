#include "e2e/E2E.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A complete configuration declares the SimulatorConfig; other files in examples/ are parts
// that complete configurations include.
bool is_complete_configuration(const fs::path &path) {
    std::ifstream is(path);
    std::string line;
    while (std::getline(is, line))
        if (line.rfind("SimulatorConfig", 0) == 0)
            return true;
    return false;
}

// Every complete configuration under examples/, subdirectories included, as a path relative
// to examples/.
std::vector<fs::path> example_configurations() {
    const fs::path examples = fs::path(VARSK_SOURCE_DIR) / "examples";
    std::vector<fs::path> result;
    for (const auto &entry : fs::recursive_directory_iterator(examples))
        if (entry.is_regular_file() && entry.path().extension() == ".txt" &&
            is_complete_configuration(entry.path()))
            result.push_back(fs::relative(entry.path(), examples));
    std::sort(result.begin(), result.end());
    return result;
}

TEST(ExamplesTest, EveryExampleRuns) {
    const std::vector<fs::path> examples = example_configurations();
    ASSERT_FALSE(examples.empty());
    for (const fs::path &example : examples) {
        SCOPED_TRACE(example.string());
        // Examples are run as a user runs them from the top of the source tree: with
        // examples/ (and the data files beside them) under the working directory, so that
        // their relative data paths hold, and into a fresh output directory.
        e2e::Sandbox sandbox;
        fs::copy(fs::path(VARSK_SOURCE_DIR) / "examples", sandbox.directory() / "examples",
                 fs::copy_options::recursive);
        const e2e::Result result = e2e::run(
            sandbox, {"examples/" + example.string(), "output_directory=example_output", "seed=1"});
        EXPECT_FALSE(result.killed_by_signal) << result.signal;
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.err.find("Warning"), std::string::npos) << result.err;
        EXPECT_TRUE(sandbox.exists("example_output/varsk.simconfig.txt"));
    }
}

} // namespace
