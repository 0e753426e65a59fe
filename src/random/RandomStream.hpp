#ifndef VARSK_RANDOM_RANDOMSTREAM_HPP
#define VARSK_RANDOM_RANDOMSTREAM_HPP

// Where the draws of one child come from: the process-wide engine (the single stream, whose
// draws are taken in the order of the calls), or a counter-based stream of the child's own,
// keyed by the run's seed and the child's place (generation, population, child index), which
// gives the same numbers on any thread and in any order. Both hand out 32-bit outputs, and the
// draws below turn them into numbers exactly as the random service does.

#include "random/Random.hpp"

#include <Random123/philox.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Random {

class RandomStream {
public:
    using result_type = uint32_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xffffffffu; }

    /// What a counter-based stream serves; streams of different purposes never overlap.
    enum class Purpose : uint64_t { offspring = 1 };

    /// The process-wide engine.
    RandomStream() = default;
    /// The counter-based stream of child `child` of population `population` (indices from 0)
    /// in `generation`, for a run seeded with `seed`.
    RandomStream(uint32_t seed, uint64_t generation, uint64_t population, uint64_t child,
                 Purpose purpose = Purpose::offspring);

    /// Whether this is the process-wide engine.
    bool single() const { return single_; }

    /// The next 32-bit output.
    result_type operator()() {
        if (single_)
            return detail::engine_();
        if (next_ == output_count)
            refill();
        return outputs_[next_++];
    }

    /// One output k as k / 2^32, a double in [0, 1), as Random::uniform_01.
    double uniform_01() { return static_cast<double>(operator()()) * (1.0 / 4294967296.0); }
    /// As Random::uniform_integer, from one output.
    int uniform_integer(int a, int b) { return detail::uniform_integer(uniform_01(), a, b); }
    /// As Random::uniform_long, from one output.
    long uniform_long(long a, long b) { return detail::uniform_long(uniform_01(), a, b); }
    /// As Random::uniform_real, from one output.
    double uniform_real(double a, double b) { return uniform_01() * (b - a) + a; }

private:
    using Philox = r123::Philox4x64;
    static constexpr unsigned output_count = 8; ///< 32-bit outputs of one Philox block

    void refill();

    bool single_ = true;
    unsigned next_ = output_count; ///< next of outputs_ to hand out
    Philox::ctr_type counter_{};   ///< generation, population, child, block
    Philox::key_type key_{};       ///< seed, purpose
    uint32_t outputs_[output_count] = {};
};

/// As append_random_indices_without_replacement, drawing from stream.
template <class Index>
void append_random_indices_without_replacement(RandomStream &stream, size_t population_size,
                                               size_t sample_size, std::vector<Index> &indices);

} // namespace Random

#endif
