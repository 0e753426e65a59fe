#include "core/StopSignal.hpp"

#include <signal.h>

namespace {

volatile std::sig_atomic_t received_signal = 0;

void restore_default(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Only async-signal-safe calls: record the signal, and make the next one take its default
// action, which ends the process at once.
extern "C" void on_stop_signal(int signal) {
    if (received_signal == 0)
        received_signal = signal;
    restore_default(SIGINT);
    restore_default(SIGTERM);
}

} // namespace

namespace StopSignal {

void install() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Reads of a pipe or terminal go on after the handler; the stop comes at the next check.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int received() { return received_signal; }

std::string name(int signal) {
    if (signal == SIGINT)
        return "SIGINT";
    if (signal == SIGTERM)
        return "SIGTERM";
    return "signal " + std::to_string(signal);
}

std::string where(const char *preposition, uint64_t generation) {
    const std::string complete =
        generation == 0   ? std::string("no generation is complete")
        : generation == 1 ? std::string("generation 0 is complete")
                          : "generations 0 to " + std::to_string(generation - 1) + " are complete";
    return std::string(preposition) + " generation " + std::to_string(generation) + " (" +
           complete + ")";
}

} // namespace StopSignal
