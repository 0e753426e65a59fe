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
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class SimulationBuilder_Generic {
public:
    /// Throws when the file name is empty.
    SimulationBuilder_Generic(const std::string &config_filename,
                              const Parameters &parameters_command_line);
    /// Gives back the seed it reserved when the run did not write the next one (see
    /// create_simulator_config).
    ~SimulationBuilder_Generic();
    SimulationBuilder_Generic(const SimulationBuilder_Generic &) = delete;
    SimulationBuilder_Generic &operator=(const SimulationBuilder_Generic &) = delete;

    /// Runs every start-up step in order and returns the finished configuration. Nothing is
    /// created in the output directory before the checks that need none have passed, and
    /// what start-up created is removed again when it fails. Without a seed given, the run
    /// takes its seed from the seed file (or the clock) and, under a lock of the working
    /// directory, leaves reserved_seed of it there, so that runs started together never use
    /// the same seed; a run that ends without write_new_seed puts back what it took, unless
    /// another run has taken the reserved seed meanwhile.
    SimulatorConfigPtr create_simulator_config() const;

    /// Writes a seed drawn from the random number service to "varsk.seed" in the working
    /// directory; a failure is a warning only.
    void write_new_seed() const;

    /// The seed a run that took seed from the seed file leaves there while it runs: a fixed
    /// mix of it, from 0 to 2^31 - 1 and never seed itself.
    static uint32_t reserved_seed(uint32_t seed);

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
    void initialize_random(SimulatorConfig &config) const;
    void give_back_reserved_seed() const;

    mutable std::string reserved_seed_text_; ///< what this run left in the seed file, or empty
    mutable std::string taken_seed_text_;    ///< the seed file's text before that
    mutable bool seed_file_was_there_ = false;
};

/// Where a block or a line was written.
struct SourcePlace {
    std::string file;
    uint64_t line = 0; ///< counted from 1
    /// "line N of file F".
    std::string text() const;
};

/// One object block as read: the header's keyword and id, the lines as written (for
/// messages), the parameters and the line of each parameter name.
struct ConfigurationBlock {
    std::string keyword;
    std::string id;
    SourcePlace place;              ///< the header line
    std::vector<std::string> lines; ///< header and lines of the block
    Parameters parameters;
    std::map<std::string, SourcePlace> parameter_places; ///< first line of each name
    std::vector<std::string> names_in_order;             ///< each name once, in line order
    std::set<std::string> names_without_equals;          ///< names of lines that had no "="
    /// The id as messages show it: empty for the SimulatorConfig's reserved id.
    std::string shown_id() const;
};

/// The configured objects of a configuration in declaration order, and where each was
/// declared.
struct ConfigurationRead {
    ConfigurablePtrs objects;
    std::map<std::string, SourcePlace> places; ///< object id -> header line
};

/// Reads the configuration file and its includes: each block becomes a configured object at
/// once, in order. A mistake (an unknown keyword, a parameter nothing reads, a block after the
/// SimulatorConfig, an error of an object's configure) ends the reading with its file and line.
ConfigurationRead read_configuration(const std::string &filename);

/// The objects of read_configuration.
ConfigurablePtrs instantiate_and_configure_objects(const std::string &filename);

/// What every object's initialize reads of the configuration: its output directory, the shape of
/// its demography, whether it mutates and the traits it computes.
StartupContext startup_context(const SimulatorConfig &config);

/// "context (line N of file F):" and the block's lines as written, for errors.
std::string context(const ConfigurationBlock &block);

#endif
