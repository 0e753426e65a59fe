#include "recombination/RecombinationPositionGeneratorImplementation.hpp"

#include "random/Random.hpp"

std::vector<uint32_t> RecombinationPositionGenerator_Trivial::get_positions(uint64_t) const {
    if (Random::uniform_01() >= 0.5)
        return {0};
    return {};
}
