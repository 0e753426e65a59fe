#include "app/SimulationBuilder_Generic.hpp"

#include "app/ExperimentSetup.hpp"
#include "app/KeywordTable.hpp"
#include "app/ObjectFactory.hpp"
#include "app/SeedFile.hpp"
#include "app/TraitCheck.hpp"
#include "core/LineReader.hpp"
#include "core/StartupContext.hpp"
#include "core/StopSignal.hpp"
#include "core/Threads.hpp"
#include "core/ValueText.hpp"
#include "demography/PopulationConfigGeneratorExperimental.hpp"
#include "mutation/VariantIndicator_Mutable.hpp"
#include "random/Random.hpp"
#include "recombination/RecombinationPositionGeneratorImplementation.hpp"
#include "reporting/Reporter.hpp"
#include "reporting/Reporter_VCF.hpp"
#include "traits/QuantitativeTraitImplementation.hpp"
#include "variants/VariantIndicatorImplementation.hpp"
#include "variants/VariantIndicator_VCF.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Words of a line split at white space; runs of white space count as one separator.
std::vector<std::string> split_words(const std::string &line) {
    std::vector<std::string> words;
    boost::algorithm::split(words, line, boost::algorithm::is_space(),
                            boost::algorithm::token_compress_on);
    words.erase(std::remove(words.begin(), words.end(), std::string()), words.end());
    return words;
}

std::string word(const std::vector<std::string> &words, size_t index) {
    return index < words.size() ? words[index] : std::string();
}

// The name under which a file is compared with the files of the include chain: two names
// of one file ("a.txt", "./a.txt", "dir/../a.txt") compare equal.
std::string file_identity(const std::string &filename) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(filename, error), error);
    return error ? filename : canonical.string();
}

// " (did you mean NAME?)", or nothing when no known name is close.
std::string did_you_mean(const std::string &suggestion) {
    return suggestion.empty() ? std::string() : " (did you mean " + suggestion + "?)";
}

bool is_include_line(const std::string &line) {
    return line.size() > 8 && line.compare(0, 8, "#include") == 0;
}

// The file an include line names: the whole rest of the line, so that a name with blanks
// works; when no file has that name but one has the first word, words after the name are
// a remark and the first word is the file, as include lines have always allowed.
std::string include_file_name(const std::string &line) {
    const std::string rest = boost::algorithm::trim_copy(line.substr(8));
    const std::string first = word(split_words(rest), 0);
    std::error_code error;
    if (first != rest && !fs::exists(rest, error) && fs::exists(first, error))
        return first;
    return rest;
}

// The line as the user wrote it, without its line end, shortened when it is very long.
std::string as_written(std::string line) {
    boost::algorithm::trim_right(line);
    return shown_text(line);
}

bool is_keyword(const std::string &word) { return object_factory_table().count(word) != 0; }

} // namespace

std::string SourcePlace::text() const {
    return "line " + std::to_string(line) + " of file " + file;
}

// ---- configuration file reader ----

namespace {

// What the reading keeps from start to end, across included files.
struct ReadState {
    Configurable::Registry registry;
    ConfigurablePtrs objects;
    std::map<std::string, SourcePlace> places; ///< object id -> its header line
    /// The files of the include chain that leads to the file being read, so that a file
    /// including itself (directly or not) is refused instead of read forever.
    std::vector<std::string> files_being_read;
    bool simulator_config_read = false;
    SourcePlace simulator_config_place;
};

// Opens a configuration file (the top-level one or an include) and enters it into the
// include chain; the caller leaves the chain again with files_being_read.pop_back().
void open_configuration_file(const std::string &filename, ReadState &state,
                             const SourcePlace *included_at, std::ifstream &is) {
    const std::string inclusion = included_at ? ", included at " + included_at->text() : "";
    // Each include is one level of recursion here: a long chain must end in an error, not
    // overflow the stack.
    if (state.files_being_read.size() >= SimulationBuilder_Generic::include_depth_limit)
        throw std::runtime_error("[SimulationBuilder] Include chain deeper than " +
                                 std::to_string(SimulationBuilder_Generic::include_depth_limit) +
                                 " files at " + filename + inclusion);
    std::error_code error;
    // A directory opens as a stream that reads nothing; it is no configuration file either.
    std::string reason = "it is a directory";
    if (!fs::is_directory(filename, error)) {
        errno = 0;
        is.open(filename);
        reason = errno ? std::strerror(errno) : "it cannot be read";
    }
    if (!is.is_open()) {
        std::string message =
            "[SimulationBuilder] Unable to open file " + filename + inclusion + ": " + reason;
        if (included_at && fs::path(filename).is_relative())
            message += " (an included file is looked for in the working directory " +
                       fs::current_path(error).string() + ", not beside the including file)";
        throw std::runtime_error(message);
    }
    const std::string identity = file_identity(filename);
    if (std::find(state.files_being_read.begin(), state.files_being_read.end(), identity) !=
        state.files_being_read.end())
        throw std::runtime_error("[SimulationBuilder] Include cycle: " + filename + inclusion);
    state.files_being_read.push_back(identity);
    std::cout << "[SimulationBuilder] Parsing configuration file " << filename << '\n';
}

void add_parameter_line(ConfigurationBlock &block, const std::string &line,
                        const SourcePlace &place) {
    Parameters one;
    one.parse(line);
    if (one.empty())
        return;
    const auto &entry = *one.begin();
    block.parameters.insert(entry);
    if (block.parameter_places.emplace(entry.first, place).second)
        block.names_in_order.push_back(entry.first);
    if (line.find('=') == std::string::npos)
        block.names_without_equals.insert(entry.first);
}

// An include line inside a block: the lines of the file become lines of the block. A
// fragment holds parameter lines only, so blank lines in it do not end the block.
void read_included_lines(const std::string &filename, const SourcePlace &included_at,
                         ConfigurationBlock &block, ReadState &state) {
    std::ifstream is;
    open_configuration_file(filename, state, &included_at, is);
    LineReader lines(is, "SimulationBuilder", filename, LineReader::text_line_limit);
    std::string line;
    while (lines.next(line)) {
        boost::algorithm::trim(line);
        const SourcePlace place{filename, lines.line_number()};
        if (is_include_line(line))
            read_included_lines(include_file_name(line), place, block, state);
        else if (!line.empty() && line[0] != '#')
            add_parameter_line(block, line, place);
    }
    state.files_being_read.pop_back();
}

// A header written directly below the previous block's last line is read as a parameter
// line without "="; said as what it is rather than as an unknown parameter.
void refuse_header_inside_block(const ConfigurationBlock &block) {
    for (const std::string &name : block.names_without_equals) {
        const std::vector<std::string> words = split_words(name);
        if (words.empty() || !is_keyword(words[0]))
            continue;
        throw std::runtime_error("[SimulationBuilder] The line \"" + shown_text(name) + "\" (" +
                                 block.parameter_places.at(name).text() +
                                 ") starts a new block, but no blank line ends the block " +
                                 block.keyword + " " + block.shown_id() + " (" +
                                 block.place.text() + ") above it: add an empty line before it.");
    }
}

// The unused-parameter check: a parameter that nothing reads is a mistake that would change
// the model silently, so it ends the reading with the closest name the keyword reads.
void refuse_unused_parameters(const ConfigurationBlock &block) {
    std::vector<std::string> problems;
    for (const std::string &name : block.names_in_order) {
        if (block.parameters.accessed_names().count(name))
            continue;
        const SourcePlace &place = block.parameter_places.at(name);
        const std::vector<std::string> words = split_words(name);
        if (block.names_without_equals.count(name) && words.size() >= 2) {
            const std::string rest =
                boost::algorithm::trim_copy(name.substr(name.find(words[1], words[0].size())));
            problems.push_back("The line \"" + shown_text(name) + "\" (" + place.text() +
                               ") has no \"=\": did you mean `" + shown_text(words[0]) + " = " +
                               shown_text(rest) + "`?");
        } else {
            problems.push_back(block.keyword + " reads no parameter " + shown_text(name) + " (" +
                               place.text() + ")" +
                               did_you_mean(closest_parameter(block.keyword, name)) + ".");
        }
    }
    if (problems.empty())
        return;
    std::string message = "[SimulationBuilder] ";
    for (size_t i = 0; i < problems.size(); ++i)
        message += (i == 0 ? "" : "\n    ") + problems[i];
    throw std::runtime_error(message);
}

void configure_and_register_object(const ConfigurablePtr &object, const ConfigurationBlock &block,
                                   ReadState &state) {
    const std::string &id = block.id;
    if (id.empty())
        throw std::runtime_error("[SimulationBuilder] No id given for object " + block.keyword);
    if (state.registry.registry.count(id)) {
        const auto first = state.places.find(id);
        const std::string first_place =
            first == state.places.end() ? std::string() : first->second.text();
        if (id == SimulatorConfig::reserved_id)
            throw std::runtime_error("[SimulationBuilder] A second SimulatorConfig: the first is "
                                     "at " +
                                     first_place + ", and a configuration has one.");
        throw std::runtime_error(
            "[SimulationBuilder] Duplicate id: " + shown_text(id) +
            (first_place.empty() ? "" : " (declared first at " + first_place + ")"));
    }
    if (!object)
        throw std::runtime_error("[SimulationBuilder] Null pointer.");

    Configurable::Registry &registry = state.registry;
    install_keywords_of_kind();
    registry.deepest_lookup = 0;
    object->configure(block.parameters, registry);
    const std::size_t depth = registry.deepest_lookup + 1;
    if (depth > SimulationBuilder_Generic::reference_depth_limit)
        throw std::runtime_error("[SimulationBuilder] Object " + id +
                                 " ends a chain of more than " +
                                 std::to_string(SimulationBuilder_Generic::reference_depth_limit) +
                                 " objects each referring to the next");
    refuse_unused_parameters(block);

    registry.registry[id] = object;
    registry.reference_depths[id] = depth;
    state.places[id] = block.place;
    state.objects.push_back(object);
}

void create_configurable_object(const ConfigurationBlock &block, ReadState &state) {
    ConfigurablePtr object = create_object(block.keyword, block.id);
    if (!object)
        throw std::runtime_error("[SimulationBuilder] Unknown keyword " +
                                 shown_text(block.keyword) +
                                 did_you_mean(closest_keyword(block.keyword)) +
                                 "; varsk --list-keywords lists every keyword.");
    configure_and_register_object(object, block, state);
}

// Where a later block of the same file declares the id: the rest of the file, read on after
// an error that ends the reading anyway.
bool find_later_declaration(const std::string &id, LineReader &lines, SourcePlace &place,
                            const std::string &filename) {
    try {
        std::string line;
        while (lines.next(line)) {
            const std::vector<std::string> words = split_words(line);
            if (words.size() >= 2 && words[1] == id && is_keyword(words[0])) {
                place = {filename, lines.line_number()};
                return true;
            }
        }
    } catch (const std::exception &) {
        // An unreadable rest of the file declares nothing that could be reported.
    }
    return false;
}

// The names of the block's parameters whose values name the id.
std::vector<std::string> parameters_naming(const std::string &id, const Parameters &parameters) {
    std::vector<std::string> names;
    for (const auto &entry : parameters) {
        for (const std::string &value_word : split_words(entry.second))
            if ((value_word == id || value_word.compare(0, id.size() + 1, id + "[") == 0) &&
                std::find(names.begin(), names.end(), entry.first) == names.end())
                names.push_back(entry.first);
    }
    return names;
}

// The id a registry message is about, or empty when the message is no registry message.
std::string registry_message_id(const std::string &message, bool &not_found) {
    const std::string not_found_prefix = "[Configurable::Registry] Object id \"";
    const std::string wrong_kind_prefix = "[Configurable::Registry] Unable to convert object ";
    not_found = message.compare(0, not_found_prefix.size(), not_found_prefix) == 0;
    if (not_found)
        return message.substr(not_found_prefix.size(),
                              message.find('"', not_found_prefix.size()) - not_found_prefix.size());
    if (message.compare(0, wrong_kind_prefix.size(), wrong_kind_prefix) != 0)
        return std::string();
    const std::string rest = message.substr(wrong_kind_prefix.size());
    return rest.substr(0, rest.find(": it is a "));
}

bool is_name_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':';
}

// Whether the message names the parameter as a word of its own ("position:" ends the word
// position, "position:value" does not).
bool mentions(const std::string &message, const std::string &name) {
    for (size_t at = message.find(name); at != std::string::npos; at = message.find(name, at + 1)) {
        const size_t end = at + name.size();
        const bool continued = end < message.size() && is_name_character(message[end]) &&
                               !(message[end] == ':' && (end + 1 == message.size() ||
                                                         !is_name_character(message[end + 1])));
        if ((at == 0 || !is_name_character(message[at - 1])) && !continued)
            return true;
    }
    return false;
}

// An error of the block as the configuration reader passes it on: a registry error names the
// parameter that holds the id, an unknown id gets the closest declared one or the later block
// that declares it, and the cause ends with the line of the parameter it is about.
std::string explained(const std::string &message, const ConfigurationBlock &block,
                      const ReadState &state, LineReader &lines) {
    bool not_found = false;
    const std::string id = registry_message_id(message, not_found);
    if (id.empty()) {
        // A message of the reader itself says where already.
        if (message.find("(line ") != std::string::npos)
            return message;
        for (const std::string &name : block.names_in_order)
            if (mentions(message, name))
                return message + " (" + block.parameter_places.at(name).text() + ")";
        return message;
    }

    std::string result = message;
    // Loci are looked up apart (they also resolve list loci such as L[2]), and their refusal
    // names only the id.
    const auto found = state.registry.registry.find(id);
    if (!not_found && message.find(": it is a ") == std::string::npos &&
        found != state.registry.registry.end())
        result += ": it is a " + found->second->class_name() + ", but a Locus is needed here.";
    SourcePlace later;
    const bool declared_later =
        not_found && find_later_declaration(id, lines, later, block.place.file);
    if (not_found && !declared_later) {
        std::vector<std::string> ids;
        for (const auto &entry : state.registry.registry)
            if (entry.first != SimulatorConfig::reserved_id)
                ids.push_back(entry.first);
        result += did_you_mean(closest_name(id, ids));
    }
    const std::vector<std::string> names = parameters_naming(id, block.parameters);
    if (!names.empty()) {
        result += names.size() == 1 ? " Named in this block by parameter "
                                    : " Named in this block by parameters ";
        for (size_t i = 0; i < names.size(); ++i)
            result += (i == 0 ? "" : ", ") + names[i] + " (" +
                      block.parameter_places.at(names[i]).text() + ")";
        result += ".";
    }
    if (declared_later)
        result += " It is declared later, at " + later.text() +
                  ": an object must be declared above the blocks that refer to it, so move its "
                  "block above this one.";
    else if (not_found)
        result += " No block above this one declares it, nor any later block of file " +
                  block.place.file + ".";
    return result;
}

// Reads the rest of the block that the header opens, then creates, configures and registers
// its object; errors are rethrown with the block as written and where it was written.
void parse_object(const std::string &header_line, LineReader &lines, const std::string &filename,
                  ReadState &state) {
    ConfigurationBlock block;
    const std::vector<std::string> words = split_words(header_line);
    block.keyword = word(words, 0);
    block.id = word(words, 1);
    block.place = {filename, lines.line_number()};
    block.lines.push_back(as_written(header_line));

    std::string line;
    while (lines.next(line)) {
        const std::string raw = line;
        boost::algorithm::trim(line);
        if (line.empty())
            break;
        block.lines.push_back(as_written(raw));
        const SourcePlace place{filename, lines.line_number()};
        if (is_include_line(line))
            read_included_lines(include_file_name(line), place, block, state);
        else if (line[0] != '#')
            add_parameter_line(block, line, place);
    }

    if (block.keyword == "SimulatorConfig")
        block.id = SimulatorConfig::reserved_id;

    refuse_header_inside_block(block);
    try {
        create_configurable_object(block, state);
    } catch (const std::exception &e) {
        throw std::runtime_error(std::string("[SimulationBuilder] Error: exception thrown:\n") +
                                 "    " + explained(e.what(), block, state, lines) + "\n" +
                                 context(block) + "\n");
    }
    if (block.keyword == "SimulatorConfig") {
        state.simulator_config_read = true;
        state.simulator_config_place = block.place;
    }
}

void read_configuration_file(const std::string &filename, const SourcePlace *included_at,
                             ReadState &state) {
    std::ifstream is;
    open_configuration_file(filename, state, included_at, is);
    LineReader lines(is, "SimulationBuilder", filename, LineReader::text_line_limit);
    std::string line;
    while (lines.next(line)) {
        const std::string raw = line;
        boost::algorithm::trim(line);
        if (is_include_line(line)) {
            const SourcePlace place{filename, lines.line_number()};
            read_configuration_file(include_file_name(line), &place, state);
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        // A second SimulatorConfig goes on to the duplicate-id error.
        if (state.simulator_config_read && word(split_words(line), 0) != "SimulatorConfig")
            throw std::runtime_error(
                "[SimulationBuilder] The block \"" + shown_text(line) + "\" (line " +
                std::to_string(lines.line_number()) + " of file " + filename +
                ") follows the SimulatorConfig (" + state.simulator_config_place.text() +
                "), which must be the last block: move it above the SimulatorConfig.");
        parse_object(raw, lines, filename, state);
    }
    state.files_being_read.pop_back();
}

} // namespace

ConfigurationRead read_configuration(const std::string &filename) {
    ReadState state;
    read_configuration_file(filename, nullptr, state);
    return {std::move(state.objects), std::move(state.places)};
}

ConfigurablePtrs instantiate_and_configure_objects(const std::string &filename) {
    return read_configuration(filename).objects;
}

std::string ConfigurationBlock::shown_id() const {
    return id == SimulatorConfig::reserved_id ? std::string() : shown_text(id);
}

std::string context(const ConfigurationBlock &block) {
    std::string text = "context (" + block.place.text() + "):\n";
    for (const std::string &line : block.lines)
        text += line + '\n';
    return text;
}

// ---- start-up ----

namespace {

void process_command_line_parameters(SimulatorConfig &config, const Parameters &command_line) {
    if (command_line.count("output_directory"))
        config.output_directory = command_line.value<std::string>("output_directory");
    if (command_line.count("seed")) {
        // Said here, so that the message points at the command line, not the configuration.
        const std::string text = command_line.value<std::string>("seed");
        double number = 0;
        if (!value_text::read_double(text, number))
            throw std::runtime_error("[SimulationBuilder] Invalid seed on the command line: " +
                                     text);
        config.seed = command_line.value<unsigned int>("seed");
        config.seed_not_given = false;
    }
    // Not part of the configuration and not echoed: the thread count cannot change a result.
    if (command_line.count("threads"))
        Threads::set_count(Threads::parse_count(command_line.value<std::string>("threads")));
}

void validate_and_instantiate_defaults(SimulatorConfig &config) {
    if (config.output_directory.empty())
        throw std::runtime_error("[SimulationBuilder] No output directory specified.\n");
    // symlink_status: a dangling link is an existing path too, and writing through it would
    // land outside the output directory.
    std::error_code error;
    if (fs::exists(fs::symlink_status(config.output_directory, error)))
        throw std::runtime_error("[SimulationBuilder] Output directory exists: " +
                                 config.output_directory);
    if (!config.population_config_generator)
        throw std::runtime_error("[SimulationBuilder] PopulationConfigGeneratorPtr not set.");

    RecombinationPositionGeneratorPtrs &generators = config.recombination_position_generators;
    if (generators.size() > 2)
        throw std::runtime_error(
            "[SimulationBuilder] Too many recombination position generators specified.");
    if (generators.empty())
        generators.push_back(
            std::make_shared<RecombinationPositionGenerator_Trivial>("rpg_trivial"));
    if (generators.size() == 1)
        generators.push_back(generators.front());

    if (!config.variant_indicator)
        config.variant_indicator = std::make_shared<VariantIndicator_Trivial>("vi_trivial");
}

// The seed file's content as a warning can show it: printable characters as they are, others
// as \xNN, and "..." when the file holds more than was read.
std::string displayed(const std::string &text, bool more) {
    std::string shown;
    for (const char c : text) {
        if (c >= 0x20 && c < 0x7f) {
            shown.push_back(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
            shown += escape;
        }
    }
    return shown + (more ? "..." : "");
}

// What a seed file that is no regular file is instead, for the warning.
std::string kind_of_file(mode_t mode) {
    if (S_ISDIR(mode))
        return "is a directory, not a file";
    if (S_ISFIFO(mode))
        return "is a named pipe (FIFO), not a regular file";
    if (S_ISSOCK(mode))
        return "is a socket, not a regular file";
    return "is a device, not a regular file";
}

// The seed in the seed file: one decimal number from 0 to 2^32 - 1, blanks around it allowed.
// Anything else is the sign of a damaged file, reported so that a run does not silently use a
// seed nobody chose; the seed used then is 0, as for a file that holds no number. A named
// pipe or a device is never read: opened without waiting, it is refused as no regular file.
uint32_t read_seed_file() {
    const char *const filename = SimulationBuilder_Generic::seed_filename;
    const auto refuse = [filename](const std::string &what) {
        std::cerr << "[SimulationBuilder] Warning: seed file " << filename << ' ' << what
                  << "; using seed 0 instead.\n";
        return 0u;
    };
    struct stat status {};
    if (stat(filename, &status) == 0 && !S_ISREG(status.st_mode))
        return refuse(kind_of_file(status.st_mode));
    const int descriptor = open(filename, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return refuse("cannot be read");
    // Checked again on what was opened: the name may have changed meanwhile.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        const bool known = fstat(descriptor, &status) == 0;
        close(descriptor);
        return refuse(known ? kind_of_file(status.st_mode) : "cannot be read");
    }
    // Enough for any seed with blanks around it; a longer file is not a seed file.
    char buffer[65];
    size_t length = 0;
    while (length < sizeof buffer) {
        const ssize_t count = read(descriptor, buffer + length, sizeof buffer - length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            close(descriptor);
            return refuse("cannot be read");
        }
        if (count == 0)
            break;
        length += static_cast<size_t>(count);
    }
    close(descriptor);
    const bool more = length == sizeof buffer;
    const std::string text(buffer, more ? length - 1 : length);
    const std::string number = boost::algorithm::trim_copy(text);
    if (text.empty())
        return refuse("is empty");
    if (number.empty() && !more)
        return refuse("holds no number");
    const bool digits_only =
        !number.empty() && number.size() <= 10 &&
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!more && digits_only) {
        const uint64_t value = std::stoull(number);
        if (value <= std::numeric_limits<uint32_t>::max())
            return static_cast<uint32_t>(value);
    }
    return refuse("holds \"" + displayed(number, more) +
                  "\", not a whole number from 0 to 4294967295");
}

// The lock of the seed chain: an exclusive flock on the working directory, held only while a
// run that takes its seed from the seed file or the clock reads the seed and leaves a reserved
// one in its place, and while it writes the next seed or gives back the reserved one. Runs
// never wait for each other's generations. -1 where the file system has no locks: the run
// then goes on unlocked.
int lock_seed_chain() {
    const int descriptor = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    for (;;) {
        if (flock(descriptor, LOCK_EX) == 0)
            return descriptor;
        if (errno != EINTR) {
            close(descriptor);
            return -1;
        }
        if (const int signal = StopSignal::received()) {
            close(descriptor);
            throw StopSignal::Stopped{signal, StopSignal::where("before", 0)};
        }
    }
}

// Releases the lock when it goes out of scope.
class SeedChainLock {
public:
    SeedChainLock() : descriptor_(lock_seed_chain()) {}
    ~SeedChainLock() {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    SeedChainLock(const SeedChainLock &) = delete;
    SeedChainLock &operator=(const SeedChainLock &) = delete;

private:
    int descriptor_;
};

bool read_seed_text(std::string &text) {
    struct stat status {};
    if (stat(SimulationBuilder_Generic::seed_filename, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    std::ifstream is(SimulationBuilder_Generic::seed_filename);
    char buffer[65] = {};
    is.read(buffer, sizeof buffer - 1);
    text.assign(buffer, static_cast<size_t>(is.gcount()));
    return true;
}

std::string seed_text(uint32_t seed) { return std::to_string(seed) + "\n"; }

} // namespace

uint32_t SimulationBuilder_Generic::reserved_seed(uint32_t seed) {
    // A fixed mix of the seed (splitmix64's finaliser), in the range the next seed is drawn from.
    uint64_t z = static_cast<uint64_t>(seed) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    const uint32_t reserved = static_cast<uint32_t>(z & 0x7FFFFFFFu);
    return reserved == seed ? reserved ^ 1u : reserved;
}

void SimulationBuilder_Generic::initialize_random(SimulatorConfig &config) const {
    if (config.seed_not_given) {
        SeedChainLock lock;
        std::error_code error;
        const bool had_file =
            fs::exists(fs::symlink_status(SimulationBuilder_Generic::seed_filename, error));
        bool readable = true;
        if (had_file) {
            config.seed = read_seed_file();
            readable = read_seed_text(taken_seed_text_);
        } else {
            std::cout << "[Simulator] No seed specified and no seed file found: generating seed "
                         "from system time.\n";
            config.seed = static_cast<uint32_t>(std::time(nullptr));
        }
        // A run started meanwhile in this directory takes the reserved seed, not this one.
        // What is no regular file (a named pipe, a directory) is left as it is.
        const std::string reserved = seed_text(reserved_seed(config.seed));
        if (readable && SeedFile::write(seed_filename, reserved)) {
            reserved_seed_text_ = reserved;
            seed_file_was_there_ = had_file;
        }
    }
    Random::seed(config.seed);
}

void SimulationBuilder_Generic::give_back_reserved_seed() const {
    if (reserved_seed_text_.empty())
        return;
    SeedChainLock lock;
    std::string text;
    // Another run took the reserved seed meanwhile: the file now holds its reservation.
    if (read_seed_text(text) && text == reserved_seed_text_) {
        if (seed_file_was_there_)
            SeedFile::write(seed_filename, taken_seed_text_);
        else
            std::remove(seed_filename);
    }
    reserved_seed_text_.clear();
}

namespace {

// The output directory and the parent directories that this run created. Unless kept, they
// are removed again when start-up fails, so that the corrected rerun finds no directory in
// its way; directories that existed before are never touched.
class CreatedOutputDirectory {
public:
    // Creating the directory is the test that it did not exist: of two runs started at once
    // with the same new directory, exactly one creates it and the other stops here, before
    // writing.
    explicit CreatedOutputDirectory(const std::string &directory) {
        fs::path path = fs::path(directory).lexically_normal();
        if (!path.has_filename() && path.has_parent_path())
            path = path.parent_path(); // "out/" names the directory "out"
        std::error_code error;
        std::vector<fs::path> missing_parents;
        for (fs::path parent = path.parent_path(); !parent.empty(); parent = parent.parent_path()) {
            std::error_code status_error; // set for a path that does not exist
            if (fs::exists(fs::symlink_status(parent, status_error)) ||
                parent == parent.parent_path())
                break;
            missing_parents.push_back(parent);
        }
        for (auto parent = missing_parents.rbegin(); parent != missing_parents.rend() && !error;
             ++parent)
            if (fs::create_directory(*parent, error))
                parents_.insert(parents_.begin(), *parent);
        if (!error) {
            const bool created = fs::create_directory(path, error);
            if (error == std::errc::file_exists || (!error && !created)) {
                remove_parents();
                throw std::runtime_error("[SimulationBuilder] Output directory exists: " +
                                         directory);
            }
        }
        if (error) {
            remove_parents();
            throw std::runtime_error("[SimulationBuilder] Unable to create output directory " +
                                     directory + ": " + error.message());
        }
        directory_ = path;
    }
    ~CreatedOutputDirectory() {
        if (directory_.empty())
            return;
        std::error_code error;
        fs::remove_all(directory_, error);
        remove_parents();
    }
    CreatedOutputDirectory(const CreatedOutputDirectory &) = delete;
    CreatedOutputDirectory &operator=(const CreatedOutputDirectory &) = delete;

    /// Start-up is complete: the directory stays, whatever happens later.
    void keep() {
        directory_.clear();
        parents_.clear();
    }

private:
    void remove_parents() {
        std::error_code error;
        for (const fs::path &parent : parents_) // innermost first; only while empty
            fs::remove(parent, error);
        parents_.clear();
    }

    fs::path directory_;            ///< empty once kept
    std::vector<fs::path> parents_; ///< created parents, innermost first
};

// An object's start-up check names the object; the block where the user wrote it is added.
void initialize(SimulatorConfig &config, const ConfigurablePtrs &objects,
                const std::map<std::string, SourcePlace> &places) {
    // The experiment's sex trait is declared in the echo of an experiment run; as an internal
    // trait it never takes the usual QTL record name from the user's trait.
    QuantitativeTrait_IndependentLoci::assign_qtl_file_names(
        objects, {PopulationConfigGenerator_TolvekExperiment::sex_trait_id});
    StartupContext context = startup_context(config);
    for (const ConfigurablePtr &object : objects) {
        try {
            object->initialize(context);
        } catch (const std::runtime_error &e) {
            const auto place = places.find(object->object_id());
            if (place == places.end())
                throw;
            const std::string block =
                object->object_id() == SimulatorConfig::reserved_id
                    ? std::string("SimulatorConfig")
                    : object->class_name() + " " + shown_text(object->object_id());
            throw std::runtime_error(std::string(e.what()) + "\n    (in the block " + block +
                                     " at " + place->second.text() + ")");
        }
        // The experiment's internal objects join the run at its place in declaration order:
        // objects declared after it see its traits.
        if (auto experiment =
                std::dynamic_pointer_cast<PopulationConfigGenerator_TolvekExperiment>(object))
            add_experiment_objects(*experiment, config, context);
    }
}

// The ids of the objects that the configuration refers to but the user did not declare: the
// defaults of start-up ("rpg_trivial", "vi_trivial"), the internal defaults of objects and the
// traits the experiment adds.
std::set<std::string> internal_ids(const SimulatorConfig &config, const ConfigurablePtrs &objects) {
    std::ostringstream ignored;
    std::set<std::string> reachable;
    for (const ConfigurablePtr &object : objects)
        if (object->object_id() != SimulatorConfig::reserved_id)
            object->write_configuration(ignored, reachable);
    config.write_child_configurations(ignored, reachable);
    for (const ConfigurablePtr &object : objects)
        reachable.erase(object->object_id());
    return reachable;
}

// The echo holds every declared object in declaration order (each after the objects it refers
// to), then the configuration with whatever start-up set. Objects draw their random set-up in
// initialize in declaration order, so a run of the echo with the same seed makes the same draws
// only if the echo keeps that order and leaves out no object, not even one that nothing uses
// (an unused random locus list still draws). What the user did not declare is left out, and so
// is every line naming it: reading the echo back creates the same defaults again.
std::string simconfig_text(const SimulatorConfig &config, const ConfigurablePtrs &objects) {
    std::set<std::string> ids_written = internal_ids(config, objects);
    const std::set<std::string> internal = ids_written;
    // Internal objects that are components of the run (the experiment's traits) may be named by
    // the user's objects, which read them by id; only the internal parts of objects go.
    std::set<std::string> parts = internal;
    for (const QuantitativeTraitPtr &trait : config.quantitative_traits)
        if (trait)
            parts.erase(trait->object_id());
    for (const ReporterPtr &reporter : config.reporters)
        if (reporter)
            parts.erase(reporter->object_id());
    std::ostringstream os;
    for (const ConfigurablePtr &object : objects)
        if (object->object_id() != SimulatorConfig::reserved_id)
            object->write_configuration(os, ids_written);
    config.write_child_configurations(os, ids_written);

    std::istringstream lines(os.str());
    std::string text;
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find(" = ");
        if (line.compare(0, 4, "    ") == 0 && equals != std::string::npos &&
            parts.count(boost::algorithm::trim_copy(line.substr(equals + 3))))
            continue;
        text += line + '\n';
    }

    Parameters parameters;
    for (const auto &entry : config.parameters())
        if (!internal.count(entry.second))
            parameters.insert(entry);
    // One generator serves both parents: it is given once.
    const RecombinationPositionGeneratorPtrs &generators = config.recombination_position_generators;
    if (generators.size() == 2 && generators[0] == generators[1]) {
        auto second = parameters.lower_bound("recombination_position_generator");
        if (second != parameters.end() && ++second != parameters.end() &&
            second->first == "recombination_position_generator")
            parameters.erase(second);
    }
    std::ostringstream simconfig;
    simconfig << "SimulatorConfig\n" << parameters << '\n';
    return text + simconfig.str();
}

void write_simconfig(const SimulatorConfig &config, const ConfigurablePtrs &objects) {
    const fs::path path =
        fs::path(config.output_directory) / SimulationBuilder_Generic::simconfig_filename;
    std::ofstream os(path);
    if (!os)
        throw std::runtime_error("[Simulator] Unable to open " + path.string());
    os << simconfig_text(config, objects);
    os.close();
    if (!os)
        throw std::runtime_error("[SimulationBuilder] Unable to write " + path.string());
}

void write_config_used(const SimulatorConfig &config, const ConfigurablePtrs &objects) {
    write_simconfig(config, objects);
    if (config.write_vi)
        config.variant_indicator->write_file(
            (fs::path(config.output_directory) / SimulationBuilder_Generic::vi_filename).string());
}

// With a mutation generator, the run's variant indicator becomes the mutable wrapper around the
// configured one; it is also the last reporter, which writes the id ancestry at the end.
void handle_mutation_generation(SimulatorConfig &config) {
    // Panel sites are written with the bases of the configured indicator, not the wrapper's.
    for (const ReporterPtr &reporter : config.reporters)
        if (auto vcf = std::dynamic_pointer_cast<Reporter_VCF>(reporter))
            vcf->set_variant_indicator(config.variant_indicator);
    if (!config.mutation_generator)
        return;
    auto wrapper = std::make_shared<VariantIndicator_Mutable>(
        "variant_indicator_mutable_wrapper", config.population_config_generator->min_unused_id(),
        config.variant_indicator, fs::path(config.output_directory));
    config.variant_indicator = wrapper;
    // VCF files of generations before the final one need the mutated loci genotyped.
    for (const ReporterPtr &reporter : config.reporters)
        if (auto vcf = std::dynamic_pointer_cast<Reporter_VCF>(reporter))
            vcf->set_mutation_record(wrapper);
    config.reporters.push_back(wrapper);
}

} // namespace

StartupContext startup_context(const SimulatorConfig &config) {
    StartupContext context;
    context.output_directory = config.output_directory;
    if (const PopulationConfigGeneratorPtr generator = config.population_config_generator) {
        StartupContext::Demography demography;
        demography.class_name = generator->class_name();
        demography.id = generator->object_id();
        demography.generation_count = generator->generation_count();
        demography.population_count = generator->population_count();
        demography.chromosome_pair_count = generator->chromosome_pair_count();
        demography.chromosome_lengths = generator->chromosome_lengths();
        demography.founder_populations = [generator] {
            std::vector<StartupContext::FounderPopulation> founders;
            for (const Population::Config &population :
                 generator->population_configs(0, PopulationDataPtrs()))
                founders.push_back({population.population_size, population.id_offset});
            return founders;
        };
        context.population_config_generator = std::move(demography);
    }
    context.mutates = static_cast<bool>(config.mutation_generator);
    for (const QuantitativeTraitPtr &trait : config.quantitative_traits)
        if (trait)
            context.quantitative_trait_ids.push_back(trait->object_id());
    if (auto panel =
            std::dynamic_pointer_cast<const VariantIndicator_VCF>(config.variant_indicator)) {
        context.panel_contig_names = panel->contig_names();
        context.panel_sample_names = panel->sample_names();
    }
    return context;
}

SimulationBuilder_Generic::SimulationBuilder_Generic(const std::string &config_filename,
                                                     const Parameters &parameters_command_line)
    : config_filename_(config_filename), parameters_command_line_(parameters_command_line) {
    if (config_filename_.empty())
        throw std::runtime_error("[SimulationBuilder] No config filename specified.");
}

SimulationBuilder_Generic::~SimulationBuilder_Generic() {
    try {
        give_back_reserved_seed();
    } catch (...) {
        // A stop signal while waiting for the lock: the reserved seed stays, a seed all the same.
    }
}

// Every check that needs no output directory comes before it is created; what start-up
// writes into it after that is removed again when a later check fails.
SimulatorConfigPtr SimulationBuilder_Generic::create_simulator_config() const {
    std::cout << "[SimulationBuilder] Initializing.\n";

    const ConfigurationRead read = read_configuration(config_filename_);
    const ConfigurablePtrs &objects = read.objects;

    SimulatorConfigPtr config;
    if (!objects.empty() && objects.back()->object_id() == SimulatorConfig::reserved_id)
        config = std::dynamic_pointer_cast<SimulatorConfig>(objects.back());
    if (!config)
        throw std::runtime_error("[SimulationBuilder] SimulatorConfig not specified.");

    process_command_line_parameters(*config, parameters_command_line_);
    validate_and_instantiate_defaults(*config);
    check_quantitative_traits_computed(*config, objects);
    initialize_random(*config);
    CreatedOutputDirectory output_directory(config->output_directory);
    initialize(*config, objects, read.places);
    // The echo shows the configuration as the user could have written it: without the
    // wrapper of the next step.
    const SimulatorConfig echoed = *config;
    handle_mutation_generation(*config);
    refuse_shared_output_files(config->reporters);
    write_config_used(echoed, objects);
    output_directory.keep();
    return config;
}

void SimulationBuilder_Generic::write_new_seed() const {
    const int seed = Random::uniform_integer(0, 2147483647);
    SeedChainLock lock;
    reserved_seed_text_.clear();
    if (!SeedFile::write(seed_filename, std::to_string(seed) + "\n"))
        std::cerr << "[SimulationBuilder] Warning: unable to write " << seed_filename << '\n';
}
