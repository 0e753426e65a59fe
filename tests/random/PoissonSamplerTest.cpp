#include "random/PoissonSampler.hpp"

#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/poisson_distribution.hpp>
#include <boost/random/uniform_01.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

using test_support::error_of;

namespace {

// Answers one chosen 32-bit output, so that Boost's sampler can be asked about any output.
struct FixedOutput {
    using result_type = uint32_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<uint32_t>::max(); }
    result_type operator()() { return value; }
    result_type value;
};

int boost_count(double mean, uint32_t output) {
    FixedOutput engine{output};
    if (mean == 0) {
        boost::random::uniform_01<double>()(engine);
        return 0;
    }
    return boost::random::poisson_distribution<int, double>(mean)(engine);
}

const std::vector<double> means = {0, 1e-7, 0.05, 0.5, 1, 2.5, 5.3, 9.99, 10, 45};

// Draws from the service's engine and from Boost's sampler on an engine of the test's own,
// seeded alike, give the same counts and leave the engines in step.
TEST(PoissonSamplerTest, DrawsWhatBoostsSamplerDraws) {
    for (double mean : means) {
        for (uint32_t seed : {1u, 77u}) {
            SCOPED_TRACE(std::to_string(mean) + " seed " + std::to_string(seed));
            const Random::PoissonSampler sampler(mean);
            EXPECT_EQ(sampler.inverts(), mean < 10);
            boost::random::mt19937 reference(seed);
            Random::seed(seed);
            for (int i = 0; i < 20000; ++i) {
                int expected = 0;
                if (mean > 0)
                    expected = boost::random::poisson_distribution<int, double>(mean)(reference);
                else
                    boost::random::uniform_01<double>()(reference);
                ASSERT_EQ(sampler.draw(), expected) << "draw " << i;
            }
            EXPECT_EQ(Random::engine()(), reference());
        }
    }
}

// The thresholds hold only if the count grows with the engine output: checked on both sides
// of every threshold, at the ends of the range, and at outputs spread over it.
TEST(PoissonSamplerTest, CountOfEveryOutputAroundTheThresholdsIsBoosts) {
    for (double mean : means) {
        if (mean >= 10)
            continue;
        SCOPED_TRACE(mean);
        const Random::PoissonSampler sampler(mean);
        const std::vector<uint64_t> thresholds = sampler.thresholds();
        EXPECT_EQ(thresholds.empty(), mean == 0);
        std::vector<uint32_t> outputs = {0, 1, std::numeric_limits<uint32_t>::max()};
        for (uint64_t threshold : thresholds) {
            outputs.push_back(static_cast<uint32_t>(threshold));
            if (threshold > 0)
                outputs.push_back(static_cast<uint32_t>(threshold - 1));
        }
        boost::random::mt19937 spread(5);
        for (int i = 0; i < 100000; ++i)
            outputs.push_back(spread());
        for (uint32_t output : outputs)
            ASSERT_EQ(sampler.count_for(output), boost_count(mean, output)) << output;
        for (size_t i = 0; i < thresholds.size(); ++i) {
            EXPECT_GE(sampler.count_for(static_cast<uint32_t>(thresholds[i])), int(i) + 1);
            if (thresholds[i] > 0) {
                EXPECT_LE(sampler.count_for(static_cast<uint32_t>(thresholds[i] - 1)), int(i));
            }
        }
    }
}

TEST(PoissonSamplerTest, RefusesMeansItCannotDraw) {
    for (double mean : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 3e9}) {
        std::ostringstream expected;
        expected << "[PoissonSampler] Invalid mean: " << mean;
        EXPECT_EQ(error_of([&] { Random::PoissonSampler sampler(mean); }), expected.str());
    }
}

} // namespace
