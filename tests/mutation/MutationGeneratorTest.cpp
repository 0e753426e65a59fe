/*
 * Checks the mutation generators by rebuilding their events from the same random stream. The
 * fixture registers loci and trajectories, creates a generator by keyword through the object
 * factory and configures it from text lines. Exact tests seed, draw the expected picks themselves,
 * reseed with the same number and call the generator, so both sides consume identical draws and
 * the order of events is compared too. Statistical tests seed once and hold averages over many
 * generations to 4.5 standard errors. The rest compare the configuration text written back and the
 * messages for refused settings.
 */
#include "mutation/MutationGeneratorImplementation.hpp"

#include "app/ObjectFactory.hpp"
#include "population/Population.hpp"
#include "random/Random.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using test_support::error_of;
using test_support::parameters_from;
using test_support::SizedPopulation;

namespace {

// rate = base x (population index + 1), and 0 before generation `start`.
class StepTrajectory : public Trajectory {
public:
    // The base is taken unchecked, so a negative one yields the negative rate that
    // RefusesBadConfiguration needs.
    StepTrajectory(const std::string &id, double base, uint64_t start)
        : Trajectory(id), base_(base), start_(start) {}
    std::string class_name() const override { return "Trajectory_Step"; }
    // Only the base is reported, which is why the written configuration expected below has no line
    // for the start.
    Parameters parameters() const override {
        Parameters result;
        result.insert_name_value("base", base_);
        return result;
    }
    // Both values come from the constructor, so there is nothing to read here.
    void configure(const Parameters &, const Registry &) override {}
    // With base 0.05 and start 3, generation 2 gives 0, while generation 3 gives 0.05 for
    // population 0 and 0.1 for population 1. The start generation itself is already active.
    double value(uint64_t generation, uint64_t population_index) const override {
        return generation < start_ ? 0 : base_ * static_cast<double>(population_index + 1);
    }

private:
    double base_;
    uint64_t start_;
};

// GoogleTest builds a new fixture for each test, so an entry that one test adds to the registry
// does not reach another.
class MutationGeneratorTest : public ::testing::Test {
protected:
    // The two loci differ in both pair and position, so an event credited to the wrong one shows
    // up in the tuples. Pair indexes count from 0: A's index 2 is written out as chromosome 3.
    MutationGeneratorTest() {
        registry_.registry["A"] = std::make_shared<Locus>("A", 2, 100);
        registry_.registry["B"] = std::make_shared<Locus>("B", 0, 5000);
        registry_.registry["T"] = std::make_shared<StepTrajectory>("T", 1e-3, 0);
        registry_.registry["late"] = std::make_shared<StepTrajectory>("late", 0.05, 3);
    }

    // Exceptions from configure pass straight through, and RefusesBadConfiguration relies on that
    // to read their messages.
    std::shared_ptr<MutationGenerator> configured(const std::string &keyword,
                                                  const std::vector<std::string> &lines) {
        // The cast gives null when the object made for the keyword is not a mutation generator;
        // the throw then ends the test with the keyword instead of a null dereference.
        auto generator = std::dynamic_pointer_cast<MutationGenerator>(create_object(keyword, "mg"));
        if (!generator)
            throw std::logic_error("no mutation generator for " + keyword);
        generator->configure(parameters_from(lines), registry_);
        return generator;
    }

    // Ids named in the configuration lines are looked up here, so an extra object must be
    // registered before configured is called.
    Configurable::Registry registry_;
};

using Event = std::tuple<uint64_t, uint64_t, uint32_t, bool, uint32_t>;

// Tuples bring a ready-made equality, so whole event lists can be compared in order. The locus id
// is left out, and tests check it separately.
std::vector<Event> as_tuples(const MutationGenerator::MutationInfos &infos) {
    std::vector<Event> result;
    for (const auto &info : infos)
        result.emplace_back(info.organism_index, info.locus.chromosome_pair_index,
                            info.locus.position, info.which, info.value);
    return result;
}

// A Poisson count with the given mean, then distinct numbers below `range`: the two draws a
// generator makes for one locus or region.
std::vector<size_t> reference_picks(double mean, uint64_t range) {
    // The count has to be drawn before the indices. Both come from one shared random stream, so
    // the other order would shift the stream and give different picks from the same seed.
    const auto count =
        static_cast<uint64_t>(Random::create_poisson_distribution("", mean)->random_value());
    return Random::random_indices_without_replacement(range, count);
}

// 30 organisms carry 60 copies of the locus, so mu = 0.2 gives 12 events on average. Pick 7, for
// example, is organism 3, second chromosome.
TEST_F(MutationGeneratorTest, SingleLocusMutatesChosenChromosomeCopies) {
    auto generator = configured("MutationGenerator_SingleLocus", {"locus = A", "mu = 0.2"});
    const SizedPopulation population(30, 1);
    for (unsigned int seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        Random::seed(seed);
        std::vector<Event> expected;
        // Copy c is organism c / 2, second chromosome when c is odd.
        for (size_t c : reference_picks(60 * 0.2, 60))
            expected.emplace_back(c / 2, 2, 100, c % 2 == 1, 1);
        // Two empty lists would compare equal and prove nothing, so each seed must yield at least
        // one event.
        ASSERT_FALSE(expected.empty());
        // Seeding again rewinds the stream, so the generator sees the same draws that
        // reference_picks used.
        Random::seed(seed);
        const auto infos = generator->generate_mutations(population, 7, 0);
        EXPECT_EQ(as_tuples(infos), expected);
        // Events carry the id of the configured locus here, unlike those from regions, which carry
        // a placeholder id.
        for (const auto &info : infos)
            EXPECT_EQ(info.locus.object_id(), "A");
    }

    // No chance, or nobody to mutate: no events.
    auto never = configured("MutationGenerator_SingleLocus", {"locus = A", "mu = 0"});
    EXPECT_TRUE(never->generate_mutations(population, 1, 0).empty());
    EXPECT_TRUE(generator->generate_mutations(SizedPopulation(0, 1), 1, 0).empty());
}

TEST_F(MutationGeneratorTest, SingleLocusRateMatchesMu) {
    auto generator = configured("MutationGenerator_SingleLocus", {"locus = B", "mu = 0.01"});
    const SizedPopulation population(500, 1);
    // Seeded once, outside the loop, so that each generation takes fresh draws. The fixed seed
    // also keeps the outcome the same from run to run.
    Random::seed(11);
    // With 2000 generations the tolerance is 4.5 x sqrt(10 / 2000), about 0.32, so the average has
    // to fall between roughly 9.68 and 10.32.
    const int generations = 2000;
    double total = 0;
    // Indexed by the event's chromosome flag: 0 for the first copy, 1 for the second. About 20000
    // events are expected, which makes the tolerance on the fraction about 0.016.
    std::vector<int> per_copy_parity(2, 0);
    for (int g = 0; g < generations; ++g)
        for (const auto &info : generator->generate_mutations(population, g, 0)) {
            ++total;
            ++per_copy_parity[info.which];
        }
    // Poisson with mean 2N mu = 10 per generation: the mean over n generations has standard
    // error sqrt(10 / n).
    EXPECT_NEAR(total / generations, 10.0, 4.5 * std::sqrt(10.0 / generations));
    // Both chromosomes of a pair mutate equally often: fraction 1/2, error sqrt(0.25 / total).
    EXPECT_NEAR(per_copy_parity[1] / total, 0.5, 4.5 * std::sqrt(0.25 / total));
}

TEST_F(MutationGeneratorTest, RegionsNumberSitesByCopyThenOffset) {
    auto generator = configured("MutationGenerator_Regions",
                                {"locus:length:rate = A 10 late", "locus:length:rate = B 1e3 T"});
    const SizedPopulation population(20, 1);
    // Past generation 3, where "late" starts, so both regions have a rate above 0.
    const uint64_t generation = 5;
    // Two populations show that the index reaches the trajectory. With 40 copies, region A
    // averages 20 events for population 0 and 40 for population 1, and region B 40 and 80.
    for (uint64_t population_index : {0u, 1u}) {
        SCOPED_TRACE(population_index);
        Random::seed(static_cast<unsigned int>(40 + population_index));
        // Events are expected region by region in configuration order. The reference draws must
        // follow that order as well, since region B continues the stream where region A left it.
        std::vector<Event> expected;
        // Region A: 10 sites at 100 on pair 2; site number l is copy l / 10, offset l mod 10,
        // so pick 25 is organism 1, first chromosome, position 105.
        const double rate_a = 0.05 * static_cast<double>(population_index + 1);
        for (size_t l : reference_picks(rate_a * 10 * 40, 10 * 40))
            expected.emplace_back(l / 10 / 2, 2, 100 + l % 10, (l / 10) % 2 == 1, 1);
        const double rate_b = 1e-3 * static_cast<double>(population_index + 1);
        // Pick 3007 is copy 3 at offset 7, which means organism 1, second chromosome, position
        // 5007.
        for (size_t l : reference_picks(rate_b * 1000 * 40, 1000 * 40))
            expected.emplace_back(l / 1000 / 2, 0, 5000 + l % 1000, (l / 1000) % 2 == 1, 1);
        // Asks for enough events that the match cannot rest on a handful of picks.
        ASSERT_GT(expected.size(), 20u);
        Random::seed(static_cast<unsigned int>(40 + population_index));
        const auto infos = generator->generate_mutations(population, generation, population_index);
        EXPECT_EQ(as_tuples(infos), expected);
        // A site inside a region is not a registered locus, so its event carries this fixed id
        // rather than "A" or "B".
        for (const auto &info : infos)
            EXPECT_EQ(info.locus.object_id(), "id_dummy");
    }

    // The trajectory is asked for the generation: "late" is 0 before generation 3.
    auto early = configured("MutationGenerator_Regions", {"locus:length:rate = A 10 late"});
    Random::seed(1);
    for (uint64_t g = 0; g < 3; ++g)
        EXPECT_TRUE(early->generate_mutations(population, g, 0).empty());
    EXPECT_TRUE(early->generate_mutations(SizedPopulation(0, 1), 9, 0).empty());
}

TEST_F(MutationGeneratorTest, RegionsHitEachSiteAtMostOncePerGeneration) {
    // Rate 0.05 over 10 sites x 40 copies: 20 events per generation on average.
    auto generator = configured("MutationGenerator_Regions", {"locus:length:rate = A 10 late"});
    const SizedPopulation population(20, 1);
    Random::seed(77);
    // The tolerance on the mean comes to 4.5 x sqrt(20 / 1000), about 0.64 events.
    const int generations = 1000;
    double total = 0;
    std::vector<double> by_offset(10, 0);
    for (int g = 0; g < generations; ++g) {
        // Created anew in each generation, because a site may well be hit again in a later one.
        // The key is organism, chromosome and position, and insert reports false for a repeat.
        std::set<std::tuple<uint64_t, bool, uint32_t>> hit;
        // Counting starts at generation 3, because earlier ones have rate 0 and would pull the
        // average below 20.
        for (const auto &info : generator->generate_mutations(population, 3 + g, 0)) {
            ASSERT_LT(info.organism_index, 20u);
            // The two position checks also protect the array index below: a failed ASSERT leaves
            // the test before by_offset is touched.
            ASSERT_GE(info.locus.position, 100u);
            ASSERT_LT(info.locus.position, 110u);
            ASSERT_TRUE(hit.insert({info.organism_index, info.which, info.locus.position}).second);
            ++by_offset[info.locus.position - 100];
            ++total;
        }
    }
    // Mean per generation 20, standard error sqrt(20 / n).
    EXPECT_NEAR(total / generations, 20.0, 4.5 * std::sqrt(20.0 / generations));
    // Offsets uniform: fraction 1/10 each, binomial error sqrt(0.09 / total).
    for (double count : by_offset)
        EXPECT_NEAR(count / total, 0.1, 4.5 * std::sqrt(0.09 / total));
}

TEST_F(MutationGeneratorTest, WritesConfigurationBack) {
    auto single = configured("MutationGenerator_SingleLocus", {"locus = A", "mu = 0.25"});
    std::ostringstream single_echo;
    // Collects what has been written during one echo, so that a shared object appears once.
    std::set<std::string> written;
    single->write_configuration(single_echo, written);
    EXPECT_EQ(single_echo.str(), "Locus A\n    chromosome = 3\n    position = 100\n\n"
                                 "MutationGenerator_SingleLocus mg\n"
                                 "    locus = A\n    mu = 0.25\n\n");

    auto regions = configured("MutationGenerator_Regions",
                              {"locus:length:rate = A 1e3 T", "locus:length:rate = B 5 T"});
    std::ostringstream regions_echo;
    // Without clearing, Locus A would count as written from the first echo and be missing from the
    // second.
    written.clear();
    // Both regions use T, yet it is written once, ahead of the generator that refers to it. The
    // length 1e3 comes back as 1000.
    regions->write_configuration(regions_echo, written);
    EXPECT_EQ(regions_echo.str(), "Locus A\n    chromosome = 3\n    position = 100\n\n"
                                  "Trajectory_Step T\n    base = 0.001\n\n"
                                  "Locus B\n    chromosome = 1\n    position = 5000\n\n"
                                  "MutationGenerator_Regions mg\n"
                                  "    locus:length:rate = A 1000 T\n"
                                  "    locus:length:rate = B 5 T\n\n");

    // Built directly, without a registry, to give a region no trajectory; the parameters must then
    // show the word null instead of an id.
    MutationGenerator_Regions unrated("r", {{Locus("C", 0, 1), 4, nullptr}});
    EXPECT_EQ(unrated.parameters().values("locus:length:rate"),
              std::vector<std::string>{"C 4 null"});
}

TEST_F(MutationGeneratorTest, RefusesBadConfiguration) {
    struct Case {
        const char *keyword;
        std::vector<std::string> lines;
        std::string message;
    };
    // Region A starts at position 100, so length n puts its last site at 100 + n - 1. Length
    // 4294967196 ends at 4294967295, the largest 32-bit position, and one more is refused. "T" as
    // a locus fails differently from "nothing": the object exists but has the wrong type.
    const std::vector<Case> cases = {
        {"MutationGenerator_Regions",
         {"locus:length:rate = A 1000"},
         "[MutationGenerator_Regions] Error parsing locus:length:rate: A 1000"},
        {"MutationGenerator_Regions",
         {"locus:length:rate = A many T"},
         "[MutationGenerator_Regions] Error parsing locus:length:rate: A many T"},
        {"MutationGenerator_Regions",
         {"locus:length:rate ="},
         "[MutationGenerator_Regions] Error parsing locus:length:rate: "},
        {"MutationGenerator_Regions",
         {"locus:length:rate = A 10 nothing"},
         Configurable::Registry::not_found_message("nothing")},
        {"MutationGenerator_Regions",
         {"locus:length:rate = T 10 T"},
         "[Configurable::Registry] Unable to convert object T"},
        {"MutationGenerator_Regions",
         {"locus:length:rate = A -5 T"},
         "[MutationGenerator_Regions] Invalid length in locus:length:rate: A -5 T"},
        // 100 + 4294967197 sites would run past the largest position.
        {"MutationGenerator_Regions",
         {"locus:length:rate = A 4294967197 T"},
         "[MutationGenerator_Regions] Invalid length in locus:length:rate: A 4294967197 T"},
        {"MutationGenerator_SingleLocus",
         {"locus = A"},
         "[Parameters::value()] Required parameter not found: mu"},
        {"MutationGenerator_SingleLocus",
         {"mu = 0.1"},
         "[Parameters::value()] Required parameter not found: locus"},
        {"MutationGenerator_SingleLocus",
         {"locus = T", "mu = 0.1"},
         "[Configurable::Registry] Unable to convert object T"},
        {"MutationGenerator_SingleLocus",
         {"locus = A", "mu = -0.1"},
         "[MutationGenerator_SingleLocus] Invalid mu: -0.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // The whole message is compared, so a setting refused for a different reason also fails
        // the test.
        EXPECT_EQ(error_of([&] { configured(c.keyword, c.lines); }), c.message);
    }
    // The last site may sit at the largest position.
    EXPECT_NO_THROW(
        configured("MutationGenerator_Regions", {"locus:length:rate = A 4294967196 T"}));

    // A trajectory that turns negative stops the run when it is used.
    registry_.registry["negative"] = std::make_shared<StepTrajectory>("negative", -1e-3, 0);
    auto generator = configured("MutationGenerator_Regions", {"locus:length:rate = A 10 negative"});
    EXPECT_EQ(error_of([&] { generator->generate_mutations(SizedPopulation(5, 1), 4, 0); }),
              "[MutationGenerator_Regions] Invalid mutation rate -0.001 from trajectory negative "
              "in generation 4");
}

} // namespace
