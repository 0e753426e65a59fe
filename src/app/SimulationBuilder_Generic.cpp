#include "app/SimulationBuilder_Generic.hpp"

#include "app/ExperimentSetup.hpp"
#include "app/KeywordTable.hpp"
#include "app/ObjectFactory.hpp"
#include "app/SeedFile.hpp"
#include "app/TraitCheck.hpp"
#include "core/LineReader.hpp"
#include "core/StartupContext.hpp"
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

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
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

// The hint line under a warning about an unknown name; empty when no known name is close.
std::string did_you_mean(const std::string &suggestion) {
    return suggestion.empty() ? std::string() : "    (did you mean " + suggestion + "?)\n";
}

// A registry error as the configuration reader passes it on: an unknown id gets the closest
// declared one, and the refusal of an object of the wrong kind also names the block's
// parameters that name the object.
std::string explained(const std::string &message, const Parameters &parameters,
                      const Configurable::Registry &registry) {
    const std::string not_found = "[Configurable::Registry] Object id \"";
    if (message.compare(0, not_found.size(), not_found) == 0) {
        const std::string id = message.substr(
            not_found.size(), message.find('"', not_found.size()) - not_found.size());
        std::vector<std::string> ids;
        for (const auto &entry : registry.registry)
            if (entry.first != SimulatorConfig::reserved_id)
                ids.push_back(entry.first);
        const std::string suggestion = closest_name(id, ids);
        return suggestion.empty() ? message : message + " (did you mean " + suggestion + "?)";
    }
    const std::string prefix = "[Configurable::Registry] Unable to convert object ";
    if (message.compare(0, prefix.size(), prefix) != 0)
        return message;
    const std::string rest = message.substr(prefix.size());
    const size_t detail = rest.find(": it is a ");
    const std::string id = rest.substr(0, detail);
    std::string result = message;
    // Loci are looked up apart (they also resolve list loci such as L[2]), and their refusal
    // names only the id.
    auto found = registry.registry.find(id);
    if (detail == std::string::npos && found != registry.registry.end())
        result += ": it is a " + found->second->class_name() + ", but a Locus is needed here.";
    std::vector<std::string> names;
    for (const auto &entry : parameters) {
        for (const std::string &value_word : split_words(entry.second))
            if ((value_word == id || value_word.compare(0, id.size() + 1, id + "[") == 0) &&
                std::find(names.begin(), names.end(), entry.first) == names.end())
                names.push_back(entry.first);
    }
    if (names.empty())
        return result;
    result += names.size() == 1 ? " Named in this block by parameter "
                                : " Named in this block by parameters ";
    for (size_t i = 0; i < names.size(); ++i)
        result += (i == 0 ? "" : ", ") + names[i];
    return result + ".";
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
    // Each include is one level of recursion here: a long chain must end in an error, not
    // overflow the stack.
    if (files_being_read.size() >= SimulationBuilder_Generic::include_depth_limit)
        throw std::runtime_error("[SimulationBuilder] Include chain deeper than " +
                                 std::to_string(SimulationBuilder_Generic::include_depth_limit) +
                                 " files at " + filename);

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

    LineReader lines(is, "SimulationBuilder", filename, LineReader::text_line_limit);
    std::string line;
    while (lines.next(line)) {
        boost::algorithm::trim(line);
        if (is_include_line(line)) {
            instantiate_and_configure_objects_aux(include_file_name(line), registry, objects,
                                                  files_being_read);
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        parse_object(line, lines, registry, objects);
    }

    files_being_read.pop_back();
}

void parse_object(const std::string &header_line, LineReader &lines,
                  Configurable::Registry &registry, ConfigurablePtrs &objects) {
    const std::vector<std::string> words = split_words(header_line);
    const std::string keyword = word(words, 0);
    std::string id = word(words, 1);

    Parameters parameters;
    std::string line;
    while (lines.next(line)) {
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
                                 "    " + explained(e.what(), parameters, registry) + "\n" +
                                 context(keyword, id, parameters) + "\n");
    }
}

void create_configurable_object(const std::string &keyword, const std::string &id,
                                const Parameters &parameters, Configurable::Registry &registry,
                                ConfigurablePtrs &objects) {
    ConfigurablePtr object = create_object(keyword, id);
    if (!object) {
        std::cerr << "[SimulationBuilder] Warning: unknown object " << keyword << '\n'
                  << did_you_mean(closest_keyword(keyword)) << context(keyword, id, parameters)
                  << '\n';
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

    install_keywords_of_kind();
    registry.deepest_lookup = 0;
    object->configure(parameters, registry);
    const std::size_t depth = registry.deepest_lookup + 1;
    if (depth > SimulationBuilder_Generic::reference_depth_limit)
        throw std::runtime_error("[SimulationBuilder] Object " + id +
                                 " ends a chain of more than " +
                                 std::to_string(SimulationBuilder_Generic::reference_depth_limit) +
                                 " objects each referring to the next");

    bool unused = false;
    for (const auto &entry : parameters) {
        if (parameters.accessed_names().count(entry.first))
            continue;
        std::cerr << "[SimulationBuilder] Warning: unused parameter:\n"
                  << "    " << entry.first << " = " << entry.second << '\n'
                  << did_you_mean(closest_parameter(keyword, entry.first));
        unused = true;
    }
    if (unused)
        std::cerr << context(keyword, id, parameters) << '\n';

    registry.registry[id] = object;
    registry.reference_depths[id] = depth;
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

// The seed in the seed file: one decimal number from 0 to 2^32 - 1, blanks around it allowed.
// Anything else is the sign of a damaged file, reported so that a run does not silently use a
// seed nobody chose; the seed used then is 0, as for a file that holds no number.
uint32_t read_seed_file() {
    const char *const filename = SimulationBuilder_Generic::seed_filename;
    const auto refuse = [filename](const std::string &what) {
        std::cerr << "[SimulationBuilder] Warning: seed file " << filename << ' ' << what
                  << "; using seed 0 instead.\n";
        return 0u;
    };
    std::error_code error;
    if (fs::is_directory(filename, error))
        return refuse("is a directory, not a file");
    std::ifstream is(filename, std::ios::binary);
    if (!is)
        return refuse("cannot be read");
    // Enough for any seed with blanks around it; a longer file is not a seed file.
    char buffer[64];
    is.read(buffer, sizeof buffer);
    const std::string text(buffer, static_cast<size_t>(is.gcount()));
    const bool more =
        text.size() == sizeof buffer && is.peek() != std::ifstream::traits_type::eof();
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

void initialize_random(SimulatorConfig &config) {
    if (config.seed_not_given) {
        std::error_code error;
        if (fs::exists(SimulationBuilder_Generic::seed_filename, error)) {
            config.seed = read_seed_file();
        } else {
            std::cout << "[Simulator] No seed specified and no seed file found: generating seed "
                         "from system time.\n";
            config.seed = static_cast<uint32_t>(std::time(nullptr));
        }
    }
    Random::seed(config.seed);
}

// Creating the directory is the test that it did not exist: of two runs started at once with
// the same new directory, exactly one creates it and the other stops here, before writing.
void create_output_directory(const std::string &directory) {
    fs::path path = fs::path(directory).lexically_normal();
    if (!path.has_filename() && path.has_parent_path())
        path = path.parent_path(); // "out/" names the directory "out"
    std::error_code error;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), error);
    if (!error) {
        const bool created = fs::create_directory(path, error);
        if (error == std::errc::file_exists || (!error && !created))
            throw std::runtime_error("[SimulationBuilder] Output directory exists: " + directory);
    }
    if (error)
        throw std::runtime_error("[SimulationBuilder] Unable to create output directory " +
                                 directory + ": " + error.message());
}

void initialize(SimulatorConfig &config, const ConfigurablePtrs &objects) {
    create_output_directory(config.output_directory);
    initialize_random(config);
    // The experiment's sex trait is declared in the echo of an experiment run; as an internal
    // trait it never takes the usual QTL record name from the user's trait.
    QuantitativeTrait_IndependentLoci::assign_qtl_file_names(
        objects, {PopulationConfigGenerator_TolvekExperiment::sex_trait_id});
    StartupContext context = startup_context(config);
    for (const ConfigurablePtr &object : objects) {
        object->initialize(context);
        // The experiment's internal objects join the run at its place in declaration order:
        // objects declared after it see its traits.
        if (auto experiment =
                std::dynamic_pointer_cast<PopulationConfigGenerator_TolvekExperiment>(object))
            add_experiment_objects(*experiment, config, context);
    }
}

// The echo holds every declared object in declaration order (each after the objects it refers
// to), then the configuration with whatever start-up added. Objects draw their random set-up in
// initialize in declaration order, so a run of the echo with the same seed makes the same draws
// only if the echo keeps that order and leaves out no object, not even one that nothing uses
// (an unused random locus list still draws).
void write_simconfig(const SimulatorConfig &config, const ConfigurablePtrs &objects) {
    const fs::path path =
        fs::path(config.output_directory) / SimulationBuilder_Generic::simconfig_filename;
    std::ofstream os(path);
    if (!os)
        throw std::runtime_error("[Simulator] Unable to open " + path.string());
    std::set<std::string> ids_written;
    for (const ConfigurablePtr &object : objects)
        if (object.get() != &config)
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
    check_quantitative_traits_computed(*config, objects);
    initialize(*config, objects);
    write_config_used(*config, objects);
    handle_mutation_generation(*config);
    refuse_shared_output_files(config->reporters);
    return config;
}

void SimulationBuilder_Generic::write_new_seed() const {
    const int seed = Random::uniform_integer(0, 2147483647);
    if (!SeedFile::write(seed_filename, std::to_string(seed) + "\n"))
        std::cerr << "[SimulationBuilder] Warning: unable to write " << seed_filename << '\n';
}
