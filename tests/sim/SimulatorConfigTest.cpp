/*
 * Checks how text lines become a SimulatorConfig and how that configuration is written back. The
 * fixture fills a registry with small components, parses the lines into Parameters and calls
 * configure, which resolves ids to the registered objects themselves. The tests then look at the
 * resulting fields, at the exact error messages, or at the echo, in which the components come
 * before the configuration that refers to them. Component lists keep the order of their lines, and
 * that order is part of what is tested.
 */
#include "sim/SimulatorConfig.hpp"

#include "app/ObjectFactory.hpp"
#include "recombination/RecombinationPositionGeneratorImplementation.hpp"
#include "variants/VariantIndicatorImplementation.hpp"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Has just enough to be instantiated and registered; no test here asks it for populations. It does
// not override parameters(), so its echo shows whatever the base class reports.
class TestGenerator : public PopulationConfigGenerator {
public:
    explicit TestGenerator(const std::string &id) : PopulationConfigGenerator(id) {}
    std::string class_name() const override { return "TestGenerator"; }
    std::vector<Population::Config> population_configs(uint64_t,
                                                       const PopulationDataPtrs &) const override {
        return {};
    }
};

class TestReporter : public Reporter {
public:
    // The id goes straight to Configurable, which is a virtual base and so must be initialized by
    // the most derived class.
    explicit TestReporter(const std::string &id) : Configurable(id) {}
    std::string class_name() const override { return "TestReporter"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
};

class TestTrait : public QuantitativeTrait {
public:
    explicit TestTrait(const std::string &id) : QuantitativeTrait(id) {}
    std::string class_name() const override { return "TestTrait"; }
    Parameters parameters() const override { return Parameters(); }
};

class TestMutationGenerator : public MutationGenerator {
public:
    explicit TestMutationGenerator(const std::string &id) : MutationGenerator(id) {}
    std::string class_name() const override { return "TestMutationGenerator"; }
};

// A registry with one object of every component kind the configuration can name.
class SimulatorConfigTest : public ::testing::Test {
protected:
    // Kinds that may be listed several times get two objects, so that tests can check the order of
    // a list. GoogleTest builds a new fixture for each test, so changes to the registry do not
    // carry over.
    SimulatorConfigTest() {
        add(std::make_shared<TestGenerator>("pcg"));
        add(std::make_shared<RecombinationPositionGenerator_Trivial>("rpg1"));
        add(std::make_shared<RecombinationPositionGenerator_Trivial>("rpg2"));
        add(std::make_shared<VariantIndicator_Trivial>("vi"));
        add(std::make_shared<TestTrait>("t1"));
        add(std::make_shared<TestTrait>("t2"));
        add(std::make_shared<TestMutationGenerator>("mg"));
        add(std::make_shared<TestReporter>("r1"));
        add(std::make_shared<TestReporter>("r2"));
    }

    // Files the object under its own id, the name by which configuration lines refer to it. Adding
    // a second object with the same id would replace the first.
    void add(const ConfigurablePtr &object) { registry.registry[object->object_id()] = object; }

    // Parses one parameter per line and configures a new object from them. The last line needs no
    // line break, and an empty string gives no parameters at all. Exceptions from parsing or
    // configuring pass through, which error_of relies on.
    SimulatorConfig configured(const std::string &lines) {
        Parameters parameters;
        std::istringstream is(lines);
        std::string line;
        while (std::getline(is, line))
            parameters.parse(line);
        SimulatorConfig config;
        config.configure(parameters, registry);
        return config;
    }

    // Gives the message of the exception that configuring these lines throws, or "no error" if it
    // succeeds. The configuration itself is dropped, so use configured() to look at fields.
    std::string error_of(const std::string &lines) {
        try {
            configured(lines);
        } catch (const std::exception &e) {
            return e.what();
        }
        return "no error";
    }

    Configurable::Registry registry;
};

TEST_F(SimulatorConfigTest, DefaultsWithOnlyTheGenerator) {
    const SimulatorConfig config = configured("population_config_generator = pcg");
    EXPECT_EQ(config.object_id(), "simconfig_!@#$_");
    EXPECT_EQ(config.class_name(), "SimulatorConfig");
    EXPECT_EQ(config.seed, 0u);
    // Seed 0 is also a valid explicit choice, so this flag is what tells a missing seed from "seed
    // = 0".
    EXPECT_TRUE(config.seed_not_given);
    EXPECT_EQ(config.output_directory, "");
    EXPECT_FALSE(config.write_popconfig);
    EXPECT_FALSE(config.write_vi);
    // Compares pointers: the configuration must hold the registered object, not a copy of it.
    EXPECT_EQ(config.population_config_generator, registry.registry["pcg"]);
    EXPECT_TRUE(config.recombination_position_generators.empty());
    EXPECT_EQ(config.variant_indicator, nullptr);
    EXPECT_TRUE(config.quantitative_traits.empty());
    EXPECT_EQ(config.mutation_generator, nullptr);
    EXPECT_TRUE(config.reporters.empty());
}

TEST_F(SimulatorConfigTest, EveryField) {
    // The paired components are named in reverse, 2 before 1, so a list sorted by id or filled in
    // registration order would fail. The directory has a space in it to show that the value is
    // kept whole.
    const SimulatorConfig config = configured("seed = 0\n"
                                              "seed = 9\n" // a second line is ignored
                                              "output_directory = out dir\n"
                                              "write_popconfig = 1\n"
                                              "write_vi = 2.5\n"
                                              "population_config_generator = pcg\n"
                                              "recombination_position_generator = rpg2\n"
                                              "recombination_position_generator = rpg1\n"
                                              "variant_indicator = vi\n"
                                              "quantitative_trait = t2\n"
                                              "quantitative_trait = t1\n"
                                              "mutation_generator = mg\n"
                                              "reporter = r2\n"
                                              "reporter = r1\n");
    EXPECT_EQ(config.seed, 0u);
    EXPECT_FALSE(config.seed_not_given); // seed 0 given explicitly
    EXPECT_EQ(config.output_directory, "out dir");
    EXPECT_TRUE(config.write_popconfig);
    // The line gave 2.5: the flag is read as a number, and one that is not zero counts as true.
    EXPECT_TRUE(config.write_vi);
    // The size is asserted before indexing, because reading past the end of a vector is undefined.
    ASSERT_EQ(config.recombination_position_generators.size(), 2u);
    EXPECT_EQ(config.recombination_position_generators[0]->object_id(), "rpg2");
    EXPECT_EQ(config.recombination_position_generators[1]->object_id(), "rpg1");
    EXPECT_EQ(config.variant_indicator, registry.registry["vi"]);
    ASSERT_EQ(config.quantitative_traits.size(), 2u);
    EXPECT_EQ(config.quantitative_traits[0]->object_id(), "t2");
    EXPECT_EQ(config.quantitative_traits[1]->object_id(), "t1");
    EXPECT_EQ(config.mutation_generator, registry.registry["mg"]);
    ASSERT_EQ(config.reporters.size(), 2u);
    EXPECT_EQ(config.reporters[0]->object_id(), "r2");
    EXPECT_EQ(config.reporters[1]->object_id(), "r1");

    // A copy shares the components and owns its lists.
    SimulatorConfig copy = config;
    EXPECT_EQ(copy.object_id(), config.object_id());
    EXPECT_EQ(copy.reporters[0], config.reporters[0]);
    copy.reporters.pop_back();
    EXPECT_EQ(config.reporters.size(), 2u);
}

TEST_F(SimulatorConfigTest, EmptyOptionalReferencesMeanNone) {
    // Built by hand instead of through configured(), because the test needs the Parameters object
    // afterwards to see which names were read.
    Parameters parameters;
    parameters.parse("population_config_generator = pcg");
    parameters.parse("mutation_generator =");
    parameters.parse("variant_indicator =");
    SimulatorConfig config;
    config.configure(parameters, registry);
    // An empty value must not be looked up as an id, which would end in a "not found in registry"
    // error.
    EXPECT_EQ(config.mutation_generator, nullptr);
    EXPECT_EQ(config.variant_indicator, nullptr);
    // Both were read, so the reader reports neither as unused.
    EXPECT_TRUE(parameters.accessed_names().count("mutation_generator"));
    EXPECT_TRUE(parameters.accessed_names().count("variant_indicator"));
}

TEST_F(SimulatorConfigTest, Errors) {
    // The configuration reader has the refusal name the factory's keywords of the kind.
    install_keywords_of_kind();
    // Put before the other faulty lines so that the missing required generator is not the error
    // reported.
    const std::string pcg = "population_config_generator = pcg\n";
    EXPECT_EQ(error_of(""), "[Parameters::value()] Required parameter not found: "
                            "population_config_generator");
    // The whole value is taken as one id, spaces included, so two reporters need two lines.
    EXPECT_EQ(error_of(pcg + "reporter = r1 r2"),
              "[Configurable::Registry] Object id \"r1 r2\" requested, but not found in "
              "registry.");
    // The id exists but names an object of another kind. This has its own message, with the actual
    // class and the kind needed, and differs from the unknown id above.
    EXPECT_EQ(error_of(pcg + "reporter = vi"),
              "[Configurable::Registry] Unable to convert object vi: it is a VariantIndicator_Trivial, "
              "but a Reporter_* object is needed here.");
    EXPECT_EQ(error_of("population_config_generator = rpg1"),
              "[Configurable::Registry] Unable to convert object rpg1: it is a "
              "RecombinationPositionGenerator_Trivial, but a PopulationConfigGenerator_* object is "
              "needed here.");
    EXPECT_EQ(error_of(pcg + "variant_indicator = later"),
              "[Configurable::Registry] Object id \"later\" requested, but not found in "
              "registry.");
    // A negative seed is refused rather than wrapped round to a large unsigned number.
    EXPECT_EQ(error_of(pcg + "seed = -1"), "[Parameters::value()] Value out of range for seed: -1");
    EXPECT_EQ(error_of(pcg + "write_vi = yes"),
              "[Parameters::value()] Invalid number for write_vi: \"yes\"");
}

TEST_F(SimulatorConfigTest, EchoListsChildrenFirstAndASharedGeneratorTwice) {
    SimulatorConfig config = configured("seed = 12\n"
                                        "output_directory = out\n"
                                        "population_config_generator = pcg\n"
                                        "recombination_position_generator = rpg1\n"
                                        "reporter = r1\n"
                                        "mutation_generator = mg\n"
                                        "quantitative_trait = t1\n");
    // Adds the same shared object a second time, as two lines naming rpg1 would. Passing an
    // element of the vector to its own push_back is allowed, even if the vector has to grow.
    config.recombination_position_generators.push_back(
        config.recombination_position_generators.front());
    // Set directly on the field after configure, so the echo must be made from the current fields
    // and not from the lines that were read.
    config.variant_indicator = registry.get<VariantIndicator>("vi");

    std::ostringstream os;
    // Carries the ids already written from one component to the next, which is how a shared object
    // gets a single block.
    std::set<std::string> ids_written;
    config.write_configuration(os, ids_written);

    // Each block: header, its parameters, a blank line; children in the fixed order.
    const std::string text = os.str();
    const std::string generator_block = "TestGenerator pcg\n";
    ASSERT_NE(text.find(generator_block), std::string::npos);
    // The order differs from that of the input lines, where the reporter came before the mutation
    // generator and the trait. A double line break means a block without parameters; the generator
    // and the configuration end in a single one, so parameter lines may follow.
    const std::vector<std::string> headers = {"TestGenerator pcg\n",
                                              "RecombinationPositionGenerator_Trivial rpg1\n\n",
                                              "VariantIndicator_Trivial vi\n\n",
                                              "TestTrait t1\n\n",
                                              "TestMutationGenerator mg\n\n",
                                              "TestReporter r1\n\n",
                                              "SimulatorConfig simconfig_!@#$_\n"};
    size_t position = 0;
    for (const std::string &header : headers) {
        // Searching from the end of the previous match is what enforces the order: a header that
        // occurs only earlier in the text is not found.
        const size_t found = text.find(header, position);
        // Has to stop the test, since adding the header size to npos would wrap round to a small,
        // wrong position.
        ASSERT_NE(found, std::string::npos) << header;
        position = found + header.size();
    }
    // Compares everything to the end of the text, so the configuration must also be the last
    // block. Parameters are sorted by name, a repeated reference keeps one line per entry, and
    // flags left at false are still written as 0.
    EXPECT_EQ(text.substr(text.find("SimulatorConfig ")),
              "SimulatorConfig simconfig_!@#$_\n"
              "    mutation_generator = mg\n"
              "    output_directory = out\n"
              "    population_config_generator = pcg\n"
              "    quantitative_trait = t1\n"
              "    recombination_position_generator = rpg1\n"
              "    recombination_position_generator = rpg1\n"
              "    reporter = r1\n"
              "    seed = 12\n"
              "    variant_indicator = vi\n"
              "    write_popconfig = 0\n"
              "    write_vi = 0\n"
              "\n");
    // rpg1 is written once although listed twice.
    EXPECT_EQ(text.find("RecombinationPositionGenerator_Trivial rpg1"),
              text.rfind("RecombinationPositionGenerator_Trivial rpg1"));
}

} // namespace

namespace {

TEST_F(SimulatorConfigTest, RandomStreamsIsSingleOrPerChild) {
    const std::string pcg = "population_config_generator = pcg\n";
    const SimulatorConfig single = configured(pcg);
    EXPECT_EQ(single.random_streams, "single");
    // The default is not echoed, so that the echo of runs without it stays as it was.
    EXPECT_EQ(single.parameters().count("random_streams"), 0u);
    // Naming the default explicitly is accepted and gives the same value as leaving the line out.
    EXPECT_EQ(configured(pcg + "random_streams = single").random_streams, "single");

    const SimulatorConfig per_child = configured(pcg + "random_streams = per_child");
    EXPECT_EQ(per_child.random_streams, "per_child");
    // A choice other than the default has to appear in the parameters, or a run configured from
    // its echo would go back to "single".
    EXPECT_EQ(per_child.parameters().value<std::string>("random_streams"), "per_child");

    // The match is exact, including case and separator. An empty value is an error here, unlike an
    // empty optional reference, which means none; its message simply has nothing between the colon
    // and the bracket except two spaces.
    for (const std::string value : {"per-child", "Single", "", "per_child single"})
        EXPECT_EQ(error_of(pcg + "random_streams = " + value),
                  "[SimulatorConfig] Invalid random_streams: " + value +
                      " (allowed: single, per_child)")
            << value;
}

} // namespace
