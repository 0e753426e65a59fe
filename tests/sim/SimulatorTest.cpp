/*
 * Runs the simulator against small hand-written components and checks what it asks of them, hands
 * to them and prints. The generator, trait, reporter, mutation and variant indicator doubles
 * record their calls in vectors, which the tests compare with exact expected lists, so the order
 * of calls is checked as well as their content. The fixture puts the shared parts into one
 * configuration; a test adds a generator and its own components and must do so before it builds a
 * Simulator from that configuration. Runs go through generation 0, where founders are created, to
 * the generation count inclusive, followed by a final update. Error cases compare whole messages,
 * so a change of wording breaks them.
 */
#include "sim/Simulator.hpp"

#include "random/Random.hpp"
#include "recombination/RecombinationPositionGeneratorImplementation.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using test_support::read_file;
using test_support::StreamCapture;
using test_support::TemporaryDirectory;

namespace {

// Isolated populations of fixed sizes; each organism's parents come from its own population.
class TestGenerator : public PopulationConfigGenerator {
public:
    // The count is taken from the member sizes_, because the parameter has already been moved from
    // when the body runs.
    TestGenerator(uint64_t generation_count, std::vector<uint64_t> sizes,
                  uint64_t chromosome_pair_count = 2)
        : PopulationConfigGenerator("pcg"), sizes_(std::move(sizes)) {
        generation_count_ = generation_count;
        population_count_ = sizes_.size();
        chromosome_pair_count_ = chromosome_pair_count;
    }
    std::string class_name() const override { return "TestGenerator"; }

    std::vector<Population::Config>
    population_configs(uint64_t generation,
                       const PopulationDataPtrs &population_datas) const override {
        // Recorded before any work, so the log also shows how many data objects of the preceding
        // generation were passed in; it is mutable because the override is const.
        calls.push_back({generation, population_datas.size()});
        std::vector<Population::Config> configs(sizes_.size());
        uint32_t id_offset = 0;
        for (size_t i = 0; i < sizes_.size(); ++i) {
            configs[i].population_size = sizes_[i];
            configs[i].chromosome_pair_count = chromosome_pair_count_;
            // Only founders need ids. Each organism takes two, so sizes {3, 2} give offsets 0 and
            // 6, and the populations' ids never overlap. Later generations name population i as
            // the source of both parents instead.
            if (generation == 0) {
                configs[i].id_offset = id_offset;
                id_offset += static_cast<uint32_t>(2 * sizes_[i]);
            } else {
                configs[i].mating_distribution.push_back(MatingDistribution::Entry(1, i, i));
            }
        }
        return configs;
    }

    struct Call {
        uint64_t generation;
        size_t previous_data_count;
    };
    mutable std::vector<Call> calls;

private:
    std::vector<uint64_t> sizes_;
};

// Allele = the founder id's lowest bit; mutate issues fresh ids from 1000 and records calls.
class TestVariantIndicator : public VariantIndicator {
public:
    // Naming Configurable here is possible because it is a virtual base: the most derived class
    // must initialise it itself, and an initialiser in a class between would be ignored.
    TestVariantIndicator() : Configurable("vi") {}
    // Founder ids come in pairs 2k and 2k + 1 after an even offset, so each founder carries one
    // allele 0 and one allele 1.
    unsigned int operator()(unsigned int id, const Locus &) const override { return id & 1; }
    std::string class_name() const override { return "TestVariantIndicator"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
    // The event is stored before the id is issued, so mutations[n] belongs to id 1000 + n: the
    // first event gets 1000 and the second 1001.
    unsigned int mutate(unsigned int id, const Locus &locus, unsigned int value) override {
        mutations.push_back({id, locus, value});
        return next_id++;
    }

    struct Mutation {
        unsigned int old_id;
        Locus locus;
        unsigned int value;
    };
    std::vector<Mutation> mutations;
    // Must stay above the founder ids in use, so that a mutated chunk can be told from an
    // inherited one; sizes {3, 2} use only ids 0 to 9.
    unsigned int next_id = 1000;
};

// Stores, per organism, the number of earlier traits' values it finds (so order is visible).
class TestTrait : public QuantitativeTrait {
public:
    TestTrait(const std::string &id, const Loci &loci, std::vector<std::string> *log)
        : QuantitativeTrait(id), log_(log) {
        loci_ = loci;
    }
    std::string class_name() const override { return "TestTrait"; }
    Parameters parameters() const override { return Parameters(); }
    // Logs first and stores afterwards, so a trait does not count itself. The right side of the
    // assignment is evaluated before the subscript adds the entry (guaranteed since C++17), so t1
    // stores 0 for each organism and t2, run next, stores 1.
    void calculate_trait_values(const PopulationDataPtr &data) const override {
        log_->push_back(object_id() + " gen " + std::to_string(data->generation) + " pop " +
                        std::to_string(data->population_index) + " sees " +
                        std::to_string(data->trait_values->size()) + " traits, " +
                        std::to_string(data->genotypes->size()) + " loci");
        (*data->trait_values)[object_id()] = std::make_shared<DataVector>(
            data->population_size, static_cast<double>(data->trait_values->size()));
    }

private:
    // Not owned. Traits share one log so that their relative order shows, and it must outlive the
    // last calculation.
    std::vector<std::string> *log_;
};

// Turns each update into one line of text, so that a test can compare generation, sizes, genotyped
// loci and traits in a single equality.
class TestReporter : public Reporter {
public:
    explicit TestReporter(const std::string &id) : Configurable(id) {}
    std::string class_name() const override { return "TestReporter"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}

    // The condition groups as (even or final), so an odd last generation would also get the loci.
    // The call is logged even when the answer is empty.
    Loci loci(uint64_t generation, bool is_final) const override {
        loci_calls.push_back(std::to_string(generation) + (is_final ? " final" : ""));
        return generation % 2 == 0 || is_final ? even_generation_loci : Loci();
    }

    // The generation argument and the data's own generation are printed separately because they
    // differ in the final update. Using at(i) turns a missing data object into an exception rather
    // than an invalid read.
    void update(uint64_t generation, const PopulationPtrs &populations,
                const PopulationDataPtrs &population_datas, bool is_final) override {
        // Thrown before anything is recorded, so a failing reporter leaves no entry in updates.
        if (throw_at_update)
            throw std::runtime_error("[TestReporter] broken");
        std::ostringstream os;
        os << generation << (is_final ? " final:" : ":");
        for (size_t i = 0; i < populations.size(); ++i) {
            const PopulationData &data = *population_datas.at(i);
            os << " [size " << populations[i]->population_size() << " data gen " << data.generation
               << " index " << data.population_index << " size " << data.population_size << " loci";
            for (const auto &entry : *data.genotypes)
                os << ' ' << entry.first;
            os << " traits";
            for (const auto &entry : *data.trait_values)
                os << ' ' << entry.first;
            os << ']';
        }
        updates.push_back(os.str());
        last_populations = populations;
        last_datas = population_datas;
    }

    Loci even_generation_loci;
    bool throw_at_update = false;
    mutable std::vector<std::string> loci_calls;
    std::vector<std::string> updates;
    // Shared pointers kept from the latest update, so a test can inspect the last generation after
    // the run has ended.
    PopulationPtrs last_populations;
    PopulationDataPtrs last_datas;
};

class TestMutationGenerator : public MutationGenerator {
public:
    TestMutationGenerator() : MutationGenerator("mg") {}
    std::string class_name() const override { return "TestMutationGenerator"; }
    // Logs each request, including those answered with no events; the events go only to population
    // 0 in the chosen generation.
    MutationInfos generate_mutations(const Population &, uint64_t generation,
                                     uint64_t population_index) const override {
        calls.push_back({generation, population_index});
        if (generation == mutate_in_generation && population_index == 0)
            return events;
        return {};
    }
    MutationInfos events;
    uint64_t mutate_in_generation = 1;
    mutable std::vector<std::pair<uint64_t, uint64_t>> calls;
};

// The pair index counts from 0, whereas a printed locus counts chromosomes from 1: locus(1, 5)
// appears as (2,5).
Locus locus(uint64_t pair, uint32_t position) { return Locus("", pair, position); }

class SimulatorTest : public ::testing::Test {
protected:
    // Seeding here gives each test the same random sequence whatever ran before it. The members
    // have their default values before this body runs, so variant_indicator and directory can be
    // used. The population config generator is left unset on purpose: use_generator supplies it.
    SimulatorTest() {
        Random::seed(1);
        auto rpg = std::make_shared<RecombinationPositionGenerator_Trivial>("rpg");
        config.recombination_position_generators = {rpg, rpg};
        config.variant_indicator = variant_indicator;
        config.output_directory = directory.path().string();
    }

    // Keeps a pointer of the concrete type beside the one in the configuration, because the tests
    // read the recorded calls, which the base class interface does not offer.
    void use_generator(uint64_t generation_count, std::vector<uint64_t> sizes) {
        generator = std::make_shared<TestGenerator>(generation_count, std::move(sizes));
        config.population_config_generator = generator;
    }

    // Runs the whole simulation with standard output captured; returns that output.
    std::string run(Simulator &simulator) {
        StreamCapture out(std::cout);
        // The two steps are separate calls: without update_final the reporters would miss their
        // closing update. The text is copied out before the capture is destroyed and restores the
        // stream.
        simulator.simulate_all();
        simulator.update_final();
        return out.text();
    }

    // Not entered, so the process keeps its working directory and the simulator has to find the
    // place through output_directory.
    TemporaryDirectory directory{false};
    std::shared_ptr<TestVariantIndicator> variant_indicator =
        std::make_shared<TestVariantIndicator>();
    std::shared_ptr<TestGenerator> generator;
    SimulatorConfig config;
};

// The interval is a power of ten with two digits fewer than the count, at least 1 and at most
// 10000. For example 999 has three digits and gives 10, while 1000 gives 100. The cases sit on
// both sides of the steps, and the largest 64-bit value checks that the cap holds without
// overflow.
TEST(SimulatorProgressTest, IntervalFollowsTheDigitsOfTheGenerationCount) {
    const std::vector<std::pair<uint64_t, uint64_t>> cases = {
        {0, 1},        {1, 1},          {99, 1},          {100, 10},
        {999, 10},     {1000, 100},     {9999, 100},      {10000, 1000},
        {99999, 1000}, {100000, 10000}, {1000000, 10000}, {18446744073709551615ull, 10000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Simulator::progress_interval_for(c.first), c.second) << c.first;
}

TEST_F(SimulatorTest, ProgressLinesEveryIntervalToTheLastGeneration) {
    use_generator(250, {2});
    Simulator simulator(config);
    EXPECT_EQ(simulator.progress_interval(), 10u);
    std::string expected;
    // A count of 250 has three digits, hence interval 10 and 26 lines from 0 to 250. The count
    // names the last generation, so 251 generations are made and the simulator then stands at 251.
    for (int generation = 0; generation <= 250; generation += 10)
        expected += "[Simulator] Generation " + std::to_string(generation) + "\n";
    EXPECT_EQ(run(simulator), expected);
    EXPECT_EQ(simulator.current_generation(), 251u);
    ASSERT_EQ(generator->calls.size(), 251u);
}

TEST_F(SimulatorTest, SingleGenerationRunAndFinalUpdate) {
    use_generator(0, {3, 2});
    auto reporter = std::make_shared<TestReporter>("r");
    reporter->even_generation_loci = {locus(1, 5)};
    config.reporters = {reporter};
    Simulator simulator(config);
    EXPECT_EQ(run(simulator), "[Simulator] Generation 0\n");
    EXPECT_EQ(reporter->loci_calls, std::vector<std::string>{"0 final"});
    // The loci are requested once but updates come twice. The final one carries number 1, one past
    // the last generation, while its data is still that of generation 0.
    EXPECT_EQ(reporter->updates, (std::vector<std::string>{
                                     "0: [size 3 data gen 0 index 0 size 3 loci (2,5) traits]"
                                     " [size 2 data gen 0 index 1 size 2 loci (2,5) traits]",
                                     "1 final: [size 3 data gen 0 index 0 size 3 loci (2,5) traits]"
                                     " [size 2 data gen 0 index 1 size 2 loci (2,5) traits]"}));
    ASSERT_EQ(generator->calls.size(), 1u);
    EXPECT_EQ(generator->calls[0].previous_data_count, 0u);

    // Founders of generation 0: ids id_offset + 2k and + 2k + 1; the allele is the id's low bit.
    const GenotypeData &genotypes = *reporter->last_datas[1]->genotypes->get(locus(1, 5));
    // Population 1 starts at id 6, so its two founders hold ids 6 to 9. Two of the four are odd,
    // which gives the frequency 0.5.
    ASSERT_EQ(genotypes.genotypes.size(), 2u);
    EXPECT_DOUBLE_EQ(genotypes.allele_frequency(), 0.5);

    {
        StreamCapture out(std::cout);
        try {
            // Generation 1 lies beyond the count of 0, so a further step must throw instead of
            // making another generation.
            simulator.simulate_single_generation();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "[Simulator::simulate_single_generation()] Population config "
                                   "not specified.");
        }
    }
}

TEST_F(SimulatorTest, LociTraitsAndReportersEachGeneration) {
    use_generator(2, {2});
    std::vector<std::string> trait_log;
    // Locus (0, 10) is wanted by both traits and (1, 0) by a trait and a reporter. Each must be
    // genotyped once, which is why the log below counts 3 loci in even generations and 2 in
    // generation 1.
    config.quantitative_traits = {
        std::make_shared<TestTrait>("t1", Loci{locus(0, 10), locus(1, 0)}, &trait_log),
        std::make_shared<TestTrait>("t2", Loci{locus(0, 10)}, &trait_log)};
    auto first = std::make_shared<TestReporter>("first");
    first->even_generation_loci = {locus(0, 3), locus(1, 0)};
    auto second = std::make_shared<TestReporter>("second");
    config.reporters = {first, second};
    Simulator simulator(config);
    run(simulator);

    // Trait loci every generation; the reporter's only when it asks (even generations and
    // the last, announced by the final flag).
    EXPECT_EQ(first->loci_calls, (std::vector<std::string>{"0", "1", "2 final"}));
    const std::string all = "loci (1,3) (1,10) (2,0) traits t1 t2]";
    const std::string traits_only = "loci (1,10) (2,0) traits t1 t2]";
    const std::vector<std::string> expected = {
        "0: [size 2 data gen 0 index 0 size 2 " + all,
        "1: [size 2 data gen 1 index 0 size 2 " + traits_only,
        "2: [size 2 data gen 2 index 0 size 2 " + all,
        "3 final: [size 2 data gen 2 index 0 size 2 " + all,
    };
    EXPECT_EQ(first->updates, expected);
    // The second reporter asks for no loci of its own, yet gets the same data as the first:
    // genotypes are made once per population for the union of the requests.
    EXPECT_EQ(second->updates, expected);

    // Traits run in list order after genotyping; the second sees the first's values.
    EXPECT_EQ(trait_log, (std::vector<std::string>{
                             "t1 gen 0 pop 0 sees 0 traits, 3 loci",
                             "t2 gen 0 pop 0 sees 1 traits, 3 loci",
                             "t1 gen 1 pop 0 sees 0 traits, 2 loci",
                             "t2 gen 1 pop 0 sees 1 traits, 2 loci",
                             "t1 gen 2 pop 0 sees 0 traits, 3 loci",
                             "t2 gen 2 pop 0 sees 1 traits, 3 loci",
                         }));
    // The generator is given the previous generation's data.
    ASSERT_EQ(generator->calls.size(), 3u);
    EXPECT_EQ(generator->calls[0].previous_data_count, 0u);
    EXPECT_EQ(generator->calls[2].previous_data_count, 1u);
}

TEST_F(SimulatorTest, WithoutTraitsOrReportersPopulationsAreStillMade) {
    use_generator(3, {4, 2});
    Simulator simulator(config);
    StreamCapture out(std::cout);
    // A weak pointer watches the preceding generation without keeping it alive, so expired() shows
    // that the simulator has let go of it. It starts out empty, which counts as expired, so the
    // first pass holds too.
    std::weak_ptr<Population> previous;
    for (uint64_t generation = 0; generation <= 3; ++generation) {
        simulator.simulate_single_generation();
        EXPECT_TRUE(previous.expired()) << "generation " << generation - 1 << " still alive";
        ASSERT_EQ(simulator.populations().size(), 2u);
        EXPECT_EQ(simulator.populations()[0]->population_size(), 4u);
        ASSERT_EQ(simulator.population_datas().size(), 2u);
        EXPECT_EQ(simulator.population_datas()[1]->generation, generation);
        // With no loci requested the genotype container still exists, but has no entries.
        EXPECT_TRUE(simulator.population_datas()[0]->genotypes->empty());
        previous = simulator.populations()[0];
    }
}

TEST_F(SimulatorTest, PopulationConfigLog) {
    use_generator(2, {2, 3});
    config.write_popconfig = true;
    Simulator simulator(config);
    run(simulator);
    std::ostringstream expected;
    for (uint64_t generation = 0; generation <= 2; ++generation) {
        expected << "generation " << generation << '\n';
        // The generator is asked again for the expected text. This works because its answer
        // depends on the generation alone, so empty data gives the same configurations as the run
        // had.
        for (const Population::Config &c : generator->population_configs(generation, {}))
            expected << c << '\n';
        expected << '\n';
    }
    // The simulator is still alive at this point, so the log must have reached the file without
    // help from its destructor.
    EXPECT_EQ(read_file(directory.path() / "varsk.popconfig.txt"), expected.str());

    // Without the switch no log is written.
    TemporaryDirectory other(false);
    // A second, empty directory is used because the log of the first run still exists in the other
    // one.
    config.write_popconfig = false;
    config.output_directory = other.path().string();
    Simulator quiet(config);
    run(quiet);
    EXPECT_FALSE(std::filesystem::exists(other.path() / "varsk.popconfig.txt"));
}

TEST_F(SimulatorTest, PopulationConfigLogFailures) {
    use_generator(1, {2});
    config.write_popconfig = true;
    auto error_of = [&] {
        // Built outside the try block, so construction has to succeed even with an unusable
        // directory; the error is expected from simulate_all. The configuration is captured by
        // reference, so each call sees the directory set just before it.
        Simulator simulator(config);
        StreamCapture out(std::cout);
        try {
            simulator.simulate_all();
        } catch (const std::runtime_error &e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    const std::string output_directory = config.output_directory;
    config.output_directory = (directory.path() / "absent").string();
    EXPECT_EQ(error_of(), "[Simulator] Unable to open varsk.popconfig.txt");

    // A log whose writes fail (a full device) is not reported as written: the generation
    // whose block could not be written ends the run.
    config.output_directory = output_directory;
    // On Linux /dev/full can be opened but refuses writes with "No space left on device". Since
    // stream output is buffered, the message can name generation 0 only if the block is flushed
    // and checked before the run moves on.
    std::filesystem::create_symlink("/dev/full", directory.path() / "varsk.popconfig.txt");
    EXPECT_EQ(error_of(),
              "[Simulator] Unable to write varsk.popconfig.txt in generation 0: No space left on "
              "device");
}

TEST_F(SimulatorTest, MutationsRewriteTheCoveringChunk) {
    use_generator(1, {3, 2});
    auto mutation_generator = std::make_shared<TestMutationGenerator>();
    // The two events differ in organism, pair, chromosome and value, so a mix-up of any of these
    // fields shows. The member which picks the chromosome: true is the pair's second, false its
    // first.
    MutationGenerator::MutationInfo first;
    first.organism_index = 2;
    first.locus = locus(1, 70);
    first.which = true;
    first.value = 1;
    MutationGenerator::MutationInfo second = first;
    second.organism_index = 0;
    second.locus = locus(0, 5);
    second.which = false;
    second.value = 3;
    mutation_generator->events = {first, second};
    config.mutation_generator = mutation_generator;
    auto reporter = std::make_shared<TestReporter>("r");
    config.reporters = {reporter};

    // The same run without mutations, for comparison.
    Random::seed(5);
    // The copy shares the variant indicator with the mutating run. That does no harm, because
    // without a mutation generator mutate is not called and the next id is still 1000.
    SimulatorConfig plain_config = config;
    plain_config.mutation_generator.reset();
    auto plain_reporter = std::make_shared<TestReporter>("plain");
    plain_config.reporters = {plain_reporter};
    Simulator plain(plain_config);
    run(plain);

    // The same seed as for the plain run, so both draw the same parents and crossovers and differ
    // only by the two events.
    Random::seed(5);
    Simulator simulator(config);
    run(simulator);
    // The generator is asked for each population in turn in each generation, founders included.
    EXPECT_EQ(mutation_generator->calls,
              (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));

    const PopulationPtrs &mutated = reporter->last_populations;
    const PopulationPtrs &original = plain_reporter->last_populations;
    EXPECT_TRUE(*mutated[1] == *original[1]); // population 2 had no events

    ChromosomePairRange mutated_pairs = mutated[0]->chromosome_pair_range(2);
    ChromosomePairRange original_pairs = original[0]->chromosome_pair_range(2);
    // Organism 2, pair 1, second chromosome: the place of the first event, looked up in both runs.
    const HaplotypeChunk old_chunk = original_pairs[1].second.find_haplotype_chunk(70);
    const HaplotypeChunk new_chunk = mutated_pairs[1].second.find_haplotype_chunk(70);
    EXPECT_EQ(new_chunk.id, 1000u);
    EXPECT_EQ(new_chunk.position, old_chunk.position); // the chunk is relabelled, not split
    EXPECT_EQ(mutated_pairs[1].second.haplotype_chunks().size(),
              original_pairs[1].second.haplotype_chunks().size());
    // The other chromosome of the pair and the organism's other pair must be untouched.
    EXPECT_TRUE(mutated_pairs[1].first == original_pairs[1].first);
    EXPECT_TRUE(mutated_pairs[0] == original_pairs[0]);

    ChromosomePairRange organism0 = mutated[0]->chromosome_pair_range(0);
    EXPECT_EQ(organism0[0].first.find_haplotype_chunk(5).id, 1001u);
    EXPECT_TRUE(organism0[0].second == original[0]->chromosome_pair_range(0)[0].second);

    ASSERT_EQ(variant_indicator->mutations.size(), 2u);
    // The variant indicator is given the id the chunk had before the change, in the order of the
    // event list.
    EXPECT_EQ(variant_indicator->mutations[0].old_id, old_chunk.id);
    EXPECT_EQ(variant_indicator->mutations[0].locus, locus(1, 70));
    EXPECT_EQ(variant_indicator->mutations[0].value, 1u);
    EXPECT_EQ(variant_indicator->mutations[1].value, 3u);
}

TEST_F(SimulatorTest, MutationOutsideThePopulationIsRefused) {
    use_generator(1, {2});
    auto mutation_generator = std::make_shared<TestMutationGenerator>();
    mutation_generator->mutate_in_generation = 0;
    MutationGenerator::MutationInfo event;
    // One past the end: a population of 2 has organisms 0 and 1. The event's locus keeps its
    // default, which the message prints as chromosome 1, position 0.
    event.organism_index = 2;
    mutation_generator->events = {event};
    config.mutation_generator = mutation_generator;
    StreamCapture out(std::cout);
    auto error_of = [&] {
        Simulator simulator(config);
        try {
            simulator.simulate_single_generation();
        } catch (const std::runtime_error &e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    const std::string prefix =
        "[Simulator::simulate_single_generation()] Mutation outside the population: ";
    EXPECT_EQ(error_of(), prefix + "organism 2, chromosome 1, position 0");
    // The configuration holds the same generator object, so this edit reaches the next simulator.
    // Organism 1 is valid, which leaves the pair index as the cause; pair 2 is printed as
    // chromosome 3, while the organism index is printed unshifted.
    mutation_generator->events[0].organism_index = 1;
    mutation_generator->events[0].locus = locus(2, 9); // pairs 0 and 1 only
    EXPECT_EQ(error_of(), prefix + "organism 1, chromosome 3, position 9");
}

TEST_F(SimulatorTest, ComponentErrorsPassUnchanged) {
    use_generator(2, {2});
    auto reporter = std::make_shared<TestReporter>("r");
    reporter->throw_at_update = true;
    config.reporters = {reporter};
    Simulator simulator(config);
    StreamCapture out(std::cout);
    try {
        simulator.simulate_all();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        // The full text is compared, so a prefix added by the simulator on the way out would fail
        // here.
        EXPECT_STREQ(e.what(), "[TestReporter] broken");
    }
}

TEST_F(SimulatorTest, ConfigurationWithoutComponents) {
    // The braces matter: as a statement, Simulator(config) would declare a new variable called
    // config instead of constructing from the fixture's. Both checks expect the constructor itself
    // to throw, before any generation is run.
    EXPECT_THROW(Simulator{config}, std::runtime_error); // no population config generator
    use_generator(1, {2});
    // Only the configuration's pointer is cleared. The generator is now present, so the absent
    // variant indicator is what causes the error.
    config.variant_indicator.reset();
    EXPECT_THROW(Simulator{config}, std::runtime_error);
}

} // namespace
