/*
 * Drives the allele-frequency and LD reporters through configure, initialize and update, then
 * compares the text they write, or the message of the error they raise, with exact expected
 * strings. Parameter lines refer by id to the loci, list and trait that make_registry provides,
 * while the genotypes are built by hand, one entry per population, and passed to update with a
 * generation number and a flag for the final call. The output directory reaches a reporter through
 * initialize, so that call comes between configure and the first update. The first group of tests
 * covers the file-name helpers and the refusal of reporters whose outputs would collide. Because
 * whole strings are compared, a changed number format, row order or trailing blank in a reporter
 * shows up here.
 */
#include "reporting/ReporterImplementation.hpp"

#include "app/ObjectFactory.hpp"
#include "reporting/ReporterTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace reporter_test;

namespace {

// The constructor counts chromosomes from 0, while file names, messages and the echoed
// configuration count from 1: index 0 appears as chr1.
const Locus locus_a("a", 0, 1000); // (1,1000)
const Locus locus_b("b", 1, 5);    // (2,5)
// On the same chromosome as a, so the order by position is a, c, b and differs from the order of
// the ids. The summary test depends on that difference to tell the two orders apart.
const Locus locus_c("c", 0, 2000); // (1,2000)

// A registry with loci a, b, c, the list L = {(1,1000), (1,2000)} and trait T using (2,5).
Configurable::Registry make_registry() {
    Configurable::Registry registry;
    registry.registry["a"] = std::make_shared<Locus>(locus_a);
    registry.registry["b"] = std::make_shared<Locus>(locus_b);
    registry.registry["c"] = std::make_shared<Locus>(locus_c);
    auto list = std::make_shared<LocusList>("L");
    // The list elements have their own ids but the positions of a and c. Tests that combine L with
    // a or c therefore check that loci are matched by position and not by id.
    list->push_back(Locus("L[0]", 0, 1000));
    list->push_back(Locus("L[1]", 0, 2000));
    registry.registry["L"] = list;
    // Brings (2,5) in through a trait, so a reporter given only T still has to report that locus.
    registry.registry["T"] = std::make_shared<LociTrait>("T", Loci{locus_b});
    return registry;
}

} // namespace

// ---- file name parts ----

TEST(ReporterFileNames, RefusesNamePartsThatAreNotPlainFileNames) {
    // A separator is refused wherever it stands, even at the end, and so are the two directory
    // names. Each of these could lead the composed file name to another directory or to no file at
    // all.
    for (const std::string bad : {"a/b", "/abs", "..", ".", "dir/"})
        EXPECT_EQ(error_of([&] { require_plain_file_name_part("R", "filetag", bad); }),
                  "[R] filetag is not a plain file name: " + bad)
            << bad;
    // The empty part is accepted. "..." and "x..y" pass as well, which pins the rule to exactly
    // "." and ".." and not to names that merely contain dots.
    for (const std::string good : {"", "run1", "a.b", "...", "x..y"})
        EXPECT_EQ(error_of([&] { require_plain_file_name_part("R", "filetag", good); }),
                  "<no error>")
            << good;
}

// The sign bit of a NaN from 0/0 depends on the platform, and a stream may print it as "-nan".
// Writing one NaN from a division and one that is explicitly negated checks that the sign never
// reaches the output. The last number shows six significant digits.
TEST(ReporterFileNames, NotANumberIsWrittenWithoutSign) {
    std::ostringstream os;
    const double zero = 0;
    write_result_number(os, zero / zero);
    os << ' ';
    write_result_number(os, -std::nan(""));
    os << ' ';
    write_result_number(os, 0.123456789);
    EXPECT_EQ(os.str(), "nan nan 0.123457");
}

// A star stands for one or more digits, not for arbitrary text, and two patterns coincide when at
// least one concrete name fits both. So gen* meets gen20 but neither "gen" nor "genx", and two
// patterns with stars in different places can still meet.
TEST(ReporterFileNames, PatternsCoincideWhenOneNameFitsBoth) {
    struct Case {
        const char *a;
        const char *b;
        bool coincide;
    };
    const std::vector<Case> cases = {
        {"timer.txt", "timer.txt", true},
        {"timer.txt", "timers.txt", false},
        {"population_gen*_pop*.txt", "population_gen*_pop*.txt", true},
        {"population_gen*_pop*.txt", "population_final_pop*.txt", false},
        {"population_gen*_pop*.txt", "population_gen20_pop3.txt", true},
        {"population_gen*_pop*.txt", "population_gen_pop3.txt", false}, // a number has digits
        {"population_gen*_pop*.txt", "population_genx_pop3.txt", false},
        {"a*.txt", "a1*.txt", true},  // a12.txt
        {"a*.txt", "a*1*.txt", true}, // a111.txt
        {"a*b", "a*c", false},
        {"x*", "*x", false}, // starts with x and with a digit
        {"r_pop*.vcf", "r_pop1.vcf2", false},
        {"", "", true},
        {"*", "", false},
    };
    for (const Case &c : cases) {
        // Both orders are checked because the relation is symmetric while the stars may be in
        // either argument or in both.
        EXPECT_EQ(file_names_can_coincide(c.a, c.b), c.coincide) << c.a << " / " << c.b;
        EXPECT_EQ(file_names_can_coincide(c.b, c.a), c.coincide) << c.b << " / " << c.a;
    }
}

TEST(ReporterFileNames, ReportersThatWouldShareAFileAreRefused) {
    OutputDirectory out;
    auto registry = make_registry();
    // Builds a reporter the way a configuration would, from keyword, id and parameter lines. The
    // cast yields null for a keyword whose object is not a Reporter, and the next line would
    // dereference it, so pass reporter keywords only.
    const auto make = [&](const std::string &keyword, const std::string &id,
                          const std::vector<std::string> &lines) {
        auto reporter = std::dynamic_pointer_cast<Reporter>(create_object(keyword, id));
        reporter->configure(parameters_from(lines), registry);
        reporter->initialize(out.context());
        return reporter;
    };
    // The list L holds (1,1000), which locus a is too: its file would get both reporters' lines.
    const ReporterPtr on_a = make("Reporter_AlleleFrequencies", "on_a", {"locus = a"});
    const ReporterPtr on_list = make("Reporter_AlleleFrequencies", "on_list", {"locus_list = L"});
    const ReporterPtr on_b = make("Reporter_AlleleFrequencies", "on_b", {"locus = b"});
    const ReporterPtr dumps = make("Reporter_Population", "dumps", {"update_step = 10"});
    // Differs from dumps in id and update_step, but neither is part of the pattern
    // population_gen*_pop*.txt, so the two still collide.
    const ReporterPtr more_dumps = make("Reporter_Population", "more_dumps", {"update_step = 4"});
    const ReporterPtr height = make("Reporter_TraitValues", "height", {"quantitative_traits = T"});
    const ReporterPtr tagged =
        make("Reporter_TraitValues", "tagged", {"quantitative_traits = T", "filetag = run2"});

    // Reporters of one class may stand side by side when something in their file names differs:
    // the locus for on_a and on_b, the filetag for height and tagged.
    EXPECT_EQ(error_of([&] {
                  refuse_shared_output_files({on_a, on_b, dumps, height, tagged});
              }),
              test_support::no_error);
    // on_b comes first but shares nothing, so the message must name the colliding pair and not
    // simply the first two reporters. The pair appears in list order.
    EXPECT_EQ(error_of([&] {
                  refuse_shared_output_files({on_b, on_a, on_list});
              }),
              "[SimulationBuilder] Reporter_AlleleFrequencies on_a and Reporter_AlleleFrequencies "
              "on_list would both write allele_frequencies_chr1_pos1000.txt: keep one of them, or "
              "make them report different things (loci, traits, chromosomes, filetag).");
    // The colliding reporters are not neighbours here, so comparing adjacent entries would not be
    // enough.
    EXPECT_EQ(error_of([&] {
                  refuse_shared_output_files({dumps, on_a, more_dumps});
              }),
              "[SimulationBuilder] Reporter_Population dumps and Reporter_Population more_dumps "
              "would both write population_gen*_pop*.txt: keep one of them, or make them report "
              "different things (loci, traits, chromosomes, filetag).");
    // The same object listed twice gets its own message, since advice to make the two report
    // different things could not be followed.
    EXPECT_EQ(error_of([&] {
                  refuse_shared_output_files({height, height});
              }),
              "[SimulationBuilder] Reporter height is named twice by the SimulatorConfig: it "
              "would write trait_values_mean_T.txt twice over. Name it once.");
}

// ---- Reporter_AlleleFrequencies ----

TEST(ReporterAlleleFrequencies, WritesOneFlushedLinePerGenerationAndLocus) {
    OutputDirectory out;
    auto registry = make_registry();
    Reporter_AlleleFrequencies reporter("af");
    // a is also in L: reported once.
    reporter.configure(parameters_from({"locus = a", "locus_list = L", "quantitative_trait = T"}),
                       registry);
    reporter.initialize(out.context());
    // Three sources are merged: a directly and again through L, c through L, and b through the
    // trait.
    EXPECT_EQ(reporter.reported_loci(), (Loci{locus_a, locus_b, locus_c}));
    // The loci asked for depend neither on the generation nor on the final flag.
    EXPECT_EQ(reporter.loci(0, false), reporter.reported_loci());
    EXPECT_EQ(reporter.loci(7, true), reporter.reported_loci());

    // The number of entries has to match the population data on an ordinary update. The
    // frequencies expected below follow from datas.
    const PopulationPtrs populations(2);
    // Two organisms carry 4 chromosomes, so the frequency of a in population 0 is (generation + 1)
    // / 4: 0.25, 0.5, then 0.75.
    for (size_t generation = 0; generation < 3; ++generation) {
        // Population 0 has generation + 1 ones among 4 chromosomes, population 1 none.
        PopulationDataPtrs datas = {make_data(2, {{locus_a, genotypes_with_ones(2, generation + 1)},
                                                  {locus_b, genotypes_with_ones(2, 4)},
                                                  {locus_c, genotypes_with_ones(2, 0)}}),
                                    make_data(2, {{locus_a, genotypes_with_ones(2, 0)},
                                                  {locus_b, genotypes_with_ones(2, 1)},
                                                  {locus_c, genotypes_with_ones(2, 2)}})};
        reporter.update(generation, populations, datas, false);
    }
    // Read while the reporter still holds the files open: every line is already on disk.
    EXPECT_EQ(out.read("allele_frequencies_chr1_pos1000.txt"), "0.25 0 \n0.5 0 \n0.75 0 \n");
    // Rows are generations and columns are populations. Each value is followed by a blank, so
    // lines end in one. Locus b has 4 of 4 ones in population 0 and 1 of 4 in population 1, hence
    // "1 0.25 ".
    EXPECT_EQ(out.read("allele_frequencies_chr2_pos5.txt"), "1 0.25 \n1 0.25 \n1 0.25 \n");
    EXPECT_EQ(out.read("allele_frequencies_chr1_pos2000.txt"), "0 0.5 \n0 0.5 \n0 0.5 \n");

    // Same counts as generation 2, so an additional line would look like the one before it. That
    // is why the number of lines is checked after the final call.
    PopulationDataPtrs last = {make_data(2, {{locus_a, genotypes_with_ones(2, 3)},
                                             {locus_b, genotypes_with_ones(2, 4)},
                                             {locus_c, genotypes_with_ones(2, 0)}}),
                               make_data(2, {{locus_a, genotypes_with_ones(2, 0)},
                                             {locus_b, genotypes_with_ones(2, 1)},
                                             {locus_c, genotypes_with_ones(2, 2)}})};
    reporter.update(3, populations, last, true);
    // The final call adds no line to the per-locus files.
    EXPECT_EQ(lines_of(out.read("allele_frequencies_chr1_pos1000.txt")).size(), 3u);
    // The summary is named after the reporter's id and has one row per locus, ordered by
    // chromosome and then position, which puts c (1 2000) before b (2 5).
    EXPECT_EQ(out.read("af_summary.txt"), "chromosome position pop0 pop1 \n"
                                          "1 1000 0.75 0 \n"
                                          "1 2000 0 0.5 \n"
                                          "2 5 1 0.25 \n");
    // Three locus files and the summary. Locus a is requested twice but must not produce a second
    // file.
    EXPECT_EQ(out.files().size(), 4u);
}

// The D column needs both report_D and exactly four populations. With three or five populations
// the request is dropped without an error, and with none the row holds just the position.
TEST(ReporterAlleleFrequencies, SummaryHasTheDColumnOnlyWithFourPopulations) {
    struct Case {
        // Five organisms have 10 chromosomes, so 1 one gives 0.1 and 6 give 0.6.
        std::vector<size_t> ones; // per population, among 10 chromosomes
        bool report_D;
        // Without D the header and rows end in a blank after the last population; with D they end
        // right after that column.
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{1, 2, 4, 6},
         true,
         "chromosome position pop0 pop1 pop2 pop3 D\n1 1000 0.1 0.2 0.4 0.6 0.7\n"},
        {{1, 2, 4, 6},
         false,
         "chromosome position pop0 pop1 pop2 pop3 \n1 1000 0.1 0.2 0.4 0.6 \n"},
        {{1, 2, 4}, true, "chromosome position pop0 pop1 pop2 \n1 1000 0.1 0.2 0.4 \n"},
        {{1, 2, 4, 6, 8},
         true,
         "chromosome position pop0 pop1 pop2 pop3 pop4 \n1 1000 0.1 0.2 0.4 0.6 0.8 \n"},
        {{}, true, "chromosome position \n1 1000 \n"},
    };
    for (const Case &c : cases) {
        OutputDirectory out;
        auto registry = make_registry();
        Reporter_AlleleFrequencies reporter("summary");
        std::vector<std::string> lines = {"locus = a"};
        // Without the flag the parameter is left out altogether, so these cases also check the
        // default.
        if (c.report_D)
            lines.push_back("report_D = 1");
        reporter.configure(parameters_from(lines), registry);
        reporter.initialize(out.context());
        PopulationDataPtrs datas;
        for (size_t ones : c.ones)
            datas.push_back(make_data(5, {{locus_a, genotypes_with_ones(5, ones)}}));
        // The final call accepts an empty population list next to filled data: the summary takes
        // its columns from datas, and the size check of an ordinary update does not apply.
        reporter.update(1, PopulationPtrs(), datas, true);
        EXPECT_EQ(out.read("summary_summary.txt"), c.expected)
            << c.ones.size() << " populations, report_D " << c.report_D;
    }
}

TEST(ReporterAlleleFrequencies, EchoReadsBackIntoTheSameReporter) {
    auto registry = make_registry();
    Reporter_AlleleFrequencies reporter("af");
    // c is given before a on purpose; the echo must list them in locus order. L and T are echoed
    // by their own ids and not expanded into the loci they contribute.
    reporter.configure(parameters_from({"locus = c", "locus = a", "locus_list = L",
                                        "quantitative_trait = T", "report_D = 1"}),
                       registry);
    std::ostringstream echoed;
    echoed << reporter.parameters();
    EXPECT_EQ(echoed.str(), "    locus = a\n"
                            "    locus = c\n"
                            "    locus_list = L\n"
                            "    quantitative_trait = T\n"
                            "    report_D = 1\n");

    // The echoed parameters must be valid input for configure and lead to the same echo, or a
    // written configuration could not reproduce the run.
    Reporter_AlleleFrequencies again("af");
    again.configure(reporter.parameters(), registry);
    std::ostringstream echoed_again;
    echoed_again << again.parameters();
    EXPECT_EQ(echoed_again.str(), echoed.str());

    // A setting left at its default is missing from the echo, so the count is 0 rather than the
    // value being 0.
    Reporter_AlleleFrequencies plain("plain");
    plain.configure(parameters_from({"locus = a"}), registry);
    EXPECT_EQ(plain.parameters().count("report_D"), 0u);

    // Children come first, each once; the trait's own block is its class's business.
    std::set<std::string> written;
    std::ostringstream configuration;
    plain.write_configuration(configuration, written);
    EXPECT_EQ(configuration.str(), "Locus a\n    chromosome = 1\n    position = 1000\n\n"
                                   "Reporter_AlleleFrequencies plain\n    locus = a\n\n");
}

TEST(ReporterAlleleFrequencies, Errors) {
    OutputDirectory out;
    auto registry = make_registry();
    // The configuration reader has the refusal name the factory's keywords of the kind.
    install_keywords_of_kind();

    EXPECT_EQ(error_of([&] {
                  Reporter_AlleleFrequencies("r").configure(parameters_from({"locus = nope"}),
                                                            registry);
              }),
              Configurable::Registry::not_found_message("nope"));
    EXPECT_EQ(error_of([&] {
                  Reporter_AlleleFrequencies("r").configure(parameters_from({"locus_list = a"}),
                                                            registry);
              }),
              "[Configurable::Registry] Unable to convert object a: it is a Locus, but a LocusList, "
              "LocusList_Random or VariantIndicator_VCF object is needed here.");
    // The id becomes the stem of the summary file name and so follows the same rule as a filetag.
    // Empty parameters suffice, because the refusal concerns the id alone.
    for (const std::string id : {"sub/af", ".", ".."})
        EXPECT_EQ(
            error_of([&] { Reporter_AlleleFrequencies(id).configure(Parameters(), registry); }),
            "[Reporter_AlleleFrequencies] Object id is not a plain file name: " + id);

    Reporter_AlleleFrequencies reporter("af");
    reporter.configure(parameters_from({"locus = a"}), registry);
    reporter.initialize(out.context());
    const PopulationDataPtrs one = {make_data(1, {{locus_a, genotypes_with_ones(1, 1)}})};
    // Two populations against one data entry. The check has to precede any output, as columns
    // would otherwise no longer match populations.
    EXPECT_EQ(error_of([&] { reporter.update(0, PopulationPtrs(2), one, false); }),
              "[Reporter_AlleleFrequencies] Population data size mismatch.");
    // Genotyped at b only, while the reporter needs a.
    const PopulationDataPtrs ungenotyped = {make_data(1, {{locus_b, genotypes_with_ones(1, 1)}})};
    EXPECT_EQ(error_of([&] { reporter.update(0, PopulationPtrs(1), ungenotyped, false); }),
              "[GenotypeMap] Locus (1,1000) not found.");

    StartupContext missing;
    missing.output_directory = (out.path() / "absent").string();
    Reporter_AlleleFrequencies lost("lost");
    lost.configure(parameters_from({"locus = a"}), registry);
    // Initializing with a directory that does not exist raises nothing here; the failure appears
    // at the first update that has to open a file.
    lost.initialize(missing);
    EXPECT_EQ(error_of([&] { lost.update(0, PopulationPtrs(1), one, false); }),
              "[Reporter_AlleleFrequencies] Unable to open file " +
                  (out.path() / "absent" / "allele_frequencies_chr1_pos1000.txt").string());
    // On the final call the summary is the file that cannot be opened, since that call does not
    // touch the per-locus files.
    EXPECT_EQ(error_of([&] { lost.update(1, PopulationPtrs(1), one, true); }),
              "[Reporter_AlleleFrequencies] Unable to open file " +
                  (out.path() / "absent" / "lost_summary.txt").string());
}

// On Linux, opening /dev/full succeeds and writing to it fails, which separates a failed write
// from a failed open. The test is skipped where the device does not exist.
TEST(ReporterAlleleFrequencies, AFailedWriteIsAnError) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to write to";
    OutputDirectory out;
    // The locus file is a device on which every write fails (no space left).
    fs::create_symlink("/dev/full", out.path() / "allele_frequencies_chr1_pos1000.txt");
    auto registry = make_registry();
    Reporter_AlleleFrequencies reporter("af");
    reporter.configure(parameters_from({"locus = a"}), registry);
    reporter.initialize(out.context());
    const PopulationDataPtrs one = {make_data(1, {{locus_a, genotypes_with_ones(1, 1)}})};
    // The error must come from this very update. A line that merely sat in the stream's buffer
    // would seem to succeed, so the result can be judged only after a flush.
    EXPECT_EQ(error_of([&] { reporter.update(0, PopulationPtrs(1), one, false); }),
              "[Reporter_AlleleFrequencies] Unable to write file "
              "allele_frequencies_chr1_pos1000.txt");
}

// ---- Reporter_LD ----

namespace {

// Population data of organisms given as their two haplotypes, each (allele at locus_1, allele
// at locus_2): the first haplotype on the first chromosomes, the second on the second.
using Haplotype = std::pair<int, int>;
PopulationDataPtr ld_data(const std::vector<std::pair<Haplotype, Haplotype>> &organisms,
                          const Locus &locus_1 = locus_a, const Locus &locus_2 = locus_c) {
    // Turns the data from haplotype by haplotype into locus by locus, keeping the phase. The
    // organism {{1, 0}, {0, 1}} gives the pair (1, 0) at locus_1 and (0, 1) at locus_2.
    std::vector<std::pair<int, int>> at_1, at_2;
    for (const auto &[first, second] : organisms) {
        at_1.push_back({first.first, second.first});
        at_2.push_back({first.second, second.second});
    }
    return make_data(organisms.size(), {{locus_1, genotypes(at_1)}, {locus_2, genotypes(at_2)}});
}

// D = p11 - p1 q1 from haplotype frequencies, the form the count formula must agree with.
double reference_D(const std::vector<std::pair<Haplotype, Haplotype>> &organisms) {
    double both = 0, ones_1 = 0, ones_2 = 0, n = 0;
    for (const auto &[first, second] : organisms)
        for (const Haplotype &h : {first, second}) {
            // With alleles 0 and 1 the product is 1 just for a 1-1 haplotype, so the sum counts
            // those.
            both += h.first * h.second;
            ones_1 += h.first;
            ones_2 += h.second;
            n += 1;
        }
    // Without organisms this is 0/0, a NaN; the tests call it for a filled population only.
    return both / n - (ones_1 / n) * (ones_2 / n);
}

// The returned reporter is configured but not initialized. That is enough for its parameters and
// file names, but a test that updates it must call initialize first.
Reporter_LD make_ld(const Configurable::Registry &registry, const std::string &locus_1 = "a",
                    const std::string &locus_2 = "c") {
    Reporter_LD reporter("ld");
    reporter.configure(parameters_from({"locus_1 = " + locus_1, "locus_2 = " + locus_2}), registry);
    return reporter;
}

} // namespace

TEST(ReporterLD, DOfEveryPopulationOnOneLinePerGeneration) {
    OutputDirectory out;
    auto registry = make_registry();
    Reporter_LD reporter("ld");
    reporter.configure(parameters_from({"locus_1 = a", "locus_2 = c"}), registry);
    reporter.initialize(out.context());
    EXPECT_EQ(reporter.loci(0, false), (Loci{locus_a, locus_c}));
    EXPECT_EQ(reporter.file_name(), "ld_chr1_pos1000_chr1_pos2000.txt");

    const std::vector<std::pair<Haplotype, Haplotype>> coupled = {{{1, 1}, {0, 0}},
                                                                  {{1, 1}, {0, 0}}};
    const std::vector<std::pair<Haplotype, Haplotype>> repulsed = {{{1, 0}, {0, 1}},
                                                                   {{1, 0}, {0, 1}}};
    // Ten haplotypes, 3 of them 1-1, with five ones at each locus: D = 3/10 - 1/2 * 1/2 = 0.05.
    const std::vector<std::pair<Haplotype, Haplotype>> mixed = {
        {{1, 1}, {1, 0}}, {{0, 1}, {1, 1}}, {{0, 0}, {1, 0}}, {{1, 1}, {0, 1}}, {{0, 0}, {0, 0}}};
    const PopulationDataPtrs datas = {ld_data(coupled), ld_data(repulsed), ld_data(mixed),
                                      ld_data({})};
    // The data stays the same over the generations, so the lines must be identical and their
    // number shows how many updates wrote one.
    for (uint64_t generation = 0; generation < 5; ++generation)
        reporter.update(generation, PopulationPtrs(4), datas, false);
    reporter.update(5, PopulationPtrs(4), datas, true);

    const std::vector<std::string> lines = lines_of(out.read(reporter.file_name()));
    ASSERT_EQ(lines.size(), 5u); // the final call adds no line
    // coupled: (2*2 - 0)/16; repulsed: (0 - 2*2)/16; an empty population has no D.
    const std::string expected = "0.25 -0.25 " + printed(reference_D(mixed)) + " nan ";
    for (const std::string &line : lines)
        EXPECT_EQ(line, expected);
    EXPECT_NE(reference_D(mixed), 0); // the mixed case is not a degenerate one
}

namespace {

// Organisms made of consecutive pairs of the haplotypes.
std::vector<std::pair<Haplotype, Haplotype>> paired(const std::vector<Haplotype> &haplotypes) {
    std::vector<std::pair<Haplotype, Haplotype>> organisms;
    // Comparing i + 1 with the size avoids an unsigned underflow on an empty list. A leftover
    // haplotype of an odd count would be dropped without notice and change the frequencies, so the
    // counts in the cases below add up to even numbers.
    for (size_t i = 0; i + 1 < haplotypes.size(); i += 2)
        organisms.push_back({haplotypes[i], haplotypes[i + 1]});
    return organisms;
}

// h11 haplotypes 1-1, h10 1-0, h01 0-1 and h00 0-0.
std::vector<Haplotype> haplotypes_of(int h11, int h10, int h01, int h00) {
    std::vector<Haplotype> result;
    const std::pair<int, Haplotype> kinds[] = {
        {h11, {1, 1}}, {h10, {1, 0}}, {h01, {0, 1}}, {h00, {0, 0}}};
    // The kinds are laid out one after another, so an organism can combine two kinds: with counts
    // 3, 2, 2, 3 the second organism is 1-1 with 1-0. This does not affect the statistics, which
    // count haplotypes and not organisms.
    for (const auto &[count, haplotype] : kinds)
        result.insert(result.end(), count, haplotype);
    return result;
}

} // namespace

TEST(ReporterLD, R2AndDprimeAgreeWithHandComputedValues) {
    OutputDirectory out;
    auto registry = make_registry();
    Reporter_LD reporter("ld");
    reporter.configure(parameters_from({"locus_1 = a", "locus_2 = c", "statistics = D r2 Dprime"}),
                       registry);
    reporter.initialize(out.context());
    // r2 and Dprime put their name into the file name, whereas D keeps the plain ld_chr... form,
    // so the three files of one reporter stay apart.
    EXPECT_EQ(reporter.file_name(Reporter_LD::Statistic::r2),
              "ld_r2_chr1_pos1000_chr1_pos2000.txt");
    EXPECT_EQ(reporter.file_name(Reporter_LD::Statistic::Dprime),
              "ld_Dprime_chr1_pos1000_chr1_pos2000.txt");

    // p1, p2, p11 from the counts; D = p11 - p1 p2; r2 = D^2 / (p1 q1 p2 q2); D' = D / Dmax
    // with Dmax = min(p1 q2, q1 p2) for D > 0 and min(p1 p2, q1 q2) for D < 0.
    struct Case {
        const char *what;
        std::vector<Haplotype> haplotypes;
        // Expected values are text as printed, with six significant digits: 1/7 becomes 0.142857.
        const char *D, *r2, *Dprime;
    };
    const std::vector<Case> cases = {
        // p1 = p2 = 1/2, D = 1/4: complete association.
        {"coupled", haplotypes_of(2, 0, 0, 2), "0.25", "1", "1"},
        {"repulsed", haplotypes_of(0, 2, 2, 0), "-0.25", "1", "-1"},
        // p1 = p2 = 1/2, p11 = 3/10: D = 0.05, r2 = 0.0025 / 0.0625, D' = 0.05 / 0.25.
        {"partial", haplotypes_of(3, 2, 2, 3), "0.05", "0.04", "0.2"},
        // p1 = 1/2, p2 = 1/8, p11 = 1/8: D = 1/16 = Dmax = q1 p2 (the smaller of p1 q2 =
        // 7/16 and q1 p2), r2 = (1/256) / (1/4 * 7/64) = 1/7.
        {"allele 1 at locus 2 only with allele 1 at locus 1", haplotypes_of(1, 3, 0, 4), "0.0625",
         "0.142857", "1"},
        // p1 = 1/2, p2 = 1/8, p11 = 0: D = -1/16, Dmax = p1 p2 = 1/16 (not q1 q2 = 7/16).
        {"allele 1 at locus 2 only with allele 0 at locus 1", haplotypes_of(0, 4, 1, 3), "-0.0625",
         "0.142857", "-1"},
        // p1 = 1/2, p2 = 3/8, p11 = 1/8: D = -1/16, Dmax = p1 p2 = 3/16, D' = -1/3;
        // r2 = (1/256) / (1/4 * 15/64) = 1/15.
        {"negative, not complete", haplotypes_of(1, 3, 2, 2), "-0.0625", "0.0666667", "-0.333333"},
        // Locus 2 has only allele 0: D = 0, and r2 and D' divide by 0.
        {"monomorphic", haplotypes_of(0, 2, 0, 2), "0", "nan", "nan"},
        {"no organisms", {}, "nan", "nan", "nan"},
    };
    // Every case becomes one population of a single update, so each output line holds one column
    // per case, in the order of the table. A new case needs nothing beyond its row.
    PopulationDataPtrs datas;
    std::string expected_D, expected_r2, expected_Dprime;
    for (const Case &c : cases) {
        datas.push_back(ld_data(paired(c.haplotypes)));
        expected_D += std::string(c.D) + " ";
        expected_r2 += std::string(c.r2) + " ";
        expected_Dprime += std::string(c.Dprime) + " ";
    }
    // Two ordinary updates and a final one: each file must hold two lines, as the final call adds
    // none.
    reporter.update(0, PopulationPtrs(datas.size()), datas, false);
    reporter.update(1, PopulationPtrs(datas.size()), datas, false);
    reporter.update(2, PopulationPtrs(datas.size()), datas, true);

    EXPECT_EQ(out.read("ld_chr1_pos1000_chr1_pos2000.txt"), expected_D + "\n" + expected_D + "\n");
    EXPECT_EQ(out.read("ld_r2_chr1_pos1000_chr1_pos2000.txt"),
              expected_r2 + "\n" + expected_r2 + "\n");
    EXPECT_EQ(out.read("ld_Dprime_chr1_pos1000_chr1_pos2000.txt"),
              expected_Dprime + "\n" + expected_Dprime + "\n");

    // The D file is the one a reporter of D alone writes.
    OutputDirectory alone;
    // Configured without "statistics", which means D alone and hence a single file.
    Reporter_LD plain = make_ld(registry);
    plain.initialize(alone.context());
    plain.update(0, PopulationPtrs(datas.size()), datas, false);
    EXPECT_EQ(alone.read(plain.file_name()), expected_D + "\n");
    EXPECT_EQ(alone.files().size(), 1u);
}

TEST(ReporterLD, StatisticsListsOnlyWhatIsWritten) {
    OutputDirectory out;
    auto registry = make_registry();
    Reporter_LD reporter("ld");
    reporter.configure(parameters_from({"locus_1 = a", "locus_2 = c", "statistics = Dprime"}),
                       registry);
    reporter.initialize(out.context());
    reporter.update(0, PopulationPtrs(1), {ld_data(paired(haplotypes_of(2, 0, 0, 2)))}, false);
    EXPECT_EQ(out.files(), (std::vector<std::string>{"ld_Dprime_chr1_pos1000_chr1_pos2000.txt"}));

    // The echo names the statistics when they are not D alone, and reads back.
    EXPECT_EQ(reporter.parameters().value<std::string>("statistics"), "Dprime ");
    // D alone is the default and is left out of the echo.
    EXPECT_EQ(make_ld(registry).parameters().count("statistics"), 0u);

    const std::vector<std::pair<std::string, std::string>> errors = {
        {"statistics = D r3",
         "[Reporter_LD] Unknown statistic in \"statistics\": r3 (known: D r2 Dprime)"},
        {"statistics = r2 D r2", "[Reporter_LD] Statistic listed twice in \"statistics\": r2"},
        {"statistics = ",
         "[Reporter_LD] \"statistics\" names no statistic: give one or more of D r2 Dprime"},
    };
    for (const auto &error : errors) {
        // The lambda below uses this name. C++17 does not let a lambda capture a structured
        // binding, so the pair is taken apart by a plain reference.
        const std::string &line = error.first;
        EXPECT_EQ(error_of([&] {
                      Reporter_LD("ld").configure(
                          parameters_from({"locus_1 = a", "locus_2 = c", line}), registry);
                  }),
                  error.second)
            << line;
    }
}

TEST(ReporterLD, SameLocusTwiceGivesTheAlleleFrequencyVariance) {
    OutputDirectory out;
    auto registry = make_registry();
    // Another id at the position of a, so both parameters name different objects but equal loci.
    registry.registry["a2"] = std::make_shared<Locus>("a2", 0, 1000);
    Reporter_LD reporter = make_ld(registry, "a", "a2");
    reporter.initialize(out.context());
    // Equal loci collapse into one, and the data below accordingly has a single entry that serves
    // as both loci. Each 1 then counts as a 1-1 haplotype, so p11 = p and D = p - p * p.
    EXPECT_EQ(reporter.loci(3, false).size(), 1u);

    // Allele 1 on 2 of 6 chromosomes: D = p (1 - p) with p = 1/3.
    const PopulationDataPtrs datas = {
        make_data(3, {{locus_a, genotypes({{1, 0}, {0, 0}, {0, 1}})}})};
    reporter.update(0, PopulationPtrs(1), datas, false);
    EXPECT_EQ(out.read(reporter.file_name()), printed(1.0 / 3 * (2.0 / 3)) + " \n");
}

TEST(ReporterLD, Errors) {
    OutputDirectory out;
    auto registry = make_registry();

    EXPECT_EQ(
        error_of([&] { Reporter_LD("ld").configure(parameters_from({"locus_1 = a"}), registry); }),
        "[Parameters::value()] Required parameter not found: locus_2");
    EXPECT_EQ(
        error_of([&] {
            Reporter_LD("ld").configure(parameters_from({"locus_1 = zz", "locus_2 = a"}), registry);
        }),
        Configurable::Registry::not_found_message("zz"));

    {
        Reporter_LD reporter = make_ld(registry);
        StartupContext missing;
        missing.output_directory = (out.path() / "absent").string();
        // As with allele frequencies, the absent directory is noticed at the first update and not
        // here.
        reporter.initialize(missing);
        EXPECT_EQ(error_of([&] {
                      reporter.update(0, PopulationPtrs(1), {ld_data({{{0, 0}, {0, 0}}})}, false);
                  }),
                  "[Reporter_LD] Unable to open file ld_chr1_pos1000_chr1_pos2000.txt");
    }

    Reporter_LD reporter = make_ld(registry);
    reporter.initialize(out.context());
    const PopulationDataPtr good = ld_data({{{1, 1}, {0, 0}}, {{1, 1}, {0, 0}}});
    // Writes one valid line, 0.25, as the baseline for the check at the end that the failing
    // updates added nothing.
    reporter.update(0, PopulationPtrs(1), {good}, false);

    EXPECT_EQ(error_of([&] { reporter.update(1, PopulationPtrs(2), {good}, false); }),
              "[Reporter_LD] Population data size mismatch.");

    // Two organisms at a but one at c: haplotypes could not be paired across the loci, so the
    // update is refused.
    const PopulationDataPtr uneven =
        make_data(2, {{locus_a, genotypes({{0, 0}, {1, 1}})}, {locus_c, genotypes({{0, 0}})}});
    EXPECT_EQ(error_of([&] { reporter.update(1, PopulationPtrs(1), {uneven}, false); }),
              "[Reporter_LD] Genotype vector size mismatch.");

    // A larger allele on either chromosome at either locus is refused, never counted.
    const std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> bad_alleles = {
        {{2, 0}, {0, 0}}, {{0, 3}, {0, 0}}, {{0, 0}, {7, 0}}, {{0, 0}, {0, 2}}, {{8, 0}, {0, 0}}};
    for (const auto &[at_a, at_c] : bad_alleles) {
        // The bad allele sits in the second organism, after a valid one, so checking just the
        // first organism would miss it.
        const PopulationDataPtr bad = make_data(
            2, {{locus_a, genotypes({{0, 0}, at_a})}, {locus_c, genotypes({{0, 0}, at_c})}});
        const std::string message = error_of([&] {
            // The good population comes first, so its D may already be known when the bad one
            // fails. A reporter that wrote values one by one would leave "0.25 " in the file.
            reporter.update(1, PopulationPtrs(2), {good, bad}, false);
        });
        // rfind with start position 0 can match only at the beginning, which makes this a prefix
        // test; the rest of the message varies with the case.
        EXPECT_EQ(message.rfind("[Reporter_LD] Only implemented for 0/1 variants", 0), 0u)
            << message;
        // Each case has its bad allele at one locus only, so a pair at a other than (0, 0) means
        // the message must name (1,1000), and otherwise (1,2000).
        const bool at_first_locus = at_a != std::make_pair(0, 0);
        EXPECT_NE(message.find(at_first_locus ? "(1,1000)" : "(1,2000)"), std::string::npos)
            << message;
    }
    // The failed updates left no partial line behind.
    EXPECT_EQ(out.read(reporter.file_name()), "0.25 \n");
}

TEST(ReporterLD, EchoNamesBothLoci) {
    auto registry = make_registry();
    // Parameters can be read before configure; placeholder ids then stand in for the loci.
    Reporter_LD unconfigured("u");
    EXPECT_EQ(unconfigured.parameters().value<std::string>("locus_1"), "id_dummy_1");
    EXPECT_EQ(unconfigured.parameters().value<std::string>("locus_2"), "id_dummy_2");

    auto list = std::make_shared<LocusList>("M");
    list->push_back(Locus("M[0]", 2, 30));
    registry.registry["M"] = list;
    // M[0] is not a registry entry of its own: the lookup has to find it inside the list M.
    Reporter_LD reporter = make_ld(registry, "b", "M[0]");
    EXPECT_EQ(reporter.file_name(), "ld_chr2_pos5_chr3_pos30.txt");
    std::set<std::string> written;
    std::ostringstream configuration;
    reporter.write_configuration(configuration, written);
    // Both loci are written before the reporter that refers to them. The list element gets a Locus
    // block under its own id, without a block for M.
    EXPECT_EQ(configuration.str(), "Locus b\n    chromosome = 2\n    position = 5\n\n"
                                   "Locus M[0]\n    chromosome = 3\n    position = 30\n\n"
                                   "Reporter_LD ld\n    locus_1 = b\n    locus_2 = M[0]\n\n");
}
