/*
 * Implements the configurable distributions: each turns a few named settings into draws from the
 * shared engine. Constructors and configure() store the settings. Except in the constant
 * distribution, both then call initialize_distribution(), which checks the settings and builds the
 * Boost sampler that random_value() uses. parameters() writes its settings under names that
 * configure() reads back. The neutral frequency distribution only computes weights and values from
 * a sample size, then relies on the discrete distribution for building and sampling. The factory
 * functions at the end return each kind through the base pointer.
 */
#include "random/Distribution.hpp"

#include "core/Allocation.hpp"
#include "core/NumberText.hpp"
#include <boost/random/uniform_01.hpp>

#include <cmath>
#include <cstdint>
#include <new>
#include <sstream>
#include <stdexcept>

namespace Random {

namespace {

// Default stream formatting, so that a message shows the value as the user would write it.
std::string text(double value) {
    std::ostringstream os;
    // A stream prints six significant digits by default, so 0.12345678 appears as 0.123457.
    os << value;
    return os.str();
}

// Never returns, so callers need no else branch after a failed check. A variance of -1 gives
// "[Distribution_Normal] Invalid variance: -1".
[[noreturn]] void refuse(const std::string &class_name, const std::string &parameter,
                         double value) {
    throw std::runtime_error("[" + class_name + "] Invalid " + parameter + ": " + text(value));
}

// Boost's Poisson sampler returns an int; a mean this far below 2^31 keeps every draw
// representable.
const double largest_poisson_mean = 2e9;

} // namespace

// ---- Distribution_Constant ----

Distribution_Constant::Distribution_Constant(const std::string &id, double value)
    : Distribution(id), value_(value) {}

Parameters Distribution_Constant::parameters() const {
    Parameters result;
    result.insert_name_value("value", value_);
    return result;
}

void Distribution_Constant::configure(const Parameters &parameters, const Registry &) {
    value_ = parameters.value<double>("value", 0.0);
}

// ---- Distribution_UniformReal ----

Distribution_UniformReal::Distribution_UniformReal(const std::string &id, double min, double max)
    : Distribution(id), min_(min), max_(max) {
    // Inside a constructor the virtual class_name() resolves to this class, so a refusal here
    // already carries the right name.
    initialize_distribution();
}

Parameters Distribution_UniformReal::parameters() const {
    Parameters result;
    result.insert_name_value("min", min_);
    result.insert_name_value("max", max_);
    return result;
}

void Distribution_UniformReal::configure(const Parameters &parameters, const Registry &) {
    min_ = parameters.value<double>("min", 0.0);
    max_ = parameters.value<double>("max", 1.0);
    initialize_distribution();
}

void Distribution_UniformReal::initialize_distribution() {
    // Both ends must be finite before they are compared: with a NaN, max_ < min_ would be false
    // and the bad range would pass.
    if (!std::isfinite(min_))
        refuse(class_name(), "min", min_);
    if (!std::isfinite(max_))
        refuse(class_name(), "max", max_);
    // Boost's sampler redraws until the result is below max: an empty or reversed range
    // would never end.
    if (max_ < min_)
        throw std::runtime_error("[Distribution_UniformReal] max " + text(max_) + " is below min " +
                                 text(min_));
    // Boost refuses a point range; it is sampled from the unit range and answered with min.
    distribution_ = max_ > min_ ? std::make_shared<boost::uniform_real<double>>(min_, max_)
                                : std::make_shared<boost::uniform_real<double>>(0.0, 1.0);
}

// With min = max = 3, the unit draw is taken and discarded and the answer is 3, so the engine
// still advances.
double Distribution_UniformReal::random_value() const {
    const double draw = (*distribution_)(engine());
    // A point range takes the same single draw as any other range.
    return max_ > min_ ? draw : min_;
}

// ---- Distribution_Normal ----

Distribution_Normal::Distribution_Normal(const std::string &id, double mean, double variance)
    : Distribution(id), mean_(mean), variance_(variance) {
    initialize_distribution();
}

Parameters Distribution_Normal::parameters() const {
    Parameters result;
    result.insert_name_value("mean", mean_);
    result.insert_name_value("variance", variance_);
    return result;
}

void Distribution_Normal::configure(const Parameters &parameters, const Registry &) {
    mean_ = parameters.value<double>("mean", 0.0);
    variance_ = parameters.value<double>("variance", 1.0);
    initialize_distribution();
}

void Distribution_Normal::initialize_distribution() {
    if (!std::isfinite(mean_))
        refuse(class_name(), "mean", mean_);
    // The condition is written as a negation so that NaN, which fails every comparison, is refused
    // too. A variance of 0 is accepted and makes each draw equal the mean.
    if (!(variance_ >= 0 && std::isfinite(variance_)))
        refuse(class_name(), "variance", variance_);
    // Boost takes the standard deviation, not the variance: a variance of 4 is passed on as 2.
    distribution_ =
        std::make_shared<boost::random::normal_distribution<double>>(mean_, std::sqrt(variance_));
}

double Distribution_Normal::random_value() const { return (*distribution_)(engine()); }

// ---- Distribution_Exponential ----

Distribution_Exponential::Distribution_Exponential(const std::string &id, double rate)
    : Distribution(id), rate_(rate) {
    initialize_distribution();
}

Parameters Distribution_Exponential::parameters() const {
    Parameters result;
    // The rate is the only stored form. A distribution configured with mean 4 reports rate 0.25.
    result.insert_name_value("rate", rate_);
    return result;
}

void Distribution_Exponential::configure(const Parameters &parameters, const Registry &) {
    // The two settings are two ways to state one quantity, so giving both is refused rather than
    // letting one silently win.
    if (parameters.count("mean") && parameters.count("rate"))
        throw std::runtime_error("[Distribution_Exponential] Both mean and rate were specified.");
    if (parameters.count("mean")) {
        const double mean = parameters.value<double>("mean");
        // Checked before the division, so that the message names the mean the user gave. An
        // infinite mean would otherwise become rate 0 and be reported as a bad rate.
        if (!(mean > 0 && std::isfinite(mean)))
            refuse(class_name(), "mean", mean);
        rate_ = 1 / mean;
    } else {
        rate_ = parameters.value<double>("rate", 1.0);
    }
    // Still needed after the mean was checked: a tiny positive mean such as 1e-310 overflows to an
    // infinite rate, which is refused there.
    initialize_distribution();
}

void Distribution_Exponential::initialize_distribution() {
    if (!(rate_ > 0 && std::isfinite(rate_)))
        refuse(class_name(), "rate", rate_);
    distribution_ = std::make_shared<boost::random::exponential_distribution<double>>(rate_);
}

double Distribution_Exponential::random_value() const { return (*distribution_)(engine()); }

// ---- Distribution_Poisson ----

Distribution_Poisson::Distribution_Poisson(const std::string &id, double mean)
    : Distribution(id), mean_(mean) {
    initialize_distribution();
}

Parameters Distribution_Poisson::parameters() const {
    Parameters result;
    // Stored as the mean but reported as "rate"; configure() takes either name for the same
    // number, with no inversion as in the exponential case.
    result.insert_name_value("rate", mean_);
    return result;
}

void Distribution_Poisson::configure(const Parameters &parameters, const Registry &) {
    if (parameters.count("mean") && parameters.count("rate"))
        throw std::runtime_error("[Distribution_Poisson] Both mean and rate were specified.");
    // The chosen name is kept so that a refusal below quotes the setting the user wrote.
    const std::string name = parameters.count("mean") ? "mean" : "rate";
    mean_ = parameters.value<double>(name, 1.0);
    if (!(mean_ >= 0 && mean_ <= largest_poisson_mean))
        refuse(class_name(), name, mean_);
    initialize_distribution();
}

void Distribution_Poisson::initialize_distribution() {
    // Covers the constructor, which does not pass through the check in configure(). NaN fails both
    // comparisons and is refused.
    if (!(mean_ >= 0 && mean_ <= largest_poisson_mean))
        refuse(class_name(), "mean", mean_);
    // A null pointer is how random_value() recognises mean 0. The reset matters when a
    // distribution with a positive mean is configured again with 0: the old sampler must not stay
    // in use.
    if (mean_ > 0)
        distribution_ = std::make_shared<boost::random::poisson_distribution<int, double>>(mean_);
    else
        distribution_.reset();
}

double Distribution_Poisson::random_value() const {
    if (distribution_)
        return (*distribution_)(engine());
    // Mean 0 (no mutation, no crossover): Boost's inversion sampler would take one unit draw
    // and answer 0; do the same so that the random sequence does not depend on the mean.
    boost::random::uniform_01<double>()(engine());
    return 0;
}

// ---- Distribution_Discrete ----

Distribution_Discrete::Distribution_Discrete(const std::string &id,
                                             const std::vector<double> &frequencies,
                                             const std::vector<double> &values)
    : Distribution(id), frequencies_(frequencies), values_(values) {
    // Also runs while a Distribution_NeutralFrequency is being built, at that point with two empty
    // lists.
    initialize_distribution();
}

Parameters Distribution_Discrete::parameters() const {
    Parameters result;
    result.insert_name_value("frequencies", exact_number::list_text(frequencies_));
    result.insert_name_value("values", exact_number::list_text(values_));
    return result;
}

void Distribution_Discrete::configure(const Parameters &parameters, const Registry &) {
    frequencies_ = parameters.value_vector<double>("frequencies");
    values_ = parameters.value_vector<double>("values");
    initialize_distribution();
}

// Not virtual: the derived class hides it with its own version and calls this one explicitly once
// its lists are filled.
void Distribution_Discrete::initialize_distribution() {
    if (frequencies_.size() != values_.size())
        throw std::runtime_error(
            "[Distribution_Discrete] Frequency count does not match value count.");
    // Empty lists are a valid state to construct, but not to sample: random_value() throws on them
    // before it touches the sampler.
    if (frequencies_.empty()) {
        distribution_ = std::make_shared<boost::random::discrete_distribution<int, double>>();
        return;
    }
    double sum = 0;
    for (double frequency : frequencies_) {
        // The class name is spelled out because class_name() would give the derived name when this
        // runs for a neutral frequency distribution.
        if (!(frequency >= 0 && std::isfinite(frequency)))
            refuse("Distribution_Discrete", "frequency", frequency);
        sum += frequency;
    }
    // Finite weights can still overflow together: two of 1e308 sum to infinity and are refused.
    // All-zero weights are refused because they give no index a chance.
    if (!(sum > 0 && std::isfinite(sum)))
        throw std::runtime_error("[Distribution_Discrete] Frequencies sum to " + text(sum) +
                                 "; at least one must be positive.");
    distribution_ = std::make_shared<boost::random::discrete_distribution<int, double>>(
        frequencies_.begin(), frequencies_.end());
}

// The sampler returns a position, not a value. Weights {1, 3} with values {0.1, 0.5} give 0.1 with
// chance 1/4 and 0.5 with chance 3/4. The equal list lengths checked at initialization keep the
// position inside values_.
double Distribution_Discrete::random_value() const {
    if (values_.empty())
        throw std::runtime_error("[Distribution_Discrete] No values to sample.");
    return values_[static_cast<size_t>((*distribution_)(engine()))];
}

// ---- Distribution_NeutralFrequency ----

Distribution_NeutralFrequency::Distribution_NeutralFrequency(const std::string &id,
                                                             unsigned int sample_size)
    : Distribution_Discrete(id), sample_size_(sample_size) {
    // The base constructor has only seen empty lists; this call fills them from the sample size
    // and rebuilds the sampler.
    initialize_distribution();
}

Parameters Distribution_NeutralFrequency::parameters() const {
    Parameters result;
    // The weights and values follow from the sample size, so only that is reported.
    result.insert_name_value("sample_size", sample_size_);
    return result;
}

void Distribution_NeutralFrequency::configure(const Parameters &parameters, const Registry &) {
    sample_size_ = parameters.value<unsigned int>("sample_size");
    initialize_distribution();
}

void Distribution_NeutralFrequency::initialize_distribution() {
    frequencies_.clear();
    values_.clear();
    // Checked before any memory is reserved. The largest size, 2^31, gives 2^31 - 1 classes, whose
    // positions 0 to 2^31 - 2 fit the sampler's int.
    if (sample_size_ > max_sample_size)
        throw std::runtime_error("[Distribution_NeutralFrequency] " + object_id() +
                                 ": sample_size " + std::to_string(sample_size_) +
                                 " is beyond the largest sample size, " +
                                 std::to_string(max_sample_size) + ".");
    // The guard keeps 0 - 1 from wrapping to 4294967295 in unsigned arithmetic. Sizes 0 and 1 have
    // no classes, so the object can be built but random_value() throws.
    const uint64_t classes = sample_size_ > 1 ? sample_size_ - 1 : 0;
    // Two lists and the discrete distribution's table (built through copies of its own).
    const std::string what =
        "frequency classes of sample_size " + std::to_string(sample_size_) + " of " + object_id();
    const uint64_t bytes =
        Allocation::checked_bytes("Distribution_NeutralFrequency", what, classes, bytes_per_class);
    try {
        frequencies_.reserve(classes);
        values_.reserve(classes);
        // For sample size 4 the weights are 1, 1/2 and 1/3 and the values 0.25, 0.5 and 0.75,
        // drawn with chances 6/11, 3/11 and 2/11. The 1.0 and the cast keep both divisions out of
        // integer arithmetic, where 1 / i would be 0 from i = 2 on.
        for (unsigned int i = 1; i < sample_size_; ++i) {
            frequencies_.push_back(1.0 / i);
            values_.push_back(static_cast<double>(i) / sample_size_);
        }
        // The qualified name is essential: without it this method would call itself. It stays
        // inside the try because the sampler's table needs memory as well.
        Distribution_Discrete::initialize_distribution();
    } catch (const std::bad_alloc &) {
        // clear() alone keeps the capacity, so shrink_to_fit() asks for the memory back before the
        // failure is reported. Emptying both lists also keeps their lengths equal.
        frequencies_.clear();
        frequencies_.shrink_to_fit();
        values_.clear();
        values_.shrink_to_fit();
        Allocation::fail("Distribution_NeutralFrequency", what, classes, bytes, "out of memory");
    }
}

// ---- factory functions ----

DistributionPtr create_constant_distribution(const std::string &id, double value) {
    return std::make_shared<Distribution_Constant>(id, value);
}

DistributionPtr create_uniform_real_distribution(const std::string &id, double min, double max) {
    return std::make_shared<Distribution_UniformReal>(id, min, max);
}

// The third argument is the variance, not the standard deviation.
DistributionPtr create_normal_distribution(const std::string &id, double mean, double variance) {
    return std::make_shared<Distribution_Normal>(id, mean, variance);
}

DistributionPtr create_exponential_distribution(const std::string &id, double rate) {
    return std::make_shared<Distribution_Exponential>(id, rate);
}

DistributionPtr create_poisson_distribution(const std::string &id, double mean) {
    return std::make_shared<Distribution_Poisson>(id, mean);
}

// Throws if the lists differ in length or the weights are unusable; two empty lists pass and fail
// only when sampled.
DistributionPtr create_discrete_distribution(const std::string &id,
                                             const std::vector<double> &frequencies,
                                             const std::vector<double> &values) {
    return std::make_shared<Distribution_Discrete>(id, frequencies, values);
}

DistributionPtr create_neutral_frequency_distribution(const std::string &id,
                                                      unsigned int sample_size) {
    return std::make_shared<Distribution_NeutralFrequency>(id, sample_size);
}

} // namespace Random
