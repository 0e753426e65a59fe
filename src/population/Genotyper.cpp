#include "population/Genotyper.hpp"

#include "population/Allocation.hpp"
#include "population/Population.hpp"
#include "variants/VariantIndicator.hpp"

#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// The genotype byte holds four bits per allele, and values above 7 in the first half break
// the signed read-back, so larger alleles are refused rather than stored corrupted.
unsigned int checked_allele(unsigned int allele, const Locus &locus) {
    if (allele > 7) {
        std::ostringstream message;
        message << "[Genotyper] Allele value " << allele << " out of range 0-7 at locus " << locus;
        throw std::runtime_error(message.str());
    }
    return allele;
}

} // namespace

Genotype Genotyper::genotype(const Locus &locus, ChromosomePairRange range,
                             const VariantIndicator &variant_indicator) const {
    if (locus.chromosome_pair_index >= range.size())
        throw std::runtime_error(
            "[Genotyper::genotype(ChromosomePairRange) chromosome_pair_index out of range.");
    const ChromosomePair &pair = range[static_cast<size_t>(locus.chromosome_pair_index)];
    const uint32_t first_id = pair.first.find_haplotype_chunk(locus.position, 0)->id;
    const uint32_t second_id = pair.second.find_haplotype_chunk(locus.position, 0)->id;
    const unsigned int second = checked_allele(variant_indicator(second_id, locus), locus);
    const unsigned int first = checked_allele(variant_indicator(first_id, locus), locus);
    return genotype_make_pair(first, second);
}

void Genotyper::genotype(const Loci &loci, const Population &population,
                         const VariantIndicator &variant_indicator,
                         GenotypeMap &genotype_map) const {
    const uint64_t organisms = population.population_size();
    const std::string what = "loci of genotypes for " + std::to_string(organisms) + " organisms";
    const uint64_t bytes =
        Allocation::checked_bytes("Genotyper", what, loci.size(), organisms * sizeof(Genotype));
    for (const Locus &locus : loci) {
        auto data = std::make_shared<GenotypeData>();
        try {
            data->genotypes.reserve(static_cast<size_t>(organisms));
        } catch (const std::bad_alloc &) {
            Allocation::fail("Genotyper", what, loci.size(), bytes, "out of memory");
        }
        for (auto it = population.begin(), stop = population.end(); it != stop; ++it)
            data->genotypes.push_back(genotype(locus, *it, variant_indicator));
        genotype_map[locus] = data;
    }
}
