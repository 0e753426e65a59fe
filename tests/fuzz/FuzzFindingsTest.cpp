// The faults that fuzzing found, each pinned with the message the input now ends in.

#include "genome/Locus.hpp"
#include "population/Population.hpp"
#include "random/Random.hpp"
#include "recombination/RecombinationPositionGeneratorImplementation.hpp"
#include "support/TestSupport.hpp"
#include "variants/MSFormat.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

using test_support::error_of;

namespace {

TEST(FuzzFindings, MsSiteCountBeyondMemoryIsRefusedBeforeAllocating) {
    // Found by fuzzing: without a positions line the sites were allocated as zeros, and a
    // count of 10^15 asked for 8 PB (an abort under the address sanitizer).
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"//\nsegsites: 999999999999999\n1\n0\n",
         "[operator>>(MSFormat)] Invalid segsites: 999999999999999"},
        {"ms 4 2!-t 5\n1234//\nsegsites: 999999999999999 2!-t 5\n1234//\nsegsi9999999993\n"
         "positiins: 0.1 0.5. 905 0.90\n1\n0\n",
         "[operator>>(MSFormat)] Invalid segsites: 999999999999999"},
        // Found by fuzzing: 2 * 10^9 sites without positions asked for 16 GB of zeros.
        {"ms 4 2!-4//\nsegsites: 00000002076716321 5679999\n1\n",
         "[operator>>(MSFormat)] Invalid segsites: 2076716321"},
        {"segsites: 40\n0101\n", "[operator>>(MSFormat)] Invalid segsites: 40"},
    };
    for (const auto &c : cases) {
        std::istringstream in(c.text);
        MSFormat ms;
        EXPECT_EQ(error_of([&] { in >> ms; }), c.message);
    }
    // Counts the text can describe still read, with the sites at position 0.
    std::istringstream small("segsites: 3\n010\n");
    MSFormat ms;
    small >> ms;
    EXPECT_EQ(ms.segsites(), 3u);
}

TEST(FuzzFindings, ListLocusIdsTakeOnlyDigitsBetweenTheBrackets) {
    // Found by fuzzing: "sites[2<tab><NUL>...]" resolved to sites[2] under an id with blanks,
    // and the configuration echo wrote a block header that read back as another id.
    Configurable::Registry registry;
    auto sites = std::make_shared<LocusList>("sites");
    Parameters parameters;
    for (const char *line : {"chromosome:position = 1 100", "chromosome:position = 1 200",
                             "chromosome:position = 2 300"})
        parameters.parse(line);
    sites->configure(parameters, registry);
    registry.registry["sites"] = sites;

    const std::string found = registry.get<Locus>("sites[2]")->object_id();
    EXPECT_EQ(found, "sites[2]");
    EXPECT_EQ(registry.get<Locus>("sites[02]")->position, 300u);
    for (const std::string &id :
         {std::string("sites[2\t\v]"), std::string("sites[2 x]"), std::string("sites[2x]"),
          std::string("sites[]"), std::string("sites[ 2]")})
        EXPECT_EQ(error_of([&] { registry.get<Locus>(id); }),
                  Configurable::Registry::not_found_message(id))
            << id;
    EXPECT_THROW(registry.get<Locus>(std::string("sites[2\t\0\0\0]", 12)), std::runtime_error);
}

TEST(FuzzFindings, ASecondParentIsFoundWhenOneOrganismHoldsNearlyAllFitness) {
    // Found by fuzzing: two organisms with fitness 1 and 1e-12 under a mating entry that draws
    // both parents from their population; drawing the second parent until it differed from the
    // first would have taken about 10^12 draws per child.
    const RecombinationPositionGeneratorPtrs generators(
        2, std::make_shared<RecombinationPositionGenerator_Trivial>("rpg"));
    Population::Config founders;
    founders.population_size = 2;
    founders.chromosome_pair_count = 1;
    const PopulationPtrsPtr previous =
        Population::create_populations({founders}, {}, {}, generators);

    auto run = [&](double small_fitness) {
        auto data = std::make_shared<PopulationData>();
        data->population_size = 2;
        auto fitness = std::make_shared<DataVector>();
        fitness->assign({1.0, small_fitness});
        (*data->trait_values)["fitness"] = fitness;
        Population::Config children;
        children.population_size = 20;
        children.chromosome_pair_count = 1;
        std::istringstream("{<1|0,fitness,0,fitness>}") >> children.mating_distribution;
        Random::seed(3);
        return Population::create_populations({children}, *previous, {data}, generators);
    };

    const PopulationPtrsPtr next = run(1e-12);
    for (const auto &pair_range : *next->front()) {
        // Organism 0 (ids 0, 1) must be one parent and organism 1 (ids 2, 3) the other.
        const uint32_t first = pair_range[0].first.haplotype_chunks().front().id / 2;
        const uint32_t second = pair_range[0].second.haplotype_chunks().front().id / 2;
        EXPECT_NE(first, second);
    }
    // A weight too small to change the running sum leaves no other parent at all.
    EXPECT_EQ(error_of([&] { run(1e-300); }),
              "[Population::create_organisms()] No second parent distinct from the first in "
              "population 1");
}

} // namespace
