#include "config/ObjectFactory.hpp"

// Configuration and start-up
#include "sim/SimulatorConfig.hpp"
// Random numbers
#include "random/Random.hpp"
// Genome
#include "genome/Locus.hpp"
// Populations
// Recombination
#include "recombination/RecombinationPositionGeneratorImplementation.hpp"
// Mutation
// Demography
// Traits and selection
// Variant indicators
#include "variants/VariantIndicatorImplementation.hpp"
// Reporting

#include <memory>

namespace {

// One creator for the types whose constructor needs nothing but the id. Each instantiation has the
// signature of ObjectCreator, so its address goes into the table directly, and the pointer to T
// converts to the common base pointer on return.
template <typename T> ConfigurablePtr make(const std::string& id) {
    return std::make_shared<T>(id);
}

} // namespace

const std::map<std::string, ObjectCreator>& object_factory_table() {
    static const std::map<std::string, ObjectCreator> table = {
        // Configuration and start-up
        {"SimulatorConfig", make<SimulatorConfig>},
        // Random numbers
        // Genome
        {"Locus", make<Locus>},
        {"LocusList", make<LocusList>},
        // Populations
        // Recombination
        {"RecombinationPositionGenerator_Trivial", make<RecombinationPositionGenerator_Trivial>},
        // Mutation
        // Demography
        // Traits and selection
        // Variant indicators
        {"VariantIndicator_Trivial", make<VariantIndicator_Trivial>},
        {"VariantIndicator_Composite", make<VariantIndicator_Composite>},
        {"VariantIndicator_IDRange", make<VariantIndicator_IDRange>},
        {"VariantIndicator_IDSet", make<VariantIndicator_IDSet>},
        // Reporting
    };
    return table;
}

// The keyword must match exactly, including case. The object is new on each call and is not
// entered in a registry, so the check for duplicate ids is left to the caller.
ConfigurablePtr create_object(const std::string& keyword, const std::string& id) {
    const auto& table = object_factory_table();
    auto it = table.find(keyword);
    // Not an error here: create_configurable_object turns the empty pointer into a warning with a
    // suggested keyword, skips the block and reads on.
    if (it == table.end())
        return ConfigurablePtr();
    return it->second(id);
}
