// The program entry: wires the command line to the simulation builder and the simulator.

#include "app/CommandLine.hpp"
#include "core/Parameters.hpp"
#include "app/SimulationBuilder_Generic.hpp"
#include "core/Threads.hpp"
#include "core/Allocation.hpp"
#include "sim/Simulator.hpp"
#include "core/StopSignal.hpp"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <unistd.h>

// Settings for jemalloc, when varsk is linked with it (an environment's MALLOC_CONF
// overrides them). Each generation frees about as much as the next one allocates, so pages
// freed long ago are handed back to the system after a second rather than ten, which keeps
// the peak resident memory of long runs down at no measurable cost in time.
extern "C" {
extern const char *malloc_conf;
const char *malloc_conf = "dirty_decay_ms:1000,muzzy_decay_ms:0";
}

namespace {

#ifdef VARSK_WITH_JEMALLOC
// A run on one thread waits on memory for most of its splicing, and much of that wait is for
// the translation of addresses: its blocks lie at random places of some hundred megabytes.
// On one thread jemalloc's memory in transparent huge pages (where the system grants them
// on request) measured 11 to 15 % faster, for a few percent more peak memory; freed pages go
// back to the system after ten seconds rather than one, since handing back small pages
// splits huge ones. With several threads, each with an arena of its own, huge pages cost a
// third more memory and saved no time.
constexpr const char *one_thread_malloc_conf = "thp:always,dirty_decay_ms:10000,muzzy_decay_ms:0";
#endif

// The OpenMP runtime and the allocator read their settings only when they are loaded: where
// the environment does not give them, they are set and the program starts again.
void restart_with_settings(int argc, char *argv[]) {
    bool restart = Threads::ask_passive_waiting();
#ifdef VARSK_WITH_JEMALLOC
    if (!getenv("MALLOC_CONF") && requested_thread_count(argc, argv) == 1) {
        setenv("MALLOC_CONF", one_thread_malloc_conf, 1);
        restart = true;
    }
#else
    (void)argc;
#endif
    if (!restart)
        return;
    // The runtime may have bound this thread to its first place, and the program started
    // would take that for all it may use.
    Threads::restore_process_cpus();
    // Started by its own path rather than as /proc/self/exe, so that process lists show the
    // program's name.
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        path[length] = '\0';
        execv(path, argv);
    }
    execv("/proc/self/exe", argv);
    // Without /proc the run goes on with the defaults, which only cost time.
}

} // namespace

int main(int argc, char *argv[]) {
    restart_with_settings(argc, argv);
    // Help, version and keyword descriptions print only their answer, so that it can be piped.
    if (is_information_request(argc, argv))
        return print_information(argc, argv);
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
