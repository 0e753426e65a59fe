#ifndef VARSK_TESTS_RECOMBINATION_RECOMBINATIONTESTSUPPORT_HPP
#define VARSK_TESTS_RECOMBINATION_RECOMBINATIONTESTSUPPORT_HPP

// Shared helpers of the recombination tests: a start-up context that only supplies chromosome
// lengths, and the homolog a gamete copies at a position.

#include "core/StartupContext.hpp"
#include "support/TestSupport.hpp"

#include <cstdint>
#include <vector>

namespace recombination_test {

/// A start-up context whose demography has the pair count and chromosome lengths.
inline StartupContext context_with_lengths(uint64_t pair_count,
                                           const std::vector<uint32_t> &lengths) {
    return test_support::context_with_genome(pair_count, lengths);
}

/// 0 when the gamete copies the first homolog at position x, 1 for the second: splicing
/// switches source at every listed position p <= x.
inline int homolog_at(const std::vector<uint32_t> &positions, uint32_t x) {
    int switches = 0;
    for (uint32_t p : positions)
        if (p <= x)
            ++switches;
    return switches % 2;
}

} // namespace recombination_test

#endif
