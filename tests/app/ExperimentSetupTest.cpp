#include "app/ExperimentSetup.hpp"

#include "app/SimulationBuilder_Generic.hpp"
#include "demography/DemographyTestSupport.hpp"
#include "population/Genotyper.hpp"
#include "random/Random.hpp"
#include "recombination/RecombinationPositionGeneratorImplementation.hpp"
#include "reporting/ReporterOther.hpp"
#include "support/TestSupport.hpp"
#include "traits/QuantitativeTraitImplementation.hpp"
#include "variants/VariantIndicator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace demography_test;

using test_support::population_data;
using test_support::TemporaryDirectory;

namespace {

std::vector<std::string> ids_of(const QuantitativeTraitPtrs &traits) {
    std::vector<std::string> ids;
    for (const QuantitativeTraitPtr &trait : traits)
        ids.push_back(trait->object_id());
    return ids;
}

size_t value_text_count(const std::string &line) {
    std::istringstream is(line);
    size_t count = 0;
    for (std::string word; is >> word;)
        ++count;
    return count;
}

} // namespace

namespace {

/// Founder alleles for the run: allele 1 at the sex locus (pair 0, position 0) on the second
/// chromosome of every other founder, so that half the founders are males and none carries
/// two copies; elsewhere a fixed pseudo-random allele per id and locus, frequency about 1/2.
class FounderAlleles : public VariantIndicator {
public:
    FounderAlleles() : Configurable("founder_alleles") {}
    std::string class_name() const override { return "FounderAlleles"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}

    unsigned int operator()(unsigned int id, const Locus &locus) const override {
        if (locus.chromosome_pair_index == 0 && locus.position == 0)
            return id % 4 == 1 ? 1 : 0;
        uint64_t mixed = (uint64_t(id) << 32 | locus.position) * 0x9E3779B97F4A7C15ull;
        mixed ^= mixed >> 29;
        mixed *= 0xBF58476D1CE4E5B9ull;
        return static_cast<unsigned int>((mixed >> 40) & 1);
    }
};

class ExperimentSetupTest : public ::testing::Test {
protected:
    TemporaryDirectory temporary_{false};
    const std::filesystem::path directory_ = temporary_.path();
};

} // namespace

TEST_F(ExperimentSetupTest, AppendsTheInternalTraitsAfterTheUsersOwn) {
    Configurable::Registry registry;
    SimulatorConfig config;
    config.output_directory = directory_.string();
    config.quantitative_traits.push_back(
        add<QuantitativeTrait_Alternator>(registry, "user_trait", {}));
    auto generator = experiment(1, 1);
    StartupContext context = startup_context(config);
    generator->initialize(context);
    add_experiment_objects(*generator, config, context);

    const std::vector<std::string> ids = ids_of(config.quantitative_traits);
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "user_trait", "_male", "_female", "_trait_male", "_selected_low_1",
                       "_selected_high_1", "_selected_low_2", "_selected_high_3",
                       "_selected_high_4", "_even", "_odd", "_selected_low_1_even",
                       "_selected_low_1_odd", "_selected_high_1_even", "_selected_high_1_odd",
                       "_selected_low_2_odd", "_selected_high_3_even", "_selected_high_4_odd"}));
    // Objects initialized after the experiment see its traits.
    EXPECT_EQ(context.quantitative_trait_ids, ids);
    EXPECT_TRUE(config.reporters.empty());
    // The sex trait reads the locus at the start of the first chromosome pair.
    EXPECT_EQ(config.quantitative_traits[1]->loci(), (Loci{Locus("", 0, 0)}));
    EXPECT_EQ(config.quantitative_traits[1]->parameters().value<std::string>("qtl"),
              "_locus_Y 0 1 2");
    EXPECT_EQ(config.quantitative_traits[4]->parameters().value<std::string>("lower_tail"), "1");
    EXPECT_EQ(config.quantitative_traits[7]->parameters().count("lower_tail"), 0u);
    EXPECT_EQ(config.quantitative_traits[7]->parameters().value<std::string>(
                  "single_threshold_population"),
              "3");

    // Asked to, the experiment also reports its internal traits, in a tagged file set.
    SimulatorConfig reporting;
    reporting.output_directory = directory_.string();
    StartupContext reporting_context = startup_context(reporting);
    add_experiment_objects(*experiment(1, 1, "report_hidden = 1"), reporting, reporting_context);
    ASSERT_EQ(reporting.reporters.size(), 1u);
    const ReporterPtr &hidden = reporting.reporters[0];
    EXPECT_EQ(hidden->class_name(), "Reporter_TraitValues");
    EXPECT_EQ(hidden->object_id(), "_reporter_trait_values");
    EXPECT_EQ(entries(hidden->parameters()),
              (std::multimap<std::string, std::string>{
                  {"filetag", "hidden"},
                  {"ignore_zero_values", "qt _trait_male "},
                  {"quantitative_traits",
                   "_male _female qt _trait_male _selected_low_1 _selected_high_1 _selected_low_2 "
                   "_selected_high_3 _selected_high_4 _selected_low_1_even _selected_low_1_odd "
                   "_selected_high_1_even _selected_high_1_odd _selected_low_2_odd "
                   "_selected_high_3_even _selected_high_4_odd "},
                  {"write_full", "1"}}));
    EXPECT_EQ(reporting.quantitative_traits.size(), 17u);

    // The internal trait keeps its own record, so the user's trait's record stays whole.
    EXPECT_FALSE(
        std::filesystem::exists(directory_ / QuantitativeTrait_IndependentLoci::qtl_file_name));
    std::ifstream qtl_file(directory_ / "qt_independent_loci__male.qtl.txt");
    std::string header, line;
    std::getline(qtl_file, header);
    std::getline(qtl_file, line);
    EXPECT_EQ(line, "_locus_Y 1 0 0 1 2");
}

TEST_F(ExperimentSetupTest, TakesThePlaceOfListedObjectsOfTheSameId) {
    // A run of its own configuration echo lists the internal objects already (as user objects
    // of other kinds here): each is replaced where it stands, none is added twice.
    Configurable::Registry registry;
    SimulatorConfig config;
    config.output_directory = directory_.string();
    for (const char *id : {"_odd", "qt", "_male"})
        config.quantitative_traits.push_back(add<QuantitativeTrait_Alternator>(registry, id, {}));
    auto listed_reporter = std::make_shared<Reporter_TraitValues>("_reporter_trait_values");
    config.reporters.push_back(listed_reporter);
    StartupContext context = startup_context(config);
    EXPECT_EQ(context.quantitative_trait_ids, (std::vector<std::string>{"_odd", "qt", "_male"}));

    add_experiment_objects(*experiment(1, 1, "report_hidden = 1"), config, context);
    const std::vector<std::string> ids = ids_of(config.quantitative_traits);
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "_odd", "qt", "_male", "_female", "_trait_male", "_selected_low_1",
                       "_selected_high_1", "_selected_low_2", "_selected_high_3",
                       "_selected_high_4", "_even", "_selected_low_1_even", "_selected_low_1_odd",
                       "_selected_high_1_even", "_selected_high_1_odd", "_selected_low_2_odd",
                       "_selected_high_3_even", "_selected_high_4_odd"}));
    EXPECT_EQ(context.quantitative_trait_ids, ids);
    EXPECT_EQ(config.quantitative_traits[0]->class_name(), "QuantitativeTrait_Expression");
    EXPECT_EQ(config.quantitative_traits[1]->class_name(), "QuantitativeTrait_Alternator");
    EXPECT_EQ(config.quantitative_traits[2]->class_name(), "QuantitativeTrait_IndependentLoci");
    ASSERT_EQ(config.reporters.size(), 1u);
    EXPECT_NE(config.reporters[0], listed_reporter);
    EXPECT_EQ(config.reporters[0]->parameters().value<std::string>("filetag"), "hidden");
}

TEST_F(ExperimentSetupTest, LinesSelectedUpAndDownDiverge) {
    // A trait of 20 additive QTL on chromosomes 2 and 3, founder allele frequency about 1/2.
    Configurable::Registry registry;
    std::vector<std::string> qtl_lines;
    for (uint32_t k = 0; k < 20; ++k) {
        const std::string id = "qtl" + std::to_string(k);
        add<Locus>(registry, id,
                   {"chromosome = " + std::to_string(2 + k % 2),
                    "position = " + std::to_string(1000000 * (k + 1))});
        qtl_lines.push_back("qtl = " + id + " 0 1 2");
    }
    auto trait = std::make_shared<QuantitativeTrait_IndependentLoci>("qt");
    Parameters trait_parameters;
    for (const std::string &line : qtl_lines)
        trait_parameters.parse(line);
    trait->configure(trait_parameters, registry);

    const uint64_t neutral = 2, selected = 10, replicate_size = 120;
    auto generator = add<Experiment>(
        registry, "experiment",
        {"population_size_founders = 200", "population_size_neutral = 200",
         "population_size_replicate = " + std::to_string(replicate_size),
         "generation_count_neutral = " + std::to_string(neutral),
         "generation_count_selected = " + std::to_string(selected), "quantitative_trait = qt",
         "proportion_selected = 0.2", "report_hidden = 1"});
    SimulatorConfig config;
    config.output_directory = directory_.string();
    config.population_config_generator = generator;
    config.quantitative_traits.push_back(trait);
    StartupContext context = startup_context(config);
    trait->initialize(context);
    generator->initialize(context);
    add_experiment_objects(*generator, config, context);
    const RecombinationPositionGeneratorPtrs recombination(
        2, std::make_shared<RecombinationPositionGenerator_Trivial>("trivial"));
    const FounderAlleles alleles;
    const Genotyper genotyper;

    Random::seed(20240607);
    auto populations = std::make_shared<PopulationPtrs>();
    auto datas = std::make_shared<PopulationDataPtrs>();
    for (uint64_t generation = 0; generation <= generator->generation_count(); ++generation) {
        const auto configs = generator->population_configs(generation, *datas);
        auto next_populations =
            Population::create_populations(configs, *populations, *datas, recombination);
        Loci loci;
        for (const QuantitativeTraitPtr &listed : config.quantitative_traits)
            loci.insert(listed->loci().begin(), listed->loci().end());
        auto next_datas = std::make_shared<PopulationDataPtrs>();
        for (uint64_t i = 0; i < next_populations->size(); ++i) {
            PopulationDataPtr data =
                population_data((*next_populations)[i]->population_size(), i, generation);
            genotyper.genotype(loci, *(*next_populations)[i], alleles, *data->genotypes);
            next_datas->push_back(data);
        }
        for (const QuantitativeTraitPtr &listed : config.quantitative_traits)
            listed->calculate_trait_values(*next_datas);
        populations = next_populations;
        datas = next_datas;
        for (const ReporterPtr &reporter : config.reporters)
            reporter->update(generation, *populations, *datas, false);
    }

    // The four lines ran to the last generation at full size, each with both sexes.
    ASSERT_EQ(datas->size(), 4u);
    std::vector<double> means;
    for (const PopulationDataPtr &data : *datas) {
        EXPECT_EQ(data->population_size, replicate_size);
        const double males = data->trait_values->get("_male")->sum();
        EXPECT_GT(males, 0);
        EXPECT_LT(males, replicate_size);
        means.push_back(data->trait_values->get("qt")->mean());
    }
    // Founders: 40 allele copies at frequency 1/2, mean 20, genetic s.d. about 3.2. Truncating
    // the top or bottom 20% of the males moves a line by about 2 units a generation until its
    // alleles fix. Over 30 seeds the low lines ended at 7.9 +- 1.2 and the high lines at
    // 34.3 +- 1.1 (mean +- s.d.), the smallest high-minus-low gap at 25.3 +- 0.85. The bounds
    // sit 5 or more s.d. inside those figures.
    for (int high : {2, 3})
        for (int low : {0, 1})
            EXPECT_GT(means[high] - means[low], 20) << "line means " << means[0] << " " << means[1]
                                                    << " " << means[2] << " " << means[3];
    EXPECT_LT(std::max(means[0], means[1]), 14);
    EXPECT_GT(std::min(means[2], means[3]), 28);

    // The hidden report followed every generation: one line per generation, one mean per line.
    for (const ReporterPtr &reporter : config.reporters)
        reporter->update(generator->generation_count() + 1, *populations, *datas, true);
    config.reporters.clear(); // closes the report files, as the end of a run does
    std::ifstream report(directory_ / "trait_values_hidden_mean__trait_male.txt");
    std::vector<std::string> report_lines;
    for (std::string line; std::getline(report, line);)
        report_lines.push_back(line);
    ASSERT_EQ(report_lines.size(), generator->generation_count() + 1);
    EXPECT_EQ(value_text_count(report_lines.front()), 1u);
    EXPECT_EQ(value_text_count(report_lines.back()), 4u);
}
