#include "random/Random.hpp"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <vector>

// Every expectation below is computed from an engine of the test's own, seeded like the
// service: one 32-bit output k is the unit draw k / 2^32. A change of algorithm, of the
// number of engine outputs a function consumes, or of their order fails these tests.

namespace {

class Reference {
public:
    explicit Reference(uint32_t seed) : engine_(seed) {}
    double u() { return engine_() / 4294967296.0; }

private:
    boost::random::mt19937 engine_;
};

TEST(RandomTest, DefaultSeededEngineIsTheStandardMersenneTwister) {
    // The 10000th output of a default-seeded mt19937 is 4123659995 (a published check value
    // of the generator).
    Random::seed(5489);
    double draw = 0;
    for (int i = 0; i < 10000; ++i)
        draw = Random::uniform_01();
    EXPECT_EQ(draw, 4123659995.0 / 4294967296.0);
}

TEST(RandomTest, FirstDrawsOfEveryFunction) {
    for (uint32_t seed : {1u, 42u, 4000000000u}) {
        SCOPED_TRACE(seed);
        Random::seed(seed);
        Reference reference(seed);

        EXPECT_EQ(Random::uniform_01(), reference.u());

        for (const auto &range : std::vector<std::pair<int, int>>{
                 {0, 9}, {-5, 5}, {5, 5}, {0, 2147483647}, {-2147483647 - 1, 2147483647}}) {
            const double width = double(range.second) - double(range.first) + 1;
            const long long expected =
                range.first + static_cast<long long>(std::floor(reference.u() * width));
            EXPECT_EQ(Random::uniform_integer(range.first, range.second), expected);
        }

        for (const auto &range :
             std::vector<std::pair<long, long>>{{0, 999999999999L}, {-3, 3}, {7, 7}}) {
            const long double width = (long double)range.second - (long double)range.first + 1;
            const long expected =
                range.first + static_cast<long>(std::floor((long double)reference.u() * width));
            EXPECT_EQ(Random::uniform_long(range.first, range.second), expected);
        }

        EXPECT_EQ(Random::uniform_real(-2, 6), reference.u() * 8 - 2);
        EXPECT_EQ(Random::uniform_real(2, 2), 2.0);
        reference.u();

        for (double p : {0.0, 0.25, 0.5, 0.75, 1.0})
            EXPECT_EQ(Random::bernoulli(p), p > reference.u()) << p;

        // The streams are still in step after all of the above.
        EXPECT_EQ(Random::uniform_01(), reference.u());
    }
}

TEST(RandomTest, SameSeedSameSequenceDifferentSeedDifferentSequence) {
    auto sequence = [](uint32_t seed) {
        Random::seed(seed);
        std::vector<int> result;
        for (int i = 0; i < 20; ++i)
            result.push_back(Random::uniform_integer(0, 1000000));
        return result;
    };
    EXPECT_EQ(sequence(7), sequence(7));
    EXPECT_NE(sequence(7), sequence(8));
}

TEST(RandomTest, RangeEnds) {
    Random::seed(3);
    for (int i = 0; i < 10000; ++i) {
        EXPECT_GE(Random::uniform_integer(0, 2147483647), 0);
        const int small = Random::uniform_integer(-1, 1);
        EXPECT_TRUE(small >= -1 && small <= 1);
        const double real = Random::uniform_real(1, 2);
        EXPECT_TRUE(real >= 1 && real < 2);
        EXPECT_FALSE(Random::bernoulli(0));
        EXPECT_TRUE(Random::bernoulli(1));
    }
}

// The sampling algorithms written out independently against the reference engine.
std::vector<size_t> reference_rejection(Reference &reference, size_t n, size_t k) {
    std::set<size_t> chosen;
    while (chosen.size() < k)
        chosen.insert(static_cast<size_t>(std::floor(reference.u() * double(n))));
    return std::vector<size_t>(chosen.begin(), chosen.end());
}

std::vector<size_t> reference_selection(Reference &reference, size_t n, size_t k) {
    std::vector<size_t> chosen;
    for (size_t t = 0; chosen.size() < k; ++t)
        if (reference.u() * double(n - t) < double(k - chosen.size()))
            chosen.push_back(t);
    return chosen;
}

TEST(RandomTest, IndicesWithoutReplacement) {
    struct Case {
        size_t population_size;
        size_t sample_size;
        bool rejection; ///< sample_size < population_size / 10
    };
    const std::vector<Case> cases = {
        {1000, 5, true}, {1000, 99, true}, {1000, 100, false}, {1000, 700, false},
        {50, 1, true},   {10, 1, false},   {10, 10, false},    {1, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.population_size) + " " + std::to_string(c.sample_size));
        Random::seed(11);
        Reference reference(11);
        const std::vector<size_t> indices =
            Random::random_indices_without_replacement(c.population_size, c.sample_size);
        const std::vector<size_t> expected =
            c.rejection ? reference_rejection(reference, c.population_size, c.sample_size)
                        : reference_selection(reference, c.population_size, c.sample_size);
        EXPECT_EQ(indices, expected);
        ASSERT_EQ(indices.size(), c.sample_size);
        EXPECT_TRUE(std::set<size_t>(indices.begin(), indices.end()).size() == c.sample_size);
        EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
        if (!indices.empty()) {
            EXPECT_LT(indices.back(), c.population_size);
        }
        EXPECT_EQ(Random::uniform_01(), reference.u()); // no draw more, none less
    }

    std::vector<size_t> all(10);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    EXPECT_EQ(Random::random_indices_without_replacement(10, 10), all);
    EXPECT_TRUE(Random::random_indices_without_replacement(10, 0).empty());
    EXPECT_TRUE(Random::random_indices_without_replacement(0, 0).empty());
    try {
        Random::random_indices_without_replacement(3, 4);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(
            e.what(),
            "[Random::random_indices_without_replacement()] sample_size > population_size");
    }
}

// Small samples are sorted by insertion and larger ones in rounds: both must draw exactly
// what adding to a set until it holds sample_size indices draws, repeats included, and the
// appending form must leave what the buffer held before.
TEST(RandomTest, AppendedIndicesMatchTheSetSamplerForManySeedsAndSizes) {
    struct Case {
        size_t population_size;
        size_t sample_size;
    };
    // Sizes on both sides of the insertion limit (16), with populations small enough for
    // repeated draws to be common, and selection sampling at the end.
    const std::vector<Case> cases = {{100000000, 0}, {100000000, 1}, {100000000, 3},
                                     {20, 1},        {50, 4},        {200, 16},
                                     {200, 17},      {400, 39},      {1000, 99},
                                     {4294967295u, 16}, {4294967295u, 40}, {30, 3},
                                     {300, 40}};
    for (const Case &c : cases) {
        for (uint32_t seed = 1; seed <= 60; ++seed) {
            SCOPED_TRACE(std::to_string(c.population_size) + " " + std::to_string(c.sample_size) +
                         " seed " + std::to_string(seed));
            Reference reference(seed);
            const bool rejection = double(c.sample_size) < double(c.population_size) / 10;
            const std::vector<size_t> expected =
                rejection ? reference_rejection(reference, c.population_size, c.sample_size)
                          : reference_selection(reference, c.population_size, c.sample_size);
            const double next = reference.u();

            Random::seed(seed);
            std::vector<uint32_t> appended = {9, 2};
            Random::append_random_indices_without_replacement(c.population_size, c.sample_size,
                                                              appended);
            ASSERT_EQ(appended.size(), 2 + expected.size());
            EXPECT_EQ(appended[0], 9u);
            EXPECT_EQ(appended[1], 2u);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), appended.begin() + 2));
            EXPECT_EQ(Random::uniform_01(), next); // no draw more, none less

            Random::seed(seed);
            EXPECT_EQ(Random::random_indices_without_replacement(c.population_size, c.sample_size),
                      expected);
        }
    }
}

} // namespace
