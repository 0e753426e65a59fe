#ifndef VARSK_TESTS_VARIANTS_VARIANTSTESTSUPPORT_HPP
#define VARSK_TESTS_VARIANTS_VARIANTSTESTSUPPORT_HPP

// Small fixtures shared by the variant indicator tests: a registry holding loci, next to the
// helpers all unit tests share.

#include "core/Configurable.hpp"
#include "core/Parameters.hpp"
#include "genome/Locus.hpp"
#include "support/TestSupport.hpp"

#include <memory>
#include <string>

namespace variants_test {

using test_support::error_of;
using test_support::parameters_from;

inline LocusPtr add_locus(Configurable::Registry &registry, const std::string &id,
                          uint64_t chromosome_pair_index, uint32_t position) {
    auto locus = std::make_shared<Locus>(id, chromosome_pair_index, position);
    registry.registry[id] = locus;
    return locus;
}

} // namespace variants_test

#endif
