/*
 * Checks how three fitness functions turn quantitative trait values into one fitness value per
 * organism, and which error text each refused configuration or data set produces. Trait values go
 * into hand-built population data under the id "qt", a function configured as "fit" reads them,
 * and its results are read back under its own id. A function refuses data that already holds
 * values under its id, so repeated calculations need newly built data. Error messages are compared
 * in full, which makes their wording part of what is tested.
 */
#include "traits/FitnessFunctionImplementation.hpp"

#include "TraitFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace trait_fixtures;

namespace {

// The functions tested here refer to their trait by id text and to no configured object, so an
// empty registry is enough for configuring them.
const Configurable::Registry no_objects;

// Builds a function from the settings under test and adds the trait line itself, so callers leave
// that line out. Every object made here has the id "fit", so two of them cannot both store results
// in the same data.
std::shared_ptr<FitnessFunction_TruncationSelection>
truncation(const std::vector<std::string> &settings) {
    Parameters parameters = parameters_from(settings);
    parameters.parse("quantitative_trait = qt");
    return configured<FitnessFunction_TruncationSelection>("fit", parameters, no_objects);
}

// The population size is taken from the number of values, so the two cannot disagree. An empty
// list gives a population of size 0, which the run error test relies on.
PopulationDataPtr with_trait(const std::vector<double> &trait_values,
                             uint64_t population_index = 0) {
    PopulationDataPtr data = population_data(trait_values.size(), population_index);
    set_values(data, "qt", trait_values);
    return data;
}

} // namespace

// No trait values are set in this data: the function needs the population sizes alone. The second
// population has size 0 and must give an empty vector rather than an error.
TEST(FitnessFunction_Trivial, OneForEveryOrganism) {
    FitnessFunction_Trivial trivial("one");
    PopulationDataPtrs datas = {population_data(3), population_data(0, 1)};
    trivial.calculate_trait_values(datas);
    EXPECT_EQ(values(datas[0], "one"), (std::vector<double>{1, 1, 1}));
    EXPECT_TRUE(values(datas[1], "one").empty());
    EXPECT_TRUE(trivial.parameters().empty());
}

TEST(FitnessFunction_Optimum, RadiusAndGaussianForms) {
    // The points cover the optimum itself, both sides of it, a distance equal to the radius of 2,
    // a distance beyond it and a fraction.
    const std::vector<double> x = {0, 1, -1, 2, -3, 0.5};
    const struct {
        const char *form;
        std::vector<double> expected;
    } cases[] = {
        {"radius:power = 2 1", {1, 0.5, 0.5, 0, 0, 0.75}},
        {"radius:power = 2 2", {1, 0.25, 0.25, 0, 0, 0.5625}},
        {"radius:power = 2 0", {1, 1, 1, 1, 1, 1}},
        {"gaussian_width = 1",
         {1, std::exp(-0.5), std::exp(-0.5), std::exp(-2), std::exp(-4.5), std::exp(-0.125)}},
        {"gaussian_width = 2",
         {1, std::exp(-0.125), std::exp(-0.125), std::exp(-0.5), std::exp(-1.125),
          std::exp(-0.03125)}},
        // The width enters squared, so its sign does not matter.
        {"gaussian_width = -2",
         {1, std::exp(-0.125), std::exp(-0.125), std::exp(-0.5), std::exp(-1.125),
          std::exp(-0.03125)}},
    };
    for (const auto &c : cases) {
        auto optimum = configured<FitnessFunction_Optimum>(
            "fit", parameters_from({"quantitative_trait = qt", "optimum = 0", c.form}), no_objects);
        PopulationDataPtr data = with_trait(x);
        optimum->calculate_trait_values(data);
        const std::vector<double> w = values(data, "fit");
        // A wrong size has to end the test here, because the loop below indexes w by the positions
        // of x.
        ASSERT_EQ(w.size(), x.size()) << c.form;
        for (size_t k = 0; k < x.size(); ++k)
            EXPECT_DOUBLE_EQ(w[k], c.expected[k]) << c.form << " at x = " << x[k];
    }

    // The optimum shifts the curve.
    auto shifted = configured<FitnessFunction_Optimum>(
        "fit", parameters_from({"quantitative_trait = qt", "optimum = 10", "radius:power = 4 1"}),
        no_objects);
    // The distances to the optimum 10 are 0, 1, 3 and 4, which radius 4 and power 1 turn into 1,
    // 0.75, 0.25 and 0. These are exact in binary, so plain equality can be used.
    PopulationDataPtr data = with_trait({10, 11, 7, 14});
    shifted->calculate_trait_values(data);
    EXPECT_EQ(values(data, "fit"), (std::vector<double>{1, 0.75, 0.25, 0}));

    // This population has a size but no entry "qt". The error comes from the lookup in the trait
    // value map, hence its different prefix.
    EXPECT_EQ(error_of([&] { shifted->calculate_trait_values(population_data(2)); }),
              "[TraitValueMap] Quantitative trait id qt not found.");
}

// Giving both forms and giving neither share one message. The radius cases cover too many numbers,
// too few, a zero radius and a negative power. Widths 0 and -1 are refused while the test above
// accepts -2, so the width check is not a plain test of the sign.
TEST(FitnessFunction_Optimum, ConfigurationErrorsAndEcho) {
    const struct {
        std::vector<const char *> settings;
        std::string error;
    } cases[] = {
        {{"radius:power = 2 1", "gaussian_width = 1"},
         "[FitnessFunction_Optimum] Exactly one of radius:power or gaussian_width must be "
         "specified."},
        {{},
         "[FitnessFunction_Optimum] Exactly one of radius:power or gaussian_width must be "
         "specified."},
        {{"radius:power = 2 1 3"},
         "[FitnessFunction_Optimum] Invalid specification of radius:power."},
        {{"radius:power = 2"}, "[FitnessFunction_Optimum] Invalid specification of radius:power."},
        {{"radius:power = 0 1"}, "[FitnessFunction_Optimum] Invalid radius: 0"},
        {{"radius:power = 2 -1"}, "[FitnessFunction_Optimum] Invalid power: -1"},
        {{"gaussian_width = 0"}, "[FitnessFunction_Optimum] Invalid gaussian_width: 0"},
        {{"gaussian_width = -1"}, "[FitnessFunction_Optimum] Invalid gaussian_width: -1"},
    };
    for (const auto &c : cases) {
        Parameters parameters = parameters_from({"quantitative_trait = qt", "optimum = 1"});
        for (const char *line : c.settings)
            parameters.parse(line);
        EXPECT_EQ(
            error_of([&] { configured<FitnessFunction_Optimum>("fit", parameters, no_objects); }),
            c.error);
    }
    // The width is valid here, so the missing optimum is the only fault, and the message is that
    // of the parameter lookup.
    EXPECT_EQ(error_of([&] {
                  configured<FitnessFunction_Optimum>(
                      "fit", parameters_from({"quantitative_trait = qt", "gaussian_width = 1"}),
                      no_objects);
              }),
              "[Parameters::value()] Required parameter not found: optimum");

    // The echo must contain just the form in use. An echo with both forms, or with neither, would
    // be refused when used as a configuration again.
    const Parameters radius =
        configured<FitnessFunction_Optimum>(
            "fit",
            parameters_from({"quantitative_trait = qt", "optimum = 1.5", "radius:power = 2 0.5"}),
            no_objects)
            ->parameters();
    EXPECT_EQ(radius.value<std::string>("quantitative_trait"), "qt");
    EXPECT_EQ(radius.value<double>("optimum"), 1.5);
    EXPECT_EQ(radius.value<std::string>("radius:power"), "2 0.5");
    EXPECT_EQ(radius.count("gaussian_width"), 0u);
    const Parameters gaussian =
        configured<FitnessFunction_Optimum>(
            "fit",
            parameters_from({"quantitative_trait = qt", "optimum = 1.5", "gaussian_width = 3"}),
            no_objects)
            ->parameters();
    EXPECT_EQ(gaussian.value<double>("gaussian_width"), 3);
    EXPECT_EQ(gaussian.count("radius:power"), 0u);
}

// With n values that count, the threshold is the k-th largest value, or the k-th smallest for the
// lower tail, with k = n * proportion. Every value at or beyond the threshold is selected, so ties
// can select more than k organisms. In each case the product is a whole number, so no expected
// result depends on how k is rounded.
TEST(FitnessFunction_TruncationSelection, SelectsTheTailIncludingTies) {
    // A permutation of 1 to 10, so there are no ties and proportion 0.3 selects 8, 9 and 10, found
    // at indices 7, 1 and 5.
    const std::vector<double> ten = {3, 9, 1, 7, 5, 10, 2, 8, 4, 6};
    const struct {
        std::vector<const char *> settings;
        std::vector<double> trait;
        std::vector<double> expected;
    } cases[] = {
        // k = 1: the largest only.
        {{"proportion_selected = 0.1"}, ten, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        // k = 3: the three largest.
        {{"proportion_selected = 0.3"}, ten, {0, 1, 0, 0, 0, 1, 0, 1, 0, 0}},
        // k = 3 from below.
        {{"proportion_selected = 0.3", "lower_tail = 1"}, ten, {1, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        // A tie at the threshold selects both.
        {{"proportion_selected = 0.1"},
         {5, 5, 4, 3, 2, 1, 0, -1, -2, -3},
         {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Proportion 0 selects every organism sharing the extreme value.
        {{"proportion_selected = 0"}, {2, 7, 7, 1}, {0, 1, 1, 0}},
        {{"proportion_selected = 0", "lower_tail = 1"}, {2, 1, 7, 1}, {0, 1, 0, 1}},
        {{"proportion_selected = 1"}, {2, 1, 7, 1}, {1, 1, 1, 1}},
        {{"proportion_selected = 1", "lower_tail = 1"}, {2, 1, 7, 1}, {1, 1, 1, 1}},
        // Zeros neither count nor get selected: n = 2, k = 1.
        {{"proportion_selected = 0.5", "ignore_zero = 1"}, {0, 0, 3, 1}, {0, 0, 1, 0}},
        {{"proportion_selected = 0.5", "ignore_zero = 1", "lower_tail = 1"},
         {0, 0, 3, 1},
         {0, 0, 0, 1}},
        {{"proportion_selected = 1", "ignore_zero = 1", "lower_tail = 1"},
         {0, -2, 3, 1},
         {0, 1, 1, 1}},
        // Without ignore_zero a zero is an ordinary value.
        {{"proportion_selected = 0.5", "lower_tail = 1"}, {0, 0, 3, 1}, {1, 1, 0, 0}},
    };
    for (const auto &c : cases) {
        Parameters parameters = parameters_from({"quantitative_trait = qt"});
        for (const char *line : c.settings)
            parameters.parse(line);
        auto fitness =
            configured<FitnessFunction_TruncationSelection>("fit", parameters, no_objects);
        PopulationDataPtrs datas = {with_trait(c.trait)};
        fitness->calculate_trait_values(datas);
        // The case number is the distance of c from the start of the array, which works because c
        // is a reference to the element and not a copy.
        EXPECT_EQ(values(datas[0], "fit"), c.expected) << c.settings[0] << " case " << (&c - cases);
    }
}

TEST(FitnessFunction_TruncationSelection, ThresholdPerPopulationOrShared) {
    // Own thresholds: the top half of each population.
    auto each = truncation({"proportion_selected = 0.5"});
    // The first population has k = 2 and threshold 3, the second k = 1 and threshold 20. A
    // threshold of 3 used for both would also select the 10.
    PopulationDataPtrs datas = {with_trait({1, 2, 3, 4}, 0), with_trait({10, 20}, 1)};
    each->calculate_trait_values(datas);
    EXPECT_EQ(values(datas[0], "fit"), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(values(datas[1], "fit"), (std::vector<double>{0, 1}));

    // The threshold of population 2 (20) applied to both.
    auto shared = truncation({"proportion_selected = 0.5", "single_threshold_population = 2"});
    // New data is needed because the earlier data already holds values under "fit", the id that
    // both functions share.
    datas = {with_trait({1, 25, 3, 20}, 0), with_trait({10, 20}, 1)};
    shared->calculate_trait_values(datas);
    // 25 lies above the shared threshold and 20 lies on it; both are selected because the
    // comparison includes the threshold.
    EXPECT_EQ(values(datas[0], "fit"), (std::vector<double>{0, 1, 0, 1}));
    EXPECT_EQ(values(datas[1], "fit"), (std::vector<double>{0, 1}));

    // Population 2 does not exist yet: no selection at all.
    datas = {with_trait({1, 2, 3}, 0)};
    // The setting counts populations from 1, so 2 means the second element, and this list has one.
    // The missing population is no error: every organism gets fitness 1.
    shared->calculate_trait_values(datas);
    EXPECT_EQ(values(datas[0], "fit"), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(error_of([&] { shared->calculate_trait_values(datas); }),
              "[QuantitativeTrait::calculate_trait_values()] Quantitative trait id already used.");
    // The refusal depends on the id stored in the data, not on the object: this function never ran
    // on this data but has the same id.
    EXPECT_EQ(error_of([&] { each->calculate_trait_values(datas); }),
              "[QuantitativeTrait::calculate_trait_values()] Quantitative trait id already used.");
}

TEST(FitnessFunction_TruncationSelection, RunErrors) {
    auto ignoring = truncation({"proportion_selected = 0.5", "ignore_zero = 1"});
    // Population 2 has nothing to rank: no population gets values, since all thresholds
    // come before any storing.
    PopulationDataPtrs datas = {with_trait({1, 2}, 0), with_trait({0, 0, 0}, 1)};
    // With ignore_zero the three zeros drop out, which leaves no value to take a threshold from.
    EXPECT_EQ(error_of([&] { ignoring->calculate_trait_values(datas); }),
              "[FitnessFunction_TruncationSelection fit] Empty trait values.");
    EXPECT_EQ(datas[0]->trait_values->count("fit"), 0u);

    // An empty population gives the same error as one whose values are all ignored.
    EXPECT_EQ(error_of([&] {
                  truncation({"proportion_selected = 0.5"})
                      ->calculate_trait_values(PopulationDataPtrs{with_trait({})});
              }),
              "[FitnessFunction_TruncationSelection fit] Empty trait values.");

    // A NaN compares false with every number, so it has no place in a ranking and no threshold
    // would be meaningful; the function reports the trait instead.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(error_of([&] {
                  truncation({"proportion_selected = 0.5"})
                      ->calculate_trait_values(PopulationDataPtrs{with_trait({1, nan, 2})});
              }),
              "[FitnessFunction_TruncationSelection fit] Trait qt has a value that is not a "
              "number.");

    EXPECT_EQ(error_of([&] {
                  truncation({"proportion_selected = 0.5"})
                      ->calculate_trait_values(PopulationDataPtrs{population_data(2)});
              }),
              "[TraitValueMap] Quantitative trait id qt not found.");
}

// The proportions tried lie just outside the range 0 to 1, whose two ends are accepted in the
// selection test. The negative population number must appear in the message as it was written, not
// wrapped to a large unsigned value.
TEST(FitnessFunction_TruncationSelection, ConfigurationErrorsAndEcho) {
    const struct {
        std::vector<const char *> settings;
        std::string error;
    } cases[] = {
        {{"proportion_selected = 1.5"},
         "[FitnessFunction_TruncationSelection] Invalid proportion_selected: 1.5"},
        {{"proportion_selected = -0.25"},
         "[FitnessFunction_TruncationSelection] Invalid proportion_selected: -0.25"},
        {{"proportion_selected = 0.5", "single_threshold_population = 0"},
         "[FitnessFunction_TruncationSelection] Invalid single_threshold_population 0: "
         "populations count from 1."},
        {{"proportion_selected = 0.5", "single_threshold_population = -2"},
         "[FitnessFunction_TruncationSelection] Invalid single_threshold_population -2: "
         "populations count from 1."},
        {{}, "[Parameters::value()] Required parameter not found: proportion_selected"},
    };
    for (const auto &c : cases) {
        Parameters parameters = parameters_from({"quantitative_trait = qt"});
        for (const char *line : c.settings)
            parameters.parse(line);
        EXPECT_EQ(error_of([&] {
                      configured<FitnessFunction_TruncationSelection>("fit", parameters,
                                                                      no_objects);
                  }),
                  c.error);
    }

    // The three optional settings stay out of the echo when they are not in use.
    const Parameters plain = truncation({"proportion_selected = 0.25"})->parameters();
    EXPECT_EQ(plain.value<std::string>("quantitative_trait"), "qt");
    EXPECT_EQ(plain.value<double>("proportion_selected"), 0.25);
    for (const char *absent : {"lower_tail", "ignore_zero", "single_threshold_population"})
        EXPECT_EQ(plain.count(absent), 0u) << absent;

    const Parameters full = truncation({"proportion_selected = 0.25", "lower_tail = 1",
                                        "ignore_zero = 1", "single_threshold_population = 3"})
                                ->parameters();
    EXPECT_EQ(full.value<std::string>("lower_tail"), "1");
    EXPECT_EQ(full.value<std::string>("ignore_zero"), "1");
    // The echo gives the population number as configured, counting from 1, and not the zero-based
    // index.
    EXPECT_EQ(full.value<std::string>("single_threshold_population"), "3");
}
