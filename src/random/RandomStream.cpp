#include "random/RandomStream.hpp"

namespace Random {

RandomStream::RandomStream(uint32_t seed, uint64_t generation, uint64_t population,
                           uint64_t child, Purpose purpose)
    : single_(false) {
    counter_[0] = generation;
    counter_[1] = population;
    counter_[2] = child;
    counter_[3] = 0;
    key_[0] = seed;
    key_[1] = static_cast<uint64_t>(purpose);
}

void RandomStream::refill() {
    const Philox::ctr_type block = Philox()(counter_, key_);
    ++counter_[3];
    // Each 64-bit word gives two outputs, its low half first.
    for (unsigned word = 0; word < 4; ++word) {
        outputs_[2 * word] = static_cast<uint32_t>(block[word]);
        outputs_[2 * word + 1] = static_cast<uint32_t>(block[word] >> 32);
    }
    next_ = 0;
}

} // namespace Random
