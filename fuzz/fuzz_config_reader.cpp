// The configuration reader with the whole object factory: every keyword's configure runs on
// whatever blocks the input holds. Files that objects name (population configs, genetic maps,
// ms samples) are small valid files laid out beside the input, so that those blocks get past
// their file reading. When the reader succeeds, the configuration echo of what it read must
// read back as well.

#include "FuzzSupport.hpp"

#include "app/SimulationBuilder_Generic.hpp"
#include "sim/SimulatorConfig.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool prepared =
        (fuzz::silence_warnings(), fuzz::prepare_working_directory("config"), true);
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
