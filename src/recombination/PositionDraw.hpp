#ifndef VARSK_RECOMBINATION_POSITIONDRAW_HPP
#define VARSK_RECOMBINATION_POSITIONDRAW_HPP

// A uniform chromosome position in [low, high], both ends included, from one unit draw.
// Positions are unsigned 32-bit while the random service's int draw stops at 2^31 - 1, so the
// long draw (same formula, same single draw) takes over above that.

#include "random/RandomStream.hpp"

#include <cstdint>
#include <limits>

namespace recombination_detail {

template <class Stream> uint32_t draw_position(Stream &stream, uint32_t low, uint32_t high) {
    if (high <= static_cast<uint32_t>(std::numeric_limits<int>::max()))
        return static_cast<uint32_t>(
            stream.uniform_integer(static_cast<int>(low), static_cast<int>(high)));
    return static_cast<uint32_t>(stream.uniform_long(low, high));
}

} // namespace recombination_detail

#endif
