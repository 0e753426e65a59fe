#ifndef VARSK_POPULATION_POPULATIONDATA_HPP
#define VARSK_POPULATION_POPULATIONDATA_HPP

// What is derived from one population per generation: genotypes at the requested loci and
// the values of every quantitative trait, keyed by trait id.

#include "genome/Locus.hpp"
#include "population/DataVector.hpp"
#include "population/Genotype.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct GenotypeData {
    std::vector<Genotype> genotypes; ///< one per organism, in organism order

    /// Frequency of allele 1 among the 2N chromosomes (NaN without genotypes).
    double allele_frequency() const;
};

using GenotypeDataPtr = std::shared_ptr<GenotypeData>;

class GenotypeMap : public std::map<Locus, GenotypeDataPtr> {
public:
    /// The data stored for the locus; throws when missing or null.
    const GenotypeDataPtr& get(const Locus& locus) const;
};

using GenotypeMapPtr = std::shared_ptr<GenotypeMap>;

class TraitValueMap : public std::map<std::string, DataVectorPtr> {
public:
    /// The values stored under the trait id; throws when missing or null.
    const DataVectorPtr& get(const std::string& id) const;
};

using TraitValueMapPtr = std::shared_ptr<TraitValueMap>;

struct PopulationData {
    PopulationData();

    uint64_t generation;            ///< the generation the data belongs to
    uint64_t population_index;      ///< index of the population within its generation
    uint64_t population_size;       ///< number of organisms
    GenotypeMapPtr genotypes;       ///< genotypes at the requested loci
    TraitValueMapPtr trait_values;  ///< trait id -> one value per organism
    /// Trait id -> each organism's genetic value, summed while the population was made and
    /// taken by that trait when it calculates its values (see QuantitativeTrait::OrganismSums);
    /// null when there are none.
    TraitValueMapPtr genetic_values;
};

using PopulationDataPtr = std::shared_ptr<PopulationData>;
using PopulationDataPtrs = std::vector<PopulationDataPtr>;
using PopulationDataPtrsPtr = std::shared_ptr<PopulationDataPtrs>;

#endif
