/*
 * Checks the recombination position generators statistically against crossover theory, draw by
 * draw against a reference engine, and through their error messages and written-back settings.
 * Most tests take a generator through creation, configuration and start-up, then ask it for the
 * positions at which a gamete switches homolog, where a leading 0 means that copying starts from
 * the second one. Returned lists, appended buffers and draws from a stream are compared with one
 * another. Random numbers come from one shared engine unless a keyed stream is passed, so tests
 * reseed it before each sequence that has to be repeatable.
 */
#include "recombination/RecombinationPositionGeneratorImplementation.hpp"

#include "app/ObjectFactory.hpp"
#include "random/Random.hpp"
#include "random/RandomStream.hpp"
#include "recombination/RecombinationTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/poisson_distribution.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using recombination_test::context_with_lengths;
using recombination_test::homolog_at;

using test_support::error_of;
using test_support::parameters_from;

namespace {

// Copies the parameters into a plain vector so that a comparison covers order and repeated names
// too; a composite, for instance, gives one name several times.
std::vector<std::pair<std::string, std::string>> entries(const Parameters &parameters) {
    return {parameters.begin(), parameters.end()};
}

// Takes a generator through the start-up order the tests rely on: create, configure, then
// initialize with the context. An exception from any step passes to the caller, which is how the
// refusal test collects its messages. The id is fixed as "rpg" and shows up in some of those
// messages. The registry passed on is empty, so a generator that refers to other objects by name
// has to be built by hand, as the composites below are.
RecombinationPositionGeneratorPtr make_generator(const std::string &keyword,
                                                 const std::vector<std::string> &lines,
                                                 const StartupContext &context) {
    auto generator =
        std::dynamic_pointer_cast<RecombinationPositionGenerator>(create_object(keyword, "rpg"));
    // The cast gives null both for a missing object and for one of another kind; throwing here
    // names the keyword instead of letting the next line dereference null.
    if (!generator)
        throw std::logic_error("no generator for " + keyword);
    generator->configure(parameters_from(lines), Configurable::Registry());
    generator->initialize(context);
    return generator;
}

// Answers {tag, index}, so a test sees which member served which chromosome pair.
class TaggedGenerator : public RecombinationPositionGenerator {
public:
    TaggedGenerator(const std::string &id, uint32_t tag)
        : RecombinationPositionGenerator(id), tag_(tag) {}
    // Borrows a real keyword, so the composite's echo and the stream refusal below print this name
    // for a tagged member.
    std::string class_name() const override { return "RecombinationPositionGenerator_Trivial"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
    // The one drawing method this class overrides, so appending and stream drawing go through
    // whatever the base class does with a returned list. The answer is a label and no real
    // crossover list: tag 2000 with index 1 gives {2000, 1}, which is not even ascending.
    std::vector<uint32_t> get_positions(uint64_t index) const override {
        return {tag_, static_cast<uint32_t>(index)};
    }

private:
    uint32_t tag_;
};

// Simulates many meioses per case and compares the share of gametes that carry different homologs
// at two loci with the closed formula for that crossover model.
TEST(RecombinationPositionGenerator, RecombinantFractionMatchesTheory) {
    struct Case {
        const char *name;
        const char *keyword;
        std::vector<std::string> lines;
        // Counts pairs from 0, so index 1 picks the second length and, where rates are listed, the
        // second rate.
        uint64_t pair_index;
        uint32_t x, y; // the two loci
        double expected;
    };
    // Different lengths make a mix-up of the pairs visible: the loci 50000 and 150000 are half of
    // the second chromosome apart but a tenth of the first.
    const std::vector<uint32_t> lengths = {1000000, 200000};
    const StartupContext context = context_with_lengths(2, lengths);
    // Poisson crossovers, lambda expected between the loci: r = (1 - exp(-2 lambda)) / 2.
    auto haldane = [](double lambda) { return (1 - std::exp(-2 * lambda)) / 2; };
    // The argument of haldane is the rate times the share of the chromosome between the loci. Rate
    // 2 with loci 100000 and 400000 on length 1000000 gives 2 * 0.3 = 0.6 expected crossovers and
    // a fraction of (1 - exp(-1.2)) / 2 = 0.349. The single crossover model has L + 1 possible
    // positions, hence the divisor 1000001 for a length of 1000000.
    const std::vector<Case> cases = {
        {"uniform rate 2",
         "RecombinationPositionGenerator_Uniform",
         {"rate = 2"},
         0,
         100000,
         400000,
         haldane(2 * 0.3)},
        {"uniform rate 0.5, close loci",
         "RecombinationPositionGenerator_Uniform",
         {"rate = 0.5"},
         0,
         500000,
         520000,
         haldane(0.5 * 0.02)},
        {"uniform rates, second chromosome",
         "RecombinationPositionGenerator_Uniform",
         {"rates = 1 3"},
         1,
         50000,
         150000,
         haldane(3 * 0.5)},
        {"uniform rate 0",
         "RecombinationPositionGenerator_Uniform",
         {"rate = 0"},
         0,
         1,
         999999,
         0.0},
        // At most one crossover, present with chance 1/2 and uniform on [0, L]; the loci are
        // separated when it falls in (x, y].
        {"single crossover",
         "RecombinationPositionGenerator_SingleCrossover",
         {},
         0,
         100000,
         700000,
         0.5 * 600000 / 1000001.0},
        {"single crossover, second chromosome",
         "RecombinationPositionGenerator_SingleCrossover",
         {},
         1,
         0,
         200000,
         0.5 * 200000 / 200001.0},
    };
    const int meioses = 40000;
    // Seeded once for all cases, which share one run of random numbers; adding or reordering cases
    // changes the draws of those that follow.
    Random::seed(17);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecombinationPositionGeneratorPtr generator = make_generator(c.keyword, c.lines, context);
        int recombinants = 0;
        for (int i = 0; i < meioses; ++i) {
            const std::vector<uint32_t> positions = generator->get_positions(c.pair_index);
            // The homologs differ exactly when an odd number of switches lies in (x, y]. A start
            // marker at 0 flips both loci alike and cancels out, so it needs no special treatment.
            if (homolog_at(positions, c.x) != homolog_at(positions, c.y))
                ++recombinants;
        }
        const double fraction = static_cast<double>(recombinants) / meioses;
        // Binomial standard error of the fraction; 4.5 of them keeps the six cases from failing
        // by chance (about 1 in 10^5 per case).
        const double standard_error = std::sqrt(c.expected * (1 - c.expected) / meioses);
        // At a fraction of 0.349 the standard error is about 0.0024 and the tolerance about 0.011.
        // For rate 0 the standard error is 0 and just the 1e-12 is left, so a single recombinant,
        // 1 / 40000 = 2.5e-5, fails the case.
        EXPECT_NEAR(fraction, c.expected, 4.5 * standard_error + 1e-12);
    }
}

// Checks the form of the lists themselves, which the fractions above can't show: marker, order,
// range and the share of each possible shape.
TEST(RecombinationPositionGenerator, PositionListsHaveTheDocumentedShape) {
    // The first pair has room for many crossovers. The second, of length 1, leaves a single
    // crossover just the two positions 0 and 1, so both ends of its range come up often. The
    // uniform generator gets rate 0 there, since [1, L - 1] is empty for L = 1.
    const StartupContext context = context_with_lengths(2, {1000, 1});
    Random::seed(5);
    const int meioses = 40000;

    // Uniform: an optional leading 0 (the start marker, chance 1/2), then strictly increasing
    // crossovers in [1, L - 1].
    RecombinationPositionGeneratorPtr uniform =
        make_generator("RecombinationPositionGenerator_Uniform", {"rates = 3 0"}, context);
    int marked = 0;
    for (int i = 0; i < meioses; ++i) {
        const std::vector<uint32_t> positions = uniform->get_positions(0);
        // Index of the first real crossover: 1 when the list opens with the marker, otherwise 0.
        // The range check starts there because the marker lies outside [1, 999].
        size_t first = 0;
        if (!positions.empty() && positions[0] == 0) {
            ++marked;
            first = 1;
        }
        for (size_t k = first; k < positions.size(); ++k) {
            ASSERT_GE(positions[k], 1u);
            ASSERT_LE(positions[k], 999u);
            // The first crossover has no crossover before it to compare with. Strict order also
            // rules out duplicates, which would switch homolog twice at one place and cancel out.
            if (k > first) {
                ASSERT_LT(positions[k - 1], positions[k]);
            }
        }
    }
    // Fraction 1/2 with standard error sqrt(0.25 / n) = 0.0025; tolerance 4.5 of them.
    EXPECT_NEAR(static_cast<double>(marked) / meioses, 0.5, 4.5 * 0.0025);

    // SingleCrossover: [], [0], [x], [0, x] each with chance 1/4, x in [0, L] with both ends
    // reachable (L = 1 here).
    RecombinationPositionGeneratorPtr single =
        make_generator("RecombinationPositionGenerator_SingleCrossover", {}, context);
    std::map<std::string, int> shapes;
    std::map<uint32_t, int> crossover_positions;
    for (int i = 0; i < meioses; ++i) {
        const std::vector<uint32_t> positions = single->get_positions(1);
        ASSERT_LE(positions.size(), 2u);
        // Two crossovers at 0 make [0, 0]; a lone 0 is the marker or a crossover at 0.
        std::string shape;
        // With two entries the first is 0 whatever the crossover is, because the marker comes
        // first: [0, 0] or [0, 1] on this chromosome.
        if (positions.size() == 2) {
            ASSERT_EQ(positions[0], 0u);
            shape = "marker+crossover";
        } else {
            shape = positions.empty() ? "none" : "one";
        }
        // A shape that never occurred reads as 0 from the map in the checks below and so fails its
        // tolerance rather than throwing.
        ++shapes[shape];
        if (!positions.empty()) {
            ASSERT_LE(positions.back(), 1u);
            // The last entry is the crossover whenever there is one. A 1 can't be the marker, so a
            // count at 1 shows that the upper end is reached.
            ++crossover_positions[positions.back()];
        }
    }
    // none: 1/4; one entry: 1/2 (marker only, or crossover only); both: 1/4. Standard error at
    // most sqrt(0.25 / n) = 0.0025.
    EXPECT_NEAR(shapes["none"] / double(meioses), 0.25, 4.5 * 0.0025);
    EXPECT_NEAR(shapes["one"] / double(meioses), 0.5, 4.5 * 0.0025);
    EXPECT_NEAR(shapes["marker+crossover"] / double(meioses), 0.25, 4.5 * 0.0025);
    EXPECT_GT(crossover_positions[1], 0);
    EXPECT_GT(crossover_positions[0], 0);

    // Rate 0: no crossover at all, only the start marker.
    RecombinationPositionGeneratorPtr none =
        make_generator("RecombinationPositionGenerator_Uniform", {"rate = 0"}, context);
    // The marker is drawn independently of the rate, so both the empty list and {0} are valid
    // answers here.
    for (int i = 0; i < 1000; ++i) {
        const std::vector<uint32_t> positions = none->get_positions(0);
        ASSERT_TRUE(positions.empty() || positions == std::vector<uint32_t>{0});
    }
}

// The uniform generator's draws written out against an engine of the test's own: the Poisson
// count (Boost's sampler), the start marker, then the distinct indices (drawn into a set
// while fewer than a tenth of the length, by selection sampling otherwise) without 0.
TEST(RecombinationPositionGenerator, UniformDrawsCountThenMarkerThenIndices) {
    // The rate is kept as text so that the configuration line and the reference calculation start
    // from the same characters.
    struct Case {
        const char *rate;
        uint32_t length;
    };
    // Length 40 with rate 3 takes both samplers and often drops a crossover at 0.
    const std::vector<Case> cases = {{"1", 100000000}, {"3", 40}, {"0.4", 7}, {"0", 1000},
                                     {"12", 1000000}};
    // Each case reseeds both engines, so a mismatch in one doesn't shift the draws of the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("rate ") + c.rate + " length " + std::to_string(c.length));
        const RecombinationPositionGeneratorPtr generator =
            make_generator("RecombinationPositionGenerator_Uniform",
                           {std::string("rate = ") + c.rate}, context_with_lengths(1, {c.length}));
        const double rate = std::stod(c.rate);
        // The comparison holds as long as the shared engine is this type seeded the same way;
        // another engine behind Random would fail at the first meiosis.
        boost::random::mt19937 reference(17);
        // One 32-bit output divided by 2^32 gives a value in [0, 1), never 1. Each call uses up
        // exactly one output, which the count of draws below depends on.
        auto u = [&] { return reference() / 4294967296.0; };
        Random::seed(17);
        // Starts with values that would spoil the first comparison if they were still there; the
        // clear before each append removes them, and the buffer is then reused for all meioses.
        std::vector<uint32_t> positions = {5, 6, 7};
        for (int meiosis = 0; meiosis < 3000; ++meiosis) {
            size_t count = 0;
            // A Poisson sampler needs a mean above 0, so rate 0 skips it. One output is still
            // consumed in its place; without that, the marker and all later draws would be off by
            // one.
            if (rate > 0)
                count = static_cast<size_t>(
                    boost::random::poisson_distribution<int, double>(rate)(reference));
            else
                u();
            std::vector<uint32_t> expected;
            // The marker is drawn after the count and before the indices. Swapping these steps
            // would give equally valid lists but not the same ones for a seed.
            if (u() >= 0.5)
                expected.push_back(0);
            std::set<uint32_t> chosen;
            // For length 40 the limit is 4: counts 0 to 3 go into the set, 4 and more take
            // selection sampling. For length 7 the limit is 0.7, so every count above 0 uses
            // selection.
            if (double(count) < c.length / 10.0) {
                // A repeated index costs a draw but doesn't enlarge the set, so the loop runs
                // until enough distinct ones are found. With fewer than a tenth of the positions
                // taken, repeats are rare.
                while (chosen.size() < count)
                    chosen.insert(static_cast<uint32_t>(std::floor(u() * c.length)));
            } else {
                // Takes index t with chance (still needed) / (still left). With 2 wanted out of 7,
                // index 0 is taken with chance 2/7. If one is still wanted at index 6, the chance
                // is 1/1 and it is certainly taken, so a count up to the length is met before t
                // runs out.
                for (uint32_t t = 0; chosen.size() < count; ++t)
                    if (u() * double(c.length - t) < double(count - chosen.size()))
                        chosen.insert(t);
            }
            // The set hands out its indices in ascending order, whatever order they were drawn in.
            // Index 0 is left out because it would read as a second start marker, so a list can
            // hold one crossover fewer than the count.
            for (uint32_t index : chosen)
                if (index != 0)
                    expected.push_back(index);
            positions.clear();
            generator->append_positions(0, positions);
            ASSERT_EQ(positions, expected) << "meiosis " << meiosis;
        }
        // The next outputs agree only if both sides have consumed equally many, which catches an
        // extra draw that left the lists unchanged.
        EXPECT_EQ(Random::engine()(), reference());
    }
}

// Lists appended meiosis after meiosis to one buffer (holding something at first) are the
// lists that get_positions returns for the same draws, one after the other, for every kind
// of generator.
TEST(RecombinationPositionGenerator, AppendPositionsAddsGetPositionsListToTheBuffer) {
    test_support::TemporaryDirectory directory(false);
    // The map generator takes one file per chromosome pair. These two end at 1000 and 50, the
    // lengths of the two pairs in the context.
    const std::string map = directory.write("map.txt", "h\n0 1 0\n1000 1 150\n").string();
    const std::string short_map = directory.write("short.txt", "h\n0 1 0\n50 1 150\n").string();
    const StartupContext context = context_with_lengths(2, {1000, 50});

    // The composite looks its members up here by name, so both have to be registered before it is
    // configured. The uniform member is already initialized by make_generator; the composite
    // itself is just configured.
    Configurable::Registry registry;
    registry.registry["tagged"] = std::make_shared<TaggedGenerator>("tagged", 1000);
    registry.registry["uniform"] =
        make_generator("RecombinationPositionGenerator_Uniform", {"rate = 2"}, context);
    // Pair 1 through a member that only returns lists, pair 2 through one that draws into them.
    const auto composite = std::dynamic_pointer_cast<RecombinationPositionGenerator>(
        create_object("RecombinationPositionGenerator_Composite", "composite"));
    ASSERT_TRUE(composite);
    // Chromosome numbers in this setting count from 1, so "1 tagged" serves pair index 0, and
    // index 1 falls to the default member.
    composite->configure(parameters_from({"default_recombination_position_generator = uniform",
                                          "chromosome:recombination_position_generator = 1 tagged"}),
                         registry);

    const std::vector<std::pair<std::string, RecombinationPositionGeneratorPtr>> generators = {
        {"uniform",
         make_generator("RecombinationPositionGenerator_Uniform", {"rate = 3"}, context)},
        {"single", make_generator("RecombinationPositionGenerator_SingleCrossover", {}, context)},
        {"trivial", make_generator("RecombinationPositionGenerator_Trivial", {}, context)},
        {"map", make_generator("RecombinationPositionGenerator_RecombinationMap",
                               {"filename = " + map, "filename = " + short_map}, context)},
        {"composite", composite},
    };
    for (const auto &named : generators) {
        SCOPED_TRACE(named.first);
        for (uint64_t pair : {0, 1}) {
            // Both passes start from the same seed. The lists are collected first and compared
            // afterwards, because calling the two methods in turn would give each different random
            // numbers.
            Random::seed(23);
            std::vector<std::vector<uint32_t>> returned;
            for (int i = 0; i < 500; ++i)
                returned.push_back(named.second->get_positions(pair));
            Random::seed(23);
            // Unsorted content with a repeat shows that appending neither clears, sorts nor thins
            // out what the buffer already holds.
            std::vector<uint32_t> buffer = {3, 1, 4, 1, 5};
            std::vector<uint32_t> expected = buffer;
            for (int i = 0; i < 500; ++i) {
                named.second->append_positions(pair, buffer);
                expected.insert(expected.end(), returned[i].begin(), returned[i].end());
                // Compares the whole buffer after every append, so a change to an earlier list is
                // caught at the meiosis that caused it.
                ASSERT_EQ(buffer, expected) << "pair " << pair << " meiosis " << i;
            }
        }
    }
}

TEST(RecombinationPositionGenerator, ACountBeyondTheLengthThatIsDrawnAnywayNamesTheGenerator) {
    // Built in code, past the start-up check: a mean of 60 crossovers on 2 positions.
    const RecombinationPositionGenerator_Uniform uniform(
        "crossovers", {RecombinationPositionGenerator_Uniform::ChromosomeInfo(2, 60)});
    // The seed just makes the run repeatable: with mean 60 the chance of drawing 2 crossovers or
    // fewer is about 10^-23.
    Random::seed(1);
    const std::string message = error_of([&] { uniform.get_positions(0); });
    // The drawn count depends on the random numbers, so the pattern leaves that number open. Pair
    // index 0 is reported as chromosome 1.
    EXPECT_TRUE(std::regex_match(
        message, std::regex("\\[RecombinationPositionGenerator_Uniform\\] crossovers: [0-9]+ "
                            "crossovers drawn for chromosome 1 of length 2 \\(rate 60\\), more "
                            "than its positions\\.")))
        << message;
}

// Every generator draws from a stream: from the engine's stream exactly what it draws from the
// engine, from a counter-based stream the same lists whenever the stream's key is the same,
// with the crossovers the model says.
TEST(RecombinationPositionGenerator, DrawsFromAnyStream) {
    test_support::TemporaryDirectory directory(false);
    const std::string map = directory.write("map.txt", "h\n0 1 0\n1000 1 150\n").string();
    const StartupContext context = context_with_lengths(2, {1000, 1000});
    const std::vector<std::pair<std::string, RecombinationPositionGeneratorPtr>> generators = {
        {"uniform",
         make_generator("RecombinationPositionGenerator_Uniform", {"rate = 3"}, context)},
        {"single", make_generator("RecombinationPositionGenerator_SingleCrossover", {}, context)},
        {"trivial", make_generator("RecombinationPositionGenerator_Trivial", {}, context)},
        {"map", make_generator("RecombinationPositionGenerator_RecombinationMap",
                               {"filename = " + map, "filename = " + map}, context)},
    };
    const int meioses = 2000;
    for (const auto &named : generators) {
        SCOPED_TRACE(named.first);
        const RecombinationPositionGenerator &generator = *named.second;
        // The engine is seeded alike before both runs. A default-constructed stream reads from
        // that shared engine, so it has to reproduce the appended lists number for number.
        Random::seed(23);
        std::vector<uint32_t> from_engine;
        for (int i = 0; i < meioses; ++i)
            generator.append_positions(0, from_engine);
        Random::seed(23);
        std::vector<uint32_t> from_engine_stream;
        Random::RandomStream engine_stream;
        for (int i = 0; i < meioses; ++i)
            generator.draw_positions(0, from_engine_stream, engine_stream);
        EXPECT_EQ(from_engine_stream, from_engine);

        // Two passes over the same keys (child i of population 1 in generation 4, seed 23).
        std::vector<std::vector<uint32_t>> passes(2);
        for (std::vector<uint32_t> &drawn : passes)
            for (int i = 0; i < meioses; ++i) {
                // Each child gets a new stream whose key differs in the last part. Its list
                // follows from the key alone, so the second pass repeats the first even though
                // nothing is reseeded in between.
                Random::RandomStream child(23, 4, 1, static_cast<uint64_t>(i));
                generator.draw_positions(0, drawn, child);
            }
        EXPECT_EQ(passes[0], passes[1]);
        // Guards against a generator that ignores its stream and reads the shared engine instead.
        EXPECT_NE(passes[0], from_engine);
    }

    // Uniform, rate 3: crossovers per meiosis from counter-based streams have mean 3; over
    // 2000 meioses the standard error is sqrt(3 / 2000) = 0.039, the tolerance 4 of them.
    const RecombinationPositionGenerator &uniform = *generators[0].second;
    size_t crossovers = 0;
    for (int i = 0; i < meioses; ++i) {
        std::vector<uint32_t> drawn;
        Random::RandomStream child(7, 0, 0, static_cast<uint64_t>(i));
        uniform.draw_positions(0, drawn, child);
        // Counts crossovers without the marker: {0, 12, 700} adds 2. Leaving out index 0 lowers
        // the true mean to 3 * 999 / 1000 = 2.997, far inside the tolerance of about 0.155.
        crossovers += drawn.size() - (!drawn.empty() && drawn[0] == 0 ? 1 : 0);
    }
    EXPECT_NEAR(static_cast<double>(crossovers) / meioses, 3.0, 4 * std::sqrt(3.0 / meioses));

    // A generator that only returns lists has nothing to draw from another stream with.
    const TaggedGenerator tagged("tagged", 9);
    std::vector<uint32_t> drawn;
    Random::RandomStream engine_stream;
    // With the engine's stream the returned list can be used as it is, since get_positions draws
    // from that same engine.
    tagged.draw_positions(1, drawn, engine_stream);
    EXPECT_EQ(drawn, (std::vector<uint32_t>{9, 1}));
    Random::RandomStream child(1, 0, 0, 0);
    // A keyed stream is refused, because get_positions has no parameter to receive it. The message
    // gives class_name() and then the id.
    EXPECT_EQ(test_support::error_of([&] { tagged.draw_positions(1, drawn, child); }),
              "[RecombinationPositionGenerator] RecombinationPositionGenerator_Trivial tagged "
              "cannot draw from per-child random streams.");
}

// Runs each faulty set-up from creation to the first request and compares the exact message,
// whichever step raises it.
TEST(RecombinationPositionGenerator, RefusesInconsistentSettings) {
    struct Case {
        const char *keyword;
        std::vector<std::string> lines;
        // Given separately from the lengths so that the two can disagree, as in the case with 2
        // pairs and one length.
        uint64_t pair_count;
        std::vector<uint32_t> lengths;
        uint64_t index; // asked for after a successful set-up
        std::string message;
    };
    // The limit on a rate is mean plus five standard deviations: rate 4 has a deviation of 2, so 4
    // + 5 * 2 = 14. Length 14 is therefore accepted and 13 refused. The accepted case then asks
    // for index 1 of a single chromosome, and its index error shows that start-up went through.
    const std::vector<Case> cases = {
        {"RecombinationPositionGenerator_Uniform",
         {"rates = 1 2"},
         3,
         {10, 10, 10},
         0,
         "[RecombinationPositionGenerator_Uniform] Number of rates doesn't match number of "
         "chromosomes."},
        {"RecombinationPositionGenerator_Uniform",
         {},
         2,
         {10},
         0,
         "[RecombinationPositionGenerator_Uniform] Number of chromosome_lengths doesn't match "
         "chromosome_pair_count in TestDemography pcg"},
        {"RecombinationPositionGenerator_Uniform",
         {},
         2,
         {10, 0},
         0,
         "[RecombinationPositionGenerator_Uniform] Chromosome length must be nonzero."},
        {"RecombinationPositionGenerator_Uniform",
         {"rate = -1"},
         1,
         {10},
         0,
         "[RecombinationPositionGenerator_Uniform] Invalid rate: -1"},
        {"RecombinationPositionGenerator_Uniform",
         {"rates = 1 -0.5"},
         2,
         {10, 10},
         0,
         "[RecombinationPositionGenerator_Uniform] Invalid rate: -0.5"},
        {"RecombinationPositionGenerator_Uniform",
         {},
         2,
         {10, 10},
         2,
         "[RecombinationPositionGenerator_Uniform] Invalid chromosome_pair_index."},
        // More crossovers than positions are refused at start-up, naming the generator,
        // for the largest mean too.
        {"RecombinationPositionGenerator_Uniform",
         {"rate = 60"},
         1,
         {2},
         0,
         "[RecombinationPositionGenerator_Uniform] rpg: rate 60 crossovers per meiosis is too "
         "many for chromosome 1 of length 2: meioses would draw more crossovers than it has "
         "positions; give a rate well below the chromosome length."},
        {"RecombinationPositionGenerator_Uniform",
         {"rates = 1 2e9"},
         2,
         {1000, 1000000},
         0,
         "[RecombinationPositionGenerator_Uniform] rpg: rates 2e+09 crossovers per meiosis is too "
         "many for chromosome 2 of length 1000000: meioses would draw more crossovers than it "
         "has positions; give a rate well below the chromosome length."},
        // Five standard deviations below the length: accepted.
        {"RecombinationPositionGenerator_Uniform",
         {"rate = 4"},
         1,
         {14},
         1,
         "[RecombinationPositionGenerator_Uniform] Invalid chromosome_pair_index."},
        {"RecombinationPositionGenerator_Uniform",
         {"rate = 4"},
         1,
         {13},
         1,
         "[RecombinationPositionGenerator_Uniform] rpg: rate 4 crossovers per meiosis is too "
         "many for chromosome 1 of length 13: meioses would draw more crossovers than it has "
         "positions; give a rate well below the chromosome length."},
        // Beyond it a count would not fit Boost's sampler.
        {"RecombinationPositionGenerator_Uniform",
         {"rate = 3e9"},
         1,
         {2},
         0,
         "[RecombinationPositionGenerator_Uniform] Invalid rate: 3e+09"},
        {"RecombinationPositionGenerator_SingleCrossover",
         {},
         1,
         {1000},
         1,
         "[RecombinationPositionGenerator_SingleCrossover] Invalid chromosome_pair_index."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // Built outside the checked call, so an exception from the context itself isn't mistaken
        // for the generator's refusal.
        const StartupContext context = context_with_lengths(c.pair_count, c.lengths);
        EXPECT_EQ(
            error_of([&] { make_generator(c.keyword, c.lines, context)->get_positions(c.index); }),
            c.message);
    }
}

TEST(RecombinationPositionGenerator, UniformWritesBackRateOrRates) {
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // Without settings the rate is 1. The list "2 2" beside rate 2 is written back as the single
    // rate, while differing rates stay a list, with a blank after each value.
    const std::vector<Case> cases = {
        {{}, {{"rate", "1"}}},
        {{"rate = 2.5"}, {{"rate", "2.5"}}},
        {{"rate = 2", "rates = 2 2"}, {{"rate", "2"}}},
        {{"rates = 1 2"}, {{"rates", "1 2 "}}},
    };
    const StartupContext context = context_with_lengths(2, {100, 100});
    for (const Case &c : cases) {
        RecombinationPositionGeneratorPtr generator =
            make_generator("RecombinationPositionGenerator_Uniform", c.lines, context);
        EXPECT_EQ(entries(generator->parameters()), c.expected);
    }
}

TEST(RecombinationPositionGenerator, CompositeRoutesChromosomesToTheirGenerators) {
    Configurable::Registry registry;
    registry.registry["a"] = std::make_shared<TaggedGenerator>("a", 1000);
    registry.registry["b"] = std::make_shared<TaggedGenerator>("b", 2000);
    // An object of the wrong kind under a valid name, for the conversion error at the end of the
    // test.
    registry.registry["locus"] = std::make_shared<Locus>("locus");

    ConfigurablePtr object = create_object("RecombinationPositionGenerator_Composite", "comp");
    auto composite = std::dynamic_pointer_cast<RecombinationPositionGenerator>(object);
    ASSERT_TRUE(composite);

    // Without configuration every pair goes to the built-in trivial generator.
    Random::seed(3);
    // The unconfigured composite knows no chromosome count, so any index, here 7, reaches the
    // default member.
    for (int i = 0; i < 200; ++i) {
        const std::vector<uint32_t> positions = composite->get_positions(7);
        ASSERT_TRUE(positions.empty() || positions == std::vector<uint32_t>{0});
    }

    composite->configure(parameters_from({"chromosome:recombination_position_generator = 1 a"}),
                         registry);
    // Chromosome 1 is pair index 0. The tagged member is handed that index unchanged, and index 1
    // still falls to the trivial default.
    EXPECT_EQ(composite->get_positions(0), (std::vector<uint32_t>{1000, 0}));
    for (int i = 0; i < 200; ++i) {
        const std::vector<uint32_t> positions = composite->get_positions(1);
        ASSERT_TRUE(positions.empty() || positions == std::vector<uint32_t>{0});
    }

    // Configures the same object again, this time with the chromosomes out of order, to show that
    // the new settings replace the old ones.
    composite->configure(parameters_from({"default_recombination_position_generator = b",
                                          "chromosome:recombination_position_generator = 3 a",
                                          "chromosome:recombination_position_generator = 1 a"}),
                         registry);
    EXPECT_EQ(composite->get_positions(0), (std::vector<uint32_t>{1000, 0}));
    EXPECT_EQ(composite->get_positions(1), (std::vector<uint32_t>{2000, 1}));
    EXPECT_EQ(composite->get_positions(2), (std::vector<uint32_t>{1000, 2}));
    EXPECT_EQ(composite->get_positions(9), (std::vector<uint32_t>{2000, 9}));
    // Written back by ascending chromosome number although 3 was given before 1, with the default
    // last.
    EXPECT_EQ(entries(composite->parameters()),
              (std::vector<std::pair<std::string, std::string>>{
                  {"chromosome:recombination_position_generator", "1 a"},
                  {"chromosome:recombination_position_generator", "3 a"},
                  {"default_recombination_position_generator", "b"}}));

    // The echo declares the members before the composite, each once.
    std::ostringstream echo;
    // Collects what has already been declared. Member a serves two chromosomes, and this set is
    // what lets it be printed once.
    std::set<std::string> written;
    composite->write_configuration(echo, written);
    EXPECT_EQ(echo.str(), "RecombinationPositionGenerator_Trivial b\n\n"
                          "RecombinationPositionGenerator_Trivial a\n\n"
                          "RecombinationPositionGenerator_Composite comp\n"
                          "    chromosome:recombination_position_generator = 1 a\n"
                          "    chromosome:recombination_position_generator = 3 a\n"
                          "    default_recombination_position_generator = b\n\n");

    struct Case {
        std::vector<std::string> lines;
        std::string message;
    };
    // 18446744073709551616 is 2^64, one more than a 64-bit number can hold, so it has to be
    // refused and not wrapped to 0.
    const std::vector<Case> errors = {
        {{"chromosome:recombination_position_generator = 0 a"},
         "[RecombinationPositionGenerator_Composite] Invalid chromosome 0."},
        {{"chromosome:recombination_position_generator = x a"},
         "[RecombinationPositionGenerator_Composite] Invalid chromosome x."},
        // A sign or a fraction is no chromosome number ("-1" must not wrap to 2^64 - 1).
        {{"chromosome:recombination_position_generator = -1 a"},
         "[RecombinationPositionGenerator_Composite] Invalid chromosome -1."},
        {{"chromosome:recombination_position_generator = 1.5 a"},
         "[RecombinationPositionGenerator_Composite] Invalid chromosome 1.5."},
        {{"chromosome:recombination_position_generator = 18446744073709551616 a"},
         "[RecombinationPositionGenerator_Composite] Invalid chromosome 18446744073709551616."},
        {{"chromosome:recombination_position_generator = 2 a",
          "chromosome:recombination_position_generator = 2 b"},
         "[RecombinationPositionGenerator_Composite] Duplicate chromosome specification."},
        {{"chromosome:recombination_position_generator = 2 nothing"},
         Configurable::Registry::not_found_message("nothing")},
        {{"default_recombination_position_generator = locus"},
         "[Configurable::Registry] Unable to convert object locus: it is a Locus, but a "
         "RecombinationPositionGenerator_* object is needed here."},
    };
    // The configuration reader has the refusal name the factory's keywords of the kind.
    install_keywords_of_kind();
    for (const Case &c : errors) {
        SCOPED_TRACE(c.message);
        // A new composite for each case, so that settings read before a refusal can't affect the
        // next one. The refusals come from configuring, before any initialize.
        auto fresh = create_object("RecombinationPositionGenerator_Composite", "c2");
        EXPECT_EQ(error_of([&] { fresh->configure(parameters_from(c.lines), registry); }),
                  c.message);
    }
}

} // namespace
