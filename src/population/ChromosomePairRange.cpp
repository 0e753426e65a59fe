/*
 * Builds one organism's chromosome pairs in place, either as a founder carrying two ids or as a
 * child spliced from two parents at crossover positions. The child can be made in one call, or in
 * two halves: draw_crossovers only fills position lists and leaves the chromosomes alone, then
 * splice_child consumes those lists. Both routes end in splice_pair, and both take generators[0]
 * before generators[1] for each pair in turn. The range owns no chromosomes; it reads and writes
 * through its two pointers, so the array behind them must outlive it.
 */
#include "population/ChromosomePairRange.hpp"

#include "random/RandomStream.hpp"
#include "recombination/RecombinationPositionGenerator.hpp"

#include <algorithm>
#include <stdexcept>

// Order within a pair counts: the same two chromosomes held as first and second in one range and
// swapped in the other compare unequal. Two empty ranges are equal.
bool ChromosomePairRange::equals(const ChromosomePairRange &other) const {
    // Must come first, since the loop indexes other by this range's size.
    if (size() != other.size())
        return false;
    for (size_t index = 0; index < size(); ++index)
        if (begin_[index].first != other.begin_[index].first ||
            begin_[index].second != other.begin_[index].second)
            return false;
    return true;
}

void ChromosomePairRange::create_child(uint32_t id1, uint32_t id2) {
    for (size_t index = 0; index < size(); ++index) {
        // The index within the range doubles as the chromosome pair index, so the range has to
        // start at the organism's first pair.
        const TrackedPositions *tracked = Chromosome::tracked_positions(index);
        begin_[index].first = Chromosome(id1, tracked);
        begin_[index].second = Chromosome(id2, tracked);
    }
}

void ChromosomePairRange::create_child(const ChromosomePairRange &parent1,
                                       const ChromosomePairRange &parent2,
                                       const RecombinationPositionGeneratorPtrs &generators) {
    // Runs before the first draw, so refused arguments use up no random numbers and leave the
    // child untouched.
    check_child(parent1, parent2, generators);
    for (size_t index = 0; index < size(); ++index) {
        // Both generators draw before any splicing, pair by pair.
        const std::vector<uint32_t> positions1 = generators[0]->get_positions(index);
        const std::vector<uint32_t> positions2 = generators[1]->get_positions(index);
        splice_pair(index, parent1[index], parent2[index], positions1, positions2);
    }
}

void ChromosomePairRange::draw_crossovers(const ChromosomePairRange &parent1,
                                          const ChromosomePairRange &parent2,
                                          const RecombinationPositionGeneratorPtrs &generators,
                                          std::vector<std::vector<uint32_t>> &positions) const {
    // The flat draws, cut into one list per meiosis.
    std::vector<uint32_t> flat;
    // The leading 0 is the start of the first list, so list k spans ends[k] to ends[k + 1]. Two
    // pairs give four lists and five entries here.
    std::vector<size_t> ends{0};
    draw_crossovers(parent1, parent2, generators, flat, ends);
    positions.resize(2 * size());
    for (size_t list = 0; list < positions.size(); ++list)
        positions[list].assign(flat.begin() + static_cast<std::ptrdiff_t>(ends[list]),
                               flat.begin() + static_cast<std::ptrdiff_t>(ends[list + 1]));
}

void ChromosomePairRange::draw_crossovers(const ChromosomePairRange &parent1,
                                          const ChromosomePairRange &parent2,
                                          const RecombinationPositionGeneratorPtrs &generators,
                                          std::vector<uint32_t> &positions,
                                          std::vector<size_t> &list_ends) const {
    Random::RandomStream single;
    draw_crossovers(parent1, parent2, generators, positions, list_ends, single);
}

void ChromosomePairRange::draw_crossovers(const ChromosomePairRange &parent1,
                                          const ChromosomePairRange &parent2,
                                          const RecombinationPositionGeneratorPtrs &generators,
                                          std::vector<uint32_t> &positions,
                                          std::vector<size_t> &list_ends,
                                          Random::RandomStream &stream) const {
    check_child(parent1, parent2, generators);
    // The buffers may already hold other children's lists, so their lengths are kept to cut back
    // to on failure.
    const size_t positions_before = positions.size();
    const size_t lists_before = list_ends.size();
    try {
        for (size_t index = 0; index < size(); ++index) {
            generators[0]->draw_positions(index, positions, stream);
            // Pushed even when nothing was drawn: with 10 positions already held, draws of 2 and
            // then 0 push 12 and 12, and the repeated end marks an empty list.
            list_ends.push_back(positions.size());
            generators[1]->draw_positions(index, positions, stream);
            list_ends.push_back(positions.size());
        }
    } catch (...) {
        // A failed draw leaves no part of this child's lists behind.
        positions.resize(positions_before);
        list_ends.resize(lists_before);
        throw;
    }
}

// Checks nothing itself: it relies on the parents having passed check_child in draw_crossovers,
// and on positions holding two lists per pair.
void ChromosomePairRange::splice_child(const ChromosomePairRange &parent1,
                                       const ChromosomePairRange &parent2,
                                       const std::vector<std::vector<uint32_t>> &positions) {
    for (size_t index = 0; index < size(); ++index)
        splice_pair(index, parent1[index], parent2[index], positions[2 * index],
                    positions[2 * index + 1]);
}

void ChromosomePairRange::prefetch_chunks() const {
    for (const ChromosomePair &pair : *this) {
        pair.first.prefetch();
        pair.second.prefetch();
    }
}

void ChromosomePairRange::prefetch_tables() const {
    for (const ChromosomePair &pair : *this) {
        pair.first.prefetch_table();
        pair.second.prefetch_table();
    }
}

// Shared by create_child and draw_crossovers, so its messages name create_child in either case.
void ChromosomePairRange::check_child(const ChromosomePairRange &parent1,
                                      const ChromosomePairRange &parent2,
                                      const RecombinationPositionGeneratorPtrs &generators) const {
    if (parent1.size() != parent2.size())
        throw std::runtime_error(
            "[ChromosomePairRange::create_child()] Parents chromosome counts differ.");
    if (parent1.size() != size())
        throw std::runtime_error(
            "[ChromosomePairRange::create_child()] Parents chromosome counts differ from child.");
    // Has to precede the null check, which reads both elements.
    if (generators.size() != 2)
        throw std::runtime_error(
            "[ChromosomePairRange::create_child()] Recombination position generator count != 2.");
    if (!generators[0] || !generators[1])
        throw std::runtime_error(
            "[ChromosomePairRange::create_child()] Null recombination position generator.");
}

void ChromosomePairRange::splice_pair(size_t index, const ChromosomePair &from1,
                                      const ChromosomePair &from2,
                                      const std::vector<uint32_t> &positions1,
                                      const std::vector<uint32_t> &positions2) {
    // Both gametes exist before the child changes, so a child that is also a parent still
    // reads its old chromosomes.
    const TrackedPositions *tracked = Chromosome::tracked_positions(index);
    Chromosome gamete1(from1.first, from1.second, positions1, tracked);
    Chromosome gamete2(from2.first, from2.second, positions2, tracked);
    // Swapping hands the old chromosomes to the locals, which release them on return. Only pair
    // index of the parents is read here, so pairs replaced earlier are not needed again.
    begin_[index].first.swap(gamete1);
    begin_[index].second.swap(gamete2);
}

ChromosomePairRangeIterator &ChromosomePairRangeIterator::operator++() {
    // With step 0 the iterator would stay in place and a loop waiting for the end would not
    // finish.
    if (step_ == 0)
        throw std::runtime_error(
            "[ChromosomePairRangeIterator::operator++()] Step not initialized properly.");
    // Both ends move by one organism: with step 3, pairs 0 to 2 give way to pairs 3 to 5.
    range_.step(static_cast<std::ptrdiff_t>(step_));
    return *this;
}
