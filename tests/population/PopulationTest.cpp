/*
 * Checks how Population makes founders, draws offspring from earlier populations, writes and reads
 * its text dump, and gives the same children on different thread counts. The offspring tests pair
 * a list of populations with one data object per population, call create_populations() or
 * create_organisms(), and read the parents back from the founder ids at the start of the child
 * chromosomes. Draws come from the process-wide Random engine, so a test that depends on their
 * values seeds it just before the generation it checks; the per-child tests pass a ChildStreams
 * key instead. Failures are compared by the exact message that error_of() returns.
 */
#include "population/Population.hpp"

#include "core/Threads.hpp"
#include "population/PopulationTestSupport.hpp"
#include "random/Random.hpp"
#include "recombination/RecombinationPositionGeneratorImplementation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using population_test::error_of;
using population_test::fixed_generators;
using population_test::make_data;

namespace {

using Config = Population::Config;

// Empty distribution text skips the parse, which suits founders, since they have no parents to
// draw. An entry such as <0.3|0,fit,1,> has weight 0.3 and takes parent 1 from population 0 by the
// trait "fit" and parent 2 from population 1 uniformly.
Config make_config(uint64_t size, uint64_t chromosome_pair_count, uint32_t id_offset = 0,
                   const std::string &distribution_text = "",
                   const std::string &default_fitness = "") {
    Config config;
    config.population_size = size;
    config.chromosome_pair_count = chromosome_pair_count;
    config.id_offset = id_offset;
    if (!distribution_text.empty()) {
        std::istringstream is(distribution_text);
        is >> config.mating_distribution;
    }
    // Assigned after the parse, so the argument decides this field whatever the text set. The
    // calls in these tests leave it empty.
    config.mating_distribution.default_fitness_function = default_fitness;
    return config;
}

// A founder generation: population i has sizes[i] organisms with 1 pair, ids from offsets[i].
PopulationPtrsPtr founders(const std::vector<uint64_t> &sizes,
                           const std::vector<uint32_t> &offsets) {
    // offsets needs an entry for each size. With sizes {3, 2} and offsets {0, 100} the ids are 0
    // to 5 and 100 to 103, so the ranges do not overlap and an id alone tells both population and
    // organism: 102 is organism (102 - 100) / 2 = 1 of the second.
    std::vector<Config> configs;
    for (size_t i = 0; i < sizes.size(); ++i)
        configs.push_back(make_config(sizes[i], 1, offsets[i]));
    return Population::create_populations(configs, {}, {}, fixed_generators());
}

// Data without traits matching the populations' sizes.
PopulationDataPtrs plain_data(const PopulationPtrs &populations) {
    // Keeps the order of the populations, because offspring creation matches data to populations
    // by position and rejects a differing count or size.
    PopulationDataPtrs datas;
    for (const auto &population : populations)
        datas.push_back(make_data(population->population_size()));
    return datas;
}

// Gives the chunks as (start position,id) pairs, for example "{ (0,0) (50,1) }" for a chromosome
// that changes from id 0 to id 1 at position 50.
std::string text_of(const Chromosome &chromosome) {
    std::ostringstream os;
    os << chromosome;
    return os.str();
}

std::string dump_of(const Population &population) {
    std::ostringstream os;
    os << population;
    return os.str();
}

// A format error thrown by the read passes through to the caller, which is how the malformed cases
// get their message.
Population_ChromosomePairs from_dump(const std::string &text) {
    Population_ChromosomePairs population;
    std::istringstream is(text);
    is >> population;
    return population;
}

// Founder id of organism `index` at the start of its chromosome (first or second).
uint32_t founder_id(const Population &population, uint64_t index, bool first) {
    // Looks at the first chromosome pair only, and needs at least one chunk on the chosen
    // chromosome. The id names the parent directly only for a child of founders, whose own
    // chromosomes are single chunks.
    const ChromosomePair &pair = population.chromosome_pair_range(index)[0];
    return (first ? pair.first : pair.second).haplotype_chunks().front().id;
}

} // namespace

TEST(Population, FoundersGetConsecutiveIdsFromTheirOffset) {
    Random::seed(5);
    const auto populations = Population::create_populations(
        {make_config(3, 2, 0), make_config(3, 2, 6)}, {}, {}, fixed_generators());
    // An assertion that stops the test, since the loop below indexes both populations.
    ASSERT_EQ(populations->size(), 2u);
    for (size_t p = 0; p < 2; ++p) {
        const Population &population = *(*populations)[p];
        EXPECT_EQ(population.population_size(), 3u);
        EXPECT_EQ(population.chromosome_pair_count(), 2u);
        for (uint64_t k = 0; k < 3; ++k) {
            const ChromosomePairRange range = population.chromosome_pair_range(k);
            ASSERT_EQ(range.size(), 2u);
            for (const ChromosomePair &pair : range) {
                // Organism 2 of the second population has ids 6 * 1 + 2 * 2 = 10 and 11. The first
                // population uses 0 to 5, so offset 6 continues right after it. Both chromosome
                // pairs of an organism carry the same two ids.
                const uint64_t id = 6 * p + 2 * k;
                EXPECT_EQ(text_of(pair.first), "{ (0," + std::to_string(id) + ") }");
                EXPECT_EQ(text_of(pair.second), "{ (0," + std::to_string(id + 1) + ") }");
            }
        }
    }
}

TEST(Population, IteratorsWalkOrganismByOrganism) {
    const auto populations =
        Population::create_populations({make_config(4, 3, 10)}, {}, {}, fixed_generators());
    const Population &population = *populations->front();
    uint64_t k = 0;
    for (auto it = population.begin(); it != population.end(); ++it, ++k) {
        // Stops an iterator that runs past the last organism before k is used to ask for a range
        // that does not exist.
        ASSERT_LT(k, 4u);
        // Compares where the ranges begin and not what they contain, so the iterator has to refer
        // to the population's own pairs and not to equal copies.
        EXPECT_EQ(it->begin(), population.chromosome_pair_range(k).begin());
        EXPECT_EQ(it->size(), 3u);
    }
    // Catches a walk that ends too early, which the checks inside the loop would let through.
    EXPECT_EQ(k, 4u);
}

// With size 0 a requested pair count of 2 is reported as 0, and a requested count of 0 is
// accepted. The same count of 0 is an error once there are organisms to make, as the size of 5
// shows.
TEST(Population, SizeZeroGivesAnEmptyPopulation) {
    for (uint64_t pair_count : {0u, 2u}) {
        const auto populations = Population::create_populations({make_config(0, pair_count)}, {},
                                                                {}, fixed_generators());
        const Population &population = *populations->front();
        EXPECT_TRUE(population.empty());
        EXPECT_EQ(population.chromosome_pair_count(), 0u);
        EXPECT_TRUE(population.begin() == population.end());
    }
    EXPECT_EQ(error_of([] {
                  Population::create_populations({make_config(5, 0)}, {}, {}, fixed_generators());
              }),
              "[Population::create_organisms()] Must specify nonzero chromosome pair count.");
}

TEST(Population, OffspringCreationChecksItsInputs) {
    const auto previous = founders({3, 2}, {0, 100});
    const PopulationDataPtrs datas = plain_data(*previous);
    // The second entry claims 5 organisms for a population of 2, while the number of entries is
    // right, so the size check is reached and not the count check.
    const PopulationDataPtrs wrong_size = {make_data(3), make_data(5)};
    // The data object has the right population size of 3, but its trait has only 2 values. The
    // error therefore appears when the trait is used as a fitness, not in the size comparison.
    const PopulationDataPtrs wrong_length = {make_data(3, {{"fit", {1, 1}}}), make_data(2)};
    const PopulationDataPtrs bad_fitness = {make_data(3, {{"fit", {1, -1, 1}}}), make_data(2)};
    const PopulationDataPtrs nan_fitness = {make_data(3, {{"fit", {1, NAN, 1}}}), make_data(2)};
    const PopulationDataPtrs inf_fitness = {make_data(3, {{"fit", {1, INFINITY, 1}}}),
                                            make_data(2)};
    // Each value is finite, but their sum of 3e308 is beyond the largest double, about 1.8e308,
    // and becomes infinite. This reaches the check of the total and not the check of single
    // values.
    const PopulationDataPtrs huge_fitness = {make_data(3, {{"fit", {1e308, 1e308, 1e308}}}),
                                             make_data(2)};
    const PopulationDataPtrs with_empty = {make_data(3), make_data(2), make_data(0)};
    // A copy of the list of pointers, so the empty population added here does not appear in
    // *previous, which the other cases use with two populations.
    PopulationPtrs with_empty_population = *previous;
    with_empty_population.push_back(std::make_shared<Population_ChromosomePairs>());

    // With two populations the valid indices are 0 and 1. The bad index is tried once as second
    // parent, behind a valid entry, and once as first parent. In the last case index 2 is valid,
    // because a third population exists, and the failure comes from its having no organisms.
    const struct {
        PopulationPtrs populations;
        PopulationDataPtrs datas;
        std::string distribution;
        std::string message;
    } cases[] = {
        {*previous,
         {datas[0]},
         "{<1|0,,1,>}",
         "[Population::create_organisms()] Population count and data count differ."},
        {*previous, wrong_size, "{<1|0,,1,>}",
         "[Population::create_organisms()] Population size mismatch."},
        {*previous, datas, "{<1|0,,1,><1|0,,2,>}",
         "[Population::create_organisms()] Indices out of bounds."},
        {*previous, datas, "{<1|2,,0,>}",
         "[Population::create_organisms()] Indices out of bounds."},
        {*previous, datas, "{}", "[MatingDistribution] No valid entries."},
        {*previous, wrong_length, "{<1|0,fit,1,>}",
         "[Population::RandomOrganismIndexGeneratorMap] Bad population size."},
        {*previous, bad_fitness, "{<1|0,fit,1,>}",
         "[RandomOrganismIndexGenerator] Invalid fitness value: -1"},
        {*previous, nan_fitness, "{<1|0,fit,1,>}",
         "[RandomOrganismIndexGenerator] Invalid fitness value: nan"},
        {*previous, inf_fitness, "{<1|0,fit,1,>}",
         "[RandomOrganismIndexGenerator] Invalid fitness value: inf"},
        {*previous, huge_fitness, "{<1|0,fit,1,>}",
         "[RandomOrganismIndexGenerator] Invalid total fitness: inf"},
        {with_empty_population, with_empty, "{<1|2,,0,>}",
         "[RandomOrganismIndexGenerator] Population size 0."},
    };
    for (const auto &c : cases) {
        // Seeding anew for each case keeps its draws independent of how many the cases before it
        // used.
        Random::seed(3);
        EXPECT_EQ(error_of([&] {
                      Population::create_populations({make_config(4, 1, 0, c.distribution)},
                                                     c.populations, c.datas, fixed_generators());
                  }),
                  c.message)
            << c.distribution;
    }
}

TEST(Population, ParentsAreDrawnInProportionToFitness) {
    // Parent 1 from population 0 weighted by fitness 1:2:3:4 (organism 4 has fitness 0),
    // parent 2 uniformly from population 1.
    const auto previous = founders({5, 4}, {0, 100});
    // Organism 4 has weight 0, so it must not be drawn at all. The second data object has no
    // trait, which goes with the empty fitness name in the entry and gives a uniform draw.
    const PopulationDataPtrs datas = {make_data(5, {{"fit", {1, 2, 3, 4, 0}}}), make_data(4)};
    const uint64_t children = 20000;
    Random::seed(777);
    const auto next = Population::create_populations(
        {make_config(children, 1, 0, "{<1|0,fit,1,>}")}, *previous, datas, fixed_generators());
    const Population &population = *next->front();

    // The counts are doubles so that the division by the number of children below gives a
    // frequency and not an integer quotient.
    std::vector<double> first_counts(5, 0), second_counts(4, 0);
    for (uint64_t k = 0; k < children; ++k) {
        // Without crossovers the child's chromosomes are its parents' first chromosomes.
        ++first_counts[founder_id(population, k, true) / 2];
        // Ids of the second population start at 100, so id 104 is organism (104 - 100) / 2 = 2.
        ++second_counts[(founder_id(population, k, false) - 100) / 2];
    }
    // The weights 1, 2, 3, 4 and 0 divided by their sum of 10.
    const double first_expected[] = {0.1, 0.2, 0.3, 0.4, 0};
    for (size_t j = 0; j < 5; ++j) {
        // For p = 0.1 the tolerance is 4 * sqrt(0.09 / 20000), about 0.0085. For p = 0 it is 0, so
        // a single child of the organism without weight fails the test.
        const double p = first_expected[j];
        // 4 binomial standard errors of the observed frequency.
        const double tolerance = 4 * std::sqrt(p * (1 - p) / children);
        EXPECT_NEAR(first_counts[j] / children, p, tolerance) << "organism " << j;
    }
    for (size_t j = 0; j < 4; ++j) {
        const double tolerance = 4 * std::sqrt(0.25 * 0.75 / children); // 4 standard errors
        EXPECT_NEAR(second_counts[j] / children, 0.25, tolerance) << "organism " << j;
    }
}

TEST(Population, TwoParentsFromOnePopulationAreDistinctOrganisms) {
    const auto previous = founders({3}, {0});
    const uint64_t children = 12000;
    Random::seed(99);
    const auto next =
        Population::create_populations({make_config(children, 1, 0, "{<1|0,,0,>}")}, *previous,
                                       plain_data(*previous), fixed_generators());
    // The key is the ordered pair, so (0,1) and (1,0) are counted apart and a bias in which
    // organism becomes parent 1 shows up.
    std::map<std::pair<uint32_t, uint32_t>, double> pair_counts;
    for (uint64_t k = 0; k < children; ++k) {
        const uint32_t parent1 = founder_id(*next->front(), k, true) / 2;
        const uint32_t parent2 = founder_id(*next->front(), k, false) / 2;
        ASSERT_NE(parent1, parent2);
        // A pair that is never drawn gets no entry, and the frequency loop would pass over it. The
        // check for 6 entries, 3 first parents times 2 remaining second parents, covers that case.
        ++pair_counts[{parent1, parent2}];
    }
    // Each of the 6 ordered pairs of distinct organisms is equally likely.
    ASSERT_EQ(pair_counts.size(), 6u);
    const double p = 1.0 / 6;
    // About 0.0136 around the expected 0.1667.
    const double tolerance = 4 * std::sqrt(p * (1 - p) / children); // 4 standard errors
    for (const auto &entry : pair_counts)
        EXPECT_NEAR(entry.second / children, p, tolerance);
}

TEST(Population, NoSecondParentDistinctFromTheFirstIsAnError) {
    const auto previous = founders({4, 1}, {0, 100});
    // "one" gives weight to organism 2 alone, "first" to organism 0 alone, and "both" gives weight
    // 3 to organism 1 and weight 1 to organism 2.
    const PopulationDataPtrs datas = {
        make_data(4, {{"one", {0, 0, 1, 0}}, {"first", {1, 0, 0, 0}}, {"both", {0, 3, 1, 0}}}),
        make_data(1)};
    // The number added to the message counts populations from 1, so index 0 in the distribution is
    // reported as population 1.
    const std::string message = "[Population::create_organisms()] No second parent distinct "
                                "from the first in population ";

    // The first case can only pick organism 2 twice, and the second draws both parents from a
    // population of one. In the third, a child with organism 1 as first parent succeeds, so the
    // failure depends on the draws: the chance that none of 50 children gets organism 2 first is
    // 0.75 to the power 50, below one in a million.
    const struct {
        std::string distribution;
        std::string message;
    } failing[] = {
        {"{<1|0,one,0,one>}", message + "1"},
        {"{<1|1,,1,>}", message + "2"},
        {"{<1|0,both,0,one>}", message + "1"}, // parent 1 is organism 2 in 1 of 4 draws
    };
    for (const auto &c : failing) {
        Random::seed(11);
        EXPECT_EQ(error_of([&] {
                      Population::create_populations({make_config(50, 1, 0, c.distribution)},
                                                     *previous, datas, fixed_generators());
                  }),
                  c.message)
            << c.distribution;
    }

    // One candidate for the second parent is fine while the first parent is someone else.
    Random::seed(11);
    const auto next =
        Population::create_populations({make_config(50, 1, 0, "{<1|0,first,0,one><1|0,one,1,>}")},
                                       *previous, datas, fixed_generators());
    for (uint64_t k = 0; k < 50; ++k) {
        // Compares whole ids, not organism numbers: organism 2 of population 0 appears as id 4,
        // and the only organism of population 1 as id 100.
        const uint32_t parent1 = founder_id(*next->front(), k, true);
        const uint32_t parent2 = founder_id(*next->front(), k, false);
        // Entry 1: parents 0 and 2 of population 0; entry 2: parent 2 and the only organism
        // of population 1.
        EXPECT_TRUE((parent1 == 0 && parent2 == 4) || (parent1 == 4 && parent2 == 100))
            << parent1 << " " << parent2;
    }
}

TEST(Population, ParentGametesGoThroughTheirOwnGenerators) {
    // Parent 1's gamete crosses over at 50; parent 2's starts on its second homolog.
    const auto previous = founders({1, 1}, {0, 10});
    // The first list of positions belongs to the gamete of parent 1 and the second to that of
    // parent 2. Parent 1 has ids 0 and 1 and switches at 50. Parent 2 has ids 10 and 11, and its
    // switch at 0 leaves nothing of id 10. With one organism in each population, neither the seed
    // nor the draws affect the result.
    const auto next =
        Population::create_populations({make_config(2, 1, 0, "{<1|0,,1,>}")}, *previous,
                                       plain_data(*previous), fixed_generators({50}, {0}));
    for (uint64_t k = 0; k < 2; ++k) {
        const ChromosomePair &pair = next->front()->chromosome_pair_range(k)[0];
        EXPECT_EQ(text_of(pair.first), "{ (0,0) (50,1) }");
        EXPECT_EQ(text_of(pair.second), "{ (0,11) }");
    }
}

TEST(Population, DrawsFollowTheDocumentedOrder) {
    // An independent replay of the draws: entry roll, parent 1, then parent 2 (repeated while
    // it equals parent 1 within one population).
    const auto previous = founders({4, 3}, {0, 100});
    const std::vector<double> fitness = {0.5, 0, 2, 1.5};
    const PopulationDataPtrs datas = {make_data(4, {{"fit", fitness}}), make_data(3)};
    const std::string distribution_text = "{<0.3|0,,0,><0.2|0,fit,1,><0.5|1,,0,fit>}";
    const uint64_t children = 300;

    // Founders and data are ready before this point, so the generation and the replay both start
    // from the first draw after the seed. Adding a draw between either seeding and its use would
    // shift all children that follow.
    Random::seed(2024);
    const auto next = Population::create_populations(
        {make_config(children, 1, 0, distribution_text)}, *previous, datas, fixed_generators());

    Random::seed(2024);
    const std::vector<double> entry_sums = {0.3, 0.3 + 0.2, 0.3 + 0.2 + 0.5};
    // Running sums of the fitness values 0.5, 0, 2 and 1.5. Organism 1 repeats the sum of organism
    // 0 because it has no weight.
    const std::vector<double> fitness_sums = {0.5, 0.5, 2.5, 4};
    // Takes the first running sum that is not below the roll: a roll of 0.4 passes 0.3 and stops
    // at 0.5, which is entry 1.
    auto draw_entry = [&] {
        const double roll = Random::uniform_real(0, entry_sums.back());
        return static_cast<size_t>(std::lower_bound(entry_sums.begin(), entry_sums.end(), roll) -
                                   entry_sums.begin());
    };
    // A roll of 0.5 or less gives organism 0, and one just above it gives organism 2. The search
    // stops at the first of two equal sums, so organism 1 is never returned.
    auto draw_fit = [&] {
        const double roll = Random::uniform_real(0, 4);
        return static_cast<uint32_t>(
            std::lower_bound(fitness_sums.begin(), fitness_sums.end(), roll) -
            fitness_sums.begin());
    };
    // The engine is shared by all children, so the replay must use exactly as many draws per child
    // as the generation does, repeats included. One draw too many or too few makes the children
    // after it disagree as well.
    for (uint64_t k = 0; k < children; ++k) {
        uint32_t expected1 = 0, expected2 = 0;
        switch (draw_entry()) {
        case 0:
            expected1 = static_cast<uint32_t>(Random::uniform_integer(0, 3));
            do
                expected2 = static_cast<uint32_t>(Random::uniform_integer(0, 3));
            while (expected2 == expected1);
            // Turns organism numbers into founder ids, after the comparison of the two parents:
            // organism 3 has id 6 on its first chromosome.
            expected1 = 2 * expected1;
            expected2 = 2 * expected2;
            break;
        case 1:
            // The parents come from different populations here and in the last case, so no draw is
            // repeated. The weighted draw comes first here because it belongs to parent 1, and
            // second in the last case.
            expected1 = 2 * draw_fit();
            expected2 = 100 + 2 * static_cast<uint32_t>(Random::uniform_integer(0, 2));
            break;
        default:
            expected1 = 100 + 2 * static_cast<uint32_t>(Random::uniform_integer(0, 2));
            expected2 = 2 * draw_fit();
            break;
        }
        ASSERT_EQ(founder_id(*next->front(), k, true), expected1) << "child " << k;
        ASSERT_EQ(founder_id(*next->front(), k, false), expected2) << "child " << k;
    }
}

TEST(Population, TextDumpRoundTrips) {
    // The layout is two header lines and a blank line, then for each chromosome pair a "+" line
    // with the first chromosome and a "-" line with the second. A blank line closes each organism.
    const std::string text = "population_size 1\n"
                             "chromosome_pair_count 1\n"
                             "\n"
                             "+ { (0,6) }\n"
                             "- { (0,7) (100,12) }\n"
                             "\n";
    EXPECT_EQ(dump_of(from_dump(text)), text);

    // A recombined generation with several pairs and multi-chunk chromosomes.
    const auto founder_generation = Population::create_populations(
        {make_config(3, 2, 0), make_config(2, 2, 6)}, {}, {}, fixed_generators());
    Random::seed(8);
    const auto next = Population::create_populations(
        {make_config(4, 2, 0, "{<1|0,,1,><1|1,,1,>}")}, *founder_generation,
        plain_data(*founder_generation), fixed_generators({10, 20}, {0, 5}));
    const Population &population = *next->front();
    const Population_ChromosomePairs copy = from_dump(dump_of(population));
    // Equality checks the chromosomes that were read, and the comparison of dumps below checks
    // that writing them again gives the same text.
    EXPECT_TRUE(copy == population);
    EXPECT_EQ(dump_of(copy), dump_of(population));

    const Population_ChromosomePairs empty = from_dump("population_size 0\n"
                                                       "chromosome_pair_count 0\n"
                                                       "\n");
    EXPECT_TRUE(empty.empty());
}

TEST(Population, EqualityComparesEveryChromosome) {
    // The first variant below differs only in one extra chunk on the very last chromosome, so a
    // comparison that stops early would miss it. The second is the first organism of this text
    // alone, so comparing only the organisms both have would wrongly call them equal.
    const std::string base = "population_size 2\nchromosome_pair_count 1\n\n"
                             "+ { (0,1) }\n- { (0,2) }\n\n+ { (0,3) }\n- { (0,4) }\n\n";
    EXPECT_TRUE(from_dump(base) == from_dump(base));
    EXPECT_FALSE(from_dump(base) ==
                 from_dump("population_size 2\nchromosome_pair_count 1\n\n"
                           "+ { (0,1) }\n- { (0,2) }\n\n+ { (0,3) }\n- { (0,4) (9,1) }\n\n"));
    EXPECT_FALSE(from_dump(base) == from_dump("population_size 1\nchromosome_pair_count 1\n\n"
                                              "+ { (0,1) }\n- { (0,2) }\n\n"));
}

TEST(Population, MalformedDumpsAreRejected) {
    // Shared by the cases with a wrong keyword, a negative or absent count, or no text at all.
    // Errors after the header have messages of their own.
    const std::string format = "[Population::read_text] Bad Population text format.";
    // Among the cases after the header are "+" and "-" in the wrong order, a header that promises
    // 2 organisms where the text holds 1, a chromosome without braces, and a sign with no
    // chromosome after it.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"population 1\nchromosome_pair_count 1\n\n", format},
        {"population_size 1\nchromosome_pairs 1\n\n", format},
        {"population_size -1\nchromosome_pair_count 1\n\n", format},
        {"population_size\nchromosome_pair_count 1\n\n", format},
        {"", format},
        {"population_size 1\nchromosome_pair_count 1\n\n- { (0,1) }\n+ { (0,2) }\n\n",
         "[Population::read_text()] + expected"},
        {"population_size 1\nchromosome_pair_count 1\n\n+ { (0,1) }\n+ { (0,2) }\n\n",
         "[Population::read_text()] - expected"},
        {"population_size 2\nchromosome_pair_count 1\n\n+ { (0,1) }\n- { (0,2) }\n\n",
         "[Population::read_text()] + expected"},
        {"population_size 1\nchromosome_pair_count 1\n\n+ (0,1)\n- { (0,2) }\n\n",
         "[operator>>(Chromosome)] Invalid format."},
        {"population_size 1\nchromosome_pair_count 1\n\n+\n- { (0,2) }\n\n",
         "[Population::read_text()] Chromosome expected: +"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(error_of([&] { from_dump(c.text); }), c.message) << c.text;
}

TEST(Population, DumpFilesAreReadAtConstruction) {
    const test_support::TemporaryDirectory directory(false);
    const std::string text = "population_size 1\nchromosome_pair_count 2\n\n"
                             "+ { (0,1) }\n- { (0,2) }\n+ { (0,3) (7,1) }\n- { (0,4) }\n\n";
    const std::filesystem::path file = directory.write("population.txt", text);
    // The constructor takes a path and has read the whole file when it returns, so the dump can be
    // compared at once.
    const Population_ChromosomePairs population(file.string());
    EXPECT_EQ(dump_of(population), text);

    // Lies in a subdirectory that is not created, so opening must fail. The message has to end
    // with this same path.
    const std::string missing = (directory.path() / "no_such_dir" / "population.txt").string();
    EXPECT_EQ(error_of([&] { Population_ChromosomePairs unused(missing); }),
              "[Population_ChromosomePairs] Unable to open file " + missing);
}

namespace {

// Two generations of three populations with two chromosome pairs, crossovers drawn at rate 3
// and 1, some children of two populations: every population's dump.
std::vector<std::string> two_generations(bool population_by_population) {
    // Seeding inside the function makes its calls comparable: each starts from the same engine
    // state, whatever ran before.
    Random::seed(7);
    const RecombinationPositionGeneratorPtr uniform =
        std::make_shared<RecombinationPositionGenerator_Uniform>(
            "u", std::vector<RecombinationPositionGenerator_Uniform::ChromosomeInfo>{
                     {1000000, 3.0}, {500000, 1.0}});
    const RecombinationPositionGeneratorPtrs generators = {uniform, uniform};
    const std::vector<Config> founder_configs = {make_config(900, 2, 0), make_config(700, 2, 2000),
                                                 make_config(3, 2, 4000)};
    PopulationPtrsPtr populations = Population::create_populations(founder_configs, {}, {},
                                                                   generators);
    // Used for both generations, so the second has populations of 900, 700 and 40 as parents where
    // the first had 900, 700 and 3. The indices in the distributions refer to the generation
    // before.
    const std::vector<Config> configs = {make_config(900, 2, 0, "{<0.7|0,,0,><0.3|0,,1,>}"),
                                         make_config(700, 2, 0, "{<1|1,,2,>}"),
                                         make_config(40, 2, 0, "{<1|2,,0,>}")};
    for (int generation = 1; generation <= 2; ++generation) {
        // Made anew in each round, because the sizes change after the first: the third population
        // grows from 3 to 40.
        const PopulationDataPtrs datas = plain_data(*populations);
        if (population_by_population) {
            // Children collect in a separate list, since each population still needs all of the
            // previous generation as parents. Replacing *populations inside the loop would give
            // later populations the wrong parents. The order of configs also fixes the order of
            // the draws.
            auto next = std::make_shared<PopulationPtrs>();
            for (const Config &config : configs) {
                next->push_back(std::make_shared<Population_ChromosomePairs>(""));
                next->back()->create_organisms(config, *populations, datas, generators);
            }
            populations = next;
        } else {
            populations = Population::create_populations(configs, *populations, datas, generators);
        }
    }
    std::vector<std::string> dumps;
    for (const PopulationPtr &population : *populations)
        dumps.push_back(dump_of(*population));
    return dumps;
}

// Sets a thread count and restores the default.
struct ThreadCount {
    explicit ThreadCount(int threads) { Threads::set_count(threads); }
    // Goes back to the default count, not to the one set before. As a destructor it also runs when
    // an assertion leaves the test early, so later tests do not inherit the count.
    ~ThreadCount() { Threads::set_count(Threads::default_count()); }
};

} // namespace

TEST(Population, OffspringAreTheSameOnEveryThreadCount) {
    std::vector<std::string> one_by_one;
    {
        ThreadCount count(1);
        // The reference: one thread, and one population created at a time.
        one_by_one = two_generations(true);
    }
    ASSERT_EQ(one_by_one.size(), 3u);
    // Shows that the reference holds chromosomes, since comparing empty dumps would prove nothing.
    EXPECT_NE(one_by_one[0].find("(0,"), std::string::npos);
    for (int threads : {1, 2, 5, 16}) {
        ThreadCount count(threads);
        // Compares inside EXPECT_TRUE, so a failure prints the thread count and not the full
        // dumps. One thread is in the list too, which sets the joint call against the separate
        // ones without any threading difference.
        EXPECT_TRUE(two_generations(false) == one_by_one) << threads << " threads";
        EXPECT_TRUE(two_generations(true) == one_by_one) << threads << " threads, one by one";
    }
}

TEST(Population, AFailingSpliceLeavesTheChildrenBeforeItOnEveryThreadCount) {
    // 2000 parents; one of them has chromosomes that start at position 5, which no gamete
    // can be spliced from.
    std::ostringstream text;
    text << "population_size 2000\nchromosome_pair_count 1\n\n";
    for (uint32_t k = 0; k < 2000; ++k) {
        // Organism 1234 is the odd one: both its chromosomes begin at 5, so positions 0 to 4 are
        // not covered. It is a valid dump, and the error comes only when a gamete is made from it.
        const std::string start = k == 1234 ? "5" : "0";
        text << "+ { (" << start << ',' << 2 * k << ") }\n- { (" << start << ',' << 2 * k + 1
             << ") }\n\n";
    }
    const PopulationPtrs parents = {
        std::make_shared<Population_ChromosomePairs>(from_dump(text.str()))};
    const PopulationDataPtrs datas = plain_data(parents);
    // 5000 children need 10000 parents out of 2000 organisms, so organism 1234 is expected about 5
    // times, and the first time should come well before the end.
    const Config config = make_config(5000, 1, 0, "{<1|0,,0,>}");

    auto children_with = [&](int threads, std::string &error) {
        ThreadCount count(threads);
        Random::seed(99);
        // Created outside the call that throws, so the partly filled population survives the error
        // and can be examined by the caller.
        auto children = std::make_shared<Population_ChromosomePairs>("");
        error = error_of([&] {
            children->create_organisms(config, parents, datas, fixed_generators({100}, {}));
        });
        return children;
    };
    std::string expected_error;
    const auto expected = children_with(1, expected_error);
    ASSERT_EQ(expected_error, "[Chromosome::extract_haplotype_chunks()] Blech.");
    // The first child without chunks is the one that failed; those before it are complete.
    uint64_t failed = 0;
    // The bound comes first in the condition, so the search does not ask for child 5000 when no
    // child is empty.
    while (failed < 5000 && !expected->chromosome_pair_range(failed)[0].first.haplotype_chunks().empty())
        ++failed;
    // The lower bound makes sure there are complete children to compare, and the upper one that
    // the search stopped at a failed child and not at the end.
    ASSERT_GT(failed, 64u);
    ASSERT_LT(failed, 5000u);
    for (int threads : {2, 5, 16}) {
        std::string error;
        const auto children = children_with(threads, error);
        EXPECT_EQ(error, expected_error) << threads << " threads";
        // Stops before the failed child. What later children contain is not compared, so it may
        // depend on the number of threads.
        for (uint64_t k = 0; k < failed; ++k)
            ASSERT_TRUE(children->chromosome_pair_range(k).equals(expected->chromosome_pair_range(k)))
                << threads << " threads, child " << k;
    }
}

namespace {

// Generation `generation` of two populations from founders of three (2 pairs each, the first
// population's parents weighted by fitness), drawn from per-child streams of seed 3: every
// population's dump.
std::vector<std::string> per_child_generation(uint64_t size0, uint64_t size1,
                                              uint64_t generation = 1) {
    const RecombinationPositionGeneratorPtr uniform =
        std::make_shared<RecombinationPositionGenerator_Uniform>(
            "u", std::vector<RecombinationPositionGenerator_Uniform::ChromosomeInfo>{
                     {1000000, 3.0}, {500000, 1.0}});
    const RecombinationPositionGeneratorPtrs generators = {uniform, uniform};
    const PopulationPtrsPtr founder_populations = Population::create_populations(
        {make_config(900, 2, 0), make_config(700, 2, 2000), make_config(3, 2, 4000)}, {}, {},
        generators);
    // Weights run through 0 to 6, so organisms 0, 7, 14 and so on have weight 0 and cannot be
    // parents by "fit".
    std::vector<double> fitness(900);
    for (size_t k = 0; k < fitness.size(); ++k)
        fitness[k] = static_cast<double>(k % 7);
    const PopulationDataPtrs datas = {make_data(900, {{"fit", fitness}}), make_data(700),
                                      make_data(3)};
    // Only the numbers of children vary between calls. Founders, fitness and distributions stay
    // the same, so a child that differs between two calls does so because of its size arguments or
    // generation.
    const std::vector<Config> configs = {make_config(size0, 2, 0, "{<0.7|0,fit,0,fit><0.3|0,,1,>}"),
                                         make_config(size1, 2, 0, "{<1|1,,2,>}")};
    // Passing the address of this object selects the per-child streams. No call to Random::seed is
    // needed here, as the key is the seed and generation set below together with the child's
    // place.
    Population::ChildStreams streams;
    streams.seed = 3;
    streams.generation = generation;
    const PopulationPtrsPtr children = Population::create_populations(
        configs, *founder_populations, datas, generators, {}, &streams);
    std::vector<std::string> dumps;
    for (const PopulationPtr &population : *children)
        dumps.push_back(dump_of(*population));
    return dumps;
}

// The chromosome lines of the first `organisms` organisms of a dump (without its header).
std::string first_organisms(const std::string &dump, size_t organisms) {
    // The first blank line ends the header, so the result does not contain the population size,
    // which differs between the dumps being compared.
    const size_t start = dump.find("\n\n") + 2;
    size_t at = start;
    // Each organism ends with a blank line, so every step moves past one organism, however many
    // chromosome pairs it has. The dump must hold at least the number asked for.
    for (size_t k = 0; k < organisms; ++k)
        at = dump.find("\n\n", at) + 2;
    return dump.substr(start, at - start);
}

} // namespace

TEST(Population, PerChildStreamsMakeEachChildFromItsKeyAlone) {
    std::vector<std::string> expected;
    {
        ThreadCount count(1);
        Random::seed(1);
        expected = per_child_generation(2500, 300);
        // The process-wide engine is not drawn from.
        const double next = Random::uniform_01();
        // Draws again from the same seed: the value matches only if the generation above left the
        // engine where the first seeding put it.
        Random::seed(1);
        EXPECT_EQ(Random::uniform_01(), next);
    }
    ASSERT_EQ(expected.size(), 2u);
    for (int threads : {2, 5, 16}) {
        ThreadCount count(threads);
        EXPECT_TRUE(per_child_generation(2500, 300) == expected) << threads << " threads";
    }
    // A child is the same whatever the size of its population and of those before it.
    const std::vector<std::string> smaller = per_child_generation(100, 40);
    EXPECT_TRUE(first_organisms(smaller[0], 100) == first_organisms(expected[0], 100));
    // The second population follows 100 children here and 2500 in the reference, so a stream
    // numbered through all populations would give other children.
    EXPECT_TRUE(first_organisms(smaller[1], 40) == first_organisms(expected[1], 40));
    // Another generation has other streams.
    EXPECT_NE(per_child_generation(100, 40, 2)[0], smaller[0]);
}

TEST(Population, PerChildStreamsFailWithTheErrorOfTheFirstFailingChild) {
    const auto previous = founders({4, 1}, {0, 100});
    const PopulationDataPtrs datas = {make_data(4), make_data(1)};
    // Names population 2 because the failing entries use index 1, which holds a single organism.
    const std::string no_second = "[Population::create_organisms()] No second parent distinct "
                                  "from the first in population 2";
    const RecombinationPositionGeneratorPtr whole =
        std::make_shared<RecombinationPositionGenerator_Trivial>("t");
    const RecombinationPositionGeneratorPtrs trivial = {whole, whole};
    // In the first case the third configuration also has a bad index, 2 with only two populations,
    // but the failure in the second must win. The second case has the bad index alone and reports
    // it. In the last, about 3 of 3000 children are expected to draw the failing entry, so the
    // error arises among many that succeed.
    const struct {
        std::vector<Config> configs;
        std::string message;
    } cases[] = {
        // A draw fails in the second population (every child of it), a set-up in the third.
        {{make_config(3000, 1, 0, "{<1|0,,0,>}"), make_config(10, 1, 0, "{<1|1,,1,>}"),
          make_config(10, 1, 0, "{<1|2,,0,>}")},
         no_second},
        {{make_config(3000, 1, 0, "{<1|0,,0,>}"), make_config(10, 1, 0, "{<1|2,,0,>}")},
         "[Population::create_organisms()] Indices out of bounds."},
        // Only the rare entry fails: the first child that draws it.
        {{make_config(3000, 1, 0, "{<0.999|0,,0,><0.001|1,,1,>}")}, no_second},
    };
    for (const auto &c : cases) {
        // The same message is required with one thread and with five, where a later failure may
        // happen earlier in time.
        for (int threads : {1, 5}) {
            ThreadCount count(threads);
            Population::ChildStreams streams;
            streams.seed = 8;
            streams.generation = 1;
            EXPECT_EQ(error_of([&] {
                          Population::create_populations(c.configs, *previous, datas, trivial, {},
                                                         &streams);
                      }),
                      c.message)
                << threads << " threads";
        }
    }
}
