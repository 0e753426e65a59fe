/*
 * Checks single loci and configured lists of loci, and how a registry turns ids into loci.
 * Chromosomes are numbered from 1 in configuration and printed text but held as an index from 0,
 * while positions are the same in both. Lists mix loci written inline with references to
 * registered ones, so the list and registry tests share a fixture that registers a locus and two
 * lists first. Several tests feed echoed parameters back into configure to show that nothing is
 * lost on the way.
 */
#include "genome/Locus.hpp"

#include "app/ObjectFactory.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using test_support::error_of;
using test_support::parameters_with;

namespace {

std::string text(const Locus &locus) {
    std::ostringstream os;
    os << locus;
    return os.str();
}

// Sites of a list as (chromosome pair index, position, id).
std::vector<std::string> describe(const LocusList &list) {
    // Ids are included because equality of loci ignores them; comparing these strings therefore
    // also catches a locus with the right site but the wrong id.
    std::vector<std::string> result;
    for (const Locus &locus : list)
        result.push_back(locus.object_id() + text(locus));
    return result;
}

// A registry holding locus A at (1,7), list M of two loci and list L of three loci.
class LocusRegistryTest : public testing::Test {
protected:
    // Runs before each test of the fixture, so every test starts with a fresh registry. The keys
    // matter: an id such as L[2] is resolved by finding L under its key and then taking the
    // element at index 2.
    void SetUp() override {
        auto a = std::make_shared<Locus>("A");
        a->configure(parameters_with({{"chromosome", "1"}, {"position", "7"}}), registry);
        registry.registry["A"] = a;
        auto m = std::make_shared<LocusList>("M");
        m->configure(
            parameters_with({{"chromosome:position", "3 30"}, {"chromosome:position", "4 40"}}),
            registry);
        registry.registry["M"] = m;
        auto l = std::make_shared<LocusList>("L");
        l->configure(parameters_with({{"chromosome:position", "1 100"},
                                      {"chromosome:position", "2 5"},
                                      {"chromosome:position", "2 6"}}),
                     registry);
        registry.registry["L"] = l;
    }

    Configurable::Registry registry;
};

} // namespace

TEST(LocusTest, ConfigureAndEcho) {
    Locus defaults("d");
    defaults.configure(Parameters(), Configurable::Registry());
    EXPECT_EQ(defaults.chromosome_pair_index, 0u);
    EXPECT_EQ(defaults.position, 0u);
    const Parameters echo = defaults.parameters();
    // Index 0 is echoed as chromosome 1, so the echo can be read back by configure without a
    // shift.
    EXPECT_EQ(echo.value<std::string>("chromosome"), "1");
    EXPECT_EQ(echo.value<std::string>("position"), "0");

    Locus locus("x");
    locus.configure(parameters_with({{"chromosome", "3"}, {"position", "500"}}),
                    Configurable::Registry());
    EXPECT_EQ(locus.chromosome_pair_index, 2u);
    EXPECT_EQ(locus.position, 500u);
    Locus again("x");
    again.configure(locus.parameters(), Configurable::Registry());
    EXPECT_EQ(again, locus);
    EXPECT_EQ(locus.class_name(), "Locus");

    EXPECT_EQ(
        error_of([] {
            // Chromosome 1 is the lowest number accepted, since it maps to index 0; 0 would have
            // no index.
            Locus("z").configure(parameters_with({{"chromosome", "0"}}), Configurable::Registry());
        }),
        "[Locus] Invalid chromosome == 0.");
}

TEST(LocusTest, OrderEqualityAndText) {
    // The constructor takes the index from 0, unlike the configuration, so z lies on chromosome 2.
    // x and y share a site and differ only in id.
    const Locus x("x", 0, 500), y("y", 0, 500), z("z", 1, 0), w("w", 0, 501);
    EXPECT_TRUE(x == y);
    EXPECT_FALSE(x != y);
    EXPECT_TRUE(x < w);
    EXPECT_TRUE(w < z);
    EXPECT_FALSE(x < y);
    // x and y count as one element because neither orders before the other, which leaves three
    // distinct sites out of four loci.
    EXPECT_EQ(Loci({x, y, z, w}).size(), 3u);
    EXPECT_EQ(text(x), "(1,500)");
    EXPECT_EQ(text(z), "(2,0)");
}

TEST_F(LocusRegistryTest, ListsInlineLociFirstThenReferences) {
    LocusList list("N");
    // The references come first in the parameters, yet the inline loci take indexes 0 and 1. A,
    // M[0], M[1] and L[2] follow at 2 to 5 in the order they are named, and keep their own ids.
    list.configure(parameters_with({{"loci", "A M"},
                                    {"chromosome:position", "1 100"},
                                    {"chromosome:position", "2 5"},
                                    {"loci", "L[2]"}}),
                   registry);
    EXPECT_EQ(describe(list), (std::vector<std::string>{"N[0](1,100)", "N[1](2,5)", "A(1,7)",
                                                        "M[0](3,30)", "M[1](4,40)", "L[2](2,6)"}));
    EXPECT_EQ(list.class_name(), "LocusList");
    // The generated id depends only on the list's name and the index: element 4 is in fact the
    // referenced M[1].
    EXPECT_EQ(list.generated_id(4), "N[4]");

    const Parameters echo = list.parameters();
    EXPECT_EQ(echo.values("chromosome:position"), (std::vector<std::string>{"1 100", "2 5"}));
    // The reference to the whole list M is echoed as its single loci, joined into one value with a
    // space after each id.
    EXPECT_EQ(echo.values("loci"), (std::vector<std::string>{"A M[0] M[1] L[2] "}));

    // The echo configures the same list.
    LocusList again("N");
    // The registry is needed again because the echo holds only the ids of the referenced loci, not
    // their sites.
    again.configure(echo, registry);
    EXPECT_EQ(describe(again), describe(list));

    // Referenced loci are declared ahead of the list; inline ones are not.
    std::ostringstream os;
    std::set<std::string> written;
    list.write_child_configurations(os, written);
    EXPECT_EQ(written, (std::set<std::string>{"A", "M[0]", "M[1]", "L[2]"}));
    EXPECT_NE(os.str().find("Locus A\n"), std::string::npos);

    // Reconfiguring replaces the loci; an empty list writes no parameters.
    list.configure(Parameters(), registry);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.parameters().empty());
}

TEST_F(LocusRegistryTest, ListConfigurationErrors) {
    // Chromosome 0, text and a negative number share one message, while a bad position quotes the
    // whole entry. 4294967296 is 2 to the power 32, one more than a 32-bit unsigned position can
    // hold. L has three loci, so L[3] is just past its end, and one unknown id is enough to refuse
    // a value that also names the valid A.
    const struct {
        Parameters parameters;
        std::string message;
    } cases[] = {
        {parameters_with({{"chromosome:position", "0 10"}}),
         "[LocusList] Invalid chromosome number."},
        {parameters_with({{"chromosome:position", "x 10"}}),
         "[LocusList] Invalid chromosome number."},
        {parameters_with({{"chromosome:position", "-1 10"}}),
         "[LocusList] Invalid chromosome number."},
        {parameters_with({{"chromosome:position", "1"}}), "[LocusList] Invalid position: 1"},
        {parameters_with({{"chromosome:position", "1 -4"}}), "[LocusList] Invalid position: 1 -4"},
        {parameters_with({{"chromosome:position", "1 4294967296"}}),
         "[LocusList] Invalid position: 1 4294967296"},
        {parameters_with({{"loci", "A nothing"}}), "[LocusList] id must be Locus or LocusList."},
        {parameters_with({{"loci", "L[3]"}}), "[LocusList] id must be Locus or LocusList."},
    };
    for (const auto &c : cases) {
        LocusList list("N");
        EXPECT_EQ(error_of([&] { list.configure(c.parameters, registry); }), c.message);
    }
}

TEST_F(LocusRegistryTest, RegistryResolvesListIndexIds) {
    // The configuration reader has the refusal name the factory's keywords of the kind.
    install_keywords_of_kind();
    const LocusPtr third = registry.get<Locus>("L[2]");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->object_id(), "L[2]");
    // The empty id does not matter here, as only the site is compared: the entry "2 6" becomes
    // index 1, position 6.
    EXPECT_EQ(*third, Locus("", 1, 6));
    EXPECT_EQ(registry.get<Locus>("L[0]")->position, 100u);
    // A resolved locus is not registered.
    EXPECT_EQ(registry.registry.count("L[2]"), 0u);
    // A registered id wins over the list form.
    EXPECT_EQ(registry.get<Locus>("A")->position, 7u);

    // An index that is out of range, too large for an integer or malformed is reported under the
    // full id. Q[0] is reported as Q, because the list itself is what cannot be found. A[0] and M
    // do name registered objects, but of the wrong kind, so they give a conversion error instead.
    const struct {
        const char *id;
        std::string message;
    } cases[] = {
        {"L[3]", Configurable::Registry::not_found_message("L[3]")},
        {"L[99999999999999999999999]",
         Configurable::Registry::not_found_message("L[99999999999999999999999]")},
        {"M[0", Configurable::Registry::not_found_message("M[0")},
        {"Q[0]", Configurable::Registry::not_found_message("Q")},
        {"L[x]", Configurable::Registry::not_found_message("L[x]")},
        {"L[]", Configurable::Registry::not_found_message("L[]")},
        {"L[-1]", Configurable::Registry::not_found_message("L[-1]")},
        {"A[0]", "[Configurable::Registry] Unable to convert object A: it is a Locus, but a "
                 "LocusList, LocusList_Random or VariantIndicator_VCF object is needed here."},
        {"nothing", Configurable::Registry::not_found_message("nothing")},
        {"M", "[Configurable::Registry] Unable to convert object M"},
    };
    for (const auto &c : cases) {
        // Each bad id is tried in both forms of get: the plain one throws the message, and the one
        // with std::nothrow returns a null pointer for the same id.
        EXPECT_EQ(error_of([&] { registry.get<Locus>(c.id); }), c.message) << c.id;
        EXPECT_FALSE(registry.get<Locus>(c.id, std::nothrow)) << c.id;
    }
    // The nothrow form still resolves a valid list index, so the null results above come from the
    // ids and not from the form of the call.
    EXPECT_EQ(registry.get<Locus>("M[1]", std::nothrow)->position, 40u);
}
