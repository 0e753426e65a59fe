/*
 * Builds variant indicators from parameter lines and checks what they answer for an id at a locus,
 * which messages refused input gives, and what text they write back. The fixture holds a registry
 * with three loci, and its helpers pass lines and registry to configure(), where locus names in
 * the lines are resolved. The earlier tests compare the one-id query with hand-worked values; the
 * last two use that query as the reference for the bit form and the many-id form. Two small
 * subclasses in this file count calls and expose id additions.
 */
#include "variants/VariantIndicatorImplementation.hpp"

#include "app/ObjectFactory.hpp"
#include "support/TestSupport.hpp"
#include "variants/VariantsTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

using namespace variants_test;

using test_support::read_file;
using test_support::TemporaryDirectory;

namespace {

// One query and the answer expected for it, so that a test can list its boundary ids as a table.
struct IdCase {
    unsigned int id;
    unsigned int expected;
};

// GoogleTest constructs a new fixture for each test, so objects that one test puts into the
// registry, such as "a_list" or "zero", are not seen by the next.
class VariantIndicatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The chromosome argument counts from zero while the written form counts from one: locus1,
        // made with 0, is written back as "chromosome = 1". The position 500 is written unchanged.
        locus1 = add_locus(registry, "locus1", 0, 500);
        locus2 = add_locus(registry, "locus2", 1, 500);
        // Another object at locus1's site: ids take no part in locus identity.
        same_site = add_locus(registry, "same_site", 0, 500);
    }

    // Exceptions from configure() pass straight through, which lets the error tests wrap a call to
    // this helper in error_of. The indicator is returned by value, so it has to work after leaving
    // this scope.
    VariantIndicator_IDRange id_range(std::initializer_list<std::string> lines) {
        VariantIndicator_IDRange indicator("vi");
        indicator.configure(parameters_from(lines), registry);
        return indicator;
    }

    // Same contract as id_range: a refused line throws out of the helper, and the result is an
    // independent object.
    VariantIndicator_IDSet id_set(std::initializer_list<std::string> lines) {
        VariantIndicator_IDSet indicator("vi");
        indicator.configure(parameters_from(lines), registry);
        return indicator;
    }

    Configurable::Registry registry;
    LocusPtr locus1, locus2, same_site;
};

/// An indicator with a fixed answer that counts how often it is asked.
class FixedIndicator : public VariantIndicator {
public:
    // Configurable is a virtual base, so this most derived class has to construct it itself; an
    // initializer for it in VariantIndicator would be ignored here.
    FixedIndicator(const std::string &id, unsigned int answer)
        : Configurable(id), answer_(answer) {}
    unsigned int operator()(unsigned int, const Locus &) const override {
        // Counting happens before the answer is returned, so a composite that skips this child
        // leaves the counter untouched.
        ++calls;
        return answer_;
    }
    std::string class_name() const override { return "FixedIndicator"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
    // Mutable because the query operator is const but still has to count.
    mutable int calls = 0;

private:
    unsigned int answer_;
};

} // namespace

TEST_F(VariantIndicatorTest, TrivialAnswersZeroEverywhere) {
    VariantIndicator_Trivial indicator("vi_trivial");
    // The last id, 4294967295, is the largest 32-bit unsigned value.
    for (unsigned int id : {0u, 1u, 1000u, 4294967295u}) {
        EXPECT_EQ(indicator(id, *locus1), 0u) << id;
        EXPECT_EQ(indicator(id, *locus2), 0u) << id;
    }
}

TEST_F(VariantIndicatorTest, IDRangeSelectsEveryStepWithinTheInterval) {
    // The count is the width of the interval, not the number of ids selected. Start 10 and count 5
    // cover ids 10 to 14, and step 2 picks 10, 12 and 14 from them. Id 11 is inside but off the
    // step; 16 is on the step but outside, so both answer 0.
    const auto indicator = id_range({"locus:start:count:step:value = locus1 10 5 2 7"});
    const std::vector<IdCase> cases = {{10, 7}, {12, 7}, {14, 7}, {9, 0},
                                       {11, 0}, {15, 0}, {16, 0}, {0, 0}};
    for (const IdCase &c : cases) {
        EXPECT_EQ(indicator(c.id, *locus1), c.expected) << "id " << c.id;
        EXPECT_EQ(indicator(c.id, *same_site), c.expected) << "id " << c.id;
    }
    // Locus identity needs both parts to agree: locus2 differs in chromosome, and the second locus
    // differs by one in position.
    EXPECT_EQ(indicator(10, *locus2), 0u);
    EXPECT_EQ(indicator(10, Locus("other", 0, 501)), 0u);
}

TEST_F(VariantIndicatorTest, IDRangeFirstMatchingRangeOfTheLocusWins) {
    // The locus2 line between the two locus1 lines must not disturb their order.
    const auto indicator = id_range({"locus:start:count:step:value = locus1 0 10 1 0",
                                     "locus:start:count:step:value = locus2 0 100 1 3",
                                     "locus:start:count:step:value = same_site 0 100 1 1",
                                     "locus:start:count:step:value = locus1 0 100 1 2"});
    // A matching range ends the search even when its value is 0. Ids 5 and 9 match the first line
    // and answer 0, although the later lines offer 1 and 2. Id 10 is past the first line, so the
    // same_site line answers 1. Id 100 is past the end of every range at this site.
    const std::vector<IdCase> cases = {{5, 0}, {9, 0}, {10, 1}, {99, 1}, {100, 0}};
    for (const IdCase &c : cases)
        EXPECT_EQ(indicator(c.id, *locus1), c.expected) << "id " << c.id;
    EXPECT_EQ(indicator(5, *locus2), 3u);
}

TEST_F(VariantIndicatorTest, IDRangeAtTheTopOfTheIdSpace) {
    // Start plus count is 4294967300, which in 32 bits wraps to 4. The range must still reach the
    // last id, 4294967295, and must not carry on from zero, so id 3 stays unselected.
    const auto indicator = id_range({"locus:start:count:step:value = locus1 4294967290 10 1 1"});
    EXPECT_EQ(indicator(4294967295u, *locus1), 1u);
    EXPECT_EQ(indicator(4294967290u, *locus1), 1u);
    EXPECT_EQ(indicator(3, *locus1), 0u);
}

TEST_F(VariantIndicatorTest, IDRangeConfigurationErrors) {
    struct Case {
        std::string line;
        std::string message;
    };
    // A step that is 0, absent or unreadable ends in the same refusal, since missing and
    // unreadable items read as 0. A number too large for an id is treated differently: 4294967296
    // is one above the limit and is reported by its digits instead of being read as 0.
    const std::vector<Case> cases = {
        {"locus:start:count:step:value = locus1 10 5 0 7",
         "[VariantIndicator_IDRange] Error: id_step == 0"},
        {"locus:start:count:step:value = locus1 10 5",
         "[VariantIndicator_IDRange] Error: id_step == 0"},
        {"locus:start:count:step:value = locus1 10 5 x 1",
         "[VariantIndicator_IDRange] Error: id_step == 0"},
        {"locus:start:count:step:value = nowhere 10 5 1 1",
         "[Configurable::Registry] Object id \"nowhere\" requested, but not found in registry."},
        {"locus:start:count:step:value = locus1 4294967296 5 1 1",
         "[VariantIndicator_IDRange] Number out of range: 4294967296"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(error_of([&] { id_range({c.line}); }), c.message) << c.line;

    // This id does exist in the registry but names a list, not a locus, so the message is about
    // conversion rather than about an unknown id.
    auto list = std::make_shared<LocusList>("a_list");
    registry.registry["a_list"] = list;
    EXPECT_EQ(error_of([&] { id_range({"locus:start:count:step:value = a_list 0 1 1 1"}); }),
              "[Configurable::Registry] Unable to convert object a_list");
}

TEST_F(VariantIndicatorTest, IDRangeUnreadableItemsReadAsZero) {
    // A missing value and an unreadable count leave 0: the range selects nothing or answers 0.
    const auto indicator = id_range({"locus:start:count:step:value = locus1 10 5 1",
                                     "locus:start:count:step:value = locus2 10 x 1 1"});
    EXPECT_EQ(indicator(10, *locus1), 0u);
    EXPECT_EQ(indicator(10, *locus2), 0u);
    // Ranges that can only answer 0 are still stored, one per line. The first map entry belongs to
    // locus1, and its value is the item left off the line.
    ASSERT_EQ(indicator.id_ranges().size(), 2u);
    EXPECT_EQ(indicator.id_ranges().begin()->second.value, 0u);
}

TEST_F(VariantIndicatorTest, IDRangeWritesItsRangesAndLociBack) {
    // The locus2 line is given first on purpose, to show that the output order does not follow the
    // input order.
    const auto indicator = id_range({"locus:start:count:step:value = locus2 1 2 3 4",
                                     "locus:start:count:step:value = locus1 10 5 2 7"});
    std::ostringstream parameters;
    parameters << indicator.parameters();
    // Map order is locus order, so locus1's entry comes first.
    EXPECT_EQ(parameters.str(), "    locus:start:count:step:value = locus1 10 5 2 7\n"
                                "    locus:start:count:step:value = locus2 1 2 3 4\n");

    std::ostringstream configuration;
    std::set<std::string> written;
    // The loci come out ahead of the indicator whose lines refer to them by name, and the
    // indicator's own block repeats the text of parameters() followed by an empty line.
    indicator.write_configuration(configuration, written);
    EXPECT_EQ(configuration.str(), "Locus locus1\n    chromosome = 1\n    position = 500\n\n"
                                   "Locus locus2\n    chromosome = 2\n    position = 500\n\n"
                                   "VariantIndicator_IDRange vi\n" +
                                       parameters.str() + "\n");
}

TEST_F(VariantIndicatorTest, IDSetAnswersItsIdsOnly) {
    // The first number after the locus is the value, the rest are ids. The repeated 5 does no
    // harm. The same_site line addresses locus1's site a second time, and its ids 4 and 6 answer 0
    // below: the first line for a site stands.
    const auto indicator =
        id_set({"locus:value:ids = locus1 1 3 5 5 9", "locus:value:ids = same_site 2 4 6",
                "locus:value:ids = locus2 3 3 x 7"});
    const std::vector<IdCase> cases = {{3, 1}, {5, 1}, {9, 1}, {4, 0}, {6, 0}, {0, 0}, {10, 0}};
    for (const IdCase &c : cases)
        EXPECT_EQ(indicator(c.id, *locus1), c.expected) << "id " << c.id;
    // Reading ids stops at the first item that is not an unsigned integer.
    EXPECT_EQ(indicator(3, *locus2), 3u);
    EXPECT_EQ(indicator(7, *locus2), 0u);
    // A locus without a set answers 0, even for an id that other loci list.
    EXPECT_EQ(indicator(3, Locus("x", 5, 5)), 0u);
}

TEST_F(VariantIndicatorTest, IDSetWritesPlainDecimalIds) {
    // The ids are given unsorted and with 5 repeated, yet come back increasing and distinct. Large
    // ids must appear in full digits: 1000000 written as 1e+06 could not be read back as an id.
    const auto indicator = id_set({"locus:value:ids = locus2 1 4294967295 1000000 12345678",
                                   "locus:value:ids = locus1 1 9 3 5 5"});
    std::ostringstream parameters;
    parameters << indicator.parameters();
    EXPECT_EQ(parameters.str(), "    locus:value:ids = locus1 1 3 5 9 \n"
                                "    locus:value:ids = locus2 1 1000000 12345678 4294967295 \n");

    const TemporaryDirectory directory(false);
    const std::string path = (directory.path() / "write_file.txt").string();
    // The file has the same lines as parameters() but without the four-space indent.
    indicator.write_file(path);
    EXPECT_EQ(read_file(path), "locus:value:ids = locus1 1 3 5 9 \n"
                               "locus:value:ids = locus2 1 1000000 12345678 4294967295 \n");

    // The written lines configure an equal indicator.
    const auto copy = id_set({"locus:value:ids = locus1 1 3 5 9 ",
                              "locus:value:ids = locus2 1 1000000 12345678 4294967295 "});
    std::ostringstream copy_parameters;
    copy_parameters << copy.parameters();
    EXPECT_EQ(copy_parameters.str(), parameters.str());
}

TEST_F(VariantIndicatorTest, IDSetCopyAnswersFromItsOwnData) {
    auto original =
        std::make_unique<VariantIndicator_IDSet>(id_set({"locus:value:ids = locus1 4 8"}));
    // The original is destroyed before the copy is queried. If the copy's lookup data still
    // pointed into the original, the query would read freed memory.
    VariantIndicator_IDSet copy(*original);
    original.reset();
    EXPECT_EQ(copy(8, *locus1), 4u);
    EXPECT_EQ(copy.object_id(), "vi");
}

TEST_F(VariantIndicatorTest, IDSetErrors) {
    EXPECT_EQ(error_of([&] { id_set({"locus:value:ids = missing 1 2"}); }),
              "[Configurable::Registry] Object id \"missing\" requested, but not found in "
              "registry.");
    // An oversized number raises an error, unlike an item such as "x", which merely ends the list
    // of ids.
    EXPECT_EQ(error_of([&] { id_set({"locus:value:ids = locus1 1 2 99999999999"}); }),
              "[VariantIndicator_IDSet] Number out of range: 99999999999");
}

TEST_F(VariantIndicatorTest, CompositeAnswersFirstNonZeroChild) {
    auto zero = std::make_shared<FixedIndicator>("zero", 0);
    auto two = std::make_shared<FixedIndicator>("two", 2);
    auto three = std::make_shared<FixedIndicator>("three", 3);
    registry.registry["zero"] = zero;
    registry.registry["two"] = two;
    registry.registry["three"] = three;

    VariantIndicator_Composite first_zero("c1");
    // Children may be spread over several lines or share one line, as in the next composite. Their
    // order is the order of asking.
    first_zero.configure(parameters_from({"variant_indicators = zero", "variant_indicators = two"}),
                         registry);
    EXPECT_EQ(first_zero(1, *locus1), 2u);

    VariantIndicator_Composite first_three("c2");
    first_three.configure(parameters_from({"variant_indicators = three two"}), registry);
    // The first composite has already asked this child, so the counter is cleared before checking
    // that a non-zero answer from "three" keeps "two" from being asked.
    two->calls = 0;
    EXPECT_EQ(first_three(1, *locus1), 3u);
    EXPECT_EQ(two->calls, 0);

    VariantIndicator_Composite all_zero("c3");
    // Naming a child twice is accepted; when no child gives a non-zero answer, the composite
    // answers 0.
    all_zero.configure(parameters_from({"variant_indicators = zero zero"}), registry);
    EXPECT_EQ(all_zero(1, *locus1), 0u);

    std::ostringstream parameters;
    parameters << first_zero.parameters();
    // Children given on two lines are written back on a single line, in the same order.
    EXPECT_EQ(parameters.str(), "    variant_indicators = zero two \n");
}

TEST_F(VariantIndicatorTest, CompositeErrors) {
    // The configuration reader has the refusal name the factory's keywords of the kind.
    install_keywords_of_kind();
    VariantIndicator_Composite composite("c");
    // Without any child line the composite is refused instead of becoming an indicator that
    // answers 0.
    EXPECT_EQ(error_of([&] { composite.configure(Parameters(), registry); }),
              "[Parameters::value_vector()] Required parameter not found: variant_indicators");
    // locus1 is registered but of the wrong kind, so the message names both the kind found and the
    // kind needed. The id "none" below is absent altogether and gets the plain lookup error.
    EXPECT_EQ(error_of([&] {
                  composite.configure(parameters_from({"variant_indicators = locus1"}), registry);
              }),
              "[Configurable::Registry] Unable to convert object locus1: it is a Locus, but a "
              "VariantIndicator_* object is needed here.");
    EXPECT_EQ(error_of([&] {
                  composite.configure(parameters_from({"variant_indicators = none"}), registry);
              }),
              "[Configurable::Registry] Object id \"none\" requested, but not found in registry.");
}

TEST_F(VariantIndicatorTest, MutateIsRefusedByFixedIndicators) {
    VariantIndicator_IDSet indicator("vi");
    // No configuration is needed first, because the refusal does not depend on the indicator's
    // data.
    EXPECT_EQ(error_of([&] { indicator.mutate(1, *locus1, 1); }),
              "[VariantIndicator::mutate()] Not implemented.");
}

TEST_F(VariantIndicatorTest, FactoryCreatesEachKind) {
    for (const std::string keyword :
         {"VariantIndicator_Trivial", "VariantIndicator_Composite", "VariantIndicator_IDRange",
          "VariantIndicator_IDSet", "VariantIndicator_Random", "VariantIndicator_File",
          "VariantIndicator_SingleLocusHardyWeinberg", "VariantIndicator_TwoLocusLD"}) {
        ConfigurablePtr object = create_object(keyword, "made");
        // The assertion also stops the test on a null object, before the two calls below
        // dereference it.
        ASSERT_TRUE(std::dynamic_pointer_cast<VariantIndicator>(object)) << keyword;
        EXPECT_EQ(object->class_name(), keyword);
        EXPECT_EQ(object->object_id(), "made");
    }
}

namespace {

// Exposes the additions that the random indicator makes while it draws founder ids.
class AddingIndicator : public VariantIndicator_IDSet {
public:
    // The virtual base Configurable is constructed here, as in FixedIndicator, so the id is given
    // twice.
    AddingIndicator() : Configurable("adding"), VariantIndicator_IDSet("adding") {}
    void add(const Locus &locus, const std::vector<uint32_t> &ids) {
        // The lookup is rebuilt after the ids change so that queries see the new set. The value is
        // fixed at 1, which makes each answer a plain yes or no.
        add_ids(locus, 1, ids);
        rebuild_lookup();
    }
};

} // namespace

// Additions in any order, overlapping earlier ones or empty, keep each set increasing without
// repeats, and the answers follow.
TEST_F(VariantIndicatorTest, AddedIdsStaySortedAndDistinct) {
    AddingIndicator indicator;
    // The steps build on one another: each expected set is the union of all additions so far. The
    // fourth step repeats 3 within one batch and adds 30 again, and the last puts ids before the
    // current smallest.
    const struct {
        std::vector<uint32_t> added;
        std::vector<uint32_t> set_after;
    } steps[] = {
        {{5, 9, 12}, {5, 9, 12}},
        {{20, 30}, {5, 9, 12, 20, 30}},
        {{}, {5, 9, 12, 20, 30}},
        {{7, 3, 30, 3}, {3, 5, 7, 9, 12, 20, 30}},
        {{1, 2}, {1, 2, 3, 5, 7, 9, 12, 20, 30}},
    };
    for (const auto &step : steps) {
        indicator.add(*locus1, step.added);
        EXPECT_EQ(indicator.id_sets().at(*locus1).ids, step.set_after);
        // Ids 0 to 31 reach below the smallest id, into the gaps and one past the largest, 30.
        for (uint32_t id = 0; id < 32; ++id)
            EXPECT_EQ(indicator(id, *locus1),
                      std::count(step.set_after.begin(), step.set_after.end(), id) ? 1u : 0u)
                << id;
    }
}

// The bit form the genotyper reads must answer as the one-id query, inside and outside the
// set's span; sets too sparse for bits, and kinds without the form, say so.
TEST_F(VariantIndicatorTest, AlleleBitsAnswerAsOneByOne) {
    // The 3 is the value, not an id. The loop adds 67 ids, 100, 103 and so on up to 298, which is
    // dense enough for the bit form; the bits must then give back 3 for a member, not just 1.
    std::string dense = "locus:value:ids = locus1 3";
    for (unsigned int id = 100; id < 300; id += 3)
        dense += " " + std::to_string(id);
    const auto set = id_set({dense, "locus:value:ids = locus2 1 10 4000000000 4294967295"});
    const Locus elsewhere("elsewhere", 3, 3);
    // These ids lie far from the set, where an offset computed from its first id could wrap. The
    // loop adds 90 to 309, which crosses both ends of the span.
    std::vector<unsigned int> ids = {0, 4294967295u, 4294967294u, 4000000000u, 10};
    for (unsigned int id = 90; id < 310; ++id)
        ids.push_back(id);
    // A locus without any set still offers the bit form, and it answers 0 throughout.
    for (const Locus *locus : {static_cast<const Locus *>(locus1.get()), &elsewhere}) {
        VariantIndicator::AlleleBits bits;
        ASSERT_TRUE(set.allele_bits(*locus, bits)) << *locus;
        for (unsigned int id : ids)
            EXPECT_EQ(bits(id), set(id, *locus)) << *locus << " id " << id;
    }
    VariantIndicator::AlleleBits bits;
    // Three ids spread over almost the whole 32-bit space are too sparse, so the caller has to use
    // the ordinary query.
    EXPECT_FALSE(set.allele_bits(*locus2, bits));
    const auto range = id_range({"locus:start:count:step:value = locus1 0 30 1 1"});
    EXPECT_FALSE(range.allele_bits(*locus1, bits));
}

// The whole-population query must answer every id as the one-id query does: ids below,
// inside and above a set's span, large ids, sets too sparse for a bitmap, unknown loci.
TEST_F(VariantIndicatorTest, AllelesOfManyIdsEqualOneByOneAnswers) {
    // The value at locus1 is 3 and its ids start at 5. Ids 63 to 66 in the queries lie around a
    // multiple of 64, where a bitmap moves on to its next word.
    const auto set = id_set({"locus:value:ids = locus1 3 5 6 7 64 65 200",
                             "locus:value:ids = locus2 1 10 4000000000 4294967295"});
    // The three ranges overlap. Id 13 answers 2 from the first; id 14 is off that step and answers
    // 0 from the second, which hides the third; 4294967294 is reached by the third and answers 1,
    // while 4294967295 is just outside it.
    const auto range = id_range({"locus:start:count:step:value = locus1 10 50 3 2",
                                 "locus:start:count:step:value = locus1 0 30 1 0",
                                 "locus:start:count:step:value = locus1 0 4294967295 2 1"});
    const VariantIndicator_Trivial trivial("t");
    // The ids are neither sorted nor distinct, so the bulk query cannot rely on either.
    std::vector<unsigned int> ids = {0,  4,           5,           6,           7,    8,   63,
                                     64, 65,          66,          199,         200,  201, 10,
                                     13, 4000000000u, 4294967295u, 4294967294u, 1000, 2,   5};
    for (unsigned int id = 0; id < 300; id += 7)
        ids.push_back(id);
    const Locus elsewhere("elsewhere", 3, 3);
    for (const VariantIndicator *indicator : {static_cast<const VariantIndicator *>(&set),
                                              static_cast<const VariantIndicator *>(&range),
                                              static_cast<const VariantIndicator *>(&trivial)})
        for (const Locus *locus : {static_cast<const Locus *>(locus1.get()),
                                   static_cast<const Locus *>(locus2.get()), &elsewhere})
            for (size_t count : {ids.size(), size_t(1), size_t(0)}) {
                // None of these indicators can answer 99, so an entry still holding it was not
                // written. With count 1 or 0 this shows that the bulk query leaves the rest of the
                // buffer alone.
                std::vector<unsigned int> alleles(ids.size(), 99);
                indicator->alleles(*locus, ids.data(), count, alleles.data());
                for (size_t i = 0; i < ids.size(); ++i)
                    EXPECT_EQ(alleles[i], i < count ? (*indicator)(ids[i], *locus) : 99u)
                        << indicator->class_name() << " " << *locus << " id " << ids[i];
            }
}
