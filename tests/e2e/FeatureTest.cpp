/*
 * Runs the simulator end to end: a test puts together a text configuration, starts the program
 * through the e2e helpers, and judges the run by its exit status, its error text and the files
 * left in the output directory. Small parsers at the top turn chromosome dumps, region tables and
 * VCF text into containers, so that one report can be checked against another. Several tests feed
 * the output of one run to a second run and demand byte-identical results, which works only if
 * both share a sandbox directory and a seed. Long raw-string configurations exercise the object
 * kinds, and a shared helper checks that the configuration echo of a run can itself be run. The
 * last tests cover failing expressions, founders read from data files, and dumps loaded back
 * through the population class.
 */
#include "e2e/E2E.hpp"

#include "population/Population.hpp"
#include "variants/MSFormat.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>; ///< relative name -> content

// Both checks are non-fatal, so the calling test goes on after a failed run and may report further
// failures that merely follow from it. The first message to look at is the one from here, which
// prints the signal or the error text of the program.
void expect_success(const e2e::Result &result) {
    EXPECT_FALSE(result.killed_by_signal) << result.signal;
    EXPECT_EQ(result.exit_status, 0) << result.err;
}

using e2e::lines_of;

// Splits at any run of blanks, tabs or line ends. The report lines end in a blank, and that gives
// no empty last word: "0.5 0.5 " yields two words. Text without any word yields an empty vector.
std::vector<std::string> words_of(const std::string &text) {
    std::vector<std::string> words;
    std::istringstream is(text);
    std::string word;
    while (is >> word)
        words.push_back(word);
    return words;
}

// Binary mode keeps the bytes as they are on disk, with no line-end translation, because the
// callers compare contents byte for byte. The stream state is not checked: a path that cannot be
// opened gives an empty string, just as an empty file does.
std::string read_file(const fs::path &path) {
    std::ifstream is(path, std::ios::binary);
    std::ostringstream os;
    os << is.rdbuf();
    return os.str();
}

// Every file below the directory, by name relative to it, except the names listed.
Files files_in(const fs::path &directory, const std::set<std::string> &excluded = {}) {
    // Being a sorted map, the result does not depend on the order in which the file system lists
    // the entries.
    Files files;
    for (const auto &entry : fs::recursive_directory_iterator(directory)) {
        // The recursive iterator yields the directories themselves too, and these have no contents
        // to compare.
        if (!entry.is_regular_file())
            continue;
        // A name in a subdirectory keeps its path, such as "sub/a.txt" for a file a.txt in sub,
        // and the excluded names have to be given in this same form.
        const std::string name = fs::relative(entry.path(), directory).string();
        if (!excluded.count(name))
            files[name] = read_file(entry.path());
    }
    return files;
}

// The same names with byte-identical contents; reports the first differing file by name.
void expect_same_files(const Files &expected, const Files &actual) {
    // Both maps are sorted by name, so the two name lists can be compared element by element.
    std::vector<std::string> expected_names, actual_names;
    for (const auto &file : expected)
        expected_names.push_back(file.first);
    for (const auto &file : actual)
        actual_names.push_back(file.first);
    // This check is fatal because the lookups below would throw for a name missing from the actual
    // files. It leaves only this helper, not the calling test. Names present on one side only are
    // thus reported as a difference of the lists, before any contents are compared.
    ASSERT_EQ(expected_names, actual_names);
    for (const auto &file : expected)
        EXPECT_EQ(file.second, actual.at(file.first)) << "differs: " << file.first;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" in "aba" gives "aabaa" and ends. The searched text must not be
// empty, since an empty one is found at every position and the loop would not end.
std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The chunks (start, id) of one chromosome in its text form "{ (0,6) (100,12) }".
std::vector<std::pair<uint32_t, uint32_t>> chunks_of(const std::string &text) {
    // The pattern picks out the bracketed number pairs and passes over braces and blanks, so "{
    // (0,6) (100,12) }" gives (0,6) and (100,12) in text order. Text without a pair gives an empty
    // vector, which callers have to tell apart from a chromosome of one chunk. Being static, the
    // expression is compiled once, although this runs for every chromosome line.
    static const std::regex chunk(R"(\((\d+),(\d+)\))");
    std::vector<std::pair<uint32_t, uint32_t>> chunks;
    for (std::sregex_iterator it(text.begin(), text.end(), chunk), end; it != end; ++it)
        chunks.emplace_back(std::stoul((*it)[1]), std::stoul((*it)[2]));
    return chunks;
}

// The chromosome lines of a population dump: first chromosomes ("+") and second ("-").
struct Dump {
    // The two vectors run in parallel. The populations dumped by these tests have one chromosome
    // pair per organism, so entry k of both belongs to organism k.
    std::vector<std::string> first, second;
};

// Keeps the order of the lines, on which the pairing of the two vectors by index rests. Lines with
// neither mark, such as "population_size 9", are dropped silently, so callers check the vector
// sizes before they index.
Dump dump_of(const std::string &text) {
    Dump dump;
    for (const std::string &line : lines_of(text)) {
        // Searching backwards from position 0 can only match at the very start of the line, which
        // makes this a test for a prefix. The two characters of the mark are then cut off.
        if (line.rfind("+ ", 0) == 0)
            dump.first.push_back(line.substr(2));
        else if (line.rfind("- ", 0) == 0)
            dump.second.push_back(line.substr(2));
    }
    return dump;
}

// A chunk is a stretch with one founder haplotype id. A result of 1 therefore means that no
// chromosome in the list switches between ids, and more than 1 that at least one does. An empty
// list gives 0, so a check for 1 also rules out an empty dump.
size_t max_chunk_count(const std::vector<std::string> &chromosomes) {
    size_t most = 0;
    for (const std::string &chromosome : chromosomes)
        most = std::max(most, chunks_of(chromosome).size());
    return most;
}

// ---------------------------------------------------------------------------------------
// Neutral runs

// Two populations of 10 over generations 0 to 4; "fixed" carries allele 1 on every founder
// haplotype of population 1 only (ids 0 to 19), "half" on every second id of both.
const std::string neutral_objects = "Locus fixed\n"
                                    "    chromosome = 1\n"
                                    "    position = 100\n"
                                    "\n"
                                    "Locus half\n"
                                    "    chromosome = 2\n"
                                    "    position = 50\n"
                                    "\n"
                                    "PopulationConfigGenerator_ConstantSize popconfig\n"
                                    "    population_count = 2\n"
                                    "    population_size = 10\n"
                                    "    generation_count = 4\n"
                                    "    chromosome_pair_count = 2\n"
                                    "\n"
                                    "VariantIndicator_IDRange founders\n"
                                    "    locus:start:count:step:value = fixed 0 20 1 1\n"
                                    "    locus:start:count:step:value = half 0 40 2 1\n"
                                    "\n"
                                    "Reporter_AlleleFrequencies af\n"
                                    "    locus = half\n"
                                    "    locus = fixed\n"
                                    "\n";

// Follows a run without recombination, mutation or migration, where much of the output can be
// worked out beforehand. The seed is fixed, but the checks on the drifting locus rest on rules
// every run has to keep, not on the particular frequencies this seed gives.
TEST(FeatureTest, ConstantSizeRunWritesAlleleFrequencyFilesAndSummary) {
    const e2e::Result result =
        e2e::run_configuration(neutral_objects + "SimulatorConfig\n"
                                                 "    output_directory = out\n"
                                                 "    seed = 5\n"
                                                 "    population_config_generator = popconfig\n"
                                                 "    variant_indicator = founders\n"
                                                 "    reporter = af\n");
    expect_success(result);
    // An empty error stream matters as much as the exit status, since warnings, for instance about
    // parameters that no object reads, do not end a run.
    EXPECT_EQ(result.err, "");
    const Files files = files_in(result.directory / "out");
    std::set<std::string> names;
    for (const auto &file : files)
        names.insert(file.first);
    // The whole set of names is compared, so an unexpected extra file fails the test just as a
    // missing one does.
    EXPECT_EQ(names,
              (std::set<std::string>{"af_summary.txt", "allele_frequencies_chr1_pos100.txt",
                                     "allele_frequencies_chr2_pos50.txt", "varsk.simconfig.txt"}));

    // Without mutation or migration a fixed and a lost allele stay so: one line per generation.
    EXPECT_EQ(files.at("allele_frequencies_chr1_pos100.txt"), "1 0 \n1 0 \n1 0 \n1 0 \n1 0 \n");

    // The other locus starts at one half in both populations and drifts in steps of 1/20.
    const std::vector<std::string> half = lines_of(files.at("allele_frequencies_chr2_pos50.txt"));
    // Generations 0 to 4 give five lines. The check is fatal because the first and the last line
    // are taken from the vector below, which must not be empty.
    ASSERT_EQ(half.size(), 5u);
    EXPECT_EQ(half[0], "0.5 0.5 ");
    // A line is exactly two frequencies, one per population, each followed by a blank. The ends of
    // the range must appear as bare 0 and 1, everything between them as a decimal fraction.
    const std::regex frequency_line(R"(((0|1|0\.\d+) ){2})");
    for (const std::string &line : half) {
        EXPECT_TRUE(std::regex_match(line, frequency_line)) << line;
        for (const std::string &word : words_of(line)) {
            // A population of 10 holds 20 haplotypes, so a frequency is a count divided by 20:
            // 0.35 stands for 7 copies. Multiplied by 20 it must come out whole, with a small
            // tolerance because fractions such as 0.35 have no exact binary form.
            const double twentieths = std::stod(word) * 20;
            EXPECT_NEAR(twentieths, std::round(twentieths), 1e-9) << line;
        }
    }

    // The summary holds the last generation's frequencies, loci in locus order.
    EXPECT_EQ(files.at("af_summary.txt"), "chromosome position pop0 pop1 \n"
                                          "1 100 1 0 \n"
                                          "2 50 " +
                                              half.back() + "\n");
}

// Runs a demography file, then runs again from the log which that run wrote, and expects the same
// results. This shows that the log is a complete description of the demography in the reader's own
// format, including the offsets that the reader filled in itself.
TEST(FeatureTest, PopulationConfigLogReplaysAsFileDrivenDemography) {
    // A bottleneck with one-way migration. The reader numbers the populations of every block
    // that give no id offset consecutively, so the log states those offsets.
    const std::string demography = "generation 0\n"
                                   "population population_size=8 chromosome_pair_count=1\n"
                                   "population population_size=6 id_offset=16 "
                                   "chromosome_pair_count=1\n"
                                   "\n"
                                   "generation 1\n"
                                   "population population_size=4 chromosome_pair_count=1 "
                                   "mating_distribution={<1|0,,0,>}\n"
                                   "population population_size=6 chromosome_pair_count=1 "
                                   "mating_distribution={<0.75|1,,1,><0.25|0,,1,>}\n"
                                   "\n"
                                   "generation 2\n"
                                   "population population_size=9 chromosome_pair_count=1 "
                                   "mating_distribution={<0.5|0,,0,><0.5|1,,0,>}\n"
                                   "population population_size=3 chromosome_pair_count=1 "
                                   "mating_distribution={<1|1,,1,>}\n"
                                   "\n";
    // Both runs use this same text with the same seed, so they differ only in the demography file
    // they read and in the output directory. Generation 0 has 8 organisms in its first population,
    // that is haplotype ids 0 to 15, and the indicator gives allele 1 to just those 16 ids.
    const std::string rest = "\n"
                             "Locus l\n"
                             "    chromosome = 1\n"
                             "    position = 500\n"
                             "\n"
                             "VariantIndicator_IDRange founders\n"
                             "    locus:start:count:step:value = l 0 16 1 1\n"
                             "\n"
                             "RecombinationPositionGenerator_Uniform crossovers\n"
                             "    rate = 2\n"
                             "\n"
                             "Reporter_AlleleFrequencies af\n"
                             "    locus = l\n"
                             "\n"
                             "Reporter_Population dumps\n"
                             "    update_step = 1\n"
                             "\n"
                             "SimulatorConfig\n"
                             "    seed = 23\n"
                             "    write_popconfig = 1\n"
                             "    population_config_generator = popconfig\n"
                             "    recombination_position_generator = crossovers\n"
                             "    variant_indicator = founders\n"
                             "    reporter = af\n"
                             "    reporter = dumps\n";
    // One sandbox serves both runs because the second one opens a file that the first one leaves
    // there, by a name relative to the sandbox.
    auto sandbox = std::make_shared<e2e::Sandbox>();
    sandbox->write("demography.txt", demography);
    const e2e::Result first = e2e::run_configuration(sandbox,
                                                     "PopulationConfigGenerator_File popconfig\n"
                                                     "    filename = demography.txt\n"
                                                     "    chromosome_lengths = 1000\n" +
                                                         rest,
                                                     {"output_directory=first"});
    expect_success(first);
    EXPECT_EQ(first.err, "");
    // The offsets in the expected log count two haplotypes per organism of the populations before:
    // in generation 1 the first population of 4 takes 8 ids, in generation 2 that of 9 takes 18.
    // The search text for size 6 does not touch generation 0, because there an id_offset already
    // stands between the size and the pair count.
    EXPECT_EQ(sandbox->read("first/varsk.popconfig.txt"),
              replace_all(replace_all(demography, "size=6 chromosome_pair_count=1 mating",
                                      "size=6 id_offset=8 chromosome_pair_count=1 mating"),
                          "size=3 chromosome_pair_count",
                          "size=3 id_offset=18 chromosome_pair_count"));
    // Five characters are exactly the generation 0 line. Only that line is settled by the
    // configuration, with allele 1 on the whole of the first population and nowhere in the second;
    // the later ones depend on the random matings.
    EXPECT_EQ(sandbox->read("first/allele_frequencies_chr1_pos500.txt").substr(0, 5), "1 0 \n");
    // File names count populations from 1, whereas the mating distributions count from 0. The file
    // for pop1 thus describes the first population line of generation 2, the one of size 9.
    EXPECT_EQ(lines_of(sandbox->read("first/population_gen2_pop1.txt"))[0], "population_size 9");

    // Reads the log instead of the handwritten file. The results go to another directory, so the
    // first run's files stay in place for the comparison.
    const e2e::Result second = e2e::run_configuration(sandbox,
                                                      "PopulationConfigGenerator_File popconfig\n"
                                                      "    filename = first/varsk.popconfig.txt\n"
                                                      "    chromosome_lengths = 1000\n" +
                                                          rest,
                                                      {"output_directory=second"});
    expect_success(second);
    EXPECT_EQ(second.err, "");
    // The configuration echo is left out because it states the demography file name and the output
    // directory, which differ by design. The demography log stays in the comparison, so a log made
    // from a log must repeat itself too.
    Files expected = files_in(sandbox->directory() / "first", {"varsk.simconfig.txt"});
    expect_same_files(expected, files_in(sandbox->directory() / "second", {"varsk.simconfig.txt"}));
}

// Two populations of 10 on one chromosome of length 1e6; the dumps of every generation.
std::string recombination_configuration(const std::vector<std::string> &generators) {
    // Both generators are declared whatever the argument says, and the argument only decides which
    // of them the simulator uses. The dump of each generation is switched on because the tests
    // look at generation 1, whose gametes come straight from unrecombined founders.
    std::string configuration = "PopulationConfigGenerator_ConstantSize popconfig\n"
                                "    population_size = 10\n"
                                "    generation_count = 2\n"
                                "    chromosome_lengths = 1e6\n"
                                "\n"
                                "RecombinationPositionGenerator_Uniform crossovers\n"
                                "    rate = 3\n"
                                "\n"
                                "RecombinationPositionGenerator_Trivial whole\n"
                                "\n"
                                "Reporter_Population dumps\n"
                                "    update_step = 1\n"
                                "\n"
                                "SimulatorConfig\n"
                                "    output_directory = out\n"
                                "    seed = 8\n"
                                "    population_config_generator = popconfig\n"
                                "    reporter = dumps\n";
    // These lines continue the SimulatorConfig object, so that object has to remain the last one
    // in the text above. Their order carries meaning: the first name serves the first parent and
    // the second name the second parent. An empty argument leaves the simulator without a
    // configured generator.
    for (const std::string &generator : generators)
        configuration += "    recombination_position_generator = " + generator + "\n";
    return configuration;
}

// Tells the two parents apart by giving them generators with opposite effects, then repeats the
// run with one generator to show that it serves both. Without the second run, a program that never
// recombined the second parent's gametes would pass.
TEST(FeatureTest, TwoRecombinationGeneratorsServeTheTwoParents) {
    const e2e::Result both =
        e2e::run_configuration(recombination_configuration({"crossovers", "whole"}));
    expect_success(both);
    const std::string echo = both.sandbox->read("out/varsk.simconfig.txt");
    // Both lines are searched as one piece of text, which checks their order along with their
    // presence. An echo that swapped them would exchange the roles of the parents when run again.
    EXPECT_NE(echo.find("    recombination_position_generator = crossovers\n"
                        "    recombination_position_generator = whole\n"),
              std::string::npos)
        << echo;
    EXPECT_NE(echo.find("RecombinationPositionGenerator_Uniform crossovers\n"), std::string::npos);
    EXPECT_NE(echo.find("RecombinationPositionGenerator_Trivial whole\n"), std::string::npos);

    // Generation 1 descends from single-chunk founders: gametes of the first parent are
    // recombinant (about 3 crossovers each), those of the second parent whole copies.
    const Dump split = dump_of(both.sandbox->read("out/population_gen1_pop1.txt"));
    // With the sizes confirmed first, the maxima below really speak for ten gametes of each
    // parent.
    ASSERT_EQ(split.first.size(), 10u);
    ASSERT_EQ(split.second.size(), 10u);
    // The largest count is tested, not every count, because the number of crossovers is drawn and
    // a single gamete may have none. For the other parent the largest count has to be 1, which
    // holds for all ten gametes at once.
    EXPECT_GT(max_chunk_count(split.first), 1u);
    EXPECT_EQ(max_chunk_count(split.second), 1u);

    const e2e::Result single = e2e::run_configuration(recombination_configuration({"crossovers"}));
    expect_success(single);
    const std::string single_echo = single.sandbox->read("out/varsk.simconfig.txt");
    // One generator serves both parents, and the echo names it once, as it was configured.
    EXPECT_NE(single_echo.find("    recombination_position_generator = crossovers\n"
                               "    reporter = "),
              std::string::npos)
        << single_echo;
    const Dump shared = dump_of(single.sandbox->read("out/population_gen1_pop1.txt"));
    // The second parent's gametes were whole copies in the first run. That they now hold several
    // chunks under the same seed shows that the single generator has taken over for them.
    EXPECT_GT(max_chunk_count(shared.second), 1u);
    // The two runs share their seed, so equal final dumps would mean that the choice of the second
    // generator made no difference.
    EXPECT_NE(single.sandbox->read("out/population_final_pop1.txt"),
              both.sandbox->read("out/population_final_pop1.txt"));
}

// ---------------------------------------------------------------------------------------
// Configuration echo round trip: the echo of a run, used as the configuration of a second run
// with the same seed, gives the same echo and byte-identical result files.

void expect_echo_round_trip(const std::string &configuration, const Files &inputs = {}) {
    // Both runs work in one sandbox, so that the input files named in the configuration are found
    // again when the echo is run. The output directories differ, which keeps both sets of results
    // for comparison. Failures inside the fatal checks leave this helper only.
    auto sandbox = std::make_shared<e2e::Sandbox>();
    for (const auto &input : inputs)
        sandbox->write(input.first, input.second);
    // The seed is given on the command line here and deliberately not for the second run. The echo
    // has to carry the seed that was in force, or the second run would draw other numbers and its
    // files would differ.
    const e2e::Result first =
        e2e::run_configuration(sandbox, configuration, {"output_directory=out1", "seed=17"});
    expect_success(first);
    const std::string echo = sandbox->read("out1/varsk.simconfig.txt");
    // Stops here when there is no echo, since an empty configuration would only produce misleading
    // failures in the second run.
    ASSERT_FALSE(echo.empty());
    sandbox->write("echo.txt", echo);
    const e2e::Result second = e2e::run(*sandbox, {"echo.txt", "output_directory=out2"});
    expect_success(second);
    // A parameter that the echo writes but no object reads would be warned about here.
    EXPECT_EQ(second.err, first.err);
    // Only the output directory may differ between the two echoes. The replacement is made with
    // the whole line, indentation and line end included, so a value elsewhere that contains "out1"
    // is left alone.
    EXPECT_EQ(sandbox->read("out2/varsk.simconfig.txt"),
              replace_all(echo, "    output_directory = out1\n", "    output_directory = out2\n"));
    // Processor times differ from run to run.
    const std::set<std::string> excluded = {"varsk.simconfig.txt", "timer.txt"};
    // The sets of file names are compared as well as the contents, so a report that the second run
    // adds, drops or names differently is found too.
    expect_same_files(files_in(sandbox->directory() / "out1", excluded),
                      files_in(sandbox->directory() / "out2", excluded));
}

// Genetic maps for the two chromosomes (lengths 10000 and 20000) of the big configuration.
const Files map_files = {{"chr1_map.txt", "position rate cM\n0 1 0\n5000 1 20\n10000 1 60\n"},
                         {"chr2_map.txt", "position rate cM\n0 1 0\n20000 1 50\n"}};

// An ms sample of three sites with the given number of rows (one per founder haplotype id).
std::string ms_sample(size_t rows) {
    // Row k has k modulo 2, then k/2 modulo 2, then 1 if k is divisible by 3: row 0 is "001", row
    // 3 is "111" and row 4 is "000". The three columns thus differ from each other and are all
    // variable. The header states 80 samples as a fixed number, which agrees with the only caller.
    // The three sites match the three loci that the reading indicator lists, two from ms_loci and
    // then l4.
    std::string text = "ms 80 1 -t 5\n1 2 3\n\n//\nsegsites: 3\npositions: 0.1 0.4 0.8\n";
    for (size_t k = 0; k < rows; ++k)
        text += std::to_string(k % 2) + std::to_string(k / 2 % 2) + (k % 3 == 0 ? "1" : "0") + "\n";
    return text + "\n";
}

// Constant size; every distribution, locus list, recombination and variant indicator kind,
// every trait and fitness function kind and most reporters.
const std::string constant_size_everything = R"(Locus l1
    chromosome = 1
    position = 1000

Locus l2
    chromosome = 1
    position = 5000

Locus l3
    chromosome = 2
    position = 3000

Locus l4
    chromosome = 2
    position = 8000

PopulationConfigGenerator_ConstantSize popconfig
    population_count = 2
    population_size = 20
    generation_count = 3
    chromosome_pair_count = 2
    chromosome_lengths = 10000 20000
    fitness_function = fitness

LocusList fixed_loci
    chromosome:position = 1 2000
    loci = l1 l2

LocusList_Random random_loci
    locus_count = 3

LocusList ms_loci
    chromosome:position = 1 7000
    chromosome:position = 2 12000

Distribution_Constant no_dominance
    value = 0

Distribution_UniformReal dominance
    min = 0
    max = 0.5

Distribution_Normal effects
    mean = 0
    variance = 1

Distribution_Exponential big_effects
    rate = 2

Distribution_Poisson counts
    mean = 1

Distribution_Discrete frequency_choice
    frequencies = 1 3
    values = 0.25 0.5

Distribution_NeutralFrequency neutral_frequency
    sample_size = 10

RecombinationPositionGenerator_Trivial no_crossover

RecombinationPositionGenerator_Uniform uniform
    rate = 1

RecombinationPositionGenerator_SingleCrossover single

RecombinationPositionGenerator_Composite per_chromosome
    default_recombination_position_generator = no_crossover
    chromosome:recombination_position_generator = 1 uniform
    chromosome:recombination_position_generator = 2 single

RecombinationPositionGenerator_RecombinationMap maps
    filename = chr1_map.txt
    filename = chr2_map.txt

VariantIndicator_Trivial nothing

VariantIndicator_IDRange ranges
    locus:start:count:step:value = l1 0 40 2 1

VariantIndicator_IDSet sets
    locus:value:ids = l2 1 0 3 5 7 41 43

VariantIndicator_Random drawn
    locus_list:population:frequency_distribution = random_loci * frequency_choice
    locus_list:population:frequency_distribution = fixed_loci 2 neutral_frequency
    locus_list:population:frequencies = ms_loci 1 0.5 0.25

VariantIndicator_File from_ms
    msfile = founders.ms
    loci = ms_loci l4

VariantIndicator_SingleLocusHardyWeinberg hardy_weinberg
    locus = l3
    allele_frequency = 0.3

VariantIndicator_TwoLocusLD linked
    population_size = 20
    locus_1 = l1
    allele_frequency_1 = 0.5
    locus_2 = l4
    allele_frequency_2 = 0.4
    D = 0.1
    id_offset_step = 40

VariantIndicator_Composite founders
    variant_indicators = nothing ranges sets drawn from_ms hardy_weinberg linked

QTLEffectGenerator qtl_a
    locus_list = random_loci
    effect_size_distribution = effects
    dominance_distribution = dominance

QTLEffectGenerator qtl_b
    locus_list = fixed_loci
    effect_size_distribution = big_effects
    random_effect_sign = 1

QTLEffectGenerator qtl_c
    locus_list = ms_loci
    effect_size_distribution = counts
    dominance_distribution = no_dominance

QuantitativeTrait_IndependentLoci size
    qtl = l3 0 0.5 1
    qtl_effect_generator = qtl_a
    qtl_effect_generator = qtl_b
    qtl_effect_generator = qtl_c
    environmental_variance = 0.5

QuantitativeTrait_Alternator alternate

QuantitativeTrait_Expression product
    variable:quantitative_trait = s size
    variable:quantitative_trait = a alternate
    expression = s * (1 + a)

QuantitativeTrait_SingleLocusFitness additive
    locus = l1
    additive_selection_coefficient = 0.1

QuantitativeTrait_SingleLocusFitness dominant
    locus = l2
    w0 = 1
    w1 = 0.9
    w2 = 0.9

FitnessFunction_Trivial neutral

FitnessFunction_Optimum near
    quantitative_trait = size
    optimum = 1
    radius:power = 100 2

FitnessFunction_Optimum bell
    quantitative_trait = product
    optimum = 0
    gaussian_width = 5

FitnessFunction_TruncationSelection truncation
    quantitative_trait = size
    proportion_selected = 0.5
    lower_tail = 1
    single_threshold_population = 1

QuantitativeTrait_PopulationComposite per_population
    quantitative_traits = near truncation

QuantitativeTrait_GenerationComposite fitness
    generation:quantitative_trait = 0 neutral
    generation:quantitative_trait = 2 per_population

Reporter_Timer timer

Reporter_Population dumps
    update_step = 2

Reporter_AlleleFrequencies af
    locus = l1
    locus_list = fixed_loci
    quantitative_trait = additive

Reporter_LD ld
    locus_1 = l1
    locus_2 = l2

Reporter_LD ld_other
    locus_1 = l1
    locus_2 = l3
    statistics = r2 Dprime

Reporter_TraitValues traits
    quantitative_traits = size product fitness
    ignore_zero_values = product
    write_full = 1
    filetag = run

HaplotypeGrouping_IDRange groups
    start:count = 0 40
    start:count = 40 40

Reporter_HaplotypeFrequencies ancestry
    haplotype_grouping = groups
    chromosome_step = 2500
    update_step = 2

Reporter_HaplotypeDiversity diversity
    chromosome = 0 10000 2000
    chromosome = 1 20000 5000

Reporter_DeterministicTrajectories deterministic
    initial_allele_frequency = 0.5
    additive_selection_coefficient = 0.1

Reporter_DeterministicTrajectories deterministic_w
    initial_allele_frequency = 0.2
    w0 = 1
    w1 = 0.9
    w2 = 0.7

Reporter_Variants variants
    loci = l1 fixed_loci additive
    update_step = 2

Reporter_VCF vcf
    locus = l3
    locus_list = ms_loci
    quantitative_trait = size

Reporter_VCF vcf_all
    locus = l1
    update_step = 2
    single_file = 1
    phenotypes = size fitness

SimulatorConfig
    write_popconfig = 1
    write_vi = 1
    population_config_generator = popconfig
    recombination_position_generator = per_chromosome
    recombination_position_generator = maps
    variant_indicator = founders
    quantitative_trait = size
    quantitative_trait = alternate
    quantitative_trait = product
    quantitative_trait = additive
    quantitative_trait = dominant
    quantitative_trait = neutral
    quantitative_trait = near
    quantitative_trait = bell
    quantitative_trait = truncation
    quantitative_trait = per_population
    quantitative_trait = fitness
    reporter = timer
    reporter = dumps
    reporter = af
    reporter = ld
    reporter = traits
    reporter = ancestry
    reporter = diversity
    reporter = deterministic
    reporter = variants
    reporter = vcf
    reporter = ld_other
    reporter = vcf_all
)";

// Island model with every trajectory kind, region mutations and the regions reporter; no
// variant indicator, so the default one is echoed.
const std::string island_everything = R"(Trajectory_Constant ten
    value = 10

Trajectory_Linear growing
    begin:value = 0 10
    end:value = 4 20

Trajectory_Exponential exponential
    generation_begin = 0
    value_begin = 10
    rate = 0.1

Trajectory_Linear level
    slope = 0
    intercept = 12

Trajectory_PopulationComposite sizes
    trajectories = ten growing exponential level

Trajectory_Constant low
    value = 0.05

Trajectory_Linear rising
    slope = 0.01
    intercept = 0.01

Trajectory_GenerationComposite migration
    generation:trajectory = 0 low
    generation:trajectory = 2 rising

Trajectory_Constant pair_rate
    value = 0.1

PopulationConfigGenerator_Island islands
    population_count = 4
    population_size = sizes
    generation_count = 4
    chromosome_lengths = 100000
    migration_rate_default = migration
    migration_rate:from:to = pair_rate 1 2

Trajectory_Constant mutation_rate
    value = 1e-3

Locus r1
    chromosome = 1
    position = 1000

Locus r2
    chromosome = 1
    position = 50000

MutationGenerator_Regions new_mutations
    locus:length:rate = r1 500 mutation_rate
    locus:length:rate = r2 1000 mutation_rate

RecombinationPositionGenerator_Uniform crossovers
    rates = 0.5

Reporter_Regions regions
    locus:length = r1 500
    locus:length = r2 1000

Reporter_AlleleFrequencies af
    locus = r1
    report_D = 1

SimulatorConfig
    population_config_generator = islands
    recombination_position_generator = crossovers
    mutation_generator = new_mutations
    reporter = regions
    reporter = af
)";

// Stepping stones with single-locus mutations.
const std::string stepping_stone = R"(Trajectory_Constant size
    value = 12

Trajectory_Constant neighbours
    value = 0.2

PopulationConfigGenerator_LinearSteppingStone chain
    population_count = 3
    population_size = size
    generation_count = 3
    chromosome_lengths = 1000
    migration_rate_default = neighbours

Locus l
    chromosome = 1
    position = 10

VariantIndicator_IDRange founders
    locus:start:count:step:value = l 0 24 1 1

RecombinationPositionGenerator_SingleCrossover single

MutationGenerator_SingleLocus mutation
    locus = l
    mu = 0.05

Reporter_AlleleFrequencies af
    locus = l

SimulatorConfig
    population_config_generator = chain
    recombination_position_generator = single
    variant_indicator = founders
    mutation_generator = mutation
    reporter = af
)";

// One founder population, as the uniform grouping needs, split in two afterwards (the
// diversity reporter meets the second population only after its first report).
const std::string file_demography = "generation 0\n"
                                    "population population_size=10 chromosome_pair_count=1\n"
                                    "\n"
                                    "generation 1\n"
                                    "population population_size=10 chromosome_pair_count=1 "
                                    "mating_distribution={<1|0,,0,>}\n"
                                    "population population_size=6 chromosome_pair_count=1 "
                                    "mating_distribution={<1|0,,0,>}\n"
                                    "\n"
                                    "generation 2\n"
                                    "population population_size=10 chromosome_pair_count=1 "
                                    "mating_distribution={<0.9|0,,0,><0.1|1,,1,>}\n"
                                    "population population_size=6 chromosome_pair_count=1 "
                                    "mating_distribution={<1|1,,1,>}\n"
                                    "\n";

// The demography file name must match the one under which the test stores the text above. The
// founder population of 10 has 20 haplotypes, which groups of 5 ids divide into the four groups
// that the name of the grouping suggests. No variant indicator is configured here, and none is
// needed, since both reporters work on haplotype ids.
const std::string file_everything = R"(PopulationConfigGenerator_File popconfig
    filename = demography.txt
    chromosome_lengths = 50000

HaplotypeGrouping_Uniform quarters
    ids_per_group = 5

RecombinationPositionGenerator_Uniform crossovers
    rate = 2

Reporter_HaplotypeFrequencies ancestry
    haplotype_grouping = quarters
    chromosome_step = 10000

Reporter_HaplotypeDiversity diversity
    chromosome = 0 50000 10000

SimulatorConfig
    population_config_generator = popconfig
    recombination_position_generator = crossovers
    reporter = ancestry
    reporter = diversity
)";

// The experiment is declared after the selected trait: the QTL file is written by every
// additive trait at start-up, the last one initialized winning, and the echo lists the
// experiment first and its internal sex trait last.
const std::string experiment_everything = R"(Locus sex_locus
    chromosome = 1
    position = 0

VariantIndicator_IDRange sexes
    locus:start:count:step:value = sex_locus 0 60 2 1

LocusList_Random qtl_loci
    locus_count = 6

Distribution_UniformReal qtl_frequency
    min = 0.2
    max = 0.8

VariantIndicator_Random qtl_alleles
    locus_list:population:frequency_distribution = qtl_loci * qtl_frequency

VariantIndicator_Composite founders
    variant_indicators = sexes qtl_alleles

Distribution_Normal qtl_effect_sizes
    mean = 0
    variance = 1

QTLEffectGenerator qtl_effects
    locus_list = qtl_loci
    effect_size_distribution = qtl_effect_sizes

QuantitativeTrait_IndependentLoci bristles
    qtl_effect_generator = qtl_effects
    environmental_variance = 1

PopulationConfigGenerator_TolvekExperiment experiment
    population_size_founders = 60
    population_size_neutral = 100
    population_size_replicate = 30
    generation_count_neutral = 1
    generation_count_selected = 3
    quantitative_trait = bristles
    proportion_selected = 0.3
    report_hidden = 1

RecombinationPositionGenerator_Uniform crossovers
    rate = 1

Reporter_TraitValues bristle_means
    quantitative_traits = bristles

SimulatorConfig
    population_config_generator = experiment
    recombination_position_generator = crossovers
    variant_indicator = founders
    quantitative_trait = bristles
    reporter = bristle_means
)";

// Numbers of more than six significant digits inside compound values and lists.
const std::string precise_numbers = R"(Trajectory_Linear line
    begin:value = 0 10.123456789
    end:value = 4 20.987654321

PopulationConfigGenerator_Island popconfig
    population_size = line
    generation_count = 2
    chromosome_lengths = 1000

Locus l1
    chromosome = 1
    position = 5

LocusList ll
    chromosome:position = 1 6

Distribution_Discrete d
    frequencies = 1.123456789 2
    values = 0.123456789 0.5

VariantIndicator_Random r
    locus_list:population:frequencies = ll * 0.123456789

LocusList l2
    chromosome:position = 1 7

VariantIndicator_Random r2
    locus_list:population:frequency_distribution = l2 * d

VariantIndicator_Composite vc
    variant_indicators = r r2

QuantitativeTrait_IndependentLoci q
    qtl = l1 0.123456789 1.123456789 2.123456789

RecombinationPositionGenerator_Uniform u
    rates = 1.123456789

Reporter_AlleleFrequencies af
    locus_list = ll
    locus_list = l2

Reporter_TraitValues tv
    quantitative_traits = q

SimulatorConfig
    population_config_generator = popconfig
    variant_indicator = vc
    recombination_position_generator = u
    quantitative_trait = q
    reporter = af
    reporter = tv
)";

TEST(FeatureTest, EchoKeepsNumbersOfMoreThanSixDigits) {
    const e2e::Result result = e2e::run_configuration(precise_numbers, {"output_directory=out"});
    expect_success(result);
    // The expected lines below differ in their ends: lists of values are echoed with a blank after
    // the last element, while compound values with colons or the qtl line have none, unless they
    // themselves end in a list, as the frequencies per population do.
    const std::string echo = result.sandbox->read("out/varsk.simconfig.txt");
    for (const char *line :
         {"    begin:value = 0 10.123456789\n", "    end:value = 4 20.987654321\n",
          "    frequencies = 1.123456789 2 \n", "    values = 0.123456789 0.5 \n",
          "    locus_list:population:frequencies = ll * 0.123456789 \n",
          "    qtl = l1 0.123456789 1.123456789 2.123456789\n", "    rates = 1.123456789 \n"})
        EXPECT_NE(echo.find(line), std::string::npos) << line << echo;
    // The round trip makes its own runs in a fresh sandbox and with its own seed, so nothing from
    // the run above enters it.
    expect_echo_round_trip(precise_numbers);
}

// The widest of the round trips. It needs three input files besides the configuration, two genetic
// maps and a founder sample, and any object whose echo loses a parameter shows up either as a
// changed second echo or as a changed report.
TEST(FeatureTest, EchoOfConstantSizeRunWithEveryComponentKindRunsAgain) {
    Files inputs = map_files;
    // Eighty rows are one for each founder haplotype: two populations of 20 organisms with two
    // haplotypes each. Fewer rows would end the run while the founders are genotyped.
    inputs["founders.ms"] = ms_sample(80);
    expect_echo_round_trip(constant_size_everything, inputs);
}

// The trajectories of this run refer to each other by name, composites to their parts and the
// population generator to the composites. The echo therefore has to declare them in an order in
// which each name is known when it is used.
TEST(FeatureTest, EchoOfIslandRunWithTrajectoriesAndRegionMutationsRunsAgain) {
    expect_echo_round_trip(island_everything);
}

// Ids 0 to 23 are the haplotypes of the first 12 organisms, so allele 1 starts fixed in the first
// of three populations and reaches the others by migration or new mutation.
TEST(FeatureTest, EchoOfSteppingStoneRunRunsAgain) { expect_echo_round_trip(stepping_stone); }

// The demography has to be stored under the file name the configuration mentions. The echo repeats
// that name, so the second run reads the same file.
TEST(FeatureTest, EchoOfFileDrivenRunRunsAgain) {
    expect_echo_round_trip(file_everything, {{"demography.txt", file_demography}});
}

// The experiment builds traits and reporters of its own behind the configured ones. If the echo
// listed those for the simulator, a run from it would hold them twice, once from the echo and once
// from the experiment. The counts below check the text directly, and the round trip then checks
// the effect.
TEST(FeatureTest, EchoOfExperimentRunRunsAgain) {
    // The echo names only the configured traits and reporters: the run from the echo adds the
    // experiment's internal ones again, as the first run did.
    const e2e::Result result =
        e2e::run_configuration(experiment_everything, {"output_directory=out"});
    expect_success(result);
    const std::string echo = result.sandbox->read("out/varsk.simconfig.txt");
    // Counts occurrences anywhere in the echo, moving on by one character after each hit, so
    // overlapping ones would count separately. The leading blanks and the line end in some of the
    // search texts restrict those to whole parameter lines.
    const auto count = [&echo](const std::string &text) {
        size_t found = 0;
        for (size_t at = echo.find(text); at != std::string::npos; at = echo.find(text, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("    quantitative_trait = bristles\n"), 2u); // the experiment's, the run's
    // Zero hits are demanded for bare fragments of the internal names, so neither a declaration
    // nor a reference to them may appear in the echo of this configuration.
    EXPECT_EQ(count("_male"), 0u);
    EXPECT_EQ(count("_selected_high_4_odd"), 0u);
    EXPECT_EQ(count("    reporter = bristle_means\n"), 1u);
    EXPECT_EQ(count("_reporter_trait_values"), 0u);
    // Runs the same configuration again under the helper's own seed. The files written for the
    // internal traits and reporters are part of the comparison, although the echo does not name
    // them.
    expect_echo_round_trip(experiment_everything);
}

// Objects that nothing uses still draw at start-up: an echo without them would draw the
// reported list differently. The map describes a chromosome segment, starting at 30 cM, in the
// four-column layout.
const std::string declared_but_unused = R"(PopulationConfigGenerator_ConstantSize popconfig
    population_size = 40
    generation_count = 5
    chromosome_pair_count = 1
    chromosome_lengths = 100000

LocusList_Random unused_draw
    locus_count = 5

LocusList_Random reported
    locus_count = 4

VariantIndicator_Random founders
    locus_list:population:frequencies = reported * 0.5 0.5 0.5 0.5

RecombinationPositionGenerator_RecombinationMap segment
    filename = segment_map.txt

Reporter_AlleleFrequencies unused_reporter
    locus_list = unused_draw

Reporter_Variants variants
    loci = reported
    update_step = 5

SimulatorConfig
    population_config_generator = popconfig
    recombination_position_generator = segment
    variant_indicator = founders
    reporter = variants
)";

// Both random lists take numbers from the one random sequence of the run, the unused one first. If
// the echo left it out or moved it behind the other, the reported list would receive different
// numbers and hence different loci.
TEST(FeatureTest, EchoOfARunWithDeclaredObjectsNothingUsesRepeatsIt) {
    const Files inputs = {{"segment_map.txt", "chr Position(bp) Rate(cM/Mb) Map(cM)\n"
                                              "chr4 0 20 30\n"
                                              "chr4 50000 20 130\n"
                                              "chr4 100000 20 230\n"}};
    // The checks on single files come from this run with seed 3. The round trip at the end makes a
    // sandbox of its own and needs the inputs handed over again.
    auto sandbox = std::make_shared<e2e::Sandbox>();
    for (const auto &input : inputs)
        sandbox->write(input.first, input.second);
    const e2e::Result result =
        e2e::run_configuration(sandbox, declared_but_unused, {"output_directory=out", "seed=3"});
    expect_success(result);
    EXPECT_EQ(result.err, "");
    const std::string echo = sandbox->read("out/varsk.simconfig.txt");
    // Compares the places of the two declarations. A missing unused list also fails here, because
    // find then returns its largest value, which is not less than any place.
    EXPECT_LT(echo.find("LocusList_Random unused_draw\n"),
              echo.find("LocusList_Random reported\n"));
    EXPECT_NE(echo.find("Reporter_AlleleFrequencies unused_reporter\n"), std::string::npos);
    // The variants reporter reports the drawn list, at generation 0, 5 and the end.
    for (const std::string name :
         {"variants_gen0_pop1.txt", "variants_gen5_pop1.txt", "variants_final_pop1.txt"}) {
        const std::vector<std::string> lines = lines_of(sandbox->read("out/" + name));
        ASSERT_EQ(lines.size(), 2u + 80u) << name;
        EXPECT_EQ(words_of(lines[0]).size(), 5u) << lines[0]; // "#positions:" and 4 loci
        EXPECT_EQ(lines[1], "segsites: 4");
        // A haplotype row has one character per locus without separators, so its length is the
        // number of drawn loci.
        EXPECT_EQ(lines[2].size(), 4u);
    }
    expect_echo_round_trip(declared_but_unused, inputs);
}

// Several additive traits in one run each write a record of their QTL, and these must not
// overwrite one another. The first run pits a configured trait against one that the experiment
// creates, the second run two configured traits against each other.
TEST(FeatureTest, EveryTraitKeepsItsOwnQtlRecord) {
    // The experiment's internal sex trait is declared after the user's trait.
    const e2e::Result experiment =
        e2e::run_configuration(experiment_everything, {"output_directory=out", "seed=5"});
    expect_success(experiment);
    const std::vector<std::string> user =
        lines_of(experiment.sandbox->read("out/qt_independent_loci.qtl.txt"));
    ASSERT_EQ(user.size(), 7u); // header and the 6 drawn QTL
    EXPECT_EQ(user[0], "# id chromosome position e0 e1 e2");
    for (size_t k = 1; k < user.size(); ++k)
        EXPECT_EQ(user[k].rfind("qtl_loci[" + std::to_string(k - 1) + "] ", 0), 0u) << user[k];
    // This record is known in full because nothing in it is drawn: one locus on chromosome 1 at
    // position 0, with the effects 0, 1 and 2 for the three genotypes. It is the same place that
    // the configuration gives its own sex_locus.
    EXPECT_EQ(experiment.sandbox->read("out/qt_independent_loci__male.qtl.txt"),
              "# id chromosome position e0 e1 e2\n_locus_Y 1 0 0 1 2\n");

    // Two traits of the user: the first keeps the usual name, the second is named by its id.
    const e2e::Result two = e2e::run_configuration(
        "Locus a\n    position = 10\n\nLocus b\n    position = 20\n\n"
        "QuantitativeTrait_IndependentLoci height\n    qtl = a 0 1 2\n\n"
        "QuantitativeTrait_IndependentLoci weight\n    qtl = b 0 0.5 1\n\n"
        "PopulationConfigGenerator_ConstantSize popconfig\n    population_size = 4\n"
        "    generation_count = 1\n\n"
        "SimulatorConfig\n    population_config_generator = popconfig\n"
        "    quantitative_trait = height\n    quantitative_trait = weight\n",
        {"output_directory=out", "seed=5"});
    expect_success(two);
    // The loci were configured without a chromosome, and the record shows them on chromosome 1.
    // Since the loci and effects of the two traits differ, a mix-up between the files cannot go
    // unnoticed.
    EXPECT_EQ(two.sandbox->read("out/qt_independent_loci.qtl.txt"),
              "# id chromosome position e0 e1 e2\na 1 10 0 1 2\n");
    EXPECT_EQ(two.sandbox->read("out/qt_independent_loci_weight.qtl.txt"),
              "# id chromosome position e0 e1 e2\nb 1 20 0 0.5 1\n");
}

// The configured trait is a single-locus fitness trait, which writes no QTL record. The internal
// trait is then the only one that does, and the usual file name would be free for it to take.
TEST(FeatureTest, EchoOfAnExperimentWhoseOnlyAdditiveTraitIsInternalRunsAgain) {
    // The echo declares the internal sex trait; as the only declared additive trait it must
    // still keep its own QTL record, not take the usual name.
    const std::string configuration = R"(Locus sex_locus
    chromosome = 1
    position = 0

Locus site
    chromosome = 2
    position = 10

VariantIndicator_IDRange sexes
    locus:start:count:step:value = sex_locus 0 60 2 1

QuantitativeTrait_SingleLocusFitness bristles
    locus = site
    w0 = 1
    w1 = 2
    w2 = 3

PopulationConfigGenerator_TolvekExperiment experiment
    population_size_founders = 60
    population_size_neutral = 100
    population_size_replicate = 30
    generation_count_neutral = 1
    generation_count_selected = 2
    quantitative_trait = bristles
    proportion_selected = 0.3

SimulatorConfig
    population_config_generator = experiment
    variant_indicator = sexes
    quantitative_trait = bristles
)";
    const e2e::Result result = e2e::run_configuration(configuration, {"output_directory=out"});
    expect_success(result);
    // Both sides are checked, that the record has the name with the id and that no file has the
    // usual one, because a run that wrote the record twice would satisfy either check alone.
    EXPECT_TRUE(result.sandbox->exists("out/qt_independent_loci__male.qtl.txt"));
    EXPECT_FALSE(result.sandbox->exists("out/qt_independent_loci.qtl.txt"));
    // In the run from the echo the internal trait is a declared object, which could change the
    // choice of its file name. The comparison of file names in the helper would reveal that.
    expect_echo_round_trip(configuration);
}

// Draws the founders' alleles at random in one run, takes the id sets from the file that run
// wrote, and gives them to a second run as fixed sets. The founders must come out the same, which
// means the file records the draw completely.
TEST(FeatureTest, DrawnFounderIdSetsRepeatThroughTheVariantIndicatorFile) {
    // Two populations of 15 have founder haplotype ids 0 to 59, 30 for each. The list is named
    // because the written lines refer to its elements, as sites[0] and so on, and so it must exist
    // in the second configuration as well.
    const std::string demography = "PopulationConfigGenerator_ConstantSize popconfig\n"
                                   "    population_count = 2\n"
                                   "    population_size = 15\n"
                                   "    generation_count = 1\n"
                                   "\n"
                                   "LocusList sites\n"
                                   "    chromosome:position = 1 10\n"
                                   "    chromosome:position = 1 20\n"
                                   "    chromosome:position = 1 30\n"
                                   "\n";
    // Shared by both runs and expecting an indicator called founders, whatever its kind. Each run
    // puts its own definition of that object before this text.
    const std::string reporters = "Reporter_Variants variants\n"
                                  "    loci = sites\n"
                                  "\n"
                                  "SimulatorConfig\n"
                                  "    seed = 6\n"
                                  "    write_vi = 1\n"
                                  "    population_config_generator = popconfig\n"
                                  "    variant_indicator = founders\n"
                                  "    reporter = variants\n";
    auto sandbox = std::make_shared<e2e::Sandbox>();
    const e2e::Result drawn =
        e2e::run_configuration(sandbox,
                               demography +
                                   "VariantIndicator_Random founders\n"
                                   "    locus_list:population:frequencies = sites * 0.5 0.2 0.9\n"
                                   "    locus_list:population:frequencies = sites 2 0.1 0.1 0.1\n"
                                   "\n" +
                                   reporters,
                               {"output_directory=drawn"});
    expect_success(drawn);

    // One id-set line per locus, to be pasted into an id-set indicator.
    const std::vector<std::string> lines = lines_of(sandbox->read("drawn/varsk.vi.txt"));
    // One line for each of the three sites, including any that no founder would carry.
    ASSERT_EQ(lines.size(), 3u);
    std::string id_sets = "VariantIndicator_IDSet founders\n";
    // Written lines become parameter lines by indenting them under the object header, which is all
    // that is needed to use the file again. The prefix check makes sure that they name the
    // parameter which the id-set indicator reads.
    for (const std::string &line : lines) {
        EXPECT_EQ(line.rfind("locus:value:ids = sites[", 0), 0u) << line;
        id_sets += "    " + line + "\n";
    }
    const e2e::Result listed = e2e::run_configuration(
        sandbox, demography + id_sets + "\n" + reporters, {"output_directory=listed"});
    expect_success(listed);
    // The second run writes the sets it was given, so equal files mean that reading and writing
    // the sets are inverse to each other.
    EXPECT_EQ(sandbox->read("listed/varsk.vi.txt"), sandbox->read("drawn/varsk.vi.txt"));
    // Only generation 0 is compared, as it shows the founders' own alleles before any mating has
    // drawn random numbers.
    for (const char *file : {"variants_gen0_pop1.txt", "variants_gen0_pop2.txt"}) {
        const std::string founders = sandbox->read(std::string("drawn/") + file);
        // Confirms that the report has its three sites, so that the comparison below cannot
        // succeed on two texts without contents.
        EXPECT_NE(founders.find("segsites: 3\n"), std::string::npos) << founders;
        EXPECT_EQ(sandbox->read(std::string("listed/") + file), founders) << file;
    }
}

// ---------------------------------------------------------------------------------------
// Mutation

// Two populations of 10, new mutations along two regions of chromosome 1; the regions, the
// final population and a VCF of the final generation are reported.
const std::string regions_configuration = R"(PopulationConfigGenerator_ConstantSize popconfig
    population_count = 2
    population_size = 10
    generation_count = 8
    chromosome_lengths = 10000

RecombinationPositionGenerator_Uniform crossovers
    rate = 1

Locus start1
    chromosome = 1
    position = 1000

Locus start2
    chromosome = 1
    position = 5000

Trajectory_Constant rate
    value = 2e-3

MutationGenerator_Regions mutations
    locus:length:rate = start1 200 rate
    locus:length:rate = start2 300 rate

Reporter_Regions regions
    locus:length = start1 200
    locus:length = start2 300

Reporter_Population dumps

Reporter_VCF vcf
    locus = start1

SimulatorConfig
    output_directory = out
    seed = 4
    population_config_generator = popconfig
    recombination_position_generator = crossovers
    mutation_generator = mutations
    reporter = regions
    reporter = dumps
    reporter = vcf
)";

// The loci line and the genotype sums of a regions_popk.txt file.
struct RegionGenotypes {
    // Position l in this vector and digit l in every string of sums belong to the same locus. The
    // digits are 0, 1 or 2, the number of an organism's two haplotypes that carry allele 1.
    std::vector<uint32_t> positions;
    std::vector<std::string> sums; ///< one string per organism, one digit per locus
};

// Failures are reported with non-fatal checks throughout, because the fatal ones of the test
// library can only be used in functions that return nothing. The caller has to check sizes itself
// before it relies on the result.
RegionGenotypes region_genotypes(const std::string &text) {
    RegionGenotypes result;
    const std::vector<std::string> lines = lines_of(text);
    EXPECT_FALSE(lines.empty());
    // The check above does not stop the function, so an empty text has to be turned away here
    // before its first line is read.
    if (lines.empty())
        return result;
    EXPECT_EQ(lines[0].rfind("# loci: ", 0), 0u) << lines[0];
    // Matches loci on chromosome 1 only, written like "(1,1000) " with the blank behind them. Both
    // regions of the configuration lie on that chromosome; a locus on another one would be missing
    // from the positions and show up as a length mismatch with the sums.
    static const std::regex locus(R"(\(1,(\d+)\) )");
    for (std::sregex_iterator it(lines[0].begin(), lines[0].end(), locus), end; it != end; ++it)
        result.positions.push_back(std::stoul((*it)[1]));
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string prefix = std::to_string(i - 1) + ":";
        EXPECT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
        result.sums.push_back(lines[i].substr(prefix.size()));
    }
    return result;
}

// Phased alleles of the VCF body by position (1-based in the file): one "a|b" per organism.
std::map<uint32_t, std::vector<std::string>> vcf_genotypes(const std::string &text) {
    // The keys are positions as the file states them, one higher than the simulator's own. If a
    // position occurred on two lines, the later line would replace the genotypes of the earlier
    // one.
    std::map<uint32_t, std::vector<std::string>> result;
    for (const std::string &line : lines_of(text)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream is(line);
        std::string field;
        while (std::getline(is, field, '\t'))
            fields.push_back(field);
        // A VCF line has nine fixed columns when genotypes follow, so the first organism stands at
        // index 9 and the position at index 1. The check is non-fatal, and the condition after it
        // keeps a short line from being read beyond its end.
        EXPECT_GT(fields.size(), 9u) << line;
        if (fields.size() > 9)
            result[static_cast<uint32_t>(std::stoul(fields[1]))].assign(fields.begin() + 9,
                                                                        fields.end());
    }
    return result;
}

// Several reports describe the same final generation, and this test checks them against each
// other: the genotype sums of the regions reporter, its ms samples, its frequency spectrum, the
// VCF and the population dumps. The genotype sums serve as the reference from which the others are
// worked out. The seed is fixed, yet no drawn position is written into the test.
TEST(FeatureTest, RegionMutationsAreReportedAsReadableMsSamples) {
    auto sandbox = std::make_shared<e2e::Sandbox>();
    const e2e::Result result = e2e::run_configuration(sandbox, regions_configuration);
    expect_success(result);
    EXPECT_EQ(result.err, "");
    const fs::path out = sandbox->directory() / "out";
    const uint32_t begin = 1000, end = 5300; // smallest region start, largest region end
    const size_t haplotypes_per_population = 20;

    // The region loci and their genotype sums; a locus segregates when some but not all of
    // the 40 haplotypes of both populations carry allele 1.
    const RegionGenotypes pop1 = region_genotypes(sandbox->read("out/regions_pop1.txt"));
    const RegionGenotypes pop2 = region_genotypes(sandbox->read("out/regions_pop2.txt"));
    // Both files have to list the same loci in the same order, since one index is used for both
    // populations from here on.
    ASSERT_EQ(pop1.positions, pop2.positions);
    ASSERT_EQ(pop1.sums.size(), 10u);
    ASSERT_EQ(pop2.sums.size(), 10u);
    std::vector<size_t> segregating; // indices into the region loci
    for (size_t l = 0; l < pop1.positions.size(); ++l) {
        const uint32_t position = pop1.positions[l];
        // The regions include their start and exclude their end: 200 positions from 1000 reach to
        // 1199, and 300 from 5000 reach to 5299.
        EXPECT_TRUE((position >= 1000 && position < 1200) || (position >= 5000 && position < 5300))
            << position;
        // Copies are summed over both populations together. A locus carried by 3 haplotypes of the
        // first population and none of the second has a total of 3 and counts as segregating for
        // both, so the ms samples of the two populations share one set of sites.
        unsigned total = 0;
        for (const RegionGenotypes *pop : {&pop1, &pop2})
            for (const std::string &sums : pop->sums) {
                EXPECT_EQ(sums.size(), pop1.positions.size());
                total += static_cast<unsigned>(sums.at(l) - '0');
            }
        // A total of 0 means the mutation has been lost and 40 that it is on every haplotype. Both
        // kinds stay in the list of region loci but are not expected in the ms samples.
        if (total > 0 && total < 2 * haplotypes_per_population)
            segregating.push_back(l);
    }
    // With few or no sites the comparisons below would pass while checking next to nothing.
    // Changing the seed or the mutation rate may trip this check without any error in the program.
    ASSERT_GT(segregating.size(), 3u) << "the seed should give some segregating sites";

    const std::map<uint32_t, std::vector<std::string>> vcf1 =
        vcf_genotypes(sandbox->read("out/vcf_pop1.vcf"));
    // Mutated sites have no locus id of their own: their ID is chrC_P, the varsk position.
    size_t mutated_sites = 0;
    for (const std::string &line : lines_of(sandbox->read("out/vcf_pop1.vcf"))) {
        std::istringstream fields(line);
        std::string chromosome, position, id;
        // The nested calls read the first three tab-separated fields in order and pass on the
        // stream, whose state tells whether all three were there. The conditions are tried from
        // left to right, so headers and short lines are skipped before the id is looked at, as is
        // the configured locus, which keeps its own name.
        if (line.empty() || line[0] == '#' ||
            !std::getline(std::getline(std::getline(fields, chromosome, '\t'), position, '\t'),
                          id, '\t') ||
            id == "start1")
            continue;
        ++mutated_sites;
        // The position column counts from 1 while the id uses the simulator's position, which
        // counts from 0: position 1051 goes with chr1_1050.
        EXPECT_EQ(id, "chr1_" + std::to_string(std::stoul(position) - 1)) << line;
    }
    EXPECT_GT(mutated_sites, 0u);
    for (const RegionGenotypes *pop : {&pop1, &pop2}) {
        const size_t k = pop == &pop1 ? 1 : 2;
        SCOPED_TRACE("population " + std::to_string(k));
        const MSFormat ms((out / ("regions_pop" + std::to_string(k) + ".ms")).string());
        // A sample of the first population alone could have fewer variable sites. The expected
        // number is that of the pooled loci, the same for both files.
        ASSERT_EQ(ms.segsites(), segregating.size());
        ASSERT_EQ(ms.sequences.size(), haplotypes_per_population);
        for (size_t s = 0; s < segregating.size(); ++s) {
            const uint32_t position = pop->positions[segregating[s]];
            // The ms format gives positions as fractions, here of the stretch from 1000 to 5300.
            // Position 5000 becomes 4000/4300, about 0.93023. The tolerance is half a unit of the
            // fifth decimal, which allows for rounding to five decimals.
            EXPECT_NEAR(ms.positions[s], double(position - begin) / (end - begin), 5e-6);
        }
        // Rows come in pairs: organism 3 owns rows 6 and 7, its first and its second haplotype.
        for (size_t organism = 0; organism < 10; ++organism) {
            const std::string &first = ms.sequences[2 * organism];
            const std::string &second = ms.sequences[2 * organism + 1];
            ASSERT_EQ(first.size(), segregating.size());
            ASSERT_EQ(second.size(), segregating.size());
            for (size_t s = 0; s < segregating.size(); ++s) {
                const uint32_t position = pop->positions[segregating[s]];
                // The characters are turned into numbers before they are added: alleles 1 and 0
                // must meet a genotype sum of 1. The site index s counts segregating loci only and
                // has to be translated into an index of all region loci.
                EXPECT_EQ((first[s] - '0') + (second[s] - '0'),
                          pop->sums[organism][segregating[s]] - '0')
                    << "organism " << organism << " position " << position;
                // The VCF of population 1 holds the same phased alleles at mutated loci.
                if (k == 1 && vcf1.count(position + 1)) {
                    // Unlike the sums above, this compares the alleles in their order, first
                    // haplotype before the bar and second after it. An exchange of "1|0" and "0|1"
                    // leaves the sum at 1 and is noticed only here.
                    EXPECT_EQ(vcf1.at(position + 1).at(organism),
                              std::string(1, first[s]) + "|" + second[s])
                        << "organism " << organism << " position " << position;
                }
            }
        }
    }
    // The comparison with the VCF skips positions that the VCF does not have, so an empty one
    // would have passed it without a single check.
    EXPECT_FALSE(vcf1.empty());

    // The header lines of the ms layout.
    const std::vector<std::string> ms_lines = lines_of(sandbox->read("out/regions_pop2.ms"));
    // Six lines are the five header lines checked here and the positions line that follows them.
    ASSERT_GE(ms_lines.size(), 6u);
    EXPECT_EQ(ms_lines[0], "ms 20 1");
    EXPECT_EQ(ms_lines[1], "0 0 0  # ms output generated by varsk [Reporter_Regions]");
    EXPECT_EQ(ms_lines[2], "");
    EXPECT_EQ(ms_lines[3], "//");
    EXPECT_EQ(ms_lines[4], "segsites: " + std::to_string(segregating.size()));

    // The site frequency spectrum counts every region locus once by its allele-1 count.
    const std::vector<std::string> sfs = lines_of(sandbox->read("out/regions_pop1.sfs.txt"));
    ASSERT_EQ(sfs.size(), 2u);
    EXPECT_EQ(sfs[0], "# N = 10");
    // An allele can be on 0 to 20 of the population's 20 haplotypes, which makes 21 classes. Only
    // the first population counts here, so a locus whose mutation is found in the second
    // population alone falls into class 0, and a lost one does so too.
    std::vector<unsigned> expected_sfs(21, 0);
    for (size_t l = 0; l < pop1.positions.size(); ++l) {
        unsigned count = 0;
        for (const std::string &sums : pop1.sums)
            count += static_cast<unsigned>(sums[l] - '0');
        ++expected_sfs.at(count);
    }
    std::string expected_line;
    // The line has a blank after every count, the last one included, as the program writes it.
    for (unsigned count : expected_sfs)
        expected_line += std::to_string(count) + " ";
    EXPECT_EQ(sfs[1], expected_line);

    // New ids are issued consecutively from the first id no founder uses (40), each derived
    // from an older id; every id left in the final population is a founder's or listed.
    const std::vector<std::string> ancestry =
        lines_of(sandbox->read("out/varsk.id_ancestry_map.txt"));
    // Besides the header there must be at least one new id, or the loop below would check nothing.
    // Two populations of 10 use the founder ids 0 to 39.
    ASSERT_GT(ancestry.size(), 1u);
    EXPECT_EQ(ancestry[0], "# varsk id ancestry map [VariantIndicator_Mutable]");
    std::set<uint32_t> issued;
    for (size_t i = 1; i < ancestry.size(); ++i) {
        const std::vector<std::string> ids = words_of(ancestry[i]);
        ASSERT_EQ(ids.size(), 2u) << ancestry[i];
        const uint32_t id = static_cast<uint32_t>(std::stoul(ids[0]));
        EXPECT_EQ(id, 40 + i - 1);
        // An ancestor is always smaller than the id derived from it. Following the ancestors from
        // any new id therefore cannot run in a circle and ends at a founder's id.
        EXPECT_LT(std::stoul(ids[1]), id);
        issued.insert(id);
    }
    for (const char *name : {"out/population_final_pop1.txt", "out/population_final_pop2.txt"}) {
        const Dump dump = dump_of(sandbox->read(name));
        ASSERT_EQ(dump.first.size(), 10u);
        // Every chunk of both homologs is looked up, since a recombined chromosome can carry
        // several ids, some of founders and some issued for mutations.
        for (const auto *chromosomes : {&dump.first, &dump.second})
            for (const std::string &chromosome : *chromosomes)
                for (const auto &chunk : chunks_of(chromosome))
                    EXPECT_TRUE(chunk.second < 40 || issued.count(chunk.second)) << chunk.second;
    }

    // The same seed repeats the run byte for byte.
    const e2e::Result again =
        e2e::run_configuration(sandbox, regions_configuration, {"output_directory=again"});
    // The directory given on the command line takes the place of the one in the configuration, so
    // the first results are not overwritten. The echo is excluded because it states that
    // directory.
    expect_success(again);
    expect_same_files(files_in(out, {"varsk.simconfig.txt"}),
                      files_in(sandbox->directory() / "again", {"varsk.simconfig.txt"}));
}

// ---------------------------------------------------------------------------------------
// Traits

TEST(FeatureTest, ExpressionErrorsEndTheRunWithTheLibraryMessage) {
    // Ends in the middle of the expression object, after its variable line. Each case adds the
    // missing expression line, and the next text closes the object with its leading empty line.
    const std::string prefix = "PopulationConfigGenerator_ConstantSize popconfig\n"
                               "    population_size = 4\n"
                               "    generation_count = 2\n"
                               "\n"
                               "QuantitativeTrait_Alternator alternate\n"
                               "\n"
                               "QuantitativeTrait_Expression expression\n"
                               "    variable:quantitative_trait = x alternate\n";
    const std::string suffix = "\n"
                               "SimulatorConfig\n"
                               "    output_directory = out\n"
                               "    seed = 1\n"
                               "    population_config_generator = popconfig\n"
                               "    quantitative_trait = alternate\n"
                               "    quantitative_trait = expression\n";
    // One failing expression with the start of the error text that it must give. Only the start is
    // fixed, as the rest comes from the expression library.
    struct Case {
        std::string expression;
        std::string message_start;
        bool output_directory; ///< configuration errors come before it is created
    };
    // The cases differ in when the library objects. In the third one the syntax is fine, but only
    // x has been bound to a trait, so y is unknown at evaluation.
    const std::vector<Case> cases = {
        // The library refuses an overlong expression when it is set, at configuration.
        {std::string(20000, '1'),
         "\n[SimulationBuilder] Error: exception thrown:\n"
         "    [QuantitativeTrait_Expression::configure()] Exception thrown from muparser "
         "library:\n",
         false},
        // Syntax is checked at the first evaluation, in generation 0.
        {"1 +* x",
         "\n[QuantitativeTrait_Expression::calculate_trait_values()] Exception thrown from "
         "muparser library:\n",
         true},
        {"x + y",
         "\n[QuantitativeTrait_Expression::calculate_trait_values()] Exception thrown from "
         "muparser library:\n",
         true},
    };
    for (const Case &c : cases) {
        // The first expression has 20000 characters, so only its start is put into the failure
        // message.
        SCOPED_TRACE(c.expression.substr(0, 20));
        const e2e::Result result =
            e2e::run_configuration(prefix + "    expression = " + c.expression + "\n" + suffix);
        // A library exception has to be caught and turned into exit status 1. If it escaped, the
        // process would be aborted by a signal.
        EXPECT_FALSE(result.killed_by_signal);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err.rfind(c.message_start, 0), 0u) << result.err;
        // The library's own text follows the prefix.
        EXPECT_GT(result.err.size(), c.message_start.size() + 2) << result.err;
        // Tells the two stages apart: an error during configuration leaves no output directory,
        // while an error in generation 0 comes after it was created.
        EXPECT_EQ(result.sandbox->exists("out"), c.output_directory);
        // A failed run must not leave a seed file behind, and must not have reached generation 1
        // according to its progress output.
        EXPECT_FALSE(result.sandbox->exists("varsk.seed"));
        EXPECT_EQ(result.out.find("[Simulator] Generation 1"), std::string::npos);
    }
}

// ---------------------------------------------------------------------------------------
// Founders from data

// Twenty founder haplotypes (one population of 10) at three sites: the first five rows carry
// allele 1 at site 1, all rows but the first at site 2, the even rows at site 3.
std::string founder_sample(size_t rows) {
    // Row 0 is "101", row 1 is "110" and row 6 is "011". Over 20 rows the columns hold 5, 19 and
    // 10 ones, which gives three different frequencies, 0.25, 0.95 and 0.5, so that exchanged
    // columns are noticed. The header states 20 samples even when fewer rows are asked for, which
    // the failing run makes use of.
    std::string text = "ms 20 1 -t 3\n7 8 9\n\n//\nsegsites: 3\npositions: 0.2 0.5 0.8\n";
    for (size_t k = 0; k < rows; ++k)
        text +=
            std::string(k < 5 ? "1" : "0") + (k > 0 ? "1" : "0") + (k % 2 == 0 ? "1" : "0") + "\n";
    return text + "\n";
}

// All genetic length lies between positions 1000 and 2000 (1 Morgan).
const std::string hotspot_map = "position rate cM\n0 0 0\n1000 0 0\n2000 100 100\n3000 0 100\n";

std::string founders_from_data_configuration() {
    // The columns of the sample go to the loci of the list in order, the first column to position
    // 500. One locus lies before the stretch with genetic length, one inside it and one behind it.
    // The sample and the map must be in the sandbox under the names used here.
    return "PopulationConfigGenerator_ConstantSize popconfig\n"
           "    population_size = 10\n"
           "    generation_count = 3\n"
           "\n"
           "LocusList sites\n"
           "    chromosome:position = 1 500\n"
           "    chromosome:position = 1 1500\n"
           "    chromosome:position = 1 2500\n"
           "\n"
           "VariantIndicator_File founders\n"
           "    msfile = founders.ms\n"
           "    loci = sites\n"
           "\n"
           "RecombinationPositionGenerator_RecombinationMap map\n"
           "    filename = hotspot_map.txt\n"
           "\n"
           "Reporter_AlleleFrequencies af\n"
           "    locus_list = sites\n"
           "\n"
           "Reporter_Population dumps\n"
           "    update_step = 1\n"
           "\n"
           "SimulatorConfig\n"
           "    output_directory = out\n"
           "    seed = 12\n"
           "    population_config_generator = popconfig\n"
           "    recombination_position_generator = map\n"
           "    variant_indicator = founders\n"
           "    reporter = af\n"
           "    reporter = dumps\n";
}

// Covers founder alleles read from a sample together with crossovers placed by a genetic map, and
// then the failure when the sample is too short for the founder population.
TEST(FeatureTest, FoundersFromMsFileRecombineByGeneticMap) {
    auto sandbox = std::make_shared<e2e::Sandbox>();
    sandbox->write("founders.ms", founder_sample(20));
    sandbox->write("hotspot_map.txt", hotspot_map);
    const e2e::Result result = e2e::run_configuration(sandbox, founders_from_data_configuration());
    expect_success(result);
    EXPECT_EQ(result.err, "");

    // Generation 0 carries the columns of the sample.
    const std::vector<std::pair<std::string, std::string>> first_lines = {
        {"out/allele_frequencies_chr1_pos500.txt", "0.25 "},
        {"out/allele_frequencies_chr1_pos1500.txt", "0.95 "},
        {"out/allele_frequencies_chr1_pos2500.txt", "0.5 "}};
    for (const auto &[file, line] : first_lines) {
        const std::vector<std::string> lines = lines_of(sandbox->read(file));
        // Generations 0 to 3 give four lines. Only the first is compared, because drift changes
        // the later ones.
        ASSERT_EQ(lines.size(), 4u) << file;
        EXPECT_EQ(lines[0], line) << file;
    }

    // Gametes of founders (one chunk per chromosome) switch homologs only inside the stretch
    // that carries genetic length.
    const Dump children = dump_of(sandbox->read("out/population_gen1_pop1.txt"));
    ASSERT_EQ(children.first.size(), 10u);
    size_t crossovers = 0;
    for (const auto *chromosomes : {&children.first, &children.second})
        for (const std::string &chromosome : *chromosomes) {
            const auto chunks = chunks_of(chromosome);
            ASSERT_FALSE(chunks.empty()) << chromosome;
            // Chunks cover the chromosome from its beginning, so the first one starts at 0 and is
            // no crossover.
            EXPECT_EQ(chunks[0].first, 0u) << chromosome;
            // Each further chunk marks a switch to the other homolog at its start position: "{
            // (0,4) (1300,5) }" holds one crossover, at 1300. The loop header counts them along
            // the way, so that the final check can tell whether any position was tested at all.
            for (size_t i = 1; i < chunks.size(); ++i, ++crossovers) {
                EXPECT_GE(chunks[i].first, 1000u) << chromosome;
                EXPECT_LE(chunks[i].first, 2000u) << chromosome;
            }
        }
    EXPECT_GT(crossovers, 0u); // about 20 expected: one Morgan for each of 20 gametes

    // A sample with fewer rows than founder haplotypes fails while genotyping generation 0.
    auto short_sample = std::make_shared<e2e::Sandbox>();
    // Ten founders have the haplotype ids 0 to 19, while 19 rows cover ids 0 to 18 only. The first
    // id without a row is 19, the one named in the expected message.
    short_sample->write("founders.ms", founder_sample(19));
    short_sample->write("hotspot_map.txt", hotspot_map);
    const e2e::Result failed =
        e2e::run_configuration(short_sample, founders_from_data_configuration());
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(failed.err, "\n[VariantIndicator_File] Haplotype id 19 out of range.\n");
}

// ---------------------------------------------------------------------------------------
// Population dumps

TEST(FeatureTest, PopulationDumpReadsBackIntoAnEqualPopulation) {
    // Loads a dump through the population class and checks it in two ways: chunk by chunk against
    // the regex parser of this test, and by writing it out again. The first finds a reader that
    // misplaces data, even if the writer made the opposite mistake.
    const e2e::Result result = e2e::run_configuration(recombination_configuration({"crossovers"}));
    expect_success(result);
    const fs::path out = result.directory / "out";
    const std::string text = read_file(out / "population_final_pop1.txt");
    const Population_ChromosomePairs final_population((out / "population_final_pop1.txt").string());
    // These fatal checks come before the population is indexed by organism and before its first
    // chromosome pair is used.
    ASSERT_EQ(final_population.population_size(), 10u);
    ASSERT_EQ(final_population.chromosome_pair_count(), 1u);

    // Every chunk as the text states it, organism by organism.
    const Dump dump = dump_of(text);
    ASSERT_EQ(dump.first.size(), 10u);
    for (uint64_t k = 0; k < 10; ++k) {
        const ChromosomePair &pair = final_population.chromosome_pair_range(k)[0];
        // Goes over the two homologs of organism k together with their text lines. The pointers
        // refer to the loaded population, which outlives the loop, while the lines are copied into
        // the pairs.
        for (const auto &[chromosome, line] : {std::make_pair(&pair.first, dump.first[k]),
                                               std::make_pair(&pair.second, dump.second[k])}) {
            // Brings the loaded chunks into the form that the text parser returns, start position
            // first and id second, so that the vectors can be compared as a whole.
            std::vector<std::pair<uint32_t, uint32_t>> chunks;
            for (const HaplotypeChunk &chunk : chromosome->haplotype_chunks())
                chunks.emplace_back(chunk.position, chunk.id);
            EXPECT_EQ(chunks, chunks_of(line)) << "organism " << k;
        }
    }
    std::ostringstream written;
    written << final_population;
    // Equality with the complete file means that the writer reproduces the header lines and the
    // spacing as well as the chunks.
    EXPECT_EQ(written.str(), text);

    // The final call reports generation 2 again; generation 1 is another population.
    const Population_ChromosomePairs generation2((out / "population_gen2_pop1.txt").string());
    const Population_ChromosomePairs generation1((out / "population_gen1_pop1.txt").string());
    EXPECT_TRUE(generation2 == final_population);
    // Without an unequal pair, a comparison operator that always answered true would pass the
    // check above.
    EXPECT_FALSE(generation1 == final_population);
}

} // namespace
