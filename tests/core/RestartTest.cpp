// Starting the program again: only where the environment lacks a wanted setting, once, with
// every wanted setting in the environment of the program started and the user's own values
// kept.

#include "core/Restart.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string shown(const char *name) {
    const char *value = getenv(name);
    return value ? "'" + std::string(value) + "'" : "unset";
}

// Run by the next test in a process of its own: says what it sees, then asks for the settings;
// a program started again says so once more. Starts are counted in the environment, so that a
// restart that never ends stops after a few.
TEST(RestartTest, DISABLED_AsksForTheSettings) {
    const char *depth_text = getenv("VARSK_RESTART_TEST_DEPTH");
    const int depth = depth_text ? std::atoi(depth_text) : 0;
    std::printf("start %d %s %s\n", depth, shown("OMP_WAIT_POLICY").c_str(),
                shown("VARSK_RESTART_TEST_SETTING").c_str());
    std::fflush(stdout);
    if (depth >= 3)
        return;
    setenv("VARSK_RESTART_TEST_DEPTH", std::to_string(depth + 1).c_str(), 1);

    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(cmdline)), {});
    std::vector<std::string> words;
    for (std::size_t begin = 0; begin < all.size();) {
        const std::size_t end = all.find('\0', begin);
        words.push_back(all.substr(begin, end - begin));
        begin = end == std::string::npos ? all.size() : end + 1;
    }
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    Restart::with_settings(argv.data(), {{"VARSK_RESTART_TEST_SETTING", "wanted"}});
    std::printf("went on\n");
}

TEST(RestartTest, StartsAgainOnlyWhereASettingIsMissing) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    struct Case {
        std::string environment;           // env(1)'s options and assignments
        std::vector<std::string> expected; // the lines of the program and its restarts
    };
    const std::vector<Case> cases = {
        {"-u OMP_WAIT_POLICY -u VARSK_RESTART_TEST_SETTING",
         {"start 0 unset unset", "start 1 'passive' 'wanted'", "went on"}},
        {"-u VARSK_RESTART_TEST_SETTING OMP_WAIT_POLICY=active",
         {"start 0 'active' unset", "start 1 'active' 'wanted'", "went on"}},
        {"-u OMP_WAIT_POLICY VARSK_RESTART_TEST_SETTING=mine",
         {"start 0 unset 'mine'", "start 1 'passive' 'mine'", "went on"}},
        {"OMP_WAIT_POLICY=active VARSK_RESTART_TEST_SETTING=mine",
         {"start 0 'active' 'mine'", "went on"}},
        // An empty value is the user's too.
        {"OMP_WAIT_POLICY=active VARSK_RESTART_TEST_SETTING=", {"start 0 'active' ''", "went on"}},
    };
    for (const Case &test : cases) {
        const std::string command = "env -u VARSK_RESTART_TEST_DEPTH " + test.environment + " '" +
                                    self +
                                    "' --gtest_also_run_disabled_tests"
                                    " --gtest_filter=RestartTest.DISABLED_AsksForTheSettings";
        FILE *child = popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        std::vector<std::string> lines;
        char line[512];
        while (fgets(line, sizeof line, child)) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            if (text.rfind("start ", 0) == 0 || text == "went on")
                lines.push_back(text);
        }
        EXPECT_EQ(pclose(child), 0) << test.environment;
        EXPECT_EQ(lines, test.expected) << test.environment;
    }
}

} // namespace
