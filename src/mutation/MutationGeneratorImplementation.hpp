#ifndef VARSK_MUTATION_MUTATIONGENERATORIMPLEMENTATION_HPP
#define VARSK_MUTATION_MUTATIONGENERATORIMPLEMENTATION_HPP

// The configurable mutation models: mutations at one locus with a fixed chance per chromosome,
// or anywhere in stretches of the genome with a per-site rate that follows a trajectory. Every
// event sets allele 1.

#include "demography/Trajectory.hpp"
#include "genome/Locus.hpp"
#include "mutation/MutationGenerator.hpp"

#include <cstdint>
#include <string>
#include <vector>

/// Each of the 2N chromosome copies mutates at the locus with chance mu per generation (a
/// Poisson number of distinct copies with mean 2N mu).
class MutationGenerator_SingleLocus : public MutationGenerator {
public:
    explicit MutationGenerator_SingleLocus(const std::string &id,
                                           const Locus &locus = Locus("id_dummy", 0, 0),
                                           double mu = 0)
        : MutationGenerator(id), locus_(locus), mu_(mu) {}

    std::string class_name() const override { return "MutationGenerator_SingleLocus"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;
    MutationInfos generate_mutations(const Population &population, uint64_t generation,
                                     uint64_t population_index) const override;

private:
    Locus locus_; ///< the mutating site
    double mu_;   ///< mutation chance per chromosome copy per generation, >= 0
};

/// Mutations over regions [locus position, locus position + length) of one chromosome each:
/// a Poisson number of distinct (chromosome copy, site) pairs with mean rate x length x 2N.
class MutationGenerator_Regions : public MutationGenerator {
public:
    struct RegionInfo {
        Locus locus;        ///< first site of the region
        uint64_t length;    ///< number of sites
        TrajectoryPtr rate; ///< per site and chromosome copy, by generation and population
    };

    explicit MutationGenerator_Regions(const std::string &id,
                                       const std::vector<RegionInfo> &regions = {})
        : MutationGenerator(id), regions_(regions) {}

    std::string class_name() const override { return "MutationGenerator_Regions"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;
    MutationInfos generate_mutations(const Population &population, uint64_t generation,
                                     uint64_t population_index) const override;

    const std::vector<RegionInfo> &regions() const { return regions_; }

private:
    std::vector<RegionInfo> regions_; ///< in configuration order
};

#endif
