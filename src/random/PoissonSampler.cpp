#include "random/PoissonSampler.hpp"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace Random {

namespace {

// An engine with the 32-bit range of the real one that answers one chosen output, so that
// Boost's sampler can be asked what count an output gives.
struct FixedOutput {
    using result_type = uint32_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<uint32_t>::max(); }
    result_type operator()() { return value; }
    result_type value;
};

// Boost samples by inversion below this mean.
const double inversion_limit = 10;

const uint64_t output_count = uint64_t(1) << 32;

// Boost's sampler returns an int; a mean this far below 2^31 keeps every draw representable.
const double largest_mean = 2e9;

} // namespace

PoissonSampler::PoissonSampler(double mean) : mean_(mean) {
    if (!(mean >= 0 && mean <= largest_mean)) {
        std::ostringstream os;
        os << "[PoissonSampler] Invalid mean: " << mean;
        throw std::runtime_error(os.str());
    }
    if (mean >= inversion_limit) {
        boost_ = boost::random::poisson_distribution<int, double>(mean);
        return;
    }
    // Mean 0 is Boost's inversion with no step: every output gives 0.
    if (mean > 0) {
        const boost::random::poisson_distribution<int, double> boost(mean);
        auto count_of = [&](uint64_t k) {
            FixedOutput output{static_cast<uint32_t>(k)};
            return boost(output);
        };
        // T_i: the first output whose count is at least i, searched above T_(i-1).
        uint64_t low = 0;
        const int largest = count_of(output_count - 1);
        for (int i = 1; i <= largest; ++i) {
            uint64_t high = output_count - 1; // count_of(high) >= i
            while (low < high) {
                const uint64_t middle = low + (high - low) / 2;
                if (count_of(middle) >= i)
                    high = middle;
                else
                    low = middle + 1;
            }
            thresholds_.push_back(low);
        }
    }
    do
        thresholds_.push_back(output_count);
    while (thresholds_.size() % block_size != 0);
}

std::vector<uint64_t> PoissonSampler::thresholds() const {
    std::vector<uint64_t> result;
    for (uint64_t threshold : thresholds_)
        if (threshold < output_count)
            result.push_back(threshold);
    return result;
}

} // namespace Random
