#ifndef VARSK_APP_SIMULATIONBUILDER_GENERIC_HPP
#define VARSK_APP_SIMULATIONBUILDER_GENERIC_HPP

// Turns a configuration file into a ready SimulatorConfig: reads and configures every object
// block, applies the command-line overrides, fills in default components, creates the output
// directory, seeds the random number service, initializes the objects and writes the echo
// files. After a complete run it leaves the seed of the next run in the working directory.

#include "core/Configurable.hpp"
#include "core/Parameters.hpp"
#include "core/StartupContext.hpp"
#include "sim/SimulatorConfig.hpp"

#include <cstddef>
#include <string>
#include <vector>

class LineReader;

class SimulationBuilder_Generic {
public:
    /// Throws when the file name is empty.
    SimulationBuilder_Generic(const std::string &config_filename,
                              const Parameters &parameters_command_line);

    /// Runs every start-up step in order and returns the finished configuration.
    SimulatorConfigPtr create_simulator_config() const;

    /// Writes a seed drawn from the random number service to "varsk.seed" in the working
    /// directory; a failure is a warning only.
    void write_new_seed() const;

    static constexpr const char *seed_filename = "varsk.seed";
    static constexpr const char *simconfig_filename = "varsk.simconfig.txt";
    static constexpr const char *vi_filename = "varsk.vi.txt";
    /// The most files an include chain may hold, the top-level file included.
    static constexpr std::size_t include_depth_limit = 64;
    /// The longest chain of objects referring to one another (a composite trajectory of a
    /// composite trajectory ...) that a configuration may build.
    static constexpr std::size_t reference_depth_limit = 256;

private:
    std::string config_filename_;
    Parameters parameters_command_line_;
};

/// Reads the configuration file (and its includes) and returns every configured object in
/// declaration order.
ConfigurablePtrs instantiate_and_configure_objects(const std::string &filename);

/// Reads one file into the registry and object list; include lines recurse.
void instantiate_and_configure_objects_aux(const std::string &filename,
                                           Configurable::Registry &registry,
                                           ConfigurablePtrs &objects);

/// As above; files_being_read holds the files of the include chain that leads to this one,
/// so that a file including itself (directly or not) is refused instead of read forever.
void instantiate_and_configure_objects_aux(const std::string &filename,
                                           Configurable::Registry &registry,
                                           ConfigurablePtrs &objects,
                                           std::vector<std::string> &files_being_read);

/// Reads the rest of the block that header_line opens, then creates, configures and
/// registers its object; errors are rethrown with the block's context.
void parse_object(const std::string &header_line, LineReader &lines,
                  Configurable::Registry &registry, ConfigurablePtrs &objects);

/// Creates the object of the keyword and configures and registers it; an unknown keyword
/// is a warning and creates nothing.
void create_configurable_object(const std::string &keyword, const std::string &id,
                                const Parameters &parameters, Configurable::Registry &registry,
                                ConfigurablePtrs &objects);

/// Checks the id, configures the object, warns about unread parameters, registers it.
void configure_and_register_object(const ConfigurablePtr &object, const std::string &keyword,
                                   const std::string &id, const Parameters &parameters,
                                   Configurable::Registry &registry, ConfigurablePtrs &objects);

/// What every object's initialize reads of the configuration: its output directory, the shape of
/// its demography, whether it mutates and the traits it computes.
StartupContext startup_context(const SimulatorConfig &config);

/// "context:", the header line and the block's parameter lines, for warnings and errors.
std::string context(const std::string &keyword, const std::string &id,
                    const Parameters &parameters);

#endif
