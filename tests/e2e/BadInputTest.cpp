// Bad input through the real binary: every case must end in exit status 1 (never a signal or a
// hang) with a message in the program's bracketed form saying what was wrong, must leave no
// seed file and nothing outside the output directory, must leave no output directory when it
// stops before generation 0, and must keep what a failing run wrote before.

#include "app/SimulationBuilder_Generic.hpp"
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

// Every block made here has the id popconfig, the name simconfig() refers to. The caller's lines
// must each end in a newline, since the one added here is the empty line that closes the block.
// TruncatedInsideANumber leaves its newline out on purpose, so there the added one merely ends the
// cut line.
std::string popconfig_block(const std::string &lines) {
    return "PopulationConfigGenerator_ConstantSize popconfig\n" + lines + "\n";
}

// Takes five lines of the configuration: the header, three parameters and the closing blank line.
// The length 1000 and the single chromosome pair are what the locus, crossover and diversity cases
// below measure their values against.
const std::string default_popconfig = popconfig_block("    population_size = 10\n"
                                                      "    generation_count = 2\n"
                                                      "    chromosome_lengths = 1000\n");

// The result ends without a blank line, so extra lines passed in join the same block, and a caller
// that puts another block after it must add "\n" first. A case that needs a SimulatorConfig
// without a seed or an output directory writes the block by hand.
std::string simconfig(const std::string &lines = "") {
    return "SimulatorConfig\n"
           "    population_config_generator = popconfig\n"
           "    output_directory = out\n"
           "    seed = 1\n" +
           lines;
}

// Declaring the reporter is not enough to make it write: a SimulatorConfig line reporter =
// frequencies has to name it. With locus1 at position 100 of chromosome 1 its file is
// out/allele_frequencies_chr1_pos100.txt, which the cases with a kept file read.
const std::string reporter_block = "Reporter_AlleleFrequencies frequencies\n"
                                   "    locus = locus1\n"
                                   "\n";

std::string run_with(const std::string &blocks, const std::string &simconfig_lines = "") {
    return locus_block + default_popconfig + blocks + simconfig(simconfig_lines);
}

// Where the run stops: at start-up, before generation 0 (then it leaves no output directory
// behind), or in the generation loop (then the output directory keeps what was written).
enum class Stage { configuration, run };

// One row of the table. bad_inputs() fills it by position, so a new or moved member has to be
// matched in the initialiser of its add helper.
struct BadInput {
    // Becomes the last part of the GoogleTest name, so it must be unique in the table and made of
    // letters and digits, without spaces or dashes.
    std::string name;
    std::string configuration;                ///< written as config.txt
    // The test lets the first component of each path stay in the sandbox's top directory; anything
    // else there, apart from config.txt and out, counts as a stray file.
    std::map<std::string, std::string> files; ///< further input files, by relative path
    // Must not be empty when the test runs, because the test looks at the first element; the add
    // helper puts config.txt in when a case gives none.
    std::vector<std::string> arguments;       ///< the command line after the program
    // Compared from its opening bracket on but not to its end, so a case can stop early where the
    // rest varies, such as a path, a random number or a line number. It may span several lines,
    // and then the line breaks and indents count too.
    std::string message;                      ///< must appear in standard error
    Stage stage = Stage::configuration;
    // Empty means that nothing is checked. Otherwise the path is relative to the sandbox, so it
    // starts with out/.
    std::string kept_file; ///< a result file the run must leave behind
    // Compared with the start of the file only: "0 " asks for the line of generation 0 to be
    // there, whatever its values are.
    std::string kept_text; ///< and text that file must hold
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter. Without
// it, a failure would show the raw bytes of the struct instead of the name of the case.
void PrintTo(const BadInput &input, std::ostream *os) { *os << input.name; }

const std::string map_header = "position rate genetic_map\n";
// A well-formed sample with two sites and two haplotypes, so a case using it fails for what the
// run asks of it and not for its format.
const std::string ms_sample = "//\nsegsites: 2\npositions: 0.1 0.5\n01\n10\n";

// Builds the whole table. The line numbers in the messages are counted from the text of the shared
// blocks, so adding or removing a line in locus_block, default_popconfig, reporter_block or
// simconfig() shifts the numbers expected in many cases at once.
std::vector<BadInput> bad_inputs() {
    std::vector<BadInput> cases;
    // The arguments come by value because the helper may replace them. The trailing defaults
    // describe the usual case, a run that stops at start-up and leaves no result; a case that gets
    // into the generation loop has to pass Stage::run itself.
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
    // Writing dir/x makes dir a directory. On Linux a directory can be opened for reading and only
    // the read fails, so a reader that checks nothing but the open would take it for an empty
    // file.
    add("ConfigurationFileIsADirectory", "", {{"dir/x", ""}}, {"dir"},
        "[SimulationBuilder] Unable to open file dir");
    // No arguments means config.txt, and the test writes that file even when its text is empty.
    // This is therefore an existing file of zero bytes, unlike MissingConfigurationFile, which
    // names a file that is not there.
    add("EmptyConfiguration", "", {}, {}, "[SimulationBuilder] SimulatorConfig not specified.");
    // The bytes hold no NUL, so the check that rejects binary files by their NUL bytes does not
    // apply and the text reaches the block parser. The message stops at the colon, leaving open
    // which cause is reported first.
    add("GarbledBytes",
        "\x01\x02\xff\xfe = = =\n\x7f\x80\n\nSimulatorConfig\n  population_config_generator\n", {},
        {}, "[SimulationBuilder] Error: exception thrown:");
    // The cut falls inside the parameter's name, and the message gives the full name of the
    // parameter that is therefore missing.
    add("TruncatedInsideTheLastBlock",
        locus_block + default_popconfig + "SimulatorConfig\n    population_config_gen", {}, {},
        "[Parameters::value()] Required parameter not found: population_config_generator");
    // A conversion in the manner of strtod would accept the 1 and leave the e behind, so this asks
    // that the whole text be a number. The file has no SimulatorConfig either, yet the number in
    // the earlier block is what must be reported.
    add("TruncatedInsideANumber", locus_block + popconfig_block("    population_size = 1e"), {}, {},
        "[Parameters::value()] Invalid number for population_size: \"1e\"");
    add("TruncatedBeforeTheSimulatorConfig", locus_block + default_popconfig, {}, {},
        "[SimulationBuilder] SimulatorConfig not specified.");
    add("LastObjectNotTheSimulatorConfig", run_with("") + "\nLocus extra\n", {}, {},
        "[SimulationBuilder] The block \"Locus extra\" (line 15 of file config.txt) follows the "
        "SimulatorConfig (line 10 of file config.txt), which must be the last block: move it "
        "above the SimulatorConfig.");
    // The expected text ends just before the working directory, because the sandbox's path is not
    // known to the table.
    add("MissingIncludedFile", "#include absent.txt\n" + run_with(""), {}, {},
        "[SimulationBuilder] Unable to open file absent.txt, included at line 1 of file "
        "config.txt: No such file or directory (an included file is looked for in the working "
        "directory ");
    add("MissingFileIncludedInsideABlock",
        locus_block + popconfig_block("    population_size = 10\n    #include sizes.txt\n") +
            simconfig(),
        {}, {},
        "[SimulationBuilder] Unable to open file sizes.txt, included at line 7 of file config.txt: "
        "No such file or directory");
    // ---- names that nothing reads: each would change the model without a word ----
    add("MisspeltParameter",
        locus_block + popconfig_block("    population_size = 10\n    generaton_count = 200\n") +
            simconfig(),
        {}, {},
        "[SimulationBuilder] PopulationConfigGenerator_ConstantSize reads no parameter "
        "generaton_count (line 7 of file config.txt) (did you mean generation_count?).");
    add("ParameterLineWithoutEquals",
        locus_block + popconfig_block("    population_size = 10\n    generation_count 200\n") +
            simconfig(),
        {}, {},
        "[SimulationBuilder] The line \"generation_count 200\" (line 7 of file config.txt) has no "
        "\"=\": did you mean `generation_count = 200`?");
    add("MisspeltSimulatorConfigParameter",
        run_with(reporter_block, "    reporters = frequencies\n"), {}, {},
        "[SimulationBuilder] SimulatorConfig reads no parameter reporters (line 17 of file "
        "config.txt) (did you mean reporter?).");
    add("MisspeltKeyword", "Reporter_AleleFrequencies typo\n\n" + run_with(""), {}, {},
        "[SimulationBuilder] Unknown keyword Reporter_AleleFrequencies (did you mean "
        "Reporter_AlleleFrequencies?); varsk --list-keywords lists every keyword.");
    // The second header has no "=" either, but it must be recognised as the start of a block and
    // not answered with the hint that ParameterLineWithoutEquals expects.
    add("MissingBlankLineBetweenBlocks",
        "Locus locus1\n    position = 100\nLocus locus2\n    position = 200\n\n" +
            default_popconfig + simconfig(),
        {}, {},
        "[SimulationBuilder] The line \"Locus locus2\" (line 3 of file config.txt) starts a new "
        "block, but no blank line ends the block Locus locus1 (line 1 of file config.txt) above "
        "it: add an empty line before it.");
    add("FractionForAWholeNumber",
        locus_block + popconfig_block("    population_size = 100.5\n") + simconfig(), {}, {},
        "[Parameters::value()] Not a whole number for population_size: 100.5 (line 6 of file "
        "config.txt)");
    // Read through the same whole-number check as every count, not as numbers truncated.
    add("FractionalChromosomeLength",
        locus_block +
            popconfig_block("    population_size = 10\n    chromosome_lengths = 1000.5\n") +
            simconfig(),
        {}, {},
        "[Parameters::value()] Not a whole number for chromosome_lengths: 1000.5 (line 7 of file "
        "config.txt)");
    // The list has to be read to its end. A loop that extracts numbers until the stream fails
    // would stop at the x and go on with the single length 1000.
    add("ChromosomeLengthsEndingInAWord",
        locus_block +
            popconfig_block("    population_size = 10\n    chromosome_lengths = 1000 x\n") +
            simconfig(),
        {}, {},
        "[Parameters::value()] Invalid number for chromosome_lengths: \"x\" (line 7 of file "
        "config.txt)");
    // The suggestion keeps the value the user typed and replaces only the name, so it can be
    // copied as it stands.
    add("MisspeltCommandLineWord", run_with(""), {}, {"config.txt", "output_dir=elsewhere"},
        "[varsk] Unknown parameter on the command line: output_dir=elsewhere (did you mean "
        "output_directory=elsewhere?)");
    // config.txt includes part.txt, which includes config.txt again. The message stops after the
    // colon, so the way the files of the cycle are listed is left open.
    add("IncludeCycle", "#include part.txt\n" + run_with(""),
        {{"part.txt", "#include config.txt\n"}}, {}, "[SimulationBuilder] Include cycle: ");
    // inc1.txt includes inc2.txt and so on up to inc70.txt, which names a file that does not
    // exist. With config.txt as the first file, inc63.txt is the 64th and inc64.txt the first one
    // too many, so the limit is met well before the missing end.
    std::map<std::string, std::string> include_chain;
    for (int i = 1; i <= 70; ++i)
        include_chain["inc" + std::to_string(i) + ".txt"] =
            "#include inc" + std::to_string(i + 1) + ".txt\n";
    add("IncludeChainTooDeep", "#include inc1.txt\n" + run_with(""), include_chain, {},
        "[SimulationBuilder] Include chain deeper than 64 files at inc64.txt");
    // Echoes and values follow references recursively; a long chain once overflowed the stack.
    std::string trajectory_chain = "Trajectory_Constant t0\n    value = 10\n\n";
    // Each composite refers to the one declared just above it, so no reference points to a later
    // block. Counting from t0, t255 is the 256th object of the chain and t256 the first beyond the
    // limit; going on to t300 leaves a margin.
    for (int i = 1; i <= 300; ++i)
        trajectory_chain += "Trajectory_GenerationComposite t" + std::to_string(i) +
                            "\n    generation:trajectory = 0 t" + std::to_string(i - 1) + "\n\n";
    add("ReferenceChainTooDeep", trajectory_chain + run_with(""), {}, {},
        "[SimulationBuilder] Object t256 ends a chain of more than 256 objects each referring "
        "to the next");
    // The device never ends and never gives a newline, so reading a full line before checking it
    // would not return. The configuration is empty and the argument is not config.txt, so no
    // config.txt is written.
    add("ConfigurationIsDevZero", "", {}, {"/dev/zero"},
        "[SimulationBuilder] NUL byte in line 1 of file /dev/zero: not a text file");
    // Where the first NUL turns up differs from run to run, so the expected text stops before the
    // line number.
    add("ConfigurationIsDevUrandom", "", {}, {"/dev/urandom"},
        "[SimulationBuilder] NUL byte in line ");
    add("IncludeOfDevZero", "#include /dev/zero\n" + run_with(""), {}, {},
        "[SimulationBuilder] NUL byte in line 1 of file /dev/zero: not a text file");
    add("ConfigurationLineBeyondTheLimit",
        "Locus a\n    position = " + std::string(16 << 20, '1') + "\n\n" + run_with(""), {}, {},
        "[SimulationBuilder] Line 2 of file config.txt is longer than 16777216 bytes");
    add("HeaderWithoutId", "Locus\n    position = 3\n\n" + default_popconfig + simconfig(), {}, {},
        "[SimulationBuilder] No id given for object Locus");
    // Written out by hand because simconfig() would supply the output directory.
    add("NoOutputDirectory",
        locus_block + default_popconfig +
            "SimulatorConfig\n"
            "    population_config_generator = popconfig\n",
        {}, {}, "[SimulationBuilder] No output directory specified.");

    // ---- references ----
    add("UndeclaredReference", run_with("", "    reporter = nosuch\n"), {}, {},
        "[Configurable::Registry] Object id \"nosuch\" requested, but not found in registry.");
    // Checks the whole hint: the closest id, the parameter and line that used the name, and the
    // statement that no later block declares it, which tells this case from
    // ReferenceDeclaredLater.
    add("MisspeltReference", run_with(reporter_block, "    reporter = frequencie\n"), {}, {},
        "[Configurable::Registry] Object id \"frequencie\" requested, but not found in registry. "
        "(did you mean frequencies?) Named in this block by parameter reporter (line 17 of file "
        "config.txt). No block above this one declares it, nor any later block of file "
        "config.txt.");
    add("ReferenceDeclaredLater",
        locus_block + default_popconfig + simconfig("    reporter = frequencies\n") + "\n" +
            reporter_block,
        {}, {},
        "[Configurable::Registry] Object id \"frequencies\" requested, but not found in "
        "registry. Named in this block by parameter reporter (line 14 of file config.txt). It is "
        "declared later, at line 16 of file config.txt: an object must be declared above the "
        "blocks that refer to it, so move its block above this one.");
    add("WrongKindOfObject", run_with("", "    reporter = locus1\n"), {}, {},
        "[Configurable::Registry] Unable to convert object locus1: it is a Locus, but a "
        "Reporter_* object is needed here. Named in this block by parameter reporter (line 14 of "
        "file config.txt).");
    add("WrongKindAsDemography",
        locus_block + "SimulatorConfig\n    population_config_generator = locus1\n"
                      "    output_directory = out\n",
        {}, {},
        "[Configurable::Registry] Unable to convert object locus1: it is a Locus, but a "
        "PopulationConfigGenerator_* object is needed here. Named in this block by parameter "
        "population_config_generator (line 6 of file config.txt).");
    add("WrongKindAsTrajectory",
        default_popconfig +
            "Trajectory_Constant size\n    value = 10\n\n"
            "PopulationConfigGenerator_Island islands\n"
            "    population_size = size\n"
            "    migration_rate_default = popconfig\n\n" +
            simconfig(),
        {}, {},
        "[Configurable::Registry] Unable to convert object popconfig: it is a "
        "PopulationConfigGenerator_ConstantSize, but a Trajectory_* object is needed here. Named "
        "in this block by parameter migration_rate_default (line 11 of file config.txt).");
    add("UnknownKeyword", "Reporter_Nonsense r\n\n" + run_with("", "    reporter = r\n"), {}, {},
        "[SimulationBuilder] Unknown keyword Reporter_Nonsense (did you mean Reporter_Regions?); "
        "varsk --list-keywords lists every keyword.");

    // ---- counts, sizes and rates ----
    add("NegativePopulationSize",
        locus_block + popconfig_block("    population_size = -5\n") + simconfig(), {}, {},
        "[Parameters::value()] Value out of range for population_size: -5");
    // Stored in an unsigned count without a range check, -2 would become an enormous number of
    // generations instead of an error.
    add("NegativeGenerationCount",
        locus_block + popconfig_block("    population_size = 10\n    generation_count = -2\n") +
            simconfig(),
        {}, {}, "[Parameters::value()] Value out of range for generation_count: -2");
    add("NegativeChromosomePairCount",
        locus_block +
            popconfig_block("    population_size = 10\n    chromosome_pair_count = -1\n") +
            simconfig(),
        {}, {}, "[Parameters::value()] Value out of range for chromosome_pair_count: -1");
    // A count of zero is accepted at start-up and refused only when the founders are created,
    // hence Stage::run. The locus block is left out so that the check of loci against the
    // chromosome count cannot come first.
    add("ZeroChromosomePairCount",
        popconfig_block("    population_size = 10\n    chromosome_pair_count = 0\n") + simconfig(),
        {}, {}, "[Population::create_organisms()] Must specify nonzero chromosome pair count.",
        Stage::run);
    add("NonNumericSize",
        locus_block + popconfig_block("    population_size = ten\n") + simconfig(), {}, {},
        "[Parameters::value()] Invalid number for population_size: \"ten\"");
    // The configuration already holds seed = 1, so the error shows that the value on the command
    // line is taken and passes through the same range check as one in the file.
    add("NegativeSeedOnTheCommandLine", run_with(""), {}, {"config.txt", "seed=-1"},
        "[Parameters::value()] Value out of range for seed: -1");
    // The first string is added to the test's name, the second is the value. 1025 lies one above
    // the limit of 1024, and 99999999999 does not fit into 32 bits, so cutting it down could have
    // made it look like an ordinary count.
    const std::vector<std::pair<std::string, std::string>> bad_threads = {
        {"Zero", "0"},        {"Negative", "-2"},   {"Word", "abc"},
        {"Huge", "99999999999"}, {"AboveLimit", "1025"}, {"Fraction", "2.5"}};
    // The message repeats the value as typed, so one pattern serves all the variants.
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
    // Nothing refers to this distribution. The error must come from reading the block, not from
    // the first draw.
    add("NegativePoissonMean", "Distribution_Poisson d\n    mean = -1\n\n" + run_with(""), {}, {},
        "[Distribution_Poisson] Invalid mean: -1");
    add("NegativeVariance", "Distribution_Normal d\n    variance = -1\n\n" + run_with(""), {}, {},
        "[Distribution_Normal] Invalid variance: -1");
    add("NegativeLocusCount", run_with("LocusList_Random random_loci\n    locus_count = -3\n\n"),
        {}, {}, "[Parameters::value()] Value out of range for locus_count: -3");
    add("NegativeLocusPosition",
        "Locus locus1\n    position = -1\n\n" + default_popconfig + simconfig(), {}, {},
        "[Parameters::value()] Value out of range for position: -1");
    // Loci count chromosomes from 1, so 0 is refused here, while the chromosome parameter of
    // Reporter_HaplotypeDiversity counts pairs from 0.
    add("ChromosomeZero", "Locus locus1\n    chromosome = 0\n\n" + default_popconfig + simconfig(),
        {}, {}, "[Locus] Invalid chromosome == 0.");
    add("NegativeUpdateStep",
        run_with("Reporter_Population dumps\n    update_step = -1\n\n", "    reporter = dumps\n"),
        {}, {}, "[Parameters::value()] Value out of range for update_step: -1");
    // The size is valid, so only the rate can fail. Each of the two populations receives the rate
    // 1.5 from the other, and population 1 is reported first. The generation is 1 because
    // generation 0 has no parents and so no immigration.
    add("MigrationRateAboveOne",
        "Trajectory_Constant size\n    value = 10\n\nTrajectory_Constant rate\n"
        "    value = 1.5\n\nPopulationConfigGenerator_Island popconfig\n"
        "    population_count = 2\n    population_size = size\n    generation_count = 2\n"
        "    migration_rate_default = rate\n\n" +
            simconfig(),
        {}, {},
        "[PopulationConfigGenerator_Island] Error: total immigration rate 1.5 > 1.0 in "
        "generation 1 population 1 of popconfig, from migration_rate_default = rate (1.5 from "
        "population 2); the rates into a population may add up to at most 1.");
    // Here the rate is valid and the size is not. Sizes are needed from the founders on, so the
    // generation reported is 0.
    add("NegativeSizeTrajectory",
        "Trajectory_Constant size\n    value = -10\n\nTrajectory_Constant rate\n"
        "    value = 0.1\n\nPopulationConfigGenerator_Island popconfig\n"
        "    population_count = 2\n    population_size = size\n    generation_count = 2\n"
        "    migration_rate_default = rate\n\n" +
            simconfig(),
        {}, {},
        "[PopulationConfigGenerator_Island] Error: invalid population size -10 in generation 0 "
        "population 1, from population_size = size of popconfig; a size must be a number from 0 "
        "up.");

    // ---- the genome ----
    add("ZeroLengthChromosome",
        locus_block + popconfig_block("    population_size = 10\n    chromosome_lengths = 0\n") +
            simconfig(),
        {}, {}, "[PopulationConfigGenerator] Invalid chromosome length: 0");
    // 1e10 is a whole number and passes the number check, but it is above 4294967295. Cut to 32
    // bits it would become 1410065408, a length that looks plausible.
    add("ChromosomeLengthBeyond32Bits",
        locus_block + popconfig_block("    population_size = 10\n    chromosome_lengths = 1e10\n") +
            simconfig(),
        {}, {}, "[PopulationConfigGenerator] Invalid chromosome length: 10000000000");
    // The locus names no chromosome and gets 1, as the pair (1,5000) in the message shows. No
    // other block uses it, so declared loci are checked even when unused. The second line of the
    // message, with its indent, is part of the comparison.
    add("LocusBeyondChromosomeLength",
        "Locus far\n    position = 5000\n\n" + default_popconfig + simconfig(), {}, {},
        "[Locus] Locus far (1,5000) lies beyond the length 1000 of chromosome 1.\n"
        "    (in the block Locus far at line 1 of file config.txt)");
    add("LocusBeyondChromosomeCount",
        "Locus far\n    chromosome = 3\n\n" + default_popconfig + simconfig(), {}, {},
        "[Locus] Locus far (3,0) lies beyond the chromosome pair count 1.");
    // The first entry is valid. list[1] is the second one, as entries are numbered from 0 in the
    // message while chromosomes are numbered from 1.
    add("ListLocusBeyondChromosomeCount",
        "LocusList list\n    chromosome:position = 1 10\n    chromosome:position = 2 10\n\n" +
            default_popconfig + simconfig(),
        {}, {}, "[LocusList] Locus list[1] (2,10) lies beyond the chromosome pair count 1.");

    // One chromosome pair leaves 0 as the only valid index. The message has to repeat the full
    // value and name the counting rule, because the locus parameters count the same chromosomes
    // from 1.
    add("ReportedChromosomeBeyondCount",
        run_with("Reporter_HaplotypeDiversity diversity\n    chromosome = 3 1000 10\n\n",
                 "    reporter = diversity\n"),
        {}, {},
        "[Reporter_HaplotypeDiversity] Invalid chromosome pair index 3 in chromosome = 3 1000 10: "
        "this parameter counts chromosome pairs from 0, so with 1 chromosome pair the valid range "
        "is 0 to 0.");
    // Counted from 1 here, as everywhere else: 1 is the first chromosome, not the second.
    add("ReportedChromosomeCountedFromOne",
        run_with("Reporter_HaplotypeDiversity diversity\n    chromosome = 1 1000 10\n\n",
                 "    reporter = diversity\n"),
        {}, {},
        "[Reporter_HaplotypeDiversity] Invalid chromosome pair index 1 in chromosome = 1 1000 10: "
        "this parameter counts chromosome pairs from 0");

    // Pair index 0 is valid here and the length is not: 2000 against 1000. The message calls the
    // chromosome 1, the number used for loci, although the parameter itself says 0.
    add("ReportedLengthPastTheChromosomeEnd",
        run_with("Reporter_HaplotypeDiversity diversity\n    chromosome = 0 2000 100\n\n",
                 "    reporter = diversity\n"),
        {}, {},
        "[Reporter_HaplotypeDiversity] diversity: chromosome = 0 2000 100 reaches past the end of "
        "chromosome 1 (length 1000): give a length of at most 1000.",
        Stage::configuration);
    add("MoreCrossoversThanPositions",
        run_with("RecombinationPositionGenerator_Uniform crossovers\n    rate = 1e9\n\n",
                 "    recombination_position_generator = crossovers\n"),
        {}, {},
        "[RecombinationPositionGenerator_Uniform] crossovers: rate 1e+09 crossovers per meiosis "
        "is too many for chromosome 1 of length 1000: meioses would draw more crossovers than it "
        "has positions; give a rate well below the chromosome length.",
        Stage::configuration);
    // 3000000000 would still fit an unsigned 32-bit integer, but it is above the limit 2147483648,
    // which is 2^31.
    add("NeutralFrequencySampleBeyondTheLimit",
        run_with("Distribution_NeutralFrequency spectrum\n    sample_size = 3000000000\n\n"), {},
        {},
        "[Distribution_NeutralFrequency] spectrum: sample_size 3000000000 is beyond the largest "
        "sample size, 2147483648.");
    // The rate is 0.5 + 0.005 * generation. It reaches exactly 1 in generation 100, which is
    // allowed, and 1.005 in generation 101. As the stage is configuration, all the generations'
    // rates must be checked before generation 0, or the run would stop only halfway through.
    add("MigrationRateReachingOneLate",
        "Trajectory_Constant size\n    value = 10\n\nTrajectory_Linear rate\n"
        "    slope = 0.005\n    intercept = 0.5\n\nPopulationConfigGenerator_Island popconfig\n"
        "    population_count = 2\n    population_size = size\n    generation_count = 200\n"
        "    migration_rate_default = rate\n\n" +
            simconfig(),
        {}, {},
        "[PopulationConfigGenerator_Island] Error: total immigration rate 1.005 > 1.0 in "
        "generation 101 population 1 of popconfig, from migration_rate_default = rate (1.005 "
        "from population 2); the rates into a population may add up to at most 1.");

    // ---- populations and parents ----
    const std::string empty_parent = "generation 0\n"
                                     "population population_size=10 chromosome_pair_count=1\n"
                                     "population population_size=0 chromosome_pair_count=1\n"
                                     "\n"
                                     "generation 1\n"
                                     "population population_size=10 chromosome_pair_count=1 "
                                     "mating_distribution={<1|1,,1,>}\n"
                                     "\n";
    // The mating entry of generation 1 names parent population index 1, the second population,
    // which has no organisms. Generation 0 itself is valid, so its line must still be in the
    // frequency file after the failure.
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
        {},
        "[PopulationConfigGenerator_File] popconfig: file pop.txt, line 5 (generation 1, "
        "population 1): the mating distribution entry <1|3,,0,> names the parent population "
        "index 3, but generation 0 has 1 population (indices 0 to 0); mating distributions "
        "count populations from 0.");
    // A single founder can be created, but its offspring need two different parents, so the
    // failure waits for the generation after the founders.
    add("SingleOrganismPopulation",
        popconfig_block("    population_size = 1\n    generation_count = 2\n") + simconfig(), {},
        {},
        "[Population::create_organisms()] No second parent distinct from the first in "
        "population 1",
        Stage::run);
    // All three genotypes have fitness 0, so no organism can become a parent.
    // FitnessFunctionNotListed uses the block too, but stops at start-up before the values matter.
    const std::string zero_fitness = "QuantitativeTrait_SingleLocusFitness fitness\n"
                                     "    locus = locus1\n"
                                     "    w0 = 0\n    w1 = 0\n    w2 = 0\n\n";
    // The trait is listed in the SimulatorConfig, as otherwise the start-up check for traits that
    // are not computed would end the run first. Generation 0 is reported before its parents are
    // drawn, so its line has to be kept.
    add("FitnessLeavesNoValidParent",
        locus_block + zero_fitness +
            popconfig_block("    population_size = 10\n    generation_count = 2\n"
                            "    fitness_function = fitness\n") +
            reporter_block +
            simconfig("    quantitative_trait = fitness\n    reporter = frequencies\n"),
        {}, {}, "[MatingDistribution] No valid entries.", Stage::run,
        "out/allele_frequencies_chr1_pos100.txt", "0 ");
    // The parameters are accepted as they are; the negative value is noticed when the fitness of
    // actual organisms is used for choosing parents, hence Stage::run.
    add("NegativeFitness",
        locus_block +
            "QuantitativeTrait_SingleLocusFitness fitness\n    locus = locus1\n"
            "    w0 = -1\n    w1 = 1\n    w2 = 1\n\n" +
            popconfig_block("    population_size = 10\n    generation_count = 2\n"
                            "    fitness_function = fitness\n") +
            simconfig("    quantitative_trait = fitness\n"),
        {}, {}, "[RandomOrganismIndexGenerator] Invalid fitness value: -1", Stage::run);

    // ---- frequencies, proportions and the numbers that count populations ----
    const std::string sites = "LocusList sites\n    chromosome:position = 1 10\n"
                              "    chromosome:position = 1 20\n\n";
    // The numbers after the population are one frequency for each locus of the list. The first,
    // 0.5, is valid, so the message must point to locus 2 of 2.
    add("FounderFrequencyAboveOne",
        run_with(sites + "VariantIndicator_Random founders\n"
                         "    locus_list:population:frequencies = sites 1 0.5 1.5\n\n",
                 "    variant_indicator = founders\n"),
        {}, {},
        "[VariantIndicator_Random] Founder frequency 1.5 is not between 0 and 1 (indicator "
        "founders, locus list sites (locus 2 of 2), population 1).");
    // The frequencies are drawn from a normal distribution around 3 and not written in the file,
    // so the check has to be on the drawn value. The message stops before that value.
    add("DrawnFounderFrequencyAboveOne",
        run_with(sites + "Distribution_Normal spread\n    mean = 3\n\n"
                         "VariantIndicator_Random founders\n"
                         "    locus_list:population:frequency_distribution = sites * spread\n\n",
                 "    variant_indicator = founders\n"),
        {}, {}, "[VariantIndicator_Random] Founder frequency ");
    add("FounderPopulationBeyondCount",
        run_with(sites + "VariantIndicator_Random founders\n"
                         "    locus_list:population:frequencies = sites 2 0.5 0.5\n\n",
                 "    variant_indicator = founders\n"),
        {}, {},
        "[VariantIndicator_Random] founders: population 2 (locus list sites) does not exist: "
        "populations count from 1, and generation 0 has 1.");
    add("TruncationThresholdPopulationZero",
        run_with("QuantitativeTrait_Alternator alternating\n\n"
                 "FitnessFunction_TruncationSelection truncation\n"
                 "    quantitative_trait = alternating\n    proportion_selected = 0.5\n"
                 "    single_threshold_population = 0\n\n"),
        {}, {},
        "[FitnessFunction_TruncationSelection] Invalid single_threshold_population 0: populations "
        "count from 1.");
    // The source population is 0 and the destination 1. Populations count from 1 here, unlike in
    // the mating distributions of a population file, which count from 0.
    add("MigrationFromPopulationZero",
        "Trajectory_Constant size\n    value = 10\n\nTrajectory_Constant rate\n"
        "    value = 0.1\n\nPopulationConfigGenerator_Island popconfig\n"
        "    population_count = 2\n    population_size = size\n"
        "    migration_rate:from:to = rate 0 1\n\n" +
            simconfig(),
        {}, {},
        "[MigrationRateTrajectoryInfo] Invalid population 0 in migration_rate:from:to = rate 0 1: "
        "populations count from 1.");
    // 20 is what a percentage would look like. The trait is listed in the SimulatorConfig so that
    // the check for traits that are not computed cannot hide the proportion.
    add("ExperimentProportionAboveOne",
        "QuantitativeTrait_Alternator alternating\n\n"
        "PopulationConfigGenerator_TolvekExperiment popconfig\n"
        "    population_size_founders = 10\n    population_size_neutral = 10\n"
        "    population_size_replicate = 10\n    generation_count_neutral = 1\n"
        "    generation_count_selected = 1\n    quantitative_trait = alternating\n"
        "    proportion_selected = 20\n\n" +
            simconfig("    quantitative_trait = alternating\n"),
        {}, {},
        "[PopulationConfigGenerator_TolvekExperiment] Invalid proportion_selected 20: a "
        "proportion between 0 and 1.");

    // ---- traits the run must compute before anything reads them ----
    const std::string height = "QuantitativeTrait_IndependentLoci height\n"
                               "    qtl = locus1 0 1 2\n\n";
    // The parameter holds names of traits, not references: ReportedTraitNotDeclared uses this
    // block without declaring height and expects a message of the builder instead of the
    // registry's "not found".
    const std::string height_values = "Reporter_TraitValues values\n"
                                      "    quantitative_traits = height\n\n";
    // The suggested line is part of the expected text with its indent of four spaces, so it can be
    // pasted into the SimulatorConfig unchanged.
    add("ReportedTraitNotListed",
        run_with(height + height_values, "    reporter = values\n"), {}, {},
        "[SimulationBuilder] Reporter_TraitValues values uses the values of the trait height, "
        "which the run does not compute: add the line\n"
        "    quantitative_trait = height\n"
        "to the SimulatorConfig block.");
    add("FitnessFunctionNotListed",
        locus_block + zero_fitness +
            popconfig_block("    population_size = 10\n    fitness_function = fitness\n") +
            simconfig(),
        {}, {},
        "[SimulationBuilder] PopulationConfigGenerator_ConstantSize popconfig uses the values of "
        "the trait fitness, which the run does not compute: add the line\n"
        "    quantitative_trait = fitness\n"
        "to the SimulatorConfig block.");
    // A fitness function that reads another trait. The cases after it vary only which of the two
    // the SimulatorConfig lists and in which order.
    const std::string optimum = "FitnessFunction_Optimum optimum\n"
                                "    quantitative_trait = height\n"
                                "    optimum = 1\n    gaussian_width = 1\n\n";
    // Adding height at the end of the block would not be enough, because traits have to be listed
    // before those that read them. The message therefore also says where the line goes.
    add("TraitOfAFitnessFunctionNotListed",
        run_with(height + optimum, "    quantitative_trait = optimum\n"), {}, {},
        "[SimulationBuilder] FitnessFunction_Optimum optimum uses the values of the trait height, "
        "which the run does not compute: add the line\n"
        "    quantitative_trait = height\n"
        "to the SimulatorConfig block, above the line quantitative_trait = optimum.");
    // Both traits are listed, only in the wrong order. The advice is to move a line, not to add
    // one.
    add("TraitListedAfterItsUser",
        run_with(height + optimum,
                 "    quantitative_trait = optimum\n    quantitative_trait = height\n"),
        {}, {},
        "[SimulationBuilder] FitnessFunction_Optimum optimum uses the values of the trait height, "
        "which the SimulatorConfig lists after it: move the line quantitative_trait = height "
        "above the line quantitative_trait = optimum.");
    add("FitnessFunctionOfItself",
        run_with("FitnessFunction_Optimum optimum\n    quantitative_trait = optimum\n"
                 "    optimum = 1\n    gaussian_width = 1\n\n",
                 "    quantitative_trait = optimum\n"),
        {}, {}, "[SimulationBuilder] FitnessFunction_Optimum optimum uses its own values");
    // A composite depends on its members as a fitness function does on its trait, so the same
    // order rule holds for it.
    add("CompositeMemberListedAfterTheComposite",
        run_with(height + "QuantitativeTrait_GenerationComposite phases\n"
                          "    generation:quantitative_trait = 0 height\n\n",
                 "    quantitative_trait = phases\n    quantitative_trait = height\n"),
        {}, {},
        "[SimulationBuilder] QuantitativeTrait_GenerationComposite phases uses the values of the "
        "trait height, which the SimulatorConfig lists after it: move the line "
        "quantitative_trait = height above the line quantitative_trait = phases.");
    add("TraitListedTwice",
        run_with(height, "    quantitative_trait = height\n    quantitative_trait = height\n"), {},
        {},
        "[SimulationBuilder] The SimulatorConfig lists the line quantitative_trait = height twice: "
        "remove one");
    add("ReportedTraitNotDeclared",
        run_with(height_values, "    reporter = values\n"), {}, {},
        "[SimulationBuilder] Reporter_TraitValues values uses the values of the trait height, but "
        "no quantitative trait or fitness function height is declared.");
    add("ReportedTraitIsALocus",
        run_with("Reporter_TraitValues values\n    quantitative_traits = locus1\n\n",
                 "    reporter = values\n"),
        {}, {},
        "[SimulationBuilder] Reporter_TraitValues values uses the values of the trait locus1, but "
        "locus1 is a Locus, not a quantitative trait or fitness function.");
    // The trait is named by the population generator and not by a reporter. locus_block is needed
    // because height refers to locus1.
    add("ExperimentTraitNotListed",
        locus_block + height +
            "PopulationConfigGenerator_TolvekExperiment popconfig\n"
            "    population_size_founders = 10\n    population_size_neutral = 10\n"
            "    population_size_replicate = 10\n    generation_count_neutral = 1\n"
            "    generation_count_selected = 1\n    quantitative_trait = height\n"
            "    proportion_selected = 0.5\n\n" +
            simconfig(),
        {}, {},
        "[SimulationBuilder] PopulationConfigGenerator_TolvekExperiment popconfig uses the values "
        "of the trait height, which the run does not compute: add the line\n"
        "    quantitative_trait = height\n");

    // ---- sizes beyond any machine's memory ----
    add("PopulationBeyondMemory",
        popconfig_block("    population_size = 2e9\n    chromosome_pair_count = 1000\n") +
            simconfig(),
        {}, {},
        "[Population_ChromosomePairs] Unable to allocate 2000000000000 chromosome pairs "
        "(384000000000000 bytes)",
        Stage::run);
    // 2^32 is 4294967296. The 2e9 organisms of PopulationBeyondMemory stay below it and get as far
    // as the allocation, while 1e15 does not, so here the range of the ids must be checked first.
    add("PopulationSizeOverflowingIds",
        popconfig_block("    population_size = 1e15\n") + simconfig(), {}, {},
        "[PopulationConfigGenerator_ConstantSize] Founder ids of population 1 exceed the 32-bit "
        "id range.",
        Stage::run);
    // The populations are empty, so no organism would be created; the list of 10^12 population
    // configurations is itself too large. It is built at start-up, which is why no output
    // directory may remain.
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
        "[LocusList_Random] Unable to allocate 1000000000000000 loci");
    // 4294967295 is 2^32 - 1, so the size still fits 32 bits and is accepted as a parameter. The
    // limit is the one on ids, and it must be found at start-up, before such a population is
    // allocated.
    add("RandomFoundersBeyondIdRange",
        "QuantitativeTrait_Alternator trait\n\n"
        "PopulationConfigGenerator_TolvekExperiment popconfig\n"
        "    population_size_founders = 4294967295\n    population_size_neutral = 10\n"
        "    population_size_replicate = 10\n    generation_count_neutral = 1\n"
        "    generation_count_selected = 1\n    quantitative_trait = trait\n"
        "    proportion_selected = 0.5\n\n"
        "LocusList_Random loci\n    locus_count = 1\n\n"
        "VariantIndicator_Random founders\n"
        "    locus_list:population:frequencies = loci * 0.5\n\n" +
            simconfig("    quantitative_trait = trait\n    variant_indicator = founders\n"),
        {}, {}, "[VariantIndicator_Random] Population too large for 32-bit ids: 4294967295");
    // The size comes from the file and not from a parameter. The file is read at start-up without
    // complaint, and the allocation for generation 0 fails, hence Stage::run.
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
    add("PopulationConfigFileIsDevZero",
        "PopulationConfigGenerator_File popconfig\n    filename = /dev/zero\n\n" + simconfig(), {},
        {}, "[Population::Config] NUL byte in line 1 of file /dev/zero: not a text file");
    // The file can be read but holds only a comment line. An empty list of generations must be an
    // error and not a run that ends at once.
    add("PopulationConfigFileWithoutGenerations",
        "PopulationConfigGenerator_File popconfig\n    filename = pop.txt\n\n" + simconfig(),
        {{"pop.txt", "# generation 0 is still to be written\n"}}, {},
        "[PopulationConfigGenerator_File] No generations in file pop.txt");
    add("GarbledPopulationConfigFile",
        "PopulationConfigGenerator_File popconfig\n    filename = pop.txt\n\n" + simconfig(),
        {{"pop.txt", "generation 0\npopulation population_size=ten chromosome_pair_count=1\n"}}, {},
        "[operator>>(Population::Config)] Invalid value for population_size: ten");
    // The entry lacks its last comma, and the closing brace is gone too; a complete one looks like
    // {<1|0,,0,>}. The file is parsed in full at start-up, so the error in generation 1 appears
    // before generation 0 runs.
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
    // Writing map.txt/x turns map.txt into a directory, which has to give the same message as a
    // missing file.
    add("GeneticMapIsADirectory", run_with(map_run, "    recombination_position_generator = rpg\n"),
        {{"map.txt/x", ""}}, {}, "[RecombinationMap] Error reading file map.txt");
    add("GeneticMapIsDevZero",
        run_with(
            "RecombinationPositionGenerator_RecombinationMap rpg\n    filename = /dev/zero\n\n",
            "    recombination_position_generator = rpg\n"),
        {}, {}, "[RecombinationMap] NUL byte in line 1 of file /dev/zero: not a text file");
    // A header without rows gives no map at all and is reported like an unreadable file.
    add("GeneticMapHeaderOnly", run_with(map_run, "    recombination_position_generator = rpg\n"),
        {{"map.txt", map_header}}, {}, "[RecombinationMap] Error reading file map.txt");
    add("GeneticMapPositionsDecreasing",
        run_with(map_run, "    recombination_position_generator = rpg\n"),
        {{"map.txt", map_header + "0 1 0\n500 1 1\n400 1 2\n"}}, {},
        "[RecombinationMap] Map file map.txt, line 4: positions must increase: (400, 1, 2) "
        "after (500, 1, 1)");
    // Read into an unsigned integer by a stream, -5 would wrap around to a large position, so the
    // column is checked as text for a whole number from 0 up.
    add("GeneticMapNegativePosition",
        run_with(map_run, "    recombination_position_generator = rpg\n"),
        {{"map.txt", map_header + "-5 1 0\n"}}, {},
        "[RecombinationMap] Map file map.txt, line 2: expected a position (a whole number from "
        "0 to 4294967295) in column 1, found -5");
    add("GeneticMapWithTwoChromosomes",
        run_with(map_run, "    recombination_position_generator = rpg\n"),
        {{"map.txt", map_header + "1 0 1 0\n1 500 1 1\n2 0 1 0\n"}}, {},
        "[RecombinationMap] Map file map.txt, line 4: chromosome 2 differs from chromosome 1 on "
        "line 2; a map file holds one chromosome (give one file per chromosome pair)");
    add("GeneticMapInPlinkLayout",
        run_with(map_run, "    recombination_position_generator = rpg\n"),
        {{"map.txt", "1 rs1 0 100\n1 rs2 0.5 600\n"}}, {},
        "[RecombinationMap] Map file map.txt, line 2: expected a position (a whole number from 0 "
        "to 4294967295) in column 2, found rs2; the layout \"chromosome id cM position\" is not "
        "read: write the columns as \"position rate cM\"");
    add("GeneticMapRateNotANumber",
        run_with(map_run, "    recombination_position_generator = rpg\n"),
        {{"map.txt", map_header + "0 1 0\n500 - 1\n"}}, {},
        "[RecombinationMap] Map file map.txt, line 3: expected a rate (a number) in column 2, "
        "found -");
    add("CompositeChromosomeMinusOne",
        run_with("RecombinationPositionGenerator_Trivial trivial\n\n"
                 "RecombinationPositionGenerator_Composite rpg\n"
                 "    chromosome:recombination_position_generator = -1 trivial\n\n",
                 "    recombination_position_generator = rpg\n"),
        {}, {}, "[RecombinationPositionGenerator_Composite] Invalid chromosome -1.");
    // Two loci, so a usable sample needs at least two sites. The file sample.ms is supplied by the
    // case, or left out to test its absence. The reporter is declared here but works only in the
    // case that names it.
    const std::string ms_run = "LocusList sites\n    chromosome:position = 1 10\n"
                               "    chromosome:position = 1 20\n\n"
                               "VariantIndicator_File vi\n    msfile = sample.ms\n"
                               "    loci = sites\n\n"
                               "Reporter_AlleleFrequencies site_frequencies\n"
                               "    locus_list = sites\n\n";
    add("MissingMsFile", run_with(ms_run, "    variant_indicator = vi\n"), {}, {},
        "[MSFormat] Unable to open file sample.ms");
    // Written out because ms_run has the name sample.ms built in. The blocks come before
    // run_with(""), so they are read before the SimulatorConfig refers to vi.
    add("MsFileIsDevZero",
        "LocusList sites\n    chromosome:position = 1 10\n\nVariantIndicator_File vi\n"
        "    msfile = /dev/zero\n    loci = sites\n\n" +
            run_with("", "    variant_indicator = vi\n"),
        {}, {}, "[MSFormat] NUL byte in line 1 of file /dev/zero: not a text file");
    add("MsPositionCountMismatch", run_with(ms_run, "    variant_indicator = vi\n"),
        {{"sample.ms", "//\nsegsites: 2\npositions: 0.1 0.2 0.3\n01\n"}}, {},
        "[operator>>(MSFormat)] Position count doesn't match segsites.");
    // The site count is far beyond anything the short text could hold, so it must be refused
    // before memory is set aside for it.
    add("MsSiteCountBeyondText", run_with(ms_run, "    variant_indicator = vi\n"),
        {{"sample.ms", "//\nsegsites: 999999999999\n01\n10\n"}}, {},
        "[operator>>(MSFormat)] Invalid segsites: 999999999999");
    add("MsFewerSitesThanLoci", run_with(ms_run, "    variant_indicator = vi\n"),
        {{"sample.ms", "//\nsegsites: 1\npositions: 0.5\n0\n1\n"}}, {},
        "[VariantIndicator_File] More loci specified than segsites in ms file.");
    // The x passes the reader of the format and is refused by the variant indicator, which turns
    // characters into alleles. Row and column in the message count from 0.
    add("MsAlleleNotADigit", run_with(ms_run, "    variant_indicator = vi\n"),
        {{"sample.ms", "//\nsegsites: 2\npositions: 0.1 0.5\n0x\n10\n"}}, {},
        "[VariantIndicator_File] Invalid allele character 'x' at row 0, column 1.");
    // The sample has two haplotypes, while 10 founders with one chromosome pair each need 20. The
    // shortage shows only when founders ask for their haplotypes, after the run has started.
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
    // Used as part of a path, this id would put the file next to the output directory. The test's
    // look at the sandbox's top directory would catch it as well.
    add("VcfReporterIdLeavingTheOutputDirectory",
        run_with("Reporter_VCF ../escape\n    locus = locus1\n\n", "    reporter = ../escape\n"),
        {}, {}, "[Reporter_VCF] Invalid id for a file name: ../escape");
    // D is known, so the check has to go through the whole list and name the first word it does
    // not know.
    add("LdStatisticUnknown",
        run_with("Locus locus2\n    position = 200\n\nReporter_LD ld\n    locus_1 = locus1\n"
                 "    locus_2 = locus2\n    statistics = D rho\n\n",
                 "    reporter = ld\n"),
        {}, {}, "[Reporter_LD] Unknown statistic in \"statistics\": rho (known: D r2 Dprime)");
    add("VcfPhenotypeOfATraitTheRunDoesNotCompute",
        run_with("Reporter_VCF vcf\n    locus = locus1\n    phenotypes = height\n\n",
                 "    reporter = vcf\n"),
        {}, {},
        "[Reporter_VCF] Trait \"height\" in \"phenotypes\" is not computed in this run: add "
        "\"quantitative_trait = height\" to the SimulatorConfig");
    add("FileTagWithAPath",
        run_with("QuantitativeTrait_SingleLocusFitness w\n    locus = locus1\n    w0 = 1\n"
                 "    w1 = 1\n    w2 = 1\n\nReporter_TraitValues values\n"
                 "    quantitative_traits = w\n    filetag = ../up\n\n",
                 "    quantitative_trait = w\n    reporter = values\n"),
        {}, {}, "[Reporter_TraitValues] filetag is not a plain file name: ../up");
    // Two reporters writing one file would interleave or replace each other's lines.
    const std::string trait_w = "QuantitativeTrait_SingleLocusFitness w\n    locus = locus1\n"
                                "    w0 = 1\n    w1 = 1\n    w2 = 1\n\n";
    // The two reporters have different ids and settings, but the name of the means file depends
    // only on the trait, so they clash. write_full adds output to that file and does not replace
    // it.
    add("TwoTraitValueReportersOnOneTrait",
        run_with(trait_w + "Reporter_TraitValues means\n    quantitative_traits = w\n\n"
                           "Reporter_TraitValues full\n    quantitative_traits = w\n"
                           "    write_full = 1\n\n",
                 "    quantitative_trait = w\n    reporter = means\n    reporter = full\n"),
        {}, {},
        "[SimulationBuilder] Reporter_TraitValues means and Reporter_TraitValues full would both "
        "write trait_values_mean_w.txt");
    // Both use pair index 0, which is chr1 in the file name. The differing last number is not part
    // of the name, so it cannot keep the files apart.
    add("TwoDiversityReportersOnOneChromosome",
        run_with("Reporter_HaplotypeDiversity coarse\n    chromosome = 0 1000 100\n\n"
                 "Reporter_HaplotypeDiversity fine\n    chromosome = 0 1000 10\n\n",
                 "    reporter = coarse\n    reporter = fine\n"),
        {}, {},
        "[SimulationBuilder] Reporter_HaplotypeDiversity coarse and Reporter_HaplotypeDiversity "
        "fine would both write haplotype_diversity_chr1_pop*.txt");
    add("TwoRegionsReporters",
        run_with("Reporter_Regions left\n    locus:length = locus1 10\n\n"
                 "Reporter_Regions right\n    locus:length = locus1 20\n\n",
                 "    reporter = left\n    reporter = right\n"),
        {}, {},
        "[SimulationBuilder] Reporter_Regions left and Reporter_Regions right would both write "
        "regions_pop*.txt");
    add("ReporterNamedTwice",
        run_with(reporter_block, "    reporter = frequencies\n"
                                 "    reporter = frequencies\n"),
        {}, {}, "[SimulationBuilder] Reporter frequencies is named twice by the SimulatorConfig");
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
    // Looks at the top level only, so files inside out do not appear by name; out itself stands
    // for them.
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// Holds no state. It only ties the table to the test body, and each case sets up its own sandbox.
class BadInputTest : public ::testing::TestWithParam<BadInput> {};

// Runs one row of the table: writes its files into a new sandbox, starts the binary there, then
// checks the exit status, the message and what is left on disk.
TEST_P(BadInputTest, EndsInAClearMessage) {
    const BadInput &input = GetParam();
    auto sandbox = std::make_shared<e2e::Sandbox>();
    // Names that may be in the sandbox afterwards. Having out here does not mean it should exist;
    // the stage decides that further down.
    std::set<std::string> allowed = {"config.txt", "out"};
    // The second condition writes an empty config.txt for EmptyConfiguration. Cases that name
    // another file and have no text get none.
    if (!input.configuration.empty() || input.arguments.front() == "config.txt")
        sandbox->write("config.txt", input.configuration);
    for (const auto &file : input.files) {
        sandbox->write(file.first, file.second);
        // Only the first component shows up in the top directory: dir/x adds dir.
        allowed.insert(fs::path(file.first).begin()->string());
    }

    const e2e::Result result = e2e::run(*sandbox, input.arguments, 60);
    // An assertion that ends the test, since the exit status and the files left behind mean little
    // after a crash.
    ASSERT_FALSE(result.killed_by_signal) << "signal " << result.signal << "\n" << result.err;
    EXPECT_EQ(result.exit_status, 1) << result.err;
    // The message is in the program's bracketed form: at the start of a line of its own, or
    // indented as the cause inside the configuration reader's message.
    ASSERT_EQ(input.message.front(), '[');
    // A message at the very top of standard error is found as well, because the program prints a
    // newline before it, as the exact comparison in AnExistingOutputDirectoryIsNeverWrittenInto
    // shows.
    const bool at_line_start = result.err.find("\n" + input.message) != std::string::npos;
    // Exactly four spaces, the indent of a cause inside an outer message. A bracketed text in the
    // middle of a line does not count.
    const bool as_cause = result.err.find("\n    " + input.message) != std::string::npos;
    EXPECT_TRUE(at_line_start || as_cause) << "expected: " << input.message << "\n" << result.err;

    EXPECT_FALSE(sandbox->exists("varsk.seed"));
    // Catches any file written beside the output directory, for example by an id or a filetag
    // containing "..".
    for (const std::string &name : top_entries(sandbox->directory()))
        EXPECT_TRUE(allowed.count(name)) << "written outside the output directory: " << name;
    if (input.stage == Stage::configuration) {
        // The sandbox starts without out, so its presence means that the program created it before
        // start-up was complete.
        EXPECT_FALSE(sandbox->exists("out")) << "output directory left by a failed start-up";
    } else {
        EXPECT_TRUE(sandbox->exists("out")) << "no output directory of a run that started";
    }
    if (!input.kept_file.empty()) {
        const std::string kept = sandbox->read(input.kept_file);
        // rfind with position 0 can match only at the start, which makes this a prefix test; an
        // empty file fails it, since the kept text is not empty.
        EXPECT_EQ(kept.rfind(input.kept_text, 0), 0u) << input.kept_file << ":\n" << kept;
        EXPECT_TRUE(kept.empty() || kept.back() == '\n') << "incomplete last line:\n" << kept;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(bad_inputs()),
                         [](const ::testing::TestParamInfo<BadInput> &info) {
                             // The text must be a valid, unique GoogleTest name; see
                             // BadInput::name.
                             return info.param.name;
                         });

// The configuration is one that works, so the existing directory is the only reason to fail. The
// user's file must be unchanged and alone in it afterwards.
TEST(OutputSafety, AnExistingOutputDirectoryIsNeverWrittenInto) {
    auto sandbox = std::make_shared<e2e::Sandbox>();
    sandbox->write("out/mine.txt", "my data\n");
    const e2e::Result result = e2e::run_configuration(sandbox, run_with(""));
    EXPECT_FALSE(result.killed_by_signal);
    EXPECT_EQ(result.exit_status, 1);
    // Compared in full, so no other warning or message may come along with it.
    EXPECT_EQ(result.err, "\n[SimulationBuilder] Output directory exists: out\n");
    EXPECT_EQ(top_entries(sandbox->directory() / "out"), std::set<std::string>{"mine.txt"});
    EXPECT_EQ(sandbox->read("out/mine.txt"), "my data\n");
    EXPECT_FALSE(sandbox->exists("varsk.seed"));
}

// A keyword of 16 MB once took 35 s of searching for the closest keyword and was printed whole.
TEST(OutputSafety, ARunawayKeywordIsRefusedAtOnceWithAShortMessage) {
    // 16777200 bytes. With " id" the line has 16777203, just under the limit of 16777216, so it is
    // not refused for its length and reaches the search for similar keywords.
    const std::string keyword((16u << 20) - 16, 'K');
    const auto started = std::chrono::steady_clock::now();
    const e2e::Result result = e2e::run_configuration(keyword + " id\n\n" + run_with(""));
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();
    EXPECT_FALSE(result.killed_by_signal);
    EXPECT_EQ(result.exit_status, 1);
    // A wide bound: it leaves room for a slow machine but not for comparing the whole text with
    // each known keyword.
    EXPECT_LT(seconds, 10);
    // The echo is cut to the first 200 characters, followed by the true length in bytes.
    EXPECT_NE(result.err.find("\n    [SimulationBuilder] Unknown keyword " +
                              keyword.substr(0, 200) +
                              "... (16777200 bytes); varsk "
                              "--list-keywords lists every keyword.\n"),
              std::string::npos)
        << result.err.substr(0, 1000);
    EXPECT_LT(result.err.size(), 2000u);
}

// Starts the binary in the sandbox, reads its standard output until it holds the text, then
// kills it with SIGKILL. Returns whether the text was seen before the time limit.
bool kill_after_output(const e2e::Sandbox &sandbox, const std::vector<std::string> &arguments,
                       const std::string &text, int time_limit_seconds) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return false;
    // Built before fork(), so the child needs no memory allocation and makes only system calls
    // before it becomes the binary.
    const e2e::BinaryArguments binary(arguments);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child only writes, so it gives up the reading end.
        close(pipe_ends[0]);
        // Descriptor 1 becomes the pipe, and the sandbox becomes the working directory, so
        // relative names such as config.txt and out resolve there. On failure _exit() is used
        // because exit() would run the test program's own handlers and flush its buffers a second
        // time.
        if (dup2(pipe_ends[1], 1) < 0 || chdir(sandbox.directory().c_str()) != 0)
            _exit(127);
        // A pending alarm survives execv, so the binary ends even if this test program dies first.
        // The 10 extra seconds keep it from firing before the parent's own deadline.
        alarm(static_cast<unsigned int>(time_limit_seconds) + 10);
        execv(binary.argv()[0], binary.argv());
        // Reached only when execv fails. The pipe then closes, and the parent sees the end of the
        // output and returns false.
        _exit(127);
    }
    // While the parent held the writing end open, read() would never report the end of the output
    // after the child is gone.
    close(pipe_ends[1]);
    std::string out;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_seconds);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        pollfd descriptor{pipe_ends[0], POLLIN, 0};
        // Waits at most a second at a time so that the deadline is looked at again. A timeout and
        // an interrupted call both simply try once more.
        if (poll(&descriptor, 1, 1000) <= 0)
            continue;
        char buffer[4096];
        const ssize_t count = read(pipe_ends[0], buffer, sizeof buffer);
        // Zero means that the child closed its output, normally by ending before the text
        // appeared.
        if (count <= 0)
            break;
        out.append(buffer, static_cast<size_t>(count));
        // Searches everything read so far and not just the new piece, because the text may be
        // split between two reads.
        seen = out.find(text) != std::string::npos;
    }
    // SIGKILL cannot be caught, so the program gets no chance to flush or tidy up. If the child
    // has already ended, its pid still belongs to it until waitpid collects it, so no other
    // process can be hit.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipe_ends[0]);
    return seen;
}

// Kills a long run in the middle and checks that the files on disk are usable as they are. The
// configuration is written out without a seed, unlike simconfig(), so that the run takes its seed
// from varsk.seed.
TEST(OutputSafety, AKilledRunLeavesEveryCompletedLineAndAWholeSeedFile) {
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
    // The seed that the run takes; the file must then hold the value that reserved_seed() gives
    // for it.
    sandbox.write("varsk.seed", "12345\n");
    // The binary goes on for a moment between printing this line and being killed, so later checks
    // can only set a lower bound on what was written.
    ASSERT_TRUE(kill_after_output(sandbox, {"config.txt"}, "[Simulator] Generation 1000\n", 120));

    // Killed, the run could not give back the seed it took: the reserved one stays, whole.
    EXPECT_EQ(sandbox.read("varsk.seed"),
              std::to_string(SimulationBuilder_Generic::reserved_seed(12345)) + "\n");
    // No temporary copy may be left beside the seed file.
    EXPECT_FALSE(sandbox.exists("varsk.seed.tmp"));
    const std::string echo = sandbox.read("out/varsk.simconfig.txt");
    EXPECT_NE(echo.find("SimulatorConfig"), std::string::npos) << echo;
    // The echo ends with a blank line, the end of its last block, so it was written whole and not
    // cut off by the kill.
    EXPECT_EQ(echo.substr(echo.size() - 2), "\n\n") << echo;

    // Generations 0 to 999 were complete when generation 1000 began: their lines are all
    // there, whole, in the files that reporters keep open over the run.
    for (const std::string file :
         {"out/allele_frequencies_chr1_pos100.txt", "out/trait_values_mean_neutral.txt"}) {
        SCOPED_TRACE(file);
        const std::string text = sandbox.read(file);
        // Stops here on an empty file, because back() on an empty string is undefined.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n') << text;
        std::istringstream lines(text);
        std::string line;
        size_t count = 0;
        // Counts data lines only; empty lines and those starting with # are headers or separators.
        while (std::getline(lines, line))
            if (!line.empty() && line[0] != '#')
                ++count;
        // One line for each of the generations 0 to 999 makes 1000. More is allowed, since the run
        // may have continued before the signal reached it.
        EXPECT_GE(count, 1000u);
    }
}

} // namespace
