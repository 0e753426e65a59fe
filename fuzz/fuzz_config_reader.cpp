// The configuration reader with the whole object factory: every keyword's configure runs on
// whatever blocks the input holds. Files that objects name (population configs, genetic maps,
// ms samples) are small valid files laid out beside the input, so that those blocks get past
// their file reading. When the reader succeeds, the configuration echo of what it read must
// read back as well.

#include "FuzzSupport.hpp"

#include "config/SimulationBuilder_Generic.hpp"
#include "sim/SimulatorConfig.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

// Moves into a directory of this process and writes the files that configurations may name.
void prepare_directory() {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("varsk-fuzz-config-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);
    std::ofstream("popconfig.txt") << "generation 0\n"
                                      "population population_size=10 chromosome_pair_count=1\n"
                                      "\n"
                                      "generation 1\n"
                                      "population population_size=10 chromosome_pair_count=1 "
                                      "mating_distribution={<1|0,,0,>}\n\n";
    std::ofstream("map.txt") << "position rate map\n0 1 0\n1000 1 1\n2000 1 3\n";
    std::ofstream sample("sample.ms");
    sample << "//\nsegsites: 3\npositions: 0.1 0.5 0.9\n";
    for (int row = 0; row < 20; ++row)
        sample << row % 2 << row / 2 % 2 << row / 4 % 2 << '\n';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool prepared = (fuzz::silence_warnings(), prepare_directory(), true);
    (void)prepared;
    const std::string path = fuzz::write_input_file(fuzz::text(data, size), ".config");
    ConfigurablePtrs objects;
    try {
        objects = instantiate_and_configure_objects(path);
    } catch (const std::exception &) {
        return 0;
    }
    if (objects.empty() || objects.back()->object_id() != SimulatorConfig::reserved_id)
        return 0;

    std::ostringstream echo;
    std::set<std::string> ids_written;
    objects.back()->write_configuration(echo, ids_written);
    const std::string echo_path = fuzz::write_input_file(echo.str(), ".echo");
    try {
        instantiate_and_configure_objects(echo_path);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "echo:\n%s\nerror: %s\n", echo.str().c_str(), e.what());
        fuzz::require(false, "the configuration echo does not read back");
    }
    return 0;
}
