#ifndef VARSK_APP_COMMANDLINE_HPP
#define VARSK_APP_COMMANDLINE_HPP

// The command line: `varsk config_file [name=value ...]` for a run, or one of the options
// that only print something (the usage, the version, the keyword descriptions).

#include "core/Parameters.hpp"

#include <string>

/// The short usage, printed with every command-line error.
extern const char *const usage_text;

/// The whole usage: parameters, seed file, exit status, where the documentation is.
std::string help_text();

/// True when the first argument is an option that prints something instead of running
/// (--help, -h, --version, --list-keywords, --describe); those print no banner.
bool is_information_request(int argc, char *argv[]);

/// Answers an information request on standard output; returns the exit status (1, with the
/// message on standard error, for a malformed request such as an unknown keyword).
int print_information(int argc, char *argv[]);

/// Fills the file name and the name=value parameters of a run. Throws a message ending in the
/// usage when there is no file name or a word starts with "-" (no option belongs there).
void parse_command_line(int argc, char *argv[], std::string &config_filename,
                        Parameters &parameters);

/// The thread count a run from this command line will use: its threads=N, else
/// Threads::default_count(); 0 when the command line starts no run or is malformed (its error
/// is reported where the run reads it).
int requested_thread_count(int argc, char *argv[]);

#endif
