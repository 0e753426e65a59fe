/*
 * Runs the program as a separate process in sandbox directories and checks what a user meets
 * around a simulation: option words, exit status, exact error texts, the seed file, the
 * configuration echo and the files left behind. Most tests put a configuration together from a
 * shared block of objects plus some SimulatorConfig lines, run it, and compare standard output,
 * standard error and the sandbox's files with the expected text. Tests that reuse a sandbox depend
 * on what the run before left in it, above all varsk.seed and the output directory. Some expected
 * messages quote line numbers of the shared configuration, so a change of its layout changes them
 * too.
 */
#include "app/KeywordTable.hpp"
#include "app/ObjectFactory.hpp"
#include "app/SimulationBuilder_Generic.hpp"
#include "e2e/E2E.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Goes to standard output when a run starts or its words are refused, but not before the answers
// of the options that print something.
const std::string banner = "varsk\n\n";
// Written out here in full rather than taken from the program, so that any change of the usage
// text has to be made in both places on purpose.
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

// Every regular file below the directory, by path relative to it, with its content.
std::map<std::string, std::string> files_below(const fs::path &directory) {
    std::map<std::string, std::string> files;
    // The iterator throws if the directory does not exist, so a caller has to be sure that the run
    // has created it.
    for (const auto &entry : fs::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream is(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << is.rdbuf();
        // Relative paths with forward slashes as keys make two directories comparable as maps: a
        // file that is absent, extra or different makes the maps unequal.
        files[fs::relative(entry.path(), directory).generic_string()] = content.str();
    }
    return files;
}

// The value of a parameter line of the configuration echo, e.g. "seed".
std::string echoed(const e2e::Result &result, const std::string &directory,
                   const std::string &name) {
    const std::string echo = result.sandbox->read(directory + "/varsk.simconfig.txt");
    // The leading newline and the indentation tie the name to the start of a line, so "seed" does
    // not match inside a longer name. The first match in the file counts, which suits parameters
    // that only the SimulatorConfig has.
    const std::string key = "\n    " + name + " = ";
    const size_t at = echo.find(key);
    // The marker stands for a parameter that the echo does not hold; CommandLineOverrides expects
    // it for threads.
    if (at == std::string::npos)
        return "<missing>";
    const size_t begin = at + key.size();
    // The value runs up to the end of its line: for "seed = 21" the result is the text 21.
    return echo.substr(begin, echo.find('\n', begin) - begin);
}

// The signal is checked as well as the status, so that a crash is reported as a crash, with its
// number.
void expect_success(const e2e::Result &result) {
    EXPECT_FALSE(result.killed_by_signal) << result.signal;
    EXPECT_EQ(result.exit_status, 0) << result.err;
}

void expect_error(const e2e::Result &result, const std::string &message) {
    EXPECT_FALSE(result.killed_by_signal) << result.signal;
    EXPECT_EQ(result.exit_status, 1);
    // The whole of standard error is compared, not searched. The program puts a newline before and
    // after the message, so a message that itself ends in a newline is followed by an empty line.
    EXPECT_EQ(result.err, "\n" + message + "\n");
}

TEST(StartupTest, UsageHelpAndVersion) {
    e2e::Sandbox sandbox;
    // Without any word the usage is treated as an error: it goes to standard error with status 1,
    // and standard output holds the banner alone.
    const e2e::Result none = e2e::run(sandbox, {});
    expect_error(none, usage);
    EXPECT_EQ(none.out, banner);

    // Help and version print only their answer (no banner), so that they can be piped.
    for (const std::string option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const e2e::Result help = e2e::run(sandbox, {option});
        expect_success(help);
        EXPECT_EQ(help.err, "");
        // rfind with position 0 can only match at the very start, which makes it a test for a
        // prefix. The help must open with the same usage text that the errors print.
        EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
        // Only key phrases are looked for, so the wording around them may change without touching
        // this test.
        for (const std::string part :
             {"output_directory=DIR", "seed=N", "threads=N", "OMP_NUM_THREADS",
              "the CPUs the process may run", "never changes results", "varsk.seed", "Exit status: 0 after a complete run; 1",
              "128 + the signal number", "--list-keywords", "--describe KEYWORD", "docs/guide.md",
              "docs/reference.md"})
            EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    const e2e::Result version = e2e::run(sandbox, {"--version"});
    expect_success(version);
    // VARSK_VERSION is a string literal given to the compiler, which joins it to its neighbours,
    // so the binary must report the version this test was built with.
    EXPECT_EQ(version.out, "varsk " VARSK_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

TEST(StartupTest, WordsThatAreNoOptionAreRefusedWithTheUsage) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The first case also fixes the suggestion of a similar option. In the third, the form
    // --seed=3 is refused, since parameters are given without dashes, as in seed=3.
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
        // Neither the output directory nor the seed file may appear: the words are refused before
        // the run takes a seed or creates anything.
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
        // The option itself heads the expected message, so one check serves all four cases.
        SCOPED_TRACE(arguments.front());
        const e2e::Result result = e2e::run(sandbox, arguments);
        EXPECT_EQ(result.exit_status, 1);
        // Here standard output must stay empty, without even the banner, so that a program reading
        // it through a pipe never takes an error for an answer.
        EXPECT_EQ(result.out, "");
        // These errors start without the empty line that expect_error demands, which is why they
        // are checked piece by piece.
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
    // The expected text comes from the function of the program's own sources that is linked into
    // this test. The comparison shows that the binary prints that text unchanged and adds nothing
    // to it.
    EXPECT_EQ(list.out, keyword_list_text());
    // Ties the list to the factory: a keyword that the factory can build but the list does not
    // show fails here. The newline put in front lets the first line match like the others, and the
    // two spaces after the name keep Locus from being found in the line of LocusList.
    for (const auto &entry : object_factory_table())
        EXPECT_NE(("\n" + list.out).find("\n" + entry.first + "  "), std::string::npos)
            << entry.first;

    const e2e::Result describe = e2e::run(sandbox, {"--describe", "Reporter_LD"});
    expect_success(describe);
    EXPECT_EQ(describe.err, "");
    EXPECT_EQ(describe.out, keyword_description_text(*find_keyword_description("Reporter_LD")));
    // Checked as literal text as well, because the comparison above has the same function on both
    // sides and would accept any change of the layout.
    EXPECT_NE(describe.out.find("  locus_1 = locus id; required\n      first locus\n"),
              std::string::npos)
        << describe.out;

    // Case does not matter, and a reporter's description ends with its result files.
    const e2e::Result any_case = e2e::run(sandbox, {"--describe", "reporter_allelefrequencies"});
    expect_success(any_case);
    EXPECT_EQ(any_case.out,
              keyword_description_text(*find_keyword_description("Reporter_AlleleFrequencies")));
    EXPECT_NE(any_case.out.find("\nOutput files:\n  allele_frequencies_chrC_posP.txt per locus "
                                "and ID_summary.txt\n"),
              std::string::npos)
        << any_case.out;

    // One letter is left out, near enough to a real keyword for a suggestion. "Mystery" below
    // resembles none, and its message must not offer one.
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
    // Standard output is fixed completely, so a stray progress line or warning fails the test.
    // With generation_count = 3, four generations are announced, since the founders are generation
    // 0.
    EXPECT_EQ(result.out, banner + "[SimulationBuilder] Initializing.\n"
                                   "[SimulationBuilder] Parsing configuration file config.txt\n"
                                   "[Simulator] Generation 0\n"
                                   "[Simulator] Generation 1\n"
                                   "[Simulator] Generation 2\n"
                                   "[Simulator] Generation 3\n");
    EXPECT_TRUE(result.sandbox->exists("out/varsk.simconfig.txt"));
    EXPECT_TRUE(result.sandbox->exists("out/allele_frequencies_chr1_pos100.txt"));
    // These two files are written on request only; the echo test further down asks for them with
    // write_vi and write_popconfig.
    EXPECT_FALSE(result.sandbox->exists("out/varsk.vi.txt"));
    EXPECT_FALSE(result.sandbox->exists("out/varsk.popconfig.txt"));
    // The seed for a following run is left behind although this run's own seed was configured. The
    // file with the ending .tmp must not outlive the run.
    EXPECT_TRUE(result.sandbox->exists("varsk.seed"));
    EXPECT_FALSE(result.sandbox->exists("varsk.seed.tmp"));
}

TEST(StartupTest, CommandLineOverrides) {
    struct Case {
        std::vector<std::string> arguments;
        std::string directory; ///< where the run writes
        std::string seed;      ///< seed recorded in the echo
    };
    // The second case gives the bare word seed without a value, which is recorded as 1 and still
    // replaces the configured 11. The third needs several levels of directories created at once.
    const std::vector<Case> cases = {
        {{"output_directory=other", "seed=7"}, "other", "7"},
        {{"seed"}, "configured", "1"},
        {{"output_directory=a/b/c"}, "a/b/c", "11"},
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
        // When the command line names another directory, the configured one must not be created in
        // addition to it.
        EXPECT_EQ(sandbox->exists("configured"), c.directory == "configured");
        EXPECT_EQ(echoed(result, c.directory, "seed"), c.seed);
        EXPECT_EQ(echoed(result, c.directory, "output_directory"), c.directory);
        // The thread count cannot change a result, so the echo never records it.
        EXPECT_EQ(echoed(result, c.directory, "threads"), "<missing>");
    }
}

// Three runs in one sandbox show how seeds pass from run to run: the first takes its seed from the
// clock, the second the one the first left in varsk.seed, and the third is given the first one's
// seed again.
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
    // The next line calls back(), which is undefined for an empty string, so an empty file has to
    // stop the test here.
    ASSERT_FALSE(next_seed.empty());
    EXPECT_EQ(next_seed.back(), '\n');

    // The same configuration can run again in this sandbox only with another output directory,
    // since an existing one stops a run.
    const e2e::Result second = e2e::run_configuration(sandbox, config, {"output_directory=run2"});
    expect_success(second);
    EXPECT_EQ(second.out.find("system time"), std::string::npos);
    // The echo holds the number alone while the file ends it with a newline, which is added before
    // the two are compared.
    EXPECT_EQ(echoed(second, "run2", "seed") + "\n", next_seed);
    // After using the stored seed the run must store a new one; otherwise every later run would
    // repeat the second.
    EXPECT_NE(sandbox->read("varsk.seed"), next_seed);

    // Repeating a run with the seed it used repeats its results.
    const e2e::Result repeat =
        e2e::run_configuration(sandbox, config, {"output_directory=run3", "seed=" + clock_seed});
    expect_success(repeat);
    // Without this check, two empty texts would count as a successful repeat.
    EXPECT_NE(sandbox->read("run1/allele_frequencies_chr1_pos100.txt"), "");
    EXPECT_EQ(sandbox->read("run3/allele_frequencies_chr1_pos100.txt"),
              sandbox->read("run1/allele_frequencies_chr1_pos100.txt"));
}

TEST(StartupTest, UnwritableSeedFileIsOnlyAWarning) {
    auto sandbox = std::make_shared<e2e::Sandbox>();
    // Writing a file below varsk.seed makes varsk.seed a directory, which cannot be written as a
    // file whoever runs the test. Removed write permission would not stop the superuser.
    sandbox->write("varsk.seed/keep", "");
    const e2e::Result result = e2e::run_configuration(
        sandbox, configuration("    output_directory = out\n    seed = 1\n"));
    expect_success(result);
    EXPECT_EQ(result.err, "[SimulationBuilder] Warning: unable to write varsk.seed\n");
}

// No seed is configured, so this run would normally take one and leave the next in varsk.seed.
// Being stopped by the directory, it must leave neither that file nor any change to the user's own
// file.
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
         "[SimulationBuilder] The block \"Locus late\" (line 22 of file config.txt) follows the "
         "SimulatorConfig (line 16 of file config.txt), which must be the last block: move it "
         "above the SimulatorConfig."},
        {configuration(""), "[SimulationBuilder] No output directory specified.\n"},
        {"#include config.txt\n",
         "[SimulationBuilder] Include cycle: config.txt, included at line 1 of file config.txt"},
        {"SimulatorConfig\n    population_config_generator = later\n",
         "[SimulationBuilder] Error: exception thrown:\n"
         "    [Configurable::Registry] Object id \"later\" requested, but not found in "
         "registry. Named in this block by parameter population_config_generator (line 2 of file "
         "config.txt). No block above this one declares it, nor any later block of file "
         "config.txt.\n"
         "context (line 1 of file config.txt):\n"
         "SimulatorConfig\n"
         "    population_config_generator = later\n"
         "\n"},
    };
    // Every case runs in a sandbox of its own, so files left by one error cannot hide or cause
    // another.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.configuration);
        const e2e::Result result = e2e::run_configuration(c.configuration);
        expect_error(result, c.message);
        EXPECT_FALSE(result.sandbox->exists("out"));
        EXPECT_FALSE(result.sandbox->exists("varsk.seed"));
    }

    e2e::Sandbox sandbox;
    // Here the file is named on the command line, so the message says nothing about an including
    // file, unlike the next one.
    expect_error(e2e::run(sandbox, {"absent.txt"}),
                 "[SimulationBuilder] Unable to open file absent.txt: No such file or directory");
    // A missing include names the including file and where it was looked for.
    const e2e::Result include = e2e::run_configuration("#include elsewhere.txt\n");
    // The sandbox's path is part of the message and differs between runs, so the expected text is
    // built from the result's directory.
    expect_error(include, "[SimulationBuilder] Unable to open file elsewhere.txt, included at "
                          "line 1 of file config.txt: No such file or directory (an included "
                          "file is looked for in the working directory " +
                              include.directory.string() + ", not beside the including file)");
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
        // Only the start of the message is fixed, because the rest depends on the value that was
        // refused.
        EXPECT_EQ(result.err.rfind("\n[SimulationBuilder] Error: exception thrown:\n", 0), 0u)
            << result.err;
    }
}

// Names that nothing reads stopped nothing once: a warning among the progress lines, and a run
// without what was meant. Now the first such block ends the run, before anything is written.
TEST(StartupTest, ANameThatNothingReadsStopsTheRunBeforeAnythingIsWritten) {
    const e2e::Result result = e2e::run_configuration(
        configuration("    output_directory = out\n    seed = 2\n    colour = blue\n"
                      "    reporters = frequencies\n"));
    expect_error(result,
                 "[SimulationBuilder] Error: exception thrown:\n"
                 "    [SimulationBuilder] SimulatorConfig reads no parameter colour (line 22 of "
                 "file config.txt).\n"
                 "    SimulatorConfig reads no parameter reporters (line 23 of file config.txt) "
                 "(did you mean reporter?).\n"
                 "context (line 16 of file config.txt):\n"
                 "SimulatorConfig\n"
                 "    population_config_generator = popconfig\n"
                 "    variant_indicator = founders\n"
                 "    reporter = frequencies\n"
                 "    output_directory = out\n"
                 "    seed = 2\n"
                 "    colour = blue\n"
                 "    reporters = frequencies\n"
                 "\n");
    EXPECT_FALSE(result.sandbox->exists("out"));
}

TEST(StartupTest, EchoRunsAgainAndEchoesTheSameText) {
    // Both write switches are on, so the echo has to carry them as well, or the second run's echo
    // would differ from the first.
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
    // Equality here means that the echo is stable: reading it and writing it again changes neither
    // order, numbers nor names.
    EXPECT_EQ(second.sandbox->read("out/varsk.simconfig.txt"), echo);
    EXPECT_EQ(second.sandbox->read("out/allele_frequencies_chr1_pos100.txt"),
              first.sandbox->read("out/allele_frequencies_chr1_pos100.txt"));
}

// A start-up that fails, then the run with the mistake corrected, in one working directory: the
// failed run must leave nothing that stops the second (no output directory, no parent of it
// that the run created, no seed file).
TEST(StartupTest, AFailedStartUpLeavesNothingAndTheCorrectedRerunSucceeds) {
    // The output directory lies three levels deep. The test creates only results beforehand, so a
    // failed run has to take back run1 and out but leave results alone.
    const std::string simconfig = "SimulatorConfig\n"
                                  "    population_config_generator = popconfig\n"
                                  "    variant_indicator = founders\n"
                                  "    output_directory = results/run1/out\n"
                                  "    seed = 5\n";
    const std::string trait = "QuantitativeTrait_IndependentLoci height\n"
                              "    qtl = locus1 0 1 2\n"
                              "\n";
    const std::string values = "Reporter_TraitValues means\n"
                               "    quantitative_traits = height\n"
                               "\n";
    // The three cases fail at successively later points of the start-up, so each has more to undo
    // than the one before. Only the part between the objects and the SimulatorConfig differs
    // between the bad and the corrected text.
    const struct {
        std::string name;
        std::string bad;     ///< blocks between the objects and the SimulatorConfig
        std::string fixed;   ///< the same, corrected
        std::string lines;   ///< SimulatorConfig lines of both
        std::string message; ///< the start of the error
    } cases[] = {
        // Found in the configuration: the directory is never created.
        {"misspelt parameter", "Locus far\n    positon = 50\n\n",
         "Locus far\n    position = 50\n\n", "",
         "\n[SimulationBuilder] Error: exception thrown:\n    [SimulationBuilder] Locus reads "
         "no parameter positon"},
        // Found by the objects' initialize, after the directory and the QTL record were made.
        {"locus beyond the chromosome", trait + "Locus far\n    position = 5000\n\n",
         trait + "Locus far\n    position = 50\n\n", "    quantitative_trait = height\n",
         "\n[Locus] Locus far (1,5000) lies beyond the length 1000 of chromosome 1."},
        // Found once the reporters' files are known.
        {"two reporters of one file",
         trait + values + "Reporter_TraitValues full\n    quantitative_traits = height\n\n",
         trait + values +
             "Reporter_TraitValues full\n    quantitative_traits = height\n"
             "    filetag = full\n\n",
         "    quantitative_trait = height\n    reporter = means\n    reporter = full\n",
         "\n[SimulationBuilder] Reporter_TraitValues means and Reporter_TraitValues full would "
         "both write trait_values_mean_height.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto sandbox = std::make_shared<e2e::Sandbox>();
        // Makes results an existing directory with content. It shows that the tidying up after a
        // failure stops at directories the run did not create itself.
        sandbox->write("results/keep.txt", "a directory that existed before\n");
        std::string bad = objects + c.bad + simconfig + c.lines;
        // Replacing 0 characters is an insertion before the generation_count line. The length of
        // 1000 is what puts the locus at 5000 beyond the chromosome, while the corrected one at 50
        // fits.
        bad.replace(bad.find("    generation_count = 3\n"), 0, "    chromosome_lengths = 1000\n");
        const e2e::Result failed = e2e::run_configuration(sandbox, bad);
        EXPECT_EQ(failed.exit_status, 1);
        // The message is compared from its start only, since the context that may follow it is not
        // what this test is about.
        EXPECT_EQ(failed.err.rfind(c.message, 0), 0u) << failed.err;
        EXPECT_FALSE(sandbox->exists("results/run1")) << "left behind by the failed run";
        EXPECT_EQ(sandbox->read("results/keep.txt"), "a directory that existed before\n");

        // The corrected text gets the same insertion and goes into the same sandbox, so anything
        // the failed run had left in the way would stop it.
        std::string fixed = objects + c.fixed + simconfig + c.lines;
        fixed.replace(fixed.find("    generation_count = 3\n"), 0,
                      "    chromosome_lengths = 1000\n");
        const e2e::Result rerun = e2e::run_configuration(sandbox, fixed);
        expect_success(rerun);
        EXPECT_TRUE(sandbox->exists("results/run1/out/varsk.simconfig.txt"));
    }
}

// The golden scenarios' echoes, run again: every result file is the same, byte for byte, and
// the echo of the echo is the echo itself.
TEST(StartupTest, TheEchoOfEachGoldenScenarioRepeatsItsRunByteForByte) {
    // VARSK_SOURCE_DIR is fixed when the test is compiled, so the scenarios are read from the
    // source tree and not from the directory where the test is started.
    const fs::path golden = fs::path(VARSK_SOURCE_DIR) / "tests" / "e2e" / "golden";
    for (const std::string scenario : {"neutral", "neutral_rate10", "qtl", "mutation", "islands"}) {
        SCOPED_TRACE(scenario);
        std::ifstream is(golden / (scenario + ".txt"));
        std::ostringstream configuration_text;
        configuration_text << is.rdbuf();
        // No output_directory word is added here, so the scenario file itself has to name out, the
        // directory read below.
        const e2e::Result first = e2e::run_configuration(configuration_text.str());
        expect_success(first);
        const std::string echo = first.sandbox->read("out/varsk.simconfig.txt");
        const e2e::Result second = e2e::run_configuration(echo);
        expect_success(second);
        EXPECT_EQ(second.err, "");
        const auto first_files = files_below(first.directory / "out");
        // The echo lies in the same directory and is part of both maps, so this one comparison
        // covers the result files and the echo of the echo.
        EXPECT_EQ(files_below(second.directory / "out"), first_files);
        // Two almost empty directories would also be equal; the lower bound makes sure that result
        // files were compared.
        EXPECT_GE(first_files.size(), 3u);
    }
}

// An echo written before the echo named only the user's objects (the reserved id of the
// SimulatorConfig, the internal constant distribution of a QTL effect generator, the one
// recombination generator listed twice, numbers with 17 digits) still repeats its run.
TEST(StartupTest, AnEchoOfTheEarlierFormRepeatsItsRun) {
    // The text must go on describing the same run as the golden scenario qtl, with the same seed,
    // since its results are compared with the files recorded for that scenario. The number
    // 0.20000000000000001 reads back as the same double as 0.2, so the longer form changes no
    // result.
    const std::string earlier_echo = "PopulationConfigGenerator_ConstantSize popconfig\n"
                                     "    chromosome_lengths = 100000000 100000000 \n"
                                     "    chromosome_pair_count = 2\n"
                                     "    fitness_function = truncation \n"
                                     "    generation_count = 30\n"
                                     "    id_offset_step = 0\n"
                                     "    population_count = 1\n"
                                     "    population_size = 200\n"
                                     "\n"
                                     "RecombinationPositionGenerator_Uniform crossovers\n"
                                     "    rate = 1\n"
                                     "\n"
                                     "LocusList_Random qtl_loci\n"
                                     "    locus_count = 20\n"
                                     "\n"
                                     "Distribution_Normal effect_sizes\n"
                                     "    mean = 0\n"
                                     "    variance = 1\n"
                                     "\n"
                                     "Distribution_Constant id_dummy_zero\n"
                                     "    value = 0\n"
                                     "\n"
                                     "QTLEffectGenerator qtl_effects\n"
                                     "    dominance_distribution = id_dummy_zero\n"
                                     "    effect_size_distribution = effect_sizes\n"
                                     "    locus_list = qtl_loci\n"
                                     "\n"
                                     "Distribution_Constant half\n"
                                     "    value = 0.5\n"
                                     "\n"
                                     "VariantIndicator_Random founder_alleles\n"
                                     "    locus_list:population:frequency_distribution = "
                                     "qtl_loci * half\n"
                                     "\n"
                                     "QuantitativeTrait_IndependentLoci qt\n"
                                     "    environmental_variance = 1\n"
                                     "    qtl_effect_generator = qtl_effects\n"
                                     "\n"
                                     "FitnessFunction_TruncationSelection truncation\n"
                                     "    proportion_selected = 0.20000000000000001\n"
                                     "    quantitative_trait = qt\n"
                                     "\n"
                                     "Reporter_TraitValues trait_values\n"
                                     "    quantitative_traits = qt truncation \n"
                                     "    write_full = 1\n"
                                     "\n"
                                     "Reporter_AlleleFrequencies qtl_frequencies\n"
                                     "    quantitative_trait = qt\n"
                                     "\n"
                                     "SimulatorConfig simconfig_!@#$_\n"
                                     "    output_directory = out\n"
                                     "    population_config_generator = popconfig\n"
                                     "    quantitative_trait = qt\n"
                                     "    quantitative_trait = truncation\n"
                                     "    recombination_position_generator = crossovers\n"
                                     "    recombination_position_generator = crossovers\n"
                                     "    reporter = trait_values\n"
                                     "    reporter = qtl_frequencies\n"
                                     "    seed = 13\n"
                                     "    variant_indicator = founder_alleles\n"
                                     "    write_popconfig = 0\n"
                                     "    write_vi = 1\n"
                                     "\n";
    const e2e::Result result = e2e::run_configuration(earlier_echo);
    expect_success(result);
    const fs::path golden = fs::path(VARSK_SOURCE_DIR) / "tests" / "e2e" / "golden" / "qtl";
    // Every recorded file of the scenario is loaded, so a result file that this run fails to
    // write, or writes in addition, is found as well as a changed one.
    auto expected = files_below(golden);
    auto actual = files_below(result.directory / "out");
    // The echo names the internal distribution now, since this configuration declares it.
    expected.erase("varsk.simconfig.txt");
    // Taken out of both maps, so that the comparison below covers the result files alone.
    actual.erase("varsk.simconfig.txt");
    EXPECT_EQ(actual, expected);
}

TEST(StartupTest, TheEchoNamesOnlyTheUsersObjectsOnceWithShortNumbers) {
    // The generator names no dominance_distribution, so the program has to supply a constant one
    // of its own, and this is one of the internal objects that the echo must keep to itself.
    const std::string qtl = "LocusList qtl_loci\n    chromosome:position = 1 10\n\n"
                            "Distribution_Normal effects\n    variance = 0.95\n\n"
                            "QTLEffectGenerator generator\n    locus_list = qtl_loci\n"
                            "    effect_size_distribution = effects\n\n";
    std::string config = configuration("    output_directory = out\n    seed = 3\n");
    // The new blocks go before the SimulatorConfig, which has to be the last block of the file.
    config.insert(config.find("SimulatorConfig"), qtl);
    const e2e::Result result = e2e::run_configuration(config);
    expect_success(result);
    const std::string echo = result.sandbox->read("out/varsk.simconfig.txt");
    // The search text has the end of the line right after the keyword, so a SimulatorConfig
    // followed by an internal id would not match.
    EXPECT_NE(echo.find("\nSimulatorConfig\n    output_directory = out\n"), std::string::npos)
        << echo;
    // With 17 digits this value would read 0.94999999999999996, so the check shows that the
    // shorter form is written.
    EXPECT_NE(echo.find("    variance = 0.95\n"), std::string::npos) << echo;
    // The configuration sets no recombination generator either, so even the parameter that would
    // name the built-in one must be absent from the echo.
    for (const std::string internal : {"simconfig_", "id_dummy", "rpg_trivial", "vi_trivial",
                                       "recombination_position_generator"})
        EXPECT_EQ(echo.find(internal), std::string::npos) << internal << "\n" << echo;
}

TEST(StartupTest, ANamedPipeAsSeedFileIsRefusedWithoutWaitingOnIt) {
    auto sandbox = std::make_shared<e2e::Sandbox>();
    // Opening a named pipe for reading normally blocks until some process opens it for writing,
    // and here none ever does.
    ASSERT_EQ(mkfifo((sandbox->directory() / "varsk.seed").c_str(), 0600), 0);
    sandbox->write("config.txt", configuration("    output_directory = out\n"));
    // A run that waited on the pipe would be killed at the time limit.
    const e2e::Result run = e2e::run(*sandbox, {"config.txt"}, 30);
    ASSERT_FALSE(run.killed_by_signal);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // Only the beginning is compared, so further warnings may follow this one. The run still
    // completes, with status 0.
    EXPECT_EQ(run.err.rfind("[SimulationBuilder] Warning: seed file varsk.seed is a named pipe "
                            "(FIFO), not a regular file; using seed 0 instead.\n",
                            0),
              0u)
        << run.err;
    // The seed used in place of the file's is recorded, so that this run can be repeated like any
    // other.
    EXPECT_NE(sandbox->read("out/varsk.simconfig.txt").find("    seed = 0\n"), std::string::npos);
}

// Starts the binary in the sandbox with its standard output in the file out_name there.
pid_t start(const e2e::Sandbox &sandbox, const std::vector<std::string> &arguments,
            const std::string &out_name) {
    // The arguments and the path are prepared before the fork. The child then makes only plain
    // system calls until execv, as allocating memory between the two calls is not reliable if the
    // parent has other threads.
    const e2e::BinaryArguments binary(arguments);
    const std::string out_path = (sandbox.directory() / out_name).string();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The output file is opened before the directory is changed, so its path means the same as
        // in the parent. Status 127 marks a child that never reached the program.
        if (out < 0 || dup2(out, 1) < 0 || chdir(sandbox.directory().c_str()) != 0)
            _exit(127);
        // A pending alarm survives execv, so a program that hangs is killed after 60 seconds. The
        // parent needs this limit because its waitpid sets none.
        alarm(60);
        execv(binary.argv()[0], binary.argv());
        // Reached only if execv fails. _exit skips the exit handlers and buffered output that the
        // child has copied from the test process.
        _exit(127);
    }
    // In the parent this is the child's id, or -1 if the fork failed, so the caller has to check
    // it before waiting.
    return pid;
}

// Waits without a limit and collects the child, so it can be called once for each process. A child
// ended by a signal, such as the alarm set in start(), gives -1, which no exit status can equal.
int exit_status_of(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A run that takes its seed from varsk.seed leaves a reserved seed there while it runs, so that
// a run started meanwhile in the same directory takes another seed without waiting; the run
// that ends last leaves its next seed, and a run that fails gives back the seed it took.
TEST(StartupTest, RunsStartedTogetherTakeDifferentSeedsWithoutWaiting) {
    e2e::Sandbox sandbox;
    // About a second of generations, so that the second run starts and ends while the first runs.
    std::string long_run = configuration("    output_directory = first\n");
    // The two replacements lengthen the run to 1000 generations of 500 organisms. They must match
    // the lines of the shared objects exactly, including the indentation.
    long_run.replace(long_run.find("    generation_count = 3\n"),
                     std::string("    generation_count = 3\n").size(),
                     "    generation_count = 1000\n");
    long_run.replace(long_run.find("    population_size = 10\n"),
                     std::string("    population_size = 10\n").size(),
                     "    population_size = 500\n");
    sandbox.write("config.txt", long_run);
    sandbox.write("short.txt", configuration("    output_directory = second\n"));
    sandbox.write("varsk.seed", "777\n");
    // The expected number comes from the program's own function, so the test follows whatever rule
    // that function uses to derive a reserved seed from 777.
    const std::string reserved =
        std::to_string(SimulationBuilder_Generic::reserved_seed(777));

    // Started without waiting for its end, unlike e2e::run, so that the second run can take place
    // meanwhile.
    const pid_t first = start(sandbox, {"config.txt", "threads=1"}, "first.out");
    ASSERT_GT(first, 0);
    // The first run creates its output directory after it has reserved the next seed.
    for (int wait = 0; wait < 3000 && !sandbox.exists("first"); ++wait)
        usleep(10000);
    EXPECT_EQ(sandbox.read("varsk.seed"), reserved + "\n");
    const e2e::Result second = e2e::run(sandbox, {"short.txt", "threads=1"});
    EXPECT_EQ(second.exit_status, 0) << second.err;
    // Guards the test itself: unless the first run is still busy at this point, the two runs did
    // not overlap and the checks below would prove nothing. The summary file serves as the sign
    // that it has ended.
    EXPECT_TRUE(sandbox.exists("first") && !sandbox.exists("first/allele_frequencies_summary.txt"))
        << "the first run ended before the second: lengthen it";
    // Collects the first run, which also makes sure that its final seed has been stored before
    // varsk.seed is read below.
    EXPECT_EQ(exit_status_of(first), 0);
    EXPECT_EQ(second.out.find("Waiting"), std::string::npos) << second.out;

    const auto seed_of = [&sandbox](const std::string &directory) {
        const std::string echo = sandbox.read(directory + "/varsk.simconfig.txt");
        const size_t at = echo.find("    seed = ");
        // The searched text is 11 characters long. In "    seed = 777" the newline lies 14
        // characters after the match, so 14 - 11 = 3 characters are taken.
        return at == std::string::npos ? std::string("<none>")
                                       : echo.substr(at + 11, echo.find('\n', at) - at - 11);
    };
    EXPECT_EQ(seed_of("first"), "777");
    // The second run must have used the very number that the first one had reserved, which shows
    // that it took the seed from the file while the first was still running.
    EXPECT_EQ(seed_of("second"), reserved);
    // The first run ended last: it left the seed it leaves when run alone.
    e2e::Sandbox again;
    again.write("config.txt", long_run);
    // The same configuration runs alone, in a fresh sandbox, with the seed given as a word. The
    // seed it leaves is the one expected from the first run above, whatever the second run did in
    // between.
    ASSERT_EQ(e2e::run(again, {"config.txt", "seed=777", "threads=1"}).exit_status, 0);
    EXPECT_EQ(sandbox.read("varsk.seed"), again.read("varsk.seed"));

    // A run that fails after taking its seed (its output directory exists) gives it back.
    sandbox.write("varsk.seed", "7\n");
    const e2e::Result failed = e2e::run(sandbox, {"short.txt"});
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(sandbox.read("varsk.seed"), "7\n");
}

TEST(StartupTest, MutationRunTracksNewIds) {
    const std::string mutation = "MutationGenerator_SingleLocus mutation\n"
                                 "    locus = locus1\n"
                                 "    mu = 0.2\n"
                                 "\n";
    std::string config = configuration("    output_directory = out\n    seed = 4\n"
                                       "    mutation_generator = mutation\n");
    // The generator must be declared before the SimulatorConfig, whose last line names it by its
    // id.
    config.insert(config.find("SimulatorConfig"), mutation);
    const e2e::Result result = e2e::run_configuration(config);
    expect_success(result);
    EXPECT_EQ(result.err, "");
    const std::string ancestry = result.sandbox->read("out/varsk.id_ancestry_map.txt");
    EXPECT_EQ(ancestry.rfind("# varsk id ancestry map [VariantIndicator_Mutable]\n", 0), 0u);
    // 20 organisms, 40 chromosomes, rate 0.2 over 4 generations: new ids from 40 on.
    EXPECT_NE(ancestry.find("\n40 "), std::string::npos) << ancestry;
    // The ancestry map's heading names a mutable indicator that the configuration never declared,
    // and as an internal object it must not appear in the echo.
    EXPECT_EQ(result.sandbox->read("out/varsk.simconfig.txt").find("mutable"), std::string::npos);
}

} // namespace
