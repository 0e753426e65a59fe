#include "random/RandomStream.hpp"

#include "random/PoissonSampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Random::CounterStream;
using Random::EngineStream;
using Random::RandomStream;

// One of every draw, in a fixed order, from a stream (EngineStream, CounterStream).
template <class Stream> std::vector<double> draws_of(Stream &stream) {
    const Random::PoissonSampler small(2.5), large(40);
    std::vector<double> result;
    for (int round = 0; round < 200; ++round) {
        result.push_back(stream.uniform_01());
        result.push_back(stream.uniform_integer(3, 17));
        result.push_back(static_cast<double>(stream.uniform_long(-5, 1000000000000L)));
        result.push_back(stream.uniform_real(2, 7));
        result.push_back(small.draw(stream));
        result.push_back(large.draw(stream));
        for (size_t sample : {size_t(5), size_t(300)}) {
            std::vector<uint32_t> indices;
            Random::append_random_indices_without_replacement(stream, 1000, sample, indices);
            result.insert(result.end(), indices.begin(), indices.end());
        }
    }
    return result;
}

// The same draws through the random service's own functions.
std::vector<double> service_draws() {
    const Random::PoissonSampler small(2.5), large(40);
    std::vector<double> result;
    for (int round = 0; round < 200; ++round) {
        result.push_back(Random::uniform_01());
        result.push_back(Random::uniform_integer(3, 17));
        result.push_back(static_cast<double>(Random::uniform_long(-5, 1000000000000L)));
        result.push_back(Random::uniform_real(2, 7));
        result.push_back(small.draw());
        result.push_back(large.draw());
        for (size_t sample : {size_t(5), size_t(300)}) {
            std::vector<uint32_t> indices;
            Random::append_random_indices_without_replacement(1000, sample, indices);
            result.insert(result.end(), indices.begin(), indices.end());
        }
    }
    return result;
}

std::vector<uint32_t> outputs(RandomStream stream, size_t count) {
    std::vector<uint32_t> result;
    for (size_t i = 0; i < count; ++i)
        result.push_back(stream());
    return result;
}

TEST(RandomStream, TheEngineStreamDrawsWhatTheServiceDraws) {
    Random::seed(5);
    const std::vector<double> expected = service_draws();
    Random::seed(5);
    EngineStream engine;
    EXPECT_EQ(draws_of(engine), expected);
    Random::seed(5);
    RandomStream single;
    ASSERT_TRUE(single.single());
    EXPECT_EQ(single.visit([](auto &stream) { return draws_of(stream); }), expected);
}

TEST(RandomStream, ACounterStreamIsFixedByItsKeyAlone) {
    const RandomStream reference(11, 3, 2, 1000);
    EXPECT_FALSE(reference.single());
    const std::vector<uint32_t> first = outputs(reference, 100);
    // The engine's draws in between change nothing.
    Random::seed(1);
    Random::uniform_01();
    EXPECT_EQ(outputs(RandomStream(11, 3, 2, 1000), 100), first);
    // Every part of the key gives another stream.
    for (const RandomStream &other :
         {RandomStream(12, 3, 2, 1000), RandomStream(11, 4, 2, 1000), RandomStream(11, 3, 3, 1000),
          RandomStream(11, 3, 2, 1001), RandomStream(11, 2, 3, 1000)})
        EXPECT_NE(outputs(other, 8), std::vector<uint32_t>(first.begin(), first.begin() + 8));
    // Blocks after the first go on with new numbers.
    EXPECT_NE(std::vector<uint32_t>(first.begin() + 8, first.begin() + 16),
              std::vector<uint32_t>(first.begin(), first.begin() + 8));
    // Through visit, the counter-based stream of the same key.
    CounterStream counter(11, static_cast<uint64_t>(RandomStream::Purpose::offspring), 3, 2, 1000);
    RandomStream same(11, 3, 2, 1000);
    EXPECT_EQ(same.visit([](auto &stream) { return draws_of(stream); }), draws_of(counter));
}

// Draws of the first outputs of many children's streams: as uniform as the engine's, and
// neighbouring children uncorrelated. Tolerances: 4 standard errors.
TEST(RandomStream, NeighbouringChildrenDrawIndependentUniformNumbers) {
    const int children = 100000;
    double sum = 0, product_sum = 0, previous = 0;
    std::vector<int> counts(10, 0);
    for (int child = 0; child < children; ++child) {
        RandomStream stream(1, 0, 0, static_cast<uint64_t>(child));
        const double u = stream.uniform_01();
        sum += u;
        product_sum += (u - 0.5) * (previous - 0.5);
        previous = u;
        ++counts[static_cast<size_t>(stream.uniform_integer(0, 9))];
    }
    const double n = children;
    EXPECT_NEAR(sum / n, 0.5, 4 * std::sqrt(1.0 / 12 / n));
    // The covariance of two independent uniforms has standard deviation 1/12.
    EXPECT_NEAR(product_sum / n, 0.0, 4 * (1.0 / 12) / std::sqrt(n));
    for (int count : counts)
        EXPECT_NEAR(count / n, 0.1, 4 * std::sqrt(0.1 * 0.9 / n));
    // Poisson counts with mean 2.5 from the children's streams.
    const Random::PoissonSampler sampler(2.5);
    double total = 0;
    for (int child = 0; child < children; ++child) {
        RandomStream stream(2, 9, 1, static_cast<uint64_t>(child));
        total += stream.visit([&](auto &draws) { return sampler.draw(draws); });
    }
    EXPECT_NEAR(total / n, 2.5, 4 * std::sqrt(2.5 / n));
}

} // namespace
