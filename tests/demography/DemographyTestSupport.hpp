#ifndef VARSK_TESTS_DEMOGRAPHY_DEMOGRAPHYTESTSUPPORT_HPP
#define VARSK_TESTS_DEMOGRAPHY_DEMOGRAPHYTESTSUPPORT_HPP

// Small fixtures shared by the demography tests: objects configured and registered like the
// configuration reader does, and copies configured from an echo.

#include "core/Configurable.hpp"
#include "support/TestSupport.hpp"

#include <initializer_list>
#include <map>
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

} // namespace demography_test

#endif
