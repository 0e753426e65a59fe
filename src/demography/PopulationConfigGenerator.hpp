#ifndef VARSK_DEMOGRAPHY_POPULATIONCONFIGGENERATOR_HPP
#define VARSK_DEMOGRAPHY_POPULATIONCONFIGGENERATOR_HPP

// The demography of a run: for every generation one Population::Config per population. Its
// shared settings (generation count, population count, chromosome pair count and lengths)
// are read by other components at initialization.

#include "core/Configurable.hpp"
#include "population/Population.hpp"
#include "population/PopulationData.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PopulationConfigGenerator : public Configurable {
public:
    explicit PopulationConfigGenerator(const std::string& id) : Configurable(id) {}

    std::string class_name() const override;
    /// The shared parameters.
    Parameters parameters() const override;
    /// Reads the shared parameters.
    void configure(const Parameters& parameters, const Registry& registry) override;

    /// The configs of the generation; population_datas is the previous generation's data
    /// (empty for generation 0). Must give the same result when called again.
    virtual std::vector<Population::Config>
    population_configs(uint64_t generation, const PopulationDataPtrs& population_datas) const = 0;

    uint64_t generation_count() const { return generation_count_; }
    uint64_t population_count() const { return population_count_; }
    uint64_t chromosome_pair_count() const { return chromosome_pair_count_; }
    const std::vector<uint32_t>& chromosome_lengths() const { return chromosome_lengths_; }
    /// The fitness functions named by "fitness_function".
    std::vector<std::string> quantitative_traits_used() const override;

    /// The first founder haplotype id that no founder of generation 0 uses.
    uint32_t min_unused_id() const;

protected:
    /// Reads "chromosome_lengths" when present; its count must equal the pair count.
    void read_chromosome_lengths(const Parameters& parameters);

    uint64_t generation_count_ = 0;      ///< index of the last generation
    uint64_t population_count_ = 0;      ///< populations in every generation
    uint32_t id_offset_step_ = 0;        ///< 0: twice the population size
    uint64_t chromosome_pair_count_ = 0; ///< pairs per organism
    std::vector<uint32_t> chromosome_lengths_;            ///< empty when not given
    std::vector<std::string> fitness_functions_{""};      ///< one for all, or one per population
};

using PopulationConfigGeneratorPtr = std::shared_ptr<PopulationConfigGenerator>;

#endif
