#include "population/Genotyper.hpp"

#include "core/Threads.hpp"
#include "genome/Chromosome.hpp"
#include "population/Population.hpp"
#include "population/PopulationTestSupport.hpp"
#include "random/Random.hpp"
#include "recombination/RecombinationPositionGeneratorImplementation.hpp"
#include "variants/VariantIndicatorImplementation.hpp"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>

#include <algorithm>
#include <sstream>

using population_test::error_of;
using population_test::TableIndicator;

namespace {

Population_ChromosomePairs from_dump(const std::string &text) {
    Population_ChromosomePairs population;
    std::istringstream is(text);
    population.read_text(is);
    return population;
}

// Three organisms with two pairs each; ids 1 and 3 carry allele 1 at every locus.
const std::string three_organisms = "population_size 3\nchromosome_pair_count 2\n\n"
                                    "+ { (0,1) }\n- { (0,2) }\n"
                                    "+ { (0,2) (100,3) }\n- { (0,3) }\n\n"
                                    "+ { (0,2) }\n- { (0,1) (50,2) }\n"
                                    "+ { (0,4) }\n- { (0,4) }\n\n"
                                    "+ { (0,3) }\n- { (0,3) }\n"
                                    "+ { (0,1) }\n- { (0,2) (100,1) }\n\n";

} // namespace

TEST(Genotyper, GenotypeCombinesTheAllelesOfBothChromosomes) {
    const Population_ChromosomePairs population = from_dump(three_organisms);
    const TableIndicator indicator({{1, 1}, {3, 1}});
    const Genotyper genotyper;
    const struct {
        uint64_t organism;
        Locus locus;
        Genotype genotype;
    } cases[] = {
        {0, Locus("a", 0, 10), 16},  {1, Locus("a", 0, 10), 1},
        {2, Locus("a", 0, 10), 17},  {1, Locus("b", 0, 49), 1},
        {1, Locus("b", 0, 50), 0},   {0, Locus("c", 1, 99), 1},
        {0, Locus("c", 1, 100), 17}, {2, Locus("d", 1, 100), 17},
        {2, Locus("d", 1, 99), 16},  {2, Locus("e", 1, 4000000000u), 17},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            genotyper.genotype(c.locus, population.chromosome_pair_range(c.organism), indicator),
            c.genotype)
            << "organism " << c.organism << " locus " << c.locus;

    const TableIndicator sevens({{1, 7}, {2, 3}});
    EXPECT_EQ(genotyper.genotype(Locus("a", 0, 0), population.chromosome_pair_range(0), sevens),
              genotype_make_pair(7, 3));
    EXPECT_EQ(genotype_first(genotype_make_pair(7, 3)), 7);
}

TEST(Genotyper, ChromosomePairIndexMustExist) {
    const Population_ChromosomePairs population = from_dump(three_organisms);
    EXPECT_EQ(error_of([&] {
                  Genotyper().genotype(Locus("x", 2, 0), population.chromosome_pair_range(0),
                                       VariantIndicator_Trivial("t"));
              }),
              "[Genotyper::genotype(ChromosomePairRange) chromosome_pair_index out of range.");
}

TEST(Genotyper, AllelesAboveSevenAreRefused) {
    const Population_ChromosomePairs population = from_dump(three_organisms);
    const Genotyper genotyper;
    // Allele 8 on the second chromosome (id 2), then on the first (id 1).
    const TableIndicator second_large(std::map<unsigned int, unsigned int>{{2, 8}});
    EXPECT_EQ(error_of([&] {
                  genotyper.genotype(Locus("x", 0, 5), population.chromosome_pair_range(0),
                                     second_large);
              }),
              "[Genotyper] Allele value 8 out of range 0-7 at locus (1,5)");
    const TableIndicator first_large(std::map<unsigned int, unsigned int>{{1, 15}});
    EXPECT_EQ(error_of([&] {
                  genotyper.genotype(Locus("x", 1, 7), population.chromosome_pair_range(2),
                                     first_large);
              }),
              "[Genotyper] Allele value 15 out of range 0-7 at locus (2,7)");
}

TEST(Genotyper, PopulationGenotypesFollowOrganismOrder) {
    const Population_ChromosomePairs population = from_dump(three_organisms);
    const TableIndicator indicator({{1, 1}, {3, 1}});
    const Locus first_locus("p", 0, 60), second_locus("q", 1, 100), untouched("u", 0, 1);

    GenotypeMap genotypes;
    auto stale = std::make_shared<GenotypeData>();
    stale->genotypes = {9, 9};
    genotypes[first_locus] = stale;
    genotypes[untouched] = stale;

    Genotyper().genotype(Loci{second_locus, first_locus}, population, indicator, genotypes);
    ASSERT_EQ(genotypes.size(), 3u);
    EXPECT_EQ(genotypes.get(first_locus)->genotypes, (std::vector<Genotype>{16, 0, 17}));
    EXPECT_EQ(genotypes.get(second_locus)->genotypes, (std::vector<Genotype>{17, 0, 17}));
    EXPECT_EQ(genotypes.get(untouched), stale);
    EXPECT_EQ(stale->genotypes, (std::vector<Genotype>{9, 9}));

    GenotypeMap trivial;
    Genotyper().genotype(Loci{first_locus, second_locus}, population, VariantIndicator_Trivial("t"),
                         trivial);
    EXPECT_EQ(trivial.get(first_locus)->genotypes, (std::vector<Genotype>{0, 0, 0}));
    EXPECT_EQ(trivial.get(second_locus)->genotypes, (std::vector<Genotype>{0, 0, 0}));
}

TEST(Genotyper, EmptyPopulationGetsEmptyDataForEveryLocus) {
    const Population_ChromosomePairs empty;
    GenotypeMap genotypes;
    // Even a chromosome pair that no organism has: there is no organism to check it against.
    const Loci loci{Locus("a", 0, 5), Locus("b", 4, 0)};
    Genotyper().genotype(loci, empty, VariantIndicator_Trivial("t"), genotypes);
    ASSERT_EQ(genotypes.size(), 2u);
    for (const Locus &locus : loci)
        EXPECT_TRUE(genotypes.get(locus)->genotypes.empty());
}

namespace {

// Answers a pseudo-random allele 0 or 1 per (id, locus), so that a wrong chunk or a wrong
// locus shows up in the genotype.
class HashIndicator : public VariantIndicator {
public:
    HashIndicator() : Configurable("hash") {}
    unsigned int operator()(unsigned int id, const Locus &locus) const override {
        const uint64_t key = (uint64_t(id) * 0x9E3779B97F4A7C15ull) ^
                             (uint64_t(locus.position) * 0xC2B2AE3D27D4EB4Full) ^
                             locus.chromosome_pair_index;
        return static_cast<unsigned int>((key >> 29) & 1);
    }
    std::string class_name() const override { return "HashIndicator"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
};

// Chromosomes of 1 to max_chunks chunks starting at 0 with non-decreasing positions below
// 1000, including repeated positions (zero-length chunks) and neighbours sharing an id.
Population_ChromosomePairs random_population(uint64_t size, uint64_t pair_count, size_t max_chunks,
                                             unsigned seed) {
    boost::random::mt19937 engine(seed);
    auto below = [&](uint32_t n) { return static_cast<uint32_t>(engine() % n); };
    Population_ChromosomePairs population;
    std::ostringstream dump;
    dump << "population_size " << size << "\nchromosome_pair_count " << pair_count << "\n\n";
    for (uint64_t organism = 0; organism < size; ++organism) {
        for (uint64_t pair = 0; pair < 2 * pair_count; ++pair) {
            std::vector<uint32_t> positions(1 + below(static_cast<uint32_t>(max_chunks)));
            for (uint32_t &position : positions)
                position = below(1000);
            positions[0] = 0;
            std::sort(positions.begin(), positions.end());
            dump << (pair % 2 == 0 ? "+ { " : "- { ");
            for (uint32_t position : positions)
                dump << '(' << position << ',' << below(40) << ") ";
            dump << "}\n";
        }
        dump << '\n';
    }
    std::istringstream is(dump.str());
    population.read_text(is);
    return population;
}

} // namespace

// The population form walks each chromosome once per batch of loci; it must give exactly what
// the one-organism form gives, for dense and sparse loci, many batches and large populations.
TEST(Genotyper, PopulationGenotypesEqualTheOneOrganismForm) {
    const HashIndicator indicator;
    const Genotyper genotyper;
    const struct {
        uint64_t size;
        size_t max_chunks;
        uint32_t locus_step; // loci at 0, step, 2 step, ... below 1000 on both pairs
    } cases[] = {{30, 3, 7},     {30, 200, 7},    {30, 200, 331},
                 {30, 900, 997}, {20000, 12, 50}, {5, 1, 1}};
    unsigned seed = 1;
    for (const auto &c : cases) {
        const Population_ChromosomePairs population =
            random_population(c.size, 2, c.max_chunks, seed++);
        Loci loci;
        for (uint64_t pair = 0; pair < 2; ++pair)
            for (uint32_t position = 0; position < 1000; position += c.locus_step)
                loci.insert(Locus("l", pair, position));
        loci.insert(Locus("end", 1, 4294967295u));
        GenotypeMap genotypes;
        genotyper.genotype(loci, population, indicator, genotypes);
        ASSERT_EQ(genotypes.size(), loci.size());
        for (const Locus &locus : loci) {
            const std::vector<Genotype> &stored = genotypes.get(locus)->genotypes;
            ASSERT_EQ(stored.size(), c.size);
            for (uint64_t organism = 0; organism < c.size; ++organism)
                ASSERT_EQ(stored[organism],
                          genotyper.genotype(locus, population.chromosome_pair_range(organism),
                                             indicator))
                    << "size " << c.size << " locus " << locus << " organism " << organism;
        }
    }
}

// Errors come in locus order, organism by organism, with the loci before the failing one
// already stored.
TEST(Genotyper, PopulationErrorsFollowLocusOrder) {
    const Population_ChromosomePairs population = from_dump(three_organisms);
    // Id 2 answers 9 at every locus: organism 0 has it on its first pair's second chromosome
    // and organism 1 on its first pair's first chromosome.
    const TableIndicator nines(std::map<unsigned int, unsigned int>{{2, 9}});
    GenotypeMap genotypes;
    EXPECT_EQ(error_of([&] {
                  Genotyper().genotype(Loci{Locus("a", 1, 7), Locus("b", 0, 5)}, population, nines,
                                       genotypes);
              }),
              "[Genotyper] Allele value 9 out of range 0-7 at locus (1,5)");
    EXPECT_TRUE(genotypes.empty());

    // A pair index beyond the organisms' pairs fails after the loci before it are stored.
    EXPECT_EQ(error_of([&] {
                  Genotyper().genotype(Loci{Locus("a", 0, 1), Locus("z", 2, 0)}, population,
                                       VariantIndicator_Trivial("t"), genotypes);
              }),
              "[Genotyper::genotype(ChromosomePairRange) chromosome_pair_index out of range.");
    ASSERT_EQ(genotypes.size(), 1u);
    EXPECT_EQ(genotypes.get(Locus("a", 0, 1))->genotypes, (std::vector<Genotype>{0, 0, 0}));
}

namespace {

// Refuses every id above 1, naming it, as an indicator reading founders from a file does.
class RefusingIndicator : public VariantIndicator {
public:
    RefusingIndicator() : Configurable("refusing") {}
    unsigned int operator()(unsigned int id, const Locus &) const override {
        if (id > 1)
            throw std::runtime_error("refused " + std::to_string(id));
        return 0;
    }
    std::string class_name() const override { return "RefusingIndicator"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
};

} // namespace

// The indicator is asked about the second chromosome before the first, organism by organism,
// so the id it refuses first is the same whichever way the population is genotyped.
TEST(Genotyper, IndicatorIsAskedInReferenceOrder) {
    // Organism 0 carries ids 1 and 2 on its first pair, organism 1 ids 2 and 3.
    const Population_ChromosomePairs population = from_dump(three_organisms);
    GenotypeMap genotypes;
    EXPECT_EQ(error_of([&] {
                  Genotyper().genotype(Loci{Locus("a", 0, 5)}, population, RefusingIndicator(),
                                       genotypes);
              }),
              "refused 2");
    const Population_ChromosomePairs swapped =
        from_dump("population_size 1\nchromosome_pair_count 1\n\n+ { (0,5) }\n- { (0,4) }\n\n");
    EXPECT_EQ(error_of([&] {
                  Genotyper().genotype(Loci{Locus("a", 0, 5)}, swapped, RefusingIndicator(),
                                       genotypes);
              }),
              "refused 4");
}

namespace {

// An id-set indicator filled in code: its dense sets are read by the genotyper as bits.
class SetIndicator : public VariantIndicator_IDSet {
public:
    SetIndicator() : Configurable("sets"), VariantIndicator_IDSet("sets") {}
    void add(const Locus &locus, uint32_t value, const std::vector<uint32_t> &ids) {
        add_ids(locus, value, ids);
        rebuild_lookup();
    }
};

// Sets a thread count and restores the default.
struct ThreadCount {
    explicit ThreadCount(int threads) { Threads::set_count(threads); }
    ~ThreadCount() { Threads::set_count(Threads::default_count()); }
};

// Every locus's population genotypes equal the one-organism form's.
void expect_one_organism_genotypes(const Loci &loci, const Population &population,
                                   const VariantIndicator &indicator, const std::string &context) {
    const Genotyper genotyper;
    GenotypeMap genotypes;
    genotyper.genotype(loci, population, indicator, genotypes);
    ASSERT_EQ(genotypes.size(), loci.size()) << context;
    for (const Locus &locus : loci) {
        const std::vector<Genotype> &stored = genotypes.get(locus)->genotypes;
        ASSERT_EQ(stored.size(), population.population_size()) << context;
        for (uint64_t organism = 0; organism < population.population_size(); ++organism)
            ASSERT_EQ(
                stored[organism],
                genotyper.genotype(locus, population.chromosome_pair_range(organism), indicator))
                << context << " locus " << locus << " organism " << organism;
    }
}

} // namespace

// Dense id sets are read as bits for whole passes of loci; a pass with a set too sparse for
// bits, a value above 7 or an unknown locus takes the call-per-id path. Every thread count
// must give the one-organism genotypes.
TEST(Genotyper, BitFormIndicatorsGiveTheOneOrganismGenotypesOnEveryThreadCount) {
    boost::random::mt19937 engine(11);
    SetIndicator indicator;
    Loci loci;
    // 134 loci per pair: more than one pass takes.
    for (uint64_t pair = 0; pair < 2; ++pair)
        for (uint32_t position = 0; position < 1200; position += 9) {
            const Locus locus("l", pair, position);
            loci.insert(locus);
            if (position % 90 == 0)
                continue; // no set: every id answers 0
            std::vector<uint32_t> ids;
            for (uint32_t id = 0; id < 40; ++id)
                if (engine() % 2)
                    ids.push_back(id);
            indicator.add(locus, position % 7 == 0 ? 7 : 1, ids);
        }
    // Pair 1 gets a set too sparse for bits: its loci are asked id by id.
    indicator.add(Locus("l", 1, 9), 1, {3, 4000000000u});
    const Population_ChromosomePairs population = random_population(3000, 2, 12, 5);
    for (int threads : {1, 3, 8}) {
        ThreadCount count(threads);
        expect_one_organism_genotypes(loci, population, indicator,
                                      std::to_string(threads) + " threads");
    }

    // A value above 7 is refused as before, with the id-by-id path's message.
    SetIndicator nines;
    nines.add(Locus("a", 1, 7), 1, {1});
    nines.add(Locus("b", 0, 5), 9, {2});
    GenotypeMap genotypes;
    EXPECT_EQ(error_of([&] {
                  Genotyper().genotype(Loci{Locus("a", 1, 7), Locus("b", 0, 5)},
                                       from_dump(three_organisms), nines, genotypes);
              }),
              "[Genotyper] Allele value 9 out of range 0-7 at locus (1,5)");
}

namespace {

// Chromosomes of 100,000 with tracked positions every 1,000 from 500 (untracked again when the
// test ends), crossovers at a rate, and the config of a founder population with ids from 100.
struct TrackedChromosomes {
    TrackedChromosomes(double rate, uint64_t population_size) {
        for (uint32_t position = 500; position < 100000; position += 1000)
            tracked.push_back(position);
        Chromosome::track_positions({tracked});
        using Info = RecombinationPositionGenerator_Uniform::ChromosomeInfo;
        const RecombinationPositionGeneratorPtr uniform =
            std::make_shared<RecombinationPositionGenerator_Uniform>(
                "u", std::vector<Info>{{100000, rate}});
        generators = {uniform, uniform};
        config.population_size = population_size;
        config.chromosome_pair_count = 1;
        config.id_offset = 100;
    }
    ~TrackedChromosomes() { Chromosome::track_positions({}); }

    /// Founder ids from 100 up to end, each with probability 1/3.
    static std::vector<uint32_t> random_ids(boost::random::mt19937 &engine, uint32_t end) {
        std::vector<uint32_t> ids;
        for (uint32_t id = 100; id < end; ++id)
            if (engine() % 3 == 0)
                ids.push_back(id);
        return ids;
    }

    std::vector<uint32_t> tracked;
    RecombinationPositionGeneratorPtrs generators;
    Population::Config config;
};

} // namespace

// Children carry the founder ids of tracked loci; the genotyper reads them in place, through
// their indices when the loci asked for are not consecutive among the tracked ones.
TEST(Genotyper, CarriedIdsGiveTheOneOrganismGenotypesOnEveryThreadCount) {
    TrackedChromosomes setup(5.0, 700);
    const std::vector<uint32_t> &tracked = setup.tracked;
    const RecombinationPositionGeneratorPtrs &generators = setup.generators;
    Population::Config &config = setup.config;
    Random::seed(3);
    PopulationPtrsPtr populations = Population::create_populations({config}, {}, {}, generators);
    config.id_offset = 0;
    std::istringstream("{<1|0,,0,>}") >> config.mating_distribution; // parents from population 1
    for (int generation = 0; generation < 3; ++generation) {
        PopulationDataPtrs datas;
        for (const PopulationPtr &population : *populations)
            datas.push_back(population_test::make_data(population->population_size()));
        populations = Population::create_populations({config}, *populations, datas, generators);
    }
    const Population &population = *populations->front();
    ASSERT_TRUE(population.chromosome_pair_range(0)[0].first.tracked_ids(
        Chromosome::tracked_positions(0)->id()));

    boost::random::mt19937 engine(2);
    SetIndicator indicator;
    Loci all, every_third;
    for (size_t j = 0; j < tracked.size(); ++j) {
        const Locus locus("q", 0, tracked[j]);
        indicator.add(locus, 1, setup.random_ids(engine, 1500));
        all.insert(locus);
        if (j % 3 == 0)
            every_third.insert(locus);
    }
    for (int threads : {1, 4}) {
        ThreadCount count(threads);
        expect_one_organism_genotypes(all, population, indicator, "all loci");
        expect_one_organism_genotypes(every_third, population, indicator, "every third locus");
    }
}

// Children genotyped one by one as they are spliced, on any thread, at the loci whose ids they
// carry and whose alleles are bits: the genotyper's genotypes. Loci without bits or not carried
// are left to the genotyper; children that do not carry the set the pass expects, and
// founders (never spliced), leave the pass incomplete.
TEST(Genotyper, ChildrenGenotypedAsTheyAreSplicedGiveTheGenotypersGenotypes) {
    TrackedChromosomes setup(3.0, 900);
    const std::vector<uint32_t> &tracked = setup.tracked;
    const RecombinationPositionGeneratorPtrs &generators = setup.generators;
    Population::Config &config = setup.config;

    boost::random::mt19937 engine(5);
    SetIndicator indicator;
    Loci loci, served;
    for (size_t j = 0; j < tracked.size(); ++j) {
        const Locus locus("q", 0, tracked[j]);
        indicator.add(locus, j % 4 == 0 ? 3 : 1, setup.random_ids(engine, 1900));
        loci.insert(locus);
        served.insert(locus);
    }
    const Locus sparse("sparse", 0, tracked[7]), untracked("untracked", 0, 777);
    indicator.add(sparse, 1, {150, 4000000000u}); // too sparse for bits
    served.erase(sparse);
    loci.insert(untracked);
    const Locus nine("nine", 0, tracked[9]);
    indicator.add(nine, 9, {120});

    loci.insert(nine); // a value above 7: left to the genotyper, which refuses it

    auto pass_over = [&](const PopulationPtrs &parents, Genotyper::OrganismPass &pass) {
        PopulationDataPtrs datas;
        for (const PopulationPtr &population : parents)
            datas.push_back(population_test::make_data(population->population_size()));
        const Population::ChildWork work = [&](size_t population, uint64_t organism,
                                               const ChromosomePairRange &pairs) {
            EXPECT_EQ(population, 0u);
            pass.genotype(organism, pairs);
        };
        return Population::create_populations({config}, parents, datas, generators, work);
    };
    Random::seed(8);
    Genotyper::OrganismPass on_founders(loci, config.population_size, indicator);
    PopulationPtrsPtr founders = pass_over({}, on_founders);
    EXPECT_FALSE(on_founders.complete());
    config.id_offset = 0;
    std::istringstream("{<1|0,,0,>}") >> config.mating_distribution;
    const PopulationPtrsPtr parents = pass_over(*founders, on_founders);

    for (int threads : {1, 4}) {
        ThreadCount count(threads);
        Random::seed(21);
        Genotyper::OrganismPass pass(loci, config.population_size, indicator);
        Loci pass_loci;
        for (const auto &entry : pass.genotypes())
            pass_loci.insert(entry.first);
        EXPECT_EQ(pass_loci, served);
        EXPECT_EQ(pass.id_loci(), std::vector<Locus>{sparse}); // its ids gathered instead
        const PopulationPtrsPtr children = pass_over(*parents, pass);
        ASSERT_TRUE(pass.complete()) << threads << " threads";
        GenotypeMap stored, expected;
        pass.store(loci, stored);
        pass.answer(Genotyper(), indicator, stored);
        Loci compared = served;
        compared.insert(sparse);
        Genotyper().genotype(compared, *children->front(), indicator, expected);
        ASSERT_EQ(stored.size(), compared.size());
        for (const Locus &locus : compared)
            EXPECT_TRUE(stored.get(locus)->genotypes == expected.get(locus)->genotypes)
                << threads << " threads, locus " << locus;

        // Gathered ids are answered as the genotyper answers them, errors included: here a
        // value above 7 at the last tracked locus, which therefore has no bits.
        SetIndicator nines;
        for (const Locus &locus : loci)
            nines.add(locus, locus.position == tracked.back() ? 9 : 1, {120, 130, 140});
        Random::seed(21);
        Genotyper::OrganismPass refused(loci, config.population_size, nines);
        ASSERT_EQ(refused.id_loci(), std::vector<Locus>{Locus("", 0, tracked.back())});
        const PopulationPtrsPtr again = pass_over(*parents, refused);
        ASSERT_TRUE(refused.complete());
        GenotypeMap ignored;
        const std::string error = error_of([&] { refused.answer(Genotyper(), nines, ignored); });
        EXPECT_NE(error.find("Allele value 9 out of range"), std::string::npos) << error;
        EXPECT_EQ(error, error_of([&] {
                      Genotyper().genotype(Loci{Locus("", 0, tracked.back())}, *again->front(),
                                           nines, ignored);
                  }));
    }

    // Children that carry a newer set than the pass was built for.
    Genotyper::OrganismPass stale(loci, config.population_size, indicator);
    Chromosome::track_positions({std::vector<uint32_t>(tracked.begin(), tracked.end() - 1)});
    pass_over(*parents, stale);
    EXPECT_FALSE(stale.complete());
}

namespace {

// The hash indicator, answering on any thread, with faults at two loci: 9 for ids 1 mod 5 at
// nine_position and a refusal of ids 3 mod 7 at refused_position.
class ConcurrentIndicator : public HashIndicator {
public:
    ConcurrentIndicator(uint32_t nine_position, uint32_t refused_position)
        : Configurable("concurrent"), nine_position_(nine_position),
          refused_position_(refused_position) {}
    unsigned int operator()(unsigned int id, const Locus &locus) const override {
        if (locus.position == refused_position_ && id % 7 == 3)
            throw std::runtime_error("refused " + std::to_string(id));
        if (locus.position == nine_position_ && id % 5 == 1)
            return 9;
        return HashIndicator::operator()(id, locus);
    }
    bool answers_concurrently() const override { return true; }

private:
    uint32_t nine_position_;
    uint32_t refused_position_;
};

} // namespace

// Indicators that answer on several threads are asked for a pass's loci on all of them: the
// genotypes, the error raised and the loci stored before it are those of one thread.
TEST(Genotyper, ConcurrentIndicatorsGiveTheOneThreadResultsOnEveryThreadCount) {
    // 2,000 organisms and 40 loci a pass: well above what is worth a parallel phase.
    const Population_ChromosomePairs population = random_population(2000, 1, 12, 9);
    Loci loci;
    for (uint32_t position = 0; position < 1000; position += 25)
        loci.insert(Locus("l", 0, position));
    const uint32_t none = 4000000000u;
    const struct {
        uint32_t nine_position;
        uint32_t refused_position;
        const char *error; ///< empty: none
        size_t stored;     ///< loci stored before the error
    } cases[] = {{none, none, "", 40},
                 {300, 600, "[Genotyper] Allele value 9 out of range 0-7 at locus (1,300)", 12},
                 {600, 300, "refused ", 12},
                 {0, 975, "[Genotyper] Allele value 9 out of range 0-7 at locus (1,0)", 0}};
    for (const auto &c : cases) {
        const ConcurrentIndicator indicator(c.nine_position, c.refused_position);
        std::string reference_error;
        GenotypeMap reference;
        for (int threads : {1, 2, 5}) {
            ThreadCount count(threads);
            const std::string trace = std::to_string(threads) + " threads, faults at " +
                                      std::to_string(c.nine_position) + " and " +
                                      std::to_string(c.refused_position);
            if (*c.error == 0) {
                expect_one_organism_genotypes(loci, population, indicator, trace);
                continue;
            }
            GenotypeMap genotypes;
            const std::string error =
                error_of([&] { Genotyper().genotype(loci, population, indicator, genotypes); });
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << trace << ": " << error;
            EXPECT_EQ(genotypes.size(), c.stored) << trace;
            if (threads == 1) {
                reference_error = error;
                reference = genotypes;
                continue;
            }
            EXPECT_EQ(error, reference_error) << trace;
            for (const Locus &locus : loci)
                if (reference.count(locus)) {
                    ASSERT_TRUE(genotypes.count(locus)) << trace << " locus " << locus;
                    EXPECT_EQ(genotypes.get(locus)->genotypes, reference.get(locus)->genotypes)
                        << trace << " locus " << locus;
                }
        }
    }
}
