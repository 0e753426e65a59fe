/*
 * Checks the indicator that issues a new id for each mutation and answers allele queries by
 * following ids back to their founders. Tests record mutations with mutate and then query alleles,
 * or compare the text and files that come out of update, report and write_configuration. Where a
 * query reaches a founder, the wrapped EchoIndicator answers with a number that shows which id and
 * position arrived. The last test replays a long random history against a plain ancestry walk.
 */
#include "mutation/VariantIndicator_Mutable.hpp"

#include "core/StartupContext.hpp"
#include "support/TestSupport.hpp"

#include <boost/random/mersenne_twister.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

using test_support::error_of;
using test_support::read_file;
using test_support::TemporaryDirectory;

namespace {

/// Answers 100 * id + position, so a test sees which founder id was asked; records
/// initialize calls.
class EchoIndicator : public VariantIndicator {
public:
    // Configurable can be initialized here, past VariantIndicator, only as a virtual base, which
    // the most derived class has to construct itself.
    explicit EchoIndicator(const std::string &id) : Configurable(id) {}
    // Founder 4 at position 10 gives 410, and at position 30 gives 430. The chromosome pair does
    // not enter the answer.
    unsigned int operator()(unsigned int id, const Locus &locus) const override {
        return 100 * id + locus.position;
    }
    std::string class_name() const override { return "EchoIndicator"; }
    // One fixed parameter gives the write-back test a line to find under the wrapped indicator.
    Parameters parameters() const override {
        Parameters result;
        result.insert_name_value("answer", "echo");
        return result;
    }
    void configure(const Parameters &, const Registry &) override {}
    // Counts instead of setting a flag, so a test can tell one forwarded call from two.
    void initialize(const StartupContext &) override { ++initialize_calls; }
    int initialize_calls = 0;
};

class MutableIndicatorTest : public ::testing::Test {
protected:
    TemporaryDirectory temporary{false};
    // Taken from temporary, which must stay declared above it because members are initialized in
    // declaration order.
    const fs::path directory = temporary.path();
    // Shared with the indicator under test, so the test can read the call count from the very
    // object that was wrapped.
    std::shared_ptr<EchoIndicator> echo = std::make_shared<EchoIndicator>("echo");
    // A and B lie on one chromosome pair and C on another, so both parts of a site matter in the
    // tests.
    const Locus a{"A", 0, 10};
    const Locus b{"B", 0, 20};
    const Locus c{"C", 1, 30};
};

} // namespace

TEST_F(MutableIndicatorTest, MutatedIdsCarryTheNearestMutationOnTheirLine) {
    VariantIndicator_Mutable indicator("vm", 1000, echo, directory);
    // The configured start, 1000, is the first id issued; the child of founder 4 gets it.
    EXPECT_EQ(indicator.mutate(4, a, 1), 1000u);
    EXPECT_EQ(indicator.mutate(1000, b, 1), 1001u);
    // Alleles of 1001: its own mutation at B, its parent's at A, the founder's elsewhere.
    EXPECT_EQ(indicator(1001, a), 1u);
    EXPECT_EQ(indicator(1001, b), 1u);
    EXPECT_EQ(indicator(1001, c), 100u * 4 + 30);
    // The mutation at B belongs to the child 1001 and must not show in its parent.
    EXPECT_EQ(indicator(1000, b), 100u * 4 + 20);
    EXPECT_EQ(indicator(1000, a), 1u);
    // Another Locus object at A's site is the same locus.
    EXPECT_EQ(indicator(1001, Locus("id_dummy", 0, 10)), 1u);
    // Ids it never issued are founders and go to the wrapped indicator unchanged.
    EXPECT_EQ(indicator(4, a), 100u * 4 + 10);
    EXPECT_EQ(indicator(2000, a), 100u * 2000 + 10);

    // A back mutation to 0 hides the older allele at that locus.
    EXPECT_EQ(indicator.mutate(1001, a, 0), 1002u);
    // The stored 0 counts as a value and ends the walk at 1002. Treating it as "no mutation" would
    // go on to 1000 and answer 1.
    EXPECT_EQ(indicator(1002, a), 0u);
    EXPECT_EQ(indicator(1002, b), 1u);
    EXPECT_EQ(indicator.unused_id_current(), 1003u);
}

TEST_F(MutableIndicatorTest, WithoutWrappedIndicatorFoundersAnswerZero) {
    VariantIndicator_Mutable indicator("vm", 50, nullptr, directory);
    EXPECT_EQ(indicator.mutate(3, a, 2), 50u);
    // The mutation belongs to the new id 50; founder 3 itself stays unmutated.
    EXPECT_EQ(indicator(3, a), 0u);
    EXPECT_EQ(indicator(50, a), 2u);
    EXPECT_EQ(indicator(50, b), 0u);
}

TEST_F(MutableIndicatorTest, FinalUpdateWritesTheAncestryFile) {
    VariantIndicator_Mutable indicator("vm", 1000, echo, directory);
    indicator.mutate(4, a, 1);
    indicator.mutate(1000, b, 1);
    const fs::path file = directory / "varsk.id_ancestry_map.txt";

    // An update that is not the final one leaves the directory untouched. Empty population lists
    // will do, as the ancestry comes from the indicator's own records.
    indicator.update(3, PopulationPtrs(), PopulationDataPtrs(), false);
    EXPECT_FALSE(fs::exists(file));
    // Each line holds an issued id and its direct parent, so 1001 is listed with 1000 and not with
    // founder 4.
    indicator.update(4, PopulationPtrs(), PopulationDataPtrs(), true);
    EXPECT_EQ(read_file(file), "# varsk id ancestry map [VariantIndicator_Mutable]\n"
                               "1000 4\n"
                               "1001 1000\n");
}

TEST_F(MutableIndicatorTest, AnAncestryFileThatCannotBeWrittenIsAnError) {
    const fs::path file = directory / "varsk.id_ancestry_map.txt";
    VariantIndicator_Mutable indicator("vm", 1000, echo, directory);
    indicator.mutate(4, a, 1);
    // Runs a final update and returns its error text, so the three kinds of failure can be
    // compared alike.
    auto final_update = [&](VariantIndicator_Mutable &target) {
        return error_of([&] { target.update(1, PopulationPtrs(), PopulationDataPtrs(), true); });
    };

    fs::create_directory(file); // a directory where the file should go
    EXPECT_EQ(final_update(indicator),
              "[VariantIndicator_Mutable] Unable to open file varsk.id_ancestry_map.txt");
    // The name has to be free again before the symbolic link can be created under it.
    fs::remove(file);

    if (fs::exists("/dev/full")) { // every write to it fails: no space left
        // Opening this device succeeds and only writing fails. A text this short may sit in the
        // stream's buffer until it is flushed, so the failure has to be looked for after the
        // flush, not just after opening.
        fs::create_symlink("/dev/full", file);
        EXPECT_EQ(final_update(indicator),
                  "[VariantIndicator_Mutable] Unable to write file varsk.id_ancestry_map.txt");
    }

    // Constructed without a directory and never initialized, so it has nowhere to write.
    VariantIndicator_Mutable nowhere("vm");
    EXPECT_EQ(final_update(nowhere),
              "[VariantIndicator_Mutable] No output directory for varsk.id_ancestry_map.txt");
    // The missing directory matters only when the file is due; earlier updates must pass without
    // an error.
    EXPECT_EQ(error_of([&] { nowhere.update(1, PopulationPtrs(), PopulationDataPtrs(), false); }),
              test_support::no_error);
}

TEST_F(MutableIndicatorTest, ReportAndLogListIdsAndLociInOrder) {
    VariantIndicator_Mutable indicator("vm", 7, nullptr, directory);
    indicator.mutate(1, c, 1); // 7
    indicator.mutate(2, a, 3); // 8
    indicator.mutate(7, c, 2); // 9
    std::ostringstream report;
    // Loci appear by chromosome and position, not in order of mutation: A comes first although C
    // mutated before it. Pair index 0 is shown as chromosome 1.
    indicator.report(report);
    const std::string expected = "[VariantIndicator_Mutable]\n"
                                 "unused_id_current_: 10\n"
                                 "id_ancestry_:\n"
                                 "  7 -> 1\n"
                                 "  8 -> 2\n"
                                 "  9 -> 7\n"
                                 "id_value_maps_\n"
                                 "  locus (1,10) values: 8:3 \n"
                                 "  locus (2,30) values: 7:1 9:2 \n";
    EXPECT_EQ(report.str(), expected);

    std::ostringstream log;
    // The indicator receives a pointer, so the stream has to outlive the updates that write to it.
    indicator.set_log(&log);
    // With a log set, an update that is not final still writes the full report under a generation
    // heading.
    indicator.update(5, PopulationPtrs(), PopulationDataPtrs(), false);
    EXPECT_EQ(log.str(), "generation 5\n" + expected + "\n\n");
}

TEST_F(MutableIndicatorTest, MutatedLociAreAskedForOnlyAtTheFinalCall) {
    VariantIndicator_Mutable indicator("vm", 100, nullptr, directory);
    EXPECT_TRUE(indicator.loci(0, true).empty());
    indicator.mutate(1, c, 1);
    indicator.mutate(2, a, 1);
    // Same site as C under another id, so it must not count as a third locus.
    indicator.mutate(100, Locus("again", 1, 30), 1);
    // Mutations exist by now, yet the answer stays empty until the final flag is set.
    EXPECT_TRUE(indicator.loci(3, false).empty());
    EXPECT_EQ(indicator.loci(4, true), (Loci{a, c}));
}

TEST_F(MutableIndicatorTest, MutatedLociAreReadThroughThePlainIndicator) {
    // Reporters that genotype the mutated loci hold the run's indicator as a VariantIndicator.
    VariantIndicator_Mutable indicator("vm", 100, echo, directory);
    // The call goes through the base type, so it checks that the override is reached without
    // knowing the concrete class.
    const VariantIndicator &plain = indicator;
    EXPECT_TRUE(plain.mutated_loci().empty());
    indicator.mutate(1, c, 1);
    indicator.mutate(2, a, 1);
    indicator.mutate(100, Locus("again", 1, 30), 1);
    // The order is that of first mutation, C before A, and the repeat at C's site adds no entry.
    EXPECT_EQ(plain.mutated_loci(), (std::vector<Locus>{c, a}));
    // A kind that issues no ids has mutated nothing.
    EXPECT_TRUE(static_cast<const VariantIndicator &>(*echo).mutated_loci().empty());
}

TEST_F(MutableIndicatorTest, IdsAreNeverReused) {
    // Starts two below 2^32, which leaves exactly two ids to issue.
    VariantIndicator_Mutable indicator("vm", 4294967294u, nullptr, directory);
    EXPECT_EQ(indicator.mutate(1, a, 1), 4294967294u);
    EXPECT_EQ(indicator.mutate(4294967294u, a, 2), 4294967295u);
    EXPECT_EQ(indicator(4294967295u, a), 2u);
    // Counting on would wrap to 0 and hand out an id that can belong to a founder, so the call has
    // to fail.
    EXPECT_EQ(error_of([&] { indicator.mutate(4294967295u, b, 1); }),
              "[VariantIndicator_Mutable] No unused ids left.");
    // The refused call must leave earlier answers as they were.
    EXPECT_EQ(indicator(4294967295u, a), 2u);
}

TEST_F(MutableIndicatorTest, RefusesToMutateAnIdNotYetIssued) {
    VariantIndicator_Mutable indicator("vm", 1000, nullptr, directory);
    indicator.mutate(5, a, 1);
    // 1001 is the next id to be issued. Accepting it as a parent would make the new id its own
    // parent, and a walk along the ancestry would never end.
    EXPECT_EQ(error_of([&] { indicator.mutate(1001, a, 1); }),
              "[VariantIndicator_Mutable] Id 1001 is neither a founder id nor an issued id.");
    // The refusal uses up no id.
    EXPECT_EQ(indicator.unused_id_current(), 1001u);
}

TEST_F(MutableIndicatorTest, ConfiguresFromParametersAndWritesItselfBack) {
    Configurable::Registry registry;
    // The wrapped indicator is found by this id when the parameters are read.
    registry.registry["echo"] = echo;
    Parameters parameters;
    parameters.parse("unused_id_start = 200");
    parameters.parse("variant_indicator = echo");
    VariantIndicator_Mutable indicator("vm");
    indicator.configure(parameters, registry);
    EXPECT_EQ(indicator.mutate(3, a, 1), 200u);
    EXPECT_EQ(indicator(200, b), 100u * 3 + 20);

    std::ostringstream configuration;
    std::set<std::string> written;
    // The wrapped indicator's block comes first, so the object is defined before the line that
    // refers to it.
    indicator.write_configuration(configuration, written);
    EXPECT_EQ(configuration.str(), "EchoIndicator echo\n    answer = echo\n\n"
                                   "VariantIndicator_Mutable vm\n"
                                   "    unused_id_start = 200\n"
                                   "    variant_indicator = echo\n\n");

    // Without a wrapped indicator nothing but the start is written.
    VariantIndicator_Mutable alone("alone", 9, nullptr, directory);
    std::ostringstream alone_parameters;
    alone_parameters << alone.parameters();
    EXPECT_EQ(alone_parameters.str(), "    unused_id_start = 9\n");

    EXPECT_EQ(error_of([&] { VariantIndicator_Mutable("x").configure(Parameters(), registry); }),
              "[Parameters::value()] Required parameter not found: unused_id_start");
}

TEST_F(MutableIndicatorTest, InitializeReachesTheWrappedIndicatorAndFindsTheDirectory) {
    StartupContext context;
    context.output_directory = directory.string();
    VariantIndicator_Mutable indicator("vm");
    Configurable::Registry registry;
    registry.registry["echo"] = echo;
    Parameters parameters;
    parameters.parse("unused_id_start = 10");
    parameters.parse("variant_indicator = echo");
    indicator.configure(parameters, registry);
    // Comes after configure, which supplies the wrapped indicator that the call is passed on to.
    // The directory too can only arrive here, because this constructor was given none.
    indicator.initialize(context);
    EXPECT_EQ(echo->initialize_calls, 1);

    indicator.mutate(0, a, 1);
    indicator.update(1, PopulationPtrs(), PopulationDataPtrs(), true);
    EXPECT_EQ(read_file(directory / "varsk.id_ancestry_map.txt"),
              "# varsk id ancestry map [VariantIndicator_Mutable]\n10 0\n");
}

// Checks the fast lookup against the plain ancestry walk with ordered maps, over a history
// with long lines of descent, a few heavily mutated loci and many rarely mutated ones.
TEST_F(MutableIndicatorTest, AgreesWithAPlainAncestryWalk) {
    // Founder ids 0 to 15 stay far below the first issued id, so the two ranges cannot overlap.
    const uint32_t founders = 16;
    const uint32_t start = 1000;
    VariantIndicator_Mutable indicator("vm", start, echo, directory);
    // Maps each issued id to its parent; an id without an entry is a founder.
    std::map<uint32_t, uint32_t> ancestry;
    std::map<Locus, std::map<uint32_t, uint32_t>> values;
    // Looks at the current id's own value before moving to its parent, so the nearest mutation
    // wins. For a locus without any values it walks straight down to the founder and asks the
    // echo.
    auto reference = [&](uint32_t id, const Locus &locus) {
        const auto locus_values = values.find(locus);
        uint32_t current = id;
        while (ancestry.count(current)) {
            if (locus_values != values.end() && locus_values->second.count(current))
                return locus_values->second.at(current);
            current = ancestry.at(current);
        }
        return (*echo)(current, locus);
    };

    // A fixed seed gives the same history in every run, so a mismatch can be reproduced.
    boost::random::mt19937 engine(20240611);
    std::vector<Locus> loci;
    for (uint32_t i = 0; i < 400; ++i)
        loci.emplace_back("l" + std::to_string(i), i % 3, i * 7);
    std::vector<uint32_t> issued;
    for (uint32_t n = 0; n < 20000; ++n) {
        uint32_t parent;
        // Out of ten choices, 0 starts from a founder, 1 to 7 extend one of the last four ids, and
        // 8 and 9 pick any issued id. The minimum keeps the index in range while fewer than four
        // ids exist.
        const uint32_t choice = engine() % 10;
        if (issued.empty() || choice == 0)
            parent = engine() % founders;
        else if (choice < 8) // extend one of the newest lines: long chains
            parent = issued[issued.size() - 1 - engine() % std::min<size_t>(issued.size(), 4)];
        else
            parent = issued[engine() % issued.size()];
        // A quarter of the mutations go to the first three loci, about 1700 each, while the
        // remaining ones spread over all 400, about 37 each.
        const Locus &locus = engine() % 4 == 0 ? loci[engine() % 3] : loci[engine() % loci.size()];
        // Values run from 0 to 3, so back mutations to 0 occur as well.
        const uint32_t value = engine() % 4;
        const uint32_t id = indicator.mutate(parent, locus, value);
        ASSERT_EQ(id, start + n);
        ancestry[id] = parent;
        values[locus][id] = value;
        issued.push_back(id);
    }
    // Pair 5 is used by none of the generated loci, which stay on pairs 0 to 2.
    const Locus never_mutated("never", 5, 5);
    for (int query = 0; query < 20000; ++query) {
        const uint32_t id =
            engine() % 3 == 0 ? engine() % founders : issued[engine() % issued.size()];
        // One query in fifty asks for a locus without mutations, where the answer has to come from
        // the founder.
        const Locus &locus = query % 50 == 0 ? never_mutated : loci[engine() % loci.size()];
        ASSERT_EQ(indicator(id, locus), reference(id, locus)) << "id " << id << " at " << locus;
    }
    // The whole-population query, at mutated loci and elsewhere.
    for (const Locus *locus :
         std::vector<const Locus *>{&loci[0], &loci[1], &loci[77], &never_mutated}) {
        // The ids are in random order and may repeat, and founders are mixed with issued ids.
        std::vector<unsigned int> ids;
        for (int i = 0; i < 500; ++i)
            ids.push_back(engine() % 3 == 0 ? engine() % founders
                                            : issued[engine() % issued.size()]);
        // Sized in advance, because alleles receives only a pointer and a count and cannot grow
        // the vector.
        std::vector<unsigned int> alleles(ids.size());
        indicator.alleles(*locus, ids.data(), ids.size(), alleles.data());
        for (size_t i = 0; i < ids.size(); ++i)
            ASSERT_EQ(alleles[i], reference(ids[i], *locus)) << "id " << ids[i] << " at " << *locus;
    }
}
