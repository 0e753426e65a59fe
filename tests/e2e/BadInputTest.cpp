// Bad input through the real binary: every case must end in exit status 1 (never a signal or a
// hang) with a message in the program's bracketed form saying what was wrong, must leave no
// seed file and nothing outside the output directory, must not create the output directory
// when the configuration itself is at fault, and must keep what a failing run wrote before.

#include "e2e/E2E.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A small run that works: one population of 10 on one chromosome of length 1000, one reported
// locus. The cases replace or append blocks.
const std::string locus_block = "Locus locus1\n"
                                "    chromosome = 1\n"
                                "    position = 100\n"
                                "\n";

std::string popconfig_block(const std::string &lines) {
    return "PopulationConfigGenerator_ConstantSize popconfig\n" + lines + "\n";
}

const std::string default_popconfig = popconfig_block("    population_size = 10\n"
                                                      "    generation_count = 2\n"
                                                      "    chromosome_lengths = 1000\n");

std::string simconfig(const std::string &lines = "") {
    return "SimulatorConfig\n"
           "    population_config_generator = popconfig\n"
           "    output_directory = out\n"
           "    seed = 1\n" +
           lines;
}

const std::string reporter_block = "Reporter_AlleleFrequencies frequencies\n"
                                   "    locus = locus1\n"
                                   "\n";

std::string run_with(const std::string &blocks, const std::string &simconfig_lines = "") {
    return locus_block + default_popconfig + blocks + simconfig(simconfig_lines);
}

// Where the run stops: while reading the configuration (no output directory), or later.
enum class Stage { configuration, run };

struct BadInput {
    std::string name;
    std::string configuration;                ///< written as config.txt
    std::map<std::string, std::string> files; ///< further input files, by relative path
    std::vector<std::string> arguments;       ///< the command line after the program
    std::string message;                      ///< must appear in standard error
    Stage stage = Stage::configuration;
    std::string kept_file; ///< a result file the run must leave behind
    std::string kept_text; ///< and text that file must hold
};

void PrintTo(const BadInput &input, std::ostream *os) { *os << input.name; }

const std::string map_header = "position rate genetic_map\n";
const std::string ms_sample = "//\nsegsites: 2\npositions: 0.1 0.5\n01\n10\n";

std::vector<BadInput> bad_inputs() {
    std::vector<BadInput> cases;
    auto add = [&](const std::string &name, const std::string &configuration,
                   const std::map<std::string, std::string> &files,
                   std::vector<std::string> arguments, const std::string &message,
                   Stage stage = Stage::configuration, const std::string &kept_file = "",
                   const std::string &kept_text = "") {
        if (arguments.empty())
            arguments = {"config.txt"};
        cases.push_back(
            {name, configuration, files, arguments, message, stage, kept_file, kept_text});
    };

    // ---- the configuration file itself ----
    add("MissingConfigurationFile", "", {}, {"absent.txt"},
        "[SimulationBuilder] Unable to open file absent.txt");
    add("ConfigurationFileIsADirectory", "", {{"dir/x", ""}}, {"dir"},
        "[SimulationBuilder] Unable to open file dir");
    add("EmptyConfiguration", "", {}, {}, "[SimulationBuilder] SimulatorConfig not specified.");
    add("GarbledBytes",
        "\x01\x02\xff\xfe = = =\n\x7f\x80\n\nSimulatorConfig\n  population_config_generator\n", {},
        {}, "[SimulationBuilder] Error: exception thrown:");
    add("TruncatedInsideTheLastBlock",
        locus_block + default_popconfig + "SimulatorConfig\n    population_config_gen", {}, {},
        "[Parameters::value()] Required parameter not found: population_config_generator");
    add("TruncatedInsideANumber", locus_block + popconfig_block("    population_size = 1e"), {}, {},
        "[SimulationBuilder] Error: exception thrown:\n    bad lexical cast");
    add("TruncatedBeforeTheSimulatorConfig", locus_block + default_popconfig, {}, {},
        "[SimulationBuilder] SimulatorConfig not specified.");
    add("LastObjectNotTheSimulatorConfig", run_with("") + "\nLocus extra\n", {}, {},
        "[SimulationBuilder] SimulatorConfig not specified.");
    add("MissingIncludedFile", "#include absent.txt\n" + run_with(""), {}, {},
        "[SimulationBuilder] Unable to open file absent.txt");
    add("IncludeCycle", "#include part.txt\n" + run_with(""),
        {{"part.txt", "#include config.txt\n"}}, {}, "[SimulationBuilder] Include cycle: ");
    add("HeaderWithoutId", "Locus\n    position = 3\n\n" + default_popconfig + simconfig(), {}, {},
        "[SimulationBuilder] No id given for object Locus");
    add("NoOutputDirectory",
        locus_block + default_popconfig +
            "SimulatorConfig\n"
            "    population_config_generator = popconfig\n",
        {}, {}, "[SimulationBuilder] No output directory specified.");

    // ---- references ----
    add("UndeclaredReference", run_with("", "    reporter = nosuch\n"), {}, {},
        "[Configurable::Registry] Object id \"nosuch\" requested, but not found in registry.");
    add("ReferenceDeclaredLater",
        locus_block + default_popconfig + simconfig("    reporter = frequencies\n") + "\n" +
            reporter_block,
        {}, {}, "[Configurable::Registry] Object id \"frequencies\" requested");
    add("WrongKindOfObject", run_with("", "    reporter = locus1\n"), {}, {},
        "[Configurable::Registry] Unable to convert object locus1");
    add("WrongKindAsDemography",
        locus_block + "SimulatorConfig\n    population_config_generator = locus1\n"
                      "    output_directory = out\n",
        {}, {}, "[Configurable::Registry] Unable to convert object locus1");
    add("UnknownKeywordReferenced", "Reporter_Nonsense r\n\n" + run_with("", "    reporter = r\n"),
        {}, {}, "[Configurable::Registry] Object id \"r\" requested, but not found in registry.");

    // ---- counts, sizes and rates ----
    add("NegativePopulationSize",
        locus_block + popconfig_block("    population_size = -5\n") + simconfig(), {}, {},
        "[Parameters::value()] Value out of range for population_size: -5");
    add("NegativeGenerationCount",
        locus_block + popconfig_block("    population_size = 10\n    generation_count = -2\n") +
            simconfig(),
        {}, {}, "[Parameters::value()] Value out of range for generation_count: -2");
    add("NegativeChromosomePairCount",
        locus_block +
            popconfig_block("    population_size = 10\n    chromosome_pair_count = -1\n") +
            simconfig(),
        {}, {}, "[Parameters::value()] Value out of range for chromosome_pair_count: -1");
    add("ZeroChromosomePairCount",
        popconfig_block("    population_size = 10\n    chromosome_pair_count = 0\n") + simconfig(),
        {}, {}, "[Population::create_organisms()] Must specify nonzero chromosome pair count.",
        Stage::run);
    add("NonNumericSize",
        locus_block + popconfig_block("    population_size = ten\n") + simconfig(), {}, {},
        "[SimulationBuilder] Error: exception thrown:\n    bad lexical cast");
    add("NegativeSeedOnTheCommandLine", run_with(""), {}, {"config.txt", "seed=-1"},
        "[Parameters::value()] Value out of range for seed: -1");
    const std::vector<std::pair<std::string, std::string>> bad_threads = {
        {"Zero", "0"},        {"Negative", "-2"},   {"Word", "abc"},
        {"Huge", "99999999999"}, {"AboveLimit", "1025"}, {"Fraction", "2.5"}};
    for (const auto &[name, threads] : bad_threads)
        add("ThreadsOnTheCommandLine" + name, run_with(""), {}, {"config.txt", "threads=" + threads},
            "[Threads] Invalid threads=" + threads +
                " on the command line: allowed is a whole number from 1 to 1024.");
    add("NegativeRecombinationRate",
        run_with("RecombinationPositionGenerator_Uniform rpg\n    rate = -1\n\n",
                 "    recombination_position_generator = rpg\n"),
        {}, {}, "[RecombinationPositionGenerator_Uniform] Invalid rate: -1");
    add("NegativeMutationRate",
        run_with("MutationGenerator_SingleLocus mg\n    locus = locus1\n    mu = -0.5\n\n",
                 "    mutation_generator = mg\n"),
        {}, {}, "[MutationGenerator_SingleLocus] Invalid mu: -0.5");
    add("NegativePoissonMean", "Distribution_Poisson d\n    mean = -1\n\n" + run_with(""), {}, {},
        "[Distribution_Poisson] Invalid mean: -1");
    add("NegativeVariance", "Distribution_Normal d\n    variance = -1\n\n" + run_with(""), {}, {},
        "[Distribution_Normal] Invalid variance: -1");
    add("NegativeLocusCount", run_with("LocusList_Random random_loci\n    locus_count = -3\n\n"),
        {}, {}, "[Parameters::value()] Value out of range for locus_count: -3");
    add("NegativeLocusPosition",
        "Locus locus1\n    position = -1\n\n" + default_popconfig + simconfig(), {}, {},
        "[Parameters::value()] Value out of range for position: -1");
    add("ChromosomeZero", "Locus locus1\n    chromosome = 0\n\n" + default_popconfig + simconfig(),
        {}, {}, "[Locus] Invalid chromosome == 0.");
    add("NegativeUpdateStep",
        run_with("Reporter_Population dumps\n    update_step = -1\n\n", "    reporter = dumps\n"),
        {}, {}, "[Parameters::value()] Value out of range for update_step: -1");
    add("MigrationRateAboveOne",
        "Trajectory_Constant size\n    value = 10\n\nTrajectory_Constant rate\n"
        "    value = 1.5\n\nPopulationConfigGenerator_Island popconfig\n"
        "    population_count = 2\n    population_size = size\n    generation_count = 2\n"
        "    migration_rate_default = rate\n\n" +
            simconfig(),
        {}, {},
        "[PopulationConfigGenerator_IslandBase] Error: total immigration rate 1.5 > 1.0 in "
        "generation 1 population 1",
        Stage::run);
    add("NegativeSizeTrajectory",
        "Trajectory_Constant size\n    value = -10\n\nTrajectory_Constant rate\n"
        "    value = 0.1\n\nPopulationConfigGenerator_Island popconfig\n"
        "    population_count = 2\n    population_size = size\n    generation_count = 2\n"
        "    migration_rate_default = rate\n\n" +
            simconfig(),
        {}, {},
        "[PopulationConfigGenerator_Island] Error: invalid population size -10 in generation 0 "
        "population 1",
        Stage::run);

    // ---- the genome ----
    add("ZeroLengthChromosome",
        locus_block + popconfig_block("    population_size = 10\n    chromosome_lengths = 0\n") +
            simconfig(),
        {}, {}, "[PopulationConfigGenerator] Invalid chromosome length: 0");
    add("ChromosomeLengthBeyond32Bits",
        locus_block + popconfig_block("    population_size = 10\n    chromosome_lengths = 1e10\n") +
            simconfig(),
        {}, {}, "[PopulationConfigGenerator] Invalid chromosome length: 10000000000");
    add("LocusBeyondChromosomeLength",
        "Locus far\n    position = 5000\n\n" + default_popconfig + simconfig(), {}, {},
        "[Locus] Locus far (1,5000) lies beyond the length 1000 of chromosome 1.", Stage::run);
    add("LocusBeyondChromosomeCount",
        "Locus far\n    chromosome = 3\n\n" + default_popconfig + simconfig(), {}, {},
        "[Locus] Locus far (3,0) lies beyond the chromosome pair count 1.", Stage::run);
    add("ListLocusBeyondChromosomeCount",
        "LocusList list\n    chromosome:position = 1 10\n    chromosome:position = 2 10\n\n" +
            default_popconfig + simconfig(),
        {}, {}, "[LocusList] Locus list[1] (2,10) lies beyond the chromosome pair count 1.",
        Stage::run);

    add("ReportedChromosomeBeyondCount",
        run_with("Reporter_HaplotypeDiversity diversity\n    chromosome = 3 1000 10\n\n",
                 "    reporter = diversity\n"),
        {}, {}, "[Reporter_HaplotypeDiversity] Invalid chromosome pair index.", Stage::run);

    // ---- populations and parents ----
    const std::string empty_parent = "generation 0\n"
                                     "population population_size=10 chromosome_pair_count=1\n"
                                     "population population_size=0 chromosome_pair_count=1\n"
                                     "\n"
                                     "generation 1\n"
                                     "population population_size=10 chromosome_pair_count=1 "
                                     "mating_distribution={<1|1,,1,>}\n"
                                     "\n";
    add("ParentsFromAnEmptyPopulation",
        locus_block + "PopulationConfigGenerator_File popconfig\n    filename = pop.txt\n\n" +
            reporter_block + simconfig("    reporter = frequencies\n"),
        {{"pop.txt", empty_parent}}, {}, "[RandomOrganismIndexGenerator] Population size 0.",
        Stage::run, "out/allele_frequencies_chr1_pos100.txt", "0 ");
    add("ParentPopulationIndexOutOfRange",
        "PopulationConfigGenerator_File popconfig\n    filename = pop.txt\n\n" + simconfig(),
        {{"pop.txt", "generation 0\npopulation population_size=10 chromosome_pair_count=1\n\n"
                     "generation 1\npopulation population_size=10 chromosome_pair_count=1 "
                     "mating_distribution={<1|3,,0,>}\n\n"}},
        {}, "[Population::create_organisms()] Indices out of bounds.", Stage::run);
    add("SingleOrganismPopulation",
        popconfig_block("    population_size = 1\n    generation_count = 2\n") + simconfig(), {},
        {},
        "[Population::create_organisms()] No second parent distinct from the first in "
        "population 1",
        Stage::run);
    const std::string zero_fitness = "QuantitativeTrait_SingleLocusFitness fitness\n"
                                     "    locus = locus1\n"
                                     "    w0 = 0\n    w1 = 0\n    w2 = 0\n\n";
    add("FitnessLeavesNoValidParent",
        locus_block + zero_fitness +
            popconfig_block("    population_size = 10\n    generation_count = 2\n"
                            "    fitness_function = fitness\n") +
            reporter_block +
            simconfig("    quantitative_trait = fitness\n    reporter = frequencies\n"),
        {}, {}, "[MatingDistribution] No valid entries.", Stage::run,
        "out/allele_frequencies_chr1_pos100.txt", "0 ");
    add("NegativeFitness",
        locus_block +
            "QuantitativeTrait_SingleLocusFitness fitness\n    locus = locus1\n"
            "    w0 = -1\n    w1 = 1\n    w2 = 1\n\n" +
            popconfig_block("    population_size = 10\n    generation_count = 2\n"
                            "    fitness_function = fitness\n") +
            simconfig("    quantitative_trait = fitness\n"),
        {}, {}, "[RandomOrganismIndexGenerator] Invalid fitness value: -1", Stage::run);

    // ---- sizes beyond any machine's memory ----
    add("PopulationBeyondMemory",
        popconfig_block("    population_size = 2e9\n    chromosome_pair_count = 1000\n") +
            simconfig(),
        {}, {},
        "[Population_ChromosomePairs] Unable to allocate 2000000000000 chromosome pairs "
        "(128000000000000 bytes)",
        Stage::run);
    add("PopulationSizeOverflowingIds",
        popconfig_block("    population_size = 1e15\n") + simconfig(), {}, {},
        "[PopulationConfigGenerator_ConstantSize] Founder ids of population 1 exceed the 32-bit "
        "id range.",
        Stage::run);
    add("PopulationCountBeyondMemory",
        popconfig_block("    population_size = 0\n    population_count = 1e12\n") + simconfig(), {},
        {}, "[PopulationConfigGenerator] Unable to allocate 1000000000000 populations");
    // Before this check a million islands asked for 16 TB of migration rates and the
    // out-of-memory killer ended the run.
    add("IslandMigrationRatesBeyondMemory",
        "Trajectory_Constant size\n    value = 10\n\nPopulationConfigGenerator_Island popconfig\n"
        "    population_count = 1e6\n    population_size = size\n\n" +
            simconfig(),
        {}, {},
        "[PopulationConfigGenerator_Island] Unable to allocate 1000000000000 migration rates");
    add("RandomLocusCountBeyondMemory",
        run_with("LocusList_Random random_loci\n    locus_count = 1e15\n\n"), {}, {},
        "[LocusList_Random] Unable to allocate 1000000000000000 loci", Stage::run);
    add("PopulationFileBeyondMemory",
        "PopulationConfigGenerator_File popconfig\n    filename = pop.txt\n\n" + simconfig(),
        {{"pop.txt",
          "generation 0\npopulation population_size=1000000000000 chromosome_pair_count=1\n"}},
        {}, "[Population_ChromosomePairs] Unable to allocate 1000000000000 chromosome pairs",
        Stage::run);

    // ---- input files named by the configuration ----
    add("MissingPopulationConfigFile",
        "PopulationConfigGenerator_File popconfig\n    filename = absent.txt\n\n" + simconfig(), {},
        {}, "[PopulationConfigGenerator_File] Unable to open file absent.txt");
    add("GarbledPopulationConfigFile",
        "PopulationConfigGenerator_File popconfig\n    filename = pop.txt\n\n" + simconfig(),
        {{"pop.txt", "generation 0\npopulation population_size=ten chromosome_pair_count=1\n"}}, {},
        "[operator>>(Population::Config)] Invalid value for population_size: ten");
    add("TruncatedMatingDistribution",
        "PopulationConfigGenerator_File popconfig\n    filename = pop.txt\n\n" + simconfig(),
        {{"pop.txt", "generation 0\npopulation population_size=10 chromosome_pair_count=1\n\n"
                     "generation 1\npopulation population_size=10 chromosome_pair_count=1 "
                     "mating_distribution={<1|0,,0>\n"}},
        {}, "[operator>>(MatingDistribution::Entry)] Invalid input string.");
    const std::string map_run =
        "RecombinationPositionGenerator_RecombinationMap rpg\n    filename = map.txt\n\n";
    add("MissingGeneticMap", run_with(map_run, "    recombination_position_generator = rpg\n"), {},
        {}, "[RecombinationMap] Error reading file map.txt");
    add("GeneticMapIsADirectory", run_with(map_run, "    recombination_position_generator = rpg\n"),
        {{"map.txt/x", ""}}, {}, "[RecombinationMap] Error reading file map.txt");
    add("GeneticMapHeaderOnly", run_with(map_run, "    recombination_position_generator = rpg\n"),
        {{"map.txt", map_header}}, {}, "[RecombinationMap] Error reading file map.txt");
    add("GeneticMapPositionsDecreasing",
        run_with(map_run, "    recombination_position_generator = rpg\n"),
        {{"map.txt", map_header + "0 1 0\n500 1 1\n400 1 2\n"}}, {},
        "[RecombinationMap] Positions must increase in file map.txt: (400, 1, 2)");
    add("GeneticMapNegativePosition",
        run_with(map_run, "    recombination_position_generator = rpg\n"),
        {{"map.txt", map_header + "-5 1 0\n"}}, {},
        "[RecombinationMap] Invalid position in file map.txt: -5");
    const std::string ms_run = "LocusList sites\n    chromosome:position = 1 10\n"
                               "    chromosome:position = 1 20\n\n"
                               "VariantIndicator_File vi\n    msfile = sample.ms\n"
                               "    loci = sites\n\n"
                               "Reporter_AlleleFrequencies site_frequencies\n"
                               "    locus_list = sites\n\n";
    add("MissingMsFile", run_with(ms_run, "    variant_indicator = vi\n"), {}, {},
        "[MSFormat] Unable to open file sample.ms");
    add("MsPositionCountMismatch", run_with(ms_run, "    variant_indicator = vi\n"),
        {{"sample.ms", "//\nsegsites: 2\npositions: 0.1 0.2 0.3\n01\n"}}, {},
        "[operator>>(MSFormat)] Position count doesn't match segsites.");
    add("MsSiteCountBeyondText", run_with(ms_run, "    variant_indicator = vi\n"),
        {{"sample.ms", "//\nsegsites: 999999999999\n01\n10\n"}}, {},
        "[operator>>(MSFormat)] Invalid segsites: 999999999999");
    add("MsFewerSitesThanLoci", run_with(ms_run, "    variant_indicator = vi\n"),
        {{"sample.ms", "//\nsegsites: 1\npositions: 0.5\n0\n1\n"}}, {},
        "[VariantIndicator_File] More loci specified than segsites in ms file.");
    add("MsAlleleNotADigit", run_with(ms_run, "    variant_indicator = vi\n"),
        {{"sample.ms", "//\nsegsites: 2\npositions: 0.1 0.5\n0x\n10\n"}}, {},
        "[VariantIndicator_File] Invalid allele character 'x' at row 0, column 1.");
    add("MsFewerHaplotypesThanFounders",
        run_with(ms_run, "    variant_indicator = vi\n    reporter = site_frequencies\n"),
        {{"sample.ms", ms_sample}}, {}, "[VariantIndicator_File] Haplotype id 3 out of range.",
        Stage::run);

    // ---- output ----
    add("OutputDirectoryUnderAFile", run_with(""), {{"afile", "x"}},
        {"config.txt", "output_directory=afile/out"},
        "[SimulationBuilder] Unable to create output directory afile/out");
    add("ReporterIdWithASlash",
        run_with("Reporter_AlleleFrequencies a/b\n    locus = locus1\n\n", "    reporter = a/b\n"),
        {}, {}, "[Reporter_AlleleFrequencies] Object id is not a plain file name: a/b");
    add("VcfReporterIdLeavingTheOutputDirectory",
        run_with("Reporter_VCF ../escape\n    locus = locus1\n\n", "    reporter = ../escape\n"),
        {}, {}, "[Reporter_VCF] Invalid id for a file name: ../escape");
    add("FileTagWithAPath",
        run_with("QuantitativeTrait_SingleLocusFitness w\n    locus = locus1\n    w0 = 1\n"
                 "    w1 = 1\n    w2 = 1\n\nReporter_TraitValues values\n"
                 "    quantitative_traits = w\n    filetag = ../up\n\n",
                 "    quantitative_trait = w\n    reporter = values\n"),
        {}, {}, "[Reporter_TraitValues] filetag is not a plain file name: ../up");
    // Found by fuzzing: the defaults accepted an empty ms mapping that the echo could not
    // give back, and every ms position would have been a division by zero.
    add("RegionsOfLengthZero",
        run_with("Reporter_Regions regions\n    locus:length = locus1 0\n\n",
                 "    reporter = regions\n"),
        {}, {}, "[Reporter_Regions] ms_mapping_begin 100 is not below ms_mapping_end 100");
    return cases;
}

// The entries of the sandbox's top directory.
std::set<std::string> top_entries(const fs::path &directory) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, EndsInAClearMessage) {
    const BadInput &input = GetParam();
    auto sandbox = std::make_shared<e2e::Sandbox>();
    std::set<std::string> allowed = {"config.txt", "out"};
    if (!input.configuration.empty() || input.arguments.front() == "config.txt")
        sandbox->write("config.txt", input.configuration);
    for (const auto &file : input.files) {
        sandbox->write(file.first, file.second);
        allowed.insert(fs::path(file.first).begin()->string());
    }

    const e2e::Result result = e2e::run(*sandbox, input.arguments, 60);
    ASSERT_FALSE(result.killed_by_signal) << "signal " << result.signal << "\n" << result.err;
    EXPECT_EQ(result.exit_status, 1) << result.err;
    // The message is in the program's bracketed form: at the start of a line of its own, or
    // indented as the cause inside the configuration reader's message.
    ASSERT_EQ(input.message.front(), '[');
    const bool at_line_start = result.err.find("\n" + input.message) != std::string::npos;
    const bool as_cause = result.err.find("\n    " + input.message) != std::string::npos;
    EXPECT_TRUE(at_line_start || as_cause) << "expected: " << input.message << "\n" << result.err;

    EXPECT_FALSE(sandbox->exists("varsk.seed"));
    for (const std::string &name : top_entries(sandbox->directory()))
        EXPECT_TRUE(allowed.count(name)) << "written outside the output directory: " << name;
    if (input.stage == Stage::configuration) {
        EXPECT_FALSE(sandbox->exists("out")) << "output directory created for a bad configuration";
    }
    if (!input.kept_file.empty()) {
        const std::string kept = sandbox->read(input.kept_file);
        EXPECT_EQ(kept.rfind(input.kept_text, 0), 0u) << input.kept_file << ":\n" << kept;
        EXPECT_TRUE(kept.empty() || kept.back() == '\n') << "incomplete last line:\n" << kept;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(bad_inputs()),
                         [](const ::testing::TestParamInfo<BadInput> &info) {
                             return info.param.name;
                         });

TEST(OutputSafety, AnExistingOutputDirectoryIsNeverWrittenInto) {
    auto sandbox = std::make_shared<e2e::Sandbox>();
    sandbox->write("out/mine.txt", "my data\n");
    const e2e::Result result = e2e::run_configuration(sandbox, run_with(""));
    EXPECT_FALSE(result.killed_by_signal);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "\n[SimulationBuilder] Output directory exists: out\n");
    EXPECT_EQ(top_entries(sandbox->directory() / "out"), std::set<std::string>{"mine.txt"});
    EXPECT_EQ(sandbox->read("out/mine.txt"), "my data\n");
    EXPECT_FALSE(sandbox->exists("varsk.seed"));
}

// Starts the binary in the sandbox, reads its standard output until it holds the text, then
// kills it with SIGKILL. Returns whether the text was seen before the time limit.
bool kill_after_output(const e2e::Sandbox &sandbox, const std::vector<std::string> &arguments,
                       const std::string &text, int time_limit_seconds) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return false;
    std::vector<std::string> words = {VARSK_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_ends[0]);
        if (dup2(pipe_ends[1], 1) < 0 || chdir(sandbox.directory().c_str()) != 0)
            _exit(127);
        alarm(static_cast<unsigned int>(time_limit_seconds) + 10);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string out;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_seconds);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        pollfd descriptor{pipe_ends[0], POLLIN, 0};
        if (poll(&descriptor, 1, 1000) <= 0)
            continue;
        char buffer[4096];
        const ssize_t count = read(pipe_ends[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        out.append(buffer, static_cast<size_t>(count));
        seen = out.find(text) != std::string::npos;
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipe_ends[0]);
    return seen;
}

TEST(OutputSafety, AKilledRunLeavesEveryCompletedLineAndNoSeedFile) {
    // Long enough never to finish: 10^5 generations of 500 organisms, progress every 1000.
    const std::string configuration =
        locus_block +
        popconfig_block("    population_size = 500\n    generation_count = 99999\n"
                        "    chromosome_lengths = 1000\n") +
        "VariantIndicator_IDRange founders\n"
        "    locus:start:count:step:value = locus1 0 1000 2 1\n\n" +
        "QuantitativeTrait_SingleLocusFitness neutral\n    locus = locus1\n"
        "    w0 = 1\n    w1 = 1\n    w2 = 1\n\n" +
        reporter_block +
        "Reporter_TraitValues trait_values\n    quantitative_traits = neutral\n\n" +
        "SimulatorConfig\n    population_config_generator = popconfig\n"
        "    variant_indicator = founders\n    quantitative_trait = neutral\n"
        "    reporter = frequencies\n    reporter = trait_values\n    output_directory = out\n";
    e2e::Sandbox sandbox;
    sandbox.write("config.txt", configuration);
    sandbox.write("varsk.seed", "12345\n"); // the previous run's seed, which must survive
    ASSERT_TRUE(kill_after_output(sandbox, {"config.txt"}, "[Simulator] Generation 1000\n", 120));

    EXPECT_EQ(sandbox.read("varsk.seed"), "12345\n");
    EXPECT_FALSE(sandbox.exists("varsk.seed.tmp"));
    const std::string echo = sandbox.read("out/varsk.simconfig.txt");
    EXPECT_NE(echo.find("SimulatorConfig"), std::string::npos) << echo;
    EXPECT_EQ(echo.substr(echo.size() - 2), "\n\n") << echo;

    // Generations 0 to 999 were complete when generation 1000 began: their lines are all
    // there, whole, in the files that reporters keep open over the run.
    for (const std::string file :
         {"out/allele_frequencies_chr1_pos100.txt", "out/trait_values_mean_neutral.txt"}) {
        SCOPED_TRACE(file);
        const std::string text = sandbox.read(file);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n') << text;
        std::istringstream lines(text);
        std::string line;
        size_t count = 0;
        while (std::getline(lines, line))
            if (!line.empty() && line[0] != '#')
                ++count;
        EXPECT_GE(count, 1000u);
    }
}

} // namespace
