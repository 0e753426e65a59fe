// The program entry: wires the command line to the simulation builder and the simulator.

#include "app/CommandLine.hpp"
#include "core/Parameters.hpp"
#include "app/SimulationBuilder_Generic.hpp"
#include "core/Restart.hpp"
#include "core/Allocation.hpp"
#include "sim/Simulator.hpp"
#include "core/StopSignal.hpp"

#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

// Settings for jemalloc, when varsk is linked with it (an environment's MALLOC_CONF overrides
// them): each generation frees about as much as the next one allocates, so pages freed long
// ago go back to the system after a second, which keeps the peak memory of long runs down.
extern "C" {
extern const char *malloc_conf;
const char *malloc_conf = "dirty_decay_ms:1000,muzzy_decay_ms:0";
}

namespace {

// What the allocator should read as it loads. A run on one thread waits on memory for much of
// its splicing, largely on the translation of addresses, so it asks for transparent huge pages
// (and hands freed pages back later, since handing back small pages splits huge ones); with
// several threads, an arena each, huge pages only cost memory.
std::vector<Restart::Setting> allocator_settings(int argc, char *argv[]) {
#ifdef VARSK_WITH_JEMALLOC
    if (requested_thread_count(argc, argv) == 1)
        return {{"MALLOC_CONF", "thp:always,dirty_decay_ms:10000,muzzy_decay_ms:0"}};
#else
    (void)argc;
    (void)argv;
#endif
    return {};
}

} // namespace

int main(int argc, char *argv[]) {
    // A stop signal that comes before the handler is installed, even before the restart
    // (which keeps it pending), waits for the handler instead of ending the run without a word.
    StopSignal::hold();
    Restart::with_settings(argv, allocator_settings(argc, argv));
    // Help, version and keyword descriptions print only their answer, so that it can be piped.
    if (is_information_request(argc, argv)) {
        StopSignal::release();
        return print_information(argc, argv);
    }
    std::cout << "varsk\n\n";
    StopSignal::install();
    // Where the run is, for the last-resort message when memory runs out.
    std::string stage = "while reading the configuration";
    std::unique_ptr<Simulator> simulator;
    try {
        std::string config_filename;
        Parameters parameters;
        parse_command_line(argc, argv, config_filename, parameters);

        SimulationBuilder_Generic builder(config_filename, parameters);
        SimulatorConfigPtr config = builder.create_simulator_config();

        stage = "in the generation loop";
        simulator = std::make_unique<Simulator>(*config);
        simulator->simulate_all();
        stage = "at the final report";
        simulator->update_final();

        // A stop that came during the final report still means no seed for a next run.
        if (const int signal = StopSignal::received())
            throw StopSignal::Stopped{signal, "at the final report"};
        // Progress lines lost on a full disk are a failed write like any other.
        if (!(std::cout << std::flush))
            throw std::runtime_error("[varsk] Unable to write standard output: its progress "
                                     "lines are incomplete (is the disk full?).");
        stage = "while writing the seed file";
        builder.write_new_seed();
        return 0;
    } catch (const StopSignal::Stopped &stopped) {
        std::cerr << "\n[Simulator] Stopped by " << StopSignal::name(stopped.signal) << ' '
                  << stopped.where << "; no seed file written.\n";
        return 128 + stopped.signal;
    } catch (const std::bad_alloc &) {
        // Allocations whose size input controls say so themselves; this is what is left.
        const bool in_loop = simulator && stage == "in the generation loop";
        const uint64_t generation = in_loop ? simulator->current_generation() : 0;
        simulator.reset(); // the message needs memory too
        Allocation::release_reserve();
        std::cerr << "\n[varsk] Out of memory " << stage;
        if (in_loop)
            std::cerr << " (generation " << generation << ")";
        std::cerr << ".\n";
        return 1;
    } catch (const std::exception &e) {
        std::cerr << '\n' << e.what() << '\n';
        return 1;
    } catch (...) {
        std::cerr << "\nCaught unknown exception.\n";
        return 1;
    }
}
