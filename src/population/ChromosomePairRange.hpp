#ifndef VARSK_POPULATION_CHROMOSOMEPAIRRANGE_HPP
#define VARSK_POPULATION_CHROMOSOMEPAIRRANGE_HPP

// A light view of one organism's chromosome pairs inside a population's flat array, and the
// iterator that walks the array organism by organism. The range also makes founders and
// children (meiosis with crossovers from two recombination position generators).

#include "genome/Chromosome.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class RecombinationPositionGenerator;
using RecombinationPositionGeneratorPtr = std::shared_ptr<RecombinationPositionGenerator>;
using RecombinationPositionGeneratorPtrs = std::vector<RecombinationPositionGeneratorPtr>;
namespace Random {
class RandomStream;
}

using ChromosomePair = std::pair<Chromosome, Chromosome>;
using ChromosomePairs = std::vector<ChromosomePair>;

class ChromosomePairRange {
public:
    ChromosomePairRange() = default;
    ChromosomePairRange(ChromosomePair *begin, ChromosomePair *end) : begin_(begin), end_(end) {}
    explicit ChromosomePairRange(ChromosomePairs &pairs)
        : begin_(pairs.empty() ? nullptr : pairs.data()),
          end_(pairs.empty() ? nullptr : pairs.data() + pairs.size()) {}

    ChromosomePair *begin() { return begin_; }
    ChromosomePair *end() { return end_; }
    const ChromosomePair *begin() const { return begin_; }
    const ChromosomePair *end() const { return end_; }
    size_t size() const { return static_cast<size_t>(end_ - begin_); }

    ChromosomePair &operator[](size_t index) { return begin_[index]; }
    const ChromosomePair &operator[](size_t index) const { return begin_[index]; }

    /// Moves both ends forward by n pairs.
    void step(std::ptrdiff_t n) {
        begin_ += n;
        end_ += n;
    }

    /// Same size and equal pairs position by position.
    bool equals(const ChromosomePairRange &other) const;

    /// Makes this organism a founder: every pair becomes { (0,id1) }, { (0,id2) }.
    void create_child(uint32_t id1, uint32_t id2);
    /// Makes this organism the child of parent1 (gamete through generators[0], into the first
    /// chromosomes) and parent2 (generators[1], into the second chromosomes).
    void create_child(const ChromosomePairRange &parent1, const ChromosomePairRange &parent2,
                      const RecombinationPositionGeneratorPtrs &generators);

    /// The first half of create_child with generators: its checks and its draws, in its
    /// order, into positions (element 2 i for parent1's pair i, 2 i + 1 for parent2's).
    void draw_crossovers(const ChromosomePairRange &parent1, const ChromosomePairRange &parent2,
                         const RecombinationPositionGeneratorPtrs &generators,
                         std::vector<std::vector<uint32_t>> &positions) const;
    /// The same draws, with every list appended to positions and the end of each in positions
    /// pushed onto list_ends, so that many children's lists can share one buffer. When a draw
    /// throws, both are left as they were.
    void draw_crossovers(const ChromosomePairRange &parent1, const ChromosomePairRange &parent2,
                         const RecombinationPositionGeneratorPtrs &generators,
                         std::vector<uint32_t> &positions, std::vector<size_t> &list_ends) const;
    /// The same, drawing from stream.
    void draw_crossovers(const ChromosomePairRange &parent1, const ChromosomePairRange &parent2,
                         const RecombinationPositionGeneratorPtrs &generators,
                         std::vector<uint32_t> &positions, std::vector<size_t> &list_ends,
                         Random::RandomStream &stream) const;
    /// The second half: splices the parents at positions from draw_crossovers.
    void splice_child(const ChromosomePairRange &parent1, const ChromosomePairRange &parent2,
                      const std::vector<std::vector<uint32_t>> &positions);
    /// Asks the memory system for the slice tables of every pair of the range, ahead of
    /// splicing: prefetch_chunks() first, prefetch_tables() a while later.
    void prefetch_chunks() const;
    void prefetch_tables() const;

private:
    void check_child(const ChromosomePairRange &parent1, const ChromosomePairRange &parent2,
                     const RecombinationPositionGeneratorPtrs &generators) const;
    void splice_pair(size_t index, const ChromosomePair &from1, const ChromosomePair &from2,
                     const std::vector<uint32_t> &positions1,
                     const std::vector<uint32_t> &positions2);

    ChromosomePair *begin_ = nullptr;
    ChromosomePair *end_ = nullptr;
};

class ChromosomePairRangeIterator {
public:
    /// Step 0 marks an end iterator, which cannot be incremented.
    ChromosomePairRangeIterator(ChromosomePair *first, uint64_t step)
        : range_(first, first ? first + step : nullptr), step_(step) {}

    ChromosomePairRange &operator*() { return range_; }
    const ChromosomePairRange &operator*() const { return range_; }
    ChromosomePairRange *operator->() { return &range_; }
    const ChromosomePairRange *operator->() const { return &range_; }

    ChromosomePairRangeIterator &operator++();

    bool operator==(const ChromosomePairRangeIterator &other) const {
        return range_.begin() == other.range_.begin();
    }
    bool operator!=(const ChromosomePairRangeIterator &other) const { return !(*this == other); }

private:
    ChromosomePairRange range_;
    uint64_t step_;
};

#endif
