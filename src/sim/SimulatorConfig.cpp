/*
 * Turns name and value parameters into the settings and component pointers of a run, and back
 * again. configure() looks up component ids in the registry and keeps the pointers it gets;
 * parameters() writes the same names with the ids of the held components.
 * write_child_configurations() then passes the output stream on to those components. A component
 * that was not configured is a null pointer, which both writing methods skip.
 */
#include "sim/SimulatorConfig.hpp"

#include <stdexcept>

Parameters SimulatorConfig::parameters() const {
    Parameters result;
    // Written even when no seed was given, so a configuration read back from these parameters
    // counts as having one.
    result.insert_name_value("seed", seed);
    result.insert_name_value("output_directory", output_directory);
    result.insert_name_value("write_popconfig", write_popconfig);
    result.insert_name_value("write_vi", write_vi);
    // Written only when chosen, so that the echo of a run with the default stays as it was.
    if (random_streams != "single")
        result.insert_name_value("random_streams", random_streams);
    if (population_config_generator)
        result.insert_name_value("population_config_generator",
                                 population_config_generator->object_id());
    for (const auto& generator : recombination_position_generators)
        if (generator)
            result.insert_name_value("recombination_position_generator", generator->object_id());
    if (variant_indicator)
        result.insert_name_value("variant_indicator", variant_indicator->object_id());
    // The name is repeated, one entry per trait; configure() collects such repeats with values().
    for (const auto& trait : quantitative_traits)
        if (trait)
            result.insert_name_value("quantitative_trait", trait->object_id());
    if (mutation_generator)
        result.insert_name_value("mutation_generator", mutation_generator->object_id());
    for (const auto& reporter : reporters)
        if (reporter)
            result.insert_name_value("reporter", reporter->object_id());
    return result;
}

// Meant for one call per object: the component lists are appended to, not replaced, and
// seed_not_given is never set back to false.
void SimulatorConfig::configure(const Parameters& parameters, const Registry& registry) {
    if (parameters.count("seed"))
        seed = parameters.value<uint32_t>("seed");
    else
        seed_not_given = true;
    output_directory = parameters.value<std::string>("output_directory", "");
    write_popconfig = parameters.value<bool>("write_popconfig", false);
    write_vi = parameters.value<bool>("write_vi", false);
    random_streams = parameters.value<std::string>("random_streams", "single");
    if (random_streams != "single" && random_streams != "per_child")
        throw std::runtime_error("[SimulatorConfig] Invalid random_streams: " + random_streams +
                                 " (allowed: single, per_child)");
    // No default is passed here, unlike for mutation_generator and variant_indicator, whose empty
    // default leaves the pointer null.
    population_config_generator = registry.get<PopulationConfigGenerator>(
        parameters.value<std::string>("population_config_generator"));
    for (const std::string& id : parameters.values("recombination_position_generator"))
        recombination_position_generators.push_back(
            registry.get<RecombinationPositionGenerator>(id));
    const std::string mutation_id = parameters.value<std::string>("mutation_generator", "");
    if (!mutation_id.empty())
        mutation_generator = registry.get<MutationGenerator>(mutation_id);
    const std::string indicator_id = parameters.value<std::string>("variant_indicator", "");
    if (!indicator_id.empty())
        variant_indicator = registry.get<VariantIndicator>(indicator_id);
    // Traits are kept in the order values() gives them. A fitness function reads the values of
    // another trait, which must have been computed before it.
    for (const std::string& id : parameters.values("quantitative_trait"))
        quantitative_traits.push_back(registry.get<QuantitativeTrait>(id));
    for (const std::string& id : parameters.values("reporter"))
        reporters.push_back(registry.get<Reporter>(id));
}

// The same ids_written set goes through every call, so a component reached by several paths can
// see whether its id is already in the stream.
void SimulatorConfig::write_child_configurations(std::ostream& os,
                                                 std::set<std::string>& ids_written) const {
    if (population_config_generator)
        population_config_generator->write_configuration(os, ids_written);
    for (const auto& generator : recombination_position_generators)
        if (generator)
            generator->write_configuration(os, ids_written);
    if (variant_indicator)
        variant_indicator->write_configuration(os, ids_written);
    for (const auto& trait : quantitative_traits)
        if (trait)
            trait->write_configuration(os, ids_written);
    if (mutation_generator)
        mutation_generator->write_configuration(os, ids_written);
    for (const auto& reporter : reporters)
        if (reporter)
            reporter->write_configuration(os, ids_written);
}
