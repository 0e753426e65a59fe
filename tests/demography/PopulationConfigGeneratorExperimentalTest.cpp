/*
 * Checks the schedule that the Tolvek experiment generator hands out generation by generation:
 * founders, a neutral phase, a split into four lines, then selection within and between lines. The
 * tests ask for the configs of one generation at a time, passing the previous generation's trait
 * data where the mating weights depend on it. Two helpers support this: one flattens a config's
 * mating entries into comparable tuples, the other fabricates trait data with a chosen number of
 * qualifying males. Configuration, echo and error messages are checked through the shared
 * demography fixtures.
 */
#include "demography/PopulationConfigGeneratorExperimental.hpp"

#include <gtest/gtest.h>

#include "demography/DemographyTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <algorithm>
#include <map>

using namespace demography_test;

using test_support::population_data;

namespace {

/// One mating entry as (weight, mother's population, mother's trait, father's population,
/// father's trait).
using Mating = std::tuple<double, uint64_t, std::string, uint64_t, std::string>;

// Flattens the entries into tuples so that a whole mating list can be compared in one expectation.
// Entry order is kept and therefore checked as well: a line's own fathers must come before those
// of other lines.
std::vector<Mating> matings(const Population::Config &config) {
    std::vector<Mating> result;
    for (const MatingDistribution::Entry &entry : config.mating_distribution.entries())
        result.emplace_back(entry.weight, entry.first, entry.first_fitness_function, entry.second,
                            entry.second_fitness_function);
    return result;
}

/// Data of four lines in which each father trait holds the given number of ones.
PopulationDataPtrs line_data(const std::vector<std::map<std::string, int>> &qualifying) {
    // One trait for each line's own fathers, then one for each line's fathers taken from the
    // opposite pair of lines. The number in a name is the line counted from 1, so index 3 in the
    // tests goes with the names ending in 4.
    const char *const father_traits[] = {"_selected_low_1",       "_selected_low_2",
                                         "_selected_high_3",      "_selected_high_4",
                                         "_selected_low_1_even",  "_selected_low_2_odd",
                                         "_selected_high_3_even", "_selected_high_4_odd"};
    PopulationDataPtrs datas;
    for (uint64_t line = 0; line < qualifying.size(); ++line) {
        PopulationDataPtr data = population_data(20, line);
        for (const char *trait : father_traits) {
            // Each trait gets a vector of 20 zeros even when the test does not name it, so a
            // missing key in the map means zero qualifying males, not a missing trait. The ones
            // are put at the front, and a count above 20 would write past the end.
            auto values = std::make_shared<DataVector>(20, 0);
            auto it = qualifying[line].find(trait);
            if (it != qualifying[line].end())
                std::fill(values->begin(), values->begin() + it->second, 1);
            (*data->trait_values)[trait] = values;
        }
        datas.push_back(data);
    }
    return datas;
}

} // namespace

TEST(TolvekExperiment, FixedGenomeAndGenerationCount) {
    auto two_three = experiment(2, 3);
    // The total is the neutral plus the selected generations, 2 + 3 = 5; the founders are
    // generation 0 and are not counted.
    EXPECT_EQ(two_three->generation_count(), 5u);
    EXPECT_EQ(two_three->population_count(), 0u);
    EXPECT_EQ(two_three->chromosome_pair_count(), 3u);
    EXPECT_EQ(two_three->chromosome_lengths(),
              (std::vector<uint32_t>{22500000, 46200000, 53000000}));
    // Each of the 40 founders takes two ids, so 0 to 79 are used and 80 is the first free one.
    EXPECT_EQ(two_three->min_unused_id(), 80u);

    // The shared parameters are the experiment's own and are not read.
    Parameters parameters = parameters_from(
        {"population_size_founders = 4", "population_size_neutral = 4",
         "population_size_replicate = 4", "generation_count_neutral = 1",
         "generation_count_selected = 1", "quantitative_trait = qt", "proportion_selected = 0.5",
         "chromosome_pair_count = 1", "chromosome_lengths = 100", "generation_count = 50"});
    Experiment ignoring("e");
    // The lines ask for one chromosome pair and 50 generations; the results stay at 3 pairs and 1
    // + 1 = 2 generations. The accessed names show that the values were not even looked up, which
    // differs from reading and then dropping them.
    ignoring.configure(parameters, Configurable::Registry());
    EXPECT_EQ(parameters.accessed_names().count("chromosome_lengths"), 0u);
    EXPECT_EQ(parameters.accessed_names().count("generation_count"), 0u);
    EXPECT_EQ(ignoring.chromosome_pair_count(), 3u);
    EXPECT_EQ(ignoring.generation_count(), 2u);
}

TEST(TolvekExperiment, EchoRoundTrips) {
    auto original = experiment(2, 3);
    const Parameters echo = original->parameters();
    // Seven parameters come from the fixture; the eighth is report_hidden, written with its
    // default although no line gave it.
    EXPECT_EQ(echo.size(), 8u);
    EXPECT_EQ(echo.value<std::string>("report_hidden"), "0");
    EXPECT_EQ(echo.value<std::string>("quantitative_trait"), "qt");
    // What start-up reads to build the internal traits.
    EXPECT_EQ(original->quantitative_trait_id(), "qt");
    // An exact comparison works here because 0.25 has an exact binary representation.
    EXPECT_EQ(original->proportion_selected(), 0.25);
    EXPECT_FALSE(original->report_hidden());
    EXPECT_TRUE(experiment(1, 1, "report_hidden = 1")->report_hidden());
    auto copy = echo_copy(*original, Configurable::Registry());
    EXPECT_EQ(copy->generation_count(), 5u);
    EXPECT_EQ(copy->population_configs(3, {}), original->population_configs(3, {}));
    EXPECT_EQ(echo_copy(*experiment(1, 1, "report_hidden = 1"), Configurable::Registry())
                  ->parameters()
                  .value<std::string>("report_hidden"),
              "1");
    // The registry parameter is a non-const reference, so a plain temporary would not bind;
    // dereferencing the temporary pointer gives an object that lives until the full expression
    // ends. Several parameters are missing, and the error names the first one that is looked up
    // and not found.
    EXPECT_EQ(error_of([] {
                  add<Experiment>(*std::make_unique<Configurable::Registry>(), "e",
                                  {"population_size_founders = 4"});
              }),
              "[Parameters::value()] Required parameter not found: population_size_neutral");
}

TEST(TolvekExperiment, SchedulesFoundersNeutralPhaseSplitAndSelection) {
    auto schedule = experiment(2, 3);
    const auto founders = schedule->population_configs(0, {});
    ASSERT_EQ(founders.size(), 1u);
    EXPECT_EQ(founders[0].population_size, 40u);
    EXPECT_EQ(founders[0].chromosome_pair_count, 3u);
    EXPECT_EQ(founders[0].id_offset, 0u);
    EXPECT_TRUE(matings(founders[0]).empty());

    // Generations 1 and 2 are the neutral phase: one population of 30 whose parents are drawn by
    // sex alone, without a selected trait.
    for (uint64_t generation : {1, 2}) {
        const auto neutral = schedule->population_configs(generation, {});
        ASSERT_EQ(neutral.size(), 1u);
        EXPECT_EQ(neutral[0].population_size, 30u);
        EXPECT_EQ(matings(neutral[0]), (std::vector<Mating>{{1, 0, "_female", 0, "_male"}}));
    }

    // Generation 3 is the first selected one (2 neutral + 1). It turns the single population into
    // four lines of 20, all with mothers from population 0, while each line takes its fathers from
    // a different low or high, even or odd group.
    const auto split = schedule->population_configs(3, {});
    ASSERT_EQ(split.size(), 4u);
    const char *const fathers[] = {"_selected_low_1_even", "_selected_low_1_odd",
                                   "_selected_high_1_even", "_selected_high_1_odd"};
    for (uint64_t line = 0; line < 4; ++line) {
        EXPECT_EQ(split[line].population_size, 20u);
        EXPECT_EQ(split[line].chromosome_pair_count, 3u);
        EXPECT_EQ(split[line].mating_distribution.default_fitness_function, "");
        EXPECT_EQ(matings(split[line]), (std::vector<Mating>{{1, 0, "_female", 0, fathers[line]}}));
    }

    // The same counts in every line: two males qualify for each line's own trait and one for each
    // even or odd trait. The weights expected below can then be read off directly as 2 and 1.
    const PopulationDataPtrs all_ones =
        line_data(std::vector<std::map<std::string, int>>(4, {{"_selected_low_1", 2},
                                                              {"_selected_low_2", 2},
                                                              {"_selected_high_3", 2},
                                                              {"_selected_high_4", 2},
                                                              {"_selected_low_1_even", 1},
                                                              {"_selected_low_2_odd", 1},
                                                              {"_selected_high_3_even", 1},
                                                              {"_selected_high_4_odd", 1}}));
    for (uint64_t generation : {4, 5}) {
        const auto selected = schedule->population_configs(generation, all_ones);
        ASSERT_EQ(selected.size(), 4u);
        // Line index 3 takes fathers from itself with weight 2, and from the two low lines, 0 and
        // 1, with weight 1 each. The other high line, index 2, contributes none, and the mothers
        // stay within the line.
        EXPECT_EQ(matings(selected[3]),
                  (std::vector<Mating>{{2, 3, "_female", 3, "_selected_high_4"},
                                       {1, 3, "_female", 0, "_selected_high_4_odd"},
                                       {1, 3, "_female", 1, "_selected_high_4_odd"}}));
    }
    EXPECT_EQ(error_of([&] { schedule->population_configs(6, all_ones); }),
              "[PopulationConfigGenerator_TolvekExperiment] Invalid generation index.");
    // Selection needs the data of exactly the four lines, so a fifth entry is refused even though
    // the generation index is valid.
    PopulationDataPtrs five = all_ones;
    five.push_back(all_ones.back());
    EXPECT_EQ(error_of([&] { schedule->population_configs(4, five); }),
              "[PopulationConfigGenerator_TolvekExperiment] Bad population_datas.");

    // Without a neutral phase the founders are split at once.
    auto direct = experiment(0, 2);
    // With no neutral generations the split moves up to generation 1, and the fathers are then
    // picked among the founders.
    const auto direct_split = direct->population_configs(1, {});
    ASSERT_EQ(direct_split.size(), 4u);
    EXPECT_EQ(matings(direct_split[2]),
              (std::vector<Mating>{{1, 0, "_female", 0, "_selected_high_1_even"}}));
}

TEST(TolvekExperiment, FathersComeInProportionToQualifyingMales) {
    auto schedule = experiment(1, 3);
    // Line 2 has 3 low-qualifying males at even positions, line 3 none; line 1 nobody at all.
    const PopulationDataPtrs datas =
        line_data({{{"_selected_low_1", 4}, {"_selected_high_3_even", 2}},
                   {},
                   {{"_selected_low_1_even", 3}, {"_selected_high_3", 5}},
                   {{"_selected_high_4", 1}}});
    const auto configs = schedule->population_configs(3, datas);
    EXPECT_EQ(matings(configs[0]),
              (std::vector<Mating>{{4, 0, "_female", 0, "_selected_low_1"},
                                   {3, 0, "_female", 2, "_selected_low_1_even"}}));
    // Neither this line nor the high lines have a male that qualifies for it, so the list is
    // empty; sources with a count of zero yield no entry at all.
    EXPECT_TRUE(matings(configs[1]).empty());
    EXPECT_EQ(matings(configs[2]),
              (std::vector<Mating>{{5, 2, "_female", 2, "_selected_high_3"},
                                   {2, 2, "_female", 0, "_selected_high_3_even"}}));
    EXPECT_EQ(matings(configs[3]), (std::vector<Mating>{{1, 3, "_female", 3, "_selected_high_4"}}));
}
