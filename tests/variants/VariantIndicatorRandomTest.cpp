/*
 * Tests four variant indicators, objects that answer which allele a haplotype id carries at a
 * locus, by configuring them from text lines and querying them id by id. Each test fills a
 * registry with loci or locus lists first, because configuration resolves ids against it. The
 * random and Hardy-Weinberg indicators then need an initialize call with a context of founder
 * populations, since their layout depends on population sizes and id offsets; the file and
 * two-locus ones answer right after configuration. Expected counts are worked out from 2N
 * haplotypes per population, and errors are compared by their full message text.
 */
#include "variants/VariantIndicatorRandom.hpp"

#include "random/Random.hpp"
#include "support/TestSupport.hpp"
#include "variants/VariantsTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace variants_test;

using test_support::TemporaryDirectory;

namespace {

/// A run whose generation 0 holds the given populations.
StartupContext run_with(std::vector<StartupContext::FounderPopulation> populations) {
    // Each entry gives the number of organisms and then the first haplotype id, so {100, 1000}
    // covers the 200 ids 1000 to 1199.
    return test_support::context_with_founders(std::move(populations));
}

// Renders parameters as the configuration echo prints them, so comparisons are exact down to
// trailing blanks: lists of values end in a blank before the newline, single values do not.
std::string text_of(const Parameters &parameters) {
    std::ostringstream os;
    os << parameters;
    return os.str();
}

/// Ids in [first, last] that answer 1 at the locus.
std::vector<uint32_t> carriers(const VariantIndicator &indicator, const Locus &locus,
                               uint32_t first, uint32_t last) {
    // Ids are collected in ascending order, which lets callers check a whole set against bounds
    // through front() and back().
    std::vector<uint32_t> result;
    // Both ends are included, so last must be below the largest uint32_t or the loop would never
    // end.
    for (uint32_t id = first; id <= last; ++id) {
        const unsigned int value = indicator(id, locus);
        // A non-fatal check is required here because the ASSERT macros only work in functions
        // returning void. A larger value fails the test but is left out of the result.
        EXPECT_LE(value, 1u) << "id " << id;
        if (value == 1)
            result.push_back(id);
    }
    return result;
}

// Registers a two-locus list L and a one-locus list S, so a line can be tested with several
// frequencies or with just one.
class VariantIndicatorRandomTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Seeding before each test keeps the drawn ids independent of which tests ran earlier.
        Random::seed(12345);
        list = std::make_shared<LocusList>("L");
        list->push_back(Locus("L[0]", 0, 100));
        list->push_back(Locus("L[1]", 0, 200));
        registry.registry["L"] = list;
        single = std::make_shared<LocusList>("S");
        single->push_back(Locus("S[0]", 1, 5));
        registry.registry["S"] = single;
    }

    std::shared_ptr<VariantIndicator_Random>
    random_indicator(std::initializer_list<std::string> lines) {
        // The id "vr" appears in the expected error messages. Only configuration happens here;
        // tests call initialize themselves, which lets them tell errors of the two stages apart.
        auto indicator = std::make_shared<VariantIndicator_Random>("vr");
        indicator->configure(parameters_from(lines), registry);
        return indicator;
    }

    Configurable::Registry registry;
    LocusListPtr list, single;
};

} // namespace

// ---- VariantIndicator_Random ----

TEST_F(VariantIndicatorRandomTest, RandomDrawsTheAskedNumberOfFounderIds) {
    // The asterisk applies the line to every population, and the frequencies follow the order of
    // the loci in L. With 2N = 200, 0.5 gives 100 ids at the first locus and 0.25 gives 50 at the
    // second.
    auto indicator = random_indicator({"locus_list:population:frequencies = L * 0.5 0.25"});
    EXPECT_EQ(text_of(indicator->parameters()),
              "    locus_list:population:frequencies = L * 0.5 0.25 \n");
    indicator->initialize(run_with({{100, 1000}}));

    // The scan starts 10 ids before the founders and ends 11 after them, so ids drawn outside 1000
    // to 1199 would show up.
    const auto first = carriers(*indicator, (*list)[0], 990, 1210);
    const auto second = carriers(*indicator, (*list)[1], 990, 1210);
    // These must be fatal checks: front() and back() below are undefined on an empty vector.
    ASSERT_EQ(first.size(), 100u);
    ASSERT_EQ(second.size(), 50u);
    EXPECT_GE(first.front(), 1000u);
    EXPECT_LE(first.back(), 1199u);
    EXPECT_GE(second.front(), 1000u);
    EXPECT_LE(second.back(), 1199u);

    // write_file lists exactly the drawn sets, as id-set lines.
    const TemporaryDirectory directory(false);
    const std::string path = (directory.path() / "write_file.txt").string();
    indicator->write_file(path);
    std::ifstream is(path);
    std::string line;
    std::vector<std::vector<uint32_t>> written;
    while (std::getline(is, line)) {
        // Cuts off the key by its length, leaving the locus id, the value and the ids. The key
        // text itself is not compared, but a line shorter than it would make substr throw.
        std::istringstream items(line.substr(std::string("locus:value:ids = ").size()));
        std::string locus_id;
        unsigned value = 0;
        items >> locus_id >> value;
        EXPECT_EQ(value, 1u);
        std::vector<uint32_t> ids;
        uint32_t id = 0;
        // Extraction fails at the end of the line, which ends the loop; a fresh stream per line
        // keeps that failed state from carrying over.
        while (items >> id)
            ids.push_back(id);
        written.push_back(ids);
    }
    // Compares order as well as content: one line per locus in list order, with ids ascending as
    // carriers returns them.
    EXPECT_EQ(written, (std::vector<std::vector<uint32_t>>{first, second}));
}

TEST_F(VariantIndicatorRandomTest, RandomTakesTheIntegerPartOfTheCount) {
    // 2N f is 3.33 and 3.7: both give 3 ids.
    auto indicator = random_indicator({"locus_list:population:frequencies = L 1 0.333 0.37"});
    // Five organisms from id 0 hold ids 0 to 9, so 2N is 10. The second count, 3.7, is the telling
    // one: rounding to nearest would give 4.
    indicator->initialize(run_with({{5, 0}}));
    EXPECT_EQ(carriers(*indicator, (*list)[0], 0, 20).size(), 3u);
    EXPECT_EQ(carriers(*indicator, (*list)[1], 0, 20).size(), 3u);
}

TEST_F(VariantIndicatorRandomTest, RandomLinesForOnePopulationAndForAllAccumulate) {
    // Populations are numbered from 1, so the 2 means the second entry passed to run_with, whose
    // ids are 200 to 399.
    auto indicator = random_indicator({"locus_list:population:frequencies = S 2 0.1",
                                       "locus_list:population:frequencies = S * 0.05"});
    EXPECT_EQ(text_of(indicator->parameters()),
              "    locus_list:population:frequencies = S 2 0.1 \n"
              "    locus_list:population:frequencies = S * 0.05 \n");
    indicator->initialize(run_with({{100, 0}, {100, 200}}));
    const auto in_first = carriers(*indicator, (*single)[0], 0, 199);
    const auto in_second = carriers(*indicator, (*single)[0], 200, 399);
    // Only the line for all populations reaches the first one: 200 * 0.05 = 10.
    EXPECT_EQ(in_first.size(), 10u);
    // 20 ids from the line for population 2 and 10 from the line for all; they may overlap.
    EXPECT_GE(in_second.size(), 20u);
    // The upper bound is reached when the two draws share no id, the lower one when all 10 ids of
    // the general line are already among the 20.
    EXPECT_LE(in_second.size(), 30u);
}

TEST_F(VariantIndicatorRandomTest, RandomDrawsDistributionFrequenciesOnceForAllPopulations) {
    // The bounds stay well inside 0 to 1, so every draw is a valid frequency and gives a count
    // that is neither 0 nor all 1000 ids.
    registry.registry["U"] = Random::create_uniform_real_distribution("U", 0.2, 0.8);
    auto indicator = random_indicator({"locus_list:population:frequency_distribution = L * U"});
    indicator->initialize(run_with({{500, 0}, {500, 1000}}));
    // Index 0 is the single configuration line; its frequencies hold one drawn value per locus of
    // L and are filled in by the time initialize returns.
    const auto &frequencies = indicator->locus_list_infos().at(0).frequencies;
    ASSERT_EQ(frequencies.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_GE(frequencies[i], 0.2);
        EXPECT_LT(frequencies[i], 0.8);
        // Each population has 2 * 500 = 1000 ids, and the integer part of 1000 f is taken. The
        // same expected count for both populations shows that the frequency was not drawn again
        // for the second.
        const size_t expected = static_cast<size_t>(std::floor(1000 * frequencies[i]));
        EXPECT_EQ(carriers(*indicator, (*list)[i], 0, 999).size(), expected);
        EXPECT_EQ(carriers(*indicator, (*list)[i], 1000, 1999).size(), expected);
    }
    // The echo names the distribution and not the drawn numbers, so the printed configuration is
    // still the one that was given.
    EXPECT_EQ(text_of(indicator->parameters()),
              "    locus_list:population:frequency_distribution = L * U\n");
    std::ostringstream children;
    std::set<std::string> written;
    // The set gathers the ids of the objects written out. Both the locus list and the distribution
    // must be in it, as the echoed line refers to both.
    indicator->write_child_configurations(children, written);
    EXPECT_EQ(written, (std::set<std::string>{"L", "U"}));
}

TEST_F(VariantIndicatorRandomTest, RandomIsRepeatableFromTheSeed) {
    auto first = random_indicator({"locus_list:population:frequencies = L * 0.3 0.6"});
    auto second = random_indicator({"locus_list:population:frequencies = L * 0.3 0.6"});
    Random::seed(7);
    first->initialize(run_with({{50, 0}}));
    // The first initialize has advanced the shared generator, so it has to be put back to the same
    // seed before the second draws.
    Random::seed(7);
    second->initialize(run_with({{50, 0}}));
    // The qualified call gets the id sets held by the base class. The indicator's own parameters()
    // echoes the configured frequency lines, which are equal here whatever was drawn.
    EXPECT_EQ(text_of(first->VariantIndicator_IDSet::parameters()),
              text_of(second->VariantIndicator_IDSet::parameters()));
}

TEST_F(VariantIndicatorRandomTest, RandomConfigurationErrors) {
    // U is registered so that the case with population 0 can fail only on the population; V is
    // left out so that the last case fails on the lookup.
    registry.registry["U"] = Random::create_uniform_real_distribution("U", 0, 1);
    struct Case {
        std::string line;
        std::string message;
    };
    // The cases also fix the order of checks. "nothing *" reports empty frequencies although the
    // list is unknown, so the frequencies are checked before the id is looked up. A word such as
    // "first" is read as population 0 and refused like a literal 0.
    const std::vector<Case> cases = {
        {"locus_list:population:frequencies = L *", "[VariantIndicator_Random] Empty frequencies."},
        {"locus_list:population:frequencies = nothing *",
         "[VariantIndicator_Random] Empty frequencies."},
        {"locus_list:population:frequencies = nothing * 0.5",
         "[Configurable::Registry] Object id \"nothing\" requested, but not found in registry."},
        {"locus_list:population:frequencies = L 0 0.5 0.5",
         "[VariantIndicator_Random] Invalid population 0: populations count from 1 (or * for "
         "every population)."},
        {"locus_list:population:frequencies = L first 0.5 0.5",
         "[VariantIndicator_Random] Invalid population 0: populations count from 1 (or * for "
         "every population)."},
        {"locus_list:population:frequencies = L -1 0.5 0.5",
         "[VariantIndicator_Random] Invalid population -1: populations count from 1 (or * for "
         "every population)."},
        {"locus_list:population:frequency_distribution = L 0 U",
         "[VariantIndicator_Random] Invalid population 0: populations count from 1 (or * for "
         "every population)."},
        {"locus_list:population:frequency_distribution = L 1 V",
         "[Configurable::Registry] Object id \"V\" requested, but not found in registry."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(error_of([&] { random_indicator({c.line}); }), c.message) << c.line;
}

TEST_F(VariantIndicatorRandomTest, RandomInitializationErrors) {
    // Population 3 is accepted at configuration, because the number of populations is known only
    // once a context is supplied.
    auto bad_population = random_indicator({"locus_list:population:frequencies = S 3 0.5"});
    EXPECT_EQ(error_of([&] {
                  bad_population->initialize(run_with({{10, 0}, {10, 20}}));
              }),
              "[VariantIndicator_Random] vr: population 3 (locus list S) does not exist: "
              "populations count from 1, and generation 0 has 2.");

    // Three frequencies for the two loci of L also pass configuration; the mismatch is reported by
    // initialize.
    auto miscounted = random_indicator({"locus_list:population:frequencies = L * 0.1 0.2 0.3"});
    EXPECT_EQ(error_of([&] {
                  miscounted->initialize(run_with({{10, 0}}));
              }),
              "[VariantIndicator_Random] Frequency count does not match LocusList size: vr gives "
              "3 frequencies for locus list L, which has 2 loci.");

    // This indicator still has the wrong frequency count, yet the missing generator is what gets
    // reported, so the context is checked before the counts.
    EXPECT_EQ(error_of([&] { miscounted->initialize(StartupContext()); }),
              "[VariantIndicator_Random] Null population_config_generator.");

    // Drawn frequencies are checked when drawn; given ones when configured (below).
    registry.registry["C"] = Random::create_constant_distribution("C", 1.25);
    // A constant distribution makes the bad draw certain. Both loci would get 1.25, and the error
    // names the first, so checking stops there.
    auto drawn = random_indicator({"locus_list:population:frequency_distribution = L 1 C"});
    EXPECT_EQ(error_of([&] {
                  drawn->initialize(run_with({{10, 0}}));
              }),
              "[VariantIndicator_Random] Founder frequency 1.25 is not between 0 and 1 "
              "(indicator vr, locus list L (locus 1 of 2), population 1, drawn from "
              "distribution C).");
}

TEST_F(VariantIndicatorRandomTest, FrequenciesOutsideZeroToOneAreRefusedWhereTheyAreGiven) {
    struct Case {
        std::string line;
        std::string place;
    };
    // Loci are counted from 1 in the messages: in "L 2 0.5 -0.5" the valid 0.5 belongs to locus 1,
    // and -0.5 is reported at locus 2 of 2. The asterisk is spelled out as "every population".
    const std::vector<Case> cases = {
        {"locus_list:population:frequencies = S * 1.5", "1.5 is not between 0 and 1 "
                                                        "(indicator vr, locus list "
                                                        "S (locus 1 of 1), every population)."},
        {"locus_list:population:frequencies = L 2 0.5 -0.5",
         "-0.5 is not between 0 and 1 (indicator vr, locus list L (locus 2 of 2), "
         "population 2)."},
        {"locus_list:population:frequencies = L 1 0.5 2",
         "2 is not between 0 and 1 (indicator vr, locus list L (locus 2 of 2), population 1)."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(error_of([&] { random_indicator({c.line}); }),
                  "[VariantIndicator_Random] Founder frequency " + c.place)
            << c.line;
}

// ---- VariantIndicator_File ----

namespace {

// Holds a sample file with 3 rows of 4 columns and the loci to map onto its columns. Rows are
// haplotype ids counted from 0, and each listed locus takes the next column.
class VariantIndicatorFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_sample("0120\n1007\n0300\n");
        a = add_locus(registry, "A", 0, 10);
        b = add_locus(registry, "B", 0, 20);
        auto pair = std::make_shared<LocusList>("P");
        pair->push_back(Locus("P[0]", 1, 1));
        pair->push_back(Locus("P[1]", 1, 2));
        registry.registry["P"] = pair;
        // One locus more than the 4 columns of the sample, for the error about too many loci.
        auto five = std::make_shared<LocusList>("Five");
        for (uint32_t i = 0; i < 5; ++i)
            five->push_back(Locus("Five[" + std::to_string(i) + "]", 2, i));
        registry.registry["Five"] = five;
    }
    // Replaces the sample file. The file is read during configuration, so this must run before
    // configured(). The header stays at 3 samples and 4 sites whatever rows are passed, and tests
    // with one or two rows rely on that being accepted.
    void write_sample(const std::string &rows) {
        directory.write("sample.ms",
                        "ms 3 1 -s 4\n1 2 3\n\n//\nsegsites: 4\npositions: 0.1 0.2 0.3 0.4\n" +
                            rows);
    }

    VariantIndicator_File configured(const std::string &loci) {
        VariantIndicator_File indicator("vf");
        indicator.configure(parameters_from({"msfile = " + path, "loci = " + loci}), registry);
        return indicator;
    }

    TemporaryDirectory directory{false};
    // Must stay declared after directory: members are initialized in declaration order, and this
    // one reads directory.
    const std::string path = (directory.path() / "sample.ms").string();
    Configurable::Registry registry;
    LocusPtr a, b;
};

} // namespace

TEST_F(VariantIndicatorFileTest, FileAnswersTheDigitOfRowIdAtTheLocusColumn) {
    // The list P expands in place, so A reads column 0, P[0] column 1 and P[1] column 2. Row 0,
    // "0120", thus gives 0, 1 and 2; its last column is read by no locus.
    const auto indicator = configured("A P");
    // These loci match those of P in their numbers but not in their ids, so the test shows that
    // lookup does not depend on the locus id.
    const Locus p0("x", 1, 1), p1("y", 1, 2);
    struct Case {
        unsigned int id;
        const Locus *locus;
        unsigned int expected;
    };
    // The last case asks for B, which is not among the configured loci and therefore answers 0.
    const std::vector<Case> cases = {{0, a.get(), 0}, {0, &p0, 1}, {0, &p1, 2},    {1, a.get(), 1},
                                     {1, &p1, 0},     {2, &p0, 3}, {2, b.get(), 0}};
    for (const Case &c : cases)
        EXPECT_EQ(indicator(c.id, *c.locus), c.expected) << "id " << c.id << " " << *c.locus;
    EXPECT_EQ(error_of([&] { indicator(3, *a); }),
              "[VariantIndicator_File] Haplotype id 3 out of range.");
    // B has no column, but the id is still refused: the range check comes before the locus lookup.
    EXPECT_EQ(error_of([&] { indicator(3, *b); }),
              "[VariantIndicator_File] Haplotype id 3 out of range.");

    // Keys are printed in alphabetical order, not in the order they were configured.
    EXPECT_EQ(text_of(indicator.parameters()), "    loci = A P \n    msfile = " + path + "\n");
    std::ostringstream children;
    std::set<std::string> written;
    indicator.write_child_configurations(children, written);
    EXPECT_EQ(written, (std::set<std::string>{"A", "P"}));
}

TEST_F(VariantIndicatorFileTest, FileLocusListedTwiceTakesItsLaterColumn) {
    // A is listed for columns 0 and 2, which hold 0 and 2, so the answer 2 can only come from the
    // later column. B keeps column 1.
    write_sample("0127\n");
    const auto indicator = configured("A B A");
    EXPECT_EQ(indicator(0, *a), 2u);
    EXPECT_EQ(indicator(0, *b), 1u);
}

TEST_F(VariantIndicatorFileTest, FileAcceptsAnyDigitInColumnsNoLocusReads) {
    write_sample("0109\n0189\n");
    // Two loci read columns 0 and 1 only, so the 8 and 9 further right do no harm. Adding P below
    // extends reading to column 3, where row 0 has a 9.
    const auto indicator = configured("A B");
    EXPECT_EQ(indicator(0, *b), 1u);
    EXPECT_EQ(error_of([&] { configured("A B P"); }),
              "[VariantIndicator_File] Allele 9 at row 0, column 3 does not fit the genotype byte "
              "(0 to 7).");
}

TEST_F(VariantIndicatorFileTest, FileConfigurationErrors) {
    EXPECT_EQ(error_of([&] { configured("Five"); }),
              "[VariantIndicator_File] More loci specified than segsites in ms file.");
    EXPECT_EQ(error_of([&] { configured("A nowhere"); }),
              "[VariantIndicator_File] id must be Locus or LocusList:nowhere");

    struct Case {
        std::string rows;
        std::string message;
    };
    // All cases are configured with "A P", three loci, so columns 0 to 2 are checked. Rows and
    // columns are counted from 0 in the messages, unlike loci and populations in the random
    // indicator's messages.
    const std::vector<Case> cases = {
        {"0000\n0080\n",
         "[VariantIndicator_File] Allele 8 at row 1, column 2 does not fit the genotype byte (0 "
         "to 7)."},
        {"9000\n", "[VariantIndicator_File] Allele 9 at row 0, column 0 does not fit the "
                   "genotype byte (0 to 7)."},
        {"01a0\n", "[VariantIndicator_File] Invalid allele character 'a' at row 0, column 2."},
        {"0100\n01\n", "[VariantIndicator_File] Row 1 has 2 sites, fewer than the 3 loci."},
    };
    for (const Case &c : cases) {
        write_sample(c.rows);
        EXPECT_EQ(error_of([&] { configured("A P"); }), c.message) << c.rows;
    }

    // Without configuration no file has been loaded, and a query must throw instead of answering
    // 0.
    VariantIndicator_File unconfigured("vf");
    EXPECT_EQ(error_of([&] { unconfigured(0, *a); }),
              "[VariantIndicator_File] Null ms file pointer.");
    EXPECT_EQ(error_of([&] { unconfigured.configure(parameters_from({"loci = A"}), registry); }),
              "[Parameters::value()] Required parameter not found: msfile");
}

// ---- VariantIndicator_SingleLocusHardyWeinberg ----

namespace {

// The registry must already hold a locus named A. The frequency is passed as text so that tests
// can supply values such as "nan".
VariantIndicator_SingleLocusHardyWeinberg hardy_weinberg(Configurable::Registry &registry,
                                                         const std::string &frequency) {
    VariantIndicator_SingleLocusHardyWeinberg indicator("hw");
    indicator.configure(parameters_from({"locus = A", "allele_frequency = " + frequency}),
                        registry);
    return indicator;
}

} // namespace

TEST(VariantIndicatorHardyWeinbergTest, LaysOutHomozygotesThenHeterozygotes) {
    Configurable::Registry registry;
    const LocusPtr a = add_locus(registry, "A", 0, 10);
    auto indicator = hardy_weinberg(registry, "0.5");
    indicator.initialize(run_with({{10, 300}}));
    // Here 2Np^2 = 5, so ids 300 to 304 all carry the allele, and 4Npq = 10, so in the next ten
    // ids, 305 to 314, every second one does. That makes 10 carriers, which is 2Np.
    EXPECT_EQ(carriers(indicator, *a, 290, 330),
              (std::vector<uint32_t>{300, 301, 302, 303, 304, 305, 307, 309, 311, 313}));
    EXPECT_EQ(indicator(300, Locus("other", 0, 11)), 0u);
    EXPECT_EQ(text_of(indicator.parameters()), "    allele_frequency = 0.5\n    locus = A\n");
}

TEST(VariantIndicatorHardyWeinbergTest, FounderGenotypesFollowHardyWeinberg) {
    Configurable::Registry registry;
    const LocusPtr a = add_locus(registry, "A", 0, 10);
    struct Case {
        uint64_t N;
        double p;
    };
    // Small or odd sizes make rounding visible. For N = 7 and p = 0.2, 0.56 rounds to 1 homozygote
    // id and 4.48 to a span of 4, so ids 1 and 3 carry the allele next to id 0. That gives one AA
    // and one Aa organism where 0.28 and 2.24 are expected.
    const std::vector<Case> cases = {{1000, 0.1}, {1000, 0.37}, {501, 0.5}, {2000, 0.9},
                                     {333, 0.77}, {10, 0.0},    {10, 1.0},  {7, 0.2}};
    for (const Case &c : cases) {
        auto indicator = hardy_weinberg(registry, std::to_string(c.p));
        // Leaves a gap of 50 ids after the first population, so that any id set beyond its
        // founders is noticed.
        const uint32_t second_offset = static_cast<uint32_t>(2 * c.N + 50);
        indicator.initialize(run_with({{c.N, 0}, {c.N, second_offset}}));
        for (uint32_t offset : {0u, second_offset}) {
            double counts[3] = {0, 0, 0}; // organisms with 0, 1, 2 copies of allele 1
            // Organism k owns the two neighbouring ids offset + 2k and offset + 2k + 1. Their sum
            // is its number of allele copies and serves as the array index, so each answer must be
            // 0 or 1.
            for (uint32_t k = 0; k < c.N; ++k)
                counts[indicator(offset + 2 * k, *a) + indicator(offset + 2 * k + 1, *a)] += 1;
            const double q = 1 - c.p;
            const double N = static_cast<double>(c.N);
            // The layout is deterministic; its only error is rounding. 2Np^2 and 4Npq are each
            // rounded (0.5 haplotype), an odd homozygote count pairs one heterozygote id with a
            // homozygote, and the heterozygote span covers ceil(span / 2) ids. Hence at most
            // 0.75 organism off for AA, 1.25 for Aa and 2 for aa.
            EXPECT_NEAR(counts[2], N * c.p * c.p, 0.75) << c.N << " " << c.p;
            EXPECT_NEAR(counts[1], 2 * N * c.p * q, 1.25) << c.N << " " << c.p;
            EXPECT_NEAR(counts[0], N * q * q, 2.0) << c.N << " " << c.p;
        }
        // Nothing spills over the founders of the first population.
        EXPECT_TRUE(
            carriers(indicator, *a, static_cast<uint32_t>(2 * c.N), second_offset - 1).empty());
    }
}

TEST(VariantIndicatorHardyWeinbergTest, Errors) {
    Configurable::Registry registry;
    add_locus(registry, "A", 0, 10);
    // "nan" is listed because every ordered comparison with it is false: a check that only looks
    // for values below 0 or above 1 would let it through.
    for (const std::string frequency : {"1.5", "-0.1", "nan"})
        EXPECT_EQ(error_of([&] { hardy_weinberg(registry, frequency); }),
                  "[VariantIndicator_SingleLocusHardyWeinberg] Invalid allele_frequency: " +
                      frequency)
            << frequency;
    auto indicator = hardy_weinberg(registry, "0.5");
    EXPECT_EQ(error_of([&] { indicator.initialize(StartupContext()); }),
              "[VariantIndicator_SingleLocusHardyWeinberg] Null population_config_generator.");
}

// ---- VariantIndicator_TwoLocusLD ----

namespace {

// Provides two loci and builds indicators whose ids are laid out in consecutive blocks, one for
// each of the haplotypes 00, 01, 10 and 11.
class TwoLocusLDTest : public ::testing::Test {
protected:
    void SetUp() override {
        l1 = add_locus(registry, "L1", 0, 100);
        l2 = add_locus(registry, "L2", 0, 900);
    }
    VariantIndicator_TwoLocusLD configured(uint64_t N, double p1, double p2, double D,
                                           const std::string &step = "") {
        Parameters parameters = parameters_from(
            {"population_size = " + std::to_string(N), "locus_1 = L1", "locus_2 = L2"});
        auto add = [&](const std::string &name, double value) {
            std::ostringstream text;
            // 17 significant digits let a double survive the trip through text, so the indicator
            // works with the same value the test computes with.
            text.precision(17);
            text << name << " = " << value;
            parameters.parse(text.str());
        };
        add("allele_frequency_1", p1);
        add("allele_frequency_2", p2);
        add("D", D);
        // An empty step leaves the parameter out altogether, which is how ids come to be used
        // unreduced.
        if (!step.empty())
            parameters.parse("id_offset_step = " + step);
        VariantIndicator_TwoLocusLD indicator("ld");
        indicator.configure(parameters, registry);
        return indicator;
    }
    Configurable::Registry registry;
    LocusPtr l1, l2;
};

} // namespace

TEST_F(TwoLocusLDTest, CompleteAssociationBlocks) {
    // With D = 0.25, haplotypes 00 and 11 each have frequency 0.5 * 0.5 + 0.25 = 0.5 and the mixed
    // ones 0.25 - 0.25 = 0. Of 100 ids, 0 to 49 are therefore 00 and 50 to 99 are 11.
    const auto indicator = configured(50, 0.5, 0.5, 0.25, "1000");
    EXPECT_EQ(indicator.block_counts(), (std::vector<uint64_t>{50, 0, 0, 50}));
    for (uint32_t id : {0u, 49u, 1000u, 1049u}) {
        EXPECT_EQ(indicator(id, *l1), 0u) << id;
        EXPECT_EQ(indicator(id, *l2), 0u) << id;
    }
    // The step reduces ids to their remainder, so 1075 is treated as 75 and lands in the 11 block.
    for (uint32_t id : {50u, 99u, 1075u}) {
        EXPECT_EQ(indicator(id, *l1), 1u) << id;
        EXPECT_EQ(indicator(id, *l2), 1u) << id;
    }
    // Id 100 is the first one past the blocks and answers 0.
    EXPECT_EQ(indicator(100, *l1), 0u);
    EXPECT_EQ(indicator(75, Locus("elsewhere", 0, 101)), 0u);
    EXPECT_EQ(text_of(indicator.parameters()), "    D = 0.25\n"
                                               "    allele_frequency_1 = 0.5\n"
                                               "    allele_frequency_2 = 0.5\n"
                                               "    id_offset_step = 1000\n"
                                               "    locus_1 = L1\n"
                                               "    locus_2 = L2\n"
                                               "    population_size = 50\n");
    // Without a step, ids are not reduced.
    EXPECT_EQ(configured(50, 0.5, 0.5, 0.25)(1075, *l1), 0u);
}

TEST_F(TwoLocusLDTest, HaplotypesGiveTheConfiguredFrequenciesAndD) {
    struct Case {
        uint64_t N;
        double p1, p2, D;
    };
    // Two cases put D at its upper limit: for 0.9, 0.9 and 0.09, the mixed frequency 0.9 * 0.1 -
    // 0.09 is zero, so floating-point error there must not be taken for a negative count.
    const std::vector<Case> cases = {{500, 0.3, 0.6, 0.05},  {500, 0.3, 0.6, -0.1},
                                     {101, 0.5, 0.5, 0.0},   {1000, 0.2, 0.1, 0.08},
                                     {37, 0.45, 0.8, -0.03}, {250, 0.9, 0.9, 0.09}};
    for (const Case &c : cases) {
        const auto indicator = configured(c.N, c.p1, c.p2, c.D);
        const double n = 2.0 * static_cast<double>(c.N);
        double at_1 = 0, at_2 = 0, both = 0;
        // Rounding may make the blocks two ids longer than 2N.
        for (uint32_t id = 0; id < static_cast<uint32_t>(n) + 4; ++id) {
            const unsigned int a1 = indicator(id, *l1), a2 = indicator(id, *l2);
            at_1 += a1;
            at_2 += a2;
            // The product is 1 only for haplotype 11. For the first case, n = 1000 gives 300 and
            // 600 carriers and 230 with both, so D = 0.23 - 0.3 * 0.6 = 0.05.
            both += a1 * a2;
        }
        const double p1 = at_1 / n, p2 = at_2 / n, D = both / n - p1 * p2;
        // Each block count is off by at most 0.5 id from its exact value: p1 and p2 by at most
        // 1/n each, p11 by 0.5/n, so D = p11 - p1 p2 by at most 2.5/n (plus 1/n^2); 1e-12
        // absorbs floating-point error at the bound.
        EXPECT_NEAR(p1, c.p1, 1.0 / n + 1e-12) << c.N;
        EXPECT_NEAR(p2, c.p2, 1.0 / n + 1e-12) << c.N;
        EXPECT_NEAR(D, c.D, 2.5 / n + 1 / (n * n) + 1e-12) << c.N << " D " << c.D;
    }
}

TEST_F(TwoLocusLDTest, ConfigurationErrors) {
    EXPECT_EQ(error_of([&] { configured(50, 1.2, 0.5, 0); }),
              "[VariantIndicator_TwoLocusLD] Invalid allele_frequency_1: 1.2");
    EXPECT_EQ(error_of([&] { configured(50, 0.5, -0.5, 0); }),
              "[VariantIndicator_TwoLocusLD] Invalid allele_frequency_2: -0.5");
    // The count is 100 * (0.25 - 0.3) = -5 for both mixed haplotypes; 01 is the one reported. With
    // the sign of D reversed, 00 and 11 are the negative pair and 00 is reported.
    EXPECT_EQ(error_of([&] { configured(50, 0.5, 0.5, 0.3); }),
              "[VariantIndicator_TwoLocusLD] Haplotype 01 would have a negative count (-5) with "
              "allele_frequency_1 = 0.5, allele_frequency_2 = 0.5, D = 0.3.");
    EXPECT_EQ(error_of([&] { configured(50, 0.5, 0.5, -0.3); }),
              "[VariantIndicator_TwoLocusLD] Haplotype 00 would have a negative count (-5) with "
              "allele_frequency_1 = 0.5, allele_frequency_2 = 0.5, D = -0.3.");
    // Two haplotypes per organism would need 6000000000 ids, while 32 bits end at 4294967295.
    EXPECT_EQ(error_of([&] { configured(3000000000u, 0.5, 0.5, 0); }),
              "[VariantIndicator_TwoLocusLD] population_size too large for 32-bit ids: "
              "3000000000");
    // A count that rounds to zero from below is no error.
    EXPECT_EQ(configured(50, 0.5, 0.5, 0.2502).block_counts(),
              (std::vector<uint64_t>{50, 0, 0, 50}));
    // Several parameters are absent here, so the message also shows that population_size is asked
    // for before the other missing ones.
    EXPECT_EQ(error_of([&] {
                  VariantIndicator_TwoLocusLD("ld").configure(parameters_from({"locus_1 = L1"}),
                                                              registry);
              }),
              "[Parameters::value()] Required parameter not found: population_size");
}
