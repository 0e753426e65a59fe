#ifndef VARSK_RANDOM_POISSONSAMPLER_HPP
#define VARSK_RANDOM_POISSONSAMPLER_HPP

// Poisson counts drawn from the process-wide engine exactly as Boost's Poisson distribution
// draws them (same engine outputs consumed, same count for each), but without its per-draw
// loop for the small means of crossovers per meiosis.
//
// For a mean below 10 Boost inverts one unit draw u = k / 2^32: it subtracts the Poisson
// probabilities one by one, in floating point, until u falls below the next one. Each
// rounded subtraction grows with u, so the count grows with k: count >= i exactly when
// k >= T_i for thresholds T_1 <= T_2 <= ..., which the constructor finds by bisection over k,
// asking Boost's own sampler. A draw then counts the thresholds at or below one engine
// output, without a branch per step. Larger means go to Boost's sampler itself.

#include "random/Random.hpp"
#include "random/RandomStream.hpp"

#include <boost/random/poisson_distribution.hpp>

#include <cstdint>
#include <vector>

namespace Random {

class PoissonSampler {
public:
    /// 0 <= mean <= 2e9; 0 always gives 0 and still takes one unit draw, as Boost's
    /// inversion would.
    explicit PoissonSampler(double mean = 0);

    double mean() const { return mean_; }

    int draw() const {
        if (thresholds_.empty())
            return boost_(engine());
        return count_for(engine()());
    }
    /// The same count from stream (EngineStream or CounterStream), which Boost's sampler
    /// draws from too.
    template <class Stream> int draw(Stream &stream) const {
        if (thresholds_.empty())
            return boost_(stream);
        return count_for(stream());
    }

    /// The count that the engine output k gives (means below 10 only).
    int count_for(uint32_t k) const {
        // The thresholds end in a block of at least one that no output reaches.
        const uint64_t *block = thresholds_.data();
        int count = 0;
        for (;; block += block_size) {
            int in_block = 0;
            for (size_t i = 0; i < block_size; ++i)
                in_block += k >= block[i];
            count += in_block;
            if (in_block < static_cast<int>(block_size))
                return count;
        }
    }

    /// Whether draws go through the thresholds (mean below 10).
    bool inverts() const { return !thresholds_.empty(); }
    /// T_1, T_2, ...: count_for(k) >= i exactly when k >= T_i.
    std::vector<uint64_t> thresholds() const;

private:
    static constexpr size_t block_size = 8;

    double mean_;
    /// Boost's sampler for a mean of 10 or more; unused (mean 1) below.
    boost::random::poisson_distribution<int, double> boost_;
    /// T_1, T_2, ..., then 2^32 (above every engine output) up to a whole block past the
    /// last; empty for a mean of 10 or more.
    std::vector<uint64_t> thresholds_;
};

} // namespace Random

#endif
