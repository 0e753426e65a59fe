#ifndef VARSK_TESTS_TRAITS_TRAITFIXTURES_HPP
#define VARSK_TESTS_TRAITS_TRAITFIXTURES_HPP

// Small hand-built inputs for trait tests: population data with genotypes set by hand,
// parameter blocks written as configuration lines, and a registry to resolve ids against.

#include "core/Configurable.hpp"
#include "core/Parameters.hpp"
#include "genome/Locus.hpp"
#include "population/PopulationData.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace trait_fixtures {

using test_support::error_of;
using test_support::parameters_from;
using test_support::population_data;
using test_support::set_genotypes;
using test_support::set_values;

inline std::vector<double> values(const PopulationDataPtr &data, const std::string &id) {
    const DataVector &vector = *data->trait_values->get(id);
    return std::vector<double>(vector.begin(), vector.end());
}

template <typename T>
std::shared_ptr<T> configured(const std::string &id, const Parameters &parameters,
                              const Configurable::Registry &registry) {
    auto object = std::make_shared<T>(id);
    object->configure(parameters, registry);
    return object;
}

inline void add(Configurable::Registry &registry, const ConfigurablePtr &object) {
    registry.registry[object->object_id()] = object;
}

/// The configuration echo text of one object and everything it refers to.
inline std::string echo(const Configurable &object) {
    std::ostringstream os;
    std::set<std::string> ids_written;
    object.write_configuration(os, ids_written);
    return os.str();
}

} // namespace trait_fixtures

#endif
