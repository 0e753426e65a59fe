#ifndef VARSK_RANDOM_RANDOM_HPP
#define VARSK_RANDOM_RANDOM_HPP

// The process-wide random number service: one 32-bit Mersenne Twister behind free functions,
// seeded once at start-up so that a seed and a configuration determine a run. Configurable
// distributions (Random::Distribution) draw from the same engine.

#include "config/Configurable.hpp"

#include <boost/random/mersenne_twister.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Random {

/// Reseeds the engine with the engine's standard seeding from one 32-bit value.
void seed(unsigned int s);

/// The engine itself, for the distributions of this subsystem.
boost::random::mt19937& engine();

/// One engine output k as k / 2^32: a double in [0, 1).
double uniform_01();
/// An int in [a, b], both ends included: a + floor(U (b - a + 1)); one draw.
int uniform_integer(int a, int b);
/// A long in [a, b], both ends included; one draw.
long uniform_long(long a, long b);
/// A double in [a, b): U (b - a) + a; one draw.
double uniform_real(double a, double b);
/// True with chance p (p > U); one draw.
bool bernoulli(double p);
/// sample_size distinct indices in [0, population_size), in increasing order.
std::vector<size_t> random_indices_without_replacement(size_t population_size,
                                                       size_t sample_size);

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
