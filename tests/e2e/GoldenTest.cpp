// Runs scaled-down versions of the benchmark scenarios and compares every file of each run's
// output directory, byte for byte, with the files recorded under tests/e2e/golden/<scenario>/,
// so that no optimisation changes any result for a given seed and configuration. Each scenario
// runs with the default thread count and with threads=1, 2 and 5: the files must be the same
// for every thread count. The "_per_child" scenarios are three of them with every child's draws
// from a stream of its own (random_streams = per_child), which have results of their own.
//
// To record new golden files after an intended change of results, run the test with the
// environment variable VARSK_UPDATE_GOLDEN=1 and review the difference before committing.

#include "e2e/E2E.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path golden_directory = fs::path(VARSK_SOURCE_DIR) / "tests" / "e2e" / "golden";

std::string file_content(const fs::path &path) {
    std::ifstream is(path, std::ios::binary);
    std::ostringstream content;
    content << is.rdbuf();
    return content.str();
}

// Every regular file below the directory, by path relative to it.
std::map<std::string, std::string> files_below(const fs::path &directory) {
    std::map<std::string, std::string> files;
    if (!fs::is_directory(directory))
        return files;
    for (const auto &entry : fs::recursive_directory_iterator(directory))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), directory).generic_string()] =
                file_content(entry.path());
    return files;
}

// Line number and both lines of the first difference, for a readable failure.
std::string first_difference(const std::string &expected, const std::string &actual) {
    std::istringstream expected_lines(expected), actual_lines(actual);
    std::string expected_line, actual_line;
    for (int line = 1;; ++line) {
        const bool more_expected = static_cast<bool>(std::getline(expected_lines, expected_line));
        const bool more_actual = static_cast<bool>(std::getline(actual_lines, actual_line));
        if (!more_expected && !more_actual)
            return "same lines, different bytes (line ends?)";
        if (!more_expected || !more_actual || expected_line != actual_line)
            return "line " + std::to_string(line) + ": expected \"" +
                   (more_expected ? expected_line.substr(0, 200) : "<end>") + "\", got \"" +
                   (more_actual ? actual_line.substr(0, 200) : "<end>") + "\"";
    }
}

// A scenario and the threads= word of its run ("" for the default: every CPU of the affinity).
class GoldenTest : public testing::TestWithParam<std::tuple<std::string, std::string>> {};

TEST_P(GoldenTest, EveryResultFileMatches) {
    const std::string scenario = std::get<0>(GetParam());
    const std::string threads = std::get<1>(GetParam());
    const std::string configuration = file_content(golden_directory / (scenario + ".txt"));
    ASSERT_FALSE(configuration.empty()) << "missing configuration " << scenario;

    std::vector<std::string> arguments = {"output_directory=out"};
    if (!threads.empty())
        arguments.push_back("threads=" + threads);
    const e2e::Result result = e2e::run_configuration(configuration, arguments);
    ASSERT_FALSE(result.killed_by_signal) << result.signal;
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::map<std::string, std::string> actual = files_below(result.directory / "out");
    ASSERT_FALSE(actual.empty());

    const fs::path expected_directory = golden_directory / scenario;
    if (std::getenv("VARSK_UPDATE_GOLDEN")) {
        if (!threads.empty())
            GTEST_SKIP() << "golden files are recorded by the default run";
        fs::remove_all(expected_directory);
        for (const auto &file : actual) {
            const fs::path path = expected_directory / file.first;
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << file.second;
        }
        GTEST_SKIP() << "recorded " << actual.size() << " golden files of " << scenario;
    }

    const std::map<std::string, std::string> expected = files_below(expected_directory);
    ASSERT_FALSE(expected.empty()) << "no golden files in " << expected_directory;
    for (const auto &file : expected) {
        const auto found = actual.find(file.first);
        if (found == actual.end()) {
            ADD_FAILURE() << scenario << ": the run wrote no " << file.first;
            continue;
        }
        EXPECT_TRUE(found->second == file.second)
            << scenario << ": " << file.first << " differs at "
            << first_difference(file.second, found->second);
    }
    for (const auto &file : actual)
        EXPECT_TRUE(expected.count(file.first))
            << scenario << ": the run wrote an unexpected " << file.first;
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, GoldenTest,
    testing::Combine(testing::Values("neutral", "neutral_rate10", "qtl", "mutation", "islands",
                                     "neutral_per_child", "qtl_per_child", "islands_per_child"),
                     testing::Values("", "1", "2", "5")),
    [](const testing::TestParamInfo<GoldenTest::ParamType> &info) {
        const std::string &threads = std::get<1>(info.param);
        return std::get<0>(info.param) + (threads.empty() ? "" : "_threads" + threads);
    });

} // namespace
