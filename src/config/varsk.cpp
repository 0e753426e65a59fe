// The program entry: wires the command line to the simulation builder and the simulator.

#include "config/Parameters.hpp"
#include "config/SimulationBuilder_Generic.hpp"
#include "config/Threads.hpp"
#include "sim/Simulator.hpp"

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

const char *const usage_text =
    "varsk: forward-in-time simulation of the genetic evolution of diploid populations\n"
    "\n"
    "Usage: varsk config_file [parameters]\n";

/// Fills the file name and the name=value parameters of the command line. Returns false when
/// the command line only asked for help or the version, which have then been printed.
bool parse_command_line(int argc, char *argv[], std::string &config_filename,
                        Parameters &parameters) {
    if (argc < 2)
        throw std::runtime_error(usage_text);

    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        std::cout << usage_text;
        return false;
    }
    if (first == "--version") {
        std::cout << "varsk " << VARSK_VERSION << '\n';
        return false;
    }

    config_filename = first;
    for (int i = 2; i < argc; ++i)
        parameters.parse(argv[i]);
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    Threads::wait_passively(argv);
    std::cout << "varsk\n\n";
    try {
        std::string config_filename;
        Parameters parameters;
        if (!parse_command_line(argc, argv, config_filename, parameters))
            return 0;

        SimulationBuilder_Generic builder(config_filename, parameters);
        SimulatorConfigPtr config = builder.create_simulator_config();

        Simulator simulator(*config);
        simulator.simulate_all();
        simulator.update_final();

        builder.write_new_seed();
        return 0;
    } catch (const std::exception &e) {
        std::cerr << '\n' << e.what() << '\n';
        return 1;
    } catch (...) {
        std::cerr << "\nCaught unknown exception.\n";
        return 1;
    }
}
