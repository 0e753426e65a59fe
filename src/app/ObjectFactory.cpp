/*
 * Turns a configuration keyword into a new object, and answers the reverse question of which
 * keywords make objects of a given kind. Both directions rest on one map of creator functions:
 * create_object looks a keyword up and runs its creator, while keywords_of_kind runs the creators
 * of the whole map and tests what they return. Objects leave here with nothing but an id; the
 * configuration reader then configures and registers them. A keyword added to the map therefore
 * reaches both directions without further code.
 */
#include "app/ObjectFactory.hpp"

// Configuration and start-up
#include "sim/SimulatorConfig.hpp"
// Random numbers
#include "random/Distribution.hpp"
#include "random/Random.hpp"
// Genome
#include "genome/Locus.hpp"
#include "genome/LocusList_Random.hpp"
// Populations
// Recombination
#include "recombination/RecombinationMap.hpp"
#include "recombination/RecombinationPositionGeneratorImplementation.hpp"
// Mutation
#include "mutation/MutationGeneratorImplementation.hpp"
// Demography
#include "demography/PopulationConfigGeneratorExperimental.hpp"
#include "demography/PopulationConfigGeneratorImplementation.hpp"
#include "demography/TrajectoryImplementation.hpp"
// Traits and selection
#include "traits/FitnessFunctionImplementation.hpp"
#include "traits/QuantitativeTraitImplementation.hpp"
// Variant indicators
#include "variants/VariantIndicatorImplementation.hpp"
#include "variants/VariantIndicatorRandom.hpp"
#include "variants/VariantIndicator_VCF.hpp"
// Reporting
#include "reporting/HaplotypeGrouping.hpp"
#include "reporting/HaplotypeReporters.hpp"
#include "reporting/ReporterImplementation.hpp"
#include "reporting/ReporterOther.hpp"
#include "reporting/Reporter_Regions.hpp"
#include "reporting/Reporter_AlleleFrequencyTable.hpp"
#include "reporting/Reporter_LocalAncestry.hpp"
#include "reporting/Reporter_VCF.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Instantiated with a class, this is a plain function of the ObjectCreator signature, so a table
// entry can name it directly. The class must be constructible from an id alone, and its shared
// pointer must convert to ConfigurablePtr; a class that breaks either rule fails to compile at its
// table entry.
template <typename T> ConfigurablePtr make(const std::string& id) {
    return std::make_shared<T>(id);
}

} // namespace

// Built on the first call and kept until the program ends, so references and iterators into it
// stay valid. Iteration follows the byte order of the keywords, not the order written below, and
// keywords_of_kind inherits that order. A keyword entered twice would keep just one of its
// creators, without an error.
const std::map<std::string, ObjectCreator>& object_factory_table() {
    static const std::map<std::string, ObjectCreator> table = {
        // Configuration and start-up
        {"SimulatorConfig", make<SimulatorConfig>},
        // Random numbers
        {"Distribution_Constant",
         [](const std::string& id) -> ConfigurablePtr {
             // Distributions come from factory functions that want more than an id, hence a lambda
             // in place of make. The creator runs before the parameters of the block are applied,
             // so these arguments are fixed starting values and cannot come from the
             // configuration.
             return Random::create_constant_distribution(id, 0);
         }},
        {"Distribution_UniformReal",
         [](const std::string& id) -> ConfigurablePtr {
             return Random::create_uniform_real_distribution(id, 0, 1);
         }},
        {"Distribution_Normal",
         [](const std::string& id) -> ConfigurablePtr {
             return Random::create_normal_distribution(id, 0, 1);
         }},
        {"Distribution_Exponential",
         [](const std::string& id) -> ConfigurablePtr {
             return Random::create_exponential_distribution(id, 1);
         }},
        {"Distribution_Poisson",
         [](const std::string& id) -> ConfigurablePtr {
             return Random::create_poisson_distribution(id, 1);
         }},
        {"Distribution_Discrete",
         [](const std::string& id) -> ConfigurablePtr {
             // Both lists start empty, since no value of the block is known when the object is
             // created.
             return Random::create_discrete_distribution(id, {}, {});
         }},
        {"Distribution_NeutralFrequency",
         [](const std::string& id) -> ConfigurablePtr {
             return Random::create_neutral_frequency_distribution(id, 0);
         }},
        // Genome
        {"Locus", make<Locus>},
        {"LocusList", make<LocusList>},
        {"LocusList_Random", make<LocusList_Random>},
        // Populations
        // Recombination
        {"RecombinationPositionGenerator_Trivial", make<RecombinationPositionGenerator_Trivial>},
        {"RecombinationPositionGenerator_SingleCrossover",
         make<RecombinationPositionGenerator_SingleCrossover>},
        {"RecombinationPositionGenerator_Uniform", make<RecombinationPositionGenerator_Uniform>},
        {"RecombinationPositionGenerator_RecombinationMap",
         make<RecombinationPositionGenerator_RecombinationMap>},
        {"RecombinationPositionGenerator_Composite",
         make<RecombinationPositionGenerator_Composite>},
        // Mutation
        {"MutationGenerator_SingleLocus", make<MutationGenerator_SingleLocus>},
        {"MutationGenerator_Regions", make<MutationGenerator_Regions>},
        // Demography
        {"Trajectory_PopulationComposite", make<Trajectory_PopulationComposite>},
        {"Trajectory_GenerationComposite", make<Trajectory_GenerationComposite>},
        {"Trajectory_Constant", make<Trajectory_Constant>},
        {"Trajectory_Linear", make<Trajectory_Linear>},
        {"Trajectory_Exponential", make<Trajectory_Exponential>},
        {"PopulationConfigGenerator_File", make<PopulationConfigGenerator_File>},
        {"PopulationConfigGenerator_ConstantSize", make<PopulationConfigGenerator_ConstantSize>},
        {"PopulationConfigGenerator_LinearSteppingStone",
         make<PopulationConfigGenerator_LinearSteppingStone>},
        {"PopulationConfigGenerator_Island", make<PopulationConfigGenerator_Island>},
        {"PopulationConfigGenerator_TolvekExperiment",
         make<PopulationConfigGenerator_TolvekExperiment>},
        // Traits and selection
        {"QuantitativeTrait_PopulationComposite", make<QuantitativeTrait_PopulationComposite>},
        {"QuantitativeTrait_GenerationComposite", make<QuantitativeTrait_GenerationComposite>},
        {"QuantitativeTrait_SingleLocusFitness", make<QuantitativeTrait_SingleLocusFitness>},
        {"QuantitativeTrait_IndependentLoci", make<QuantitativeTrait_IndependentLoci>},
        {"QTLEffectGenerator", make<QTLEffectGenerator>},
        {"QuantitativeTrait_Expression", make<QuantitativeTrait_Expression>},
        {"QuantitativeTrait_Alternator", make<QuantitativeTrait_Alternator>},
        {"FitnessFunction_Trivial", make<FitnessFunction_Trivial>},
        {"FitnessFunction_Optimum", make<FitnessFunction_Optimum>},
        {"FitnessFunction_TruncationSelection", make<FitnessFunction_TruncationSelection>},
        // Variant indicators
        {"VariantIndicator_Trivial", make<VariantIndicator_Trivial>},
        {"VariantIndicator_Composite", make<VariantIndicator_Composite>},
        {"VariantIndicator_IDRange", make<VariantIndicator_IDRange>},
        {"VariantIndicator_IDSet", make<VariantIndicator_IDSet>},
        {"VariantIndicator_Random", make<VariantIndicator_Random>},
        {"VariantIndicator_File", make<VariantIndicator_File>},
        {"VariantIndicator_SingleLocusHardyWeinberg",
         make<VariantIndicator_SingleLocusHardyWeinberg>},
        {"VariantIndicator_TwoLocusLD", make<VariantIndicator_TwoLocusLD>},
        {"VariantIndicator_VCF", make<VariantIndicator_VCF>},
        // Reporting
        {"Reporter_VCF", make<Reporter_VCF>},
        {"Reporter_LocalAncestry", make<Reporter_LocalAncestry>},
        {"Reporter_AlleleFrequencyTable", make<Reporter_AlleleFrequencyTable>},
        {"Reporter_AlleleFrequencies", make<Reporter_AlleleFrequencies>},
        {"Reporter_LD", make<Reporter_LD>},
        {"Reporter_Population", make<Reporter_Population>},
        {"Reporter_Variants", make<Reporter_Variants>},
        {"Reporter_TraitValues", make<Reporter_TraitValues>},
        {"Reporter_Timer", make<Reporter_Timer>},
        {"Reporter_DeterministicTrajectories", make<Reporter_DeterministicTrajectories>},
        {"HaplotypeGrouping_IDRange", make<HaplotypeGrouping_IDRange>},
        {"HaplotypeGrouping_Uniform", make<HaplotypeGrouping_Uniform>},
        {"Reporter_HaplotypeDiversity", make<Reporter_HaplotypeDiversity>},
        {"Reporter_HaplotypeFrequencies", make<Reporter_HaplotypeFrequencies>},
        {"Reporter_Regions", make<Reporter_Regions>},
    };
    return table;
}

// The match is exact, so "reporter_vcf" gives an empty pointer even though
// find_keyword_description accepts it. Returning empty instead of throwing leaves the message to
// the caller, which adds the closest keyword. The id is passed on unchecked:
// configure_and_register_object refuses an empty or duplicate one.
ConfigurablePtr create_object(const std::string& keyword, const std::string& id) {
    const auto& table = object_factory_table();
    auto it = table.find(keyword);
    if (it == table.end())
        return ConfigurablePtr();
    return it->second(id);
}

// Beside the table, because the keywords of a kind are those whose objects are of that kind.
// Families of three or more keywords with one prefix are named by it ("Reporter_*").
std::string keywords_of_kind(const std::function<bool(const Configurable&)>& is_kind) {
    // A vector of pairs keeps the families in the order in which their first matching keyword
    // turns up.
    std::vector<std::pair<std::string, std::vector<std::string>>> families;
    for (const auto& entry : object_factory_table()) {
        // The kind is tested on a real object, made with an empty id and destroyed at the end of
        // this condition. Every creator must therefore accept an empty id and return a non-null
        // pointer, and a constructor must have no lasting effect, because one call runs them all.
        if (!is_kind(*entry.second("")))
            continue;
        // Without an underscore, find gives npos and substr keeps the whole keyword: "LocusList"
        // and "LocusList_Random" both get the prefix "LocusList", while "Locus" is a family of its
        // own.
        const std::string prefix = entry.first.substr(0, entry.first.find('_'));
        // All families are searched, not just the last, because a sorted walk can split one:
        // "LocusList" sorts between "Locus" and a keyword starting with "Locus_".
        auto family = std::find_if(families.begin(), families.end(),
                                   [&](const auto& f) { return f.first == prefix; });
        if (family == families.end())
            families.push_back({prefix, {entry.first}});
        else
            family->second.push_back(entry.first);
    }
    std::vector<std::string> names;
    for (const auto& family : families) {
        // Only keywords that passed is_kind count. If it accepts the three FitnessFunction
        // keywords they shrink to "FitnessFunction_*", whereas the two HaplotypeGrouping keywords
        // are written out.
        if (family.second.size() >= 3)
            names.push_back(family.first + "_*");
        else
            names.insert(names.end(), family.second.begin(), family.second.end());
    }
    std::string expected;
    // Testing i == 0 first keeps a single name free of " or ". Three names a, b and c give "a, b
    // or c", and no names leave the text empty.
    for (size_t i = 0; i < names.size(); ++i)
        expected += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return expected;
}

// The function itself is handed over, not a finished text, because the answer depends on the
// is_kind test it is called with.
void install_keywords_of_kind() { Configurable::Registry::set_kind_names(keywords_of_kind); }
