/*
 * Checks genetic maps from text file to crossover positions. Small map files are written to a
 * temporary directory and read into maps, whose records, error texts and warnings are compared
 * word for word. Crossovers are then drawn from the shared random service, seeded beforehand, and
 * their counts and places are compared with a Poisson law cut off at 10. The later tests drive the
 * generator that holds one map per chromosome pair: configure() reads its settings, initialize()
 * fits the maps to the run's chromosomes, and get_positions() draws for a pair by its index from
 * 0.
 */
#include "recombination/RecombinationMap.hpp"

#include "app/ObjectFactory.hpp"
#include "core/StartupContext.hpp"
#include "random/Random.hpp"
#include "recombination/RecombinationTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using test_support::error_of;
using test_support::TemporaryDirectory;

namespace {

// Map files written into a fresh directory for each test.
class RecombinationMapTest : public ::testing::Test {
protected:
    std::string write_map(const std::string &name, const std::string &text) {
        return temporary_.write(name, text).string();
    }

    // Must stay declared before directory_: members are initialised in declaration order, and
    // directory_ takes its value from this one.
    TemporaryDirectory temporary_{false};
    const std::filesystem::path directory_ = temporary_.path();
};

// The count distribution: Poisson(lambda) for 0..9, the rest of the mass on 10.
std::vector<double> truncated_poisson(double lambda) {
    // Entry k is the chance of exactly k crossovers, with tgamma(k + 1) standing for k!. There are
    // 11 entries, one for each possible count from 0 to 10.
    std::vector<double> probabilities;
    double total = 0;
    for (int i = 0; i < 10; ++i) {
        probabilities.push_back(std::exp(-lambda) * std::pow(lambda, i) / std::tgamma(i + 1.0));
        total += probabilities.back();
    }
    // The last entry is what the first ten leave over, so the entries sum to 1. For lambda = 8 the
    // counts 0 to 9 hold 0.7166 and this entry gets 0.2834, the chance of 10 or more.
    probabilities.push_back(1 - total);
    return probabilities;
}

TEST_F(RecombinationMapTest, ReadsOneRecordPerLineAfterTheHeader) {
    // The text mixes in a blank line, a comment line, a tab between columns and spaces around a
    // record. None of these may add, drop or alter a record, so four records are expected from the
    // six lines after the header.
    const std::string path = write_map("a.txt", "position rate map\n"
                                                "0 1.5 0\n"
                                                "\n"
                                                "# a comment\n"
                                                "1000 2 1\n"
                                                "  2000\t0.5 3 \n"
                                                "4000 1 5\n");
    RecombinationMap map(path);
    std::ostringstream text;
    for (const RecombinationMap::Record &record : map.records())
        text << record << ' ';
    EXPECT_EQ(text.str(), "(0, 1.5, 0) (1000, 2, 1) (2000, 0.5, 3) (4000, 1, 5) ");
    // lambda = 0.05 Morgans
    ASSERT_EQ(map.count_distribution().size(), 10u);
    // The entries are cumulative: entry k is P(K <= k). The map runs from 0 to 5 cM, so entry 0 is
    // e^-0.05 and entry 1 adds 0.05 * e^-0.05 to it. Ten entries cover counts 0 to 9, and a roll
    // beyond the last one means 10 crossovers.
    EXPECT_NEAR(map.count_distribution()[0], std::exp(-0.05), 1e-15);
    EXPECT_NEAR(map.count_distribution()[1], std::exp(-0.05) * 1.05, 1e-15);
    EXPECT_NEAR(map.count_distribution()[9], 1.0, 1e-15);

    // The common four-column layout with a chromosome column first reads the same records.
    RecombinationMap four(write_map("b.txt", "Chromosome Position(bp) Rate(cM/Mb) Map(cM)\n"
                                             "chr7 0 1.5 0\n"
                                             "chr7 1000 2 1\n"
                                             "chr7 2000 0.5 3\n"
                                             "chr7 4000 1 5\n"));
    std::ostringstream four_text;
    for (const RecombinationMap::Record &record : four.records())
        four_text << record << ' ';
    EXPECT_EQ(four_text.str(), text.str());
    EXPECT_EQ(four.count_distribution(), map.count_distribution());
}

TEST_F(RecombinationMapTest, RefusesFilesWithoutUsableRecords) {
    struct Case {
        const char *name;
        const char *text; // nullptr: no file at all
        std::string message_tail;
    };
    // The first three files exist but hold nothing after the header, which takes the first line
    // whatever it says. Blank and comment lines do not count as records.
    const std::vector<Case> cases = {
        {"header_only.txt", "position rate map\n", ": no map records after the header line"},
        {"empty.txt", "", ": no map records after the header line"},
        {"blank.txt", "header\n\n# nothing\n", ": no map records after the header line"},
        {"missing.txt", nullptr, ": No such file or directory (looked for in directory "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            c.text ? write_map(c.name, c.text) : (directory_ / c.name).string();
        // Completes the message of the missing file, whose tail stops right after "in directory ".
        // For the files that do exist it stays empty, as their message names no directory.
        const std::string where = c.text ? "" : directory_.string() + ")";
        EXPECT_EQ(error_of([&] { RecombinationMap map(path); }),
                  "[RecombinationMap] Error reading file " + path + c.message_tail + where);
    }
    // A directory given as the file is told apart from a missing file. The place named in the
    // message is then its parent, since the last part of the path is taken as the file name.
    EXPECT_EQ(error_of([&] { RecombinationMap map(directory_.string()); }),
              "[RecombinationMap] Error reading file " + directory_.string() +
                  ": it is a directory (looked for in directory " +
                  directory_.parent_path().string() + ")");
}

TEST_F(RecombinationMapTest, AWrongLineNamesTheFileTheLineAndWhatWasExpected) {
    // Records out of order would misplace crossovers silently; they are refused too.
    struct Bad {
        const char *text;
        std::string message; // after "[RecombinationMap] Map file <path>, line "
    };
    const std::vector<Bad> bad = {
        {"h\n0 1 0\n500 1 1\n500 1 2\n",
         "4: positions must increase: (500, 1, 2) after (500, 1, 1)"},
        {"h\n0 1 0\n500 1 1\n\n400 1 2\n",
         "5: positions must increase: (400, 1, 2) after (500, 1, 1)"},
        {"h\n0 1 0\n500 1 2\n900 1 1\n",
         "4: genetic map positions must not decrease: (900, 1, 1) after (500, 1, 2)"},
        {"h\n0 1 -1\n", "2: expected a genetic map position in centimorgans (a number, 0 or "
                        "more) in column 3, found -1"},
        {"h\n0 1 inf\n", "2: expected a genetic map position in centimorgans (a number, 0 or "
                         "more) in column 3, found inf"},
        {"h\n-5 1 0\n",
         "2: expected a position (a whole number from 0 to 4294967295) in column 1, found -5"},
        {"h\n0 1 0\n4294967296 1 1\n", "3: expected a position (a whole number from 0 to "
                                       "4294967295) in column 1, found 4294967296"},
        {"h\n0 1 0\n1e3 1 1\n",
         "3: expected a position (a whole number from 0 to 4294967295) in column 1, found 1e3"},
        {"h\n0 fast 0\n", "2: expected a rate (a number) in column 2, found fast"},
        {"h\n0 1 0\nend of records\n",
         "3: expected a position (a whole number from 0 to 4294967295) in column 1, found end"},
        {"h\n0 1 0\n1000 1 1 2000 1 2\n", "3: expected 3 columns as on line 2, found 6"},
        {"h\n0 1\n", "2: expected 3 columns (position rate cM) or 4 (chromosome position "
                     "rate cM), found 2 columns"},
        {"h\n1 0 1 0 0\n", "2: expected 3 columns (position rate cM) or 4 (chromosome "
                           "position rate cM), found 5 columns"},
        {"h\n0 1 0\nchr1 100 1 1\n", "3: expected 3 columns as on line 2, found 4"},
        {"h\nchr1 0 1 0\nchr2 100 1 1\n",
         "3: chromosome chr2 differs from chromosome chr1 on line 2; a map file holds one "
         "chromosome (give one file per chromosome pair)"},
        // plink's layout has an id in the second column and the position last.
        {"h\n1 rs1 0 55550\n1 rs2 0.1 82154\n",
         "2: expected a position (a whole number from 0 to 4294967295) in column 2, found rs1; "
         "the layout \"chromosome id cM position\" is not read: write the columns as "
         "\"position rate cM\""},
    };
    // The cases share one file name, so the file has to be written anew before each map is built.
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.text);
        const std::string path = write_map("bad.txt", b.text);
        EXPECT_EQ(error_of([&] { RecombinationMap map(path); }),
                  "[RecombinationMap] Map file " + path + ", line " + b.message);
    }
}

TEST_F(RecombinationMapTest, AMapIsMeasuredFromItsFirstPoint) {
    // A segment's map from 50 to 150 cM: one Morgan long, and every roll falls inside it.
    RecombinationMap segment(write_map("s.txt", "h\n100000 1 50\n200000 1 100\n300000 1 150\n"));
    // The length is the last genetic position minus the first, 150 - 50 = 100 cM, and not the last
    // value itself. Using 150 would raise the mean count from 1 to 1.5 crossovers.
    EXPECT_DOUBLE_EQ(segment.length_in_centimorgans(), 100);
    RecombinationMap from_zero(write_map("z.txt", "h\n100000 1 0\n200000 1 50\n300000 1 100\n"));
    EXPECT_EQ(segment.count_distribution(), from_zero.count_distribution());

    // The same seed gives the same crossovers as the map shifted to start at 0 cM.
    Random::seed(21);
    // Results of the map that starts at 0 are kept first. The seed is then set again, so the
    // segment map sees the same random stream, and one draw more or less in either map would put
    // the later meioses out of step.
    std::vector<std::vector<uint32_t>> shifted;
    for (int i = 0; i < 2000; ++i)
        shifted.push_back(from_zero.random_positions());
    Random::seed(21);
    for (int i = 0; i < 2000; ++i) {
        const std::vector<uint32_t> positions = segment.random_positions();
        ASSERT_EQ(positions, shifted[static_cast<size_t>(i)]);
        for (uint32_t position : positions) {
            // The lower bound is the first record's position and can be drawn. The upper one
            // cannot: an interval stops one position before the record that closes it, so 299999
            // is the largest possible result.
            ASSERT_GE(position, 100000u);
            ASSERT_LT(position, 300000u);
        }
    }
}

TEST_F(RecombinationMapTest, WarnsAboutCappedMapsAndHeaderlessFiles) {
    struct Case {
        const char *text;
        std::string warning; // empty: none
    };
    // The warning depends on the share of meioses that lose crossovers to the cap, which follows
    // from the length alone. The second case would be far over the limit if its end, 1250 cM, were
    // taken as the length; measured as 1250 - 950 = 300 cM it stays silent like the first.
    const std::vector<Case> cases = {
        // 300 cM: P(K > 10) = 0.0003, the cap hardly matters.
        {"h\n0 1 0\n1000 1 300\n", ""},
        // Measured from its first point, 950 to 1250 cM is 300 cM long as well.
        {"h\n0 1 950\n1000 1 1250\n", ""},
        // 800 cM: P(K > 10) = 0.184114.
        {"h\n0 1 0\n1000 1 800\n", " is 800 cM long (8 crossovers per meiosis on average), but "
                                   "a meiosis gets at most 10 crossovers: 18.4114% of meioses get "
                                   "fewer than the map implies.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = write_map("long.txt", c.text);
        // The warning is written while the constructor reads the file, so the capture has to begin
        // before the map is built. Fetching the text also ends the capture, which lets the next
        // round start a new one.
        testing::internal::CaptureStderr();
        RecombinationMap map(path);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.warning.empty()
                           ? std::string()
                           : "[RecombinationMap] Warning: map file " + path + c.warning);
    }
    // A file without a header loses its first record; a first line like a record is warned of.
    for (const char *text : {"0 1 0\n1000 1 50\n", "chr1 0 1 0\nchr1 1000 1 50\n"}) {
        SCOPED_TRACE(text);
        const std::string path = write_map("headless.txt", text);
        testing::internal::CaptureStderr();
        RecombinationMap map(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[RecombinationMap] Warning: the first line of map file " + path +
                      " looks like a record, but the first line is the header and is not read: "
                      "add a header line if it is a record.\n");
        // The first line is dropped even though it looks like a record, leaving the one at
        // position 1000. A map with one point has length 0 cM, so no warning about capped
        // crossovers joins the one expected above.
        EXPECT_EQ(map.records().size(), 1u);
    }

    // The share that earns the warning is that of meioses with more than 10 crossovers.
    RecombinationMap eight(write_map("eight.txt", "h\n0 1 0\n1000 1 800\n"));
    // The sum includes k = 10, because a meiosis that would have exactly 10 crossovers loses none.
    // The share is therefore 0.1841 for lambda = 8, less than the 0.2834 that truncated_poisson()
    // puts on a count of 10, which also holds the meioses that had exactly 10.
    double at_most_ten = 0;
    for (int k = 0; k <= 10; ++k)
        at_most_ten += std::exp(-8.0) * std::pow(8.0, k) / std::tgamma(k + 1.0);
    EXPECT_NEAR(eight.capped_share(), 1 - at_most_ten, 1e-12);
}

TEST_F(RecombinationMapTest, CrossoversFollowGeneticLengthAndTruncatedPoissonCount) {
    // 800 cM: lambda = 8, so P(K >= 10) = 0.28 and the truncation matters. Interval genetic
    // lengths 100, 0, 300 and 400 cM.
    const std::string path = write_map("long.txt", "pos rate cM\n"
                                                   "0 1 0\n"
                                                   "1000 1 100\n"
                                                   "3000 1 100\n"
                                                   "4000 1 400\n"
                                                   "10000 1 800\n");
    RecombinationMap map(path);
    const std::vector<double> count_probabilities = truncated_poisson(8);
    // Starts of the four intervals, followed by the end of the last one. The final entry is there
    // for the lookup below and starts no interval of its own.
    const std::vector<uint32_t> interval_starts = {0, 1000, 3000, 4000, 10000};
    // Shares go by genetic length, not by number of positions: 3000 to 4000 covers 400 - 100 = 300
    // cM and gets 3/8 of the crossovers, while the 2000 positions from 1000 to 3000 span 0 cM and
    // get none.
    const std::vector<double> interval_fractions = {100 / 800.0, 0, 300 / 800.0, 400 / 800.0};

    Random::seed(99);
    const int meioses = 20000;
    std::vector<int> counts(11, 0);
    std::vector<int> in_interval(4, 0);
    int crossovers = 0;
    for (int i = 0; i < meioses; ++i) {
        const std::vector<uint32_t> positions = map.random_positions();
        ASSERT_LE(positions.size(), 10u);
        ++counts[positions.size()];
        for (uint32_t position : positions) {
            ASSERT_LT(position, 10000u);
            // upper_bound finds the first start greater than the position, and the interval is the
            // one before it. Position 1000 leads to the entry 3000 at index 2 and so to interval
            // 1: a start belongs to the interval it opens. The assertion above keeps the index at
            // 3 or less, within in_interval.
            const size_t interval = static_cast<size_t>(
                std::upper_bound(interval_starts.begin(), interval_starts.end(), position) -
                interval_starts.begin() - 1);
            ++in_interval[interval];
            ++crossovers;
        }
    }
    for (size_t k = 0; k < counts.size(); ++k) {
        SCOPED_TRACE("count " + std::to_string(k));
        // For the last bin p is 0.2834, and the tolerance comes to 4.5 * sqrt(0.2834 * 0.7166 /
        // 20000) = 0.014. A wider margin than the usual two errors is needed because eleven bins
        // are tested at once.
        const double p = count_probabilities[k];
        // Binomial standard error of a bin's fraction; 4.5 of them over 11 bins.
        EXPECT_NEAR(counts[k] / double(meioses), p, 4.5 * std::sqrt(p * (1 - p) / meioses));
    }
    for (size_t j = 0; j < in_interval.size(); ++j) {
        SCOPED_TRACE("interval " + std::to_string(j));
        // For the interval without genetic length p is 0, so the tolerance shrinks to 1e-12. At
        // most 200000 crossovers are drawn, so a single one landing there would give a fraction of
        // at least 0.000005 and fail.
        const double p = interval_fractions[j];
        // Positions are independent given the count, so the binomial error over all
        // crossovers applies; an interval of genetic length 0 gets none at all.
        EXPECT_NEAR(in_interval[j] / double(crossovers), p,
                    4.5 * std::sqrt(p * (1 - p) / crossovers) + 1e-12);
    }
}

TEST_F(RecombinationMapTest, CountDistributionOfShortMaps) {
    // lambda = 1: P(0) = e^-1 = 0.368.
    RecombinationMap one_morgan(write_map("m1.txt", "h\n0 1 0\n5000 1 100\n"));
    Random::seed(4);
    const int meioses = 20000;
    int without = 0;
    for (int i = 0; i < meioses; ++i)
        if (one_morgan.random_positions().empty())
            ++without;
    // 100 cM is one Morgan, so lambda = 1 and a meiosis has no crossover with chance 0.3679. Over
    // 20000 meioses the standard error is 0.0034, which allows a deviation of about 0.015.
    const double p = std::exp(-1.0);
    EXPECT_NEAR(without / double(meioses), p, 4.5 * std::sqrt(p * (1 - p) / meioses));

    // lambda = 0: never a crossover.
    RecombinationMap flat(write_map("m0.txt", "h\n0 1 0\n5000 1 0\n"));
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(flat.random_positions().empty());
}

TEST_F(RecombinationMapTest, RollsMapToIntervals) {
    RecombinationMap map(write_map("i.txt", "h\n0 1 0\n1000 1 1\n2000 1 3\n"));
    using Interval = std::pair<uint32_t, uint32_t>;
    // The roll is in centimorgans and the result is a pair of first and last position, both
    // included. The last is one less than the next record's position, so neighbouring intervals
    // share no position.
    EXPECT_EQ(map.interval(0.5), Interval(0, 999));
    // A roll equal to a record's genetic position belongs to the interval that ends there, so 1.0
    // still gives the first interval and anything above it the second.
    EXPECT_EQ(map.interval(1.0), Interval(0, 999));
    EXPECT_EQ(map.interval(1.0001), Interval(1000, 1999));
    EXPECT_EQ(map.interval(2.9), Interval(1000, 1999));
    // A roll on the map's start belongs to the first interval.
    EXPECT_EQ(map.interval(0), Interval(0, 999));

    // Leading intervals of genetic length 0 take no roll, not even one on the start.
    RecombinationMap flat_start(write_map("f.txt", "h\n0 1 0\n1000 1 0\n2000 1 2\n"));
    // Both 0 and 1000 lie at 0 cM here. The roll 0 goes to the first interval that has some
    // genetic length, so positions 0 to 999 cannot receive a crossover.
    EXPECT_EQ(flat_start.interval(0), Interval(1000, 1999));

    // Rolls below a map's start have no interval (random_position never makes them).
    RecombinationMap late(write_map("l.txt", "h\n100 1 2\n1000 1 4\n"));
    // This map starts at 2 cM, so 2 is its lowest valid roll and falls in the first interval.
    // interval() takes positions on the file's own scale, not distances from the first point.
    EXPECT_EQ(late.interval(2), Interval(100, 999));
    EXPECT_EQ(error_of([&] { late.interval(1.5); }),
              "[RecombinationMap::random_position()] This isn't happening.");

    // With two crossovers per interval on average, every position of a 3-position interval
    // is reached, and none outside it.
    RecombinationMap tiny(write_map("t.txt", "h\n10 1 0\n13 1 200\n"));
    // The single interval runs from 10 to 12, since 13 closes it. The positions share 3000 draws
    // evenly, and the limit of 800 lies more than seven standard errors below the expected 1000,
    // so a position that is rarer at either edge shows up.
    Random::seed(8);
    std::vector<int> seen(3, 0);
    for (int i = 0; i < 3000; ++i) {
        const uint32_t position = tiny.random_position();
        ASSERT_GE(position, 10u);
        ASSERT_LE(position, 12u);
        ++seen[position - 10];
    }
    for (int s : seen)
        EXPECT_GT(s, 800); // expected 1000 each, standard error 26
}

TEST_F(RecombinationMapTest, GeneratorServesOneMapPerChromosome) {
    const std::string a = write_map("a.txt", "h\n0 1 0\n1000 1 300\n");
    // Without genetic length this map yields no crossovers, so whatever get_positions(1) returns
    // is the start marker alone. That makes it the map on which the marker's frequency can be
    // measured.
    const std::string b = write_map("b.txt", "h\n0 1 0\n50 1 0\n");
    const std::string c = write_map("c.txt", "h\n5000 1 0\n6000 1 200\n");

    // The object is made by its registered class name, as a configuration would make it. The
    // factory hands back the general type, so a cast is needed to reach get_positions().
    ConfigurablePtr object = create_object("RecombinationPositionGenerator_RecombinationMap", "m");
    auto generator = std::dynamic_pointer_cast<RecombinationPositionGenerator>(object);
    ASSERT_TRUE(generator);
    Parameters parameters;
    // Repeating a parameter adds a value instead of replacing the last one. The order matters: the
    // files become the maps at index 0, 1 and 2, and parameters() must write them back in the same
    // order.
    for (const std::string &name : {a, b, c})
        parameters.parse("filename = " + name);
    generator->configure(parameters, Configurable::Registry());
    EXPECT_EQ(generator->class_name(), "RecombinationPositionGenerator_RecombinationMap");

    const Parameters written = generator->parameters();
    EXPECT_EQ(std::vector<std::string>(written.values("filename")),
              (std::vector<std::string>{a, b, c}));

    Random::seed(12);
    int marked = 0;
    const int meioses = 20000;
    for (int i = 0; i < meioses; ++i) {
        const std::vector<uint32_t> first = generator->get_positions(0);
        ASSERT_TRUE(std::is_sorted(first.begin(), first.end()));
        for (uint32_t position : first)
            ASSERT_LT(position, 1000u);
        // Map b has length 0 cM: at most the start marker.
        const std::vector<uint32_t> second = generator->get_positions(1);
        ASSERT_TRUE(second.empty() || second == std::vector<uint32_t>{0});
        if (!second.empty())
            ++marked;
        // Map c places its crossovers in [5000, 5999]; only the marker lies below.
        const std::vector<uint32_t> third = generator->get_positions(2);
        ASSERT_TRUE(std::is_sorted(third.begin(), third.end()));
        for (size_t k = 0; k < third.size(); ++k)
            if (third[k] < 5000) {
                // The marker is position 0 and may only come first. Map c begins at 5000, so a 0
                // here cannot be a crossover, whereas on map a the two would look alike.
                ASSERT_TRUE(k == 0 && third[k] == 0);
            }
    }
    // Start marker with chance 1/2; standard error sqrt(0.25 / n) = 0.0035.
    EXPECT_NEAR(marked / double(meioses), 0.5, 4.5 * 0.0035);

    // Three maps have the indices 0 to 2, so 3 is the first one out of range. It must raise an
    // error rather than return an empty list, which would read as a meiosis without crossovers.
    EXPECT_EQ(error_of([&] { generator->get_positions(3); }),
              "[RecombinationPositionGenerator_RecombinationMap::get_positions()] Index out of "
              "bounds.");

    // A bad file is reported while configuring.
    Parameters missing;
    missing.parse("filename = " + (directory_ / "nothing.txt").string());
    // The message begins with the map's own class name because the error arises while the file is
    // read and passes through configure() unchanged.
    EXPECT_EQ(error_of([&] { generator->configure(missing, Configurable::Registry()); }),
              "[RecombinationMap] Error reading file " + (directory_ / "nothing.txt").string() +
                  ": No such file or directory (looked for in directory " + directory_.string() +
                  ")");
}

TEST_F(RecombinationMapTest, GeneratorWarnsAboutAMapThatEndsWellBeforeItsChromosome) {
    const std::string whole = write_map("whole.txt", "h\n0 1 0\n95000 1 50\n");
    const std::string short_map = write_map("short.txt", "h\n0 1 0\n40000 1 50\n");
    RecombinationPositionGenerator_RecombinationMap generator("maps", {whole, short_map});
    // A map that ends within the last tenth is taken as covering its chromosome.
    testing::internal::CaptureStderr();
    // On a chromosome of 100000 the last tenth begins at 90000: the map ending at 95000 passes and
    // the one ending at 40000 does not. Comparing the whole captured text also proves that the
    // first map adds no warning. The message counts chromosomes from 1, so index 1 is chromosome
    // 2.
    generator.initialize(recombination_test::context_with_lengths(2, {100000, 100000}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[RecombinationPositionGenerator_RecombinationMap] Warning: map file " + short_map +
                  " of chromosome 2 ends at position 40000, well before the chromosome's end at "
                  "100000: no crossover falls beyond the map's last point.\n");

    // Without chromosome lengths there is nothing to compare.
    testing::internal::CaptureStderr();
    generator.initialize(recombination_test::context_with_lengths(2, {}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Does the configuring step only. The caller still has to call initialize() with a run's context,
// which is where maps are matched to chromosome pairs.
RecombinationPositionGenerator_RecombinationMap
configured_generator(const std::vector<std::string> &lines) {
    RecombinationPositionGenerator_RecombinationMap generator("maps");
    generator.configure(test_support::parameters_from(lines), Configurable::Registry());
    return generator;
}

TEST_F(RecombinationMapTest, ReadsHapMapAndPlinkLayoutsWithPositionsCountedFromOne) {
    // Both files describe the same two maps, so one set of expectations serves for both.
    // Chromosome 2 comes first in each, which shows that pairs are not simply filled in file
    // order. The plink file has no header line, and its columns are chromosome, id, centimorgans
    // and position.
    const std::string hapmap =
        write_map("hapmap.txt", "Chromosome\tPosition(bp)\tRate(cM/Mb)\tMap(cM)\n"
                                "chr2\t101\t2.5\t0\nchr2\t1001\t1.0\t3\n"
                                "chr1\t1\t0\t0\nchr1\t5001\t0\t50\n");
    const std::string plink = write_map("plink.map", "2 rs1 0 101\n2 rs2 3 1001\n"
                                                     "1 . 0 1\n1 . 50 5001\n");
    for (const auto &[format, file] :
         {std::pair<std::string, std::string>{"hapmap", hapmap}, {"plink", plink}}) {
        SCOPED_TRACE(format);
        for (const auto &records : RecombinationMap::read_chromosomes(
                 file, format == "hapmap" ? RecombinationMap::Format::hapmap
                                          : RecombinationMap::Format::plink)) {
            const std::vector<RecombinationMap::Record> &r = records.second->records();
            ASSERT_EQ(r.size(), 2u);
            // The names are "chr2" in one file and "2" in the other, so comparing the last
            // character covers both. Positions in the files count from 1 and records from 0: 101
            // is stored as 100 and 5001 as 5000.
            if (records.first.back() == '2') {
                EXPECT_EQ(r[0].position, 100u);
                EXPECT_EQ(r[1].position, 1000u);
                EXPECT_EQ(r[1].genetic_map, 3);
            } else {
                EXPECT_EQ(r[1].position, 5000u);
            }
        }
        // Pairs take their chromosomes by number ("chr" prefixes aside), by "chromosomes" or by
        // the panel's contig names; every crossover then falls within its pair's map.
        StartupContext by_number = recombination_test::context_with_lengths(2, {5000, 1000});
        StartupContext by_contig = by_number;
        by_contig.panel_contig_names = {"chr2", "chr1"};
        for (const auto &[what, lines, context, first_end] :
             {std::tuple<std::string, std::vector<std::string>, StartupContext, uint32_t>{
                  "numbers", {"filename = " + file, "format = " + format}, by_number, 5000},
              {"chromosomes",
               {"filename = " + file, "format = " + format, "chromosomes = 2 1"},
               by_number,
               1000},
              {"panel contigs", {"filename = " + file, "format = " + format}, by_contig, 1000}}) {
            SCOPED_TRACE(what);
            auto generator = configured_generator(lines);
            StartupContext run = context;
            // The lengths have to follow the maps, because a map whose last point passes its
            // chromosome's length is refused: chromosome 1 ends at 5000 and would not fit a pair
            // of length 1000. A last point equal to the length is accepted.
            if (first_end == 1000) // chromosome 2 of the file is pair 1: lengths follow
                run.population_config_generator->chromosome_lengths = {1000, 5000};
            generator.initialize(run);
            Random::seed(5);
            // Where chromosome 2 serves the first pair, the bound of 1000 tells the maps apart.
            // Chromosome 1 would give about 0.5 crossovers per meiosis, some 100 over the loop,
            // and roughly four fifths of them would lie beyond 1000.
            for (int meiosis = 0; meiosis < 200; ++meiosis)
                for (uint32_t position : generator.get_positions(0))
                    ASSERT_LE(position, first_end);
        }
    }
}

TEST_F(RecombinationMapTest, RefusesMapsThatDoNotFitTheRunAtStartUp) {
    const std::string one = write_map("one.txt", "h\n0 1 0\n1000 1 100\n");
    const std::string plink = write_map("plink.map", "1 . 0 1\n1 . 50 5001\n2 . 0 1\n");
    const std::string scattered = write_map("bad.map", "1 . 0 1\n2 . 0 1\n1 . 50 5001\n");
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::vector<uint32_t> lengths;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no filename",
         {},
         {1000},
         "[RecombinationPositionGenerator_RecombinationMap] maps has no "
         "\"filename\": give one genetic map file per chromosome pair "
         "(or, with \"format\" hapmap or plink, one file with a "
         "chromosome column)."},
        {"one map, two pairs",
         {"filename = " + one},
         {1000, 1000},
         "[RecombinationPositionGenerator_RecombinationMap] maps has 1 map files (\"filename\"), "
         "but the run has 2 chromosome pairs: give one map file per chromosome pair."},
        {"past the chromosome",
         {"filename = " + one, "filename = " + one},
         {1000, 999},
         "[RecombinationMap] Map file " + one +
             ", line 3: position 1000 passes the length 999 "
             "of chromosome 2: give the map of this chromosome, or its length in "
             "\"chromosome_lengths\""},
        {"no such chromosome",
         {"filename = " + plink, "format = plink", "chromosomes = 1 X"},
         {6000, 6000},
         "[RecombinationPositionGenerator_RecombinationMap] maps: map file " + plink +
             " has no chromosome X (it has 1, 2); name the file's chromosomes in "
             "\"chromosomes\"."},
        {"scattered chromosome",
         {"filename = " + scattered, "format = plink"},
         {6000, 6000},
         "[RecombinationMap] Map file " + scattered +
             ", line 3: the lines of chromosome 1 are not together"},
        {"hapmap without header",
         {"filename = " + plink, "format = hapmap"},
         {6000, 6000},
         "[RecombinationMap] Map file " + plink +
             ", line 2: expected a position (a whole number from 1 to 4294967295, counted from "
             "1) in column 2, found ."},
        {"unknown format",
         {"filename = " + one, "format = gff"},
         {1000},
         "[RecombinationPositionGenerator_RecombinationMap] Invalid \"format\" gff of maps: give "
         "varsk, hapmap or plink."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Configuring and initialising both happen inside the guarded call, so a case passes
        // whichever of the two steps raises its error. The generator is built afresh for each case
        // and carries nothing over from the one before.
        EXPECT_EQ(error_of([&] {
                      auto generator = configured_generator(c.lines);
                      generator.initialize(
                          recombination_test::context_with_lengths(c.lengths.size(), c.lengths));
                  }),
                  c.error);
    }
}

} // namespace
