#ifndef VARSK_RANDOM_RANDOM_HPP
#define VARSK_RANDOM_RANDOM_HPP

// The process-wide random number service: one 32-bit Mersenne Twister behind free functions,
// seeded once at start-up so that a seed and a configuration determine a run. Configurable
// distributions (Random::Distribution) draw from the same engine.

#include "core/Configurable.hpp"

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_01.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Random {

/// Reseeds the engine with the engine's standard seeding from one 32-bit value.
void seed(unsigned int s);

namespace detail {
// Defined in Random.cpp; visible here so that the draws below inline into their callers,
// which make several per offspring.
// The engine on cache lines of its own: the thread that draws for every child must not share
// them with data that other threads write while they splice.
struct alignas(64) EngineLines {
    boost::random::mt19937 engine;
};
extern EngineLines engine_lines_;
[[noreturn]] void fail_uniform_integer();

// a + floor(u (b - a + 1)) for a unit draw u: the integer draw of every stream.
inline int uniform_integer(double u, int a, int b) {
    const double width = static_cast<double>(b) - static_cast<double>(a) + 1.0;
    const double scaled = u * width;
    // For the usual b >= a the product is not negative, and the conversion's truncation is
    // floor without the library call.
    const long long offset = scaled >= 0 ? static_cast<long long>(scaled)
                                         : static_cast<long long>(std::floor(scaled));
    const long long result = static_cast<long long>(a) + offset;
    if (result == static_cast<long long>(b) + 1)
        fail_uniform_integer();
    return static_cast<int>(result);
}
// The same for long, computed in long double.
long uniform_long(double u, long a, long b);
} // namespace detail

/// The engine itself, for the distributions of this subsystem.
inline boost::random::mt19937& engine() { return detail::engine_lines_.engine; }

/// One engine output k as k / 2^32: a double in [0, 1).
inline double uniform_01() { return boost::random::uniform_01<double>()(engine()); }
/// An int in [a, b], both ends included: a + floor(U (b - a + 1)); one draw.
inline int uniform_integer(int a, int b) { return detail::uniform_integer(uniform_01(), a, b); }
/// A long in [a, b], both ends included; one draw.
inline long uniform_long(long a, long b) { return detail::uniform_long(uniform_01(), a, b); }
/// A double in [a, b): U (b - a) + a; one draw.
inline double uniform_real(double a, double b) { return uniform_01() * (b - a) + a; }
/// True with chance p (p > U); one draw.
inline bool bernoulli(double p) { return p > uniform_01(); }
/// sample_size distinct indices in [0, population_size), in increasing order.
std::vector<size_t> random_indices_without_replacement(size_t population_size,
                                                       size_t sample_size);
/// The same draws and the same indices, appended to indices (whose elements before stay as
/// they are), so that a caller can reuse one buffer. Index is size_t or uint32_t; with
/// uint32_t population_size must not exceed 2^32.
template <class Index>
void append_random_indices_without_replacement(size_t population_size, size_t sample_size,
                                               std::vector<Index>& indices);

/// A configurable source of random real numbers.
class Distribution : public Configurable {
public:
    explicit Distribution(const std::string& id) : Configurable(id) {}
    std::string class_name() const override;
    Parameters parameters() const override;
    void configure(const Parameters& parameters, const Registry& registry) override;
    virtual double random_value() const = 0;
};

using DistributionPtr = std::shared_ptr<Distribution>;

DistributionPtr create_constant_distribution(const std::string& id, double value);
DistributionPtr create_uniform_real_distribution(const std::string& id, double min, double max);
DistributionPtr create_normal_distribution(const std::string& id, double mean, double variance);
DistributionPtr create_exponential_distribution(const std::string& id, double rate);
DistributionPtr create_poisson_distribution(const std::string& id, double mean);
DistributionPtr create_discrete_distribution(const std::string& id,
                                             const std::vector<double>& frequencies,
                                             const std::vector<double>& values);
DistributionPtr create_neutral_frequency_distribution(const std::string& id,
                                                      unsigned int sample_size);

} // namespace Random

#endif
