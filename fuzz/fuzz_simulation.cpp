// Whole runs of small configurations: start-up (defaults, seeding, every object's initialize,
// the echo files), the generation loop and every reporter, on whatever the configuration
// reader accepts. Inputs that ask for more than a small run (many generations, populations or
// organisms, large counts) are skipped: they would test the machine, not the code.

#include "FuzzSupport.hpp"

#include "app/SimulationBuilder_Generic.hpp"
#include "sim/Simulator.hpp"
#include "sim/SimulatorConfig.hpp"

#include <boost/lexical_cast.hpp>

#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

// Parameters whose numbers are positions or ids, not amounts of work.
const std::set<std::string> unbounded_parameters = {
    "chromosome_lengths",           "position",        "seed",       "chromosome:position",
    "locus:start:count:step:value", "locus:value:ids", "start:count"};

bool small_numbers(const Configurable &object) {
    for (const auto &entry : object.parameters()) {
        if (unbounded_parameters.count(entry.first))
            continue;
        std::istringstream words(entry.second);
        std::string word;
        while (words >> word) {
            double number = 0;
            if (boost::conversion::try_lexical_convert(word, number) && !(number <= 1e4))
                return false;
        }
    }
    return true;
}

bool small_run(const ConfigurablePtrs &objects) {
    for (const ConfigurablePtr &object : objects)
        if (!small_numbers(*object))
            return false;
    const auto config = std::dynamic_pointer_cast<SimulatorConfig>(objects.back());
    if (!config || !config->population_config_generator)
        return false;
    const PopulationConfigGenerator &generator = *config->population_config_generator;
    if (generator.generation_count() > 4 || generator.population_count() > 4 ||
        generator.chromosome_pair_count() > 4)
        return false;
    for (uint64_t generation = 0; generation <= generator.generation_count(); ++generation) {
        try {
            for (const Population::Config &population :
                 generator.population_configs(generation, PopulationDataPtrs()))
                if (population.population_size > 40 || population.chromosome_pair_count > 4)
                    return false;
        } catch (const std::exception &) {
            // Generators that need the previous generation's data answer in the run itself.
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool prepared =
        (fuzz::silence_warnings(), fuzz::prepare_working_directory("simulation"), true);
    (void)prepared;
    const std::string path = fuzz::write_input_file(fuzz::text(data, size), ".config");
    try {
        const ConfigurablePtrs objects = instantiate_and_configure_objects(path);
        if (objects.empty() || objects.back()->object_id() != SimulatorConfig::reserved_id ||
            !small_run(objects))
            return 0;
    } catch (const std::exception &) {
        return 0;
    }

    const std::string output_directory = "run";
    std::error_code error;
    std::filesystem::remove_all(output_directory, error);
    Parameters command_line;
    command_line.parse("output_directory = " + output_directory);
    command_line.parse("seed = 1");
    try {
        SimulationBuilder_Generic builder(path, command_line);
        const SimulatorConfigPtr config = builder.create_simulator_config();
        Simulator simulator(*config);
        simulator.simulate_all();
        simulator.update_final();
    } catch (const std::exception &) {
    }
    std::filesystem::remove_all(output_directory, error);
    return 0;
}
