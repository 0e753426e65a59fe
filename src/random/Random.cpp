#include "random/Random.hpp"

#include <boost/random/uniform_real.hpp>
#include <boost/random/variate_generator.hpp>

#include <cmath>
#include <iostream>
#include <set>
#include <stdexcept>

namespace Random {

namespace {

boost::random::mt19937 engine_;
boost::uniform_real<double> unit_range_(0, 1);
boost::variate_generator<boost::random::mt19937&, boost::uniform_real<double>>
    unit_variate_(engine_, unit_range_);

} // namespace

void seed(unsigned int s) { engine_.seed(s); }

boost::random::mt19937& engine() { return engine_; }

double uniform_01() { return unit_variate_(); }

int uniform_integer(int a, int b) {
    const double width = static_cast<double>(b) - static_cast<double>(a) + 1.0;
    const long long result = static_cast<long long>(a) +
                             static_cast<long long>(std::floor(uniform_01() * width));
    if (result == static_cast<long long>(b) + 1)
        throw std::runtime_error("[Random::uniform_integer()] This isn't happening.");
    return static_cast<int>(result);
}

long uniform_long(long a, long b) {
    const long double width =
        static_cast<long double>(b) - static_cast<long double>(a) + 1.0L;
    const long double offset = std::floor(static_cast<long double>(uniform_01()) * width);
    // a + offset computed in long double keeps the full range of long without overflow.
    const long double sum = static_cast<long double>(a) + offset;
    if (sum > static_cast<long double>(b))
        throw std::runtime_error("[Random::uniform_long()] This isn't happening.");
    return static_cast<long>(sum);
}

double uniform_real(double a, double b) { return uniform_01() * (b - a) + a; }

bool bernoulli(double p) { return p > uniform_01(); }

std::vector<size_t> random_indices_without_replacement(size_t population_size,
                                                       size_t sample_size) {
    if (population_size < sample_size)
        throw std::runtime_error(
            "[Random::random_indices_without_replacement()] sample_size > population_size");
    std::vector<size_t> result;
    result.reserve(sample_size);
    if (static_cast<double>(sample_size) < static_cast<double>(population_size) / 10) {
        std::set<size_t> chosen;
        while (chosen.size() < sample_size) {
            const double draw = std::floor(uniform_01() * static_cast<double>(population_size));
            chosen.insert(static_cast<size_t>(draw));
        }
        result.assign(chosen.begin(), chosen.end());
    } else {
        size_t candidate = 0;
        while (result.size() < sample_size) {
            const double u = uniform_01();
            if (u * static_cast<double>(population_size - candidate) <
                static_cast<double>(sample_size - result.size()))
                result.push_back(candidate);
            ++candidate;
        }
    }
    return result;
}

std::string Distribution::class_name() const {
    std::cerr << "[Random::Distribution] Warning: virtual class_name() has not been defined in "
                 "derived class.\n";
    return "Distribution";
}

Parameters Distribution::parameters() const {
    std::cerr << "[Random::Distribution] Warning: virtual parameters() has not been defined in "
                 "derived class.\n";
    return Parameters();
}

void Distribution::configure(const Parameters&, const Registry&) {
    std::cerr << "[Random::Distribution] Warning: virtual configure() has not been defined in "
                 "derived class.\n";
}

} // namespace Random
