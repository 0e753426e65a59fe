/*
 * Exercises the trait classes by configuring them from text parameters, running them on small
 * hand-built populations, and comparing the stored values, the echoed settings and the exact error
 * messages. A test usually configures an object against the fixture's registry, initializes it
 * where it needs a context, puts genotypes or source values into a population, calls
 * calculate_trait_values() and reads the result back under the trait's id. Objects refer to each
 * other by id, so whatever a parameter line names must be registered before the line is
 * configured. Random behaviour is checked by reseeding the shared generator and replaying the
 * draws in the same order. The thread count is shared state too, so tests that change it put the
 * default back at the end.
 */
#include "traits/QuantitativeTraitImplementation.hpp"

#include "TraitFixtures.hpp"
#include "app/ObjectFactory.hpp"
#include "core/StartupContext.hpp"
#include "core/Threads.hpp"
#include "random/Random.hpp"
#include "support/TestSupport.hpp"
#include "traits/FitnessFunctionImplementation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

using namespace trait_fixtures;

using test_support::read_file;
using test_support::TemporaryDirectory;

namespace {

// Tests reseed with this same value to rewind the generator and replay what a trait has just
// drawn, so the trait run and the replay must both start from it.
const unsigned int test_seed = 4242;

// A registry with loci L1 (chromosome 1, position 100) and L2 (chromosome 2, position 5).
class TraitTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each TEST_F, so registry, loci and context start
    // afresh, but the random generator is shared by the whole process. Reseeding it here keeps a
    // test's draws independent of which tests ran earlier.
    void SetUp() override {
        Random::seed(test_seed);
        l1 = configured<Locus>("L1", parameters_from({"chromosome = 1", "position = 100"}),
                               registry);
        l2 = configured<Locus>("L2", parameters_from({"chromosome = 2", "position = 5"}), registry);
        add(registry, l1);
        add(registry, l2);
    }

    // Makes a distribution through the factory, configures it and registers it under its id. Tests
    // mostly ignore the returned pointer and name the id in later parameter lines such as
    // "effect_size_distribution = two", so this call has to come before those lines are
    // configured.
    Random::DistributionPtr distribution(const std::string &keyword, const std::string &id,
                                         const std::vector<std::string> &settings) {
        // The keyword has to name a Distribution class: for another class the cast gives null,
        // which the next line would dereference.
        auto result = std::dynamic_pointer_cast<Random::Distribution>(create_object(keyword, id));
        result->configure(parameters_from(settings), registry);
        add(registry, result);
        return result;
    }

    Configurable::Registry registry;
    LocusPtr l1;
    LocusPtr l2;
    StartupContext context; // no output directory unless a test sets one
};

// g10 and g01 hold the same two alleles in opposite order and both have an allele count of 1.
// Tests mix them to show that a trait looks at the count (0, 1 or 2) and not at which side carries
// the allele.
const Genotype g00 = genotype_make_pair(0, 0);
const Genotype g10 = genotype_make_pair(1, 0);
const Genotype g01 = genotype_make_pair(0, 1);
const Genotype g11 = genotype_make_pair(1, 1);

} // namespace

TEST(TraitFactory, EveryKeywordMakesItsClass) {
    for (const char *keyword :
         {"QuantitativeTrait_PopulationComposite", "QuantitativeTrait_GenerationComposite",
          "QuantitativeTrait_SingleLocusFitness", "QuantitativeTrait_IndependentLoci",
          "QTLEffectGenerator", "QuantitativeTrait_Expression", "QuantitativeTrait_Alternator",
          "FitnessFunction_Trivial", "FitnessFunction_Optimum",
          "FitnessFunction_TruncationSelection"}) {
        ConfigurablePtr object = create_object(keyword, "x");
        // ASSERT ends the test on a null object, because the lines below dereference it.
        ASSERT_TRUE(object) << keyword;
        EXPECT_EQ(object->class_name(), keyword);
        EXPECT_EQ(object->object_id(), "x");
        // The generator produces QTL effects for a trait to use and is not checked as a trait
        // itself. The fitness functions are, since they store values under their id like the other
        // traits.
        if (std::string(keyword) != "QTLEffectGenerator") {
            EXPECT_TRUE(std::dynamic_pointer_cast<QuantitativeTrait>(object)) << keyword;
        }
    }
}

// ---- QTLEffect ----

TEST_F(TraitTest, QTLEffectTextRoundTripsAndDefaultsToPlaceholder) {
    const QTLEffect placeholder;
    EXPECT_EQ(placeholder.locus.object_id(), "id_dummy");
    EXPECT_EQ(placeholder.locus.chromosome_pair_index, 0u);
    EXPECT_EQ(placeholder.locus.position, 0u);
    EXPECT_EQ(placeholder.effects, (std::vector<double>{0, 0, 0}));

    // The text form is a locus id followed by exactly three effects, where effect i belongs to an
    // allele count of i. The id is looked up in the registry, so the effect carries the chromosome
    // and position of L2 and not just its name.
    const QTLEffect effect("L2 0 0.25 -1.5", registry);
    EXPECT_EQ(effect.locus, *l2);
    EXPECT_EQ(effect.locus.object_id(), "L2");
    EXPECT_EQ(effect.effects, (std::vector<double>{0, 0.25, -1.5}));
    EXPECT_EQ(effect.configuration(), "L2 0 0.25 -1.5");

    // In turn: an effect too few, an effect that is not a number, an effect too many, and no text
    // at all. L1 is registered, so the form of the line is what gets refused, and the message
    // repeats the whole line.
    for (const char *bad : {"L1 0 1", "L1 0 1 x", "L1 0 1 2 3", ""})
        EXPECT_EQ(error_of([&] { QTLEffect(bad, registry); }),
                  std::string("[QTLEffect] Invalid qtl: ") + bad);
    // Here the form is right but the id is unknown, so the registry's own message comes through
    // instead of the "Invalid qtl" one.
    EXPECT_EQ(error_of([&] { QTLEffect("nope 0 1 2", registry); }),
              Configurable::Registry::not_found_message("nope"));
}

// ---- QuantitativeTrait_IndependentLoci ----

TEST_F(TraitTest, IndependentLociSumsTheEffectOfEachAlleleCount) {
    auto trait = configured<QuantitativeTrait_IndependentLoci>(
        "qt", parameters_from({"qtl = L1 0 0.5 1", "qtl = L2 -1 0 4"}), registry);
    trait->initialize(context);
    EXPECT_EQ(trait->loci(), (Loci{*l1, *l2}));

    PopulationDataPtr data = population_data(4);
    // Entry k of each vector is the genotype of organism k, so the two vectors have to be read
    // column by column: organism 1 has g10 at L1 and g00 at L2.
    set_genotypes(data, *l1, {g00, g10, g11, g01});
    set_genotypes(data, *l2, {g00, g00, g11, g10});
    trait->calculate_trait_values(data);
    // Each expected value is the L1 effect plus the L2 effect. Organism 1 has counts 1 and 0,
    // giving 0.5 - 1 = -0.5; organism 2 has counts 2 and 2, giving 1 + 4 = 5. The effect for count
    // 0 at L2 is -1, so carrying no allele still contributes to the sum.
    EXPECT_EQ(values(data, "qt"), (std::vector<double>{0 - 1, 0.5 - 1, 1 + 4, 0.5 + 0}));
}

TEST_F(TraitTest, IndependentLociGenotypeErrors) {
    auto trait = configured<QuantitativeTrait_IndependentLoci>(
        "qt", parameters_from({"qtl = L1 0 1 2", "qtl = L2 0 1 2"}), registry);
    trait->initialize(context);

    // L2 is missing: no value is added for L1 before the check fails.
    PopulationDataPtr missing = population_data(2);
    set_genotypes(missing, *l1, {g11, g11});
    EXPECT_EQ(error_of([&] { trait->calculate_trait_values(missing); }),
              "[QuantitativeTrait_IndependentLoci] Invalid genotype map: locus (2,5) not found.");
    // The vector is already stored under the trait's id when the check fails. Had L1 been summed
    // first, g11 would have left a 2 for each organism, so the zeros show that all loci are looked
    // up before anything is added.
    EXPECT_EQ(values(missing, "qt"), (std::vector<double>{0, 0}));

    PopulationDataPtr short_vector = population_data(3);
    set_genotypes(short_vector, *l1, {g11, g11, g11});
    // L1 has a genotype for all three organisms and L2 for just two, so the length has to be
    // checked at each locus and not merely at the first.
    set_genotypes(short_vector, *l2, {g11, g11});
    EXPECT_EQ(error_of([&] { trait->calculate_trait_values(short_vector); }),
              "[QuantitativeTrait_IndependentLoci] Genotype vector sizes don't match.");

    PopulationDataPtr third_allele = population_data(2);
    // Alleles 1 and 2 add up to a count of 3, one past the end of the three-entry effects vector.
    // The count must be refused before it is used as an index.
    set_genotypes(third_allele, *l1, {g00, genotype_make_pair(1, 2)});
    set_genotypes(third_allele, *l2, {g00, g00});
    EXPECT_EQ(error_of([&] { trait->calculate_trait_values(third_allele); }),
              "[QuantitativeTrait_IndependentLoci] Allele count 3 out of range 0-2 at locus "
              "(1,100)");
}

TEST_F(TraitTest, IndependentLociEnvironmentalNoise) {
    const size_t n = 20000;
    PopulationDataPtr data = population_data(n);
    // Every organism has count 2 at L1 and so a genetic value of 3 in both traits below.
    // Subtracting 3 from a noisy value leaves the environmental part alone.
    set_genotypes(data, *l1, std::vector<Genotype>(n, g11));

    // Without variance, no random number is drawn.
    auto quiet = configured<QuantitativeTrait_IndependentLoci>(
        "quiet", parameters_from({"qtl = L1 0 1 3"}), registry);
    quiet->initialize(context);
    Random::seed(test_seed);
    quiet->calculate_trait_values(data);
    // This draw follows the trait's run from the same seed, and the check below compares it with
    // the very first draw after that seed. They agree if the trait left the generator where it
    // was.
    const double next_draw = Random::uniform_01();
    Random::seed(test_seed);
    EXPECT_EQ(next_draw, Random::uniform_01());
    EXPECT_EQ(values(data, "quiet"), std::vector<double>(n, 3));

    // With variance 4: one normal draw per organism, in organism order, after the genetic
    // value; the same draws again from an independent normal distribution.
    auto noisy = configured<QuantitativeTrait_IndependentLoci>(
        "noisy", parameters_from({"qtl = L1 0 1 3", "environmental_variance = 4"}), registry);
    noisy->initialize(context);
    Random::seed(test_seed);
    noisy->calculate_trait_values(data);
    const double after_trait = Random::uniform_01();
    Random::seed(test_seed);
    // The third argument is the variance, matching environmental_variance = 4 and not a standard
    // deviation of 2. The replay works because the generator was reseeded on the line before.
    Random::DistributionPtr normal = Random::create_normal_distribution("check", 0, 4);
    const std::vector<double> noisy_values = values(data, "noisy");
    double sum = 0;
    double squares = 0;
    for (size_t k = 0; k < n; ++k) {
        // Exact equality holds because the expected value is formed the same way, genetic value
        // first and then the draw. ASSERT stops at the first mismatch, since one draw out of step
        // would make the following ones differ as well.
        ASSERT_EQ(noisy_values[k], 3 + normal->random_value()) << k;
        sum += noisy_values[k] - 3;
        squares += (noisy_values[k] - 3) * (noisy_values[k] - 3);
    }
    // After n replayed draws the generator must stand where the trait left it, so the trait used
    // no randomness beyond one draw per organism.
    EXPECT_EQ(after_trait, Random::uniform_01());
    // Sample variance of 20000 draws of N(0, 4): standard error 4 * sqrt(2 / n) = 0.04;
    // 5 standard errors allowed. The mean: standard error 2 / sqrt(n) = 0.014, 5 allowed.
    const double mean = sum / n;
    EXPECT_NEAR(squares / n - mean * mean, 4.0, 0.2);
    EXPECT_NEAR(mean, 0.0, 0.07);
}

TEST_F(TraitTest, IndependentLociEchoesExplicitQTLAndGeneratorsOnly) {
    // Three listed loci yield three generated QTL, which with the two explicit lines of the trait
    // make the five effects expected after initialization.
    auto list = configured<LocusList>(
        "list",
        parameters_from({"chromosome:position = 1 10", "chromosome:position = 1 20",
                         "chromosome:position = 3 30"}),
        registry);
    add(registry, list);
    distribution("Distribution_Constant", "two", {"value = 2"});
    add(registry,
        configured<QTLEffectGenerator>(
            "gen", parameters_from({"locus_list = list", "effect_size_distribution = two"}),
            registry));
    auto trait = configured<QuantitativeTrait_IndependentLoci>(
        "qt", parameters_from({"qtl = L1 0 0.5 1", "qtl = L2 0 1 2", "qtl_effect_generator = gen"}),
        registry);
    trait->initialize(context);
    ASSERT_EQ(trait->qtl_effects().size(), 5u);

    // The generated QTL are represented by the generator's id alone. If they were also listed as
    // "qtl" lines, a trait configured from these parameters would get them twice, once as text and
    // once from the generator.
    const Parameters parameters = trait->parameters();
    EXPECT_EQ(parameters.values("qtl"), (std::vector<std::string>{"L1 0 0.5 1", "L2 0 1 2"}));
    EXPECT_EQ(parameters.values("qtl_effect_generator"), (std::vector<std::string>{"gen"}));
    EXPECT_EQ(parameters.value<double>("environmental_variance"), 0);

    // The echo covers the objects the trait depends on, directly or through its generator.
    // "id_dummy_zero" shows up because gen was given no dominance distribution and falls back to
    // that constant one.
    const std::string text = echo(*trait);
    EXPECT_NE(text.find("Locus L1\n"), std::string::npos);
    EXPECT_NE(text.find("Locus L2\n"), std::string::npos);
    EXPECT_NE(text.find("LocusList list\n"), std::string::npos);
    EXPECT_NE(text.find("QTLEffectGenerator gen\n"), std::string::npos);
    EXPECT_NE(text.find("Distribution_Constant id_dummy_zero\n"), std::string::npos);
    // The position matters as well as the presence: the generator comes before the trait, so its
    // id has been introduced by the time the trait's "qtl_effect_generator" line mentions it.
    EXPECT_LT(text.find("QTLEffectGenerator gen\n"),
              text.find("QuantitativeTrait_IndependentLoci qt\n"));

    // A second initialization draws the generated QTL again instead of adding more.
    trait->initialize(context);
    EXPECT_EQ(trait->qtl_effects().size(), 5u);
}

TEST_F(TraitTest, IndependentLociWritesTheQTLFileOfTheLastInitializedTrait) {
    TemporaryDirectory directory(false);
    // Setting an output directory is what makes initialize() write the QTL file. In the fixture's
    // default context it is not set.
    context.output_directory = directory.path().string();
    auto list =
        configured<LocusList>("list", parameters_from({"chromosome:position = 3 30"}), registry);
    add(registry, list);
    distribution("Distribution_Constant", "two", {"value = 2"});
    distribution("Distribution_Constant", "half", {"value = 0.5"});
    add(registry, configured<QTLEffectGenerator>(
                      "gen",
                      parameters_from({"locus_list = list", "effect_size_distribution = two",
                                       "dominance_distribution = half"}),
                      registry));
    auto first = configured<QuantitativeTrait_IndependentLoci>(
        "first", parameters_from({"qtl = L2 0 0.5 1.25", "qtl_effect_generator = gen"}), registry);
    first->initialize(context);
    const std::filesystem::path file = directory.path() / "qt_independent_loci.qtl.txt";
    // Explicit QTL come first, then the generated ones, whose ids are built from the list id and
    // the index. With size 2 and dominance 0.5 the generated effects are 0, (1 + 0.5) * 2 = 3 and
    // 2 * 2 = 4.
    EXPECT_EQ(read_file(file), "# id chromosome position e0 e1 e2\n"
                               "L2 2 5 0 0.5 1.25\n"
                               "list[0] 3 30 0 3 4\n");

    auto second = configured<QuantitativeTrait_IndependentLoci>(
        "second", parameters_from({"qtl = L1 1 2 3"}), registry);
    // The file name does not contain the trait's id, so this initialization replaces what the
    // first trait wrote: the expected text below has no line left from it.
    second->initialize(context);
    EXPECT_EQ(read_file(file), "# id chromosome position e0 e1 e2\n"
                               "L1 1 100 1 2 3\n");

    // A missing output directory is reported and not created. The message gives the full path,
    // which is why the expected text is built from the same path object.
    context.output_directory = (directory.path() / "no_such_directory").string();
    EXPECT_EQ(
        error_of([&] { second->initialize(context); }),
        "[QuantitativeTrait_IndependentLoci] Unable to open file " +
            (directory.path() / "no_such_directory" / "qt_independent_loci.qtl.txt").string());

    // A file that opens but takes no data (no space left) is an error, not a record.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to write to";
    // The earlier file has to go first, because creating a symlink fails when the name exists.
    // Opening /dev/full through the link succeeds and writing to it fails for lack of space. With
    // output this short the stream may hold it in its buffer until a flush or close, so the
    // failure can surface as late as that.
    std::filesystem::remove(file);
    std::filesystem::create_symlink("/dev/full", file);
    context.output_directory = directory.path().string();
    EXPECT_EQ(error_of([&] { second->initialize(context); }),
              "[QuantitativeTrait_IndependentLoci] Unable to write file " + file.string());
}

TEST_F(TraitTest, IndependentLociBuiltInCodeKeepsItsEffectsAsExplicitQTL) {
    // Built by constructor, without configure(). Initialization draws generated QTL anew, so it
    // must not drop effects that were passed in directly; they have to survive and be reported as
    // "qtl" lines. Counts 1, 0 and 2 below then give 1, 0 and 2.
    QuantitativeTrait_IndependentLoci trait("male", {QTLEffect(*l1, {0, 1, 2})}, 0);
    trait.initialize(context);
    EXPECT_EQ(trait.loci(), Loci{*l1});
    EXPECT_EQ(trait.parameters().values("qtl"), (std::vector<std::string>{"L1 0 1 2"}));
    PopulationDataPtr data = population_data(3);
    set_genotypes(data, *l1, {g10, g00, g11});
    trait.calculate_trait_values(data);
    EXPECT_EQ(values(data, "male"), (std::vector<double>{1, 0, 2}));
}

// Selection runs compute this trait every generation for every organism; 100 QTL on 1000
// organisms over 200 generations has to stay well under a second.
TEST_F(TraitTest, IndependentLociIsFastOnManyQTL) {
    std::vector<std::string> qtl_lines;
    const size_t qtl_count = 100;
    const size_t n = 1000;
    PopulationDataPtr data = population_data(n);
    std::vector<Genotype> genotypes(n);
    // The index (k + q) % 4 moves one step per locus, so over 100 loci each organism passes
    // through the pattern 25 times whatever its starting point. Effects of 0, 0.5 and 1 add
    // without rounding, which allows the exact comparison at the end.
    const Genotype pattern[] = {g00, g10, g11, g01};
    for (size_t q = 0; q < qtl_count; ++q) {
        auto locus =
            std::make_shared<Locus>("q" + std::to_string(q), 0, static_cast<uint32_t>(q * 10));
        add(registry, locus);
        qtl_lines.push_back("qtl = " + locus->object_id() + " 0 0.5 1");
        for (size_t k = 0; k < n; ++k)
            genotypes[k] = pattern[(k + q) % 4];
        set_genotypes(data, *locus, genotypes);
    }
    Parameters parameters;
    for (const std::string &line : qtl_lines)
        parameters.parse(line);
    auto trait = configured<QuantitativeTrait_IndependentLoci>("qt", parameters, registry);
    trait->initialize(context);

    const auto start = std::chrono::steady_clock::now();
    for (int generation = 0; generation < 200; ++generation) {
        // A trait id can be stored once per map; a second calculation without clearing would fail
        // with "Quantitative trait id already used". The clearing is part of the measured time.
        data->trait_values->clear();
        trait->calculate_trait_values(data);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Each organism sees the four genotypes 25 times each: 25 * (0 + 0.5 + 1 + 0.5).
    EXPECT_EQ(values(data, "qt"), std::vector<double>(n, 50));
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Clang reports sanitizers through __has_feature, while GCC defines __SANITIZE_THREAD__ and
// __SANITIZE_ADDRESS__. The two conditions are nested because a compiler without __has_feature
// could not parse the call if it stood in the same #if as the defined() test.
#define VARSK_TRAIT_TEST_UNDER_TSAN 1
#endif
#endif
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(VARSK_TRAIT_TEST_UNDER_TSAN)
    // The tight limit applies just to builds with NDEBUG and no detected sanitizer, where the
    // timing says something about the summing loop itself.
    EXPECT_LT(seconds, 1.0);
#else
    EXPECT_LT(seconds, 10.0); // unoptimized or instrumented builds
#endif
}

// Populations large enough to be summed in parallel blocks: the values are those of one
// thread, bit for bit, and a bad allele count is the one a locus-by-locus pass meets first.
TEST_F(TraitTest, IndependentLociGivesTheSameValuesAndErrorsOnEveryThreadCount) {
    const size_t qtl_count = 20, n = 60000;
    PopulationDataPtr data = population_data(n);
    Parameters parameters;
    std::vector<LocusPtr> loci;
    std::vector<std::vector<double>> effects;
    const Genotype pattern[] = {g00, g10, g11, g01, g10};
    for (size_t q = 0; q < qtl_count; ++q) {
        auto locus = std::make_shared<Locus>("p" + std::to_string(q), 0, static_cast<uint32_t>(q));
        add(registry, locus);
        loci.push_back(locus);
        // Effects whose sums round differently when added in another order.
        parameters.parse("qtl = " + locus->object_id() + " 0 " + std::to_string(0.1 * (q + 1)) +
                         " " + std::to_string(1.0 / (q + 3)));
        // The trait reads its effects from text, and std::to_string writes six decimals, so 1.0 /
        // 3 reaches it as 0.333333. Parsing the same text back gives the hand calculation
        // identical doubles; the unrounded values would make the exact comparison fail.
        effects.push_back({0, std::stod(std::to_string(0.1 * (q + 1))),
                           std::stod(std::to_string(1.0 / (q + 3)))});
        std::vector<Genotype> genotypes(n);
        for (size_t k = 0; k < n; ++k)
            genotypes[k] = pattern[(k * 7 + q * 3) % 5];
        set_genotypes(data, *locus, genotypes);
    }
    auto trait = configured<QuantitativeTrait_IndependentLoci>("qt", parameters, registry);
    trait->initialize(context);

    // Runs the same trait on the same genotypes with a given thread count. The values are cleared
    // first because the trait's id may be stored once per map.
    auto values_with = [&](int threads) {
        Threads::set_count(threads);
        data->trait_values->clear();
        trait->calculate_trait_values(data);
        return values(data, "qt");
    };
    const int default_threads = Threads::default_count();
    const std::vector<double> one = values_with(1);
    // Floating-point addition depends on order, so this sum has to run in locus order to match
    // exactly. It also ties the one-thread result, the baseline for the other counts, to something
    // computed outside the trait. For k = 0 the genotype index (k * 7 + q * 3) % 5 reduces to (q *
    // 3) % 5.
    double expected_first = 0; // organism 0 by hand, in locus order
    for (size_t q = 0; q < qtl_count; ++q)
        expected_first += effects[q][static_cast<size_t>(genotype_sum(pattern[(q * 3) % 5]))];
    EXPECT_EQ(one[0], expected_first);
    for (int threads : {2, 5, 16})
        EXPECT_TRUE(values_with(threads) == one) << threads << " threads";

    // Allele counts of 3 late in locus 2 and early in locus 7: locus 2 is reported.
    for (const auto &[q, k] : {std::pair<size_t, size_t>{7, 10}, {2, n - 5}}) {
        // This is a copy, so one genotype is changed and the whole vector is stored again. The
        // faults are placed to tell the orders apart: organism 10 at locus 7 lies near the start
        // of the population and organism 59995 at locus 2 near its end. A pass over organisms
        // would meet locus 7 first, a pass over loci meets locus 2.
        std::vector<Genotype> genotypes = data->genotypes->get(*loci[q])->genotypes;
        genotypes[k] = genotype_make_pair(2, 1);
        set_genotypes(data, *loci[q], genotypes);
    }
    for (int threads : {1, 2, 5, 16}) {
        Threads::set_count(threads);
        data->trait_values->clear();
        EXPECT_EQ(error_of([&] { trait->calculate_trait_values(data); }),
                  "[QuantitativeTrait_IndependentLoci] Allele count 3 out of range 0-2 at locus " +
                      [&] {
                          std::ostringstream os;
                          os << *loci[2];
                          return os.str();
                      }())
            << threads << " threads";
    }
    // The count applies beyond this test, so the default is put back for those that follow.
    Threads::set_count(default_threads);
}

// Genetic values summed organism by organism, in any order and on any thread, as the
// genotypes are made: the trait takes them and adds only its environmental part, and the values
// are those of its own sums, bit for bit. A sum that meets a refused allele count leaves
// nothing, so that the trait sums again and reports it as ever.
TEST_F(TraitTest, IndependentLociTakesOrganismSumsBitForBit) {
    const size_t qtl_count = 13, n = 3000;
    Parameters parameters;
    std::vector<LocusPtr> loci;
    const Genotype pattern[] = {g00, g10, g11, g01, g10, g11, g01};
    PopulationDataPtr reference = population_data(n);
    // The map holds shared pointers to vectors that are given their full size up front. The
    // threads below then write separate elements, and no vector is resized while others use it.
    GenotypeMap made_genotypes; // filled organism by organism below
    for (size_t q = 0; q < qtl_count; ++q) {
        auto locus = std::make_shared<Locus>("s" + std::to_string(q), 0, static_cast<uint32_t>(q));
        add(registry, locus);
        loci.push_back(locus);
        parameters.parse("qtl = " + locus->object_id() + " " + std::to_string(-0.3 * q) + " " +
                         std::to_string(0.1 * (q + 1)) + " " + std::to_string(1.0 / (q + 3)));
        std::vector<Genotype> genotypes(n);
        for (size_t k = 0; k < n; ++k)
            genotypes[k] = pattern[(k * 5 + q * 3) % 7];
        set_genotypes(reference, *locus, genotypes);
        made_genotypes[*locus] = std::make_shared<GenotypeData>();
        made_genotypes[*locus]->genotypes.resize(n);
    }
    parameters.parse("environmental_variance = 2");
    auto trait = configured<QuantitativeTrait_IndependentLoci>("qt", parameters, registry);
    trait->initialize(context);
    // Environmental variance is 2 here, so the expected values include noise. The later run
    // reseeds in the same way to get the same draws.
    Random::seed(test_seed);
    trait->calculate_trait_values(reference);
    const std::vector<double> expected = values(reference, "qt");

    // Organisms in a scattered order on four threads, each genotyped just before its sum.
    auto made_data = [&](const std::vector<Genotype> &late_fault) {
        PopulationDataPtr data = population_data(n);
        // The sums object is created before the genotypes for this population are written. It
        // therefore has to read organism k's genotypes when add(k) is called and not copy them
        // here.
        std::unique_ptr<QuantitativeTrait::OrganismSums> sums =
            trait->organism_sums(made_genotypes, n);
        EXPECT_TRUE(sums);
        // EXPECT does not stop the function, and ASSERT cannot be used in a lambda that returns a
        // value, so a null result is left by hand before it is dereferenced.
        if (!sums)
            return data;
        Threads::set_count(4);
        Threads::parallel_for(n, 7, [&](size_t j) {
            // Because 1237 and 3000 share no factor, this maps the indices one to one: j = 1, 2, 3
            // gives k = 1237, 2474, 711. Each organism is handled exactly once, so no two threads
            // touch the same element.
            const size_t k = (j * 1237) % n; // 1237 is prime to 3000
            for (size_t q = 0; q < qtl_count; ++q)
                made_genotypes[*loci[q]]->genotypes[k] =
                    q == 4 && k == 1999 && !late_fault.empty() ? late_fault[0]
                                                                : pattern[(k * 5 + q * 3) % 7];
            // All loci of organism k must be written by now, since the sum reads each of them.
            sums->add(k);
        });
        Threads::set_count(Threads::default_count());
        // Called once every organism has been added, with the parallel loop finished. It puts the
        // sums into the population's genetic_values under the trait's id, or nothing if some sum
        // met a refused count.
        sums->finish(*data);
        // The genotypes go into the population as well, because the trait falls back to them when
        // no finished sums are waiting for it.
        for (const auto &entry : made_genotypes)
            set_genotypes(data, entry.first, entry.second->genotypes);
        return data;
    };
    PopulationDataPtr data = made_data({});
    // Without this check the comparison below could pass on the trait's own sums, and the shortcut
    // would go untested.
    ASSERT_TRUE(data->genetic_values && data->genetic_values->count("qt"));
    Random::seed(test_seed);
    trait->calculate_trait_values(data);
    EXPECT_TRUE(values(data, "qt") == expected);
    EXPECT_EQ(data->genetic_values->count("qt"), 0u); // taken, not kept

    // Alleles 2 and 1 make a count of 3. Calculating the trait then sums from the genotypes and
    // raises the usual error. The loci were built with chromosome index 0, which messages print
    // counted from one, so locus 4 at position 4 appears as (1,4).
    PopulationDataPtr faulty = made_data({genotype_make_pair(2, 1)});
    EXPECT_FALSE(faulty->genetic_values && faulty->genetic_values->count("qt"));
    EXPECT_EQ(error_of([&] { trait->calculate_trait_values(faulty); }),
              "[QuantitativeTrait_IndependentLoci] Allele count 3 out of range 0-2 at locus "
              "(1,4)");

    // Without the genotypes of every QTL there are no sums to form.
    GenotypeMap partial = made_genotypes;
    // The erase acts on a copy of the map, so the next check still has every locus. That one asks
    // for 3001 organisms where the vectors hold 3000. Both requests give a null pointer and not an
    // error, leaving the caller to do without prepared sums.
    partial.erase(*loci[5]);
    EXPECT_FALSE(trait->organism_sums(partial, n));
    EXPECT_FALSE(trait->organism_sums(made_genotypes, n + 1));
}

// ---- QTLEffectGenerator ----

TEST_F(TraitTest, GeneratorEffectsFromConstantSizeAndDominance) {
    auto list = configured<LocusList>(
        "list", parameters_from({"chromosome:position = 1 10", "chromosome:position = 2 20"}),
        registry);
    add(registry, list);
    distribution("Distribution_Constant", "two", {"value = 2"});
    distribution("Distribution_Constant", "half", {"value = 0.5"});

    auto dominant = configured<QTLEffectGenerator>(
        "dominant",
        parameters_from({"locus_list = list", "effect_size_distribution = two",
                         "dominance_distribution = half"}),
        registry);
    auto additive = configured<QTLEffectGenerator>(
        "additive", parameters_from({"locus_list = list", "effect_size_distribution = two"}),
        registry);
    // generate_qtl_effects() appends to the vector it is given, so two calls on a list of two loci
    // leave four effects: the first two from the dominant generator, the last two from the
    // additive one.
    QTLEffects effects;
    dominant->generate_qtl_effects(effects);
    additive->generate_qtl_effects(effects);
    ASSERT_EQ(effects.size(), 4u);
    // With size a and dominance h the effects are 0, (1 + h) * a and 2 * a. For a = 2 that is {0,
    // 3, 4} when h = 0.5 and {0, 2, 4} when h = 0, the default that makes the middle value lie
    // halfway.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(effects[i].locus, (*list)[i % 2]);
        EXPECT_EQ(effects[i].locus.object_id(), list->generated_id(i % 2));
        const std::vector<double> expected =
            i < 2 ? std::vector<double>{0, 3, 4} : std::vector<double>{0, 2, 4};
        EXPECT_EQ(effects[i].effects, expected);
    }

    EXPECT_EQ(additive->parameters().value<std::string>("dominance_distribution"), "id_dummy_zero");
    // The sign setting is echoed only when it was switched on; the next test, which sets it to 1,
    // finds it in the parameters.
    EXPECT_EQ(additive->parameters().count("random_effect_sign"), 0u);
    EXPECT_EQ(error_of([&] {
                  configured<QTLEffectGenerator>("g", parameters_from({"locus_list = list"}),
                                                 registry);
              }),
              "[Parameters::value()] Required parameter not found: effect_size_distribution");
}

TEST_F(TraitTest, GeneratorDrawsSizeThenSignThenDominance) {
    Parameters list_lines;
    for (int i = 0; i < 400; ++i)
        list_lines.parse("chromosome:position = 1 " + std::to_string(i));
    auto list = configured<LocusList>("list", list_lines, registry);
    add(registry, list);
    distribution("Distribution_UniformReal", "size", {"min = 1", "max = 2"});
    distribution("Distribution_UniformReal", "dominance", {"min = 0", "max = 1"});
    auto generator = configured<QTLEffectGenerator>(
        "gen",
        parameters_from({"locus_list = list", "effect_size_distribution = size",
                         "dominance_distribution = dominance", "random_effect_sign = 1"}),
        registry);
    EXPECT_EQ(generator->parameters().value<std::string>("random_effect_sign"), "1");

    Random::seed(test_seed);
    QTLEffects effects;
    generator->generate_qtl_effects(effects);

    Random::seed(test_seed);
    size_t negative = 0;
    // The replay must interleave the draws per locus: size, then sign, then dominance, before
    // going on to the next one. Drawing all sizes first would use the same distributions but give
    // other numbers. The sign is applied before dominance, so a = 1.5 flipped with h = 0.2 gives
    // {0, -1.8, -3}.
    for (const QTLEffect &effect : effects) {
        double a = Random::uniform_real(1, 2);
        if (Random::bernoulli(0.5))
            a = -a;
        const double h = Random::uniform_real(0, 1);
        ASSERT_EQ(effect.effects, (std::vector<double>{0, (1 + h) * a, 2 * a}));
        negative += a < 0;
    }
    // About half the signs flipped: binomial(400, 0.5) has standard error 10; 4 allowed.
    EXPECT_NEAR(static_cast<double>(negative), 200.0, 40.0);
}

// ---- QuantitativeTrait_PopulationComposite ----

TEST_F(TraitTest, PopulationCompositeSharesEachPopulationsMemberValues) {
    auto a = std::make_shared<QuantitativeTrait_Alternator>("a");
    auto b = std::make_shared<FitnessFunction_Trivial>("b");
    add(registry, a);
    add(registry, b);
    // The order of the ids matters: the first member supplies the values of population 0 and the
    // second those of population 1.
    auto composite = configured<QuantitativeTrait_PopulationComposite>(
        "comp", parameters_from({"quantitative_traits = a b"}), registry);
    EXPECT_EQ(composite->parameters().value<std::string>("quantitative_traits"), "a b ");
    EXPECT_TRUE(composite->loci().empty());

    PopulationDataPtrs datas = {population_data(3, 0), population_data(2, 1)};
    a->calculate_trait_values(datas); // listed before the composite
    const DataVectorPtr a_values = datas[0]->trait_values->get("a");
    composite->calculate_trait_values(datas);

    // This compares pointers, not contents: the composite stores the member's own vector under its
    // id. A recomputed copy with equal numbers would fail here.
    EXPECT_EQ(datas[0]->trait_values->get("comp"), a_values); // same data, not recomputed
    EXPECT_EQ(values(datas[0], "comp"), (std::vector<double>{0, 1, 0}));
    // b was not listed: the composite computes it on demand.
    EXPECT_EQ(datas[1]->trait_values->get("comp"), datas[1]->trait_values->get("b"));
    EXPECT_EQ(values(datas[1], "comp"), (std::vector<double>{1, 1}));
    // A member is computed for the population it serves and for no other, so b leaves nothing in
    // population 0.
    EXPECT_EQ(datas[0]->trait_values->count("b"), 0u);

    // A member listed after the composite finds its id taken.
    EXPECT_EQ(error_of([&] { b->calculate_trait_values(datas); }),
              "[QuantitativeTrait::calculate_trait_values()] Quantitative trait id already used.");

    // The population index is 2 and there are two members, so no member belongs to it.
    PopulationDataPtr third = population_data(1, 2);
    EXPECT_EQ(error_of([&] { composite->calculate_trait_values(third); }),
              "[QuantitativeTrait_PopulationComposite] Bad population_index.");

    const std::string text = echo(*composite);
    EXPECT_LT(text.find("QuantitativeTrait_Alternator a\n"),
              text.find("QuantitativeTrait_PopulationComposite comp\n"));
    EXPECT_LT(text.find("FitnessFunction_Trivial b\n"),
              text.find("QuantitativeTrait_PopulationComposite comp\n"));
}

TEST_F(TraitTest, PopulationCompositeMemberCountMustMatchPopulationCount) {
    add(registry, std::make_shared<QuantitativeTrait_Alternator>("a"));
    auto composite = configured<QuantitativeTrait_PopulationComposite>(
        "comp", parameters_from({"quantitative_traits = a"}), registry);
    context = test_support::context_with_genome(1, {});
    // One member fits the context as it stands, so this call must pass. Raising the population
    // count to 2 afterwards shows that the mismatch is caught at initialization, before any values
    // are calculated.
    composite->initialize(context);
    context.population_config_generator->population_count = 2;
    EXPECT_EQ(error_of([&] { composite->initialize(context); }),
              "[QuantitativeTrait_PopulationComposite] Quantitative trait count does not match "
              "population count.");
}

// ---- QuantitativeTrait_GenerationComposite ----

TEST_F(TraitTest, GenerationCompositeSwitchesMembersByGeneration) {
    add(registry, std::make_shared<QuantitativeTrait_Alternator>("early"));
    add(registry, std::make_shared<FitnessFunction_Trivial>("late"));
    // The lines are given out of order and with generation 50 twice. The composite sorts them by
    // generation and lets the later line win, as the echoed "0 early", "50 late" at the end
    // confirms.
    auto composite = configured<QuantitativeTrait_GenerationComposite>(
        "comp",
        parameters_from({"generation:quantitative_trait = 50 early",
                         "generation:quantitative_trait = 0 early",
                         "generation:quantitative_trait = 50 late"}), // replaces the first line
        registry);

    // The member in force is the one with the largest start generation not above the current one.
    // Generation 49 still uses the entry for 0, 50 is the first to use the next, and the last
    // entry has no end.
    const struct {
        uint64_t generation;
        const char *member;
    } cases[] = {{0, "early"}, {49, "early"}, {50, "late"}, {1000, "late"}};
    for (const auto &c : cases) {
        PopulationDataPtr data = population_data(2, 0, c.generation);
        composite->calculate_trait_values(data);
        EXPECT_EQ(data->trait_values->get("comp"), data->trait_values->get(c.member))
            << c.generation;
    }
    EXPECT_EQ(composite->parameters().values("generation:quantitative_trait"),
              (std::vector<std::string>{"0 early", "50 late"}));
}

TEST_F(TraitTest, GenerationCompositeErrors) {
    add(registry, std::make_shared<QuantitativeTrait_Alternator>("t"));
    PopulationDataPtr data = population_data(2);

    // Configuring without any line is accepted; the error appears when values are asked for.
    auto empty = configured<QuantitativeTrait_GenerationComposite>("c", Parameters(), registry);
    EXPECT_EQ(error_of([&] { empty->calculate_trait_values(data); }),
              "[QuantitativeTrait_GenerationComposite] Initialization error: no quantitative "
              "traits.Check parameter name: generation:quantitative_trait");

    // The first entry has to start at generation 0, since otherwise the generations before it
    // would have no member.
    auto late_start = configured<QuantitativeTrait_GenerationComposite>(
        "c", parameters_from({"generation:quantitative_trait = 10 t"}), registry);
    EXPECT_EQ(error_of([&] { late_start->calculate_trait_values(data); }),
              "[QuantitativeTrait_GenerationComposite] Initialization error: generation 0 not "
              "specified.");

    // In turn: no generation, a word, a negative number, a fraction, no trait id, and one field
    // too many. The trait "t" is registered, so the form of the line is at fault, and the error
    // comes from configuring alone.
    for (const char *bad : {"t", "x t", "-1 t", "1.5 t", "0", "0 t extra"})
        EXPECT_EQ(error_of([&] {
                      configured<QuantitativeTrait_GenerationComposite>(
                          "c",
                          parameters_from(
                              {("generation:quantitative_trait = " + std::string(bad)).c_str()}),
                          registry);
                  }),
                  std::string("[QuantitativeTrait_GenerationComposite] Invalid "
                              "generation:quantitative_trait: ") +
                      bad);
}

// ---- QuantitativeTrait_Expression ----

TEST_F(TraitTest, ExpressionEvaluatesOrganismByOrganism) {
    auto expression = configured<QuantitativeTrait_Expression>(
        "fit", parameters_from({"variable:quantitative_trait = x qt", "expression = 1 + 0.5*x"}),
        registry);
    auto product = configured<QuantitativeTrait_Expression>(
        "product",
        parameters_from({"variable:quantitative_trait = a qt",
                         "variable:quantitative_trait = b other", "expression = a * b - b"}),
        registry);
    // Each pass supplies new source vectors under the same ids, so an expression that kept reading
    // the vectors of the first pass would fail the second. There the last organism has qt = 5 and
    // other = -1, giving 1 + 0.5 * 5 = 3.5 and 5 * -1 - (-1) = -4.
    for (int generation = 0; generation < 2; ++generation) { // new vectors every generation
        PopulationDataPtr data = population_data(3, 0, static_cast<uint64_t>(generation));
        set_values(data, "qt", {1, 0, 4.0 + generation});
        set_values(data, "other", {2, 3, -1});
        expression->calculate_trait_values(data);
        product->calculate_trait_values(data);
        EXPECT_EQ(values(data, "fit"), (std::vector<double>{1.5, 1, 3 + 0.5 * generation}));
        EXPECT_EQ(values(data, "product"), (std::vector<double>{0, -3, -3.0 - generation}));
    }
    const Parameters parameters = product->parameters();
    EXPECT_EQ(parameters.values("variable:quantitative_trait"),
              (std::vector<std::string>{"a qt", "b other"}));
    EXPECT_EQ(parameters.value<std::string>("expression"), "a * b - b");
}

// Populations large enough to be evaluated in ranges by parsers of their own: the values and
// the errors are those of one thread.
TEST_F(TraitTest, ExpressionGivesTheSameValuesAndErrorsOnEveryThreadCount) {
    const size_t n = 50000;
    PopulationDataPtr data = population_data(n);
    std::vector<double> a(n), b(n);
    for (size_t k = 0; k < n; ++k) {
        a[k] = static_cast<double>(k) / 7;
        b[k] = std::sin(static_cast<double>(k));
    }
    set_values(data, "qt", a);
    set_values(data, "other", b);
    auto product = configured<QuantitativeTrait_Expression>(
        "product",
        parameters_from({"variable:quantitative_trait = a qt",
                         "variable:quantitative_trait = b other", "expression = a * b + exp(b)"}),
        registry);
    auto unbound = configured<QuantitativeTrait_Expression>(
        "unbound", parameters_from({"variable:quantitative_trait = x qt", "expression = x + y"}),
        registry);
    // Evaluates both traits with the given thread count, returning the product's values and
    // passing out the error of the unbound one. Both ids are erased first, since a stored id would
    // be refused as already used before the expression is reached.
    auto evaluate = [&](int threads, std::string &error) {
        Threads::set_count(threads);
        data->trait_values->erase("product");
        data->trait_values->erase("unbound");
        product->calculate_trait_values(data);
        error = error_of([&] { unbound->calculate_trait_values(data); });
        return values(data, "product");
    };
    const int default_threads = Threads::default_count();
    std::string expected_error;
    const std::vector<double> one = evaluate(1, expected_error);
    // Checks the last organism independently, so that the one-thread run used as the baseline is
    // itself tied to the formula.
    EXPECT_EQ(one[n - 1], a[n - 1] * b[n - 1] + std::exp(b[n - 1]));
    // If the unbound name raised nothing, the error comparisons below would just match one "no
    // error" with another.
    EXPECT_NE(expected_error, test_support::no_error);
    for (int threads : {2, 5, 16}) {
        std::string error;
        EXPECT_TRUE(evaluate(threads, error) == one) << threads << " threads";
        EXPECT_EQ(error, expected_error) << threads << " threads";
    }
    Threads::set_count(default_threads);
}

TEST_F(TraitTest, ExpressionErrors) {
    // Only this prefix is compared, as the text after it comes from the library. Calling rfind
    // with position 0 can match nowhere but at the start, so a result of 0 means "begins with".
    const std::string evaluation_prefix =
        "[QuantitativeTrait_Expression::calculate_trait_values()] "
        "Exception thrown from muparser library:\n";
    PopulationDataPtr data = population_data(2);
    set_values(data, "qt", {1, 2});

    auto unbound = configured<QuantitativeTrait_Expression>(
        "e", parameters_from({"variable:quantitative_trait = x qt", "expression = x + y"}),
        registry);
    // The unknown name y is no obstacle to configuring; it is reported at the first evaluation.
    // The incomplete "1 +" below behaves the same way.
    const std::string unbound_error = error_of([&] { unbound->calculate_trait_values(data); });
    EXPECT_EQ(unbound_error.rfind(evaluation_prefix, 0), 0u) << unbound_error;
    EXPECT_GT(unbound_error.size(), evaluation_prefix.size());

    auto syntax = configured<QuantitativeTrait_Expression>(
        "e", parameters_from({"expression = 1 +"}), registry);
    EXPECT_EQ(error_of([&] { syntax->calculate_trait_values(data); }).rfind(evaluation_prefix, 0),
              0u);

    // The library refuses an over-long expression as soon as it is set.
    Parameters too_long = parameters_from({"expression = 1"});
    // The value of the single parameter is replaced in place. This error carries the configure()
    // prefix, unlike those raised while evaluating.
    too_long.begin()->second = std::string(30000, '1');
    EXPECT_EQ(error_of([&] { configured<QuantitativeTrait_Expression>("e", too_long, registry); })
                  .rfind("[QuantitativeTrait_Expression::configure()] Exception thrown from "
                         "muparser library:\n",
                         0),
              0u);

    EXPECT_EQ(error_of([&] {
                  configured<QuantitativeTrait_Expression>(
                      "e", parameters_from({"variable:quantitative_trait = x"}), registry);
              }),
              "[QuantitativeTrait_Expression] Invalid variable:quantitative_trait: x");
    EXPECT_EQ(
        error_of([&] { configured<QuantitativeTrait_Expression>("e", Parameters(), registry); }),
        "[Parameters::value()] Required parameter not found: expression");

    auto reads_qt = configured<QuantitativeTrait_Expression>(
        "e", parameters_from({"variable:quantitative_trait = x qt", "expression = x"}), registry);
    // An empty source has a message of its own, separate from the general size mismatch tested
    // next, which names the trait and both sizes.
    PopulationDataPtr empty_source = population_data(2);
    set_values(empty_source, "qt", {});
    EXPECT_EQ(error_of([&] { reads_qt->calculate_trait_values(empty_source); }),
              "[QuantitativeTrait_Expression::calculate_trait_values()] Empty data.");
    PopulationDataPtr short_source = population_data(3);
    set_values(short_source, "qt", {1, 2});
    EXPECT_EQ(error_of([&] { reads_qt->calculate_trait_values(short_source); }),
              "[QuantitativeTrait_Expression::calculate_trait_values()] Trait qt has 2 values for "
              "population size 3.");
    // A source that was never stored is reported by the value map itself, so the message does not
    // carry the expression's prefix.
    EXPECT_EQ(error_of([&] { reads_qt->calculate_trait_values(population_data(2)); }),
              "[TraitValueMap] Quantitative trait id qt not found.");

    // An empty population stores an empty vector and evaluates nothing, not even the
    // unbound name.
    PopulationDataPtr nobody = population_data(0);
    unbound->calculate_trait_values(nobody);
    EXPECT_TRUE(values(nobody, "e").empty());
}

// ---- QuantitativeTrait_Alternator ----

TEST_F(TraitTest, AlternatorGivesZeroOneByPosition) {
    auto alternator = configured<QuantitativeTrait_Alternator>("alt", Parameters(), registry);
    PopulationDataPtr data = population_data(5);
    alternator->calculate_trait_values(data);
    // The value is the organism's index modulo 2 and depends on no genotype or random draw, which
    // makes this trait a predictable member for the composite tests.
    EXPECT_EQ(values(data, "alt"), (std::vector<double>{0, 1, 0, 1, 0}));
    EXPECT_TRUE(alternator->parameters().empty());
}

// ---- QuantitativeTrait_SingleLocusFitness ----

TEST_F(TraitTest, SingleLocusFitnessByAlleleCount) {
    QuantitativeTrait_SingleLocusFitness placeholder("p");
    EXPECT_EQ(placeholder.parameters().value<std::string>("locus"), "id_dummy");

    auto explicit_w = configured<QuantitativeTrait_SingleLocusFitness>(
        "w", parameters_from({"locus = L2", "w0 = 0.5", "w1 = 0.75", "w2 = 2"}), registry);
    // With a selection coefficient s the three values become 1, 1 + s and 1 + 2s, here 1, 1.1 and
    // 1.2. The w0 = 7 on the same line is there to show that the coefficient overrides it.
    auto additive = configured<QuantitativeTrait_SingleLocusFitness>(
        "s", parameters_from({"locus = L2", "additive_selection_coefficient = 0.1", "w0 = 7"}),
        registry);
    EXPECT_EQ(explicit_w->loci(), Loci{*l2});

    PopulationDataPtr data = population_data(4);
    set_genotypes(data, *l2, {g00, g10, g11, g01});
    explicit_w->calculate_trait_values(data);
    additive->calculate_trait_values(data);
    EXPECT_EQ(values(data, "w"), (std::vector<double>{0.5, 0.75, 2, 0.75}));
    // The expected values are written as sums like 1 + 2 * 0.1, not as 1.2, because the comparison
    // is exact and the arithmetic has to round the same way.
    EXPECT_EQ(values(data, "s"), (std::vector<double>{1, 1 + 0.1, 1 + 2 * 0.1, 1 + 0.1}));

    // The settings come back in their explicit form: w0, w1 and w2 as derived, without the
    // coefficient. Configuring from them gives the same trait.
    const Parameters parameters = additive->parameters();
    EXPECT_EQ(parameters.value<std::string>("locus"), "L2");
    EXPECT_EQ(parameters.value<double>("w0"), 1);
    EXPECT_EQ(parameters.value<double>("w1"), 1 + 0.1);
    EXPECT_EQ(parameters.value<double>("w2"), 1 + 2 * 0.1);
    EXPECT_EQ(parameters.count("additive_selection_coefficient"), 0u);
    EXPECT_NE(echo(*additive).find("Locus L2\n"), std::string::npos);
}

TEST_F(TraitTest, SingleLocusFitnessErrors) {
    // With no selection coefficient all three values are required, and the first one missing is
    // named.
    EXPECT_EQ(error_of([&] {
                  configured<QuantitativeTrait_SingleLocusFitness>(
                      "w", parameters_from({"locus = L1", "w0 = 1"}), registry);
              }),
              "[Parameters::value()] Required parameter not found: w1");

    auto trait = configured<QuantitativeTrait_SingleLocusFitness>(
        "w", parameters_from({"locus = L1", "w0 = 1", "w1 = 1", "w2 = 1"}), registry);
    PopulationDataPtr third_allele = population_data(2);
    set_genotypes(third_allele, *l1, {g11, genotype_make_pair(2, 1)});
    EXPECT_EQ(error_of([&] { trait->calculate_trait_values(third_allele); }),
              "[QuantitativeTrait_SingleLocusFitness] Allele count 3 out of range 0-2 at locus "
              "(1,100)");
    // This population has no genotypes at all, so the lookup in the genotype map fails first and
    // its message is passed on, without the trait's prefix.
    EXPECT_EQ(error_of([&] { trait->calculate_trait_values(population_data(2)); }),
              "[GenotypeMap] Locus (1,100) not found.");
}
