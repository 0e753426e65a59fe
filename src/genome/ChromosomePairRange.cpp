/*
 * Compares ranges of chromosome pairs and fills a child's range in place, either from two founder
 * ids or by splicing the pairs of two parents. Pairs are matched by index, and the child's slots
 * must already exist, since nothing here resizes a range. Generator 0 cuts parent1 into each
 * pair's first chromosome, generator 1 cuts parent2 into the second.
 */
#include "genome/ChromosomePairRange.hpp"

#include "recombination/RecombinationPositionGenerator.hpp"

#include <stdexcept>

bool ChromosomePairRange::equals(const ChromosomePairRange &other) const {
    // Compared first, so that the loop never indexes past the shorter range; two empty ranges are
    // equal.
    if (size() != other.size())
        return false;
    for (size_t index = 0; index < size(); ++index)
        if (begin_[index].first != other.begin_[index].first ||
            begin_[index].second != other.begin_[index].second)
            return false;
    return true;
}

void ChromosomePairRange::create_child(uint32_t id1, uint32_t id2) {
    // One chunk at position 0 replaces whatever each chromosome held: ids 4 and 5 give every pair
    // the lists {(0, 4)} and {(0, 5)}.
    for (ChromosomePair &pair : *this) {
        pair.first.haplotype_chunks().assign(1, HaplotypeChunk(0, id1));
        pair.second.haplotype_chunks().assign(1, HaplotypeChunk(0, id2));
    }
}

void ChromosomePairRange::create_child(const ChromosomePairRange &parent1,
                                       const ChromosomePairRange &parent2,
                                       const RecombinationPositionGeneratorPtrs &generators) {
    // Every check comes before the first draw and the first swap, so a rejected call leaves the
    // child unchanged.
    if (parent1.size() != parent2.size())
        throw std::runtime_error(
            "[ChromosomePairRange::create_child()] Parents chromosome counts differ.");
    if (parent1.size() != size())
        throw std::runtime_error(
            "[ChromosomePairRange::create_child()] Parents chromosome counts differ from child.");
    if (generators.size() != 2)
        throw std::runtime_error(
            "[ChromosomePairRange::create_child()] Recombination position generator count != 2.");
    if (!generators[0] || !generators[1])
        throw std::runtime_error(
            "[ChromosomePairRange::create_child()] Null recombination position generator.");

    for (size_t index = 0; index < size(); ++index) {
        // Both generators draw before any splicing, pair by pair.
        const std::vector<uint32_t> positions1 = generators[0]->get_positions(index);
        const std::vector<uint32_t> positions2 = generators[1]->get_positions(index);
        const ChromosomePair &from1 = parent1[index];
        const ChromosomePair &from2 = parent2[index];
        // Both gametes exist before the child changes, so a child that is also a parent
        // still reads its old chromosomes.
        Chromosome gamete1(from1.first, from1.second, positions1);
        Chromosome gamete2(from2.first, from2.second, positions2);
        // Swapping hands over the finished chunk lists; the child's old ones go away with the
        // gametes when the iteration ends.
        begin_[index].first.haplotype_chunks().swap(gamete1.haplotype_chunks());
        begin_[index].second.haplotype_chunks().swap(gamete2.haplotype_chunks());
    }
}

ChromosomePairRangeIterator &ChromosomePairRangeIterator::operator++() {
    // A zero step would leave the range in place, and a loop advancing to an end would never reach
    // it.
    if (step_ == 0)
        throw std::runtime_error(
            "[ChromosomePairRangeIterator::operator++()] Step not initialized properly.");
    range_.step(static_cast<std::ptrdiff_t>(step_));
    return *this;
}
