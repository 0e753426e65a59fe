// Sizes that no machine can hold: population storage, dump headers and genotype vectors
// are refused with a message naming what was being allocated, before any allocation.

#include "core/Allocation.hpp"
#include "PopulationTestSupport.hpp"
#include "population/Population.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

using population_test::error_of;

namespace {

// compare clips the range to the text's length, so a text shorter than the prefix gives false and
// does not throw.
bool starts_with(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(Allocation, RefusesOverflowAndMoreThanTheMachineHas) {
    // The limit below is derived from this figure and would mean nothing if it were 0.
    ASSERT_GT(Allocation::physical_memory(), 0u);
    EXPECT_EQ(Allocation::checked_bytes("Who", "things", 1000, 8), 8000u);
    EXPECT_EQ(error_of([] {
                  Allocation::checked_bytes("Who", "things", std::numeric_limits<uint64_t>::max(),
                                            2);
              }),
              "[Who] Unable to allocate 18446744073709551615 things: the size overflows");
    // One item more than a quarter of the memory, at 4 bytes each, exceeds the total by at most 4
    // bytes without overflowing. This reaches the memory check and not the overflow check.
    const std::string beyond = error_of([] {
        Allocation::checked_bytes("Who", "things", Allocation::physical_memory() / 4 + 1, 4);
    });
    EXPECT_TRUE(starts_with(beyond, "[Who] Unable to allocate ")) << beyond;
    // The figures depend on the machine, so only the fixed parts of the message are compared.
    EXPECT_NE(beyond.find("more than the machine's memory of"), std::string::npos) << beyond;
}

TEST(Allocation, PopulationTooLargeForMemoryIsRefusedByName) {
    // The second case multiplies out to 4 x 10^9 x 50000 = 2 x 10^14 pairs. In the third the
    // product itself exceeds 64 bits, so it must be caught before any size in bytes can be worked
    // out.
    const struct {
        uint64_t population_size;
        uint64_t chromosome_pair_count;
        std::string message_start;
    } cases[] = {
        {1000000000000ull, 1,
         "[Population_ChromosomePairs] Unable to allocate 1000000000000 chromosome pairs ("},
        {4000000000ull, 50000,
         "[Population_ChromosomePairs] Unable to allocate 200000000000000 "
         "chromosome pairs ("},
        {std::numeric_limits<uint64_t>::max() / 2, 3,
         "[Population_ChromosomePairs] Too many chromosome pairs: "},
    };
    for (const auto &c : cases) {
        Population::Config config;
        config.population_size = c.population_size;
        config.chromosome_pair_count = c.chromosome_pair_count;
        // The sizes alone must cause the refusal, so the other arguments stay empty.
        const std::string message =
            error_of([&] { Population::create_populations({config}, {}, {}, {}); });
        EXPECT_TRUE(starts_with(message, c.message_start)) << message;
    }
}

TEST(Allocation, DumpHeaderPromisingMoreThanTheTextIsRefused) {
    // The first of these was found by fuzzing: a pair count of 10^16 in a 100-byte dump.
    const struct {
        std::string text;
        // Counts appear as parsed numbers: the leading zeros of the third text are gone from its
        // message.
        std::string message;
    } cases[] = {
        {"population_size 2\nchromosome_pair_count 9999999999999992\n9999\n+ { (0,0) }\n",
         "[Population::read_text] Population size 2 with chromosome pair count "
         "9999999999999992 exceeds what the text holds."},
        {"population_size 1000000\nchromosome_pair_count 1\n\n+ { (0,0) }\n- { (0,1) }\n\n",
         "[Population::read_text] Population size 1000000 with chromosome pair count 1 "
         "exceeds what the text holds."},
        // Found by fuzzing: organisms without pairs still take a line each; 2 * 10^9 of them
        // were read one empty line at a time.
        {"population_size 000000000000000000000000000002092769365\nchromosome_pair_count 0\n",
         "[Population::read_text] Population size 2092769365 with chromosome pair count 0 "
         "exceeds what the text holds."},
        {"population_size 3\nchromosome_pair_count 1",
         "[Population::read_text] Population size 3 with chromosome pair count 1 exceeds what "
         "the text holds."},
    };
    for (const auto &c : cases) {
        std::istringstream in(c.text);
        // A new object for each text, so nothing left by a refused read can affect the next one.
        Population_ChromosomePairs population;
        EXPECT_EQ(error_of([&] { in >> population; }), c.message);
    }
    // The smallest texts of pairs and of organisms without pairs still read.
    for (const char *text : {"population_size 3\nchromosome_pair_count 0\n\n\n\n",
                             "population_size 3\nchromosome_pair_count 1\n\n+{}\n-{}\n\n+{}\n-{}\n"
                             "\n+{}\n-{}"}) {
        std::istringstream in(text);
        Population_ChromosomePairs population;
        // error_of returns this text when nothing was thrown. It guards against a size check so
        // strict that it refuses texts which do hold what their header promises.
        EXPECT_EQ(error_of([&] { in >> population; }), "<no error>") << text;
        EXPECT_EQ(population.population_size(), 3u);
    }
    // The shortest text with a pair: empty chromosomes and no newline after the last one. A check
    // that counted on a closing newline would refuse it.
    std::istringstream in("population_size 1\nchromosome_pair_count 1\n\n+{}\n-{}");
    Population_ChromosomePairs population;
    EXPECT_EQ(error_of([&] { in >> population; }), "<no error>");
    EXPECT_EQ(population.population_size(), 1u);
}

} // namespace
