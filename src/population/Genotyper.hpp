#ifndef VARSK_POPULATION_GENOTYPER_HPP
#define VARSK_POPULATION_GENOTYPER_HPP

// Turns founder ids into genotypes: at each requested locus, finds the chunk covering it on
// both chromosomes of every organism and asks the variant indicator for the chunks' alleles.
// Stateless; one instance serves the whole run.

#include "genome/ChromosomePairRange.hpp"
#include "genome/Locus.hpp"
#include "population/Genotype.hpp"
#include "population/PopulationData.hpp"

class Population;
class VariantIndicator;

class Genotyper {
public:
    /// The genotype of the organism whose pairs are range; alleles must lie in 0-7.
    Genotype genotype(const Locus &locus, ChromosomePairRange range,
                      const VariantIndicator &variant_indicator) const;

    /// Stores one GenotypeData per locus (one genotype per organism, in organism order) in
    /// genotype_map, replacing earlier entries of those loci.
    void genotype(const Loci &loci, const Population &population,
                  const VariantIndicator &variant_indicator, GenotypeMap &genotype_map) const;
};

#endif
