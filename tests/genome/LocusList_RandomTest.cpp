/*
 * Checks a locus list whose members are drawn at random instead of being written in the
 * configuration. Configuring stores the requested count and leaves the list empty; initializing
 * with a startup context then fills it in proportion to the chromosome lengths. The draws come
 * from a shared random generator, so tests that look at drawn loci seed it before they initialize.
 * Refusals are compared by their message text.
 */
#include "genome/LocusList_Random.hpp"

#include "app/ObjectFactory.hpp"
#include "random/Random.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using test_support::context_with_genome;
using test_support::error_of;

namespace {

// The count is passed as text so that a test can also supply a value that configure refuses. The
// returned list holds no loci until initialize runs.
LocusList_Random configured(const std::string &locus_count) {
    LocusList_Random list("rl");
    Parameters parameters;
    parameters.insert_name_value("locus_count", locus_count);
    list.configure(parameters, Configurable::Registry());
    return list;
}

} // namespace

TEST(LocusList_RandomTest, ConfigureKeepsOnlyTheCount) {
    LocusList_Random list = configured("25");
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.class_name(), "LocusList_Random");
    EXPECT_EQ(list.parameters().size(), 1u);
    EXPECT_EQ(list.parameters().value<std::string>("locus_count"), "25");
    // rfind with start 0 can match only at the beginning, so a result of 0 means the message has
    // this prefix; the rest of it is left open.
    EXPECT_EQ(error_of([] { configured("-1"); }).rfind("[Parameters::value()]", 0), 0u);

    LocusList_Random missing("rl");
    EXPECT_EQ(error_of([&] { missing.configure(Parameters(), Configurable::Registry()); }),
              "[Parameters::value()] Required parameter not found: locus_count");

    EXPECT_TRUE(
        std::dynamic_pointer_cast<LocusList_Random>(create_object("LocusList_Random", "x")));
}

TEST(LocusList_RandomTest, LociSpreadInProportionToLength) {
    Random::seed(12345);
    LocusList_Random list = configured("10000");
    list.initialize(context_with_genome(2, {100, 50}));
    ASSERT_EQ(list.size(), 10000u);

    size_t on_first = 0;
    for (size_t index = 0; index < list.size(); ++index) {
        const Locus &locus = list[index];
        ASSERT_EQ(locus.object_id(), "rl[" + std::to_string(index) + "]");
        ASSERT_LT(locus.chromosome_pair_index, 2u);
        if (locus.chromosome_pair_index == 0) {
            ++on_first;
            ASSERT_LE(locus.position, 100u);
        } else {
            // Position 0 occurs only on the first pair: draw 100 is that pair's last position, and
            // draw 101 is already position 1 here.
            ASSERT_GE(locus.position, 1u);
            ASSERT_LE(locus.position, 50u);
        }
    }
    // Draws are uniform over 0..150, of which 0..100 fall on the first chromosome pair:
    // p = 101/151. Binomial standard error sqrt(p (1 - p) / 10000) ~ 0.0047; allow 4 of them.
    const double p = 101.0 / 151.0;
    const double standard_error = std::sqrt(p * (1 - p) / 10000);
    EXPECT_NEAR(static_cast<double>(on_first) / 10000, p, 4 * standard_error);

    // The registry resolves the drawn loci by list index.
    Configurable::Registry registry;
    auto shared = std::make_shared<LocusList_Random>(list);
    registry.registry["rl"] = shared;
    EXPECT_EQ(*registry.get<Locus>("rl[7]"), list[7]);
    // The drawn loci are not echoed as configuration.
    std::ostringstream os;
    std::set<std::string> written;
    shared->write_child_configurations(os, written);
    EXPECT_EQ(os.str(), "");
}

TEST(LocusList_RandomTest, EveryPositionOfSmallGenomeIsReachable) {
    Random::seed(7);
    LocusList_Random list = configured("2000");
    // A zero-length chromosome in the middle never receives loci.
    list.initialize(context_with_genome(3, {2, 0, 1}));
    std::set<std::pair<uint64_t, uint32_t>> sites;
    for (const Locus &locus : list)
        sites.insert({locus.chromosome_pair_index, locus.position});
    // Total length 3 gives four sites: draws 0 to 2 land on the first pair and draw 3 on position
    // 1 of the third. With 2000 draws, the chance of missing a given site is 0.75 to the power
    // 2000, which is negligible.
    EXPECT_EQ(sites, (std::set<std::pair<uint64_t, uint32_t>>{{0, 0}, {0, 1}, {0, 2}, {2, 1}}));
}

TEST(LocusList_RandomTest, InitializeErrors) {
    LocusList_Random list = configured("5");
    EXPECT_EQ(error_of([&] { list.initialize(context_with_genome(2, {100})); }),
              "[LocusList_Random] Number of chromosome_lengths doesn't match "
              "chromosome_pair_count in TestDemography pcg");
    EXPECT_EQ(error_of([&] { list.initialize(context_with_genome(1, {})); }),
              "[LocusList_Random] Number of chromosome_lengths doesn't match "
              "chromosome_pair_count in TestDemography pcg");
    EXPECT_EQ(error_of([&] {
                  // Two lengths for two pairs pass the count check, so it is the zero sum that is
                  // refused.
                  list.initialize(context_with_genome(2, {0, 0}));
              }),
              "[LocusList_Random] Genome length 0.");
    EXPECT_EQ(error_of([&] { list.initialize(context_with_genome(0, {})); }),
              "[LocusList_Random] Genome length 0.");
    EXPECT_EQ(error_of([&] { list.initialize(StartupContext()); }),
              "[LocusList_Random] Null PopulationConfigGenerator.");
    // The same list went through all five failures, so a refused initialize must leave no loci
    // behind.
    EXPECT_TRUE(list.empty());
}
