/*
 * Turns a seed, a purpose and a child's place into a Philox key and counter, and computes the
 * stream's outputs eight at a time.
 */
#include "random/RandomStream.hpp"

namespace Random {

CounterStream::CounterStream(uint32_t seed, uint64_t purpose, uint64_t generation,
                             uint64_t population, uint64_t child)
    : counter_{{generation, population, child, 0}}, key_{{seed, purpose}} {}

void CounterStream::refill() {
    const Philox::ctr_type block = Philox()(counter_, key_);
    // Only the block word moves: the first refill uses block 0, the next block 1.
    ++counter_[3];
    // Each 64-bit word gives two outputs, its low half first.
    for (unsigned word = 0; word < 4; ++word) {
        outputs_[2 * word] = static_cast<uint32_t>(block[word]);
        outputs_[2 * word + 1] = static_cast<uint32_t>(block[word] >> 32);
    }
    next_ = 0;
}

} // namespace Random
