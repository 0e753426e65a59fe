#ifndef VARSK_TESTS_DEMOGRAPHY_DEMOGRAPHYTESTSUPPORT_HPP
#define VARSK_TESTS_DEMOGRAPHY_DEMOGRAPHYTESTSUPPORT_HPP

// Small fixtures shared by the demography tests: parameter blocks from text lines, objects
// configured and registered like the configuration reader does, and error texts.

#include "config/Configurable.hpp"

#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

namespace demography_test {

inline Parameters make_parameters(std::initializer_list<std::string> lines) {
    Parameters parameters;
    for (const std::string &line : lines)
        parameters.parse(line);
    return parameters;
}

/// Configures a new T from the lines and registers it, as the configuration reader would.
template <typename T>
std::shared_ptr<T> add(Configurable::Registry &registry, const std::string &id,
                       std::initializer_list<std::string> lines) {
    auto object = std::make_shared<T>(id);
    object->configure(make_parameters(lines), registry);
    registry.registry[id] = object;
    return object;
}

/// The message of the error the call throws, or "<no error>".
inline std::string error_of(const std::function<void()> &call) {
    try {
        call();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "<no error>";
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
