#include "demography/PopulationConfigGeneratorExperimental.hpp"

#include "core/NumberText.hpp"
#include "genome/Locus.hpp"
#include "reporting/ReporterOther.hpp"
#include "sim/SimulatorConfig.hpp"
#include "traits/FitnessFunctionImplementation.hpp"
#include "traits/QuantitativeTraitImplementation.hpp"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

Parameters parameters_of(std::initializer_list<std::pair<std::string, std::string>> entries) {
    Parameters parameters;
    for (const auto &entry : entries)
        parameters.insert_name_value(entry.first, entry.second);
    return parameters;
}

/// Configures a new internal object against the private registry and registers it there.
template <typename T>
std::shared_ptr<T> build(const std::string &id, const Parameters &parameters,
                         Configurable::Registry &registry) {
    auto object = std::make_shared<T>(id);
    object->configure(parameters, registry);
    registry.registry[id] = object;
    return object;
}

/// Puts each object in place of a listed one with the same id, or appends it. A run started
/// from its own configuration echo already lists the internal objects; adding them again
/// would compute every internal trait twice under one id.
template <typename T>
void replace_or_append(std::vector<std::shared_ptr<T>> &list,
                       const std::vector<std::shared_ptr<T>> &objects) {
    for (const std::shared_ptr<T> &object : objects) {
        auto listed = std::find_if(list.begin(), list.end(), [&](const std::shared_ptr<T> &entry) {
            return entry && entry->object_id() == object->object_id();
        });
        if (listed != list.end())
            *listed = object;
        else
            list.push_back(object);
    }
}

/// A product trait: the values of one trait where another is 1, 0 elsewhere.
std::shared_ptr<QuantitativeTrait_Expression> product(const std::string &id,
                                                      const std::string &first,
                                                      const std::string &second,
                                                      Configurable::Registry &registry) {
    const std::string first_name = first.substr(1), second_name = second.substr(1);
    return build<QuantitativeTrait_Expression>(
        id,
        parameters_of({{"variable:quantitative_trait", first_name + " " + first},
                       {"variable:quantitative_trait", second_name + " " + second},
                       {"expression", first_name + " * " + second_name}}),
        registry);
}

const char *const truncation_ids[] = {"_selected_low_1", "_selected_high_1", "_selected_low_2",
                                      "_selected_high_3", "_selected_high_4"};

// Fathers of each line in a selected generation: (source line, father trait), in order.
const std::pair<uint64_t, const char *> father_sources[4][3] = {
    {{0, "_selected_low_1"}, {2, "_selected_low_1_even"}, {3, "_selected_low_1_even"}},
    {{1, "_selected_low_2"}, {2, "_selected_low_2_odd"}, {3, "_selected_low_2_odd"}},
    {{2, "_selected_high_3"}, {0, "_selected_high_3_even"}, {1, "_selected_high_3_even"}},
    {{3, "_selected_high_4"}, {0, "_selected_high_4_odd"}, {1, "_selected_high_4_odd"}},
};

// Fathers of each line at the split: the low-selected males father lines 0 and 1, the
// high-selected ones lines 2 and 3, each half going to one line.
const char *const split_fathers[4] = {"_selected_low_1_even", "_selected_low_1_odd",
                                      "_selected_high_1_even", "_selected_high_1_odd"};

} // namespace

PopulationConfigGenerator_TolvekExperiment::PopulationConfigGenerator_TolvekExperiment(
    const std::string &id)
    : PopulationConfigGenerator(id) {
    chromosome_lengths_ = {22500000, 46200000, 53000000};
    chromosome_pair_count_ = 3;
}

Parameters PopulationConfigGenerator_TolvekExperiment::parameters() const {
    Parameters result;
    result.insert_name_value("population_size_founders", population_size_founders_);
    result.insert_name_value("population_size_neutral", population_size_neutral_);
    result.insert_name_value("population_size_replicate", population_size_replicate_);
    result.insert_name_value("generation_count_neutral", generation_count_neutral_);
    result.insert_name_value("generation_count_selected", generation_count_selected_);
    result.insert_name_value("quantitative_trait", quantitative_trait_id_);
    result.insert_name_value("proportion_selected", proportion_selected_);
    result.insert_name_value("report_hidden", report_hidden_);
    return result;
}

void PopulationConfigGenerator_TolvekExperiment::configure(const Parameters &parameters,
                                                           const Registry &) {
    // The shared parameters are fixed by the experiment and not read.
    population_size_founders_ = parameters.value<uint64_t>("population_size_founders");
    population_size_neutral_ = parameters.value<uint64_t>("population_size_neutral");
    population_size_replicate_ = parameters.value<uint64_t>("population_size_replicate");
    generation_count_neutral_ = parameters.value<uint64_t>("generation_count_neutral");
    generation_count_selected_ = parameters.value<uint64_t>("generation_count_selected");
    quantitative_trait_id_ = parameters.value<std::string>("quantitative_trait");
    proportion_selected_ = parameters.value<double>("proportion_selected");
    report_hidden_ = parameters.value<bool>("report_hidden", false);
    // Checked here, where the user wrote it, not in the internal truncations built from it.
    if (!(proportion_selected_ >= 0 && proportion_selected_ <= 1))
        throw std::runtime_error(
            "[PopulationConfigGenerator_TolvekExperiment] Invalid proportion_selected " +
            exact_number::text(proportion_selected_) + ": a proportion between 0 and 1.");
    if (generation_count_selected_ > UINT64_MAX - generation_count_neutral_)
        throw std::runtime_error("[PopulationConfigGenerator_TolvekExperiment] Generation count "
                                 "out of range: " +
                                 std::to_string(generation_count_neutral_) + " + " +
                                 std::to_string(generation_count_selected_));
    generation_count_ = generation_count_neutral_ + generation_count_selected_;
}

void PopulationConfigGenerator_TolvekExperiment::initialize(const SimulatorConfig &config) {
    // The experiment is the one object that extends the run it belongs to: start-up hands
    // every object its own, modifiable configuration, so the additions land there.
    SimulatorConfig &run = const_cast<SimulatorConfig &>(config);
    Registry registry; // private: the internal objects stay out of the run's registry
    QuantitativeTraitPtrs traits;

    registry.registry["_locus_Y"] = std::make_shared<Locus>("_locus_Y", 0, 0);
    auto male = build<QuantitativeTrait_IndependentLoci>(
        sex_trait_id, parameters_of({{"qtl", "_locus_Y 0 1 2"}}), registry);
    // Not the plain QTL record name: that belongs to the user's trait of the experiment.
    male->set_qtl_record_file_name(
        QuantitativeTrait_IndependentLoci::own_qtl_file_name(sex_trait_id));
    male->initialize(config);
    traits.push_back(male);
    traits.push_back(build<QuantitativeTrait_Expression>(
        "_female",
        parameters_of({{"variable:quantitative_trait", "y _male"}, {"expression", "1-y"}}),
        registry));
    traits.push_back(build<QuantitativeTrait_Expression>(
        "_trait_male",
        parameters_of({{"variable:quantitative_trait", "trait " + quantitative_trait_id_},
                       {"variable:quantitative_trait", "male _male"},
                       {"expression", "trait * male"}}),
        registry));
    for (const char *id : truncation_ids) {
        const std::string name(id);
        Parameters parameters =
            parameters_of({{"quantitative_trait", "_trait_male"},
                           {"ignore_zero", "1"},
                           {"single_threshold_population", name.substr(name.size() - 1)}});
        parameters.insert_name_value("proportion_selected", proportion_selected_);
        if (name.find("_low_") != std::string::npos)
            parameters.insert_name_value("lower_tail", "1");
        traits.push_back(build<FitnessFunction_TruncationSelection>(name, parameters, registry));
    }
    traits.push_back(build<QuantitativeTrait_Alternator>("_even", Parameters(), registry));
    traits.push_back(build<QuantitativeTrait_Expression>(
        "_odd",
        parameters_of({{"variable:quantitative_trait", "even _even"}, {"expression", "1 - even"}}),
        registry));
    const std::pair<const char *, const char *> products[] = {
        {"_selected_low_1", "_even"}, {"_selected_low_1", "_odd"}, {"_selected_high_1", "_even"},
        {"_selected_high_1", "_odd"}, {"_selected_low_2", "_odd"}, {"_selected_high_3", "_even"},
        {"_selected_high_4", "_odd"}};
    for (const auto &[selected, position] : products)
        traits.push_back(product(std::string(selected) + position, selected, position, registry));

    replace_or_append(run.quantitative_traits, traits);

    if (!report_hidden_)
        return;
    auto reporter = std::make_shared<Reporter_TraitValues>("_reporter_trait_values");
    Parameters parameters;
    for (const std::string &line :
         {std::string("_male _female"), quantitative_trait_id_, std::string("_trait_male"),
          std::string("_selected_low_1 _selected_high_1"),
          std::string("_selected_low_2 _selected_high_3 _selected_high_4"),
          std::string("_selected_low_1_even _selected_low_1_odd"),
          std::string("_selected_high_1_even _selected_high_1_odd"),
          std::string("_selected_low_2_odd _selected_high_3_even _selected_high_4_odd")})
        parameters.insert_name_value("quantitative_traits", line);
    parameters.insert_name_value("ignore_zero_values", quantitative_trait_id_ + " _trait_male");
    parameters.insert_name_value("write_full", "1");
    parameters.insert_name_value("filetag", "hidden");
    reporter->configure(parameters, registry);
    reporter->initialize(config);
    replace_or_append(run.reporters, std::vector<ReporterPtr>{reporter});
}

std::vector<Population::Config> PopulationConfigGenerator_TolvekExperiment::population_configs(
    uint64_t generation, const PopulationDataPtrs &population_datas) const {
    const uint64_t split = generation_count_neutral_ + 1;
    if (generation > generation_count_)
        throw std::runtime_error("[PopulationConfigGenerator_TolvekExperiment] Invalid "
                                 "generation index.");
    Population::Config config;
    config.chromosome_pair_count = 3;
    if (generation == 0) {
        config.population_size = population_size_founders_;
        return {config};
    }
    if (generation < split) {
        config.population_size = population_size_neutral_;
        config.mating_distribution.push_back(
            MatingDistribution::Entry(1, 0, "_female", 0, "_male"));
        return {config};
    }
    config.population_size = population_size_replicate_;
    std::vector<Population::Config> configs(4, config);
    if (generation == split) {
        for (uint64_t line = 0; line < 4; ++line)
            configs[line].mating_distribution.push_back(
                MatingDistribution::Entry(1, 0, "_female", 0, split_fathers[line]));
        return configs;
    }
    if (population_datas.size() != 4)
        throw std::runtime_error("[PopulationConfigGenerator_TolvekExperiment] Bad "
                                 "population_datas.");
    for (uint64_t line = 0; line < 4; ++line) {
        for (const auto &[source, father_trait] : father_sources[line]) {
            const PopulationDataPtr &data = population_datas[source];
            if (!data || !data->trait_values)
                throw std::runtime_error("[PopulationConfigGenerator_TolvekExperiment] Bad "
                                         "population_datas.");
            // The father trait is 1 for every qualifying male, so its sum counts them.
            const double qualifying = data->trait_values->get(father_trait)->sum();
            const uint64_t weight = qualifying > 0 ? static_cast<uint64_t>(qualifying) : 0;
            if (weight != 0)
                configs[line].mating_distribution.push_back(MatingDistribution::Entry(
                    static_cast<double>(weight), line, "_female", source, father_trait));
        }
    }
    return configs;
}
