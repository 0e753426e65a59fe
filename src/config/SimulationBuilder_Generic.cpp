#include "config/SimulationBuilder_Generic.hpp"

#include "config/ObjectFactory.hpp"
#include "config/Threads.hpp"
#include "mutation/VariantIndicator_Mutable.hpp"
#include "random/Random.hpp"
#include "recombination/RecombinationPositionGeneratorImplementation.hpp"
#include "variants/VariantIndicatorImplementation.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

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

bool is_include_line(const std::string &line) {
    return line.size() > 8 && line.compare(0, 8, "#include") == 0;
}

} // namespace

// ---- configuration file reader ----

ConfigurablePtrs instantiate_and_configure_objects(const std::string &filename) {
    Configurable::Registry registry;
    ConfigurablePtrs objects;
    instantiate_and_configure_objects_aux(filename, registry, objects);
    return objects;
}

void instantiate_and_configure_objects_aux(const std::string &filename,
                                           Configurable::Registry &registry,
                                           ConfigurablePtrs &objects) {
    std::vector<std::string> files_being_read;
    instantiate_and_configure_objects_aux(filename, registry, objects, files_being_read);
}

void instantiate_and_configure_objects_aux(const std::string &filename,
                                           Configurable::Registry &registry,
                                           ConfigurablePtrs &objects,
                                           std::vector<std::string> &files_being_read) {
    std::error_code error;
    // A directory opens as a stream that reads nothing; it is no configuration file either.
    std::ifstream is;
    if (!fs::is_directory(filename, error))
        is.open(filename);
    if (!is.is_open())
        throw std::runtime_error("[SimulationBuilder] Unable to open file " + filename);

    const std::string identity = file_identity(filename);
    if (std::find(files_being_read.begin(), files_being_read.end(), identity) !=
        files_being_read.end())
        throw std::runtime_error("[SimulationBuilder] Include cycle: " + filename);
    files_being_read.push_back(identity);

    std::cout << "[SimulationBuilder] Parsing configuration file " << filename << '\n';

    std::string line;
    while (std::getline(is, line)) {
        boost::algorithm::trim(line);
        if (is_include_line(line)) {
            const std::vector<std::string> words = split_words(line);
            instantiate_and_configure_objects_aux(word(words, 1), registry, objects,
                                                  files_being_read);
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        parse_object(line, is, registry, objects);
    }

    files_being_read.pop_back();
}

void parse_object(const std::string &header_line, std::istream &is,
                  Configurable::Registry &registry, ConfigurablePtrs &objects) {
    const std::vector<std::string> words = split_words(header_line);
    const std::string keyword = word(words, 0);
    std::string id = word(words, 1);

    Parameters parameters;
    std::string line;
    while (std::getline(is, line)) {
        boost::algorithm::trim(line);
        if (line.empty())
            break;
        if (line[0] == '#')
            continue;
        parameters.parse(line);
    }

    if (keyword == "SimulatorConfig")
        id = SimulatorConfig::reserved_id;

    try {
        create_configurable_object(keyword, id, parameters, registry, objects);
    } catch (const std::exception &e) {
        throw std::runtime_error(std::string("[SimulationBuilder] Error: exception thrown:\n") +
                                 "    " + e.what() + "\n" + context(keyword, id, parameters) +
                                 "\n");
    }
}

void create_configurable_object(const std::string &keyword, const std::string &id,
                                const Parameters &parameters, Configurable::Registry &registry,
                                ConfigurablePtrs &objects) {
    ConfigurablePtr object = create_object(keyword, id);
    if (!object) {
        std::cerr << "[SimulationBuilder] Warning: unknown object " << keyword << '\n'
                  << context(keyword, id, parameters) << '\n';
        return;
    }
    configure_and_register_object(object, keyword, id, parameters, registry, objects);
}

void configure_and_register_object(const ConfigurablePtr &object, const std::string &keyword,
                                   const std::string &id, const Parameters &parameters,
                                   Configurable::Registry &registry, ConfigurablePtrs &objects) {
    if (id.empty())
        throw std::runtime_error("[SimulationBuilder] No id given for object " + keyword);
    if (registry.registry.count(id))
        throw std::runtime_error("[SimulationBuilder] Duplicate id: " + id);
    if (!object)
        throw std::runtime_error("[SimulationBuilder] Null pointer.");

    object->configure(parameters, registry);

    bool unused = false;
    for (const auto &entry : parameters) {
        if (parameters.accessed_names().count(entry.first))
            continue;
        std::cerr << "[SimulationBuilder] Warning: unused parameter:\n"
                  << "    " << entry.first << " = " << entry.second << '\n';
        unused = true;
    }
    if (unused)
        std::cerr << context(keyword, id, parameters) << '\n';

    registry.registry[id] = object;
    objects.push_back(object);
}

std::string context(const std::string &keyword, const std::string &id,
                    const Parameters &parameters) {
    std::ostringstream os;
    os << "context:\n"
       << keyword << ' ' << (id == SimulatorConfig::reserved_id ? std::string() : id) << '\n'
       << parameters;
    return os.str();
}

// ---- start-up ----

namespace {

void process_command_line_parameters(SimulatorConfig &config, const Parameters &command_line) {
    if (command_line.count("output_directory"))
        config.output_directory = command_line.value<std::string>("output_directory");
    if (command_line.count("seed")) {
        try {
            config.seed = command_line.value<unsigned int>("seed");
        } catch (const boost::bad_lexical_cast &) {
            // The conversion's own message names neither the parameter nor the text.
            throw std::runtime_error("[SimulationBuilder] Invalid seed on the command line: " +
                                     command_line.value<std::string>("seed"));
        }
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

void initialize_random(SimulatorConfig &config) {
    if (config.seed_not_given) {
        std::error_code error;
        if (fs::exists(SimulationBuilder_Generic::seed_filename, error)) {
            std::ifstream is(SimulationBuilder_Generic::seed_filename);
            unsigned int seed = 0;
            if (!(is >> seed))
                seed = 0; // a file without a number (or with one beyond 32 bits)
            config.seed = seed;
        } else {
            std::cout << "[Simulator] No seed specified and no seed file found: generating seed "
                         "from system time.\n";
            config.seed = static_cast<uint32_t>(std::time(nullptr));
        }
    }
    Random::seed(config.seed);
}

void initialize(SimulatorConfig &config, const ConfigurablePtrs &objects) {
    std::error_code error;
    fs::create_directories(config.output_directory, error);
    if (error)
        throw std::runtime_error("[SimulationBuilder] Unable to create output directory " +
                                 config.output_directory + ": " + error.message());
    initialize_random(config);
    for (const ConfigurablePtr &object : objects)
        object->initialize(config);
}

// The echo holds the objects the configuration refers to, directly or not. Those that were
// declared are written in declaration order (each after the objects it refers to), then the
// configuration with whatever start-up added: objects draw their random set-up in initialize
// in declaration order, so a run of the echo with the same seed makes the same draws only if
// the echo keeps that order.
void write_simconfig(const SimulatorConfig &config, const ConfigurablePtrs &objects) {
    const fs::path path =
        fs::path(config.output_directory) / SimulationBuilder_Generic::simconfig_filename;
    std::ofstream os(path);
    if (!os)
        throw std::runtime_error("[Simulator] Unable to open " + path.string());
    std::set<std::string> referenced;
    {
        std::ostringstream discarded;
        config.write_configuration(discarded, referenced);
    }
    std::set<std::string> ids_written;
    for (const ConfigurablePtr &object : objects)
        if (referenced.count(object->object_id()))
            object->write_configuration(os, ids_written);
    config.write_configuration(os, ids_written);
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
    if (!config.mutation_generator)
        return;
    auto wrapper = std::make_shared<VariantIndicator_Mutable>(
        "variant_indicator_mutable_wrapper", config.population_config_generator->min_unused_id(),
        config.variant_indicator, fs::path(config.output_directory));
    config.variant_indicator = wrapper;
    config.reporters.push_back(wrapper);
}

} // namespace

SimulationBuilder_Generic::SimulationBuilder_Generic(const std::string &config_filename,
                                                     const Parameters &parameters_command_line)
    : config_filename_(config_filename), parameters_command_line_(parameters_command_line) {
    if (config_filename_.empty())
        throw std::runtime_error("[SimulationBuilder] No config filename specified.");
}

SimulatorConfigPtr SimulationBuilder_Generic::create_simulator_config() const {
    std::cout << "[SimulationBuilder] Initializing.\n";

    const ConfigurablePtrs objects = instantiate_and_configure_objects(config_filename_);

    SimulatorConfigPtr config;
    if (!objects.empty() && objects.back()->object_id() == SimulatorConfig::reserved_id)
        config = std::dynamic_pointer_cast<SimulatorConfig>(objects.back());
    if (!config)
        throw std::runtime_error("[SimulationBuilder] SimulatorConfig not specified.");

    process_command_line_parameters(*config, parameters_command_line_);
    validate_and_instantiate_defaults(*config);
    initialize(*config, objects);
    write_config_used(*config, objects);
    handle_mutation_generation(*config);
    return config;
}

void SimulationBuilder_Generic::write_new_seed() const {
    const int seed = Random::uniform_integer(0, 2147483647);

    // Written beside the seed file and renamed over it, so that an interrupted run never
    // leaves a truncated seed behind.
    const fs::path path(seed_filename);
    const fs::path temporary(std::string(seed_filename) + ".tmp");
    bool opened = false;
    bool written = false;
    {
        std::ofstream os(temporary);
        opened = os.is_open();
        if (opened) {
            os << seed << '\n';
            os.close();
            written = static_cast<bool>(os);
        }
    }
    std::error_code error;
    if (written)
        fs::rename(temporary, path, error);
    if (!written || error) {
        if (opened) // only the file this call created
            fs::remove(temporary, error);
        std::cerr << "[SimulationBuilder] Warning: unable to write " << seed_filename << '\n';
    }
}
