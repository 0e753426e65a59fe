/*
 * Drives the reporters through their calls by hand and compares the files, echoed parameters and
 * error messages they produce with exact expected text. A typical case configures a reporter from
 * parameter lines, initializes it with the context of a temporary output directory, then calls
 * update per generation and once more with a final flag of true. Populations and their data are
 * small hand-built values, so the expected output can be worked out on paper. Failing cases
 * initialize with a directory that does not exist, which shows at which call a reporter first
 * opens its file.
 */
#include "reporting/ReporterOther.hpp"

#include "app/ObjectFactory.hpp"
#include "reporting/ReporterTestSupport.hpp"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <sstream>

using namespace reporter_test;

// The keyword passes through the object factory, and class_name() must give the same string back.
// A reporter whose registered keyword and class name drift apart fails here, as does a keyword
// bound to a class that is not a Reporter.
TEST(ReporterKeywords, EveryReporterKeywordMakesItsClass) {
    for (const std::string keyword :
         {"Reporter_AlleleFrequencies", "Reporter_LD", "Reporter_Population", "Reporter_Variants",
          "Reporter_TraitValues", "Reporter_Timer", "Reporter_DeterministicTrajectories"}) {
        ConfigurablePtr object = create_object(keyword, "x");
        // ASSERT rather than EXPECT: an unknown keyword that yields a null pointer must end the
        // test here, because the next lines dereference the object.
        ASSERT_TRUE(object) << keyword;
        EXPECT_EQ(object->class_name(), keyword);
        EXPECT_EQ(object->object_id(), "x");
        EXPECT_TRUE(std::dynamic_pointer_cast<Reporter>(object)) << keyword;
    }
}

// ---- Reporter_Population ----

namespace {

// Founders: population i has `sizes[i]` organisms of two chromosome pairs, ids from 100 i.
PopulationPtrs founder_populations(const std::vector<uint64_t> &sizes) {
    std::vector<Population::Config> configs;
    for (size_t i = 0; i < sizes.size(); ++i) {
        Population::Config config;
        config.population_size = sizes[i];
        config.chromosome_pair_count = 2;
        // Founder ids start at the offset. The expected dump of the first population uses ids 0
        // and 1 for its one organism, so steps of 100 leave ample room before the next
        // population's ids begin.
        config.id_offset = static_cast<uint32_t>(100 * i);
        configs.push_back(config);
    }
    // Founders have no parents, so the previous populations, their data and the recombination
    // generators are all passed empty. The returned vector is a copy and does not depend on the
    // temporary result.
    return *Population::create_populations(configs, PopulationPtrs(), PopulationDataPtrs(),
                                           RecombinationPositionGeneratorPtrs());
}

} // namespace

// Runs generations 0 to 25 and then a final call at 26. An update step of 0 means no periodic
// dumps, not even at generation 0, which differs from Reporter_Variants.
TEST(ReporterPopulation, DumpsEveryUpdateStepAndAtTheEnd) {
    struct Case {
        uint64_t update_step;
        std::vector<std::string> expected;
    };
    // The expected names are in alphabetical order, so "final" comes before "gen". With step 10
    // the calls 0, 10 and 20 are multiples and get a generation number; 26 is not a multiple, but
    // the final flag alone makes it write, under a name without a number.
    const std::vector<Case> cases = {
        {0, {"population_final_pop1.txt", "population_final_pop2.txt"}},
        {10,
         {"population_final_pop1.txt", "population_final_pop2.txt", "population_gen0_pop1.txt",
          "population_gen0_pop2.txt", "population_gen10_pop1.txt", "population_gen10_pop2.txt",
          "population_gen20_pop1.txt", "population_gen20_pop2.txt"}},
    };
    const PopulationPtrs populations = founder_populations({1, 2});
    const PopulationDataPtrs datas = {make_data(1, {}), make_data(2, {})};
    for (const Case &c : cases) {
        // A new directory for each case, so that files left by the previous update step cannot
        // appear in the listing.
        OutputDirectory out;
        Reporter_Population reporter("pop");
        reporter.configure(parameters_from({"update_step = " + std::to_string(c.update_step)}),
                           Configurable::Registry());
        reporter.initialize(out.context());
        for (uint64_t generation = 0; generation <= 25; ++generation)
            reporter.update(generation, populations, datas, false);
        reporter.update(26, populations, datas, true);
        EXPECT_EQ(out.files(), c.expected) << "update_step " << c.update_step;

        // The one organism of the first population has two chromosome pairs, and both show the
        // same founder ids: 0 on the + line and 1 on the - line. A blank line ends the header and
        // another ends the organism.
        EXPECT_EQ(out.read("population_final_pop1.txt"), "population_size 1\n"
                                                         "chromosome_pair_count 2\n\n"
                                                         "+ { (0,0) }\n- { (0,1) }\n"
                                                         "+ { (0,0) }\n- { (0,1) }\n\n");
        // A dump reads back into the population it was written from.
        Population_ChromosomePairs read_back((out.path() / "population_final_pop2.txt").string());
        EXPECT_TRUE(read_back == *populations[1]);
    }
}

// Covers the default parameter, a population count that does not match the data, and an output
// file that cannot be opened.
TEST(ReporterPopulation, Errors) {
    OutputDirectory out;
    Reporter_Population reporter("pop");
    reporter.configure(Parameters(), Configurable::Registry());
    // The echo lists update_step even though no parameter was given, so the default of 0 is
    // visible in a written configuration.
    std::ostringstream echoed;
    echoed << reporter.parameters();
    EXPECT_EQ(echoed.str(), "    update_step = 0\n");

    const PopulationPtrs populations = founder_populations({1});
    reporter.initialize(out.context());
    // Generation 3 is not reported with update step 0, so nothing is checked there.
    reporter.update(3, populations, PopulationDataPtrs(), false);
    // The final call reports whatever the update step is, so the size check is reached: one
    // population against an empty data vector.
    EXPECT_EQ(error_of([&] { reporter.update(4, populations, PopulationDataPtrs(), true); }),
              "[Reporter_Population] Population data size mismatch.");

    // This path is never created. Initializing the same reporter again points it at the new
    // directory, so the following open must fail while the arguments are otherwise valid.
    StartupContext absent;
    absent.output_directory = (out.path() / "absent").string();
    reporter.initialize(absent);
    EXPECT_EQ(error_of([&] { reporter.update(4, populations, {make_data(1, {})}, true); }),
              "[Reporter_Population] Unable to open population_final_pop1.txt");
    // Neither failing call left a file behind: the size mismatch is found before an output file
    // appears in the directory.
    EXPECT_TRUE(out.files() == std::vector<std::string>{});
}

// ---- Reporter_Variants ----

namespace {

// The constructor takes the chromosome as an index from 0, while printed text counts from 1: index
// 0 with position 100 is shown as (1,100). Expected strings below use the printed form and
// expected Locus values use the index.
const Locus locus_a("a", 0, 100); // (1,100)
const Locus locus_b("b", 1, 5);   // (2,5)
const Locus locus_t("t", 2, 7);   // (3,7), used by trait T

// Gives the reporter one object of each kind that its loci parameter accepts: single loci, a list
// and a trait.
Configurable::Registry variants_registry() {
    Configurable::Registry registry;
    registry.registry["a"] = std::make_shared<Locus>(locus_a);
    registry.registry["b"] = std::make_shared<Locus>(locus_b);
    // The list repeats the positions of b and a, in that order and under other ids. This lets the
    // tests tell a kept duplicate from a merged one.
    auto list = std::make_shared<LocusList>("L");
    list->push_back(Locus("L[0]", 1, 5));
    list->push_back(Locus("L[1]", 0, 100));
    registry.registry["L"] = list;
    registry.registry["T"] = std::make_shared<LociTrait>("T", Loci{locus_t});
    return registry;
}

} // namespace

// The two parameter lines join into T b L a. T is held back to the end, b gives (2,5), L gives
// (2,5) and (1,100), a gives (1,100), and then T adds (3,7): five entries, of which three are
// distinct.
TEST(ReporterVariants, LociInConfigurationOrderThenTraitLociDuplicatesKept) {
    OutputDirectory out;
    auto registry = variants_registry();
    Reporter_Variants reporter("v");
    reporter.configure(parameters_from({"loci = T b", "loci = L a"}), registry);
    reporter.initialize(out.context());
    ASSERT_EQ(reporter.locus_list().size(), 5u);
    // L's entries are written here as locus_b and locus_a although their ids are L[0] and L[1];
    // the comparison goes by chromosome and position.
    const std::vector<Locus> expected = {locus_b, locus_b, locus_a, locus_a, locus_t};
    EXPECT_EQ(reporter.locus_list(), expected);
    // What the reporter asks to be genotyped is a set, so the five entries shrink to three. The
    // ordered list with its duplicates still decides the output columns.
    EXPECT_EQ(reporter.loci(0, false), (Loci{locus_a, locus_b, locus_t}));

    // Initializing again does not append the trait loci twice.
    reporter.initialize(out.context());
    EXPECT_EQ(reporter.locus_list().size(), 5u);

    // The echo keeps the ids as configured, in order and on one line, not the expanded loci. Each
    // id is followed by a space, hence the one before the line break.
    std::ostringstream echoed;
    echoed << reporter.parameters();
    EXPECT_EQ(echoed.str(), "    loci = T b L a \n    update_step = 0\n");
}

TEST(ReporterVariants, ReadsItsListsWhenTheRunStarts) {
    // A random locus list is empty when the reporter is configured and drawn in its own
    // initialize, before the reporter's.
    OutputDirectory out;
    auto registry = variants_registry();
    // The registry shares this pointer with the test, so loci pushed after configure reach the
    // same list object. A reporter that copied the list during configure would see it empty.
    auto drawn_later = std::make_shared<LocusList>("R");
    registry.registry["R"] = drawn_later;
    Reporter_Variants reporter("v");
    reporter.configure(parameters_from({"loci = a R"}), registry);
    drawn_later->push_back(Locus("R[0]", 2, 40));
    drawn_later->push_back(Locus("R[1]", 0, 7));
    reporter.initialize(out.context());
    EXPECT_EQ(reporter.locus_list(),
              (std::vector<Locus>{locus_a, Locus("R[0]", 2, 40), Locus("R[1]", 0, 7)}));
    // Generation 3 is not one that is written with update step 0, yet the full set comes back: the
    // requested loci do not depend on whether the generation is reported.
    EXPECT_EQ(reporter.loci(3, false).size(), 3u);
}

// Columns follow the configured order b a b, including the repeated b. Each organism gives two
// rows, one per haplotype.
TEST(ReporterVariants, WritesBothHaplotypesOfEveryOrganism) {
    OutputDirectory out;
    auto registry = variants_registry();
    Reporter_Variants reporter("v");
    reporter.configure(parameters_from({"loci = b a b"}), registry);
    reporter.initialize(out.context());

    const PopulationPtrs populations = {std::make_shared<SizedPopulation>(2),
                                        std::make_shared<SizedPopulation>(0)};
    // Reading down the columns: organism 0 has a = 1,0 and b = 0,0, so its rows are 010 and 000.
    // Organism 1 has a = 0,1 and b = 1,1, giving 101 and 111.
    const PopulationDataPtrs datas = {make_data(2, {{locus_a, genotypes({{1, 0}, {0, 1}})},
                                                    {locus_b, genotypes({{0, 0}, {1, 1}})}}),
                                      make_data(0, {{locus_a, {}}, {locus_b, {}}})};
    reporter.update(0, populations, datas, false);
    EXPECT_EQ(out.read("variants_gen0_pop1.txt"), "#positions: (2,5) (1,100) (2,5) \n"
                                                  "segsites: 3\n"
                                                  "010\n"
                                                  "000\n"
                                                  "101\n"
                                                  "111\n");
    // A population of size 0 still gets a file with both header lines and simply has no haplotype
    // rows.
    EXPECT_EQ(out.read("variants_gen0_pop2.txt"), "#positions: (2,5) (1,100) (2,5) \n"
                                                  "segsites: 3\n");
}

// Generation 0 is written whatever the step is. With step 3 the calls 0 to 7 add generations 3 and
// 6; with step 10 nothing is added before the final call at 8.
TEST(ReporterVariants, ActsAtGenerationZeroEveryUpdateStepAndAtTheEnd) {
    struct Case {
        uint64_t update_step;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {0, {"variants_final_pop1.txt", "variants_gen0_pop1.txt"}},
        {3,
         {"variants_final_pop1.txt", "variants_gen0_pop1.txt", "variants_gen3_pop1.txt",
          "variants_gen6_pop1.txt"}},
        {10, {"variants_final_pop1.txt", "variants_gen0_pop1.txt"}},
    };
    for (const Case &c : cases) {
        OutputDirectory out;
        auto registry = variants_registry();
        Reporter_Variants reporter("v");
        reporter.configure(
            parameters_from({"loci = a", "update_step = " + std::to_string(c.update_step)}),
            registry);
        reporter.initialize(out.context());
        const PopulationPtrs populations = {std::make_shared<SizedPopulation>(1)};
        const PopulationDataPtrs datas = {make_data(1, {{locus_a, genotypes({{1, 0}})}})};
        for (uint64_t generation = 0; generation <= 7; ++generation)
            reporter.update(generation, populations, datas, false);
        reporter.update(8, populations, datas, true);
        EXPECT_EQ(out.files(), c.expected) << "update_step " << c.update_step;
        EXPECT_EQ(out.read("variants_final_pop1.txt"), "#positions: (1,100) \nsegsites: 1\n1\n0\n");
    }
}

// The messages also fix the order of the checks, because several of the inputs are wrong in more
// than one way.
TEST(ReporterVariants, Errors) {
    OutputDirectory out;
    auto registry = variants_registry();
    // An object that exists but has an unsuitable type must be refused with the same message as an
    // id that is not registered at all.
    registry.registry["other"] = std::make_shared<Reporter_Timer>("other");

    EXPECT_EQ(error_of([&] { Reporter_Variants("v").configure(Parameters(), registry); }),
              "[Parameters::value_vector()] Required parameter not found: loci");
    for (const std::string id : {"nope", "other"})
        EXPECT_EQ(error_of([&] {
                      Reporter_Variants("v").configure(parameters_from({"loci = a " + id}),
                                                       registry);
                  }),
                  "[Reporter_Variants] id must be Locus, LocusList or QuantitativeTrait: " + id);

    Reporter_Variants reporter("v");
    reporter.configure(parameters_from({"loci = a b"}), registry);
    reporter.initialize(out.context());
    const PopulationPtrs populations = {std::make_shared<SizedPopulation>(2)};
    // Column a has the two entries that the population size requires, column b only one. Without
    // the check, writing the second organism would read past the end of b.
    const PopulationDataPtrs short_column = {
        make_data(2, {{locus_a, genotypes({{1, 0}, {0, 0}})}, {locus_b, genotypes({{1, 0}})}})};
    EXPECT_EQ(error_of([&] { reporter.update(0, populations, short_column, false); }),
              "[Reporter_Variants] Data size mismatch.");
    EXPECT_EQ(error_of([&] { reporter.update(0, PopulationPtrs(), short_column, false); }),
              "[Reporter_Variants] Population data size mismatch.");
    const PopulationDataPtrs missing = {make_data(2, {{locus_a, genotypes({{1, 0}, {0, 0}})}})};
    EXPECT_EQ(error_of([&] { reporter.update(0, populations, missing, false); }),
              "[GenotypeMap] Locus (2,5) not found.");

    // The data here still lack locus b, yet the expected error is about the file: the output is
    // opened before the genotypes are looked up.
    StartupContext absent;
    absent.output_directory = (out.path() / "absent").string();
    reporter.initialize(absent);
    EXPECT_EQ(error_of([&] { reporter.update(0, populations, missing, true); }),
              "[Reporter_Variants] Unable to open variants_final_pop1.txt");
}

// Objects named in loci are written before the reporter that refers to them. The registered b and
// T are not named, so they do not appear. Only configure has run, so writing a configuration needs
// no initialize.
TEST(ReporterVariants, WritesTheConfigurationsOfTheNamedObjectsFirst) {
    auto registry = variants_registry();
    Reporter_Variants reporter("v");
    reporter.configure(parameters_from({"loci = a L", "update_step = 5"}), registry);
    std::set<std::string> written;
    std::ostringstream configuration;
    reporter.write_configuration(configuration, written);
    EXPECT_EQ(configuration.str(), "Locus a\n    chromosome = 1\n    position = 100\n\n"
                                   "LocusList L\n    chromosome:position = 2 5\n"
                                   "    chromosome:position = 1 100\n\n"
                                   "Reporter_Variants v\n    loci = a L \n    update_step = 5\n\n");
}

// ---- Reporter_TraitValues ----

TEST(ReporterTraitValues, FileNamesCarryTheTag) {
    struct Case {
        std::vector<std::string> lines;
        std::string mean_name;
        std::string full_name;
    };
    // The tag goes between the common prefix and the kind of file with a single underscore on each
    // side. Without a tag its underscore disappears too.
    const std::vector<Case> cases = {
        {{"quantitative_traits = fitness"},
         "trait_values_mean_fitness.txt",
         "trait_values_full_gen3_pop2.txt"},
        {{"quantitative_traits = fitness", "filetag = run1"},
         "trait_values_run1_mean_fitness.txt",
         "trait_values_run1_full_gen3_pop2.txt"},
    };
    for (const Case &c : cases) {
        Reporter_TraitValues reporter("tv");
        reporter.configure(parameters_from(c.lines), Configurable::Registry());
        EXPECT_EQ(reporter.mean_file_name("fitness"), c.mean_name);
        EXPECT_EQ(reporter.full_file_name(3, 2), c.full_name);
    }
}

// ignore_zero_values names y alone, so y = 0 2 0 4 is averaged as (2 + 4) / 2 = 3, while x = 0 1 2
// 5 keeps its zero and gives 8 / 4 = 2.
TEST(ReporterTraitValues, MeansPerGenerationWithZerosLeftOutWhereAsked) {
    OutputDirectory out;
    Reporter_TraitValues reporter("tv");
    reporter.configure(parameters_from({"quantitative_traits = x y", "ignore_zero_values = y"}),
                       Configurable::Registry());
    reporter.initialize(out.context());

    const PopulationDataPtrs generation_0 = {
        make_data(4, {}, {{"x", Values{0, 1, 2, 5}}, {"y", Values{0, 2, 0, 4}}}),
        make_data(2, {}, {{"x", Values{0, 0}}, {"y", Values{0, 0}}}),
        make_data(0, {}, {{"x", Values{}}, {"y", Values{}}})};
    const PopulationDataPtrs generation_1 = {
        make_data(1, {}, {{"x", Values{-1.5}}, {"y", Values{0.25}}}),
        make_data(1, {}, {{"x", Values{3}}, {"y", Values{-3}}}),
        make_data(1, {}, {{"x", Values{1e-7}}, {"y", Values{0}}})};
    // The population vector holds three null pointers. The reporter may use its length but must
    // not dereference its elements, since the values come from the data.
    reporter.update(0, PopulationPtrs(3), generation_0, false);
    // Read while the files are open: each line is on disk once written.
    EXPECT_EQ(out.read("trait_values_mean_x.txt"), "2 0 0 \n");
    reporter.update(1, PopulationPtrs(3), generation_1, false);
    // The final call repeats the data of generation 1 and must add no line, so the files stay at
    // two lines.
    reporter.update(2, PopulationPtrs(3), generation_1, true);

    EXPECT_EQ(out.read("trait_values_mean_x.txt"), "2 0 0 \n-1.5 3 1e-07 \n");
    // y: the mean of 2 and 4; all zeros and no values give 0.
    EXPECT_EQ(out.read("trait_values_mean_y.txt"), "3 0 0 \n0.25 -3 0 \n");
    // Sample variances (divisor n - 1) of the same values as the means: x in generation 0 is
    // 14 / 3 from 0 1 2 5; y of 2 and 4 (zeros left out) is 2; under two values, nan.
    EXPECT_EQ(out.read("trait_values_variance_x.txt"), "4.66667 0 nan \nnan nan nan \n");
    // In generation 0 the second population shows the difference between the traits: x = 0 0 is
    // two equal values with variance 0, while y = 0 0 loses both values and gives nan.
    EXPECT_EQ(out.read("trait_values_variance_y.txt"), "2 nan nan \nnan nan nan \n");
    // Two traits with a mean file and a variance file each.
    EXPECT_EQ(out.files().size(), 4u); // no full files without write_full
}

TEST(ReporterTraitValues, VarianceKeepsItsDigitsForLargeValues) {
    // Around 1e9 the mean of squares minus the squared mean loses every digit of a variance
    // of 1; the deviations from the mean keep them.
    OutputDirectory out;
    Reporter_TraitValues reporter("tv");
    reporter.configure(parameters_from({"quantitative_traits = x"}), Configurable::Registry());
    reporter.initialize(out.context());
    // The squares are near 1e18, where neighbouring doubles are 128 apart, so a difference of 1
    // cannot survive there. The deviations are -1, 0 and 1, whose squares sum to 2, and 2 / (3 -
    // 1) = 1.
    reporter.update(0, PopulationPtrs(1),
                    {make_data(3, {}, {{"x", Values{1e9 + 1, 1e9 + 2, 1e9 + 3}}})}, false);
    EXPECT_EQ(out.read("trait_values_variance_x.txt"), "1 \n");
}

// Columns follow the configured order y x, not the order in which the data list them. The header
// puts a space after each name, and the rows put a tab after each value.
TEST(ReporterTraitValues, FullFilesHoldEveryOrganismsValues) {
    OutputDirectory out;
    Reporter_TraitValues reporter("tv");
    reporter.configure(
        parameters_from({"quantitative_traits = y x", "write_full = 1", "filetag = t"}),
        Configurable::Registry());
    reporter.initialize(out.context());
    const PopulationDataPtrs datas = {
        make_data(2, {}, {{"x", Values{1, 2.5}}, {"y", Values{-1, 1e6}}}),
        make_data(1, {}, {{"x", Values{7}}, {"y", Values{8}}})};
    reporter.update(4, PopulationPtrs(2), datas, false);
    EXPECT_EQ(out.read("trait_values_t_full_gen4_pop1.txt"), "y x \n-1\t1\t\n1e+06\t2.5\t\n");
    EXPECT_EQ(out.read("trait_values_t_full_gen4_pop2.txt"), "y x \n8\t7\t\n");
    // The mean of -1 and 1e6 is 499999.5, which six significant digits print as 500000.
    EXPECT_EQ(out.read("trait_values_t_mean_y.txt"), "500000 8 \n");
    // 2 x 500000.5^2 from -1 and 1e6; one value has no variance.
    EXPECT_EQ(out.read("trait_values_t_variance_y.txt"), "5.00001e+11 nan \n");
    reporter.update(5, PopulationPtrs(2), datas, true);
    // Four mean and variance files plus one full file for each of the two populations. The final
    // call at generation 5 would have added two more if it wrote full files.
    EXPECT_EQ(out.files().size(), 6u); // nothing at the final call
}

TEST(ReporterTraitValues, EchoGivesOptionalParametersOnlyWhenSet) {
    struct Case {
        std::vector<std::string> lines;
        std::string echo;
    };
    // filetag and ignore_zero_values are left out when unset, whereas write_full is always echoed.
    // It is kept as a flag, so the input 2 comes back as 1.
    const std::vector<Case> cases = {
        {{"quantitative_traits = a b"}, "    quantitative_traits = a b \n    write_full = 0\n"},
        {{"quantitative_traits = a", "ignore_zero_values = a", "write_full = 2", "filetag = run1"},
         "    filetag = run1\n    ignore_zero_values = a \n    quantitative_traits = a \n"
         "    write_full = 1\n"},
    };
    for (const Case &c : cases) {
        Reporter_TraitValues reporter("tv");
        reporter.configure(parameters_from(c.lines), Configurable::Registry());
        std::ostringstream echoed;
        echoed << reporter.parameters();
        EXPECT_EQ(echoed.str(), c.echo);
    }
}

TEST(ReporterTraitValues, Errors) {
    OutputDirectory out;
    const Configurable::Registry registry;
    EXPECT_EQ(error_of([&] { Reporter_TraitValues("tv").configure(Parameters(), registry); }),
              "[Parameters::value_vector()] Required parameter not found: quantitative_traits");
    // The tag becomes part of a file name, so a separator would lead into another directory. The
    // names "." and ".." contain no separator and need refusing on their own.
    for (const std::string tag : {"a/b", ".", ".."})
        EXPECT_EQ(error_of([&] {
                      Reporter_TraitValues("tv").configure(
                          parameters_from({"quantitative_traits = x", "filetag = " + tag}),
                          registry);
                  }),
                  "[Reporter_TraitValues] filetag is not a plain file name: " + tag);
    // Trait ids also end up in file names and get the same check. It runs over the whole list, as
    // the bad id is the second one.
    EXPECT_EQ(error_of([&] {
                  Reporter_TraitValues("tv").configure(
                      parameters_from({"quantitative_traits = x ../escape"}), registry);
              }),
              "[Reporter_TraitValues] Quantitative trait id is not a plain file name: ../escape");
    // The two lines join into x y x. Output files are named by trait id, so a repeated id would
    // have two columns of results competing for the same file.
    EXPECT_EQ(error_of([&] {
                  Reporter_TraitValues("tv").configure(
                      parameters_from({"quantitative_traits = x y", "quantitative_traits = x"}),
                      registry);
              }),
              "[Reporter_TraitValues] Duplicate quantitative trait id: x");

    Reporter_TraitValues reporter("tv");
    reporter.configure(parameters_from({"quantitative_traits = x", "write_full = 1"}), registry);
    reporter.initialize(out.context());
    // The data claim two organisms but hold one value for x. Two populations against this single
    // entry trigger the count check first; one population lets the column check be reached.
    const PopulationDataPtrs datas = {make_data(2, {}, {{"x", Values{1}}})};
    EXPECT_EQ(error_of([&] { reporter.update(0, PopulationPtrs(2), datas, false); }),
              "[Reporter_TraitValues] Population data size mismatch.");
    EXPECT_EQ(error_of([&] { reporter.update(0, PopulationPtrs(1), datas, false); }),
              "[Reporter_TraitValues] Data size mismatch.");
    const PopulationDataPtrs without = {make_data(1, {}, {{"y", Values{1}}})};
    EXPECT_EQ(error_of([&] { reporter.update(1, PopulationPtrs(1), without, false); }),
              "[TraitValueMap] Quantitative trait id x not found.");

    StartupContext absent;
    absent.output_directory = (out.path() / "absent").string();
    // Initializing with a missing directory does not throw; the mean file is opened at the first
    // update. The data passed there have the wrong column size as well, and the file error comes
    // first.
    Reporter_TraitValues lost("tv");
    lost.configure(parameters_from({"quantitative_traits = x"}), registry);
    lost.initialize(absent);
    EXPECT_EQ(error_of([&] { lost.update(0, PopulationPtrs(1), datas, false); }),
              "[Reporter_TraitValues] Unable to open file trait_values_mean_x.txt");
}

// ---- Reporter_Timer ----

namespace {

// Some processor time, so that consecutive times can differ.
void burn_processor_time() {
    // volatile makes each store observable, so the compiler cannot drop the loop and leave no time
    // spent.
    volatile double sink = 0;
    for (int i = 0; i < 200000; ++i)
        sink = sink + std::sqrt(static_cast<double>(i));
}

} // namespace

// Ten generation calls plus the final one give eleven times. The final time is recorded and
// written, but it stays out of the mean.
TEST(ReporterTimer, RecordsEveryCallAndWritesTheMeanGenerationTime) {
    OutputDirectory out;
    Reporter_Timer timer("timer");
    timer.configure(Parameters(), Configurable::Registry());
    timer.initialize(out.context());
    for (uint64_t generation = 0; generation <= 9; ++generation) {
        burn_processor_time();
        timer.update(generation, PopulationPtrs(), PopulationDataPtrs(), false);
    }
    // Times are held in memory until the final call, so the directory is still empty here.
    EXPECT_EQ(out.files().size(), 0u);
    timer.update(10, PopulationPtrs(), PopulationDataPtrs(), true);

    const std::vector<double> &times = timer.times();
    ASSERT_EQ(times.size(), 11u);
    // Equal neighbours are allowed, because the processor clock may not advance between two calls.
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_LE(times[i - 1], times[i]);
    // The mean of the 9 differences between the 10 generation times: (t9 - t0) / 9.
    EXPECT_DOUBLE_EQ(timer.mean_generation_time(), (times[9] - times[0]) / 9);

    // The real times vary from run to run, so the expected text is built from the recorded values,
    // formatted the way the file is expected to show them.
    std::string expected;
    for (double time : times)
        expected += printed(time) + "\n";
    expected += "mean_generation_time: " + printed((times[9] - times[0]) / 9) + "\n";
    EXPECT_EQ(out.read("timer.txt"), expected);
    EXPECT_TRUE(timer.parameters().empty());
}

// The mean is an error until two calls are recorded. Eleven calls gave nine differences, so two
// calls give none, and the result is nan rather than an error.
TEST(ReporterTimer, TooFewTimes) {
    Reporter_Timer timer("timer");
    EXPECT_EQ(error_of([&] { timer.mean_generation_time(); }),
              "[Reporter_Timer::mean_generation_time()] No times.");
    // Without an output directory the final call writes nothing.
    timer.update(0, PopulationPtrs(), PopulationDataPtrs(), false);
    EXPECT_EQ(error_of([&] { timer.mean_generation_time(); }),
              "[Reporter_Timer::mean_generation_time()] No times.");
    timer.update(1, PopulationPtrs(), PopulationDataPtrs(), true);
    // One generation and the final call: no difference to average.
    EXPECT_TRUE(std::isnan(timer.mean_generation_time()));

    OutputDirectory out;
    Reporter_Timer single("timer");
    single.initialize(out.context());
    single.update(0, PopulationPtrs(), PopulationDataPtrs(), false);
    single.update(1, PopulationPtrs(), PopulationDataPtrs(), true);
    // One line for each of the two times and then the mean, which prints as nan. The size is
    // asserted before the third line is indexed.
    const std::vector<std::string> lines = lines_of(out.read("timer.txt"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "mean_generation_time: nan");

    StartupContext absent;
    absent.output_directory = (out.path() / "absent").string();
    Reporter_Timer lost("timer");
    lost.initialize(absent);
    lost.update(0, PopulationPtrs(), PopulationDataPtrs(), false);
    // The earlier calls succeed with a missing directory, because the file is opened at the final
    // call.
    EXPECT_EQ(error_of([&] { lost.update(1, PopulationPtrs(), PopulationDataPtrs(), true); }),
              "[Reporter_Timer] Unable to open timer.txt");
}

// On Linux /dev/full can be opened, but writing to it reports a full disk. A short text may sit in
// the stream buffer until it is flushed, so checking the open alone would miss the failure.
TEST(ReporterTimer, AFailedWriteIsAnError) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to write to";
    OutputDirectory out;
    // The link takes the name the timer will open, which leads its output to the device without
    // changing the reporter's own path.
    fs::create_symlink("/dev/full", out.path() / "timer.txt");
    Reporter_Timer timer("timer");
    timer.initialize(out.context());
    timer.update(0, PopulationPtrs(), PopulationDataPtrs(), false);
    EXPECT_EQ(error_of([&] { timer.update(1, PopulationPtrs(), PopulationDataPtrs(), true); }),
              "[Reporter_Timer] Unable to write file timer.txt");
}

// ---- Reporter_DeterministicTrajectories ----

namespace {

// The same recursion written in genotype frequencies: after selection the allele-1 frequency is
// (p^2 w2 + p q w1) / w, with w = p^2 w2 + 2 p q w1 + q^2 w0 the mean fitness.
std::vector<std::pair<double, double>> reference_trajectory(double p, double w0, double w1,
                                                            double w2, uint64_t generations) {
    // Holds generations + 1 pairs, each taken before selection acts in that generation. For p =
    // 0.5 and fitnesses 1, 0.95, 0.9 the first pair is (0.5, 0.95), and the next p is (0.225 +
    // 0.2375) / 0.95 = 0.486842. The mean fitness must not be zero, as it is the divisor.
    std::vector<std::pair<double, double>> result;
    for (uint64_t g = 0; g <= generations; ++g) {
        const double q = 1 - p;
        const double mean_fitness = p * p * w2 + 2 * p * q * w1 + q * q * w0;
        result.push_back({p, mean_fitness});
        p = (p * p * w2 + p * q * w1) / mean_fitness;
    }
    return result;
}

// Half a unit of the sixth significant digit of x (what default formatting keeps), plus room
// for the rounding of the two ways of computing it.
double printed_precision(double x) {
    // The logarithm of zero is minus infinity, so zero needs its own small tolerance.
    if (x == 0)
        return 1e-12;
    // For x = 0.37 the floor of the logarithm is -1, so the sixth digit is worth 1e-6 and the
    // tolerance is about 5e-7. For x = 1.1 it is about 5e-6.
    return 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(x))) - 5) + 1e-12;
}

} // namespace

// Compares the written trajectories with the reference over directional selection, heterozygote
// advantage and a run of zero generations.
TEST(ReporterDeterministicTrajectories, ReproducesTheSelectionRecursion) {
    struct Case {
        std::vector<std::string> lines;
        double p0, w0, w1, w2;
        uint64_t generation_count;
    };
    // An additive coefficient s stands for the fitnesses 1, 1 + s and 1 + 2s, so 0.1 gives 1, 1.1
    // and 1.2. The last case has a generation count of 0 and must still write one line, the
    // starting state.
    const std::vector<Case> cases = {
        {{"initial_allele_frequency = 0.01", "additive_selection_coefficient = 0.1"},
         0.01,
         1,
         1.1,
         1.2,
         150},
        {{"initial_allele_frequency = 0.9", "w0 = 0.8", "w1 = 1", "w2 = 0.6"},
         0.9,
         0.8,
         1,
         0.6,
         200},
        {{"initial_allele_frequency = 0.3", "w0 = 1", "w1 = 0.95", "w2 = 0.7"},
         0.3,
         1,
         0.95,
         0.7,
         40},
        {{"initial_allele_frequency = 0.5", "additive_selection_coefficient = -0.05"},
         0.5,
         1,
         0.95,
         0.9,
         0},
    };
    for (const Case &c : cases) {
        OutputDirectory out;
        // The number of generations comes from the demography in the context, so it has to be set
        // before initialize.
        out.context().population_config_generator = counting_demography(c.generation_count);
        Reporter_DeterministicTrajectories reporter("dt");
        reporter.configure(parameters_from(c.lines), Configurable::Registry());
        reporter.initialize(out.context());
        reporter.update(c.generation_count, PopulationPtrs(), PopulationDataPtrs(), false);
        EXPECT_EQ(out.files().size(), 0u); // only the final call writes
        reporter.update(c.generation_count + 1, PopulationPtrs(), PopulationDataPtrs(), true);

        const auto reference = reference_trajectory(c.p0, c.w0, c.w1, c.w2, c.generation_count);
        const auto frequencies =
            lines_of(out.read("deterministic_trajectories_allele_frequencies.txt"));
        const auto fitnesses = lines_of(out.read("deterministic_trajectories_mean_fitnesses.txt"));
        // Generations 0 to the count inclusive, one per line, although the final call passes the
        // count plus one. The lengths are asserted because the loop indexes both files by
        // generation.
        ASSERT_EQ(frequencies.size(), c.generation_count + 1);
        ASSERT_EQ(fitnesses.size(), c.generation_count + 1);
        for (size_t g = 0; g < reference.size(); ++g) {
            const double p = boost::lexical_cast<double>(frequencies[g]);
            const double w = boost::lexical_cast<double>(fitnesses[g]);
            // The file holds rounded text, so the allowed difference is what the printing itself
            // can lose, scaled to the size of the value.
            EXPECT_NEAR(p, reference[g].first, printed_precision(reference[g].first))
                << "generation " << g << " of case p0 = " << c.p0;
            EXPECT_NEAR(w, reference[g].second, printed_precision(reference[g].second))
                << "generation " << g << " of case p0 = " << c.p0;
        }
    }
}

TEST(ReporterDeterministicTrajectories, TrajectoriesMatchTheirTheory) {
    OutputDirectory out;
    out.context().population_config_generator = counting_demography(400);
    // Overdominance: the frequency goes to (w1 - w0) / (2 w1 - w0 - w2) = 0.2 / 0.6.
    Reporter_DeterministicTrajectories heterozygote("het");
    // The start at 0.95 lies far above the equilibrium of 1/3, so the frequency has to fall, and
    // 400 generations are enough for it to print as 0.333333.
    heterozygote.configure(
        parameters_from({"initial_allele_frequency = 0.95", "w0 = 0.8", "w1 = 1", "w2 = 0.6"}),
        Configurable::Registry());
    heterozygote.initialize(out.context());
    // A single final call is enough: the trajectory is computed from the parameters and the
    // generation count, not gathered from earlier updates.
    heterozygote.update(401, PopulationPtrs(), PopulationDataPtrs(), true);
    const auto frequencies =
        lines_of(out.read("deterministic_trajectories_allele_frequencies.txt"));
    ASSERT_EQ(frequencies.size(), 401u);
    EXPECT_EQ(frequencies.front(), "0.95");
    EXPECT_EQ(frequencies.back(), printed(1.0 / 3));

    // Neutrality: nothing changes.
    OutputDirectory neutral_out;
    // The file names do not contain the object id, so a second reporter needs a directory of its
    // own. A count of 9 gives the ten lines expected below.
    neutral_out.context().population_config_generator = counting_demography(9);
    Reporter_DeterministicTrajectories neutral("neutral");
    neutral.configure(
        parameters_from({"initial_allele_frequency = 0.37", "additive_selection_coefficient = 0"}),
        Configurable::Registry());
    neutral.initialize(neutral_out.context());
    neutral.update(10, PopulationPtrs(), PopulationDataPtrs(), true);
    std::string unchanged, ones;
    for (int i = 0; i < 10; ++i) {
        unchanged += "0.37\n";
        ones += "1\n";
    }
    EXPECT_EQ(neutral_out.read("deterministic_trajectories_allele_frequencies.txt"), unchanged);
    EXPECT_EQ(neutral_out.read("deterministic_trajectories_mean_fitnesses.txt"), ones);
}

TEST(ReporterDeterministicTrajectories, EchoGivesTheFitnesses) {
    std::ostringstream unconfigured;
    unconfigured << Reporter_DeterministicTrajectories("u").parameters();
    EXPECT_EQ(unconfigured.str(),
              "    initial_allele_frequency = 0\n    w0 = 0\n    w1 = 0\n    w2 = 0\n");

    Reporter_DeterministicTrajectories reporter("dt");
    reporter.configure(parameters_from({"initial_allele_frequency = 0.25",
                                        "additive_selection_coefficient = 0.5"}),
                       Configurable::Registry());
    std::ostringstream echoed;
    echoed << reporter.parameters();
    // The coefficient is echoed as the fitnesses it leads to, 1, 1.5 and 2, and is not itself
    // repeated. The echo therefore uses the w0, w1, w2 form, which configure also accepts.
    EXPECT_EQ(echoed.str(), "    initial_allele_frequency = 0.25\n    w0 = 1\n    w1 = 1.5\n"
                            "    w2 = 2\n");

    // Reading the echo back gives the same reporter.
    Reporter_DeterministicTrajectories again("dt");
    again.configure(reporter.parameters(), Configurable::Registry());
    std::ostringstream echoed_again;
    echoed_again << again.parameters();
    EXPECT_EQ(echoed_again.str(), echoed.str());
}

TEST(ReporterDeterministicTrajectories, Errors) {
    const Configurable::Registry registry;
    struct Case {
        std::vector<std::string> lines;
        std::string message;
    };
    // Frequencies outside 0 to 1 and negative fitnesses are refused. Values in messages carry 17
    // significant digits, so -0.1 shows its binary rounding while 1.5 is exact. In the last case
    // w1 = 0.4 passes and w2 = 1 - 1.2 is the first to fail. Without a coefficient the three
    // fitnesses become required.
    const std::vector<Case> cases = {
        {{"w0 = 1", "w1 = 1", "w2 = 1"},
         "[Parameters::value()] Required parameter not found: initial_allele_frequency"},
        {{"initial_allele_frequency = 0.5"},
         "[Parameters::value()] Required parameter not found: w0"},
        {{"initial_allele_frequency = 0.5", "w0 = 1", "w1 = 1"},
         "[Parameters::value()] Required parameter not found: w2"},
        {{"initial_allele_frequency = 1.5", "additive_selection_coefficient = 0"},
         "[Reporter_DeterministicTrajectories] Invalid initial_allele_frequency: 1.5"},
        {{"initial_allele_frequency = -0.1", "additive_selection_coefficient = 0"},
         "[Reporter_DeterministicTrajectories] Invalid initial_allele_frequency: "
         "-0.10000000000000001"},
        {{"initial_allele_frequency = 0.5", "w0 = 1", "w1 = -1", "w2 = 1"},
         "[Reporter_DeterministicTrajectories] Invalid fitness w1: -1"},
        {{"initial_allele_frequency = 0.5", "additive_selection_coefficient = -0.6"},
         "[Reporter_DeterministicTrajectories] Invalid fitness w2: -0.19999999999999996"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(error_of([&] {
                      Reporter_DeterministicTrajectories("dt").configure(parameters_from(c.lines),
                                                                         registry);
                  }),
                  c.message);

    OutputDirectory out;
    Reporter_DeterministicTrajectories reporter("dt");
    reporter.configure(
        parameters_from({"initial_allele_frequency = 0.5", "additive_selection_coefficient = 0"}),
        registry);
    // The missing generator is reported by initialize, before any update, since without it the
    // length of the trajectory is unknown.
    EXPECT_EQ(error_of([&] { reporter.initialize(out.context()); }),
              "[Reporter_DeterministicTrajectories] No population config generator.");

    StartupContext absent;
    absent.output_directory = (out.path() / "absent").string();
    absent.population_config_generator = counting_demography(2);
    // The same reporter can be initialized after the failed attempt. The missing directory goes
    // unnoticed until the final call opens the frequency file.
    reporter.initialize(absent);
    EXPECT_EQ(error_of([&] { reporter.update(3, PopulationPtrs(), PopulationDataPtrs(), true); }),
              "[Reporter_DeterministicTrajectories] Unable to open file "
              "deterministic_trajectories_allele_frequencies.txt");
}
