#include "core/StopSignal.hpp"

#include <signal.h>

namespace {

volatile std::sig_atomic_t received_signal = 0;

void set_action(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Reads of a pipe or terminal go on after the handler; the stop comes at the next check.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

// Only async-signal-safe calls: record the signal, and make the next SIGINT or SIGTERM take
// its default action, which ends the process at once. Writes to the closed pipe go on failing
// quietly until the stop.
extern "C" void on_stop_signal(int signal) {
    if (received_signal == 0)
        received_signal = signal;
    set_action(SIGINT, SIG_DFL);
    set_action(SIGTERM, SIG_DFL);
    if (signal == SIGPIPE)
        set_action(SIGPIPE, SIG_IGN);
}

sigset_t held_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

} // namespace

namespace StopSignal {

void hold() {
    const sigset_t signals = held_signals();
    sigprocmask(SIG_BLOCK, &signals, nullptr);
}

void release() {
    const sigset_t signals = held_signals();
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

void install() {
    set_action(SIGINT, on_stop_signal);
    set_action(SIGTERM, on_stop_signal);
    set_action(SIGPIPE, on_stop_signal);
    // Beyond the file-size limit a write fails instead, and the writer names its file.
    set_action(SIGXFSZ, SIG_IGN);
    release();
}

int received() { return received_signal; }

std::string name(int signal) {
    if (signal == SIGINT)
        return "SIGINT";
    if (signal == SIGTERM)
        return "SIGTERM";
    if (signal == SIGPIPE)
        return "SIGPIPE (standard output or another pipe was closed)";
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
