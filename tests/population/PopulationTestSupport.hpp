#ifndef VARSK_TESTS_POPULATION_POPULATIONTESTSUPPORT_HPP
#define VARSK_TESTS_POPULATION_POPULATIONTESTSUPPORT_HPP

// Small helpers shared by the population tests: population data with trait
// values, a fixed-position recombination generator and a table-driven variant indicator.

#include "population/PopulationData.hpp"
#include "recombination/RecombinationPositionGenerator.hpp"
#include "support/TestSupport.hpp"
#include "variants/VariantIndicator.hpp"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace population_test {

using test_support::error_of;

/// Population data of the given size carrying the given trait values.
inline PopulationDataPtr make_data(uint64_t size,
                                   const std::map<std::string, std::vector<double>> &traits = {}) {
    PopulationDataPtr data = test_support::population_data(size);
    for (const auto &[id, values] : traits)
        test_support::set_values(data, id, values);
    return data;
}

inline RecombinationPositionGeneratorPtrs fixed_generators(std::vector<uint32_t> first = {},
                                                           std::vector<uint32_t> second = {}) {
    return {std::make_shared<test_support::FixedPositions>(
                std::vector<std::vector<uint32_t>>{std::move(first)}, nullptr, "fixed"),
            std::make_shared<test_support::FixedPositions>(
                std::vector<std::vector<uint32_t>>{std::move(second)}, nullptr, "fixed")};
}

/// Answers the allele listed for a founder id, 0 for ids not listed, whatever the locus.
class TableIndicator : public VariantIndicator {
public:
    explicit TableIndicator(std::map<unsigned int, unsigned int> alleles)
        : Configurable("table"), alleles_(std::move(alleles)) {}
    unsigned int operator()(unsigned int id, const Locus &) const override {
        auto it = alleles_.find(id);
        return it == alleles_.end() ? 0 : it->second;
    }
    std::string class_name() const override { return "TableIndicator"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}

private:
    std::map<unsigned int, unsigned int> alleles_;
};

} // namespace population_test

#endif
