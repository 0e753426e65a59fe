#ifndef VARSK_SIM_SIMULATORCONFIG_HPP
#define VARSK_SIM_SIMULATORCONFIG_HPP

// The top-level configuration object: names the components of a run and holds the run-wide
// settings. It is the last object of every configuration file and always has the reserved id.

#include "core/Configurable.hpp"
#include "demography/PopulationConfigGenerator.hpp"
#include "mutation/MutationGenerator.hpp"
#include "recombination/RecombinationPositionGenerator.hpp"
#include "reporting/Reporter.hpp"
#include "traits/QuantitativeTrait.hpp"
#include "variants/VariantIndicator.hpp"

#include <cstdint>
#include <memory>
#include <string>

class SimulatorConfig : public Configurable {
public:
    static constexpr const char* reserved_id = "simconfig_!@#$_";

    explicit SimulatorConfig(const std::string& id = reserved_id) : Configurable(id) {}

    std::string class_name() const override { return "SimulatorConfig"; }
    Parameters parameters() const override;
    void configure(const Parameters& parameters, const Registry& registry) override;
    void write_child_configurations(std::ostream& os,
                                    std::set<std::string>& ids_written) const override;

    uint32_t seed = 0;                 ///< seed of the random number service
    std::string output_directory;      ///< must not exist before the run
    bool write_popconfig = false;      ///< write varsk.popconfig.txt
    bool write_vi = false;             ///< write varsk.vi.txt at start-up
    bool seed_not_given = false;       ///< no "seed": take it from the seed file or the clock
    /// Where the draws of children come from: "single" (the process-wide engine, child after
    /// child) or "per_child" (a counter-based stream per child, drawn on every thread).
    std::string random_streams = "single";
    PopulationConfigGeneratorPtr population_config_generator;
    RecombinationPositionGeneratorPtrs recombination_position_generators;
    VariantIndicatorPtr variant_indicator;
    QuantitativeTraitPtrs quantitative_traits;
    MutationGeneratorPtr mutation_generator;
    ReporterPtrs reporters;
};

using SimulatorConfigPtr = std::shared_ptr<SimulatorConfig>;

#endif
