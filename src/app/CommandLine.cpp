/*
 * Sorts a command line into information requests, which print a text and yield an exit status, and
 * runs, which yield a configuration file name and parameters. is_information_request tells the two
 * apart and must hold before print_information is called, since that reads argv[1] unchecked. On
 * the run side, words starting with "-" are refused first and unknown names second, both by
 * exceptions that carry the usage text. requested_thread_count parses the same words on its own,
 * without handing on what it read.
 */
#include "app/CommandLine.hpp"

#include "app/KeywordTable.hpp"
#include "core/Threads.hpp"

#include <algorithm>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <vector>

// A const object at namespace scope is private to its source file by default. The extern
// declaration in the included header is what lets other files link to this one.
const char *const usage_text =
    "varsk: forward-in-time simulation of the genetic evolution of diploid populations\n"
    "\n"
    "Usage: varsk config_file [parameters]\n"
    "       varsk --help | --version | --list-keywords | --describe KEYWORD\n";

namespace {

// Serves both the exact test in is_option and the suggestions in misplaced_option.
// print_information has its own branches, so an option added here needs one there too, or it falls
// through to the help text.
const std::vector<std::string> options = {"--help", "-h", "--version", "--list-keywords",
                                          "--describe"};

// The names a run's command line may give after the configuration file.
const std::vector<std::string> run_parameters = {"output_directory", "seed", "threads"};

// Compares whole words, so "--describe=Locus" is not an option and ends up refused as an unknown
// one.
bool is_option(const std::string &word) {
    for (const std::string &option : options)
        if (word == option)
            return true;
    return false;
}

// The refusal of a word starting with "-" where no option belongs: an option after the
// configuration file name, or no option at all (then with the option it most resembles).
std::runtime_error misplaced_option(const std::string &word) {
    std::string message;
    if (is_option(word)) {
        message = "[varsk] " + word + " must be the first word, as in: varsk " + word;
    } else {
        message = "[varsk] Unknown option: " + word;
        // For example, "--list" gives "--list-keywords", which it begins, while a two-character
        // word such as "-v" is too short for a guess and gets no suggestion.
        const std::string suggestion = closest_name(word, options);
        if (!suggestion.empty())
            message += " (did you mean " + suggestion + "?)";
    }
    return std::runtime_error(message + "\n\n" + usage_text);
}

} // namespace

std::string help_text() {
    return std::string(usage_text) +
           "\n"
           "Runs the simulation that config_file describes and writes its result files into\n"
           "the output directory. Parameters after the file name, each name=value:\n"
           "  output_directory=DIR  write into DIR instead of the configured output directory;\n"
           "                        DIR must not exist yet (it is created with its parents)\n"
           "  seed=N                seed the random numbers with N instead of the configured\n"
           "                        seed (a bare \"seed\" means 1)\n"
           "  threads=N             number of threads (default: OMP_NUM_THREADS if set, else\n"
           "                        the CPUs the process may run on); the thread count\n"
           "                        never changes results\n"
           "Any other name is refused, with the closest of these three.\n"
           "\n"
           "Seed: the command line's, else the configuration's \"seed\", else the number in the\n"
           "file varsk.seed in the working directory, else the clock. After a complete run a\n"
           "new seed is written to varsk.seed, so runs without a seed each continue the last.\n"
           "The seed used is recorded in varsk.simconfig.txt in the output directory, and\n"
           "`varsk varsk.simconfig.txt output_directory=NEW` repeats the run.\n"
           "\n"
           "Options:\n"
           "  --help, -h            print this text\n"
           "  --version             print the version\n"
           "  --list-keywords       print every configuration keyword with a one-line summary\n"
           "  --describe KEYWORD    print the parameters of a keyword: types, defaults, meanings\n"
           "\n"
           "Exit status: 0 after a complete run; 1 after an error, whose message is on standard\n"
           "error; 128 + the signal number when a signal stopped the run (130 after Ctrl-C).\n"
           "\n"
           "The user's guide is docs/guide.md and the configuration reference docs/reference.md\n"
           "in the varsk source tree.\n";
}

// The count is tested first because argv[1] is a null pointer when the program has no arguments,
// and no string can be made from that.
bool is_information_request(int argc, char *argv[]) { return argc >= 2 && is_option(argv[1]); }

// Needs is_information_request to be true for the same arguments: with argc below 2 the range that
// fills "rest" would start beyond its end.
int print_information(int argc, char *argv[]) {
    const std::string option = argv[1];
    const std::vector<std::string> rest(argv + 2, argv + argc);
    try {
        if (option == "--describe") {
            if (rest.size() != 1)
                throw std::runtime_error("[varsk] --describe takes one keyword, for example "
                                         "varsk --describe Reporter_LD\n\n" +
                                         std::string(usage_text));
            // The lookup falls back to ignoring letter case, so "reporter_ld" prints the
            // description of Reporter_LD instead of an error.
            const KeywordDescription *description = find_keyword_description(rest.front());
            if (!description) {
                std::string message = "[varsk] Unknown keyword: " + rest.front();
                const std::string suggestion = closest_keyword(rest.front());
                if (!suggestion.empty())
                    message += " (did you mean " + suggestion + "?)";
                throw std::runtime_error(message + "\nvarsk --list-keywords lists every keyword.");
            }
            std::cout << keyword_description_text(*description);
            return 0;
        }
        if (!rest.empty())
            throw std::runtime_error("[varsk] " + option + " takes no further arguments: " +
                                     rest.front() + "\n\n" + usage_text);
        // The last branch takes what is left of the options, "--help" and "-h".
        if (option == "--version")
            std::cout << "varsk " << VARSK_VERSION << '\n';
        else if (option == "--list-keywords")
            std::cout << keyword_list_text();
        else
            std::cout << help_text();
        return 0;
    } catch (const std::exception &e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}

// Adds to the given parameters without clearing them. On an exception the file name may already be
// set and the words before the refused one already added.
void parse_command_line(int argc, char *argv[], std::string &config_filename,
                        Parameters &parameters) {
    if (argc < 2)
        throw std::runtime_error(usage_text);
    // A word such as "--list" would otherwise be taken for a configuration file name or a
    // parameter and fail far from its cause.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-')
            throw misplaced_option(argv[i]);
    config_filename = argv[1];
    for (int i = 2; i < argc; ++i) {
        // A fresh object per word lets the check look at this word's names alone, and the message
        // quote the word as it was typed.
        Parameters word;
        word.parse(argv[i]);
        // A misspelt word would otherwise run the configuration without what it meant.
        for (const auto &entry : word)
            if (std::find(run_parameters.begin(), run_parameters.end(), entry.first) ==
                run_parameters.end()) {
                std::string message =
                    "[varsk] Unknown parameter on the command line: " + shown_text(argv[i]);
                const std::string suggestion = closest_name(entry.first, run_parameters);
                if (!suggestion.empty())
                    message +=
                        " (did you mean " + suggestion + "=" + shown_text(entry.second) + "?)";
                throw std::runtime_error(message +
                                         "\nThe parameters of a run are output_directory=DIR, "
                                         "seed=N and threads=N.\n\n" +
                                         usage_text);
            }
        // Reached once the word's names have passed the check. A repeated name gets a second
        // entry, it does not replace the first.
        parameters.insert(word.begin(), word.end());
    }
}

// The whole command line is parsed, not just the threads word, so an error anywhere gives 0:
// "varsk run.config sead=3 threads=4" returns 0 because of "sead".
int requested_thread_count(int argc, char *argv[]) {
    if (is_information_request(argc, argv))
        return 0;
    try {
        std::string config_filename;
        Parameters parameters;
        parse_command_line(argc, argv, config_filename, parameters);
        if (parameters.count("threads"))
            return Threads::parse_count(parameters.value<std::string>("threads"));
        return Threads::default_count();
    } catch (const std::exception &) {
        return 0;
    }
}
