#ifndef VARSK_RECOMBINATION_RECOMBINATIONPOSITIONGENERATORIMPLEMENTATION_HPP
#define VARSK_RECOMBINATION_RECOMBINATIONPOSITIONGENERATORIMPLEMENTATION_HPP

// The configurable crossover models.

#include "recombination/RecombinationPositionGenerator.hpp"

/// No crossovers: the gamete is a whole copy of one homolog, each with chance one half.
class RecombinationPositionGenerator_Trivial : public RecombinationPositionGenerator {
public:
    explicit RecombinationPositionGenerator_Trivial(const std::string& id)
        : RecombinationPositionGenerator(id) {}

    std::string class_name() const override { return "RecombinationPositionGenerator_Trivial"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters&, const Registry&) override {}
    std::vector<uint32_t> get_positions(uint64_t chromosome_pair_index) const override;
};

#endif
