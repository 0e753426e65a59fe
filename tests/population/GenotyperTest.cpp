#include "population/Genotyper.hpp"

#include "population/Population.hpp"
#include "population/PopulationTestSupport.hpp"
#include "variants/VariantIndicatorImplementation.hpp"

#include <gtest/gtest.h>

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
