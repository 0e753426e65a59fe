#ifndef VARSK_TESTS_DEMOGRAPHY_DEMOGRAPHYTESTSUPPORT_HPP
#define VARSK_TESTS_DEMOGRAPHY_DEMOGRAPHYTESTSUPPORT_HPP

// Small fixtures shared by the demography tests: objects configured and registered like the
// configuration reader does, and copies configured from an echo.

#include "core/Configurable.hpp"
#include "demography/PopulationConfigGeneratorExperimental.hpp"
#include "support/TestSupport.hpp"

#include <initializer_list>
#include <map>
#include <cstdint>
#include <memory>
#include <string>

namespace demography_test {

using test_support::error_of;
using test_support::parameters_from;

/// Configures a new T from the lines and registers it, as the configuration reader would.
template <typename T>
std::shared_ptr<T> add(Configurable::Registry &registry, const std::string &id,
                       std::initializer_list<std::string> lines) {
    auto object = std::make_shared<T>(id);
    object->configure(parameters_from(lines), registry);
    registry.registry[id] = object;
    return object;
}

inline const std::multimap<std::string, std::string> &entries(const Parameters &parameters) {
    return parameters;
}

/// Configures a fresh T from the echo of the original and checks that it echoes the same.
template <typename T>
std::shared_ptr<T> echo_copy(const T &original, const Configurable::Registry &registry) {
    auto copy = std::make_shared<T>(original.object_id());
    copy->configure(original.parameters(), registry);
    EXPECT_EQ(entries(copy->parameters()), entries(original.parameters()));
    return copy;
}

using Experiment = PopulationConfigGenerator_TolvekExperiment;

/// A truncation-selection experiment of 40 founders, 30 neutral organisms and replicates of
/// 20, with the generation counts given and one extra parameter line.
inline std::shared_ptr<Experiment> experiment(uint64_t neutral_generations, uint64_t selected_generations,
                                       const std::string &extra_line = "") {
    Configurable::Registry registry;
    return add<Experiment>(registry, "experiment",
                           {"population_size_founders = 40", "population_size_neutral = 30",
                            "population_size_replicate = 20",
                            "generation_count_neutral = " + std::to_string(neutral_generations),
                            "generation_count_selected = " + std::to_string(selected_generations),
                            "quantitative_trait = qt", "proportion_selected = 0.25", extra_line});
}

} // namespace demography_test

#endif
