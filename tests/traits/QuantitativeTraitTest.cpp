/*
 * Checks the base trait class through two derived ones. A trait that overrides nothing falls back
 * on defaults that write one warning each to std::cerr and leave the population data untouched.
 * The alternator shows the overload for several populations filling each one under the trait id,
 * and a second run over the same data being refused because that id is taken.
 */
#include "traits/QuantitativeTrait.hpp"
#include "traits/QuantitativeTraitImplementation.hpp"

#include "TraitFixtures.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace trait_fixtures;

namespace {

// A derived trait that relies on every default of the base.
class BareTrait : public QuantitativeTrait {
public:
    explicit BareTrait(const std::string &id) : QuantitativeTrait(id) {}
};

} // namespace

TEST(QuantitativeTrait, DefaultsWarnAndStoreNothing) {
    BareTrait trait("bare");
    std::string name;
    Parameters parameters;
    PopulationDataPtr data = population_data(3);
    // Results are declared outside the inner block so that the checks run after the capture object
    // has been destroyed; the text has to be taken before that.
    std::string warnings;
    {
        test_support::StreamCapture captured(std::cerr);
        name = trait.class_name();
        parameters = trait.parameters();
        trait.configure(Parameters(), Configurable::Registry());
        trait.calculate_trait_values(data);
        warnings = captured.text();
    }

    EXPECT_EQ(name, "QuantitativeTrait");
    EXPECT_TRUE(parameters.empty());
    EXPECT_TRUE(data->trait_values->empty());
    EXPECT_EQ(warnings,
              "[QuantitativeTrait] Warning: virtual class_name() has not been defined in derived "
              "class.\n"
              "[QuantitativeTrait] Warning: virtual parameters() has not been defined in derived "
              "class.\n"
              "[QuantitativeTrait] Warning: virtual configure() has not been defined in derived "
              "class.\n"
              "[QuantitativeTrait] Warning: virtual calculate_trait_values(PopulationData) has "
              "not been defined in derived class.\n");
}

TEST(QuantitativeTrait, AllPopulationsFillsEachAndRefusesAnIdUsedTwice) {
    QuantitativeTrait_Alternator trait("alt");
    PopulationDataPtrs datas = {population_data(2, 0), population_data(3, 1)};
    trait.calculate_trait_values(datas);
    // Values alternate by haplotype position, so three haplotypes end on 0 again.
    EXPECT_EQ(values(datas[0], "alt"), (std::vector<double>{0, 1}));
    EXPECT_EQ(values(datas[1], "alt"), (std::vector<double>{0, 1, 0}));

    // The same trait listed twice in a run.
    EXPECT_EQ(error_of([&] { trait.calculate_trait_values(datas); }),
              "[QuantitativeTrait::calculate_trait_values()] Quantitative trait id already used.");
}
