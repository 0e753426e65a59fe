#ifndef VARSK_RANDOM_RANDOMSTREAM_HPP
#define VARSK_RANDOM_RANDOMSTREAM_HPP

// Where the draws of one child come from: the process-wide engine (the single stream, whose
// draws are taken in the order of the calls), or a counter-based stream of the child's own,
// keyed by the run's seed and the child's place (generation, population, child index), which
// gives the same numbers on any thread and in any order. Both hand out 32-bit outputs, and
// their draws turn them into numbers exactly as the random service does. Code that draws
// much takes a RandomStream and calls visit() once, so that each kind of stream runs its own
// compiled loop instead of asking its kind at every draw.

#include "random/Random.hpp"

#include <Random123/philox.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Random {

/// The draws of one source of 32-bit outputs (Source::next()), as the random service makes
/// them; usable as a Boost engine.
template <class Source> class StreamDraws {
public:
    using result_type = uint32_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xffffffffu; }

    result_type operator()() { return static_cast<Source *>(this)->next(); }
    /// One output k as k / 2^32, a double in [0, 1), as Random::uniform_01.
    double uniform_01() { return static_cast<double>(operator()()) * (1.0 / 4294967296.0); }
    /// As Random::uniform_integer, from one output.
    int uniform_integer(int a, int b) { return detail::uniform_integer(uniform_01(), a, b); }
    /// As Random::uniform_long, from one output.
    long uniform_long(long a, long b) { return detail::uniform_long(uniform_01(), a, b); }
    /// As Random::uniform_real, from one output.
    double uniform_real(double a, double b) { return uniform_01() * (b - a) + a; }
};

/// The process-wide engine.
class EngineStream : public StreamDraws<EngineStream> {
public:
    uint32_t next() { return engine()(); }
    /// Random::uniform_01 itself (the same number as k / 2^32).
    double uniform_01() { return Random::uniform_01(); }
    int uniform_integer(int a, int b) { return Random::uniform_integer(a, b); }
    double uniform_real(double a, double b) { return Random::uniform_real(a, b); }
};

/// A counter-based stream: Philox4x64-10 of the counter (generation, population, child,
/// block) under the key (seed, purpose), eight 32-bit outputs per block.
class CounterStream : public StreamDraws<CounterStream> {
public:
    CounterStream(uint32_t seed, uint64_t purpose, uint64_t generation, uint64_t population,
                  uint64_t child);

    uint32_t next() {
        if (next_ == output_count)
            refill();
        return outputs_[next_++];
    }

private:
    using Philox = r123::Philox4x64;
    static constexpr unsigned output_count = 8;

    void refill();

    unsigned next_ = output_count; ///< next of outputs_ to hand out
    Philox::ctr_type counter_;
    Philox::key_type key_;
    uint32_t outputs_[output_count] = {};
};

/// Either of the two.
class RandomStream {
public:
    /// What a counter-based stream serves; streams of different purposes never overlap.
    enum class Purpose : uint64_t { offspring = 1 };

    /// The process-wide engine.
    RandomStream() = default;
    /// The counter-based stream of child `child` of population `population` (indices from 0)
    /// in `generation`, for a run seeded with `seed`.
    RandomStream(uint32_t seed, uint64_t generation, uint64_t population, uint64_t child,
                 Purpose purpose = Purpose::offspring)
        : single_(false),
          counter_(seed, static_cast<uint64_t>(purpose), generation, population, child) {}

    /// Whether this is the process-wide engine.
    bool single() const { return single_; }

    /// f(stream) with the stream of its own kind (EngineStream or CounterStream).
    template <class F> decltype(auto) visit(F &&f) {
        if (single_) {
            EngineStream engine;
            return f(engine);
        }
        return f(counter_);
    }

    uint32_t operator()() { return single_ ? engine()() : counter_.next(); }
    double uniform_01() {
        return visit([](auto &stream) { return stream.uniform_01(); });
    }
    int uniform_integer(int a, int b) {
        return visit([&](auto &stream) { return stream.uniform_integer(a, b); });
    }
    double uniform_real(double a, double b) {
        return visit([&](auto &stream) { return stream.uniform_real(a, b); });
    }

private:
    bool single_ = true;
    CounterStream counter_{0, 0, 0, 0, 0};
};

/// As append_random_indices_without_replacement, drawing from stream (EngineStream or
/// CounterStream).
template <class Index, class Stream>
void append_random_indices_without_replacement(Stream &stream, size_t population_size,
                                               size_t sample_size, std::vector<Index> &indices);

} // namespace Random

#endif
