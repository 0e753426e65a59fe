#ifndef VARSK_APP_EXPERIMENTSETUP_HPP
#define VARSK_APP_EXPERIMENTSETUP_HPP

// The start-up step of a truncation-selection experiment: the internal traits its mating
// entries name (sex, the males' values of the selected trait, the truncations and the fathers
// of each line) and, when it reports them, their reporter, added to the run right after the
// experiment is initialized, so that objects declared after it see them.

#include "core/StartupContext.hpp"
#include "demography/PopulationConfigGeneratorExperimental.hpp"
#include "sim/SimulatorConfig.hpp"

/// Builds the experiment's internal objects, initializes those that need it, and puts each in
/// place of an object of the same id in the configuration's traits or reporters (a run of its
/// own configuration echo lists them), or after them; context then lists the run's traits.
void add_experiment_objects(const PopulationConfigGenerator_TolvekExperiment &experiment,
                            SimulatorConfig &config, StartupContext &context);

#endif
