/*
 * Exercises the constant-size, file-replaying, island and linear stepping-stone generators through
 * their common interface. A test builds a generator from parameter lines, asks for the population
 * configs of a generation, and compares sizes, founder id offsets, mating entries and fitness ids,
 * or the exact text of the error. Island tests share a fixture whose registry must hold the
 * trajectories before a generator that names them is configured. Several tests also pin down when
 * a mistake is reported: at configuration, or when a generation is requested. Echo tests configure
 * a second generator from the first one's parameters and expect the same configs.
 */
#include "demography/PopulationConfigGeneratorImplementation.hpp"

#include <gtest/gtest.h>

#include "demography/DemographyTestSupport.hpp"
#include "demography/TrajectoryImplementation.hpp"
#include "support/TestSupport.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

using namespace demography_test;

using test_support::TemporaryDirectory;

namespace {

/// One mating entry as (weight, first, second); the tests here never name fitness ids.
struct Mating {
    double weight;
    uint64_t first;
    uint64_t second;
};

void expect_entries(const Population::Config &config, std::initializer_list<Mating> expected) {
    const auto &entries = config.mating_distribution.entries();
    // The size must match before the loop indexes the entries. A failed ASSERT leaves this helper
    // only; the calling test goes on with its next statement.
    ASSERT_EQ(entries.size(), expected.size()) << config;
    size_t k = 0;
    for (const Mating &mating : expected) {
        EXPECT_NEAR(entries[k].weight, mating.weight, 1e-12) << config;
        EXPECT_EQ(entries[k].first, mating.first) << config;
        EXPECT_EQ(entries[k].second, mating.second) << config;
        EXPECT_EQ(entries[k].first_fitness_function, "");
        EXPECT_EQ(entries[k].second_fitness_function, "");
        ++k;
    }
}

// Gathers one offset for each population, in population order, so that a test can compare the id
// layout of a generation as one vector.
std::vector<uint32_t> id_offsets(const std::vector<Population::Config> &configs) {
    std::vector<uint32_t> result;
    for (const Population::Config &config : configs)
        result.push_back(config.id_offset);
    return result;
}

// Gathers the default fitness id of each population in order; an empty string in the result stands
// for a population without one.
std::vector<std::string> default_fitness(const std::vector<Population::Config> &configs) {
    std::vector<std::string> result;
    for (const Population::Config &config : configs)
        result.push_back(config.mating_distribution.default_fitness_function);
    return result;
}

// The registry is taken by value, so the generator is registered in a copy that is gone on return,
// and the returned pointer keeps the object alive. Calls do not affect each other, which suits
// generators that need no other registered objects.
template <typename T>
std::shared_ptr<T> generator(std::initializer_list<std::string> lines,
                             Configurable::Registry registry = Configurable::Registry()) {
    return add<T>(registry, "pcg", lines);
}

} // namespace

// ---- constant size ----

TEST(PopulationConfigGeneratorConstantSize, DefaultsGiveOneIsolatedPopulation) {
    auto constant = generator<PopulationConfigGenerator_ConstantSize>({"population_size = 100"});
    // Without generation_count the run consists of the founders alone, so index 0 is valid and
    // index 1 is already out of range.
    EXPECT_EQ(constant->generation_count(), 0u);
    EXPECT_EQ(constant->population_count(), 1u);
    EXPECT_EQ(constant->chromosome_pair_count(), 1u);
    EXPECT_TRUE(constant->chromosome_lengths().empty());
    const auto founders = constant->population_configs(0, {});
    ASSERT_EQ(founders.size(), 1u);
    EXPECT_EQ(founders[0].population_size, 100u);
    EXPECT_EQ(founders[0].chromosome_pair_count, 1u);
    EXPECT_EQ(founders[0].id_offset, 0u);
    // Founders have no parents, hence no mating entries.
    EXPECT_TRUE(founders[0].mating_distribution.entries().empty());
    EXPECT_EQ(founders[0].mating_distribution.default_fitness_function, "");
    EXPECT_EQ(error_of([&] { constant->population_configs(1, {}); }),
              "[PopulationConfigGenerator_ConstantSize] Invalid generation index.");

    auto two = generator<PopulationConfigGenerator_ConstantSize>(
        {"population_size = 100", "generation_count = 2", "population_count = 2"});
    // Valid indices run from 0 to generation_count inclusive: with a count of 2, generations 1 and
    // 2 have parents and 3 is refused. Id offsets matter for founders alone, so they are 0 here.
    for (uint64_t generation : {1, 2}) {
        const auto configs = two->population_configs(generation, {});
        ASSERT_EQ(configs.size(), 2u);
        for (uint64_t i = 0; i < 2; ++i) {
            EXPECT_EQ(configs[i].population_size, 100u);
            EXPECT_EQ(configs[i].id_offset, 0u);
            expect_entries(configs[i], {{1, i, i}}); // never any migrants
        }
    }
    EXPECT_EQ(error_of([&] { two->population_configs(3, {}); }),
              "[PopulationConfigGenerator_ConstantSize] Invalid generation index.");
    // The population size is the one value without a default here.
    EXPECT_EQ(error_of([&] { generator<PopulationConfigGenerator_ConstantSize>({}); }),
              "[Parameters::value()] Required parameter not found: population_size");
}

TEST(PopulationConfigGeneratorConstantSize, FounderIdRangesFollowTheStep) {
    // Each organism takes two ids, so a population of 50 needs a range of 100. A step of 0 packs
    // the ranges one after another. The first free id follows the last range: with a step of 1000
    // the third population starts at 2000 and ends before 2100.
    const struct {
        std::string step;
        std::vector<uint32_t> offsets;
        uint32_t min_unused_id;
    } cases[] = {
        {"0", {0, 100, 200}, 300},
        {"1000", {0, 1000, 2000}, 2100},
        {"100", {0, 100, 200}, 300}, // exactly twice the size is enough
    };
    for (const auto &test_case : cases) {
        auto constant = generator<PopulationConfigGenerator_ConstantSize>(
            {"population_size = 50", "population_count = 3", "id_offset_step = " + test_case.step});
        EXPECT_EQ(id_offsets(constant->population_configs(0, {})), test_case.offsets);
        EXPECT_EQ(constant->min_unused_id(), test_case.min_unused_id);
    }
    // A step of 99 is one short of the 100 ids needed. It is refused at configuration, even though
    // the single default population has no neighbour to overlap with.
    EXPECT_EQ(error_of([&] {
                  generator<PopulationConfigGenerator_ConstantSize>(
                      {"population_size = 50", "id_offset_step = 99"});
              }),
              "[PopulationConfigGenerator_ConstantSize] id_offset_step < 2*population_size");
    // Ids are 32-bit: ranges that would wrap around are refused instead of overlapping.
    auto huge = generator<PopulationConfigGenerator_ConstantSize>(
        {"population_size = 1e9", "population_count = 3"});
    // With 1e9 organisms the ranges are 2e9 wide. The second ends at 4e9, still below 2^32 (about
    // 4.29e9), but the third would reach 6e9, so population 3, counted from 1, is named. The
    // generator was configured without complaint; the check runs when the founders are requested.
    EXPECT_EQ(error_of([&] { huge->population_configs(0, {}); }),
              "[PopulationConfigGenerator_ConstantSize] Founder ids of population 3 exceed the "
              "32-bit id range.");
}

TEST(PopulationConfigGeneratorConstantSize, FitnessFunctionForEachPopulation) {
    // A single id applies to every population, a list gives one id for each population in order,
    // and an empty value leaves them all without one.
    const struct {
        std::string fitness_lines;
        std::vector<std::string> expected;
    } cases[] = {
        {"fitness_function = fit", {"fit", "fit", "fit"}},
        {"fitness_function = f1 f2 f3", {"f1", "f2", "f3"}},
        {"fitness_function = ", {"", "", ""}},
    };
    for (const auto &test_case : cases) {
        auto constant = generator<PopulationConfigGenerator_ConstantSize>(
            {"population_size = 5", "population_count = 3", "generation_count = 1",
             test_case.fitness_lines});
        // Founders and later generations must carry the same ids, so both are compared with the
        // same expectation.
        for (uint64_t generation : {0, 1})
            EXPECT_EQ(default_fitness(constant->population_configs(generation, {})),
                      test_case.expected);
    }
    auto too_few = generator<PopulationConfigGenerator_ConstantSize>(
        {"population_size = 5", "population_count = 3", "fitness_function = f1 f2"});
    // Two ids for three populations fit neither form. The generator is built outside the checked
    // call, which shows that the mismatch surfaces when configs are requested and not at
    // configuration.
    EXPECT_EQ(error_of([&] { too_few->population_configs(0, {}); }),
              "[PopulationConfigGenerator_ConstantSize] Invalid fitness function specification.");
}

TEST(PopulationConfigGenerator, ChromosomeLengths) {
    auto lengths = generator<PopulationConfigGenerator_ConstantSize>(
        {"population_size = 5", "chromosome_pair_count = 2", "chromosome_lengths = 1e6 2.5e6"});
    // Lengths may be written in scientific notation and still come out as whole numbers: 2.5e6
    // becomes 2500000.
    EXPECT_EQ(lengths->chromosome_lengths(), (std::vector<uint32_t>{1000000, 2500000}));
    // Three lengths for two chromosome pairs are refused already at configuration, by a check
    // whose message names the common generator and not the constant-size one.
    EXPECT_EQ(error_of([&] {
                  generator<PopulationConfigGenerator_ConstantSize>({"population_size = 5",
                                                                     "chromosome_pair_count = 2",
                                                                     "chromosome_lengths = 1 2 3"});
              }),
              "[PopulationConfigGenerator] Chromosome length count does not match chromosome "
              "pair count.");
}

TEST(PopulationConfigGeneratorConstantSize, EchoRoundTrips) {
    auto plain = generator<PopulationConfigGenerator_ConstantSize>({"population_size = 7"});
    const Parameters plain_echo = plain->parameters();
    // Optional parameters that were not given are left out of the echo, whereas population_count
    // is written with its default, so that the echo states the value used.
    EXPECT_EQ(plain_echo.count("fitness_function"), 0u);
    EXPECT_EQ(plain_echo.count("chromosome_lengths"), 0u);
    EXPECT_EQ(plain_echo.value<std::string>("population_count"), "1");

    auto full = generator<PopulationConfigGenerator_ConstantSize>(
        {"population_size = 30", "generation_count = 4", "population_count = 2",
         "id_offset_step = 100", "chromosome_pair_count = 2", "fitness_function = f g",
         "chromosome_lengths = 1000 2e3"});
    // The constant-size generator refers to no other registered object, so an empty registry is
    // enough to configure the copy.
    auto copy = echo_copy(*full, Configurable::Registry());
    EXPECT_EQ(copy->population_configs(0, {}), full->population_configs(0, {}));
    // Generation 4 is the last of the run, so this compares configs with mating entries as well as
    // the founders above.
    EXPECT_EQ(copy->population_configs(4, {}), full->population_configs(4, {}));
    EXPECT_EQ(copy->chromosome_lengths(), (std::vector<uint32_t>{1000, 2000}));
}

// ---- file ----

class PopulationConfigGeneratorFile : public ::testing::Test {
protected:
    // Returns the path as a string because the tests paste it into a "filename = " parameter line.
    std::string write_file(const std::string &name, const std::string &text) {
        return temporary_.write(name, text).string();
    }

    // Must be declared before directory_, whose initializer calls path() on it; members are
    // initialized in declaration order.
    TemporaryDirectory temporary_{false};
    const std::filesystem::path directory_ = temporary_.path();
};

// Blocks count by position: the one headed "generation 7" comes first and so serves as generation
// 0.
TEST_F(PopulationConfigGeneratorFile, ReplaysTheBlocksInFileOrder) {
    const std::string path =
        write_file("popconfig.txt", "# founders\n"
                                    "generation 7\n"
                                    "population population_size=10 chromosome_pair_count=2\n"
                                    "population population_size=20 chromosome_pair_count=2\n"
                                    "\n"
                                    "generation 1\n"
                                    "population population_size=30 chromosome_pair_count=2 "
                                    "mating_distribution={<0.9|0,,0,><0.1|1,,0,>}\n"
                                    "\n"
                                    "generation 2\n"
                                    "population population_size=5 chromosome_pair_count=2 "
                                    "mating_distribution={<1|0,fit,0,>}\n"
                                    "population population_size=6 chromosome_pair_count=2 "
                                    "mating_distribution={<1|0,,0,>}\n"
                                    "\n"
                                    "generation 3\n"
                                    "population population_size=8 chromosome_pair_count=2 "
                                    "mating_distribution={<1|1,,1,>}\n");
    auto file = generator<PopulationConfigGenerator_File>({"filename = " + path});
    // Four blocks make three generations after the founders, so the generation count is one less
    // than the number of blocks.
    EXPECT_EQ(file->generation_count(), 3u);
    EXPECT_EQ(file->population_count(), 2u);
    EXPECT_EQ(file->chromosome_pair_count(), 2u);

    // The block numbers written in the file are not consulted.
    const auto founders = file->population_configs(0, {});
    ASSERT_EQ(founders.size(), 2u);
    EXPECT_EQ(founders[0].population_size, 10u);
    // The first population has 10 organisms and takes ids 0 to 19, so the second starts at 20. Its
    // 20 organisms take 40 more, which makes 60 the first free id.
    EXPECT_EQ(id_offsets(founders), (std::vector<uint32_t>{0, 20}));
    EXPECT_EQ(file->min_unused_id(), 60u);

    const auto first = file->population_configs(1, {});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].population_size, 30u);
    // The second entry pairs a first parent from population 1 with a second parent from population
    // 0, so the two source fields have to be read separately and in the right order.
    expect_entries(first[0], {{0.9, 0, 0}, {0.1, 1, 0}});
    const auto second = file->population_configs(2, {});
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].mating_distribution.entries()[0].first_fitness_function, "fit");
    EXPECT_EQ(file->population_configs(3, {})[0].population_size, 8u);
    EXPECT_EQ(error_of([&] { file->population_configs(4, {}); }),
              "[PopulationConfigGenerator_File::population_configs()] Invalid generation index.");

    // A generator built from its file name alone loads the same configs.
    PopulationConfigGenerator_File direct("direct", path);
    EXPECT_EQ(direct.generation_count(), 3u);
    // Compares whole configs with those of the configured generator, including the fitness id that
    // the file gives in generation 2.
    EXPECT_EQ(direct.population_configs(2, {}), second);
}

TEST_F(PopulationConfigGeneratorFile, ChromosomePairCountComesFromAPopulationWithOrganisms) {
    // A population that starts empty (colonised later) need not name a chromosome pair count.
    const std::string later_colony =
        write_file("colony.txt", "generation 0\n"
                                 "population population_size=0\n"
                                 "population population_size=10 chromosome_pair_count=3\n"
                                 "\n"
                                 "generation 1\n"
                                 "population population_size=4 chromosome_pair_count=3 "
                                 "mating_distribution={<1|1,,1,>}\n"
                                 "population population_size=10 chromosome_pair_count=3 "
                                 "mating_distribution={<1|1,,1,>}\n");
    // The first founder population is empty and names no count, so taking the count from it would
    // go wrong; the second one, with 10 organisms, gives 3.
    EXPECT_EQ(generator<PopulationConfigGenerator_File>({"filename = " + later_colony})
                  ->chromosome_pair_count(),
              3u);
    // Every founder population empty: the first population with organisms decides.
    const std::string no_founders =
        write_file("late.txt", "generation 0\n"
                               "population population_size=0\n"
                               "\n"
                               "generation 1\n"
                               "population population_size=0\n"
                               "population population_size=2 chromosome_pair_count=5\n");
    // With no founders at all the search goes on into generation 1, skips the empty population
    // there too, and finds 5 in the second.
    EXPECT_EQ(generator<PopulationConfigGenerator_File>({"filename = " + no_founders})
                  ->chromosome_pair_count(),
              5u);
}

TEST_F(PopulationConfigGeneratorFile, ConfigurationAndEcho) {
    const std::string path = write_file("one.txt", "generation 0\n"
                                                   "population population_size=4 "
                                                   "chromosome_pair_count=2\n\n");
    // The shared parameters are not read: the file decides.
    Parameters parameters = parameters_from(
        {"filename = " + path, "generation_count = 9", "chromosome_lengths = 100 200"});
    PopulationConfigGenerator_File file("pcg");
    // Configured directly instead of through the helper, because the test needs the Parameters
    // object afterwards to see which names were looked up.
    file.configure(parameters, Configurable::Registry());
    EXPECT_EQ(parameters.accessed_names().count("generation_count"), 0u);
    // One block means founders only, so the count is 0 and the 9 in the parameters has no effect.
    EXPECT_EQ(file.generation_count(), 0u);
    // The chromosome lengths are the exception: they do come from the parameters, and their number
    // must match the pair count found in the file.
    EXPECT_EQ(file.chromosome_lengths(), (std::vector<uint32_t>{100, 200}));
    // The echo holds just these two entries. Values are compared as text, so the space that
    // follows the last length is part of the expectation.
    EXPECT_EQ(entries(file.parameters()),
              (std::multimap<std::string, std::string>{{"filename", path},
                                                       {"chromosome_lengths", "100 200 "}}));
    EXPECT_EQ(echo_copy(file, Configurable::Registry())->population_configs(0, {}),
              file.population_configs(0, {}));

    const std::string missing = (directory_ / "missing.txt").string();
    EXPECT_EQ(
        error_of([&] { generator<PopulationConfigGenerator_File>({"filename = " + missing}); }),
        "[PopulationConfigGenerator_File] Unable to open file " + missing);
    // One length against the pair count of 2 in the file. The generator can tell only once the
    // file is loaded, yet the error still comes during configuration.
    EXPECT_EQ(error_of([&] {
                  generator<PopulationConfigGenerator_File>(
                      {"filename = " + path, "chromosome_lengths = 100"});
              }),
              "[PopulationConfigGenerator] Chromosome length count does not match chromosome "
              "pair count.");
    EXPECT_EQ(error_of([&] { generator<PopulationConfigGenerator_File>({}); }),
              "[Parameters::value()] Required parameter not found: filename");

    // A file without a generation line: said as such, not as a later mismatch.
    for (const std::string text : {"", "# only a remark\n\n"}) {
        // Inside the loop this name hides the generator declared above and means the path. Both
        // texts go to the same file name, and each is read before the next one is written.
        const std::string file = write_file("empty.txt", text);
        EXPECT_EQ(
            error_of([&] { generator<PopulationConfigGenerator_File>({"filename = " + file}); }),
            "[PopulationConfigGenerator_File] No generations in file " + file +
                ": a block starts with a line \"generation 0\"");
    }
}

// ---- island and stepping-stone models ----

class IslandModel : public ::testing::Test {
protected:
    // Runs before each test on a fresh fixture. The ids are what the parameter lines refer to, so
    // these trajectories have to be registered before a generator is configured; tests add further
    // ones in the same way.
    void SetUp() override {
        add<Trajectory_Constant>(registry_, "size100", {"value = 100"});
        add<Trajectory_Constant>(registry_, "m0.1", {"value = 0.1"});
        add<Trajectory_Constant>(registry_, "m0.05", {"value = 0.05"});
        add<Trajectory_Constant>(registry_, "m0.3", {"value = 0.3"});
        add<Trajectory_Constant>(registry_, "m0.5", {"value = 0.5"});
        add<Trajectory_Constant>(registry_, "m0.6", {"value = 0.6"});
    }

    // Builds the generator against the fixture's registry, so it can find the trajectories. Every
    // call registers under the id "pcg", and a later generator takes the place of an earlier one
    // there, while the returned pointers keep both usable.
    template <typename T> std::shared_ptr<T> make(std::initializer_list<std::string> lines) {
        return add<T>(registry_, "pcg", lines);
    }

    Configurable::Registry registry_;
};

TEST_F(IslandModel, IslandMigrantsComeFromEveryOtherPopulationInOrder) {
    auto island = make<PopulationConfigGenerator_Island>(
        {"population_count = 3", "generation_count = 2", "population_size = size100",
         "migration_rate_default = m0.1"});
    const auto configs = island->population_configs(1, {});
    ASSERT_EQ(configs.size(), 3u);
    // The residents come first with what the migrants leave, 1 - 2 * 0.1 = 0.8, followed by the
    // other populations in ascending order. Both parents of an entry come from the same
    // population.
    expect_entries(configs[0], {{0.8, 0, 0}, {0.1, 1, 1}, {0.1, 2, 2}});
    expect_entries(configs[1], {{0.8, 1, 1}, {0.1, 0, 0}, {0.1, 2, 2}});
    expect_entries(configs[2], {{0.8, 2, 2}, {0.1, 0, 0}, {0.1, 1, 1}});
    for (const auto &config : configs) {
        EXPECT_EQ(config.population_size, 100u);
        EXPECT_EQ(config.chromosome_pair_count, 1u);
        EXPECT_EQ(config.id_offset, 0u);
    }
    // The run has two generations, so 3 is the first invalid index. The message names the base
    // that the island and stepping-stone models share.
    EXPECT_EQ(error_of([&] { island->population_configs(3, {}); }),
              "[PopulationConfigGenerator_IslandBase] Invalid generation index.");
}

TEST_F(IslandModel, SteppingStoneConnectsNeighboursOnly) {
    auto chain = make<PopulationConfigGenerator_LinearSteppingStone>(
        {"population_count = 4", "generation_count = 1", "population_size = size100",
         "migration_rate_default = m0.1"});
    const auto configs = chain->population_configs(1, {});
    ASSERT_EQ(configs.size(), 4u);
    // The populations at the ends have one neighbour and keep 0.9 for residents; the inner ones
    // have two and keep 0.8. Population 0 and population 3 are not connected, so the chain does
    // not close into a ring.
    expect_entries(configs[0], {{0.9, 0, 0}, {0.1, 1, 1}});
    expect_entries(configs[1], {{0.8, 1, 1}, {0.1, 0, 0}, {0.1, 2, 2}});
    expect_entries(configs[2], {{0.8, 2, 2}, {0.1, 1, 1}, {0.1, 3, 3}});
    expect_entries(configs[3], {{0.9, 3, 3}, {0.1, 2, 2}});
}

TEST_F(IslandModel, ExplicitRatesOverrideTheDefault) {
    // Only the explicit pair migrates when there is no default.
    auto explicit_only = make<PopulationConfigGenerator_Island>(
        {"population_count = 2", "generation_count = 1", "population_size = size100",
         "migration_rate:from:to = m0.05 1 2"});
    auto configs = explicit_only->population_configs(1, {});
    // The entry "m0.05 1 2" counts populations from 1 and reads from 1 to 2, so index 1 receives
    // migrants from index 0. It works in one direction: index 0 stays isolated with a resident
    // weight of 1.
    expect_entries(configs[0], {{1, 0, 0}});
    expect_entries(configs[1], {{0.95, 1, 1}, {0.05, 0, 0}});

    // A later entry for the same pair wins over an earlier one and over the default.
    auto mixed = make<PopulationConfigGenerator_Island>(
        {"population_count = 3", "generation_count = 1", "population_size = size100",
         "migration_rate_default = m0.1", "migration_rate:from:to = m0.6 1 2",
         "migration_rate:from:to = m0.3 1 2"});
    configs = mixed->population_configs(1, {});
    expect_entries(configs[0], {{0.8, 0, 0}, {0.1, 1, 1}, {0.1, 2, 2}});
    // The pair 1 to 2 is given as 0.6 and then as 0.3, on top of a default of 0.1. The last one
    // counts, so residents keep 1 - 0.3 - 0.1 = 0.6; the other source still uses the default.
    expect_entries(configs[1], {{0.6, 1, 1}, {0.3, 0, 0}, {0.1, 2, 2}});

    // An explicit rate of 0 switches a default connection off.
    add<Trajectory_Constant>(registry_, "zero", {"value = 0"});
    auto cut = make<PopulationConfigGenerator_LinearSteppingStone>(
        {"population_count = 3", "generation_count = 1", "population_size = size100",
         "migration_rate_default = m0.1", "migration_rate:from:to = zero 2 3"});
    // A rate of 0 removes the entry altogether instead of leaving one with weight 0, and the
    // residents get the full weight back.
    expect_entries(cut->population_configs(1, {})[2], {{1, 2, 2}});
}

TEST_F(IslandModel, TotalImmigrationRateUpToOne) {
    auto full = make<PopulationConfigGenerator_Island>(
        {"population_count = 3", "generation_count = 1", "population_size = size100",
         "migration_rate_default = m0.5"});
    // The residents' entry stays first even at weight 0.
    expect_entries(full->population_configs(1, {})[1], {{0, 1, 1}, {0.5, 0, 0}, {0.5, 2, 2}});

    // Found at configuration, naming the generator and the parameters of the rates.
    EXPECT_EQ(error_of([&] {
                  // Two default rates of 0.6 add up to 1.2. The check works on the sum over all
                  // sources, since each rate taken alone would be acceptable.
                  make<PopulationConfigGenerator_Island>(
                      {"population_count = 3", "generation_count = 1", "population_size = size100",
                       "migration_rate_default = m0.6"});
              }),
              "[PopulationConfigGenerator_Island] Error: total immigration rate 1.2 > 1.0 in "
              "generation 1 population 1 of pcg, from migration_rate_default = m0.6 (0.6 from "
              "population 2, 0.6 from population 3); the rates into a population may add up to "
              "at most 1.");
    // Each parameter is named once, with the rates it gives.
    EXPECT_EQ(error_of([&] {
                  // The explicit 0.6 replaces the default for population 3, while population 2
                  // still uses 0.5, so the sum is 1.1. The message therefore splits the sum
                  // between the two parameters.
                  make<PopulationConfigGenerator_Island>(
                      {"population_count = 3", "generation_count = 1", "population_size = size100",
                       "migration_rate_default = m0.5", "migration_rate:from:to = m0.6 3 1"});
              }),
              "[PopulationConfigGenerator_Island] Error: total immigration rate 1.1 > 1.0 in "
              "generation 1 population 1 of pcg, from migration_rate_default = m0.5 (0.5 from "
              "population 2), migration_rate:from:to = m0.6 3 1 (0.6 from population 3); the "
              "rates into a population may add up to at most 1.");
    // Founders have no migrants: a run of generation 0 alone asks for no rate.
    auto founders_only = make<PopulationConfigGenerator_Island>(
        {"population_count = 3", "population_size = size100", "migration_rate_default = m0.6"});
    // The same default rate of 0.6 that fails above passes here, because without later generations
    // the rates are not evaluated.
    EXPECT_EQ(founders_only->population_configs(0, {}).size(), 3u);
}

TEST_F(IslandModel, EveryGenerationOfTheRunIsCheckedAtConfiguration) {
    // A rate rising by 0.01 per generation passes 1 in generation 101.
    add<Trajectory_Linear>(registry_, "rising", {"slope = 0.01", "intercept = 0"});
    // Has no value before generation 3, so using it as a population size fails at the founders.
    add<Trajectory_Exponential>(registry_, "late",
                                {"generation_begin = 3", "value_begin = 10", "rate = 0"});
    // Kept in a variable because the same text is expected from two places: from configuration for
    // a run of 200 generations, and from the request for generation 101 in the long run.
    const std::string rising_error =
        "[PopulationConfigGenerator_Island] Error: total immigration rate 1.01 > 1.0 in "
        "generation 101 population 1 of pcg, from migration_rate:from:to = rising 2 1 (1.01 from "
        "population 2); the rates into a population may add up to at most 1.";
    // With 100 generations the rate ends at exactly 1 and passes; with 200 the check meets 1.01 at
    // generation 101. The undefined size is reported for generation 0, so the founders are checked
    // too.
    const struct {
        std::initializer_list<std::string> lines;
        std::string error;
    } cases[] = {
        {{"generation_count = 100", "population_size = size100",
          "migration_rate:from:to = rising 2 1"},
         "<no error>"},
        {{"generation_count = 200", "population_size = size100",
          "migration_rate:from:to = rising 2 1"},
         rising_error},
        {{"generation_count = 5", "population_size = late"},
         "[PopulationConfigGenerator_Island] pcg: population_size = late has no value in "
         "generation 0 for population 1: [Trajectory_Exponential] Undefined at generation 0"},
        // A run too long to check up front is checked generation by generation.
        {{"generation_count = 9999999", "population_size = size100",
          "migration_rate:from:to = rising 2 1"},
         "<no error>"},
    };
    for (const auto &test_case : cases) {
        Parameters parameters = parameters_from(test_case.lines);
        // The population count is the same in all cases and is added here, so the table holds just
        // what differs.
        parameters.parse("population_count = 2");
        auto model = std::make_shared<PopulationConfigGenerator_Island>("pcg");
        // The model is configured without being registered, so the fixture's registry stays the
        // same from case to case.
        EXPECT_EQ(error_of([&] { model->configure(parameters, registry_); }), test_case.error);
    }
    Parameters parameters =
        parameters_from({"generation_count = 9999999", "population_size = size100",
                         "migration_rate:from:to = rising 2 1"});
    parameters.parse("population_count = 2");
    auto model = std::make_shared<PopulationConfigGenerator_Island>("pcg");
    model->configure(parameters, registry_);
    // Generation 100 has a rate of exactly 1 and is still delivered; the next one fails with the
    // message that configuration gives for a shorter run. Skipping the early check thus delays the
    // error but does not lose it.
    EXPECT_EQ(model->population_configs(100, {}).size(), 2u);
    EXPECT_EQ(error_of([&] { model->population_configs(101, {}); }), rising_error);
}

TEST_F(IslandModel, RatesAreEvaluatedForTheDestinationPopulation) {
    add<Trajectory_Constant>(registry_, "r1", {"value = 0.1"});
    add<Trajectory_Constant>(registry_, "r2", {"value = 0.2"});
    add<Trajectory_Linear>(registry_, "r3", {"slope = 0.1", "intercept = 0"});
    // Holds one trajectory for each population: r1 for population 1, r2 for 2 and r3 for 3. A rate
    // therefore depends on which population it is evaluated for, which is what this test is about.
    add<Trajectory_PopulationComposite>(registry_, "by_destination", {"trajectories = r1 r2 r3"});
    auto island = make<PopulationConfigGenerator_Island>(
        {"population_count = 3", "generation_count = 3", "population_size = size100",
         "migration_rate_default = by_destination"});
    auto configs = island->population_configs(2, {});
    expect_entries(configs[0], {{0.8, 0, 0}, {0.1, 1, 1}, {0.1, 2, 2}});
    // Both migrant entries carry 0.2, the rate of the receiving population. Evaluated for the
    // source instead, they would differ: 0.1 from index 0 and 0.2 from index 2.
    expect_entries(configs[1], {{0.6, 1, 1}, {0.2, 0, 0}, {0.2, 2, 2}});
    expect_entries(configs[2], {{0.6, 2, 2}, {0.2, 0, 0}, {0.2, 1, 1}});
    // In generation 2 r3 equals r2, namely 0.2, so those weights alone would not tell the two
    // apart. In generation 3 r3 has risen to 0.3 and the residents keep 1 - 2 * 0.3 = 0.4.
    expect_entries(island->population_configs(3, {})[2], {{0.4, 2, 2}, {0.3, 0, 0}, {0.3, 1, 1}});
}

TEST_F(IslandModel, SizesAreRoundedAndFounderIdsFollowOn) {
    add<Trajectory_Constant>(registry_, "s10", {"value = 10"});
    add<Trajectory_Constant>(registry_, "s20", {"value = 20"});
    add<Trajectory_Constant>(registry_, "s99.5", {"value = 99.5"});
    add<Trajectory_Constant>(registry_, "s2.5", {"value = 2.5"});
    add<Trajectory_Constant>(registry_, "s0.4", {"value = 0.4"});
    add<Trajectory_PopulationComposite>(registry_, "sizes", {"trajectories = s10 s20"});
    add<Trajectory_PopulationComposite>(registry_, "rounded", {"trajectories = s99.5 s2.5 s0.4"});

    auto rounded = make<PopulationConfigGenerator_Island>(
        {"population_count = 3", "population_size = rounded"});
    const auto founders = rounded->population_configs(0, {});
    EXPECT_EQ(founders[0].population_size, 100u);
    // 2.5 tells the rounding modes apart: rounding halves to even would give 2.
    EXPECT_EQ(founders[1].population_size, 3u); // halves away from zero
    EXPECT_EQ(founders[2].population_size, 0u);
    // Offsets build on the rounded sizes: 100 organisms take 200 ids, then 3 take 6, so the empty
    // third population starts at 206.
    EXPECT_EQ(id_offsets(founders), (std::vector<uint32_t>{0, 200, 206}));
    EXPECT_TRUE(founders[0].mating_distribution.entries().empty());

    // The sizes are 10 and 20. A step of 0 packs the ranges, so the second starts at 2 * 10 = 20.
    // A fixed step has to hold the largest founder population, 2 * 20 = 40 ids; 30 would be enough
    // for the first population but not for the second.
    const struct {
        std::string step;
        std::vector<uint32_t> offsets;
        std::string error;
    } cases[] = {
        {"0", {0, 20}, "<no error>"},
        {"40", {0, 40}, "<no error>"},
        {"30",
         {},
         "[PopulationConfigGenerator_IslandBase] Error: id_offset_step < 2 * initial "
         "population size."},
    };
    for (const auto &test_case : cases) {
        auto island = make<PopulationConfigGenerator_Island>(
            {"population_count = 2", "population_size = sizes",
             "id_offset_step = " + test_case.step});
        // The generator is built outside the checked call: a step that is too small is reported
        // when the founders are requested. In that case the inner comparison is not reached, so
        // the empty offsets in the table play no part.
        EXPECT_EQ(error_of([&] {
                      EXPECT_EQ(id_offsets(island->population_configs(0, {})), test_case.offsets);
                  }),
                  test_case.error);
    }
    auto island =
        make<PopulationConfigGenerator_Island>({"population_count = 2", "population_size = sizes"});
    // The packed ranges end at 20 + 2 * 20 = 60.
    EXPECT_EQ(island->min_unused_id(), 60u);
}

TEST_F(IslandModel, NegativeOrNonFiniteSizesAndRatesAreRefused) {
    // Gives 15 - 10 * generation: 5 in generation 1, which is accepted, and -5 in generation 2.
    add<Trajectory_Linear>(registry_, "shrinking", {"slope = -10", "intercept = 15"});
    // Grows so steeply that generation 1 already overflows to infinity, which a test for negative
    // sizes alone would let through.
    add<Trajectory_Exponential>(registry_, "exploding",
                                {"generation_begin = 0", "value_begin = 1", "rate = 1000"});
    // Starts at 0.1, is 0 in generation 1, which is a valid rate, and becomes -0.1 in generation
    // 2.
    add<Trajectory_Linear>(registry_, "falling", {"slope = -0.1", "intercept = 0.1"});
    add<Trajectory_Constant>(registry_, "negative", {"value = -0.2"});
    const struct {
        std::string kind;
        std::initializer_list<std::string> lines;
        // Both the length of the run and the generation in which the error is expected. Every
        // earlier generation must pass, otherwise the message would name a smaller number.
        uint64_t generation;
        std::string error;
    } cases[] = {
        {"island", {"population_size = shrinking"}, 1, "<no error>"},
        {"island",
         {"population_size = shrinking"},
         2,
         "[PopulationConfigGenerator_Island] Error: invalid population size -5 in generation 2 "
         "population 1, from population_size = shrinking of pcg; a size must be a number from 0 "
         "up."},
        {"island",
         {"population_size = exploding"},
         1,
         "[PopulationConfigGenerator_Island] Error: invalid population size inf in generation 1 "
         "population 1, from population_size = exploding of pcg; a size must be a number from 0 "
         "up."},
        {"chain",
         {"population_size = size100", "migration_rate_default = falling"},
         2,
         "[PopulationConfigGenerator_LinearSteppingStone] Error: invalid migration rate -0.1 from "
         "population 2 in generation 2 population 1, from migration_rate_default = falling of "
         "pcg; a rate must be a finite number from 0 up."},
        {"island",
         {"population_size = size100", "migration_rate:from:to = negative 2 1"},
         1,
         "[PopulationConfigGenerator_Island] Error: invalid migration rate -0.2 from population 2 "
         "in generation 1 population 1, from migration_rate:from:to = negative 2 1 of pcg; a rate "
         "must be a finite number from 0 up."},
    };
    // Each run ends in the generation of its case; configuration checks every generation.
    for (const auto &test_case : cases) {
        Parameters parameters = parameters_from(test_case.lines);
        parameters.parse("population_count = 2");
        parameters.parse("generation_count = " + std::to_string(test_case.generation));
        // A pointer to the common base, so that one table can drive both models; the message must
        // still name the concrete one.
        PopulationConfigGeneratorPtr model;
        if (test_case.kind == "island")
            model = std::make_shared<PopulationConfigGenerator_Island>("pcg");
        else
            model = std::make_shared<PopulationConfigGenerator_LinearSteppingStone>("pcg");
        EXPECT_EQ(error_of([&] { model->configure(parameters, registry_); }), test_case.error);
    }
}

TEST_F(IslandModel, MigrationEntryErrors) {
    // Errors come from two stages. Reading an entry checks its form and refuses population 0
    // without knowing the model; the generator then checks the upper bound, which needs
    // population_count. The entry "nothing 1" is reported for its form, although its id is unknown
    // as well, so the form is checked before the id is looked up.
    const struct {
        std::string entry;
        std::string error;
    } cases[] = {
        {"m0.1 0 2", "[MigrationRateTrajectoryInfo] Invalid population 0 in "
                     "migration_rate:from:to = m0.1 0 2: populations count from 1."},
        {"m0.1 2 0", "[MigrationRateTrajectoryInfo] Invalid population 0 in "
                     "migration_rate:from:to = m0.1 2 0: populations count from 1."},
        {"m0.1", "[MigrationRateTrajectoryInfo] Invalid migration_rate:from:to = m0.1: give a "
                 "trajectory id and two population numbers (from 1)."},
        {"nothing 1", "[MigrationRateTrajectoryInfo] Invalid migration_rate:from:to = nothing 1: "
                      "give a trajectory id and two population numbers (from 1)."},
        {"m0.1 1 4", "[PopulationConfigGenerator_Island] Invalid population in "
                     "migration_rate:from:to = m0.1 1 4: populations count from 1 to 3 "
                     "(population_count)."},
        {"m0.1 4 1", "[PopulationConfigGenerator_Island] Invalid population in "
                     "migration_rate:from:to = m0.1 4 1: populations count from 1 to 3 "
                     "(population_count)."},
        {"m0.1 -1 2", "[MigrationRateTrajectoryInfo] Invalid population number: -1"},
        {"m0.1 1 two", "[MigrationRateTrajectoryInfo] Invalid population number: two"},
        {"m0.1 1 2 3", "[MigrationRateTrajectoryInfo] Invalid entry (expected a trajectory id "
                       "and two population numbers): m0.1 1 2 3"},
        {"nothing 1 2", Configurable::Registry::not_found_message("nothing")},
        {"size100 1 2", "<no error>"},
    };
    for (const auto &test_case : cases)
        EXPECT_EQ(error_of([&] {
                      // No generation count is given, so no rate is evaluated. That is why the
                      // last entry passes although size100 would mean a rate of 100: here just the
                      // form, the ids and the population numbers are checked.
                      make<PopulationConfigGenerator_Island>(
                          {"population_count = 3", "population_size = size100",
                           "migration_rate:from:to = " + test_case.entry});
                  }),
                  test_case.error)
            << test_case.entry;
    EXPECT_EQ(error_of([&] { make<PopulationConfigGenerator_Island>({"population_count = 3"}); }),
              "[Parameters::value()] Required parameter not found: population_size");
    // An unknown id in population_size is refused at configuration with the same message as an
    // unknown id in a migration entry.
    EXPECT_EQ(
        error_of([&] { make<PopulationConfigGenerator_Island>({"population_size = nothing"}); }),
        Configurable::Registry::not_found_message("nothing"));
}

TEST_F(IslandModel, FitnessFunctionsApplyToTheDestination) {
    auto island = make<PopulationConfigGenerator_Island>(
        {"population_count = 3", "generation_count = 1", "population_size = size100",
         "migration_rate_default = m0.1", "fitness_function = f1 f2 f3"});
    // Migrants arrive in every population in generation 1, yet each population keeps the id at its
    // own position, the same as for the founders.
    for (uint64_t generation : {0, 1})
        EXPECT_EQ(default_fitness(island->population_configs(generation, {})),
                  (std::vector<std::string>{"f1", "f2", "f3"}));
    auto too_few = make<PopulationConfigGenerator_LinearSteppingStone>(
        {"population_count = 3", "population_size = size100", "fitness_function = f1 f2"});
    // As in the constant-size model, the wrong number of ids is reported when configs are
    // requested, not at configuration.
    EXPECT_EQ(error_of([&] { too_few->population_configs(0, {}); }),
              "[PopulationConfigGenerator_IslandBase] Invalid fitness function specification.");
}

TEST_F(IslandModel, EchoRoundTripsAndWritesTrajectoriesFirst) {
    auto island = make<PopulationConfigGenerator_Island>(
        {"population_count = 3", "generation_count = 2", "population_size = size100",
         "migration_rate_default = m0.1", "migration_rate:from:to = m0.05 1 2",
         "migration_rate:from:to = m0.3 3 1", "fitness_function = fit"});
    const Parameters echo = island->parameters();
    // The parameter may occur several times. The echo must keep the entries in the order given,
    // because a later entry for the same pair overrides an earlier one.
    EXPECT_EQ(echo.values("migration_rate:from:to"),
              (std::vector<std::string>{"m0.05 1 2", "m0.3 3 1"}));
    EXPECT_EQ(echo.value<std::string>("population_size"), "size100");
    EXPECT_EQ(echo.value<std::string>("migration_rate_default"), "m0.1");
    // The echo names trajectories by id alone, so the copy needs the registry that holds them; an
    // empty one would not do here.
    auto copy = echo_copy(*island, registry_);
    EXPECT_EQ(copy->population_configs(1, {}), island->population_configs(1, {}));

    auto chain = make<PopulationConfigGenerator_LinearSteppingStone>(
        {"population_count = 2", "population_size = size100"});
    // Without a default rate the echo leaves the parameter out.
    EXPECT_EQ(chain->parameters().count("migration_rate_default"), 0u);
    echo_copy(*chain, registry_);

    std::ostringstream os;
    std::set<std::string> ids_written;
    island->write_configuration(os, ids_written);
    // The set collects the ids written: the generator and the trajectories it refers to. m0.5 and
    // m0.6 are registered as well but not used by this generator, so they are absent.
    EXPECT_EQ(ids_written, (std::set<std::string>{"size100", "m0.1", "m0.05", "m0.3", "pcg"}));
    const std::string text = os.str();
    // A trajectory has to stand before the generator in the output, since configuring the
    // generator looks its ids up among objects that are already registered.
    EXPECT_LT(text.find("Trajectory_Constant m0.3"), text.find("PopulationConfigGenerator_Island"));
    // This id is not among those the test registered, so it must not show up in the written
    // configuration.
    EXPECT_EQ(text.find("id_dummy_zero"), std::string::npos);
}
