#include "genome/Chromosome.hpp"
#include "support/TestSupport.hpp"

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using test_support::error_of;

namespace {

constexpr uint32_t position_max = std::numeric_limits<uint32_t>::max();

HaplotypeChunks chunks(std::initializer_list<std::pair<uint32_t, uint32_t>> items) {
    HaplotypeChunks result;
    for (const auto &item : items)
        result.push_back(HaplotypeChunk(item.first, item.second));
    return result;
}

std::string text(const Chromosome &chromosome) {
    std::ostringstream os;
    os << chromosome;
    return os.str();
}

Chromosome parse(const std::string &text) {
    std::istringstream is(text);
    Chromosome chromosome;
    is >> chromosome;
    return chromosome;
}

// ---- slow references, written straight from the definitions ----

// The last chunk whose position is <= position.
HaplotypeChunk reference_chunk_at(const HaplotypeChunks &chunks, uint32_t position) {
    HaplotypeChunk last;
    bool found = false;
    for (const HaplotypeChunk &chunk : chunks)
        if (chunk.position <= position) {
            last = chunk;
            found = true;
        }
    EXPECT_TRUE(found) << "no chunk covers " << position;
    return last;
}

// Founder id at a position: the id of the last chunk whose position is <= position.
uint32_t reference_id_at(const HaplotypeChunks &chunks, uint32_t position) {
    return reference_chunk_at(chunks, position).id;
}

// Extraction by linear scans.
void reference_extract(const HaplotypeChunks &chunks, uint32_t begin, uint32_t end,
                       HaplotypeChunks &result) {
    size_t first = 0;
    while (first < chunks.size() && chunks[first].position < begin)
        ++first;
    size_t last = 0;
    while (last < chunks.size() && chunks[last].position < end)
        ++last;
    if (first == chunks.size() || begin < chunks[first].position) {
        if (first == 0)
            throw std::runtime_error("[Chromosome::extract_haplotype_chunks()] Blech.");
        result.push_back(HaplotypeChunk(begin, chunks[first - 1].id));
    }
    for (size_t index = first; index < last; ++index)
        result.push_back(chunks[index]);
}

// Splicing by extraction of the runs between crossovers; where splices merge neighbours (as
// Chromosome::merges_neighbours() says), a run's first chunk is left out when it carries the
// id of the chunk before it.
HaplotypeChunks reference_splice(const HaplotypeChunks &first, const HaplotypeChunks &second,
                                 const std::vector<uint32_t> &positions) {
    HaplotypeChunks result;
    const HaplotypeChunks *source = &first;
    uint32_t begin = 0;
    auto append_run = [&](uint32_t end) {
        HaplotypeChunks run;
        reference_extract(*source, begin, end, run);
        if (Chromosome::merges_neighbours() && !result.empty() && !run.empty() &&
            run.front().id == result.back().id)
            run.erase(run.begin());
        result.insert(result.end(), run.begin(), run.end());
    };
    for (uint32_t position : positions) {
        append_run(position);
        begin = position;
        source = source == &first ? &second : &first;
    }
    append_run(position_max);
    return result;
}

// Sets whether splices merge neighbours for the life of the guard.
class MergingNeighbours {
public:
    explicit MergingNeighbours(bool merge) : before_(Chromosome::merges_neighbours()) {
        Chromosome::merge_neighbours(merge);
    }
    ~MergingNeighbours() { Chromosome::merge_neighbours(before_); }

private:
    bool before_;
};

// A random valid chromosome: first chunk at 0, non-decreasing positions (repeats allowed),
// repeated ids allowed, positions within [0, span).
HaplotypeChunks random_chunks(boost::random::mt19937 &engine, uint32_t span, uint32_t id_base) {
    boost::random::uniform_int_distribution<uint32_t> count_dist(0, 6);
    boost::random::uniform_int_distribution<uint32_t> position_dist(0, span - 1);
    boost::random::uniform_int_distribution<uint32_t> id_dist(0, 3);
    std::vector<uint32_t> positions(count_dist(engine));
    for (uint32_t &position : positions)
        position = position_dist(engine);
    positions.push_back(0);
    std::sort(positions.begin(), positions.end());
    HaplotypeChunks result;
    for (uint32_t position : positions)
        result.push_back(HaplotypeChunk(position, id_base + id_dist(engine)));
    return result;
}

// Random crossovers: sorted, with repeats and often a leading 0.
std::vector<uint32_t> random_positions(boost::random::mt19937 &engine, uint32_t span) {
    boost::random::uniform_int_distribution<uint32_t> count_dist(0, 5);
    boost::random::uniform_int_distribution<uint32_t> position_dist(0, span);
    std::vector<uint32_t> positions(count_dist(engine));
    for (uint32_t &position : positions)
        position = position_dist(engine);
    if (count_dist(engine) < 2)
        positions.push_back(0);
    if (count_dist(engine) < 2 && !positions.empty())
        positions.push_back(positions.front());
    std::sort(positions.begin(), positions.end());
    // Now and then out of order: callers should not pass such lists, but the result must
    // still be the plain algorithm's.
    if (count_dist(engine) == 0)
        std::reverse(positions.begin(), positions.end());
    return positions;
}

} // namespace

TEST(HaplotypeChunkTest, OrdersLexicographicallyAndByPositionAlone) {
    const HaplotypeChunk a(5, 9), b(5, 10), c(6, 0);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_TRUE(c > a);
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(a == HaplotypeChunk(5, 9));
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(ComparePosition()(a, b));
    EXPECT_TRUE(ComparePosition()(b, c));
    EXPECT_EQ(HaplotypeChunk(), HaplotypeChunk(0, 0));
}

TEST(HaplotypeChunkTest, TextForms) {
    std::ostringstream os;
    os << HaplotypeChunk(0, 17) << HaplotypeChunk(4294967295u, 3);
    EXPECT_EQ(os.str(), "(0,17)(4294967295,3)");

    std::istringstream good("  (7,9) ( 8 , 10 )");
    HaplotypeChunk chunk;
    ASSERT_TRUE(good >> chunk);
    EXPECT_EQ(chunk, HaplotypeChunk(7, 9));
    ASSERT_TRUE(good >> chunk);
    EXPECT_EQ(chunk, HaplotypeChunk(8, 10));
    EXPECT_FALSE(good >> chunk);

    for (const char *bad : {"[7,9]", "(7;9)", "(7,9]", "{7,9)", "(-1,9)", "(7,-9)", "(+7,9)"}) {
        std::istringstream is(bad);
        EXPECT_EQ(error_of([&] { is >> chunk; }), "[operator>>(HaplotypeChunk)] Invalid format.")
            << bad;
    }

    // A stream that ran dry (or stops inside a chunk) fails quietly and keeps the chunk.
    for (const char *dry : {"", "   ", "(7,", "(7,9"}) {
        std::istringstream is(dry);
        HaplotypeChunk kept(1, 2);
        EXPECT_NO_THROW(is >> kept) << dry;
        EXPECT_TRUE(is.fail()) << dry;
        EXPECT_EQ(kept, HaplotypeChunk(1, 2)) << dry;
    }
}

TEST(ChromosomeTest, ConstructionAndEquality) {
    EXPECT_TRUE(Chromosome().haplotype_chunks().empty());
    EXPECT_EQ(Chromosome(6).haplotype_chunks(), chunks({{0, 6}}));
    const HaplotypeChunks unsorted = chunks({{5, 1}, {0, 2}});
    EXPECT_EQ(Chromosome(unsorted).haplotype_chunks(), unsorted);

    const Chromosome a(chunks({{0, 1}, {10, 2}}));
    EXPECT_TRUE(a == Chromosome(chunks({{0, 1}, {10, 2}})));
    EXPECT_TRUE(a != Chromosome(chunks({{0, 1}, {10, 3}})));
    EXPECT_TRUE(a != Chromosome(chunks({{0, 1}, {11, 2}})));
    EXPECT_TRUE(a != Chromosome(chunks({{0, 1}})));
    EXPECT_TRUE(a != Chromosome(chunks({{0, 1}, {10, 2}, {20, 2}})));
}

TEST(ChromosomeTest, TextOutput) {
    EXPECT_EQ(text(Chromosome(6)), "{ (0,6) }");
    EXPECT_EQ(text(Chromosome(chunks({{0, 6}, {500, 9}}))), "{ (0,6) (500,9) }");
    EXPECT_EQ(text(Chromosome()), "{ }");
}

TEST(ChromosomeTest, TextRoundTripOfSeveralChromosomesInOneStream) {
    const std::vector<Chromosome> written = {Chromosome(6), Chromosome(),
                                             Chromosome(chunks({{0, 6}, {500, 9}, {500, 9}}))};
    std::stringstream stream;
    for (const Chromosome &chromosome : written)
        stream << chromosome << '\n';
    std::vector<Chromosome> read;
    Chromosome chromosome;
    while (stream >> chromosome)
        read.push_back(chromosome);
    EXPECT_EQ(read, written);
}

TEST(ChromosomeTest, TextInputForms) {
    EXPECT_EQ(parse("{ }"), Chromosome());
    EXPECT_EQ(parse("{}"), Chromosome());
    EXPECT_EQ(parse("\n {(0,6)(500,9)} rest"), Chromosome(chunks({{0, 6}, {500, 9}})));
    // Without a closing brace the rest of the stream is the text.
    EXPECT_EQ(parse("{ (0,1) (5,2)"), Chromosome(chunks({{0, 1}, {5, 2}})));

    // Reading stops after the closing brace.
    std::istringstream is("{ (0,1) } { (0,2) }");
    Chromosome chromosome;
    is >> chromosome;
    std::string rest;
    std::getline(is, rest);
    EXPECT_EQ(rest, " { (0,2) }");

    // A stream that ran dry fails quietly and leaves the chromosome unchanged.
    for (const char *dry : {"", "  \n "}) {
        std::istringstream empty(dry);
        Chromosome kept(3);
        EXPECT_NO_THROW(empty >> kept) << dry;
        EXPECT_TRUE(empty.fail()) << dry;
        EXPECT_EQ(kept, Chromosome(3)) << dry;
    }
}

TEST(ChromosomeTest, MalformedTextThrows) {
    const std::string chromosome_error = "[operator>>(Chromosome)] Invalid format.";
    const std::string chunk_error = "[operator>>(HaplotypeChunk)] Invalid format.";
    const struct {
        const char *text;
        std::string message;
    } cases[] = {
        {"(0,1) }", chromosome_error},
        {" x { (0,1) }", chromosome_error},
        {"  }", chromosome_error},
        {"{ (0,1) (5;2) }", chunk_error},
        {"{ [0,1] }", chunk_error},
        {"{ (0,1) (5, }", chromosome_error},
        {"{ (0,1) junk }", chromosome_error},
    };
    for (const auto &c : cases) {
        Chromosome chromosome(7);
        std::istringstream is(c.text);
        EXPECT_EQ(error_of([&] { is >> chromosome; }), c.message) << c.text;
        EXPECT_EQ(chromosome, Chromosome(7)) << c.text;
    }
}

TEST(ChromosomeTest, FindHaplotypeChunk) {
    const Chromosome chromosome(chunks({{0, 1}, {100, 3}}));
    EXPECT_EQ(chromosome.find_haplotype_chunk(100), HaplotypeChunk(100, 3));
    EXPECT_EQ(chromosome.find_haplotype_chunk(99), HaplotypeChunk(0, 1));
    EXPECT_EQ(chromosome.find_haplotype_chunk(0), HaplotypeChunk(0, 1));
    EXPECT_EQ(chromosome.find_haplotype_chunk(position_max), HaplotypeChunk(100, 3));
    EXPECT_EQ(error_of([&] { Chromosome().find_haplotype_chunk(0); }),
              "[Chromosome::find_haplotype_chunk()] No chunk covers position 0");

    // Of several chunks at one position the last is found.
    const Chromosome repeated(chunks({{0, 1}, {50, 2}, {50, 3}, {50, 4}, {60, 5}}));
    EXPECT_EQ(repeated.find_haplotype_chunk(50), HaplotypeChunk(50, 4));
    EXPECT_EQ(repeated.find_haplotype_chunk(49), HaplotypeChunk(0, 1));

    // A chromosome read from text may not start at 0; nothing covers the positions before.
    const Chromosome late(chunks({{10, 1}}));
    EXPECT_EQ(error_of([&] { late.find_haplotype_chunk(9); }),
              "[Chromosome::find_haplotype_chunk()] No chunk covers position 9");
    EXPECT_EQ(late.find_haplotype_chunk(10).id, 1u);
}

TEST(ChromosomeTest, SetHaplotypeChunkIdCopiesWhatOthersShare) {
    // Long enough to span several leaves, so that the change lands inside shared storage.
    HaplotypeChunks original;
    for (uint32_t i = 0; i < 300; ++i)
        original.push_back(HaplotypeChunk(10 * i, i));
    const Chromosome parent(original);
    Chromosome child(parent, parent, {}); // shares the parent's storage
    ASSERT_TRUE(child.shares_storage(parent));
    child.set_haplotype_chunk_id(1505, 9999);

    HaplotypeChunks expected = original;
    expected[150].id = 9999;
    EXPECT_EQ(child.haplotype_chunks(), expected);
    EXPECT_EQ(parent.haplotype_chunks(), original);
    EXPECT_FALSE(child.shares_storage(parent));

    // A second change of the now unshared chromosome, and one of several chunks at a position.
    child.set_haplotype_chunk_id(0, 7);
    expected[0].id = 7;
    EXPECT_EQ(child.haplotype_chunks(), expected);
    Chromosome repeated(chunks({{0, 1}, {50, 2}, {50, 3}}));
    repeated.set_haplotype_chunk_id(50, 8);
    EXPECT_EQ(repeated.haplotype_chunks(), chunks({{0, 1}, {50, 2}, {50, 8}}));
    EXPECT_EQ(error_of([&] { Chromosome(chunks({{10, 1}})).set_haplotype_chunk_id(9, 2); }),
              "[Chromosome::find_haplotype_chunk()] No chunk covers position 9");
}

TEST(ChromosomeTest, ExtractHaplotypeChunks) {
    const Chromosome chromosome(chunks({{0, 1}, {100, 3}, {200, 4}}));
    const struct {
        uint32_t begin, end;
        HaplotypeChunks expected;
    } cases[] = {
        {0, position_max, chunks({{0, 1}, {100, 3}, {200, 4}})},
        {0, 100, chunks({{0, 1}})},
        {50, 150, chunks({{50, 1}, {100, 3}})},
        {100, 200, chunks({{100, 3}})},
        {150, 150, chunks({{150, 3}})},
        {100, 100, chunks({})},
        {250, position_max, chunks({{250, 4}})},
        {position_max, position_max, chunks({{position_max, 4}})},
        {150, 50, chunks({{150, 3}})},
    };
    for (const auto &c : cases) {
        HaplotypeChunks result = chunks({{7, 7}});
        chromosome.extract_haplotype_chunks(c.begin, c.end, result);
        HaplotypeChunks expected = chunks({{7, 7}});
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(result, expected) << c.begin << " " << c.end;
    }

    HaplotypeChunks result;
    EXPECT_EQ(error_of([&] { Chromosome().extract_haplotype_chunks(0, 10, result); }),
              "[Chromosome::extract_haplotype_chunks()] Blech.");
    EXPECT_EQ(error_of([&] {
                  Chromosome(chunks({{10, 1}})).extract_haplotype_chunks(5, 20, result);
              }),
              "[Chromosome::extract_haplotype_chunks()] Blech.");
    EXPECT_TRUE(result.empty());
}

TEST(ChromosomeTest, SplicingExamples) {
    const MergingNeighbours unmerged(false);
    const Chromosome first(chunks({{0, 1}, {100, 3}}));
    const Chromosome second(2);
    const struct {
        std::vector<uint32_t> positions;
        HaplotypeChunks expected;
    } cases[] = {
        {{50, 150}, chunks({{0, 1}, {50, 2}, {150, 3}})},
        {{}, chunks({{0, 1}, {100, 3}})},
        {{0}, chunks({{0, 2}})},
        {{0, 100}, chunks({{0, 2}, {100, 3}})},
        {{100}, chunks({{0, 1}, {100, 2}})},
        // Repeated positions leave a zero-length chunk of the other chromosome.
        {{50, 50}, chunks({{0, 1}, {50, 2}, {50, 1}, {100, 3}})},
        {{position_max}, chunks({{0, 1}, {100, 3}, {position_max, 2}})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Chromosome(first, second, c.positions).haplotype_chunks(), c.expected)
            << testing::PrintToString(c.positions);

    // Adjacent chunks with one id are copied as they are, not merged.
    const Chromosome repeated_ids(chunks({{0, 5}, {10, 5}, {10, 5}, {20, 6}}));
    EXPECT_EQ(Chromosome(repeated_ids, second, {}), repeated_ids);

    // A chunk of second starting at the crossover is taken as it is, no extra chunk.
    const Chromosome second_with_break(chunks({{0, 2}, {50, 4}}));
    EXPECT_EQ(Chromosome(first, second_with_break, {50}).haplotype_chunks(),
              chunks({{0, 1}, {50, 4}}));
    // Repeated positions at such a chunk add nothing for the empty stretch.
    EXPECT_EQ(Chromosome(first, second_with_break, {50, 50}).haplotype_chunks(),
              chunks({{0, 1}, {50, 1}, {100, 3}}));

    EXPECT_EQ(error_of([&] { Chromosome(first, Chromosome(), {10}); }),
              "[Chromosome::extract_haplotype_chunks()] Blech.");

    // No crossover shares the first parent whole, a switch at 0 alone the second; the first
    // must still be one a splice could start from, and a chunk at the largest position (which
    // a splice never copies) keeps the parent from being shared.
    EXPECT_TRUE(Chromosome(first, second, {}).shares_storage(first));
    EXPECT_TRUE(Chromosome(first, second, {0}).shares_storage(second));
    EXPECT_FALSE(Chromosome(first, second, {0, 100}).shares_storage(second));
    EXPECT_EQ(error_of([&] { Chromosome(Chromosome(), second, {0}); }),
              "[Chromosome::extract_haplotype_chunks()] Blech.");
    EXPECT_EQ(error_of([&] { Chromosome(Chromosome(chunks({{10, 1}})), second, {0}); }),
              "[Chromosome::extract_haplotype_chunks()] Blech.");
    const Chromosome ends_at_max(chunks({{0, 4}, {position_max, 5}}));
    const Chromosome copied(first, ends_at_max, {0});
    EXPECT_FALSE(copied.shares_storage(ends_at_max));
    EXPECT_EQ(copied.haplotype_chunks(), chunks({{0, 4}}));
}

// Where a run's first chunk carries the id of the chunk before it, the splice leaves it out:
// the chunk before goes on, and the chunk list has one boundary less.
TEST(ChromosomeTest, SplicingMergesNeighboursOfOneId) {
    const Chromosome first(chunks({{0, 1}, {100, 3}}));
    const Chromosome second(chunks({{0, 1}, {60, 4}}));
    const Chromosome third(3);
    const Chromosome repeated_ids(chunks({{0, 5}, {10, 5}, {20, 6}}));
    const Chromosome fifth(5);
    const struct {
        const Chromosome &from;
        const Chromosome &to;
        std::vector<uint32_t> positions;
        HaplotypeChunks merged;
        HaplotypeChunks unmerged;
    } cases[] = {
        {first, second, {50}, chunks({{0, 1}, {60, 4}}), chunks({{0, 1}, {50, 1}, {60, 4}})},
        {first, second, {60}, chunks({{0, 1}, {60, 4}}), chunks({{0, 1}, {60, 4}})},
        {first,
         second,
         {50, 110},
         chunks({{0, 1}, {60, 4}, {110, 3}}),
         chunks({{0, 1}, {50, 1}, {60, 4}, {110, 3}})},
        // A run that only continues the chunk before adds nothing, nor does the next.
        {first,
         second,
         {50, 55},
         chunks({{0, 1}, {100, 3}}),
         chunks({{0, 1}, {50, 1}, {55, 1}, {100, 3}})},
        // The last run continues the last chunk: the child ends with it.
        {first, third, {150}, chunks({{0, 1}, {100, 3}}), chunks({{0, 1}, {100, 3}, {150, 3}})},
        {third, first, {0, 150}, chunks({{0, 1}, {100, 3}}), chunks({{0, 1}, {100, 3}, {150, 3}})},
        // Neighbours of one id inside a parent's run stay as they are.
        {repeated_ids, fifth, {15}, chunks({{0, 5}, {10, 5}}), chunks({{0, 5}, {10, 5}, {15, 5}})},
    };
    for (const auto &c : cases) {
        const std::string context =
            text(c.from) + " " + text(c.to) + " " + testing::PrintToString(c.positions);
        for (const bool merge : {true, false}) {
            const MergingNeighbours merging(merge);
            const Chromosome child(c.from, c.to, c.positions);
            const HaplotypeChunks &expected = merge ? c.merged : c.unmerged;
            EXPECT_EQ(child.haplotype_chunks(), expected) << context << " merge " << merge;
            EXPECT_EQ(child.chunk_count(), expected.size()) << context << " merge " << merge;
            EXPECT_EQ(child.find_haplotype_chunk(position_max - 1), expected.back()) << context;
        }
    }
}

namespace {

void check_random_chromosomes() {
    boost::random::mt19937 engine(20240611);
    constexpr uint32_t span = 40;
    for (int trial = 0; trial < 3000; ++trial) {
        const Chromosome first(random_chunks(engine, span, 0));
        const Chromosome second(random_chunks(engine, span, 10));
        const std::vector<uint32_t> positions = random_positions(engine, span + 2);
        const std::string context =
            text(first) + " " + text(second) + " " + testing::PrintToString(positions);

        const Chromosome child(first, second, positions);
        ASSERT_EQ(child.haplotype_chunks(),
                  reference_splice(first.haplotype_chunks(), second.haplotype_chunks(), positions))
            << context;
        const bool sorted = std::is_sorted(positions.begin(), positions.end());
        if (sorted) {
            const HaplotypeChunks child_chunks = child.haplotype_chunks();
            ASSERT_EQ(child_chunks.front().position, 0u) << context;
            ASSERT_TRUE(std::is_sorted(child_chunks.begin(), child_chunks.end(), ComparePosition()))
                << context;
        }
        for (uint32_t x = 0; sorted && x <= span + 4; ++x) {
            // The source at x switches once for every crossover at or before x.
            const size_t switches = static_cast<size_t>(
                std::upper_bound(positions.begin(), positions.end(), x) - positions.begin());
            const Chromosome &source = switches % 2 == 0 ? first : second;
            ASSERT_EQ(child.find_haplotype_chunk(x).id,
                      reference_id_at(source.haplotype_chunks(), x))
                << context << " at " << x;
        }

        // Lookup: the last chunk at or before x.
        const HaplotypeChunks parent_chunks = first.haplotype_chunks();
        for (uint32_t x = 0; x <= span; ++x) {
            const HaplotypeChunk found = first.find_haplotype_chunk(x);
            ASSERT_EQ(found.id, reference_id_at(parent_chunks, x)) << context;
            const auto after = std::upper_bound(parent_chunks.begin(), parent_chunks.end(),
                                                HaplotypeChunk(x), ComparePosition());
            ASSERT_EQ(found, *(after - 1)) << context;
        }

        // Extraction of a random range describes the chromosome over that range.
        boost::random::uniform_int_distribution<uint32_t> position_dist(0, span + 2);
        uint32_t begin = position_dist(engine);
        uint32_t end = position_dist(engine);
        if (end < begin)
            std::swap(begin, end);
        HaplotypeChunks extracted;
        first.extract_haplotype_chunks(begin, end, extracted);
        HaplotypeChunks expected;
        reference_extract(parent_chunks, begin, end, expected);
        ASSERT_EQ(extracted, expected) << context << " [" << begin << "," << end << ")";
        if (begin < end) {
            ASSERT_FALSE(extracted.empty()) << context;
            ASSERT_EQ(extracted.front().position, begin) << context;
        }
        for (uint32_t x = begin; x < end; ++x)
            ASSERT_EQ(reference_id_at(extracted, x), reference_id_at(parent_chunks, x))
                << context << " at " << x;
    }
}

} // namespace

// Splicing, extraction and lookup against the slow references on random chromosomes, with
// and without merging of neighbours.
TEST(ChromosomeTest, MatchesReferenceOnRandomChromosomes) {
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merged" : "unmerged");
        const MergingNeighbours merging(merge);
        check_random_chromosomes();
        if (HasFatalFailure())
            return;
    }
}

// Long chromosomes take the searches' far paths (interpolation and galloping): clustered and
// repeated positions, chunks at the largest position, and crossovers anywhere. The longest
// lists (thousands of chunks, cut by up to a few hundred crossovers) span many leaves and
// slices, so that splices take runs of whole slices, merge short pieces across leaf capacity
// and search slices far from their guesses.
TEST(ChromosomeTest, LongChromosomesMatchReferenceSplice) {
    boost::random::mt19937 engine(7);
    auto below = [&](uint32_t n) { return static_cast<uint32_t>(engine() % n); };
    auto long_chunks = [&](uint32_t id_base, uint32_t most_chunks) {
        std::vector<uint32_t> positions(below(most_chunks));
        const uint32_t span = below(3) == 0 ? 50 : 4294967295u;
        for (uint32_t &position : positions)
            position = below(4) == 0 ? below(span / 50 + 1) : below(span);
        positions.push_back(0);
        if (below(4) == 0)
            positions.push_back(4294967295u);
        std::sort(positions.begin(), positions.end());
        HaplotypeChunks chunks;
        for (uint32_t position : positions)
            chunks.push_back(HaplotypeChunk(position, id_base + below(5)));
        return chunks;
    };
    const struct {
        int trials;
        uint32_t most_chunks;
        uint32_t most_crossovers;
    } cases[] = {{400, 600, 12}, {60, 8000, 300}};
    for (const auto &c : cases) {
        for (int trial = 0; trial < c.trials; ++trial) {
            // Merging neighbours or not, alternately.
            const MergingNeighbours merging(trial % 2 == 1);
            const Chromosome first(long_chunks(0, c.most_chunks));
            const Chromosome second(long_chunks(10, c.most_chunks));
            std::vector<uint32_t> positions(below(c.most_crossovers));
            const HaplotypeChunks first_chunks = first.haplotype_chunks();
            for (uint32_t &position : positions)
                position =
                    below(2) == 0
                        ? first_chunks[below(static_cast<uint32_t>(first_chunks.size()))].position
                        : engine();
            std::sort(positions.begin(), positions.end());
            const Chromosome child(first, second, positions);
            const HaplotypeChunks expected =
                reference_splice(first.haplotype_chunks(), second.haplotype_chunks(), positions);
            ASSERT_EQ(child.haplotype_chunks(), expected)
                << c.most_chunks << " chunks, trial " << trial;
            // A grandchild spliced from the child and a parent reads through both.
            const Chromosome grandchild(child, first, positions);
            ASSERT_EQ(grandchild.haplotype_chunks(),
                      reference_splice(expected, first_chunks, positions))
                << c.most_chunks << " chunks, trial " << trial;
        }
    }
}

// Generations of chromosomes that share storage with their ancestors, spliced and mutated at
// random, against plain chunk vectors: every chromosome alive must read as its reference, and
// a change to a child must never show in its parents or siblings.
namespace {

void check_shared_generations(const TrackedPositions &tracked, uint32_t span, uint32_t seed,
                              size_t least_longest) {
    boost::random::mt19937 engine(seed);
    auto below = [&](uint32_t n) { return static_cast<uint32_t>(engine() % n); };
    constexpr size_t count = 48;
    const uint32_t tracked_count = static_cast<uint32_t>(tracked.positions().size());
    std::vector<Chromosome> chromosomes;
    std::vector<HaplotypeChunks> references;
    for (uint32_t i = 0; i < count; ++i) {
        chromosomes.emplace_back(i, &tracked);
        references.push_back(chunks({{0, i}}));
    }
    uint32_t next_id = 1000;
    // More generations than there are collection stamps, so that stamps come round again.
    for (int generation = 0; generation < 300; ++generation) {
        std::vector<Chromosome> children;
        std::vector<HaplotypeChunks> child_references;
        for (size_t i = 0; i < count; ++i) {
            const size_t a = below(count);
            const size_t b = below(count);
            std::vector<uint32_t> positions(below(5));
            for (uint32_t &position : positions)
                position = below(8) == 0 ? below(64) : below(span); // some crowd one leaf
            std::sort(positions.begin(), positions.end());
            // Some crossovers fall exactly on tracked positions.
            if (!positions.empty() && below(4) == 0)
                positions.back() = tracked.positions()[below(tracked_count)];
            std::sort(positions.begin(), positions.end());
            children.emplace_back(chromosomes[a], chromosomes[b], positions, &tracked);
            child_references.push_back(reference_splice(references[a], references[b], positions));
        }
        for (int m = 0; m < 6; ++m) {
            const size_t i = below(count);
            const uint32_t position = below(span);
            children[i].set_haplotype_chunk_id(position, next_id, &tracked);
            auto after = std::upper_bound(child_references[i].begin(), child_references[i].end(),
                                          HaplotypeChunk(position), ComparePosition());
            (after - 1)->id = next_id++;
        }
        // The parents still read as before, while their children exist.
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(chromosomes[i].haplotype_chunks(), references[i])
                << "generation " << generation << " parent " << i;
        chromosomes.swap(children);
        references.swap(child_references);
        // The parents are gone: collections, mostly young ones, must keep all the children use.
        children.clear();
        if (generation % 5 == 4)
            Chromosome::collect_garbage();
        else
            Chromosome::collect_young_garbage();
        for (size_t i = 0; i < count; ++i) {
            const std::string context =
                "generation " + std::to_string(generation) + " chromosome " + std::to_string(i);
            ASSERT_EQ(chromosomes[i].haplotype_chunks(), references[i]) << context;
            ASSERT_EQ(chromosomes[i].chunk_count(), references[i].size()) << context;
            // Walking the chunks and comparing see the same list (runs that start inside a
            // chunk's stretch included).
            ASSERT_EQ(HaplotypeChunks(chromosomes[i].begin(), chromosomes[i].end()), references[i])
                << context;
            ASSERT_TRUE(chromosomes[i] == Chromosome(references[i])) << context;
            // The ids carried at the tracked positions are those of the chunks there.
            const TrackedIds carried = chromosomes[i].tracked_ids(tracked.id());
            ASSERT_TRUE(carried) << context;
            std::vector<uint32_t> carried_ids, expected_ids;
            size_t covering = 0; // the reference chunk covering the position, by one walk
            for (size_t j = 0; j < tracked.positions().size(); ++j) {
                const uint32_t position = tracked.positions()[j];
                while (covering + 1 < references[i].size() &&
                       references[i][covering + 1].position <= position)
                    ++covering;
                carried_ids.push_back(carried[j]);
                expected_ids.push_back(references[i][covering].id);
            }
            ASSERT_EQ(carried_ids, expected_ids) << context;
            std::vector<uint32_t> loci(1 + below(20));
            for (uint32_t &locus : loci)
                locus = below(span);
            std::sort(loci.begin(), loci.end());
            std::vector<uint32_t> ids(2 * loci.size(), 0);
            ASSERT_TRUE(chromosomes[i].find_ids(loci.data(), loci.size(), ids.data() + 1, 2));
            for (size_t j = 0; j < loci.size(); ++j) {
                ASSERT_EQ(ids[2 * j + 1], reference_id_at(references[i], loci[j])) << context;
                ASSERT_EQ(chromosomes[i].find_haplotype_chunk(loci[j]),
                          reference_chunk_at(references[i], loci[j]))
                    << context << " at " << loci[j];
            }
            const uint32_t begin = below(span);
            const uint32_t end = begin + below(span / 4);
            HaplotypeChunks extracted, expected;
            chromosomes[i].extract_haplotype_chunks(begin, end, extracted);
            reference_extract(references[i], begin, end, expected);
            ASSERT_EQ(extracted, expected) << context;
        }
    }
    // Chunk lists grew long enough to span many leaves.
    size_t longest = 0;
    for (const HaplotypeChunks &reference : references)
        longest = std::max(longest, reference.size());
    EXPECT_GT(longest, least_longest);
}

} // namespace

TEST(ChromosomeTest, SharedChromosomesFollowPlainReferences) {
    constexpr uint32_t span = 100000;
    // A set small enough to be carried in the tables, and one carried in shared blocks (with a
    // partial last block): positions at chunk boundaries-to-be, at the chromosome's ends, and
    // crowded where some crossovers crowd.
    std::vector<uint32_t> large = {0, 1, 63, span - 1};
    for (uint32_t k = 0; k < 700; ++k)
        large.push_back(100 + 137 * k);
    for (uint32_t k = 2; k < 60; k += 3)
        large.push_back(k);
    std::sort(large.begin(), large.end());
    large.erase(std::unique(large.begin(), large.end()), large.end());
    ASSERT_TRUE(chunk_storage::tracked_in_blocks(static_cast<uint32_t>(large.size())));
    ASSERT_NE(large.size() % chunk_storage::tracked_block_size, 0u);
    const struct {
        const char *name;
        std::vector<uint32_t> positions;
        uint32_t seed;
        bool merge;
        size_t least_longest; // merged lists stop growing where founder segments fix
    } cases[] = {
        {"ids in the tables", {0, 1, 63, 5000, 25000, 50000, 77777, span - 1}, 31, false, 200},
        {"ids in blocks", large, 32, false, 200},
        {"merged neighbours", {0, 1, 63, 5000, 25000, 50000, 77777, span - 1}, 33, true, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const MergingNeighbours merging(c.merge);
        const TrackedPositions tracked(c.positions);
        check_shared_generations(tracked, span, c.seed, c.least_longest);
        if (HasFatalFailure())
            return;
    }
}

// A collection frees what no chromosome uses and nothing that one still does, wherever the
// chromosome lives and whichever thread made it.
TEST(ChromosomeTest, CollectionFreesOnlyUnusedStorage) {
    Chromosome::collect_garbage();
    const size_t leaves_before = Chromosome::allocated_leaf_count();
    const size_t tables_before = Chromosome::allocated_table_count();
    HaplotypeChunks long_chunks;
    for (uint32_t i = 0; i < 500; ++i)
        long_chunks.push_back(HaplotypeChunk(100 * i, i));
    std::vector<Chromosome> kept;
    std::vector<HaplotypeChunks> expected;
    {
        const Chromosome first(long_chunks);
        const Chromosome second(7);
        std::vector<Chromosome> dropped;
        for (uint32_t k = 1; k < 40; ++k) {
            const std::vector<uint32_t> positions = {k * 1000, k * 1000 + 50};
            dropped.emplace_back(first, second, positions);
            // Some children are kept beyond their parents, some made on another thread.
            if (k % 4 == 0) {
                std::thread([&] { kept.emplace_back(first, second, positions); }).join();
                expected.push_back(reference_splice(long_chunks, {HaplotypeChunk(0, 7)}, positions));
            }
        }
        EXPECT_GT(Chromosome::allocated_leaf_count(), leaves_before + 40);
    }
    Chromosome::collect_garbage();
    // The kept children's tables and what they name remain; everything else is gone.
    EXPECT_EQ(Chromosome::allocated_table_count(), tables_before + kept.size());
    EXPECT_LT(Chromosome::allocated_leaf_count(), leaves_before + 20 * kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i].haplotype_chunks(), expected[i]) << i;
    // Unused, those tables go at the next young collection, but their leaves, old by now,
    // wait for a full one.
    kept.clear();
    Chromosome::collect_young_garbage();
    EXPECT_EQ(Chromosome::allocated_table_count(), tables_before);
    EXPECT_GT(Chromosome::allocated_leaf_count(), leaves_before);
    Chromosome::collect_garbage();
    EXPECT_EQ(Chromosome::allocated_table_count(), tables_before);
    EXPECT_EQ(Chromosome::allocated_leaf_count(), leaves_before);
}

// A young collection frees the young storage nobody uses, and keeps young leaves that a
// young table names even when the chromosome that made them is gone.
TEST(ChromosomeTest, YoungCollectionFreesOnlyUnusedYoungStorage) {
    Chromosome::collect_garbage();
    const size_t leaves_before = Chromosome::allocated_leaf_count();
    const size_t tables_before = Chromosome::allocated_table_count();
    HaplotypeChunks long_chunks;
    for (uint32_t i = 0; i < 300; ++i)
        long_chunks.push_back(HaplotypeChunk(10 * i, i));
    std::vector<Chromosome> grandchildren;
    std::vector<HaplotypeChunks> expected;
    {
        const Chromosome first(long_chunks);
        const Chromosome second(9);
        std::vector<Chromosome> children;
        std::vector<HaplotypeChunks> child_chunks;
        for (uint32_t k = 1; k < 20; ++k) {
            const std::vector<uint32_t> positions = {k * 100, k * 100 + 35};
            children.emplace_back(first, second, positions);
            child_chunks.push_back(reference_splice(long_chunks, {HaplotypeChunk(0, 9)}, positions));
        }
        // Grandchildren share runs of their parents' new leaves.
        for (uint32_t k = 0; k + 1 < children.size(); k += 3) {
            const std::vector<uint32_t> positions = {k * 100 + 120, 2500};
            grandchildren.emplace_back(children[k], children[k + 1], positions);
            expected.push_back(reference_splice(child_chunks[k], child_chunks[k + 1], positions));
        }
    }
    Chromosome::collect_young_garbage();
    EXPECT_EQ(Chromosome::allocated_table_count(), tables_before + grandchildren.size());
    EXPECT_LT(Chromosome::allocated_leaf_count(), leaves_before + 12 * grandchildren.size());
    for (size_t i = 0; i < grandchildren.size(); ++i)
        EXPECT_EQ(grandchildren[i].haplotype_chunks(), expected[i]) << i;
    grandchildren.clear();
    Chromosome::collect_garbage();
    EXPECT_EQ(Chromosome::allocated_table_count(), tables_before);
    EXPECT_EQ(Chromosome::allocated_leaf_count(), leaves_before);
}

// The ids of a large tracked set lie in blocks that children share with their parents: a
// crossover costs a new block only where it falls among a block's positions.
TEST(ChromosomeTest, LargeTrackedSetsShareTheirIdBlocks) {
    std::vector<uint32_t> positions;
    for (uint32_t k = 0; k < 4096; ++k)
        positions.push_back(1000 * k);
    const TrackedPositions tracked(positions);
    ASSERT_TRUE(chunk_storage::tracked_in_blocks(4096));
    const Chromosome first(1, &tracked);
    const Chromosome second(2, &tracked);
    const size_t leaves_before = Chromosome::allocated_leaf_count();
    // Crossovers inside one block, and at the first position of another.
    const std::vector<uint32_t> crossovers = {1500500, 1510000, 64000 * 40};
    const Chromosome child(first, second, crossovers, &tracked);
    // One new leaf for the chunks, one id block for the block the first two fall in.
    EXPECT_EQ(Chromosome::allocated_leaf_count() - leaves_before, 2u);
    const TrackedIds ids = child.tracked_ids(tracked.id());
    ASSERT_TRUE(ids);
    for (size_t j = 0; j < positions.size(); ++j) {
        const size_t switches = static_cast<size_t>(
            std::upper_bound(crossovers.begin(), crossovers.end(), positions[j]) -
            crossovers.begin());
        ASSERT_EQ(ids[j], switches % 2 == 0 ? 1u : 2u) << "at " << positions[j];
    }
}

// Collections fall due by the bytes made, not by the blocks: a few large blocks of garbage
// are collected as soon as they outweigh the least a collection waits for, however few.
TEST(ChromosomeTest, CollectionFallsDueByBytesMade) {
    Chromosome::collect_garbage();
    const size_t leaves_before = Chromosome::allocated_leaf_count();
    const size_t tables_before = Chromosome::allocated_table_count();
    HaplotypeChunks long_chunks;
    for (uint32_t i = 0; i < 20000; ++i)
        long_chunks.push_back(HaplotypeChunk(10 * i, i));
    // About 160 KB each, in some 80 leaves and one table.
    auto make_garbage = [&](size_t count) {
        for (size_t k = 0; k < count; ++k)
            const Chromosome dropped(long_chunks);
    };
    make_garbage(4); // well below the least a collection waits for
    Chromosome::collect_garbage_if_due();
    EXPECT_GT(Chromosome::allocated_table_count(), tables_before);
    make_garbage(100); // some 16 MB in 8,000 blocks
    Chromosome::collect_garbage_if_due();
    EXPECT_EQ(Chromosome::allocated_table_count(), tables_before);
    EXPECT_EQ(Chromosome::allocated_leaf_count(), leaves_before);
}
