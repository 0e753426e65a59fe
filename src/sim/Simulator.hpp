#ifndef VARSK_SIM_SIMULATOR_HPP
#define VARSK_SIM_SIMULATOR_HPP

// The generation loop: makes generations 0 to G from a finished configuration, each time
// creating the populations, applying mutations, genotyping the loci that traits and reporters
// need, computing trait values and updating the reporters; then one final reporter update.

#include "population/Genotyper.hpp"
#include "population/Population.hpp"
#include "population/PopulationData.hpp"
#include "sim/SimulatorConfig.hpp"
#include "traits/QuantitativeTrait.hpp"

#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

class Simulator {
public:
    /// Copies the configuration (sharing its components); throws when it lacks a population
    /// config generator or a variant indicator.
    explicit Simulator(const SimulatorConfig &config);

    /// Makes every generation 0 to G, writing "varsk.popconfig.txt" when configured.
    void simulate_all();
    /// Makes the generation numbered current_generation() and advances it by one.
    void simulate_single_generation();
    /// Calls every reporter once more with is_final set, on the latest generation.
    void update_final();

    uint64_t current_generation() const { return current_generation_; }
    /// Generations between two "[Simulator] Generation " progress lines.
    uint64_t progress_interval() const { return progress_interval_; }
    const PopulationPtrs &populations() const { return *populations_; }
    const PopulationDataPtrs &population_datas() const { return *population_datas_; }

    /// 1 below G = 100, then a tenth of the largest power of ten not above G, at most 10000.
    static uint64_t progress_interval_for(uint64_t generation_count);

private:
    /// The generator's configs of the generation; running out of memory is said by name.
    std::vector<Population::Config> population_configs(uint64_t generation) const;
    void apply_mutations(const PopulationPtrs &populations, uint64_t generation);
    Loci loci_to_genotype(uint64_t generation, uint64_t generation_count) const;
    /// Adds the positions of loci that chromosomes do not carry yet to the tracked sets.
    void track_loci(const Loci &loci);

    /// What is formed organism by organism while one population is made: its genotypes at the
    /// loci that can be, and the genetic values of the traits those loci serve.
    struct OrganismPass {
        std::unique_ptr<Genotyper::OrganismPass> genotypes;
        std::vector<std::unique_ptr<QuantitativeTrait::OrganismSums>> sums;
    };
    using OrganismPasses = std::vector<OrganismPass>;
    /// One pass per config, for the loci of the generation.
    void prepare_organism_passes(const std::vector<Population::Config> &configs, const Loci &loci,
                                 OrganismPasses &passes) const;

    SimulatorConfig config_;
    Genotyper genotyper_;
    uint64_t current_generation_;            ///< the generation the next call makes
    PopulationPtrsPtr populations_;          ///< the latest generation
    PopulationDataPtrsPtr population_datas_; ///< its data, one entry per population
    uint64_t progress_interval_;
    std::ofstream popconfig_log_; ///< open only during simulate_all
    /// Positions whose founder ids chromosomes carry, by chromosome pair: every locus
    /// genotyped so far, unless a pair has had too many (then none for that pair).
    std::vector<std::vector<uint32_t>> tracked_;
    std::vector<bool> untracked_pairs_;
};

#endif
