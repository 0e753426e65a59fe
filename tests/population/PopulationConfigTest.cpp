/*
 * Exercises the text form of population settings, at two levels: a single line of name=value
 * tokens, and generation blocks that group such lines. Small helpers turn text into settings and
 * back, and the tests compare the results with settings built field by field. Problems surface in
 * two ways: exceptions for lines or values that cannot be used, and messages on standard error for
 * input that is skipped. The block reader adds what a single line cannot know, namely the id
 * offsets that depend on the populations before it.
 */
#include "population/Population.hpp"

#include "population/PopulationTestSupport.hpp"

#include <gtest/gtest.h>

#include <sstream>

using population_test::error_of;

namespace {

using Config = Population::Config;
using Generations = std::vector<std::vector<Config>>;

// An empty distribution text leaves the default distribution in place; any other text goes through
// the distribution's own reader, so malformed text throws from here.
Config make_config(uint64_t size, uint32_t id_offset, uint64_t chromosome_pair_count,
                   const std::string &distribution_text = "") {
    Config config;
    config.population_size = size;
    config.id_offset = id_offset;
    config.chromosome_pair_count = chromosome_pair_count;
    if (!distribution_text.empty()) {
        std::istringstream is(distribution_text);
        is >> config.mating_distribution;
    }
    return config;
}

std::string text_of(const Config &config) {
    std::ostringstream os;
    os << config;
    return os.str();
}

// The starting config is taken by value and read over, so a test can preload fields and see which
// ones the text leaves alone.
Config read_config(const std::string &text, Config config = Config()) {
    std::istringstream is(text);
    is >> config;
    return config;
}

Generations read_generations(const std::string &text) {
    std::istringstream is(text);
    Generations generations;
    is >> generations;
    return generations;
}

} // namespace

TEST(PopulationConfig, TextFormsRoundTrip) {
    // Fields at zero and an empty distribution are left out of the text, while population_size is
    // written even when it is 0. The offset 4294967295 is the largest 32-bit value, and the weight
    // is given as 0.333333 so that nothing is lost to rounding on the way back.
    const struct {
        Config config;
        std::string text;
    } cases[] = {
        {make_config(100, 0, 0), "population population_size=100"},
        {make_config(100, 0, 1), "population population_size=100 chromosome_pair_count=1"},
        {make_config(100, 200, 1),
         "population population_size=100 id_offset=200 chromosome_pair_count=1"},
        {make_config(50, 0, 2, "{<0.9|0,,0,><0.1|1,,0,>}"),
         "population population_size=50 chromosome_pair_count=2 "
         "mating_distribution={<0.9|0,,0,><0.1|1,,0,>}"},
        {make_config(0, 4294967295u, 3, "{<0.333333|0,fa,1,fb>}"),
         "population population_size=0 id_offset=4294967295 chromosome_pair_count=3 "
         "mating_distribution={<0.333333|0,fa,1,fb>}"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text_of(c.config), c.text);
        EXPECT_TRUE(read_config(c.text) == c.config) << c.text;
    }
}

TEST(PopulationConfig, EqualityComparesEveryField) {
    const Config base = make_config(10, 4, 2, "{<1|0,,0,>}");
    EXPECT_TRUE(base == make_config(10, 4, 2, "{<1|0,,0,>}"));
    EXPECT_TRUE(base != make_config(11, 4, 2, "{<1|0,,0,>}"));
    EXPECT_TRUE(base != make_config(10, 5, 2, "{<1|0,,0,>}"));
    EXPECT_TRUE(base != make_config(10, 4, 3, "{<1|0,,0,>}"));
    // Differs only in the second parent's index inside the distribution, so equality has to reach
    // down into the entries.
    EXPECT_TRUE(base != make_config(10, 4, 2, "{<1|0,,1,>}"));
}

TEST(PopulationConfig, ReadingWarnsAboutTokensWithoutValueAndKeepsUnnamedFields) {
    testing::internal::CaptureStderr();
    // Each malformed token lacks a name, a value or the equals sign, and each gets a message. The
    // token frogs=3 is well formed but unknown and is passed over without one. Because
    // "id_offset=" is ignored rather than read as zero, the preloaded 7 survives.
    const Config config = read_config("population population_size=10 frogs=3 id_offset= =4 bare",
                                      make_config(1, 7, 3));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Ignoring invalid token: id_offset=\nIgnoring invalid token: =4\n"
              "Ignoring invalid token: bare\n");
    EXPECT_EQ(config.population_size, 10u);
    EXPECT_EQ(config.id_offset, 7u);
    EXPECT_EQ(config.chromosome_pair_count, 3u);
}

TEST(PopulationConfig, ReadingRejectsLinesThatAreNotPopulations) {
    // A blank line is still a line, so it is rejected like one with the wrong first word. The echo
    // on standard error keeps the line exactly, spaces included.
    for (const std::string line : {"pop population_size=10", "", "   "}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(error_of([&] { read_config(line + "\n"); }),
                  "[operator<<(Population::Config)] Invalid config format");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "--> " + line + "\n");
    }
    // With no characters left there is no line to reject, so the stream just fails and nothing is
    // thrown. This is what lets a caller read until the end.
    std::istringstream exhausted("");
    Config config;
    EXPECT_FALSE(exhausted >> config);
}

TEST(PopulationConfig, ReadingRejectsNumbersThatDoNotFit) {
    const std::string prefix = "[operator>>(Population::Config)] Invalid value for ";
    // The two large numbers are each one past the limit of their field, 2^64 and 2^32. Negative
    // and exponent forms must be refused as a whole, since reading only the leading digits of 1e3
    // would give 1.
    const struct {
        std::string token;
        std::string message;
    } cases[] = {
        {"population_size=-5", prefix + "population_size: -5"},
        {"population_size=1e3", prefix + "population_size: 1e3"},
        {"population_size=18446744073709551616", prefix + "population_size: 18446744073709551616"},
        {"id_offset=4294967296", prefix + "id_offset: 4294967296"},
        {"chromosome_pair_count=two", prefix + "chromosome_pair_count: two"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(error_of([&] { read_config("population " + c.token); }), c.message);
    // The largest 64-bit value itself is accepted, which fixes the limit exactly between this
    // number and the rejected one above.
    EXPECT_EQ(read_config("population population_size=18446744073709551615").population_size,
              18446744073709551615u);
    // An error inside the distribution value keeps the distribution reader's own message instead
    // of the "Invalid value" prefix.
    EXPECT_EQ(error_of([] { read_config("population mating_distribution=<1|0,,0,>"); }),
              "[operator>>(MatingDistribution)] Invalid input string.");
}

TEST(PopulationConfig, GenerationBlocksRoundTrip) {
    const Generations generations = {
        {make_config(100, 0, 1), make_config(100, 200, 1)},
        {make_config(50, 0, 1, "{<0.5|0,,1,><0.5|1,fit,0,>}")},
    };
    std::ostringstream os;
    os << generations;
    // Blocks are numbered from 0 by position, and each ends with an empty line. The first
    // population's zero offset is not written.
    EXPECT_EQ(os.str(), "generation 0\n"
                        "population population_size=100 chromosome_pair_count=1\n"
                        "population population_size=100 id_offset=200 chromosome_pair_count=1\n"
                        "\n"
                        "generation 1\n"
                        "population population_size=50 chromosome_pair_count=1 "
                        "mating_distribution={<0.5|0,,1,><0.5|1,fit,0,>}\n"
                        "\n");
    // The offset left out of the first line reads back as 0 because it opens its generation, so
    // the round trip holds. An unwritten zero offset on a later population with chromosome pairs
    // would come back as the running count instead.
    EXPECT_EQ(read_generations(os.str()), generations);
}

TEST(PopulationConfig, GenerationBlocksHandOutConsecutiveFounderIds) {
    // Each individual uses two ids. The first population takes 0 to 19, the second adds 40 to the
    // count despite its own offset, the third has no chromosome pairs and gets 0, and the last
    // starts at 20 + 40 = 60.
    const Generations generations =
        read_generations("generation 0\n"
                         "population population_size=10 chromosome_pair_count=1\n"
                         "population population_size=20 id_offset=500 chromosome_pair_count=1\n"
                         "population population_size=5\n"
                         "population population_size=30 chromosome_pair_count=1\n"
                         "generation 1\n"
                         "population population_size=7 chromosome_pair_count=2\n");
    ASSERT_EQ(generations.size(), 2u);
    std::vector<uint32_t> offsets;
    for (const auto &config : generations[0])
        offsets.push_back(config.id_offset);
    // The stated offset 500 still counts its 40 ids; the population without pairs counts none.
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 500, 0, 60}));
    ASSERT_EQ(generations[1].size(), 1u);
    // Counting starts again with each generation; carrying it over would give 60 + 60 = 120 here.
    EXPECT_EQ(generations[1][0].id_offset, 0u);
}

TEST(PopulationConfig, GenerationBlocksNumberByOrderAndSkipOtherLines) {
    testing::internal::CaptureStderr();
    // The numbers 7 and 2 are labels without effect: the blocks land at positions 0 and 1 in the
    // order read. Comment lines are recognised after leading spaces too, and only the unknown line
    // is reported.
    const Generations generations = read_generations("# a comment\n"
                                                     "\n"
                                                     "generation 7\n"
                                                     "   #population population_size=3\n"
                                                     "population population_size=2\n"
                                                     "frobnicate 3\n"
                                                     "generation 2\n"
                                                     "\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Ignoring invalid configuration line:\nfrobnicate 3\n");
    ASSERT_EQ(generations.size(), 2u);
    ASSERT_EQ(generations[0].size(), 1u);
    EXPECT_EQ(generations[0][0].population_size, 2u);
    // A generation line with no populations still produces an entry, so later positions do not
    // shift.
    EXPECT_TRUE(generations[1].empty());
}

TEST(PopulationConfig, PopulationLineBeforeFirstGenerationIsRejected) {
    // Comments may come before the first generation line, but a population there has no block to
    // join. The message quotes the line so that it can be found in the input.
    EXPECT_EQ(error_of([] {
                  read_generations("# header\npopulation population_size=3\ngeneration 0\n");
              }),
              "[Population::Config] population line before first generation line: "
              "population population_size=3");
}
