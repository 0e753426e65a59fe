#ifndef VARSK_DEMOGRAPHY_POPULATIONCONFIGGENERATORIMPLEMENTATION_HPP
#define VARSK_DEMOGRAPHY_POPULATIONCONFIGGENERATORIMPLEMENTATION_HPP

// The configurable demographies: configs replayed from a file, isolated populations of constant
// size, and populations sized by trajectories that exchange migrants (island and linear
// stepping-stone models).

#include "demography/PopulationConfigGenerator.hpp"
#include "demography/Trajectory.hpp"

#include <cstdint>
#include <string>
#include <vector>

/// Replays the generation blocks of a population config file: block g is generation g.
class PopulationConfigGenerator_File : public PopulationConfigGenerator {
public:
    /// With a non-empty file name the file is loaded at once.
    explicit PopulationConfigGenerator_File(const std::string &id,
                                            const std::string &filename = "");

    std::string class_name() const override { return "PopulationConfigGenerator_File"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    std::vector<Population::Config>
    population_configs(uint64_t generation,
                       const PopulationDataPtrs &population_datas) const override;
    /// The fitness functions that the file's mating distributions name.
    std::vector<std::string> quantitative_traits_used() const override;

private:
    void load_file();
    /// Refuses a mating distribution entry that names a population the generation before
    /// does not have.
    void check_mating_populations() const;

    std::string filename_;                                 ///< the config file read
    std::vector<std::vector<Population::Config>> configs_; ///< [generation][population]
};

/// A fixed number of isolated populations of one fixed size.
class PopulationConfigGenerator_ConstantSize : public PopulationConfigGenerator {
public:
    explicit PopulationConfigGenerator_ConstantSize(const std::string &id)
        : PopulationConfigGenerator(id) {}

    std::string class_name() const override { return "PopulationConfigGenerator_ConstantSize"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    std::vector<Population::Config>
    population_configs(uint64_t generation,
                       const PopulationDataPtrs &population_datas) const override;

private:
    uint64_t population_size_ = 0; ///< organisms per population
};

/// An explicit migration rate from one population into another.
struct MigrationRateTrajectoryInfo {
    uint64_t from = 0;        ///< 0-based source population index
    uint64_t to = 0;          ///< 0-based destination population index
    TrajectoryPtr trajectory; ///< the rate

    MigrationRateTrajectoryInfo() = default;
    /// Reads "trajectory_id from to" (populations counted from 1) and resolves the trajectory.
    MigrationRateTrajectoryInfo(const std::string &text, const Configurable::Registry &registry);

    /// "trajectory_id from to", populations counted from 1.
    std::string configuration() const;
};

/// Populations sized by a trajectory that exchange migrants: element [i][j] of the migration
/// rate matrix is the rate from population j into population i. The derived kinds choose which
/// pairs the default rate connects.
class PopulationConfigGenerator_IslandBase : public PopulationConfigGenerator {
public:
    explicit PopulationConfigGenerator_IslandBase(const std::string &id)
        : PopulationConfigGenerator(id) {}

    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;
    std::vector<Population::Config>
    population_configs(uint64_t generation,
                       const PopulationDataPtrs &population_datas) const override;

protected:
    /// Sets the matrix elements that the default migration rate connects.
    virtual void initialize_default_trajectories() = 0;

    TrajectoryPtr population_size_trajectory_; ///< size of population i at (g, i), rounded
    TrajectoryPtr migration_rate_default_;     ///< may be null
    std::vector<MigrationRateTrajectoryInfo> migration_rate_entries_; ///< in configuration order
    std::vector<std::vector<TrajectoryPtr>> migration_rate_matrix_;   ///< [to][from]

private:
    void build_migration_rate_matrix();
    /// Checks the sizes and rates of every generation of the run where that takes a bounded
    /// number of trajectory values, so that a fault shows before generation 0.
    void check_all_generations() const;
    uint64_t population_size(uint64_t generation, uint64_t population_index) const;
    double migration_rate(uint64_t generation, uint64_t to, uint64_t from) const;
    /// The rates from every population into population to (0 from itself); their sum.
    double immigration_rates(uint64_t generation, uint64_t to, std::vector<double> &rates) const;
    /// The parameter that set the rate from population from into population to, as written.
    std::string rate_source(uint64_t to, uint64_t from) const;
    /// A trajectory's failure to give a value, as this generator and its source name it.
    std::runtime_error trajectory_failure(const std::string &source, uint64_t generation,
                                          uint64_t population_index,
                                          const std::runtime_error &error) const;
};

/// Every population exchanges migrants with every other at the default rate.
class PopulationConfigGenerator_Island : public PopulationConfigGenerator_IslandBase {
public:
    explicit PopulationConfigGenerator_Island(const std::string &id)
        : PopulationConfigGenerator_IslandBase(id) {}

    std::string class_name() const override { return "PopulationConfigGenerator_Island"; }

protected:
    void initialize_default_trajectories() override;
};

/// Populations form a chain in index order; the default rate connects neighbours only.
class PopulationConfigGenerator_LinearSteppingStone : public PopulationConfigGenerator_IslandBase {
public:
    explicit PopulationConfigGenerator_LinearSteppingStone(const std::string &id)
        : PopulationConfigGenerator_IslandBase(id) {}

    std::string class_name() const override {
        return "PopulationConfigGenerator_LinearSteppingStone";
    }

protected:
    void initialize_default_trajectories() override;
};

#endif
