#include "reporting/ReporterImplementation.hpp"

#include "reporting/ReporterTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace reporter_test;

namespace {

const Locus locus_a("a", 0, 1000); // (1,1000)
const Locus locus_b("b", 1, 5);    // (2,5)
const Locus locus_c("c", 0, 2000); // (1,2000)

// A registry with loci a, b, c, the list L = {(1,1000), (1,2000)} and trait T using (2,5).
Configurable::Registry make_registry() {
    Configurable::Registry registry;
    registry.registry["a"] = std::make_shared<Locus>(locus_a);
    registry.registry["b"] = std::make_shared<Locus>(locus_b);
    registry.registry["c"] = std::make_shared<Locus>(locus_c);
    auto list = std::make_shared<LocusList>("L");
    list->push_back(Locus("L[0]", 0, 1000));
    list->push_back(Locus("L[1]", 0, 2000));
    registry.registry["L"] = list;
    registry.registry["T"] = std::make_shared<LociTrait>("T", Loci{locus_b});
    return registry;
}

} // namespace

// ---- file name parts ----

TEST(ReporterFileNames, RefusesNamePartsThatAreNotPlainFileNames) {
    for (const std::string bad : {"a/b", "/abs", "..", ".", "dir/"})
        EXPECT_EQ(error_of([&] { require_plain_file_name_part("R", "filetag", bad); }),
                  "[R] filetag is not a plain file name: " + bad)
            << bad;
    for (const std::string good : {"", "run1", "a.b", "...", "x..y"})
        EXPECT_EQ(error_of([&] { require_plain_file_name_part("R", "filetag", good); }),
                  "<no error>")
            << good;
}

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

// ---- Reporter_AlleleFrequencies ----

TEST(ReporterAlleleFrequencies, WritesOneFlushedLinePerGenerationAndLocus) {
    OutputDirectory out;
    auto registry = make_registry();
    Reporter_AlleleFrequencies reporter("af");
    // a is also in L: reported once.
    reporter.configure(parameters_from({"locus = a", "locus_list = L", "quantitative_trait = T"}),
                       registry);
    reporter.initialize(out.config());
    EXPECT_EQ(reporter.reported_loci(), (Loci{locus_a, locus_b, locus_c}));
    EXPECT_EQ(reporter.loci(0, false), reporter.reported_loci());
    EXPECT_EQ(reporter.loci(7, true), reporter.reported_loci());

    const PopulationPtrs populations(2);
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
    EXPECT_EQ(out.read("allele_frequencies_chr2_pos5.txt"), "1 0.25 \n1 0.25 \n1 0.25 \n");
    EXPECT_EQ(out.read("allele_frequencies_chr1_pos2000.txt"), "0 0.5 \n0 0.5 \n0 0.5 \n");

    PopulationDataPtrs last = {make_data(2, {{locus_a, genotypes_with_ones(2, 3)},
                                             {locus_b, genotypes_with_ones(2, 4)},
                                             {locus_c, genotypes_with_ones(2, 0)}}),
                               make_data(2, {{locus_a, genotypes_with_ones(2, 0)},
                                             {locus_b, genotypes_with_ones(2, 1)},
                                             {locus_c, genotypes_with_ones(2, 2)}})};
    reporter.update(3, populations, last, true);
    // The final call adds no line to the per-locus files.
    EXPECT_EQ(lines_of(out.read("allele_frequencies_chr1_pos1000.txt")).size(), 3u);
    EXPECT_EQ(out.read("af_summary.txt"), "chromosome position pop0 pop1 \n"
                                          "1 1000 0.75 0 \n"
                                          "1 2000 0 0.5 \n"
                                          "2 5 1 0.25 \n");
    EXPECT_EQ(out.files().size(), 4u);
}

TEST(ReporterAlleleFrequencies, SummaryHasTheDColumnOnlyWithFourPopulations) {
    struct Case {
        std::vector<size_t> ones; // per population, among 10 chromosomes
        bool report_D;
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
        if (c.report_D)
            lines.push_back("report_D = 1");
        reporter.configure(parameters_from(lines), registry);
        reporter.initialize(out.config());
        PopulationDataPtrs datas;
        for (size_t ones : c.ones)
            datas.push_back(make_data(5, {{locus_a, genotypes_with_ones(5, ones)}}));
        reporter.update(1, PopulationPtrs(), datas, true);
        EXPECT_EQ(out.read("summary_summary.txt"), c.expected)
            << c.ones.size() << " populations, report_D " << c.report_D;
    }
}

TEST(ReporterAlleleFrequencies, EchoReadsBackIntoTheSameReporter) {
    auto registry = make_registry();
    Reporter_AlleleFrequencies reporter("af");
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

    Reporter_AlleleFrequencies again("af");
    again.configure(reporter.parameters(), registry);
    std::ostringstream echoed_again;
    echoed_again << again.parameters();
    EXPECT_EQ(echoed_again.str(), echoed.str());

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

    EXPECT_EQ(error_of([&] {
                  Reporter_AlleleFrequencies("r").configure(parameters_from({"locus = nope"}),
                                                            registry);
              }),
              Configurable::Registry::not_found_message("nope"));
    EXPECT_EQ(error_of([&] {
                  Reporter_AlleleFrequencies("r").configure(parameters_from({"locus_list = a"}),
                                                            registry);
              }),
              "[Configurable::Registry] Unable to convert object a");
    for (const std::string id : {"sub/af", ".", ".."})
        EXPECT_EQ(
            error_of([&] { Reporter_AlleleFrequencies(id).configure(Parameters(), registry); }),
            "[Reporter_AlleleFrequencies] Object id is not a plain file name: " + id);

    Reporter_AlleleFrequencies reporter("af");
    reporter.configure(parameters_from({"locus = a"}), registry);
    reporter.initialize(out.config());
    const PopulationDataPtrs one = {make_data(1, {{locus_a, genotypes_with_ones(1, 1)}})};
    EXPECT_EQ(error_of([&] { reporter.update(0, PopulationPtrs(2), one, false); }),
              "[Reporter_AlleleFrequencies] Population data size mismatch.");
    const PopulationDataPtrs ungenotyped = {make_data(1, {{locus_b, genotypes_with_ones(1, 1)}})};
    EXPECT_EQ(error_of([&] { reporter.update(0, PopulationPtrs(1), ungenotyped, false); }),
              "[GenotypeMap] Locus (1,1000) not found.");

    SimulatorConfig missing;
    missing.output_directory = (out.path() / "absent").string();
    Reporter_AlleleFrequencies lost("lost");
    lost.configure(parameters_from({"locus = a"}), registry);
    lost.initialize(missing);
    EXPECT_EQ(error_of([&] { lost.update(0, PopulationPtrs(1), one, false); }),
              "[Reporter_AlleleFrequencies] Unable to open file " +
                  (out.path() / "absent" / "allele_frequencies_chr1_pos1000.txt").string());
    EXPECT_EQ(error_of([&] { lost.update(1, PopulationPtrs(1), one, true); }),
              "[Reporter_AlleleFrequencies] Unable to open file " +
                  (out.path() / "absent" / "lost_summary.txt").string());
}

TEST(ReporterAlleleFrequencies, AFailedWriteIsAnError) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to write to";
    OutputDirectory out;
    // The locus file is a device on which every write fails (no space left).
    fs::create_symlink("/dev/full", out.path() / "allele_frequencies_chr1_pos1000.txt");
    auto registry = make_registry();
    Reporter_AlleleFrequencies reporter("af");
    reporter.configure(parameters_from({"locus = a"}), registry);
    reporter.initialize(out.config());
    const PopulationDataPtrs one = {make_data(1, {{locus_a, genotypes_with_ones(1, 1)}})};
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
            both += h.first * h.second;
            ones_1 += h.first;
            ones_2 += h.second;
            n += 1;
        }
    return both / n - (ones_1 / n) * (ones_2 / n);
}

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
    reporter.initialize(out.config());
    EXPECT_EQ(reporter.loci(0, false), (Loci{locus_a, locus_c}));
    EXPECT_EQ(reporter.file_name(), "ld_chr1_pos1000_chr1_pos2000.txt");

    const std::vector<std::pair<Haplotype, Haplotype>> coupled = {{{1, 1}, {0, 0}},
                                                                  {{1, 1}, {0, 0}}};
    const std::vector<std::pair<Haplotype, Haplotype>> repulsed = {{{1, 0}, {0, 1}},
                                                                   {{1, 0}, {0, 1}}};
    const std::vector<std::pair<Haplotype, Haplotype>> mixed = {
        {{1, 1}, {1, 0}}, {{0, 1}, {1, 1}}, {{0, 0}, {1, 0}}, {{1, 1}, {0, 1}}, {{0, 0}, {0, 0}}};
    const PopulationDataPtrs datas = {ld_data(coupled), ld_data(repulsed), ld_data(mixed),
                                      ld_data({})};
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

TEST(ReporterLD, SameLocusTwiceGivesTheAlleleFrequencyVariance) {
    OutputDirectory out;
    auto registry = make_registry();
    registry.registry["a2"] = std::make_shared<Locus>("a2", 0, 1000);
    Reporter_LD reporter = make_ld(registry, "a", "a2");
    reporter.initialize(out.config());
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
        SimulatorConfig missing;
        missing.output_directory = (out.path() / "absent").string();
        reporter.initialize(missing);
        EXPECT_EQ(error_of([&] {
                      reporter.update(0, PopulationPtrs(1), {ld_data({{{0, 0}, {0, 0}}})}, false);
                  }),
                  "[Reporter_LD] Unable to open file ld_chr1_pos1000_chr1_pos2000.txt");
    }

    Reporter_LD reporter = make_ld(registry);
    reporter.initialize(out.config());
    const PopulationDataPtr good = ld_data({{{1, 1}, {0, 0}}, {{1, 1}, {0, 0}}});
    reporter.update(0, PopulationPtrs(1), {good}, false);

    EXPECT_EQ(error_of([&] { reporter.update(1, PopulationPtrs(2), {good}, false); }),
              "[Reporter_LD] Population data size mismatch.");

    const PopulationDataPtr uneven =
        make_data(2, {{locus_a, genotypes({{0, 0}, {1, 1}})}, {locus_c, genotypes({{0, 0}})}});
    EXPECT_EQ(error_of([&] { reporter.update(1, PopulationPtrs(1), {uneven}, false); }),
              "[Reporter_LD] Genotype vector size mismatch.");

    // A larger allele on either chromosome at either locus is refused, never counted.
    const std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> bad_alleles = {
        {{2, 0}, {0, 0}}, {{0, 3}, {0, 0}}, {{0, 0}, {7, 0}}, {{0, 0}, {0, 2}}, {{8, 0}, {0, 0}}};
    for (const auto &[at_a, at_c] : bad_alleles) {
        const PopulationDataPtr bad = make_data(
            2, {{locus_a, genotypes({{0, 0}, at_a})}, {locus_c, genotypes({{0, 0}, at_c})}});
        const std::string message = error_of([&] {
            reporter.update(1, PopulationPtrs(2), {good, bad}, false);
        });
        EXPECT_EQ(message.rfind("[Reporter_LD] Only implemented for 0/1 variants", 0), 0u)
            << message;
        const bool at_first_locus = at_a != std::make_pair(0, 0);
        EXPECT_NE(message.find(at_first_locus ? "(1,1000)" : "(1,2000)"), std::string::npos)
            << message;
    }
    // The failed updates left no partial line behind.
    EXPECT_EQ(out.read(reporter.file_name()), "0.25 \n");
}

TEST(ReporterLD, EchoNamesBothLoci) {
    auto registry = make_registry();
    Reporter_LD unconfigured("u");
    EXPECT_EQ(unconfigured.parameters().value<std::string>("locus_1"), "id_dummy_1");
    EXPECT_EQ(unconfigured.parameters().value<std::string>("locus_2"), "id_dummy_2");

    auto list = std::make_shared<LocusList>("M");
    list->push_back(Locus("M[0]", 2, 30));
    registry.registry["M"] = list;
    Reporter_LD reporter = make_ld(registry, "b", "M[0]");
    EXPECT_EQ(reporter.file_name(), "ld_chr2_pos5_chr3_pos30.txt");
    std::set<std::string> written;
    std::ostringstream configuration;
    reporter.write_configuration(configuration, written);
    EXPECT_EQ(configuration.str(), "Locus b\n    chromosome = 2\n    position = 5\n\n"
                                   "Locus M[0]\n    chromosome = 3\n    position = 30\n\n"
                                   "Reporter_LD ld\n    locus_1 = b\n    locus_2 = M[0]\n\n");
}
