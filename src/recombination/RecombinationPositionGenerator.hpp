#ifndef VARSK_RECOMBINATION_RECOMBINATIONPOSITIONGENERATOR_HPP
#define VARSK_RECOMBINATION_RECOMBINATIONPOSITIONGENERATOR_HPP

// Decides, for one meiosis, where a gamete switches between the parent's two homologs: the
// positions consumed by chromosome splicing. A leading 0 starts the gamete on the second
// homolog.

#include "core/Configurable.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Random {
class RandomStream;
}

class RecombinationPositionGenerator : public Configurable {
public:
    explicit RecombinationPositionGenerator(const std::string& id) : Configurable(id) {}

    std::string class_name() const override;
    Parameters parameters() const override;
    void configure(const Parameters& parameters, const Registry& registry) override;

    /// Crossover positions for one chromosome pair, non-decreasing; draws from Random.
    virtual std::vector<uint32_t> get_positions(uint64_t chromosome_pair_index) const = 0;
    /// The same draws and the same list as get_positions, appended to positions (whose
    /// elements before stay), so that a caller drawing meiosis after meiosis reuses one
    /// buffer, or keeps many lists in one. By default a copy of get_positions' result; the
    /// generators of this subsystem draw into the buffer itself.
    virtual void append_positions(uint64_t chromosome_pair_index,
                                  std::vector<uint32_t>& positions) const;
    /// append_positions drawing from stream: with the process-wide engine's stream, the same
    /// draws and list. By default append_positions for that stream, and for a per-child
    /// stream an error; the generators of this subsystem draw from any stream.
    virtual void draw_positions(uint64_t chromosome_pair_index, std::vector<uint32_t>& positions,
                                Random::RandomStream& stream) const;
};

using RecombinationPositionGeneratorPtr = std::shared_ptr<RecombinationPositionGenerator>;
using RecombinationPositionGeneratorPtrs = std::vector<RecombinationPositionGeneratorPtr>;

#endif
