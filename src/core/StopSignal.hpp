#ifndef VARSK_CORE_STOPSIGNAL_HPP
#define VARSK_CORE_STOPSIGNAL_HPP

// A clean stop on SIGINT or SIGTERM (a person's Ctrl-C, a cluster's time limit) and on SIGPIPE
// (standard output piped into a program that ended, such as head): the handler only records
// the signal; the simulator looks at the record between generations and in the long loops of
// a generation, and stops there by throwing StopSignal::Stopped, so that every result line is
// written whole and no seed for a next run is left. A second SIGINT or SIGTERM ends the
// process at once, as if no handler were installed. SIGXFSZ (the file-size limit) is ignored,
// so that the write fails instead and its writer names the file.

#include <csignal>
#include <cstdint>
#include <string>

namespace StopSignal {

/// Holds SIGINT and SIGTERM back (blocked) until install(): a signal that comes meanwhile,
/// even before the program starts itself again (exec keeps it pending), is then handled.
void hold();
/// Ends the hold, for paths that install no handler: held signals take their default action.
void release();
/// Installs the handler for SIGINT, SIGTERM and SIGPIPE, ignores SIGXFSZ, and ends the hold.
void install();

/// The stop signal received so far, 0 when none.
int received();

/// "SIGINT", "SIGTERM", "SIGPIPE (...)" or "signal N".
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
