// The program entry: wires the command line to the simulation builder and the simulator.

#include "config/CommandLine.hpp"
#include "config/Parameters.hpp"
#include "config/SimulationBuilder_Generic.hpp"
#include "sim/Simulator.hpp"

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

int main(int argc, char *argv[]) {
    // Help, version and keyword descriptions print only their answer, so that it can be piped.
    if (is_information_request(argc, argv))
        return print_information(argc, argv);
    std::cout << "varsk\n\n";
    try {
        std::string config_filename;
        Parameters parameters;
        parse_command_line(argc, argv, config_filename, parameters);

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
