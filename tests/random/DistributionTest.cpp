/*
 * Checks random distributions, built both from configuration keywords and by factory functions,
 * against Boost's own samplers. The main comparison seeds the shared engine and a private Mersenne
 * Twister alike, then wants exactly equal values and engines left in step, so a test case fails as
 * much for an extra engine draw as for a wrong number. Because the shared engine is global state,
 * it is reseeded at the start of every comparison, which keeps cases independent of their order.
 * The remaining tests cover what configured objects write back as parameters, the weights and
 * values derived for neutral frequencies, and the exact messages for settings that are refused.
 */
#include "random/Distribution.hpp"

#include "app/ObjectFactory.hpp"
#include "support/TestSupport.hpp"

#include <boost/random/discrete_distribution.hpp>
#include <boost/random/exponential_distribution.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>
#include <boost/random/poisson_distribution.hpp>
#include <boost/random/uniform_01.hpp>
#include <boost/random/uniform_real.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using test_support::error_of;
using test_support::parameters_from;

namespace {

// Both engines get this one seed. The comparisons are for exact equality, not statistical
// closeness, so no tolerance depends on the number chosen.
const unsigned int test_seed = 20240611;

// A distribution made from its configuration keyword, as the configuration reader does.
Random::DistributionPtr configured(const std::string &keyword,
                                   const std::vector<std::string> &lines) {
    // The object factory returns the general Configurable type, and the cast gives null when the
    // keyword names something that is not a distribution. That case throws instead of using
    // ASSERT, because gtest's fatal assertions work only in functions returning void.
    ConfigurablePtr object = create_object(keyword, "d");
    auto distribution = std::dynamic_pointer_cast<Random::Distribution>(object);
    if (!distribution)
        throw std::logic_error("no distribution for keyword " + keyword);
    // An empty registry is enough, since the settings used in these tests are plain numbers and
    // refer to no other configured object.
    distribution->configure(parameters_from(lines), Configurable::Registry());
    return distribution;
}

// The first draws of the distribution after Random::seed, next to the same number of draws of
// the reference sampler on a fresh engine with the same seed; the engine's next output must
// also agree, so that both consumed the same number of engine draws.
void expect_same_draws(const Random::Distribution &distribution,
                       const std::function<double(boost::random::mt19937 &)> &reference) {
    // Seeding comes after the distribution has been built, so whatever happened to the shared
    // engine before this line has no effect on the comparison.
    Random::seed(test_seed);
    boost::random::mt19937 fresh(test_seed);
    // After one mismatch the later draws would mean little, hence ASSERT. It leaves only this
    // helper, so the caller's loop still goes on to the next case. The references build their
    // Boost sampler anew on every call, so nothing but the engine state carries over from one draw
    // to the next.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(distribution.random_value(), reference(fresh)) << "draw " << i;
    EXPECT_EQ(Random::engine()(), fresh());
}

TEST(Distribution, DrawsAreBoostsOwnDistributionsOnTheSharedEngine) {
    // A reference has to use up the engine exactly as the distribution does, even where the value
    // is known beforehand. That is why some references below draw a number and throw it away.
    struct Case {
        const char *name;
        Random::DistributionPtr distribution;
        std::function<double(boost::random::mt19937 &)> reference;
    };
    // The whole table is built, and every distribution configured, before the first comparison
    // seeds the engine.
    const std::vector<Case> cases = {
        {"uniform [2, 5)", configured("Distribution_UniformReal", {"min = 2", "max = 5"}),
         [](boost::random::mt19937 &e) { return boost::uniform_real<double>(2, 5)(e); }},
        {"uniform default", configured("Distribution_UniformReal", {}),
         [](boost::random::mt19937 &e) { return boost::uniform_real<double>(0, 1)(e); }},
        {"normal mean 1 variance 4",
         configured("Distribution_Normal", {"mean = 1", "variance = 4"}),
         [](boost::random::mt19937 &e) {
             // Boost takes the standard deviation, while the configuration gives the variance:
             // sqrt(4) = 2.
             return boost::random::normal_distribution<double>(1, 2)(e);
         }},
        {"exponential mean 4", configured("Distribution_Exponential", {"mean = 4"}),
         [](boost::random::mt19937 &e) {
             // Boost takes the rate, the reciprocal of the mean: 1 / 4 = 0.25.
             return boost::random::exponential_distribution<double>(0.25)(e);
         }},
        {"exponential rate 3", configured("Distribution_Exponential", {"rate = 3"}),
         [](boost::random::mt19937 &e) {
             return boost::random::exponential_distribution<double>(3)(e);
         }},
        {"poisson mean 3", configured("Distribution_Poisson", {"mean = 3"}),
         [](boost::random::mt19937 &e) {
             return boost::random::poisson_distribution<int, double>(3)(e);
         }},
        {"poisson rate 3", configured("Distribution_Poisson", {"rate = 3"}),
         [](boost::random::mt19937 &e) {
             // For a Poisson distribution the mean and the rate are the same number, so this
             // reference equals the one for mean 3.
             return boost::random::poisson_distribution<int, double>(3)(e);
         }},
        {"poisson mean 45 (large-mean sampler)", configured("Distribution_Poisson", {"mean = 45"}),
         [](boost::random::mt19937 &e) {
             // Boost uses inversion for means below 10 and a rejection method from 10 up, so 3 and
             // 45 exercise different code.
             return boost::random::poisson_distribution<int, double>(45)(e);
         }},
        {"discrete",
         configured("Distribution_Discrete", {"frequencies = 1 1 2", "values = 10 20 30"}),
         [](boost::random::mt19937 &e) {
             // Weights need not sum to 1. Here the sum is 4, so 10 and 20 come up with probability
             // 1/4 and 30 with 1/2.
             const std::vector<double> weights = {1, 1, 2};
             const double values[] = {10, 20, 30};
             // Boost's sampler answers an index, which then selects the value.
             return values[boost::random::discrete_distribution<int, double>(weights.begin(),
                                                                             weights.end())(e)];
         }},
        {"neutral frequency 5", configured("Distribution_NeutralFrequency", {"sample_size = 5"}),
         [](boost::random::mt19937 &e) {
             // For sample size n the entries run over i = 1 to n - 1, with weight 1/i and value
             // i/n. With n = 5 the weights sum to 25/12, so the value 0.2 has probability 12/25 =
             // 0.48.
             const std::vector<double> weights = {1, 1.0 / 2, 1.0 / 3, 1.0 / 4};
             const double values[] = {0.2, 0.4, 0.6, 0.8};
             return values[boost::random::discrete_distribution<int, double>(weights.begin(),
                                                                             weights.end())(e)];
         }},
        // Mean 0 answers 0 after the one unit draw that Boost's inversion sampler would take.
        {"poisson mean 0", configured("Distribution_Poisson", {"mean = 0"}),
         [](boost::random::mt19937 &e) {
             boost::random::uniform_01<double>()(e);
             return 0.0;
         }},
        // A point range answers its one value and still takes one engine draw.
        {"uniform [2, 2]", configured("Distribution_UniformReal", {"min = 2", "max = 2"}),
         [](boost::random::mt19937 &e) {
             e();
             return 2.0;
         }},
        // The constant takes no draw at all.
        {"constant 3.5", configured("Distribution_Constant", {"value = 3.5"}),
         [](boost::random::mt19937 &) { return 3.5; }},
    };
    for (const Case &c : cases) {
        // The assertions sit in the shared helper, so their line numbers alone would not tell
        // which case failed.
        SCOPED_TRACE(c.name);
        expect_same_draws(*c.distribution, c.reference);
    }
}

// The factory functions take bare numbers, so these cases also pin down what each argument means
// and in which order it comes. The distributions are compared as they are returned, with no
// configure call in between.
TEST(Distribution, FactoryFunctionsBuildReadyDistributions) {
    struct Case {
        const char *name;
        Random::DistributionPtr distribution;
        const char *class_name;
        std::function<double(boost::random::mt19937 &)> reference;
    };
    const std::vector<Case> cases = {
        {"constant", Random::create_constant_distribution("c", -1.5), "Distribution_Constant",
         [](boost::random::mt19937 &) { return -1.5; }},
        {"uniform", Random::create_uniform_real_distribution("u", -1, 1),
         "Distribution_UniformReal",
         [](boost::random::mt19937 &e) { return boost::uniform_real<double>(-1, 1)(e); }},
        {"normal", Random::create_normal_distribution("n", 0, 9), "Distribution_Normal",
         [](boost::random::mt19937 &e) {
             // The third argument is a variance: 9 gives a standard deviation of 3.
             return boost::random::normal_distribution<double>(0, 3)(e);
         }},
        {"exponential", Random::create_exponential_distribution("e", 2), "Distribution_Exponential",
         [](boost::random::mt19937 &e) {
             // The argument is the rate, not the mean. Read as a mean, 2 would need a reference
             // with rate 0.5.
             return boost::random::exponential_distribution<double>(2)(e);
         }},
        {"poisson", Random::create_poisson_distribution("p", 0.5), "Distribution_Poisson",
         [](boost::random::mt19937 &e) {
             return boost::random::poisson_distribution<int, double>(0.5)(e);
         }},
        {"discrete", Random::create_discrete_distribution("d", {3, 1}, {-1, 7}),
         "Distribution_Discrete",
         [](boost::random::mt19937 &e) {
             // Frequencies come first and values second: index 0, with probability 3/4, stands for
             // -1, and index 1 for 7.
             const std::vector<double> weights = {3, 1};
             return boost::random::discrete_distribution<int, double>(weights.begin(),
                                                                      weights.end())(e) == 0
                        ? -1.0
                        : 7.0;
         }},
        {"neutral", Random::create_neutral_frequency_distribution("f", 2),
         "Distribution_NeutralFrequency",
         [](boost::random::mt19937 &e) {
             // Sample size 2 leaves the single entry i = 1, with weight 1 and value 1/2.
             const std::vector<double> weights = {1};
             // The index can only be 0, but the sampler is still run so that this engine moves on
             // as far as the shared one.
             boost::random::discrete_distribution<int, double>(weights.begin(), weights.end())(e);
             return 0.5;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.distribution->class_name(), c.class_name);
        expect_same_draws(*c.distribution, c.reference);
    }
}

// What parameters() reports after configuring: defaults are written out for settings that were
// left unset, and numbers appear in their shortest form.
TEST(Distribution, ParametersDescribeTheSettings) {
    struct Case {
        const char *keyword;
        std::vector<const char *> lines;
        // Compared in the order in which Parameters iterates, so max stands before min.
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // The texts must match exactly, including the space after the last number of a list. In the
    // discrete case two frequencies lines are given, and their numbers are joined in order to "1 1
    // 2 ".
    const std::vector<Case> cases = {
        {"Distribution_Constant", {}, {{"value", "0"}}},
        {"Distribution_Constant", {"value = 3.5"}, {{"value", "3.5"}}},
        {"Distribution_UniformReal", {}, {{"max", "1"}, {"min", "0"}}},
        {"Distribution_Normal",
         {"mean = -2", "variance = 0.5"},
         {{"mean", "-2"}, {"variance", "0.5"}}},
        {"Distribution_Normal", {}, {{"mean", "0"}, {"variance", "1"}}},
        // The mean of an exponential is written back as its rate.
        {"Distribution_Exponential", {"mean = 4"}, {{"rate", "0.25"}}},
        {"Distribution_Exponential", {}, {{"rate", "1"}}},
        {"Distribution_Poisson", {"mean = 3"}, {{"rate", "3"}}},
        {"Distribution_Poisson", {}, {{"rate", "1"}}},
        {"Distribution_Discrete",
         {"frequencies = 1 1", "frequencies = 2", "values = 10 20 30"},
         {{"frequencies", "1 1 2 "}, {"values", "10 20 30 "}}},
        {"Distribution_NeutralFrequency", {"sample_size = 4"}, {{"sample_size", "4"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keyword);
        Parameters parameters;
        for (const char *line : c.lines)
            parameters.parse(line);
        ConfigurablePtr object = create_object(c.keyword, "d");
        // Stops before a null object is used. Here the assertion stands in the test body itself,
        // so it ends the whole test, not just this case.
        ASSERT_TRUE(object);
        object->configure(parameters, Configurable::Registry());
        EXPECT_EQ(object->class_name(), c.keyword);
        const Parameters written = object->parameters();
        // Copying into plain pairs lets one comparison cover names, values, order and number of
        // entries.
        std::vector<std::pair<std::string, std::string>> entries(written.begin(), written.end());
        EXPECT_EQ(entries, c.expected);
    }
}

// Looks at the derived lists directly. For sample size 4, i runs from 1 to 3, which gives weights
// 1, 1/2, 1/3 and values 1/4, 2/4, 3/4. Frequencies 0 and 1 are not among them.
TEST(Distribution, NeutralFrequencyIsTheNeutralSpectrum) {
    auto four = std::dynamic_pointer_cast<Random::Distribution_NeutralFrequency>(
        configured("Distribution_NeutralFrequency", {"sample_size = 4"}));
    ASSERT_TRUE(four);
    EXPECT_EQ(four->frequencies(), (std::vector<double>{1, 0.5, 1.0 / 3}));
    EXPECT_EQ(four->values(), (std::vector<double>{0.25, 0.5, 0.75}));

    // With size 1 or 0 there is no i from 1 to n - 1, so both lists are empty. Configuring still
    // succeeds, and the error comes only with the first draw.
    for (const char *size : {"sample_size = 1", "sample_size = 0"}) {
        SCOPED_TRACE(size);
        auto small = std::dynamic_pointer_cast<Random::Distribution_NeutralFrequency>(
            configured("Distribution_NeutralFrequency", {size}));
        EXPECT_TRUE(small->frequencies().empty());
        EXPECT_TRUE(small->values().empty());
        // The message carries the name Distribution_Discrete even though the object is a neutral
        // frequency distribution.
        EXPECT_EQ(error_of([&] { small->random_value(); }),
                  "[Distribution_Discrete] No values to sample.");
    }
    // Empty lists are likewise accepted on creation and refused on drawing, unlike a non-empty
    // list whose frequencies sum to 0.
    EXPECT_EQ(error_of([] { Random::create_discrete_distribution("d", {}, {})->random_value(); }),
              "[Distribution_Discrete] No values to sample.");
}

// Bad settings must fail in configure, before any draw. The full message is compared, so rewording
// one in the distributions means changing it here too.
TEST(Distribution, RefusesNonsenseAtConfiguration) {
    struct Case {
        const char *keyword;
        std::vector<const char *> lines;
        const char *message;
    };
    // Giving both mean and rate is refused even when they agree, as mean 2 and rate 0.5 do for the
    // exponential. Messages name the setting that was written, mean or rate. A mean of 0 is
    // refused for the exponential, whose rate would be 1/0, but not for the Poisson, which the
    // draw comparison above covers.
    const std::vector<Case> cases = {
        {"Distribution_Exponential",
         {"mean = 2", "rate = 0.5"},
         "[Distribution_Exponential] Both mean and rate were specified."},
        {"Distribution_Poisson",
         {"mean = 2", "rate = 2"},
         "[Distribution_Poisson] Both mean and rate were specified."},
        {"Distribution_Discrete",
         {"frequencies = 1 2", "values = 1 2 3"},
         "[Distribution_Discrete] Frequency count does not match value count."},
        {"Distribution_Discrete",
         {"values = 1 2 3"},
         "[Parameters::value_vector()] Required parameter not found: frequencies"},
        {"Distribution_Discrete",
         {"frequencies = 1 2"},
         "[Parameters::value_vector()] Required parameter not found: values"},
        {"Distribution_NeutralFrequency",
         {},
         "[Parameters::value()] Required parameter not found: sample_size"},
        {"Distribution_Normal", {"variance = -1"}, "[Distribution_Normal] Invalid variance: -1"},
        {"Distribution_Normal", {"variance = nan"}, "[Distribution_Normal] Invalid variance: nan"},
        {"Distribution_Exponential", {"rate = 0"}, "[Distribution_Exponential] Invalid rate: 0"},
        {"Distribution_Exponential", {"rate = -2"}, "[Distribution_Exponential] Invalid rate: -2"},
        {"Distribution_Exponential", {"mean = 0"}, "[Distribution_Exponential] Invalid mean: 0"},
        {"Distribution_Exponential", {"mean = -4"}, "[Distribution_Exponential] Invalid mean: -4"},
        {"Distribution_Poisson", {"mean = -1"}, "[Distribution_Poisson] Invalid mean: -1"},
        {"Distribution_Poisson", {"rate = -0.5"}, "[Distribution_Poisson] Invalid rate: -0.5"},
        {"Distribution_Poisson", {"mean = inf"}, "[Distribution_Poisson] Invalid mean: inf"},
        {"Distribution_Discrete",
         {"frequencies = 1 -1", "values = 1 2"},
         "[Distribution_Discrete] Invalid frequency: -1"},
        {"Distribution_Discrete",
         {"frequencies = 0 0", "values = 1 2"},
         "[Distribution_Discrete] Frequencies sum to 0; at least one must be positive."},
        {"Distribution_UniformReal",
         {"min = 3", "max = 1"},
         "[Distribution_UniformReal] max 1 is below min 3"},
        {"Distribution_UniformReal", {"max = inf"}, "[Distribution_UniformReal] Invalid max: inf"},
    };
    for (const Case &c : cases) {
        // Several cases share a keyword, so the first settings line is added to tell them apart.
        // The check for an empty list is needed by the case that gives no settings at all.
        SCOPED_TRACE(c.keyword + std::string(" ") + (c.lines.empty() ? "" : c.lines[0]));
        // Creation and parsing stay outside error_of, so an error from either cannot pass for a
        // refusal by configure.
        ConfigurablePtr object = create_object(c.keyword, "d");
        ASSERT_TRUE(object);
        Parameters parameters;
        for (const char *line : c.lines)
            parameters.parse(line);
        EXPECT_EQ(error_of([&] { object->configure(parameters, Configurable::Registry()); }),
                  c.message);
    }
    // The factory functions refuse the same settings.
    EXPECT_EQ(error_of([] { Random::create_normal_distribution("n", 0, -1); }),
              "[Distribution_Normal] Invalid variance: -1");
    EXPECT_EQ(error_of([] { Random::create_poisson_distribution("p", -3); }),
              "[Distribution_Poisson] Invalid mean: -3");
    EXPECT_EQ(error_of([] {
                  // Both lists have two entries, so the count check is satisfied and the infinite
                  // frequency is what gets reported.
                  Random::create_discrete_distribution(
                      "d", {1, std::numeric_limits<double>::infinity()}, {1, 2});
              }),
              "[Distribution_Discrete] Invalid frequency: inf");
    EXPECT_EQ(error_of([] { Random::create_discrete_distribution("d", {0}, {5}); }),
              "[Distribution_Discrete] Frequencies sum to 0; at least one must be positive.");
}

} // namespace
