#ifndef VARSK_TESTS_RECOMBINATION_RECOMBINATIONTESTSUPPORT_HPP
#define VARSK_TESTS_RECOMBINATION_RECOMBINATIONTESTSUPPORT_HPP

// Shared helpers of the recombination tests: a demography that only supplies chromosome
// lengths, and the homolog a gamete copies at a position.

#include "demography/PopulationConfigGenerator.hpp"
#include "sim/SimulatorConfig.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace recombination_test {

class LengthsOnlyGenerator : public PopulationConfigGenerator {
public:
    LengthsOnlyGenerator(uint64_t pair_count, const std::vector<uint32_t> &lengths)
        : PopulationConfigGenerator("pcg") {
        chromosome_pair_count_ = pair_count;
        chromosome_lengths_ = lengths;
    }
    std::string class_name() const override { return "LengthsOnlyGenerator"; }
    std::vector<Population::Config> population_configs(uint64_t,
                                                       const PopulationDataPtrs &) const override {
        return {};
    }
};

inline SimulatorConfig config_with_lengths(uint64_t pair_count,
                                           const std::vector<uint32_t> &lengths) {
    SimulatorConfig config;
    config.population_config_generator =
        std::make_shared<LengthsOnlyGenerator>(pair_count, lengths);
    return config;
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
