#include "app/KeywordTable.hpp"
#include "app/ObjectFactory.hpp"
#include "e2e/E2E.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const std::string banner = "varsk\n\n";
const std::string usage = "varsk: forward-in-time simulation of the genetic evolution of diploid "
                          "populations\n"
                          "\n"
                          "Usage: varsk config_file [parameters]\n"
                          "       varsk --help | --version | --list-keywords | --describe "
                          "KEYWORD\n";

// A small complete run: two populations of 10 for 3 generations, one reported locus.
const std::string objects = "Locus locus1\n"
                            "    chromosome = 1\n"
                            "    position = 100\n"
                            "\n"
                            "PopulationConfigGenerator_ConstantSize popconfig\n"
                            "    population_count = 2\n"
                            "    population_size = 10\n"
                            "    generation_count = 3\n"
                            "\n"
                            "VariantIndicator_IDRange founders\n"
                            "    locus:start:count:step:value = locus1 0 40 2 1\n"
                            "\n"
                            "Reporter_AlleleFrequencies frequencies\n"
                            "    locus = locus1\n"
                            "\n";

std::string configuration(const std::string &simconfig_lines) {
    return objects +
           "SimulatorConfig\n"
           "    population_config_generator = popconfig\n"
           "    variant_indicator = founders\n"
           "    reporter = frequencies\n" +
           simconfig_lines;
}

// The value of a parameter line of the configuration echo, e.g. "seed".
std::string echoed(const e2e::Result &result, const std::string &directory,
                   const std::string &name) {
    const std::string echo = result.sandbox->read(directory + "/varsk.simconfig.txt");
    const std::string key = "\n    " + name + " = ";
    const size_t at = echo.find(key);
    if (at == std::string::npos)
        return "<missing>";
    const size_t begin = at + key.size();
    return echo.substr(begin, echo.find('\n', begin) - begin);
}

void expect_success(const e2e::Result &result) {
    EXPECT_FALSE(result.killed_by_signal) << result.signal;
    EXPECT_EQ(result.exit_status, 0) << result.err;
}

void expect_error(const e2e::Result &result, const std::string &message) {
    EXPECT_FALSE(result.killed_by_signal) << result.signal;
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "\n" + message + "\n");
}

TEST(StartupTest, UsageHelpAndVersion) {
    e2e::Sandbox sandbox;
    const e2e::Result none = e2e::run(sandbox, {});
    expect_error(none, usage);
    EXPECT_EQ(none.out, banner);

    // Help and version print only their answer (no banner), so that they can be piped.
    for (const std::string option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const e2e::Result help = e2e::run(sandbox, {option});
        expect_success(help);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
        for (const std::string part :
             {"output_directory=DIR", "seed=N", "threads=N", "OMP_NUM_THREADS",
              "the CPUs the process may run", "never changes results", "varsk.seed", "Exit status: 0 after a complete run; 1",
              "128 + the signal number", "--list-keywords", "--describe KEYWORD", "docs/guide.md",
              "docs/reference.md"})
            EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    const e2e::Result version = e2e::run(sandbox, {"--version"});
    expect_success(version);
    EXPECT_EQ(version.out, "varsk " VARSK_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

TEST(StartupTest, WordsThatAreNoOptionAreRefusedWithTheUsage) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--list"}, "[varsk] Unknown option: --list (did you mean --list-keywords?)\n\n" + usage},
        {{"-x", "config.txt"}, "[varsk] Unknown option: -x\n\n" + usage},
        {{"config.txt", "--seed=3"}, "[varsk] Unknown option: --seed=3\n\n" + usage},
        {{"config.txt", "--help"},
         "[varsk] --help must be the first word, as in: varsk --help\n\n" + usage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.front());
        auto sandbox = std::make_shared<e2e::Sandbox>();
        // A configuration that would run, so that only the refused word stops the run.
        const e2e::Result result = e2e::run_configuration(
            sandbox, configuration("    output_directory = out\n    seed = 1\n"), c.arguments);
        expect_error(result, c.message);
        EXPECT_EQ(result.out, banner);
        EXPECT_FALSE(sandbox->exists("out"));
        EXPECT_FALSE(sandbox->exists("varsk.seed"));
    }

    // Options that print take nothing after them (--describe takes exactly one keyword).
    e2e::Sandbox sandbox;
    for (const std::vector<std::string> &arguments :
         std::vector<std::vector<std::string>>{{"--version", "config.txt"},
                                               {"--list-keywords", "Locus"},
                                               {"--describe"},
                                               {"--describe", "Locus", "LocusList"}}) {
        SCOPED_TRACE(arguments.front());
        const e2e::Result result = e2e::run(sandbox, arguments);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("[varsk] " + arguments.front() + " takes ", 0), 0u)
            << result.err;
        EXPECT_NE(result.err.find(usage), std::string::npos) << result.err;
    }
}

TEST(StartupTest, ListsAndDescribesKeywordsFromTheKeywordTable) {
    e2e::Sandbox sandbox;
    const e2e::Result list = e2e::run(sandbox, {"--list-keywords"});
    expect_success(list);
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(list.out, keyword_list_text());
    for (const auto &entry : object_factory_table())
        EXPECT_NE(("\n" + list.out).find("\n" + entry.first + "  "), std::string::npos)
            << entry.first;

    const e2e::Result describe = e2e::run(sandbox, {"--describe", "Reporter_LD"});
    expect_success(describe);
    EXPECT_EQ(describe.err, "");
    EXPECT_EQ(describe.out, keyword_description_text(*find_keyword_description("Reporter_LD")));
    EXPECT_NE(describe.out.find("  locus_1 = locus id; required\n      first locus\n"),
              std::string::npos)
        << describe.out;

    const e2e::Result misspelt = e2e::run(sandbox, {"--describe", "Reporter_AleleFrequencies"});
    EXPECT_EQ(misspelt.exit_status, 1);
    EXPECT_EQ(misspelt.out, "");
    EXPECT_EQ(misspelt.err, "[varsk] Unknown keyword: Reporter_AleleFrequencies (did you mean "
                            "Reporter_AlleleFrequencies?)\n"
                            "varsk --list-keywords lists every keyword.\n");
    const e2e::Result unknown = e2e::run(sandbox, {"--describe", "Mystery"});
    EXPECT_EQ(unknown.exit_status, 1);
    EXPECT_EQ(unknown.err, "[varsk] Unknown keyword: Mystery\n"
                           "varsk --list-keywords lists every keyword.\n");
}

TEST(StartupTest, CompleteRun) {
    const e2e::Result result = e2e::run_configuration(configuration("    output_directory = out\n"
                                                                    "    seed = 3\n"));
    expect_success(result);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, banner + "[SimulationBuilder] Initializing.\n"
                                   "[SimulationBuilder] Parsing configuration file config.txt\n"
                                   "[Simulator] Generation 0\n"
                                   "[Simulator] Generation 1\n"
                                   "[Simulator] Generation 2\n"
                                   "[Simulator] Generation 3\n");
    EXPECT_TRUE(result.sandbox->exists("out/varsk.simconfig.txt"));
    EXPECT_TRUE(result.sandbox->exists("out/allele_frequencies_chr1_pos100.txt"));
    EXPECT_FALSE(result.sandbox->exists("out/varsk.vi.txt"));
    EXPECT_FALSE(result.sandbox->exists("out/varsk.popconfig.txt"));
    EXPECT_TRUE(result.sandbox->exists("varsk.seed"));
    EXPECT_FALSE(result.sandbox->exists("varsk.seed.tmp"));
}

TEST(StartupTest, CommandLineOverrides) {
    struct Case {
        std::vector<std::string> arguments;
        std::string directory; ///< where the run writes
        std::string seed;      ///< seed recorded in the echo
    };
    const std::vector<Case> cases = {
        {{"output_directory=other", "seed=7"}, "other", "7"},
        {{"seed"}, "configured", "1"},
        {{"unknown=5", "output_directory=a/b/c"}, "a/b/c", "11"},
        {{"threads=3", "seed=7"}, "configured", "7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.front());
        auto sandbox = std::make_shared<e2e::Sandbox>();
        sandbox->write("varsk.seed", "99\n"); // a configured or given seed bypasses the file
        const e2e::Result result = e2e::run_configuration(
            sandbox, configuration("    output_directory = configured\n    seed = 11\n"),
            c.arguments);
        expect_success(result);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(sandbox->exists("configured"), c.directory == "configured");
        EXPECT_EQ(echoed(result, c.directory, "seed"), c.seed);
        EXPECT_EQ(echoed(result, c.directory, "output_directory"), c.directory);
        // The thread count cannot change a result, so the echo never records it.
        EXPECT_EQ(echoed(result, c.directory, "threads"), "<missing>");
    }
}

TEST(StartupTest, SeedFileChain) {
    auto sandbox = std::make_shared<e2e::Sandbox>();
    const std::string config = configuration("    output_directory = run1\n");
    const e2e::Result first = e2e::run_configuration(sandbox, config);
    expect_success(first);
    EXPECT_NE(first.out.find("[Simulator] No seed specified and no seed file found: generating "
                             "seed from system time.\n"),
              std::string::npos);
    const std::string clock_seed = echoed(first, "run1", "seed");
    const std::string next_seed = sandbox->read("varsk.seed");
    ASSERT_FALSE(next_seed.empty());
    EXPECT_EQ(next_seed.back(), '\n');

    const e2e::Result second = e2e::run_configuration(sandbox, config, {"output_directory=run2"});
    expect_success(second);
    EXPECT_EQ(second.out.find("system time"), std::string::npos);
    EXPECT_EQ(echoed(second, "run2", "seed") + "\n", next_seed);
    EXPECT_NE(sandbox->read("varsk.seed"), next_seed);

    // Repeating a run with the seed it used repeats its results.
    const e2e::Result repeat =
        e2e::run_configuration(sandbox, config, {"output_directory=run3", "seed=" + clock_seed});
    expect_success(repeat);
    EXPECT_NE(sandbox->read("run1/allele_frequencies_chr1_pos100.txt"), "");
    EXPECT_EQ(sandbox->read("run3/allele_frequencies_chr1_pos100.txt"),
              sandbox->read("run1/allele_frequencies_chr1_pos100.txt"));
}

TEST(StartupTest, UnwritableSeedFileIsOnlyAWarning) {
    auto sandbox = std::make_shared<e2e::Sandbox>();
    sandbox->write("varsk.seed/keep", "");
    const e2e::Result result = e2e::run_configuration(
        sandbox, configuration("    output_directory = out\n    seed = 1\n"));
    expect_success(result);
    EXPECT_EQ(result.err, "[SimulationBuilder] Warning: unable to write varsk.seed\n");
}

TEST(StartupTest, ExistingOutputDirectoryStopsTheRunBeforeAnythingIsWritten) {
    auto sandbox = std::make_shared<e2e::Sandbox>();
    sandbox->write("out/mine.txt", "precious\n");
    const e2e::Result result =
        e2e::run_configuration(sandbox, configuration("    output_directory = out\n"));
    expect_error(result, "[SimulationBuilder] Output directory exists: out");
    EXPECT_EQ(sandbox->read("out/mine.txt"), "precious\n");
    EXPECT_FALSE(sandbox->exists("out/varsk.simconfig.txt"));
    EXPECT_FALSE(sandbox->exists("varsk.seed"));
}

TEST(StartupTest, StartUpErrorsEndWithStatusOne) {
    struct Case {
        std::string configuration;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", "[SimulationBuilder] SimulatorConfig not specified."},
        {configuration("    output_directory = out\n") + "\nLocus late\n",
         "[SimulationBuilder] SimulatorConfig not specified."},
        {configuration(""), "[SimulationBuilder] No output directory specified.\n"},
        {"#include config.txt\n", "[SimulationBuilder] Include cycle: config.txt"},
        {"#include elsewhere.txt\n", "[SimulationBuilder] Unable to open file elsewhere.txt"},
        {"SimulatorConfig\n    population_config_generator = later\n",
         "[SimulationBuilder] Error: exception thrown:\n"
         "    [Configurable::Registry] Object id \"later\" requested, but not found in "
         "registry.\n"
         "context:\n"
         "SimulatorConfig \n"
         "    population_config_generator = later\n"
         "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.configuration);
        const e2e::Result result = e2e::run_configuration(c.configuration);
        expect_error(result, c.message);
        EXPECT_FALSE(result.sandbox->exists("out"));
        EXPECT_FALSE(result.sandbox->exists("varsk.seed"));
    }

    e2e::Sandbox sandbox;
    expect_error(e2e::run(sandbox, {"absent.txt"}),
                 "[SimulationBuilder] Unable to open file absent.txt");
}

TEST(StartupTest, BadValuesNeverCrash) {
    // Each replaces one line of the demography; every run must end in a message and status 1.
    const std::vector<std::string> bad_lines = {
        "    population_size = -5\n",   "    population_size = 1e30\n",
        "    population_size = nan\n",  "    population_size = lots\n",
        "    generation_count = inf\n", "    chromosome_pair_count = -1\n",
    };
    for (const std::string &line : bad_lines) {
        SCOPED_TRACE(line);
        std::string config = configuration("    output_directory = out\n    seed = 1\n");
        config.replace(config.find("    population_size = 10\n"),
                       std::string("    population_size = 10\n").size(), line);
        const e2e::Result result = e2e::run_configuration(config);
        EXPECT_FALSE(result.killed_by_signal);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err.rfind("\n[SimulationBuilder] Error: exception thrown:\n", 0), 0u)
            << result.err;
    }
}

TEST(StartupTest, WarningsReachStandardError) {
    const e2e::Result result =
        e2e::run_configuration("Mystery thing\n\nReporter_AleleFrequencies typo\n\n" +
                               configuration("    output_directory = out\n    seed = 2\n"
                                             "    colour = blue\n    reporters = frequencies\n"));
    expect_success(result);
    // A misspelt keyword or parameter gets the closest known name; a made-up one gets none.
    EXPECT_EQ(result.err.rfind("[SimulationBuilder] Warning: unknown object Mystery\n"
                               "context:\nMystery thing\n\n"
                               "[SimulationBuilder] Warning: unknown object "
                               "Reporter_AleleFrequencies\n"
                               "    (did you mean Reporter_AlleleFrequencies?)\n"
                               "context:\nReporter_AleleFrequencies typo\n\n"
                               "[SimulationBuilder] Warning: unused parameter:\n"
                               "    colour = blue\n"
                               "[SimulationBuilder] Warning: unused parameter:\n"
                               "    reporters = frequencies\n"
                               "    (did you mean reporter?)\n"
                               "context:\nSimulatorConfig \n    colour = blue\n",
                               0),
              0u)
        << result.err;
}

TEST(StartupTest, EchoRunsAgainAndEchoesTheSameText) {
    const e2e::Result first = e2e::run_configuration(
        configuration("    output_directory = out\n    seed = 21\n    write_popconfig = 1\n"
                      "    write_vi = 1\n"));
    expect_success(first);
    EXPECT_TRUE(first.sandbox->exists("out/varsk.popconfig.txt"));
    EXPECT_TRUE(first.sandbox->exists("out/varsk.vi.txt"));
    const std::string echo = first.sandbox->read("out/varsk.simconfig.txt");

    // The echo as the configuration of a new run, in a directory where "out" is new.
    const e2e::Result second = e2e::run_configuration(echo);
    expect_success(second);
    EXPECT_EQ(second.err, ""); // the echo holds no parameter that its objects do not read
    EXPECT_EQ(second.sandbox->read("out/varsk.simconfig.txt"), echo);
    EXPECT_EQ(second.sandbox->read("out/allele_frequencies_chr1_pos100.txt"),
              first.sandbox->read("out/allele_frequencies_chr1_pos100.txt"));
}

TEST(StartupTest, MutationRunTracksNewIds) {
    const std::string mutation = "MutationGenerator_SingleLocus mutation\n"
                                 "    locus = locus1\n"
                                 "    mu = 0.2\n"
                                 "\n";
    std::string config = configuration("    output_directory = out\n    seed = 4\n"
                                       "    mutation_generator = mutation\n");
    config.insert(config.find("SimulatorConfig"), mutation);
    const e2e::Result result = e2e::run_configuration(config);
    expect_success(result);
    EXPECT_EQ(result.err, "");
    const std::string ancestry = result.sandbox->read("out/varsk.id_ancestry_map.txt");
    EXPECT_EQ(ancestry.rfind("# varsk id ancestry map [VariantIndicator_Mutable]\n", 0), 0u);
    // 20 organisms, 40 chromosomes, rate 0.2 over 4 generations: new ids from 40 on.
    EXPECT_NE(ancestry.find("\n40 "), std::string::npos) << ancestry;
    EXPECT_EQ(result.sandbox->read("out/varsk.simconfig.txt").find("mutable"), std::string::npos);
}

} // namespace
