/*
 * Checks a non-owning range over consecutive chromosome pairs: its size, stepping and equality,
 * how it fills a child from founder ids or from two parents, and the iterator that moves through a
 * population one organism at a time. Most tests build parents as one flat array of four pairs and
 * view it through ranges of two, so writes made through a range are read back from the array.
 * Scripted crossover positions replace random ones, which lets the expected chromosomes be spelled
 * out as text. Failures are compared by their exact message, followed by a check that the output
 * still holds what it held before the call.
 */
#include "population/ChromosomePairRange.hpp"
#include "recombination/RecombinationPositionGenerator.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using test_support::error_of;
using test_support::FixedPositions;

namespace {

// The outer vector is indexed by chromosome pair and the inner one lists that pair's crossover
// positions. The tests below also pass a single list for two pairs and expect it to apply to both.
// With a log, each request is recorded as the name followed by the pair index, such as "a0".
RecombinationPositionGeneratorPtr fixed(std::vector<std::vector<uint32_t>> positions,
                                        std::vector<std::string> *log = nullptr,
                                        const std::string &name = "g") {
    return std::make_shared<FixedPositions>(std::move(positions), log, name);
}

std::string text(const Chromosome &chromosome) {
    std::ostringstream os;
    os << chromosome;
    return os.str();
}

// Each (position,id) opens a chunk that lasts until the next one, so "{ (0,1) (100,3) }" is id 1
// on 0 to 99 and id 3 from 100 on.
Chromosome chromosome_of(const std::string &text) {
    std::istringstream is(text);
    Chromosome chromosome;
    is >> chromosome;
    return chromosome;
}

// Two organisms of two pairs each, every chromosome distinct.
ChromosomePairs two_parents() {
    // The tens digit of an id equals the index of its pair in the array, so a chromosome copied
    // from the wrong pair shows in the expected text.
    return {
        {chromosome_of("{ (0,1) (100,3) }"), chromosome_of("{ (0,2) }")},
        {chromosome_of("{ (0,11) }"), chromosome_of("{ (0,12) (40,13) }")},
        {chromosome_of("{ (0,21) }"), chromosome_of("{ (0,22) }")},
        {chromosome_of("{ (0,31) (70,33) }"), chromosome_of("{ (0,32) }")},
    };
}

} // namespace

TEST(ChromosomePairRangeTest, SizeAndStep) {
    ChromosomePairs pairs(6);
    ChromosomePairRange range(pairs.data(), pairs.data() + 3);
    EXPECT_EQ(range.size(), 3u);
    // The step counts pairs, moves both ends and may be negative: 0..3 becomes 3..6, and -2 then
    // gives 1..4.
    range.step(3);
    EXPECT_EQ(range.begin(), pairs.data() + 3);
    EXPECT_EQ(range.end(), pairs.data() + 6);
    range.step(-2);
    EXPECT_EQ(range.begin(), pairs.data() + 1);

    EXPECT_EQ(ChromosomePairRange(pairs).size(), 6u);
    ChromosomePairs none;
    // The standard lets data() of an empty vector be any pointer, so this fixes null as the start
    // of an empty range.
    EXPECT_EQ(ChromosomePairRange(none).begin(), nullptr);
    EXPECT_EQ(ChromosomePairRange(none).size(), 0u);
    EXPECT_EQ(ChromosomePairRange().size(), 0u);
}

TEST(ChromosomePairRangeTest, Equals) {
    ChromosomePairs a = two_parents();
    ChromosomePairs b = two_parents();
    const ChromosomePairRange whole_a(a);
    EXPECT_TRUE(whole_a.equals(ChromosomePairRange(b)));
    // Sizes differ although the shared prefix is equal.
    EXPECT_FALSE(whole_a.equals(ChromosomePairRange(b.data(), b.data() + 3)));
    // Asked from the shorter side as well, since a comparison that ran only over its own length
    // would find the three shared pairs equal.
    EXPECT_FALSE(ChromosomePairRange(b.data(), b.data() + 3).equals(whole_a));
    // The changed chromosome is the very last one here and the very first one below, so a loop
    // that skips either end is caught.
    b[3].second = Chromosome(99);
    EXPECT_FALSE(whole_a.equals(ChromosomePairRange(b)));
    b = two_parents();
    b[0].first = Chromosome(99);
    EXPECT_FALSE(whole_a.equals(ChromosomePairRange(b)));
    EXPECT_TRUE(ChromosomePairRange().equals(ChromosomePairRange()));
}

TEST(ChromosomePairRangeTest, CreateFounder) {
    ChromosomePairs pairs = two_parents();
    // The range covers three of the four pairs; the last one must stay untouched, which the final
    // check confirms.
    ChromosomePairRange(pairs.data(), pairs.data() + 3).create_child(10, 11);
    for (size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(text(pairs[index].first), "{ (0,10) }");
        EXPECT_EQ(text(pairs[index].second), "{ (0,11) }");
    }
    EXPECT_EQ(pairs[3], two_parents()[3]);
}

TEST(ChromosomePairRangeTest, CreateChildFromFixedCrossovers) {
    ChromosomePairs parents = two_parents();
    const ChromosomePairRange parent1(parents.data(), parents.data() + 2);
    const ChromosomePairRange parent2(parents.data() + 2, parents.data() + 4);
    const struct {
        std::vector<std::vector<uint32_t>> positions1, positions2;
        // The digit is the child's pair index; "first" comes from parent1 with positions1,
        // "second" from parent2 with positions2.
        const char *first0, *second0, *first1, *second1;
    } cases[] = {
        // No crossovers: each gamete copies the parent's first chromosome.
        {{{}}, {{}}, "{ (0,1) (100,3) }", "{ (0,21) }", "{ (0,11) }", "{ (0,31) (70,33) }"},
        // A leading 0: each gamete copies the parent's second chromosome.
        {{{0}}, {{0}}, "{ (0,2) }", "{ (0,22) }", "{ (0,12) (40,13) }", "{ (0,32) }"},
        // Positions are per pair index and per generator.
        {{{50, 150}, {0, 50}},
         {{80}, {}},
         "{ (0,1) (50,2) (150,3) }",
         "{ (0,21) (80,22) }",
         "{ (0,12) (40,13) (50,11) }",
         "{ (0,31) (70,33) }"},
    };
    for (const auto &c : cases) {
        // Ids 7 and 8 occur in no parent, so old content that survives the call would show in the
        // result.
        ChromosomePairs child(2, {Chromosome(7), Chromosome(8)});
        ChromosomePairRange(child).create_child(parent1, parent2,
                                                {fixed(c.positions1), fixed(c.positions2)});
        // In the last case the gamete starts on id 1, switches to the second chromosome (id 2) at
        // 50 and returns at 150, where the first chromosome already carries id 3. Hence (0,1)
        // (50,2) (150,3), with no chunk at 100.
        EXPECT_EQ(text(child[0].first), c.first0);
        EXPECT_EQ(text(child[0].second), c.second0);
        EXPECT_EQ(text(child[1].first), c.first1);
        EXPECT_EQ(text(child[1].second), c.second1);
    }
    EXPECT_EQ(parents, two_parents());
}

TEST(ChromosomePairRangeTest, GeneratorsAreAskedPairByPairInTurn) {
    ChromosomePairs parents = two_parents();
    std::vector<std::string> log;
    ChromosomePairs child(2);
    ChromosomePairRange(child).create_child(
        ChromosomePairRange(parents.data(), parents.data() + 2),
        ChromosomePairRange(parents.data() + 2, parents.data() + 4),
        {fixed({{}}, &log, "a"), fixed({{}}, &log, "b")});
    // The order matters for generators that share one random stream: asking for all of "a" before
    // "b" would hand them different draws.
    EXPECT_EQ(log, (std::vector<std::string>{"a0", "b0", "a1", "b1"}));
}

// Appends a marker and then fails on pair 1: what a draw that throws midway leaves.
class FailingOnSecondPair : public FixedPositions {
public:
    FailingOnSecondPair() : FixedPositions(std::vector<std::vector<uint32_t>>{{}}) {}
    void append_positions(uint64_t index, std::vector<uint32_t> &positions) const override {
        // Pushed before the throw, so a failing call has already altered the list it was given.
        positions.push_back(77);
        if (index == 1)
            throw std::runtime_error("[FailingOnSecondPair] pair 1");
    }
};

TEST(ChromosomePairRangeTest, DrawCrossoversFillsReusedListsOrOneFlatList) {
    ChromosomePairs parents = two_parents();
    const ChromosomePairRange parent1(parents.data(), parents.data() + 2);
    const ChromosomePairRange parent2(parents.data() + 2, parents.data() + 4);
    ChromosomePairs pairs(2);
    const ChromosomePairRange child(pairs);
    std::vector<std::string> log;
    const RecombinationPositionGeneratorPtrs generators = {fixed({{10, 20}, {30}}, &log, "a"),
                                                           fixed({{5}, {}}, &log, "b")};

    // Two stale lists go in and four must come out, one for each pair and generator; old contents
    // are replaced, not extended.
    std::vector<std::vector<uint32_t>> lists = {{1, 2, 3}, {4}};
    child.draw_crossovers(parent1, parent2, generators, lists);
    EXPECT_EQ(lists, (std::vector<std::vector<uint32_t>>{{10, 20}, {5}, {30}, {}}));
    EXPECT_EQ(log, (std::vector<std::string>{"a0", "b0", "a1", "b1"}));

    std::vector<uint32_t> positions = {99};
    std::vector<size_t> list_ends = {0, 1};
    child.draw_crossovers(parent1, parent2, generators, positions, list_ends);
    // This form appends: the 99 already present stays in front of the drawn positions.
    EXPECT_EQ(positions, (std::vector<uint32_t>{99, 10, 20, 5, 30}));
    // Each entry is the end offset of one list, which starts where the previous one ends. After
    // the existing 1 come 1+2=3, 4 and 5, and the empty last list repeats 5.
    EXPECT_EQ(list_ends, (std::vector<size_t>{0, 1, 3, 4, 5, 5}));

    // Pair 0 succeeds and pair 1 fails on its second generator, so 10, 20, 77, 30 and 77 have been
    // drawn by then. Both vectors must be cut back to their earlier contents, or the offsets would
    // no longer match the positions.
    const RecombinationPositionGeneratorPtrs failing = {generators[0],
                                                        std::make_shared<FailingOnSecondPair>()};
    EXPECT_EQ(error_of([&] {
                  child.draw_crossovers(parent1, parent2, failing, positions, list_ends);
              }),
              "[FailingOnSecondPair] pair 1");
    EXPECT_EQ(positions, (std::vector<uint32_t>{99, 10, 20, 5, 30}));
    EXPECT_EQ(list_ends, (std::vector<size_t>{0, 1, 3, 4, 5, 5}));
}

TEST(ChromosomePairRangeTest, CreateChildErrorsLeaveTheChildUnchanged) {
    ChromosomePairs parents = two_parents();
    const ChromosomePairRange two(parents.data(), parents.data() + 2);
    const ChromosomePairRange other_two(parents.data() + 2, parents.data() + 4);
    const ChromosomePairRange three(parents.data(), parents.data() + 3);
    const RecombinationPositionGeneratorPtr generator = fixed({{}});
    const std::string prefix = "[ChromosomePairRange::create_child()] ";
    const struct {
        ChromosomePairRange parent1, parent2;
        RecombinationPositionGeneratorPtrs generators;
        std::string message;
    } cases[] = {
        {two, three, {generator, generator}, "Parents chromosome counts differ."},
        {three, three, {generator, generator}, "Parents chromosome counts differ from child."},
        {two, other_two, {generator}, "Recombination position generator count != 2."},
        {two, other_two, {}, "Recombination position generator count != 2."},
        {two,
         other_two,
         {generator, generator, generator},
         "Recombination position generator count != 2."},
        {two, other_two, {generator, nullptr}, "Null recombination position generator."},
    };
    // The child has two pairs. The first case therefore breaks two rules at once, and its message
    // shows that the parents are compared with each other before the child is considered.
    for (const auto &c : cases) {
        ChromosomePairs child(2, {Chromosome(7), Chromosome(8)});
        const ChromosomePairs before = child;
        EXPECT_EQ(error_of([&] {
                      ChromosomePairRange(child).create_child(c.parent1, c.parent2, c.generators);
                  }),
                  prefix + c.message);
        // The null case has a valid first generator, so this also shows that no chromosome is
        // written before the second one is checked.
        EXPECT_EQ(child, before);
    }
}

TEST(ChromosomePairRangeTest, IteratorWalksOrganisms) {
    ChromosomePairs pairs = two_parents();
    // A step of 0 is enough for an end marker because it is only compared against. With four pairs
    // and a step of 2, the loop visits pairs 0 and 2 and stops on reaching 4.
    const ChromosomePairRangeIterator end(pairs.data() + pairs.size(), 0);
    std::vector<ChromosomePair *> begins;
    for (ChromosomePairRangeIterator it(pairs.data(), 2); it != end; ++it) {
        EXPECT_EQ(it->size(), 2u);
        begins.push_back((*it).begin());
    }
    EXPECT_EQ(begins, (std::vector<ChromosomePair *>{pairs.data(), pairs.data() + 2}));

    // Equality looks at the current range only, not at the step.
    EXPECT_TRUE(ChromosomePairRangeIterator(pairs.data(), 2) ==
                ChromosomePairRangeIterator(pairs.data(), 0));
    EXPECT_TRUE(ChromosomePairRangeIterator(nullptr, 3) == ChromosomePairRangeIterator(nullptr, 0));

    // The copy keeps the step of 0, so incrementing it must throw; otherwise a loop would stay on
    // the same position forever.
    ChromosomePairRangeIterator stuck = end;
    EXPECT_EQ(error_of([&] { ++stuck; }),
              "[ChromosomePairRangeIterator::operator++()] Step not initialized properly.");
}
