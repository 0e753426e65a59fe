#ifndef VARSK_RECOMBINATION_RECOMBINATIONPOSITIONGENERATOR_HPP
#define VARSK_RECOMBINATION_RECOMBINATIONPOSITIONGENERATOR_HPP

// Decides, for one meiosis, where a gamete switches between the parent's two homologs: the
// positions consumed by chromosome splicing. A leading 0 starts the gamete on the second
// homolog.

#include "config/Configurable.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RecombinationPositionGenerator : public Configurable {
public:
    explicit RecombinationPositionGenerator(const std::string& id) : Configurable(id) {}

    std::string class_name() const override;
    Parameters parameters() const override;
    void configure(const Parameters& parameters, const Registry& registry) override;

    /// Crossover positions for one chromosome pair, non-decreasing; draws from Random.
    virtual std::vector<uint32_t> get_positions(uint64_t chromosome_pair_index) const = 0;
};

using RecombinationPositionGeneratorPtr = std::shared_ptr<RecombinationPositionGenerator>;
using RecombinationPositionGeneratorPtrs = std::vector<RecombinationPositionGeneratorPtr>;

#endif
