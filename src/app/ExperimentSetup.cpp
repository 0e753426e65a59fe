/*
 * Builds the internal traits of the truncation-selection experiment by configuring general trait
 * classes with the parameters a configuration file would give them. The chain is a sex trait from
 * one locus, its complement, the selected trait restricted to males, five truncations of that, an
 * alternating 0/1 trait with its complement, and products of truncations with those two. Objects
 * name each other by id, so each is built after the internal ones it names. The finished list is
 * merged into the configuration, the context's trait ids are rebuilt, and a reporter follows on
 * request.
 */
#include "app/ExperimentSetup.hpp"

#include "genome/Locus.hpp"
#include "reporting/ReporterOther.hpp"
#include "traits/FitnessFunctionImplementation.hpp"
#include "traits/QuantitativeTraitImplementation.hpp"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Takes a list of pairs, not a map, because a name may occur more than once: product_trait passes
// "variable:quantitative_trait" twice.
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
    // The object enters the registry after configure has returned, so a configure that throws
    // leaves no half-configured object there for later ones to find.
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
    // Order matters to the result: a replaced object keeps the place of the old one, and new ones
    // follow in the order given. Entries of the list may be null and are passed over, while the
    // objects themselves must not be.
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
std::shared_ptr<QuantitativeTrait_Expression> product_trait(const std::string &id,
                                                            const std::string &first,
                                                            const std::string &second,
                                                            Configurable::Registry &registry) {
    // Dropping the leading underscore turns an id into its variable name: "_selected_low_1" and
    // "_even" give the expression "selected_low_1 * even".
    const std::string first_name = first.substr(1), second_name = second.substr(1);
    return build<QuantitativeTrait_Expression>(
        id,
        parameters_of({{"variable:quantitative_trait", first_name + " " + first},
                       {"variable:quantitative_trait", second_name + " " + second},
                       {"expression", first_name + " * " + second_name}}),
        registry);
}

// The truncations of the males: the last character is the line it selects in.
const char *const truncation_ids[] = {"_selected_low_1", "_selected_high_1", "_selected_low_2",
                                      "_selected_high_3", "_selected_high_4"};

} // namespace

void add_experiment_objects(const PopulationConfigGenerator_TolvekExperiment &experiment,
                            SimulatorConfig &config, StartupContext &context) {
    using Experiment = PopulationConfigGenerator_TolvekExperiment;
    const std::string &selected_trait_id = experiment.quantitative_trait_id();
    Configurable::Registry registry; // private: the internal objects stay out of the run's one
    QuantitativeTraitPtrs traits;

    // Registered by hand, since it is made directly and not through build, so that the "qtl" line
    // of the next object can name it.
    registry.registry["_locus_Y"] = std::make_shared<Locus>("_locus_Y", 0, 0);
    auto male = build<QuantitativeTrait_IndependentLoci>(
        Experiment::sex_trait_id, parameters_of({{"qtl", "_locus_Y 0 1 2"}}), registry);
    // Not the plain QTL record name: that belongs to the user's trait of the experiment.
    male->set_qtl_record_file_name(
        QuantitativeTrait_IndependentLoci::own_qtl_file_name(Experiment::sex_trait_id));
    male->initialize(context);
    traits.push_back(male);
    // Turns the 0/1 sex value around: 1 - 0 = 1 for a female, 1 - 1 = 0 for a male.
    traits.push_back(build<QuantitativeTrait_Expression>(
        "_female",
        parameters_of({{"variable:quantitative_trait", "y _male"}, {"expression", "1-y"}}),
        registry));
    // Females get 0 here, which is why the truncations below set "ignore_zero": otherwise the
    // females would count towards the threshold.
    traits.push_back(build<QuantitativeTrait_Expression>(
        "_trait_male",
        parameters_of({{"variable:quantitative_trait", "trait " + selected_trait_id},
                       {"variable:quantitative_trait", "male _male"},
                       {"expression", "trait * male"}}),
        registry));
    // The settings are read out of the id itself, so renaming one changes what it selects.
    // "_selected_low_2" takes its threshold from population 2 and selects the lower tail;
    // "_selected_high_3" uses population 3 and the upper tail.
    for (const char *id : truncation_ids) {
        const std::string name(id);
        Parameters parameters =
            parameters_of({{"quantitative_trait", "_trait_male"},
                           {"ignore_zero", "1"},
                           {"single_threshold_population", name.substr(name.size() - 1)}});
        parameters.insert_name_value("proportion_selected", experiment.proportion_selected());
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
        traits.push_back(
            product_trait(std::string(selected) + position, selected, position, registry));

    // Traits are computed in list order, so appended internal ones come after the user's trait
    // they depend on.
    replace_or_append(config.quantitative_traits, traits);
    // Rebuilt from the merged list, so that the ids match it in order and number after
    // replacements, and before the reporter is initialized with this context.
    context.quantitative_trait_ids.clear();
    for (const QuantitativeTraitPtr &trait : config.quantitative_traits)
        if (trait)
            context.quantitative_trait_ids.push_back(trait->object_id());

    if (!experiment.report_hidden())
        return;
    auto reporter = std::make_shared<Reporter_TraitValues>("_reporter_trait_values");
    Parameters parameters;
    for (const std::string &line :
         {std::string("_male _female"), selected_trait_id, std::string("_trait_male"),
          std::string("_selected_low_1 _selected_high_1"),
          std::string("_selected_low_2 _selected_high_3 _selected_high_4"),
          std::string("_selected_low_1_even _selected_low_1_odd"),
          std::string("_selected_high_1_even _selected_high_1_odd"),
          std::string("_selected_low_2_odd _selected_high_3_even _selected_high_4_odd")})
        parameters.insert_name_value("quantitative_traits", line);
    // Both traits are listed so that their zeros, which females have in "_trait_male", stay out of
    // the reported means.
    parameters.insert_name_value("ignore_zero_values", selected_trait_id + " _trait_male");
    parameters.insert_name_value("write_full", "1");
    parameters.insert_name_value("filetag", "hidden");
    reporter->configure(parameters, registry);
    reporter->initialize(context);
    // The braces make a one-element list of the base pointer type, which the template needs to
    // deduce one type from both arguments.
    replace_or_append(config.reporters, std::vector<ReporterPtr>{reporter});
}
