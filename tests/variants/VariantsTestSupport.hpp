#ifndef VARSK_TESTS_VARIANTS_VARIANTSTESTSUPPORT_HPP
#define VARSK_TESTS_VARIANTS_VARIANTSTESTSUPPORT_HPP

// Small fixtures shared by the variant indicator tests: parameter blocks from text lines and
// a registry holding loci.

#include "config/Configurable.hpp"
#include "config/Parameters.hpp"
#include "genome/Locus.hpp"

#include <initializer_list>
#include <memory>
#include <string>

namespace variants_test {

inline Parameters parameters_from(std::initializer_list<std::string> lines) {
    Parameters parameters;
    for (const std::string &line : lines)
        parameters.parse(line);
    return parameters;
}

inline LocusPtr add_locus(Configurable::Registry &registry, const std::string &id,
                          uint64_t chromosome_pair_index, uint32_t position) {
    auto locus = std::make_shared<Locus>(id, chromosome_pair_index, position);
    registry.registry[id] = locus;
    return locus;
}

/// The message of the runtime error that calling f throws, or "" when it throws none.
template <typename F> std::string error_message(F &&f) {
    try {
        f();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "";
}

} // namespace variants_test

#endif
