#include "population/Population.hpp"

#include "core/Threads.hpp"
#include "core/Allocation.hpp"

#include <fstream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

Population_ChromosomePairs::Population_ChromosomePairs(const std::string &file_name) {
    if (file_name.empty())
        return;
    std::ifstream is(file_name);
    if (!is)
        throw std::runtime_error("[Population_ChromosomePairs] Unable to open file " + file_name);
    read_text(is);
}

Population_ChromosomePairs::~Population_ChromosomePairs() {
    // Releasing a chromosome counts down its slice table, which lies at a random place:
    // a generation is released on every thread, in ranges small enough that every thread
    // gets some at N = 10,000, and each asks for the tables a few pairs ahead so as not to
    // wait on memory pair by pair.
    constexpr size_t table_distance = 8;
    Threads::parallel_ranges(chromosome_pairs_.size(), 512, [this](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            if (i + table_distance < last) {
                chromosome_pairs_[i + table_distance].first.prefetch();
                chromosome_pairs_[i + table_distance].second.prefetch();
            }
            Chromosome().swap(chromosome_pairs_[i].first);
            Chromosome().swap(chromosome_pairs_[i].second);
        }
    });
}

void Population_ChromosomePairs::allocate_memory() {
    if (chromosome_pair_count_ != 0 &&
        population_size_ > std::numeric_limits<uint64_t>::max() / chromosome_pair_count_)
        throw std::runtime_error("[Population_ChromosomePairs] Too many chromosome pairs: " +
                                 std::to_string(population_size_) + " x " +
                                 std::to_string(chromosome_pair_count_));
    const uint64_t pair_count = population_size_ * chromosome_pair_count_;
    // Every pair owns at least one chunk per chromosome besides its own storage; refusing what
    // exceeds the machine's memory up front keeps a mistyped size from swapping for hours.
    const uint64_t bytes =
        Allocation::checked_bytes("Population_ChromosomePairs", "chromosome pairs", pair_count,
                                  sizeof(ChromosomePair) + 2 * Chromosome::founder_bytes);
    chromosome_pairs_.clear();
    try {
        chromosome_pairs_.resize(static_cast<size_t>(pair_count));
    } catch (const std::bad_alloc &) {
        Allocation::fail("Population_ChromosomePairs", "chromosome pairs", pair_count, bytes,
                         "out of memory");
    } catch (const std::length_error &) {
        Allocation::fail("Population_ChromosomePairs", "chromosome pairs", pair_count, bytes,
                         "more than a vector can hold");
    }
}

// The iterators and ranges hand out non-const pointers (their types are shared by both forms);
// the read-only forms give them to readers only.

ChromosomePairRangeIterator Population_ChromosomePairs::begin() {
    return ChromosomePairRangeIterator(
        chromosome_pairs_.empty() ? nullptr : chromosome_pairs_.data(), chromosome_pair_count_);
}

ChromosomePairRangeIterator Population_ChromosomePairs::begin() const {
    return const_cast<Population_ChromosomePairs *>(this)->begin();
}

ChromosomePairRangeIterator Population_ChromosomePairs::end() {
    return ChromosomePairRangeIterator(
        chromosome_pairs_.empty() ? nullptr : chromosome_pairs_.data() + chromosome_pairs_.size(),
        0);
}

ChromosomePairRangeIterator Population_ChromosomePairs::end() const {
    return const_cast<Population_ChromosomePairs *>(this)->end();
}

ChromosomePairRange Population_ChromosomePairs::chromosome_pair_range(uint64_t index) {
    if (chromosome_pairs_.empty())
        return ChromosomePairRange();
    ChromosomePair *first = chromosome_pairs_.data() + index * chromosome_pair_count_;
    return ChromosomePairRange(first, first + chromosome_pair_count_);
}

ChromosomePairRange Population_ChromosomePairs::chromosome_pair_range(uint64_t index) const {
    return const_cast<Population_ChromosomePairs *>(this)->chromosome_pair_range(index);
}
