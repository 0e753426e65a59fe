/*
 * Exercises a weighted list of parent pairings from text or appended entries through to random
 * draws. Text passes through the stream operators into entries and running weight sums, validation
 * then marks the entries whose parents cannot contribute, and drawing picks among those still
 * marked valid. Validation therefore has to come before drawing wherever a population may have
 * zero fitness. Failures are checked by their exact message, and warnings by capturing the
 * standard streams, so the wording is part of what is pinned here.
 */
#include "population/MatingDistribution.hpp"

#include "population/PopulationTestSupport.hpp"
#include "random/Random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using population_test::error_of;
using population_test::make_data;

namespace {

using Entry = MatingDistribution::Entry;

// Returns the distribution without looking at the stream state, so exhausted text yields a default
// distribution, while malformed text leaves through the exception thrown by the extraction.
MatingDistribution read_distribution(const std::string &text) {
    std::istringstream is(text);
    MatingDistribution distribution;
    is >> distribution;
    return distribution;
}

// Uses a fresh stream with the default precision of six significant digits, so a weight of 1/3
// comes out as 0.333333 and a written value is not always the exact one in memory.
template <typename T> std::string text_of(const T &value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

} // namespace

TEST(MatingDistribution, PushBackKeepsRunningSumsOfWeights) {
    MatingDistribution distribution;
    EXPECT_EQ(distribution.total_weight(), 0);
    distribution.push_back(Entry(0.5, 0, 0));
    distribution.push_back(Entry(0.25, 1, 0));
    distribution.push_back(Entry(0, 1, 1));
    distribution.push_back(Entry(0.25, 0, 1));
    // The sums run 0.5, 0.75, 0.75, 1: a zero weight repeats the sum before it and so covers no
    // range of its own. These weights are exact in binary, which is why exact comparison works.
    EXPECT_EQ(distribution.cumulative_weights(), (std::vector<double>{0.5, 0.75, 0.75, 1}));
    EXPECT_EQ(distribution.total_weight(), 1);
    ASSERT_EQ(distribution.entries().size(), 4u);
    EXPECT_EQ(distribution.entries()[1].first, 1u);
}

TEST(MatingDistribution, EntryTextFormsRoundTrip) {
    const struct {
        Entry entry;
        std::string text;
    } cases[] = {
        {Entry(1, 0, 1), "<1|0,,1,>"},
        {Entry(1, 0, "fitA", 1, "fitB"), "<1|0,fitA,1,fitB>"},
        {Entry(1.0 / 3, 2, "", 3, "g"), "<0.333333|2,,3,g>"},
        {Entry(0.25, 12, "f", 0, ""), "<0.25|12,f,0,>"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text_of(c.entry), c.text);
        std::istringstream is(c.text);
        // Every field starts with a stale value and the entry starts out invalid, so a field that
        // the reader failed to overwrite, including an empty id, would show up below.
        Entry read(7, 9, "old", 9, "old");
        read.valid = false;
        ASSERT_TRUE(is >> read) << c.text;
        EXPECT_TRUE(read == c.entry) << c.text;
        // Entry equality ignores the weight, so it needs its own check. The tolerance covers the
        // printed rounding: 1/3 against 0.333333 differs by about 3.3e-7.
        EXPECT_NEAR(read.weight, c.entry.weight, 1e-6) << c.text;
        EXPECT_TRUE(read.valid) << c.text;
    }
}

TEST(MatingDistribution, DistributionTextFormsRoundTrip) {
    MatingDistribution distribution = read_distribution("  {<0.9|0,,0,><0.1|1,f,0,g>}");
    ASSERT_EQ(distribution.entries().size(), 2u);
    EXPECT_EQ(distribution.entries()[1].first_fitness_function, "f");
    EXPECT_EQ(distribution.entries()[1].second_fitness_function, "g");
    // Compared with a few units of rounding allowed, because 0.9 and 0.1 are not exact in binary
    // and the second sum is the result of adding them.
    EXPECT_DOUBLE_EQ(distribution.cumulative_weights()[0], 0.9);
    EXPECT_DOUBLE_EQ(distribution.cumulative_weights()[1], 1.0);
    EXPECT_EQ(text_of(distribution), "{<0.9|0,,0,><0.1|1,f,0,g>}");
    EXPECT_TRUE(read_distribution(text_of(distribution)) == distribution);

    EXPECT_EQ(text_of(MatingDistribution()), "{}");
    EXPECT_TRUE(read_distribution("{}").entries().empty());
}

TEST(MatingDistribution, ReadingReplacesTheWholeDistribution) {
    MatingDistribution distribution;
    distribution.default_fitness_function = "fit";
    distribution.push_back(Entry(5, 3, 3));
    // The old entry of weight 5 must vanish from the sums as well as from the list: the result is
    // 1, 2 and not 6, 7. The default id is cleared too, although the text does not mention it.
    std::istringstream is("{<1|0,a,0,b><1|1,,1,>} rest");
    is >> distribution;
    EXPECT_EQ(distribution.default_fitness_function, "");
    ASSERT_EQ(distribution.entries().size(), 2u);
    EXPECT_EQ(distribution.cumulative_weights(), (std::vector<double>{1, 2}));
    // An entry without a second trait id must not inherit the previous entry's.
    EXPECT_EQ(distribution.entries()[1].first_fitness_function, "");
    EXPECT_EQ(distribution.entries()[1].second_fitness_function, "");
    // Extraction must stop right after the closing brace, leaving what follows for the next read
    // from the same stream.
    std::string rest;
    is >> rest;
    EXPECT_EQ(rest, "rest");
}

TEST(MatingDistribution, ExhaustedStreamFailsSilently) {
    std::istringstream empty_entry("");
    Entry entry(2, 3, 4);
    // Having nothing to read is an ordinary stream failure, not malformed text: no exception is
    // thrown and the target keeps its former content.
    EXPECT_FALSE(empty_entry >> entry);
    EXPECT_EQ(entry.first, 3u);

    std::istringstream empty_distribution("");
    MatingDistribution distribution;
    distribution.push_back(Entry(1, 0, 0));
    EXPECT_FALSE(empty_distribution >> distribution);
    EXPECT_EQ(distribution.entries().size(), 1u);
}

TEST(MatingDistribution, MalformedTextIsRejected) {
    const std::string entry_error = "[operator>>(MatingDistribution::Entry)] Invalid input string.";
    const std::string distribution_error = "[operator>>(MatingDistribution)] Invalid input string.";
    // The message tells which level failed. A missing opening brace is the distribution's error;
    // once inside the braces, a wrong delimiter, a bad number or anything but another entry or the
    // closing brace is the entry's. A parent index of -1 must be refused rather than wrapped to a
    // large unsigned number.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"{[1|0,,1,>}", entry_error},       {"{<1;0,,1,>}", entry_error},
        {"{<1|0;x,1,>}", entry_error},      {"{<1|0,,1;>}", entry_error},
        {"{<x|0,,1,>}", entry_error},       {"{<1|z,,1,>}", entry_error},
        {"{<1|-1,,1,>}", entry_error},      {"{<1|0,,1,>junk}", entry_error},
        {"<1|0,,1,>}", distribution_error}, {"(<1|0,,1,>)}", distribution_error},
    };
    for (const auto &c : cases)
        EXPECT_EQ(error_of([&] { read_distribution(c.text); }), c.message) << c.text;
}

TEST(MatingDistribution, EqualityComparesEntriesAndRunningSums) {
    auto make = [](std::vector<Entry> entries, std::string default_id = "") {
        MatingDistribution distribution;
        distribution.default_fitness_function = default_id;
        for (const auto &entry : entries)
            distribution.push_back(entry);
        return distribution;
    };
    const MatingDistribution base = make({Entry(0.5, 0, 1), Entry(0.5, 1, "f", 0, "")});
    // The default id takes no part in equality, so "other" against an empty id still compares
    // equal.
    EXPECT_TRUE(base == make({Entry(0.5, 0, 1), Entry(0.5, 1, "f", 0, "")}, "other"));
    // Running sums are compared with a tolerance: a difference of 1e-13 passes, while the 1e-6 in
    // the next check does not.
    EXPECT_TRUE(base == make({Entry(0.5 + 1e-13, 0, 1), Entry(0.5, 1, "f", 0, "")}));
    EXPECT_FALSE(base == make({Entry(0.500001, 0, 1), Entry(0.5, 1, "f", 0, "")}));
    EXPECT_FALSE(base == make({Entry(0.5, 0, 1), Entry(0.5, 1, "g", 0, "")}));
    EXPECT_FALSE(base == make({Entry(0.5, 0, 1), Entry(0.5, 1, "f", 1, "")}));
    EXPECT_FALSE(base == make({Entry(0.5, 0, 1)}));
    EXPECT_TRUE(base != make({}));

    // The weight of an entry alone takes no part in entry equality.
    EXPECT_TRUE(Entry(0.1, 2, 3) == Entry(0.9, 2, 3));
}

TEST(MatingDistribution, ValidationMarksEntriesWhoseParentsHaveNoFitness) {
    // The two traits mirror each other: "fit" is all zero in population 0 but not in population 1,
    // and "alt" is the reverse. A single nonzero individual is enough for a parent to count as
    // fertile.
    const PopulationDataPtrs datas = {
        make_data(3, {{"fit", {0, 0, 0}}, {"alt", {0, 1, 0}}}),
        make_data(2, {{"fit", {0, 2}}, {"alt", {0, 0}}}),
    };
    // An empty id on an entry falls back to the default id, and with an empty default that parent
    // is not checked. With default "fit", pairing 0 with 1 fails because of population 0, but
    // naming "alt" for population 0 makes the same pairing valid.
    const struct {
        std::string default_id;
        Entry entry;
        bool valid;
    } cases[] = {
        {"", Entry(1, 0, 0), true},
        {"fit", Entry(1, 0, 1), false},
        {"fit", Entry(1, 1, 1), true},
        {"fit", Entry(1, 0, "alt", 1, ""), true},
        {"fit", Entry(1, 1, "", 0, "alt"), true},
        {"fit", Entry(1, 1, "", 1, "alt"), false},
        {"", Entry(1, 0, "fit", 1, ""), false},
        {"", Entry(1, 1, "", 0, "fit"), false},
    };
    for (const auto &c : cases) {
        MatingDistribution distribution;
        distribution.default_fitness_function = c.default_id;
        distribution.push_back(Entry(1, 1, 1)); // keeps the distribution usable
        distribution.push_back(c.entry);
        testing::internal::CaptureStderr();
        distribution.validate_entries(datas);
        const std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_EQ(distribution.entries()[1].valid, c.valid) << c.entry;
        const std::string expected_warning =
            c.valid
                ? ""
                : "[MatingDistribution] Warning: marking invalid entry " + text_of(c.entry) + "\n";
        EXPECT_EQ(warnings, expected_warning);
    }
}

TEST(MatingDistribution, ValidationFailsWithoutAnyValidEntry) {
    const PopulationDataPtrs datas = {make_data(2, {{"fit", {0, 0}}})};
    MatingDistribution distribution = read_distribution("{<1|0,fit,0,>}");
    testing::internal::CaptureStderr();
    // The warning for the entry is written before the exception, so both can be observed for one
    // call.
    EXPECT_EQ(error_of([&] { distribution.validate_entries(datas); }),
              "[MatingDistribution] No valid entries.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[MatingDistribution] Warning: marking invalid entry <1|0,fit,0,>\n");

    EXPECT_EQ(error_of([&] { MatingDistribution().validate_entries(datas); }),
              "[MatingDistribution] No valid entries.");
    // An unknown trait id is not treated as zero fitness; the lookup's own error comes through
    // unchanged.
    EXPECT_EQ(error_of([&] { read_distribution("{<1|0,nope,0,>}").validate_entries(datas); }),
              "[TraitValueMap] Quantitative trait id nope not found.");
}

TEST(MatingDistribution, RandomChoosesValidEntriesInProportionToWeight) {
    const PopulationDataPtrs datas = {make_data(1, {{"dead", {0}}}), make_data(1)};
    // Covers the cases together: two drawable entries, one that validation rules out because
    // "dead" is all zero, and one that stays valid but has weight 0 and so must not be drawn.
    MatingDistribution distribution =
        read_distribution("{<0.2|1,,1,><0.3|0,dead,1,><0.5|1,,0,><0|0,,0,>}");
    testing::internal::CaptureStderr();
    distribution.validate_entries(datas);
    testing::internal::GetCapturedStderr();

    // The fixed seed makes the counts repeatable, so the statistical tolerance below cannot fail
    // now and then by chance.
    Random::seed(20240601);
    const int draws = 20000;
    std::vector<int> counts(4, 0);
    // Recovers the index by pointer subtraction, which relies on random() returning a reference
    // into the entries() vector and not to a copy.
    for (int i = 0; i < draws; ++i)
        ++counts[static_cast<size_t>(&distribution.random() - &distribution.entries()[0])];

    // The invalid entry's weight is spread over the others: chances 2/7 and 5/7.
    const double expected[] = {0.2 / 0.7, 0, 0.5 / 0.7, 0};
    for (size_t i = 0; i < 4; ++i) {
        const double p = expected[i];
        // 4 binomial standard errors of the frequency (0 for impossible entries).
        const double tolerance = 4 * std::sqrt(p * (1 - p) / draws);
        // For 2/7 the tolerance is 4 * sqrt(0.204 / 20000), about 0.013. For an impossible entry
        // it is 0, so even one draw fails.
        EXPECT_NEAR(counts[i] / static_cast<double>(draws), p, tolerance) << "entry " << i;
    }
}

TEST(MatingDistribution, RandomReportsImpossibleStates) {
    Random::seed(1);
    testing::internal::CaptureStdout();
    // An empty distribution has total weight 0, and the state is printed to standard output before
    // the exception is thrown.
    EXPECT_EQ(error_of([] { MatingDistribution().random(); }),
              "[MatingDistribution::random()] This isn't happening.");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "total weight: 0\nroll: 0\n");

    MatingDistribution distribution = read_distribution("{<1|0,,0,><2|0,,0,>}");
    // Validity can be set even through a const reference, which lets the test rule out both
    // entries without validation. The total weight stays 3, so this reaches a different error from
    // the empty case.
    for (const auto &entry : distribution.entries())
        entry.valid = false;
    EXPECT_EQ(error_of([&] { distribution.random(); }),
              "[MatingDistribution] Something's wrong: no valid entries?");
}
