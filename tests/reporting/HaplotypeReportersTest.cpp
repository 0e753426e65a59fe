/*
 * Runs the haplotype groupings and the two haplotype reporters on small populations and compares
 * their output files, settings and error messages exactly. A fixed demography supplies founder
 * counts, chromosome lengths and founder ids to the start-up context; populations come from text
 * or from simulated generations. The fixture registers a grouping, then configures and initializes
 * a reporter, whose updates write into a temporary directory that the tests read back. The
 * demography, registry entry and output directory therefore have to be set before the reporter is
 * built. The last test recounts founder ids directly from the chromosomes over several
 * generations.
 */
#include "reporting/HaplotypeReporters.hpp"

#include "app/ObjectFactory.hpp"
#include "core/StartupContext.hpp"
#include "population/Population.hpp"
#include "random/Random.hpp"
#include "recombination/RecombinationPositionGenerator.hpp"
#include "reporting/HaplotypeGrouping.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using test_support::error_of;
using test_support::parameters_with;
using test_support::population_data;
using test_support::TemporaryDirectory;

namespace {

// A demography with fixed generation-0 populations and a fixed genome layout.
struct FixedDemography {
    // Organisms per founder population; each one carries two founder ids per chromosome pair, so a
    // population of size n takes up 2n ids.
    std::vector<uint64_t> sizes;
    std::vector<uint32_t> lengths;
    // First founder id of the first population; the later ones follow without a gap.
    uint32_t id_offset = 0;

    std::vector<Population::Config> founder_configs() const {
        std::vector<Population::Config> configs;
        // Sizes 3 and 2 from offset 0 give the first population ids 0 to 5 and the second ids 6 to
        // 9, so no founder id is shared.
        uint32_t offset = id_offset;
        for (uint64_t size : sizes) {
            Population::Config config;
            config.population_size = size;
            // With no lengths given, the populations still get one chromosome pair, which is
            // enough for the tests that look at ids alone.
            config.chromosome_pair_count = lengths.empty() ? 1 : lengths.size();
            config.id_offset = offset;
            offset += static_cast<uint32_t>(2 * size);
            configs.push_back(config);
        }
        return configs;
    }

    /// What the reporters read of it at start-up.
    StartupContext::Demography described() const {
        StartupContext::Demography demography;
        demography.class_name = "FixedDemography";
        demography.id = "demography";
        demography.population_count = sizes.size();
        demography.chromosome_pair_count = lengths.size();
        demography.chromosome_lengths = lengths;
        // The configurations are copied into the closure, so the function stays usable after this
        // object is gone. The uniform grouping test depends on that: it describes a temporary.
        demography.founder_populations = [configs = founder_configs()] {
            std::vector<StartupContext::FounderPopulation> founders;
            for (const Population::Config &config : configs)
                founders.push_back({config.population_size, config.id_offset});
            return founders;
        };
        return demography;
    }
};

// Up to three crossovers per meiosis, uniform over [0, length), with a leading 0 half the time.
class RandomCrossovers : public RecombinationPositionGenerator {
public:
    explicit RandomCrossovers(uint32_t length)
        : RecombinationPositionGenerator("crossovers"), length_(length) {}
    std::string class_name() const override { return "RandomCrossovers"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
    // Ignores the pair index, so every chromosome pair is treated as having the one length given
    // to the constructor.
    std::vector<uint32_t> get_positions(uint64_t) const override {
        std::vector<uint32_t> positions;
        if (Random::bernoulli(0.5))
            positions.push_back(0);
        // Both bounds are included, giving 0 to 3 crossovers; for the same reason the positions
        // below are drawn up to length - 1.
        const int count = Random::uniform_integer(0, 3);
        for (int i = 0; i < count; ++i)
            positions.push_back(static_cast<uint32_t>(Random::uniform_integer(0, length_ - 1)));
        // The crossovers are drawn in no particular order; sorting makes the list ascending and
        // keeps the marker in front. Repeats are kept, so a crossover at 0 beside the marker gives
        // two zeros.
        std::sort(positions.begin(), positions.end());
        return positions;
    }

private:
    int length_;
};

// Builds a population with exactly known chromosomes. In the text each chromosome is a list of
// (position, founder id) chunks, and a chunk holds from its position up to the next one.
PopulationPtr population_from_text(const std::string &text) {
    auto population = std::make_shared<Population_ChromosomePairs>();
    std::istringstream is(text);
    population->read_text(is);
    return population;
}

// One data object per population, in the same order; the reporters refuse a list whose size
// differs from that of the populations.
PopulationDataPtrs datas_for(const PopulationPtrs &populations) {
    PopulationDataPtrs datas;
    for (size_t index = 0; index < populations.size(); ++index) {
        datas.push_back(population_data(populations[index]->population_size(), index));
    }
    return datas;
}

// Every string becomes one more value of the same parameter, in the given order, which is also the
// order of the group numbers. A bad range throws out of this function, and the refusal tests
// depend on that.
std::shared_ptr<HaplotypeGrouping_IDRange>
id_ranges(std::initializer_list<const char *> start_counts) {
    auto grouping = std::make_shared<HaplotypeGrouping_IDRange>("groups");
    Parameters parameters;
    for (const char *value : start_counts)
        parameters.insert_name_value("start:count", std::string(value));
    grouping->configure(parameters, Configurable::Registry());
    return grouping;
}

// Each test gets a fresh output directory and a start-up context pointing to it.
class HaplotypeReportingTest : public testing::Test {
protected:
    void SetUp() override {
        context.output_directory = directory.string();
        // Ids 0 and 1 form the first group, 2 and 3 the second: the four founder ids of two
        // organisms. Tests with more founders replace this entry before building their reporter.
        registry.registry["groups"] = id_ranges({"0 2", "2 2"});
    }

    // Puts the demography into the context. Reporters read the context when they are initialized,
    // so this has to come before the helpers below that build them.
    void use_demography(std::vector<uint64_t> sizes, std::vector<uint32_t> lengths,
                        uint32_t id_offset = 0) {
        demography = {std::move(sizes), std::move(lengths), id_offset};
        context.population_config_generator = demography.described();
    }

    std::string read(const std::string &name) const {
        std::ifstream is(directory / name);
        // A non-fatal check, since the fatal kind can't be used in a function that returns a
        // value. A missing file is reported by name and then reads as empty text.
        EXPECT_TRUE(is) << name;
        std::stringstream content;
        content << is.rdbuf();
        return content.str();
    }

    // Returns a set because a directory is listed in no defined order. Comparing the whole set
    // also catches files that shouldn't have been written.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(directory))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Configures, then initializes. The registry and the context have to be complete by then, and
    // an exception from either step reaches the caller, so tests can wrap this call to check a
    // refusal.
    std::shared_ptr<Reporter_HaplotypeFrequencies>
    frequencies(std::initializer_list<std::pair<const char *, const char *>> items) {
        auto reporter = std::make_shared<Reporter_HaplotypeFrequencies>("hf");
        reporter->configure(parameters_with(items), registry);
        reporter->initialize(context);
        return reporter;
    }

    // Follows the same two steps. The chromosomes and positions come from the reporter's own
    // parameter, so tests may use it without setting a demography.
    std::shared_ptr<Reporter_HaplotypeDiversity>
    diversity(std::initializer_list<std::pair<const char *, const char *>> items) {
        auto reporter = std::make_shared<Reporter_HaplotypeDiversity>("hd");
        reporter->configure(parameters_with(items), registry);
        reporter->initialize(context);
        return reporter;
    }

    // Has to stay ahead of the path below: members are initialized in the order they are declared,
    // and the path is taken from this object.
    TemporaryDirectory temporary{false};
    const fs::path directory = temporary.path();
    FixedDemography demography;
    StartupContext context;
    Configurable::Registry registry;
};

// Two organisms of two chromosome pairs with some recombinant chromosomes.
const char *const recombinant_population = "population_size 2\n"
                                           "chromosome_pair_count 2\n"
                                           "\n"
                                           "+ { (0,0) (50,2) }\n"
                                           "- { (0,1) }\n"
                                           "+ { (0,3) }\n"
                                           "- { (0,2) }\n"
                                           "\n"
                                           "+ { (0,1) }\n"
                                           "- { (0,0) (90,3) }\n"
                                           "+ { (0,3) }\n"
                                           "- { (0,3) (5,0) }\n"
                                           "\n";

} // namespace

TEST(HaplotypeGroupingTest, KeywordsAreRegistered) {
    for (const char *keyword : {"HaplotypeGrouping_IDRange", "HaplotypeGrouping_Uniform",
                                "Reporter_HaplotypeFrequencies", "Reporter_HaplotypeDiversity"}) {
        // Compares the class name with the keyword, so a keyword registered for the wrong class
        // fails as well as a missing one.
        const ConfigurablePtr object = create_object(keyword, "x");
        ASSERT_TRUE(object) << keyword;
        EXPECT_EQ(object->class_name(), keyword);
    }
}

TEST(HaplotypeGroupingTest, IDRangeLookup) {
    // The ranges are 0 to 99, 100 to 199, 300 to 304 and an empty one at 305. There is a gap
    // between 199 and 300, and the empty group still counts as the fourth.
    const auto grouping = id_ranges({"0 100", "100 100", "300 5", "305"});
    EXPECT_EQ(grouping->group_count(), 4u);
    // First and last id of each range that holds any, where an error of one in a bound would show.
    const struct {
        uint32_t id;
        uint32_t group;
    } found[] = {{0, 0}, {99, 0}, {100, 1}, {199, 1}, {300, 2}, {304, 2}};
    for (const auto &c : found)
        EXPECT_EQ(grouping->group(c.id), c.group) << c.id;
    // A missing count reads as 0: the group holds no id.
    for (uint32_t id : {200u, 299u, 305u, 4294967295u})
        EXPECT_EQ(error_of([&] { grouping->group(id); }),
                  "[HaplotypeGrouping_IDRange] Chromosome id " + std::to_string(id) +
                      " out of range.");
    // An id below the first range, the one place where a lookup finds no earlier start to fall
    // back on.
    EXPECT_EQ(error_of([&] { id_ranges({"5 10"})->group(4); }),
              "[HaplotypeGrouping_IDRange] Chromosome id 4 out of range.");
    // Start plus count is 4294967296, one more than 32 bits can hold. If the end wrapped to 0, the
    // largest id would be lost from its group.
    EXPECT_EQ(id_ranges({"4294967290 6"})->group(4294967295u), 0u);
    // An empty grouping is told apart from an id that lies outside existing groups, which points
    // to the missing setting.
    EXPECT_EQ(error_of([] { id_ranges({})->group(0); }),
              "[HaplotypeGrouping_IDRange] No groups defined.");

    // The count left out for 305 is written back as an explicit 0, so the echo is complete when it
    // is read again.
    EXPECT_EQ(grouping->parameters().values("start:count"),
              (std::vector<std::string>{"0 100", "100 100", "300 5", "305 0"}));
}

// Covers ranges that are refused while configuring, so that lookup can count on ascending starts
// without overlap.
TEST(HaplotypeGroupingTest, IDRangeRefusesRangesLookupCannotServe) {
    // A single range isn't enough for every case: the overlap and order refusals need an earlier
    // group to compare with.
    const struct {
        std::initializer_list<const char *> values;
        std::string message;
    } cases[] = {
        {{"0 100", "50 100"},
         "[HaplotypeGrouping_IDRange] Group 50 100 overlaps or precedes the "
         "previous group."},
        {{"100 10", "0 10"},
         "[HaplotypeGrouping_IDRange] Group 0 10 overlaps or precedes the "
         "previous group."},
        {{"4294967295 2"},
         "[HaplotypeGrouping_IDRange] Group 4294967295 2 runs past the largest "
         "id."},
        {{"-1 5"}, "[HaplotypeGrouping_IDRange] Invalid start:count: -1 5"},
        {{"1 2 3"}, "[HaplotypeGrouping_IDRange] Invalid start:count: 1 2 3"},
        {{"1 x"}, "[HaplotypeGrouping_IDRange] Invalid start:count: 1 x"},
        {{"4294967296 1"}, "[HaplotypeGrouping_IDRange] Invalid start:count: 4294967296 1"},
    };
    // Each message repeats the offending value as it was given. Id 4294967295 is the largest there
    // is, so a count of 2 from there needs one id too many, while -1 and 4294967296 are refused as
    // text and not wrapped.
    for (const auto &c : cases)
        EXPECT_EQ(error_of([&] { id_ranges(c.values); }), c.message);
}

TEST(HaplotypeGroupingTest, Uniform) {
    // Configures before initializing, since the number of groups follows from both the group size
    // and the founder count in the context.
    const auto make = [](std::vector<uint64_t> sizes, uint32_t id_offset) {
        auto grouping = std::make_shared<HaplotypeGrouping_Uniform>("uniform");
        grouping->configure(parameters_with({{"ids_per_group", "10"}}), Configurable::Registry());
        StartupContext context;
        context.population_config_generator =
            FixedDemography{std::move(sizes), {}, id_offset}.described();
        grouping->initialize(context);
        return grouping;
    };
    // 50 organisms have 100 founder ids, which in tens makes 10 groups; id 35 falls into group 35
    // / 10 = 3, rounded down.
    const auto grouping = make({50}, 0);
    EXPECT_EQ(grouping->group_count(), 10u);
    EXPECT_EQ(grouping->group(35), 3u);
    EXPECT_EQ(grouping->group(99), 9u);
    // Ids beyond the founders are not checked here.
    EXPECT_EQ(grouping->group(100), 10u);
    EXPECT_EQ(grouping->parameters().value<std::string>("ids_per_group"), "10");

    // With ids starting at 1000 the offset is subtracted first: (1009 - 1000) / 10 gives group 0.
    // Without that step the result would be group 100.
    const auto offset = make({5}, 1000);
    EXPECT_EQ(offset->group_count(), 1u);
    EXPECT_EQ(offset->group(1009), 0u);

    // Exactly one founder population is accepted; none at all is refused with the same message as
    // two.
    EXPECT_EQ(error_of([&] {
                  make({50, 50}, 0);
              }),
              "[HaplotypeGrouping_Uniform] Invalid multiple populations.");
    EXPECT_EQ(error_of([&] { make({}, 0); }),
              "[HaplotypeGrouping_Uniform] Invalid multiple populations.");
    // Never configured, so each call below shows what it reports when a step was skipped. The
    // group count and the lookup check this separately and have their own messages.
    HaplotypeGrouping_Uniform unset("u");
    EXPECT_EQ(error_of([&] { unset.initialize(StartupContext()); }),
              "[HaplotypeGrouping_Uniform] Null PopulationConfigGenerator.");
    EXPECT_EQ(error_of([&] { unset.group_count(); }),
              "[HaplotypeGrouping_Uniform] Not initialized properly.");
    EXPECT_EQ(error_of([&] { unset.group(3); }), "[HaplotypeGrouping_Uniform] Not initialized.");
    // The group size has no default, so an empty parameter list is an error.
    EXPECT_EQ(error_of([&] { unset.configure(Parameters(), Configurable::Registry()); }),
              "[Parameters::value()] Required parameter not found: ids_per_group");
}

TEST_F(HaplotypeReportingTest, FrequenciesConfiguration) {
    use_demography({2}, {100});
    // The grouping and the step are both required, and leaving out either one is reported by its
    // own name.
    EXPECT_EQ(error_of([&] {
                  frequencies({{"chromosome_step", "10"}});
              }),
              "[Parameters::value()] Required parameter not found: haplotype_grouping");
    EXPECT_EQ(error_of([&] {
                  frequencies({{"haplotype_grouping", "groups"}});
              }),
              "[Parameters::value()] Required parameter not found: chromosome_step");
    // A step of 0 would never move on from position 0, so it is refused before any file is
    // written.
    EXPECT_EQ(error_of([&] {
                  frequencies({{"haplotype_grouping", "groups"}, {"chromosome_step", "0"}});
              }),
              "[Reporter_HaplotypeFrequencies] Invalid chromosome_step: 0");
    EXPECT_EQ(error_of([&] {
                  frequencies({{"haplotype_grouping", "nothing"}, {"chromosome_step", "5"}});
              }),
              Configurable::Registry::not_found_message("nothing"));

    // update_step is left out here and is written back as 0, its default, which the schedule test
    // shows to mean the final files alone.
    const auto reporter = frequencies({{"haplotype_grouping", "groups"}, {"chromosome_step", "5"}});
    const Parameters echo = reporter->parameters();
    EXPECT_EQ(echo.value<std::string>("haplotype_grouping"), "groups");
    EXPECT_EQ(echo.value<std::string>("chromosome_step"), "5");
    EXPECT_EQ(echo.value<std::string>("update_step"), "0");
    std::ostringstream os;
    std::set<std::string> written;
    // Declares the grouping the reporter refers to by name, so that the echoed configuration
    // defines that name as well.
    reporter->write_child_configurations(os, written);
    EXPECT_EQ(os.str(), "HaplotypeGrouping_IDRange groups\n"
                        "    start:count = 0 2\n"
                        "    start:count = 2 2\n\n");

    // Without a configure call there is no grouping, and initialize reports that instead of
    // leaving it to the first update.
    Reporter_HaplotypeFrequencies unconfigured("hf");
    EXPECT_EQ(error_of([&] { unconfigured.initialize(context); }),
              "[Reporter_HaplotypeFrequencies] Null HaplotypeGrouping.");
}

TEST_F(HaplotypeReportingTest, FrequenciesFileContent) {
    use_demography({2}, {100, 10});
    const PopulationPtrs populations = {population_from_text(recombinant_population)};
    const auto reporter =
        frequencies({{"haplotype_grouping", "groups"}, {"chromosome_step", "30"}});
    // The last argument marks the final call. The files are then named "final" and the generation
    // number 7 appears nowhere.
    reporter->update(7, populations, datas_for(populations), true);

    // Chromosomes and populations are numbered from 1 in file names, although the code counts both
    // from 0.
    EXPECT_EQ(files(), (std::set<std::string>{"haplotype_frequencies_chr1_final_pop1.txt",
                                              "haplotype_frequencies_chr2_final_pop1.txt"}));
    // Ids 0 and 1 form group 1, ids 2 and 3 group 2.
    EXPECT_EQ(read("haplotype_frequencies_chr1_final_pop1.txt"), "# position group1 [group2 ...]\n"
                                                                 "0 1 0 \n"
                                                                 "30 1 0 \n"
                                                                 "60 0.75 0.25 \n"
                                                                 "90 0.5 0.5 \n");
    // The second chromosome has length 10, so a step of 30 samples position 0 alone. The chunk
    // (5,0) lies beyond it and has no effect. In the first file, position 60 finds ids 2, 1, 1 and
    // 0, so one of four chromosomes is in the second group, giving 0.75 and 0.25.
    EXPECT_EQ(read("haplotype_frequencies_chr2_final_pop1.txt"), "# position group1 [group2 ...]\n"
                                                                 "0 0 1 \n");

    // An empty population has no fractions to give.
    const PopulationPtrs empty = {population_from_text("population_size 0\n"
                                                       "chromosome_pair_count 2\n\n")};
    // Writes to the same final name, so the earlier content has to be replaced and not added to.
    // With no chromosomes each fraction is 0 / 0, printed as nan.
    reporter->update(8, empty, datas_for(empty), true);
    EXPECT_EQ(read("haplotype_frequencies_chr2_final_pop1.txt"), "# position group1 [group2 ...]\n"
                                                                 "0 nan nan \n");
}

TEST_F(HaplotypeReportingTest, FrequenciesSchedule) {
    use_demography({3, 2}, {20});
    const RecombinationPositionGeneratorPtr generator = std::make_shared<RandomCrossovers>(20);
    // These are founder populations, so no earlier populations or data are passed.
    const PopulationPtrs populations = *Population::create_populations(
        demography.founder_configs(), {}, {}, {generator, generator});
    // One group for each population: ids 0 to 5 belong to the first and 6 to 9 to the second.
    registry.registry["groups"] = id_ranges({"0 6", "6 4"});
    // Step 0 writes no generation files, step 10 writes those of generations 0, 10 and 20, and
    // step 1 writes each one up to 25.
    const struct {
        const char *update_step;
        std::set<uint64_t> generations;
    } cases[] = {{"0", {}}, {"10", {0, 10, 20}}, {"1", {0,  1,  2,  3,  4,  5,  6,  7,  8,
                                                        9,  10, 11, 12, 13, 14, 15, 16, 17,
                                                        18, 19, 20, 21, 22, 23, 24, 25}}};
    for (const auto &c : cases) {
        // Clears the output of the previous case, since the files are compared as a complete set.
        // The directory has to be made again because the reporter doesn't create it.
        fs::remove_all(directory);
        fs::create_directories(directory);
        const auto reporter = frequencies({{"haplotype_grouping", "groups"},
                                           {"chromosome_step", "10"},
                                           {"update_step", c.update_step}});
        for (uint64_t generation = 0; generation <= 25; ++generation)
            reporter->update(generation, populations, datas_for(populations), false);
        // The final call adds the final files and nothing else: even with step 1 no file for
        // generation 26 is expected.
        reporter->update(26, populations, datas_for(populations), true);
        std::set<std::string> expected;
        for (const char *population : {"1", "2"}) {
            expected.insert(std::string("haplotype_frequencies_chr1_final_pop") + population +
                            ".txt");
            for (uint64_t generation : c.generations)
                expected.insert("haplotype_frequencies_chr1_gen" + std::to_string(generation) +
                                "_pop" + population + ".txt");
        }
        EXPECT_EQ(files(), expected) << c.update_step;
    }
    // Reads what the last case, step 1, left behind. The second population's founders all belong
    // to the second group, so its fraction is 1 at both positions, 0 and 10.
    EXPECT_EQ(read("haplotype_frequencies_chr1_gen0_pop2.txt"), "# position group1 [group2 ...]\n"
                                                                "0 0 1 \n"
                                                                "10 0 1 \n");
}

TEST_F(HaplotypeReportingTest, FrequenciesErrors) {
    use_demography({2}, {100, 10});
    const PopulationPtrs populations = {population_from_text(recombinant_population)};
    const PopulationDataPtrs datas = datas_for(populations);
    const auto reporter =
        frequencies({{"haplotype_grouping", "groups"}, {"chromosome_step", "30"}});
    // The population list has one entry and the data list none.
    EXPECT_EQ(error_of([&] { reporter->update(0, populations, {}, true); }),
              "[Reporter_HaplotypeFrequencies] Population data size mismatch.");

    Reporter_HaplotypeFrequencies no_directory("hf");
    // Configured but not initialized, so the reporter has not taken an output directory from the
    // context.
    no_directory.configure(
        parameters_with({{"haplotype_grouping", "groups"}, {"chromosome_step", "30"}}), registry);
    EXPECT_EQ(error_of([&] { no_directory.update(0, populations, datas, true); }),
              "[Reporter_HaplotypeFrequencies] No output directory specified.");

    // Founder ids 0 to 3 in groups of two; id 9 lies outside.
    auto uniform = std::make_shared<HaplotypeGrouping_Uniform>("uniform");
    uniform->configure(parameters_with({{"ids_per_group", "2"}}), registry);
    // Not initialized here: the lookup answers only after that step, so the reporter's own
    // initialize has to pass the context on to its grouping.
    registry.registry["uniform"] = uniform;
    const auto outside =
        frequencies({{"haplotype_grouping", "uniform"}, {"chromosome_step", "30"}});
    const PopulationPtrs stray = {population_from_text("population_size 1\n"
                                                       "chromosome_pair_count 2\n\n"
                                                       "+ { (0,0) }\n- { (0,1) (40,9) }\n"
                                                       "+ { (0,0) }\n- { (0,1) }\n\n")};
    // Id 9 gives group 9 / 2 = 4, but there are just 2 groups. The uniform grouping doesn't check
    // this itself, so the reporter has to before it counts. The id starts at 40 and is first met
    // at the sampled position 60.
    EXPECT_EQ(error_of([&] { outside->update(0, stray, datas_for(stray), true); }),
              "[Reporter_HaplotypeFrequencies] Founder id 9 outside every haplotype group.");

    const PopulationPtrs no_pairs = {population_from_text("population_size 2\n"
                                                          "chromosome_pair_count 0\n\n\n\n")};
    // A population without any chromosome pairs is refused outright.
    EXPECT_EQ(error_of([&] { reporter->update(0, no_pairs, datas_for(no_pairs), true); }),
              "[Reporter_HaplotypeFrequencies] I am insane.");
    const PopulationPtrs one_pair = {population_from_text("population_size 1\n"
                                                          "chromosome_pair_count 1\n\n"
                                                          "+ { (0,0) }\n- { (0,1) }\n\n")};
    // The demography promised two pairs and the population has one. The index in this message
    // counts from 0, so 1 means the second chromosome.
    EXPECT_EQ(error_of([&] { reporter->update(0, one_pair, datas_for(one_pair), true); }),
              "[Reporter_HaplotypeFrequencies] Invalid chromosome pair index: 1");

    // Affects just the reporter built next. The earlier one took its directory at initialize and
    // keeps writing to the right place, which the last check uses.
    context.output_directory = (directory / "missing").string();
    EXPECT_EQ(error_of([&] {
                  frequencies({{"haplotype_grouping", "groups"}, {"chromosome_step", "30"}})
                      ->update(0, populations, datas, true);
              }),
              "[Reporter_HaplotypeFrequencies] Unable to open file "
              "haplotype_frequencies_chr1_final_pop1.txt");

    // A file that opens but takes no data (no space left) is an error, not a result.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to write to";
    // The device /dev/full opens normally but fails each write for lack of space. The reporter is
    // led to it by a link under the name of its own output file.
    const fs::path full = directory / "haplotype_frequencies_chr1_final_pop1.txt";
    fs::remove(full); // written by the calls above
    // Creating a link fails if the name is taken, so the file from the earlier calls has to be
    // removed first.
    fs::create_symlink("/dev/full", full);
    // So little text can sit in the stream's buffer until it is flushed or closed, so the error
    // may show up only then; checking that the file opened isn't enough.
    EXPECT_EQ(error_of([&] { reporter->update(0, populations, datas, true); }),
              "[Reporter_HaplotypeFrequencies] Unable to write file "
              "haplotype_frequencies_chr1_final_pop1.txt");
}

TEST_F(HaplotypeReportingTest, DiversityConfiguration) {
    // The values are pair index, end position and step. Index 2 is given twice and the later entry
    // wins; the settings come back in ascending order of index.
    const auto reporter = diversity(
        {{"chromosome", "2 100 10"}, {"chromosome", "0 50 5"}, {"chromosome", "2 30 15"}});
    EXPECT_EQ(reporter->parameters().values("chromosome"),
              (std::vector<std::string>{"0 50 5", "2 30 15"}));
    // Index 0 is configured, but no update has run, so there are no loci to return yet.
    EXPECT_TRUE(reporter->loci(0, false).empty());

    // Besides a zero step, these are values that a lenient reader would half accept: too few or
    // too many fields, a sign, an exponent, and 4294967297, which would wrap to 1 in 32 bits.
    const struct {
        const char *value;
        std::string message;
    } cases[] = {
        {"0 100 0", "[Reporter_HaplotypeDiversity] Invalid step 0 in chromosome: 0 100 0"},
        {"0 100", "[Reporter_HaplotypeDiversity] Invalid chromosome: 0 100"},
        {"0 100 5 1", "[Reporter_HaplotypeDiversity] Invalid chromosome: 0 100 5 1"},
        {"0 -100 5", "[Reporter_HaplotypeDiversity] Invalid chromosome: 0 -100 5"},
        {"0 1e3 5", "[Reporter_HaplotypeDiversity] Invalid chromosome: 0 1e3 5"},
        {"0 4294967297 5", "[Reporter_HaplotypeDiversity] Invalid chromosome: 0 4294967297 5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(error_of([&] { diversity({{"chromosome", c.value}}); }), c.message);
}

TEST_F(HaplotypeReportingTest, DiversityFiles) {
    const PopulationPtrs first = {population_from_text(recombinant_population)};
    // Keeps the first population and adds a second one with a single organism, so its arrival
    // can't disturb the rows of the first.
    const PopulationPtrs second = {first[0], population_from_text("population_size 1\n"
                                                                  "chromosome_pair_count 2\n\n"
                                                                  "+ { (0,4) }\n- { (0,4) }\n"
                                                                  "+ { (0,5) }\n- { (0,6) }\n\n")};
    // The end position is excluded: "0 100 30" samples 0, 30, 60 and 90, and "1 10 20" samples 0
    // alone.
    const auto reporter = diversity({{"chromosome", "0 100 30"}, {"chromosome", "1 10 20"}});
    reporter->update(0, first, datas_for(first), false);
    reporter->update(1, first, datas_for(first), false);
    // A population that appears later gets its file from that generation on.
    reporter->update(2, second, datas_for(second), false);
    // Marked as final, and no row comes of it: four updates leave three rows in each file of the
    // first population.
    reporter->update(3, second, datas_for(second), true);

    EXPECT_EQ(files(), (std::set<std::string>{"haplotype_diversity_chr1_pop1.txt",
                                              "haplotype_diversity_chr1_pop2.txt",
                                              "haplotype_diversity_chr2_pop1.txt",
                                              "haplotype_diversity_chr2_pop2.txt"}));
    // Each row is one generation and gives the number of distinct founder ids at each position. At
    // 0 the ids are 0, 1, 1, 0, so 2; at 60 they are 2, 1, 1, 0, so 3; at 90 they are 2, 1, 1, 3,
    // again 3.
    EXPECT_EQ(read("haplotype_diversity_chr1_pop1.txt"), "# 0 30 60 90 \n"
                                                         "2 2 3 3 \n"
                                                         "2 2 3 3 \n"
                                                         "2 2 3 3 \n");
    EXPECT_EQ(read("haplotype_diversity_chr2_pop1.txt"), "# 0 \n"
                                                         "2 \n"
                                                         "2 \n"
                                                         "2 \n");
    // A single row, from generation 2. Both chromosomes carry id 4, so the count is 1; the second
    // pair has ids 5 and 6, so its file shows 2. Rows carry no generation number.
    EXPECT_EQ(read("haplotype_diversity_chr1_pop2.txt"), "# 0 30 60 90 \n"
                                                         "1 1 1 1 \n");
    EXPECT_EQ(read("haplotype_diversity_chr2_pop2.txt"), "# 0 \n"
                                                         "2 \n");
}

TEST_F(HaplotypeReportingTest, DiversityErrors) {
    const PopulationPtrs populations = {population_from_text(recombinant_population)};
    // Index 2 passes configuration, because the number of chromosome pairs is first known from the
    // population given to update.
    const auto reporter = diversity({{"chromosome", "2 10 5"}});
    EXPECT_EQ(error_of([&] { reporter->update(0, populations, datas_for(populations), false); }),
              "[Reporter_HaplotypeDiversity] Invalid chromosome pair index 2 in chromosome = 2 10 "
              "5: this parameter counts chromosome pairs from 0, so with 2 chromosome pairs the "
              "valid range is 0 to 1.");
    EXPECT_EQ(error_of([&] { reporter->update(0, populations, {}, false); }),
              "[Reporter_HaplotypeDiversity] Population data size mismatch.");
    // The final call writes nothing and checks nothing.
    EXPECT_NO_THROW(reporter->update(1, populations, {}, true));

    // Configured but never initialized, hence without a directory; the error comes with the first
    // update that has something to write.
    Reporter_HaplotypeDiversity no_directory("hd");
    no_directory.configure(parameters_with({{"chromosome", "0 10 5"}}), registry);
    EXPECT_EQ(error_of([&] { no_directory.update(0, populations, datas_for(populations), false); }),
              "[Reporter_HaplotypeDiversity] No output directory specified.");

    context.output_directory = (directory / "missing").string();
    EXPECT_EQ(
        error_of([&] {
            // The new reporter is built after the directory was changed and so takes up the
            // missing one.
            diversity({{"chromosome", "0 10 5"}})
                ->update(0, populations, datas_for(populations), false);
        }),
        "[Reporter_HaplotypeDiversity] Unable to open file haplotype_diversity_chr1_pop1.txt");
}

// Over generations of random recombination: group fractions sum to 1 at every position, and
// the diversity equals a direct count of the founder ids in the population, which in
// generation 0 is the number of founder haplotypes.
TEST_F(HaplotypeReportingTest, ReportsFollowTheChromosomesOverGenerations) {
    // A length of 200 with a step of 7 samples 0, 7, up to 196, which makes 29 positions; 20
    // organisms make 40 founder ids.
    constexpr uint32_t length = 200;
    constexpr uint64_t size = 20;
    use_demography({size}, {length});
    Random::seed(4242);
    // Groups of 7, 7 and 26 ids cover the founder ids 0 to 39 completely. A gap would make the
    // frequency reporter throw as soon as it met an id in it.
    registry.registry["groups"] = id_ranges({"0 7", "7 7", "14 26"});
    // Uses the same positions as the diversity reporter and writes a file for every generation, so
    // the later loop can check each of them.
    const auto frequency_reporter = frequencies(
        {{"haplotype_grouping", "groups"}, {"chromosome_step", "7"}, {"update_step", "1"}});
    const auto diversity_reporter = diversity({{"chromosome", "0 200 7"}});

    const RecombinationPositionGeneratorPtr generator = std::make_shared<RandomCrossovers>(length);
    const RecombinationPositionGeneratorPtrs generators = {generator, generator};
    PopulationPtrs populations =
        *Population::create_populations(demography.founder_configs(), {}, {}, generators);
    std::vector<std::string> expected_diversity;
    for (uint64_t generation = 0; generation < 6; ++generation) {
        // Generation 0 is the founders themselves; each later one is bred from the one before,
        // whose populations are replaced once the new ones exist.
        if (generation > 0) {
            Population::Config next;
            next.population_size = size;
            next.chromosome_pair_count = 1;
            next.mating_distribution.push_back(MatingDistribution::Entry(1, 0, 0));
            populations = *Population::create_populations({next}, populations,
                                                          datas_for(populations), generators);
        }
        // Both reporters see the same population that is counted directly below, before the next
        // generation replaces it.
        frequency_reporter->update(generation, populations, datas_for(populations), false);
        diversity_reporter->update(generation, populations, datas_for(populations), false);

        std::ostringstream line;
        for (uint32_t x = 0; x < length; x += 7) {
            std::set<uint32_t> ids;
            for (uint64_t organism = 0; organism < size; ++organism)
                for (const Chromosome *chromosome :
                     {&populations[0]->chromosome_pair_range(organism)[0].first,
                      &populations[0]->chromosome_pair_range(organism)[0].second}) {
                    // The last chunk that starts at or before x gives the id, which works because
                    // chunks are in ascending order. For (0,0) (90,3), position 60 gives id 0 and
                    // position 90 gives id 3.
                    uint32_t id = 0;
                    for (const HaplotypeChunk &chunk : chromosome->haplotype_chunks())
                        if (chunk.position <= x)
                            id = chunk.id;
                    ids.insert(id);
                }
            // Written exactly as the reporter writes a row, with a blank after each number, so
            // that the lines can be compared as text.
            line << ids.size() << ' ';
        }
        expected_diversity.push_back(line.str());
    }

    for (uint64_t generation = 0; generation < 6; ++generation) {
        std::istringstream file(
            read("haplotype_frequencies_chr1_gen" + std::to_string(generation) + "_pop1.txt"));
        std::string line;
        // Skips the header, so that line_count starts at the row for position 0.
        std::getline(file, line);
        size_t line_count = 0;
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            uint32_t position = 0;
            fields >> position;
            // Checks each position against its row, so a skipped or repeated one is noticed where
            // it happens.
            EXPECT_EQ(position, 7 * line_count);
            double sum = 0;
            double fraction = 0;
            size_t fraction_count = 0;
            while (fields >> fraction) {
                sum += fraction;
                ++fraction_count;
            }
            // Without this check, a row that lost a column holding 0 would still add up to 1.
            EXPECT_EQ(fraction_count, 3u);
            // Printed with 6 significant digits: three fractions can be off by 5e-7 each.
            EXPECT_NEAR(sum, 1.0, 2e-6) << "generation " << generation << ": " << line;
            ++line_count;
        }
        // 196 / 7 = 28 steps after position 0, so 29 rows; position 203 would lie beyond the
        // chromosome.
        EXPECT_EQ(line_count, 29u);
    }

    std::istringstream file(read("haplotype_diversity_chr1_pop1.txt"));
    std::string line;
    // The header lists the positions; what follows has to be one row for each of the six
    // generations.
    std::getline(file, line);
    std::vector<std::string> lines;
    while (std::getline(file, line))
        lines.push_back(line);
    // Compares the number of rows too, so a missing or extra generation fails here.
    EXPECT_EQ(lines, expected_diversity);
    // Ties the direct count to a known value: all 40 founder chromosomes are still whole in
    // generation 0, so each of the 29 positions shows 40 distinct ids.
    EXPECT_EQ(lines.front(), [] {
        std::string all_founders;
        for (int i = 0; i < 29; ++i)
            all_founders += "40 ";
        return all_founders;
    }());
    // Drift and recombination have reduced diversity somewhere by the last generation.
    EXPECT_NE(lines.back(), lines.front());
}
