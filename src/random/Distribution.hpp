#ifndef VARSK_RANDOM_DISTRIBUTION_HPP
#define VARSK_RANDOM_DISTRIBUTION_HPP

// The configurable random distributions. Each keeps its settings and a ready Boost
// distribution object built from them, so it can be sampled as soon as it exists; every draw
// comes from the process-wide engine. Settings that make no sense (a negative variance, zero
// weights, ...) are refused when the distribution is built.

#include "random/Random.hpp"

#include <boost/random/discrete_distribution.hpp>
#include <boost/random/exponential_distribution.hpp>
#include <boost/random/normal_distribution.hpp>
#include <boost/random/poisson_distribution.hpp>
#include <boost/random/uniform_real.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Random {

/// Always the same value; draws nothing.
class Distribution_Constant : public Distribution {
public:
    explicit Distribution_Constant(const std::string &id, double value = 0);

    std::string class_name() const override { return "Distribution_Constant"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    double random_value() const override { return value_; }

    double value() const { return value_; }

private:
    double value_; ///< the value returned
};

/// Uniform on [min, max); min == max gives min (still one engine draw).
class Distribution_UniformReal : public Distribution {
public:
    explicit Distribution_UniformReal(const std::string &id, double min = 0, double max = 1);

    std::string class_name() const override { return "Distribution_UniformReal"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    double random_value() const override;

private:
    void initialize_distribution();

    double min_; ///< lower end, included
    double max_; ///< upper end, excluded unless equal to min_
    std::shared_ptr<boost::uniform_real<double>> distribution_;
};

/// Normal with the given mean and variance.
class Distribution_Normal : public Distribution {
public:
    explicit Distribution_Normal(const std::string &id, double mean = 0, double variance = 1);

    std::string class_name() const override { return "Distribution_Normal"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    double random_value() const override;

private:
    void initialize_distribution();

    double mean_;
    double variance_; ///< >= 0; the standard deviation is its square root
    std::shared_ptr<boost::random::normal_distribution<double>> distribution_;
};

/// Exponential with the given rate (mean 1 / rate).
class Distribution_Exponential : public Distribution {
public:
    explicit Distribution_Exponential(const std::string &id, double rate = 1);

    std::string class_name() const override { return "Distribution_Exponential"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    double random_value() const override;

    double rate() const { return rate_; }

private:
    void initialize_distribution();

    double rate_; ///< > 0
    std::shared_ptr<boost::random::exponential_distribution<double>> distribution_;
};

/// Poisson counts, returned as doubles.
class Distribution_Poisson : public Distribution {
public:
    explicit Distribution_Poisson(const std::string &id, double mean = 1);

    std::string class_name() const override { return "Distribution_Poisson"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    double random_value() const override;

    double mean() const { return mean_; }

private:
    void initialize_distribution();

    double mean_; ///< >= 0; 0 always gives 0
    /// Empty when the mean is 0, which the Boost distribution does not accept.
    std::shared_ptr<boost::random::poisson_distribution<int, double>> distribution_;
};

/// Draws an entry of values, index i with weight frequencies[i] (weights need not sum to 1).
class Distribution_Discrete : public Distribution {
public:
    explicit Distribution_Discrete(const std::string &id,
                                   const std::vector<double> &frequencies = {},
                                   const std::vector<double> &values = {});

    std::string class_name() const override { return "Distribution_Discrete"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    double random_value() const override;

    const std::vector<double> &frequencies() const { return frequencies_; }
    const std::vector<double> &values() const { return values_; }

protected:
    void initialize_distribution();

    std::vector<double> frequencies_; ///< relative weights, finite and >= 0
    std::vector<double> values_;      ///< one per weight
    std::shared_ptr<boost::random::discrete_distribution<int, double>> distribution_;
};

/// The neutral site frequency spectrum of a sample of n chromosomes: the frequency i / n
/// with weight 1 / i, for i = 1 .. n - 1.
class Distribution_NeutralFrequency : public Distribution_Discrete {
public:
    explicit Distribution_NeutralFrequency(const std::string &id, unsigned int sample_size = 0);

    /// The largest sample size: the drawn class is an int.
    static constexpr unsigned int max_sample_size = 2147483648u;
    /// Bytes a frequency class takes while the distribution is built.
    static constexpr uint64_t bytes_per_class = 64;

    std::string class_name() const override { return "Distribution_NeutralFrequency"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;

    unsigned int sample_size() const { return sample_size_; }

private:
    void initialize_distribution();

    unsigned int sample_size_; ///< number of chromosomes n
};

} // namespace Random

#endif
