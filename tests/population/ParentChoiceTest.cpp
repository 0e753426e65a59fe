// The choice of the second parent when one organism holds nearly all the fitness of its
// population: repeated draws would then nearly always give the first parent again, and the
// choice falls back to one exact draw from the other organisms' weights. These cases reach that
// fallback with three or more organisms, where a search that lands on the wrong stretch of the
// running sums draws an organism that has no weight or never draws one that has.

#include "population/Population.hpp"

#include "population/PopulationTestSupport.hpp"
#include "random/Random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using population_test::fixed_generators;
using population_test::make_data;

namespace {

// Founders of one population of the given size, organism k with ids 2k and 2k + 1.
PopulationPtrsPtr founders(uint64_t size) {
    Population::Config config;
    config.population_size = size;
    config.chromosome_pair_count = 1;
    return Population::create_populations({config}, {}, {}, fixed_generators());
}

// Children of the founders, both parents drawn from population 0 by the fitness "fit".
PopulationPtrsPtr children_of(const PopulationPtrs &parents, const std::vector<double> &fitness,
                              uint64_t count) {
    Population::Config config;
    config.population_size = count;
    config.chromosome_pair_count = 1;
    std::istringstream("{<1|0,fit,0,fit>}") >> config.mating_distribution;
    const PopulationDataPtrs datas = {
        make_data(parents.front()->population_size(), {{"fit", fitness}})};
    return Population::create_populations({config}, parents, datas, fixed_generators());
}

// The organism whose first chromosome the child's chromosome copies: without crossovers the
// child's first chromosome is its first parent's first, its second its second parent's first.
uint64_t parent_of(const Population &children, uint64_t child, bool second) {
    const ChromosomePair &pair = children.chromosome_pair_range(child)[0];
    return (second ? pair.second : pair.first).haplotype_chunks().front().id / 2;
}

} // namespace

TEST(ParentChoice, EveryOrganismWithWeightCanBeTheSecondParentBesideOneThatHoldsNearlyAll) {
    // The heavy organism is the first parent of nearly every child; the others' weights are
    // tiny beside it but exact in the running sums, so the second parent is drawn among them in
    // proportion to their weights, and never an organism of weight 0.
    const double heavy = 1e15;
    const struct {
        std::vector<double> fitness;
        uint64_t first; // the heavy organism
    } cases[] = {
        {{heavy, 1, 1}, 0},    {{1, heavy, 1}, 1},
        {{1, 3, heavy}, 2},    {{heavy, 0, 3, 1}, 0},
        {{1, heavy, 0, 1}, 1}, {{0, 2, heavy, 0, 2}, 2},
        {{0, 1, 0, heavy}, 3}, {{2, 0, 0, heavy, 0, 0, 1, 1}, 3},
    };
    const uint64_t children = 800;
    for (const auto &c : cases) {
        std::ostringstream label;
        for (double value : c.fitness)
            label << value << ' ';
        SCOPED_TRACE(label.str());
        const PopulationPtrsPtr parents = founders(c.fitness.size());
        Random::seed(17);
        const PopulationPtrsPtr next = children_of(*parents, c.fitness, children);

        double others = 0;
        for (size_t k = 0; k < c.fitness.size(); ++k)
            if (k != c.first)
                others += c.fitness[k];
        std::vector<double> counts(c.fitness.size(), 0);
        for (uint64_t child = 0; child < children; ++child) {
            ASSERT_EQ(parent_of(*next->front(), child, false), c.first);
            ++counts[parent_of(*next->front(), child, true)];
        }
        for (size_t k = 0; k < c.fitness.size(); ++k) {
            const double p = k == c.first ? 0 : c.fitness[k] / others;
            if (p == 0) {
                EXPECT_EQ(counts[k], 0) << "organism " << k;
                continue;
            }
            EXPECT_GT(counts[k], 0) << "organism " << k;
            // 4 binomial standard errors of the observed frequency.
            const double tolerance = 4 * std::sqrt(p * (1 - p) / children);
            EXPECT_NEAR(counts[k] / children, p, tolerance) << "organism " << k;
        }
    }
}
