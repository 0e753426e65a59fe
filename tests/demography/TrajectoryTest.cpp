/*
 * Checks the trajectory classes, which turn a generation and a population index into a number, by
 * configuring them from text lines and comparing values, echoed parameters and exact error texts.
 * Each test builds its own registry, and a composite finds its members there by id, so the members
 * have to be added before the composite that names them. Round trips through echo_copy then show
 * that the echoed parameters are enough to get the same values again. Some mistakes are expected
 * while configuring, others not until value() or initialize() is called, and the tests pin down
 * which.
 */
#include "demography/TrajectoryImplementation.hpp"

#include <gtest/gtest.h>

#include "core/StartupContext.hpp"
#include "demography/DemographyTestSupport.hpp"

#include <cmath>
#include <sstream>

using namespace demography_test;

namespace {

// An aggregate, so that expectations can be written as {generation, value} pairs.
struct Point {
    uint64_t generation;
    double value;
};

// Uses EXPECT rather than ASSERT, so one wrong point does not hide the others. The generation goes
// into the failure message because all points fail on the same source line. The tolerance of 1e-9
// is absolute, leaving room for rounding in computed values.
void expect_values(const Trajectory &trajectory, std::initializer_list<Point> points,
                   uint64_t population_index = 0) {
    for (const Point &point : points)
        EXPECT_NEAR(trajectory.value(point.generation, population_index), point.value, 1e-9)
            << "generation " << point.generation;
}

} // namespace

TEST(TrajectoryConstant, ValueAndEcho) {
    Configurable::Registry registry;
    auto constant = add<Trajectory_Constant>(registry, "c", {"value = 0.1"});
    EXPECT_EQ(constant->value(0, 0), 0.1);
    // Neither the generation nor the population index may affect the result.
    EXPECT_EQ(constant->value(12345, 7), 0.1);
    EXPECT_EQ(echo_copy(*constant, registry)->value(3, 0), 0.1); // 17 digits keep it exact
    EXPECT_EQ(error_of([&] { add<Trajectory_Constant>(registry, "d", {}); }),
              "[Parameters::value()] Required parameter not found: value");
}

TEST(TrajectoryLinear, TwoPointsInEitherOrderGiveTheSameUnclampedLine) {
    // Both orders describe slope (200 - 100) / (20 - 10) = 10 and intercept 0. The line goes on
    // past its two points: generation 0 gives 0 and generation 30 gives 300, not the nearest end
    // value.
    for (auto lines : {std::make_pair("begin:value = 10 100", "end:value = 20 200"),
                       std::make_pair("begin:value = 20 200", "end:value = 10 100")}) {
        Configurable::Registry registry;
        auto line = add<Trajectory_Linear>(registry, "l", {lines.first, lines.second});
        expect_values(*line, {{10, 100}, {20, 200}, {15, 150}, {0, 0}, {30, 300}});
        // The population index is ignored.
        EXPECT_NEAR(line->value(15, 4), 150, 1e-9);
    }
}

TEST(TrajectoryLinear, EchoRepeatsTheFormThatWasConfigured) {
    Configurable::Registry registry;
    auto by_points =
        add<Trajectory_Linear>(registry, "p", {"begin:value = 10 100.5", "end:value = 20 200"});
    Parameters echo = by_points->parameters();
    EXPECT_EQ(entries(echo), (std::multimap<std::string, std::string>{{"begin:value", "10 100.5"},
                                                                      {"end:value", "20 200"}}));
    // The slope is (200 - 100.5) / 10 = 9.95, so generation 0 gives 100.5 - 99.5 = 1. The
    // fractional value would expose an echo that rounds to whole numbers.
    expect_values(*echo_copy(*by_points, registry), {{10, 100.5}, {20, 200}, {0, 1}});

    auto by_slope = add<Trajectory_Linear>(registry, "s", {"slope = 0.1", "intercept = -3"});
    echo = by_slope->parameters();
    EXPECT_EQ(echo.count("begin:value"), 0u);
    EXPECT_EQ(echo.value<double>("slope"), 0.1);
    auto copy = echo_copy(*by_slope, registry);
    // Exact equality, since slope and intercept have to survive the trip through text without
    // losing a bit.
    EXPECT_EQ(copy->value(30, 0), by_slope->value(30, 0));
    // 0.1 has no exact binary form, so 0.1 * 30 - 3 is compared with zero under a tolerance.
    EXPECT_NEAR(copy->value(30, 0), 0, 1e-12);
}

TEST(TrajectoryLinear, ReadsOnlyTheParametersOfTheChosenForm) {
    // What is not read is reported by the configuration reader as unused.
    Parameters points = parameters_from({"begin:value = 1 1", "end:value = 2 2", "slope = 5"});
    // A line refers to no other trajectory, so an empty temporary registry is enough here.
    Trajectory_Linear("a").configure(points, Configurable::Registry());
    EXPECT_EQ(points.accessed_names().count("slope"), 0u);
    EXPECT_EQ(points.accessed_names().count("intercept"), 0u);

    // A lone end:value does not select the two-point form; with slope and intercept given it is
    // left unread.
    Parameters slope = parameters_from({"slope = 1", "intercept = 2", "end:value = 2 2"});
    Trajectory_Linear("b").configure(slope, Configurable::Registry());
    EXPECT_EQ(slope.accessed_names().count("end:value"), 0u);
}

TEST(TrajectoryLinear, ConfigurationErrors) {
    const struct {
        // An initializer_list does not own its strings. The arrays behind these lists last as long
        // as cases because they are brace-initialized in its declaration; copying a list somewhere
        // that outlives cases would leave it dangling.
        std::initializer_list<std::string> lines;
        std::string message;
    } cases[] = {
        {{"begin:value = 10 100"}, "[Parameters::value()] Required parameter not found: end:value"},
        {{"intercept = 3"}, "[Parameters::value()] Required parameter not found: slope"},
        {{"slope = 3"}, "[Parameters::value()] Required parameter not found: intercept"},
        {{"begin:value = 10 100", "end:value = 10 200"},
         "[Trajectory_Linear] begin and end generations are equal: 10"},
        {{"begin:value = 10", "end:value = 20 200"},
         "[Trajectory_Linear] Invalid begin:value (expected a generation and a value): 10"},
        {{"begin:value = -5 100", "end:value = 20 200"},
         "[Trajectory_Linear] Invalid begin:value (expected a generation and a value): -5 100"},
        {{"begin:value = 10 100", "end:value = 20 lots"},
         "[Trajectory_Linear] Invalid end:value (expected a generation and a value): 20 lots"},
        {{"begin:value = 10 100", "end:value = 20 200 30"},
         "[Trajectory_Linear] Invalid end:value (expected a generation and a value): 20 200 30"},
    };
    for (const auto &test_case : cases) {
        Configurable::Registry registry;
        EXPECT_EQ(error_of([&] {
                      Trajectory_Linear("l").configure(parameters_from(test_case.lines), registry);
                  }),
                  test_case.message);
    }
}

TEST(TrajectoryExponential, GrowsFromItsFirstGenerationAndIsUndefinedBefore) {
    Configurable::Registry registry;
    auto growth = add<Trajectory_Exponential>(
        registry, "e", {"generation_begin = 5", "value_begin = 1000", "rate = 0.1"});
    EXPECT_DOUBLE_EQ(growth->value(5, 0), 1000);
    // The exponent counts from generation_begin: 0.1 * (15 - 5) = 1.
    EXPECT_DOUBLE_EQ(growth->value(15, 2), 1000 * std::exp(1.0));
    EXPECT_EQ(error_of([&] { growth->value(4, 0); }),
              "[Trajectory_Exponential] Undefined at generation 4");
    EXPECT_EQ(echo_copy(*growth, registry)->value(15, 0), growth->value(15, 0));
    EXPECT_EQ(
        error_of([&] {
            add<Trajectory_Exponential>(registry, "f", {"generation_begin = 5", "value_begin = 1"});
        }),
        "[Parameters::value()] Required parameter not found: rate");
}

TEST(TrajectoryGenerationComposite, DelegatesByGenerationWithTheAbsoluteGeneration) {
    Configurable::Registry registry;
    add<Trajectory_Constant>(registry, "flat", {"value = 7"});
    add<Trajectory_Linear>(registry, "rise", {"slope = 1", "intercept = 0"});
    add<Trajectory_Constant>(registry, "replaced", {"value = -1"});
    // The entries are out of order and 100 appears twice: the later line wins, so "replaced" is
    // never consulted.
    auto composite = add<Trajectory_GenerationComposite>(registry, "g",
                                                         {"generation:trajectory = 100 replaced",
                                                          "generation:trajectory = 0 flat",
                                                          "generation:trajectory = 100 rise"});
    // "rise" returns its own argument, so 100 at generation 100 shows that the member gets the
    // absolute generation; one counted from the start of the segment would give 0.
    expect_values(*composite, {{0, 7}, {99, 7}, {100, 100}, {150, 150}});

    // Multimap equality compares elements in sequence, so the order of the two entries under the
    // same key counts too.
    EXPECT_EQ(entries(composite->parameters()),
              (std::multimap<std::string, std::string>{{"generation:trajectory", "0 flat"},
                                                       {"generation:trajectory", "100 rise"}}));
    expect_values(*echo_copy(*composite, registry), {{99, 7}, {150, 150}});
}

TEST(TrajectoryGenerationComposite, ChecksItsEntriesWhenAskedForAValue) {
    Configurable::Registry registry;
    add<Trajectory_Constant>(registry, "flat", {"value = 7"});
    // Adding a composite without entries succeeds; the error comes only with the first value()
    // call.
    auto empty = add<Trajectory_GenerationComposite>(registry, "empty", {});
    EXPECT_EQ(error_of([&] { empty->value(0, 0); }),
              "[Trajectory_GenerationComposite] Initialization error: no trajectories.\n"
              "Check parameter name: generation:trajectory");
    auto late =
        add<Trajectory_GenerationComposite>(registry, "late", {"generation:trajectory = 1 flat"});
    // Generation 5 lies after the entry at 1, yet the call still fails, because an entry for
    // generation 0 is required whichever generation is asked for.
    EXPECT_EQ(error_of([&] { late->value(5, 0); }),
              "[Trajectory_GenerationComposite] Initialization error: generation 0 not "
              "specified.");

    // Unknown ids and malformed entries, unlike the gaps above, are reported while configuring.
    EXPECT_EQ(error_of([&] {
                  add<Trajectory_GenerationComposite>(registry, "x",
                                                      {"generation:trajectory = 0 nothing"});
              }),
              Configurable::Registry::not_found_message("nothing"));
    EXPECT_EQ(error_of([&] {
                  add<Trajectory_GenerationComposite>(registry, "y",
                                                      {"generation:trajectory = flat"});
              }),
              "[Trajectory_GenerationComposite] Invalid generation:trajectory (expected a "
              "generation and a trajectory id): flat");
}

TEST(TrajectoryPopulationComposite, DelegatesByPopulationIndex) {
    Configurable::Registry registry;
    add<Trajectory_Constant>(registry, "a", {"value = 1"});
    add<Trajectory_Linear>(registry, "b", {"slope = 2", "intercept = 0"});
    // Repeated trajectories lines are joined in order into a b a, and one id may serve several
    // populations.
    auto composite = add<Trajectory_PopulationComposite>(
        registry, "p", {"trajectories = a b", "trajectories = a"});
    EXPECT_EQ(composite->value(10, 0), 1);
    // Index 1 selects b, which gives 2 * 10 = 20.
    EXPECT_EQ(composite->value(10, 1), 20);
    EXPECT_EQ(composite->value(10, 2), 1);
    EXPECT_EQ(error_of([&] { composite->value(10, 3); }),
              "[Trajectory_PopulationComposite] Bad population_index.");

    // The echo puts a space after each id, the last one included.
    EXPECT_EQ(composite->parameters().value<std::string>("trajectories"), "a b a ");
    EXPECT_EQ(echo_copy(*composite, registry)->value(10, 1), 20);
    EXPECT_EQ(error_of([&] { add<Trajectory_PopulationComposite>(registry, "q", {}); }),
              "[Parameters::value_vector()] Required parameter not found: trajectories");
}

// The list length is compared with the population count in initialize(), so configuring accepts
// three members before the count is known. Counts of 2 and 4 cover a list that is too long and one
// that is too short.
TEST(TrajectoryPopulationComposite, MemberCountMustMatchThePopulationCount) {
    Configurable::Registry registry;
    add<Trajectory_Constant>(registry, "a", {"value = 1"});
    auto three = add<Trajectory_PopulationComposite>(registry, "three", {"trajectories = a a a"});
    for (uint64_t population_count : {2, 3, 4}) {
        StartupContext context = test_support::context_with_genome(1, {});
        context.population_config_generator->population_count = population_count;
        EXPECT_EQ(error_of([&] { three->initialize(context); }),
                  population_count == 3 ? "<no error>"
                                        : "[Trajectory_PopulationComposite] Trajectory count does "
                                          "not match population count.");
    }
}

// g refers to p and b, and p refers to a, b and a again. Members are written before whatever names
// them, so reading the output from the top meets each id already defined.
TEST(TrajectoryComposites, EchoMembersFirstAndOnce) {
    Configurable::Registry registry;
    add<Trajectory_Constant>(registry, "a", {"value = 1"});
    add<Trajectory_Constant>(registry, "b", {"value = 2"});
    auto by_population =
        add<Trajectory_PopulationComposite>(registry, "p", {"trajectories = a b a"});
    add<Trajectory_GenerationComposite>(
        registry, "g", {"generation:trajectory = 0 p", "generation:trajectory = 5 b"});
    std::ostringstream os;
    // Carries the ids already written through the nested calls, which is why a and b appear once
    // although each is reached twice.
    std::set<std::string> ids_written;
    registry.get<Trajectory>("g")->write_configuration(os, ids_written);
    EXPECT_EQ(os.str(), "Trajectory_Constant a\n"
                        "    value = 1\n\n"
                        "Trajectory_Constant b\n"
                        "    value = 2\n\n"
                        "Trajectory_PopulationComposite p\n"
                        "    trajectories = a b a \n\n"
                        "Trajectory_GenerationComposite g\n"
                        "    generation:trajectory = 0 p\n"
                        "    generation:trajectory = 5 b\n\n");
    EXPECT_EQ(ids_written, (std::set<std::string>{"a", "b", "p", "g"}));
}
