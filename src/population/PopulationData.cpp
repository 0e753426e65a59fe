/*
 * Computes allele frequencies and provides checked lookups for the genotype and trait maps that
 * PopulationData owns. The lookups turn a missing key or a null pointer into an exception that
 * names the locus or id, so callers can dereference the result directly.
 */
#include "population/PopulationData.hpp"

#include <new>
#include <sstream>
#include <stdexcept>

double GenotypeData::allele_frequency() const {
    double total = 0;
    for (Genotype g : genotypes)
        total += genotype_sum(g);
    // Each organism carries two alleles, hence the half: genotype sums 0, 1 and 2 total 3, and 3 /
    // 3 * 0.5 gives 0.5.
    return total / static_cast<double>(genotypes.size()) * 0.5;
}

// The reference points into the map entry, so it must not outlive that entry.
const GenotypeDataPtr& GenotypeMap::get(const Locus& locus) const {
    auto it = find(locus);
    if (it == end()) {
        std::ostringstream message;
        message << "[GenotypeMap] Locus " << locus << " not found.";
        throw std::runtime_error(message.str());
    }
    if (!it->second) {
        std::ostringstream message;
        message << "[GenotypeMap] Null data at locus " << locus;
        throw std::runtime_error(message.str());
    }
    return it->second;
}

const DataVectorPtr& TraitValueMap::get(const std::string& id) const {
    auto it = find(id);
    if (it == end())
        throw std::runtime_error("[TraitValueMap] Quantitative trait id " + id + " not found.");
    if (!it->second)
        throw std::runtime_error("[TraitValueMap] Null data for id " + id);
    return it->second;
}

// Both maps start empty rather than null; genetic_values stays null until someone sets it.
PopulationData::PopulationData() : generation(0), population_index(0), population_size(0) {
    try {
        genotypes = std::make_shared<GenotypeMap>();
        trait_values = std::make_shared<TraitValueMap>();
    } catch (const std::bad_alloc &) {
        throw std::runtime_error("[PopulationData] Allocation error.");
    }
}
