#ifndef VARSK_TRAITS_QUANTITATIVETRAIT_HPP
#define VARSK_TRAITS_QUANTITATIVETRAIT_HPP

// A quantitative trait computes one value per organism every generation from the genotypes
// and earlier trait values in the population data, and stores them under its own id.
// Fitness functions are traits too: their values weight parent choice.

#include "core/Configurable.hpp"
#include "genome/Locus.hpp"
#include "population/PopulationData.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QuantitativeTrait : public Configurable {
public:
    explicit QuantitativeTrait(const std::string& id) : Configurable(id) {}

    std::string class_name() const override;
    Parameters parameters() const override;
    void configure(const Parameters& parameters, const Registry& registry) override;

    /// The loci at which the trait needs genotypes.
    const Loci& loci() const { return loci_; }

    /// Traits whose values this one stores as its own, computing them itself when the run has
    /// not yet (composite members); a run that lists one must list it before this trait.
    virtual std::vector<std::string> member_traits() const { return {}; }

    /// Computes and stores the values for one population.
    virtual void calculate_trait_values(const PopulationDataPtr& population_data) const;
    /// Computes and stores the values for every population of a generation; fails when a
    /// population already holds values under this trait's id.
    virtual void calculate_trait_values(const PopulationDataPtrs& population_datas) const;

    /// Genetic values formed organism by organism while a population is made (on the threads
    /// that make it), from genotypes formed the same way; calculate_trait_values then takes
    /// them instead of summing again.
    class OrganismSums {
    public:
        virtual ~OrganismSums() = default;
        /// The organism's value, once its genotypes are in place; organisms may be added on
        /// different threads at once, each once.
        virtual void add(uint64_t organism) = 0;
        /// Once every organism was added: leaves the values in data's genetic_values for
        /// calculate_trait_values, unless some sum met a genotype it refuses (the values are
        /// then summed again, and refused, as ever).
        virtual void finish(PopulationData& data) = 0;
    };
    /// Sums for a population of population_size organisms whose genotypes will be in
    /// genotypes, filled organism by organism; null when this trait has none or needs loci
    /// that genotypes lacks.
    virtual std::unique_ptr<OrganismSums> organism_sums(const GenotypeMap& genotypes,
                                                        uint64_t population_size) const {
        (void)genotypes;
        (void)population_size;
        return nullptr;
    }

protected:
    Loci loci_; ///< filled while configured or initialized
};

using QuantitativeTraitPtr = std::shared_ptr<QuantitativeTrait>;
using QuantitativeTraitPtrs = std::vector<QuantitativeTraitPtr>;

#endif
