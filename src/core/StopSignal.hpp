#ifndef VARSK_CORE_STOPSIGNAL_HPP
#define VARSK_CORE_STOPSIGNAL_HPP

// A clean stop on SIGINT or SIGTERM (a person's Ctrl-C, a cluster's time limit): the handler
// only records the signal; the simulator looks at the record between generations and in the
// long loops of a generation, and stops there by throwing StopSignal::Stopped, so that every
// result line is written whole and no seed for a next run is left. A second signal ends the
// process at once, as if no handler were installed.

#include <csignal>
#include <cstdint>
#include <string>

namespace StopSignal {

/// Installs the handler for SIGINT and SIGTERM.
void install();

/// The stop signal received so far, 0 when none.
int received();

/// "SIGINT", "SIGTERM", or "signal N".
std::string name(int signal);

/// Thrown at a safe point after a stop signal; deliberately no std::exception, so that no
/// handler of errors on the way mistakes it for one and rewraps it.
struct Stopped {
    int signal = 0;    ///< the signal received
    std::string where; ///< where the run stopped and what is complete, for the message
};

/// Throws Stopped (where to be filled in by the catcher) when a stop signal was received.
inline void check() {
    if (const int signal = received())
        throw Stopped{signal, std::string()};
}

/// "where": "in generation 12 (generations 0 to 11 are complete)" and the like.
std::string where(const char *preposition, uint64_t generation);

} // namespace StopSignal

#endif
