// The table builder: how a splice, an extraction or a list read chunk by chunk assembles a new
// slice table from runs of existing leaves and new chunks, and the merge rule that decides
// which runs are shared and which are copied.

#include "genome/ChromosomeInternals.hpp"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace chunk_storage {

MergeRule merge_rule_for(uint64_t chunk_count) {
    const double scaled = 0.72 * std::sqrt(static_cast<double>(chunk_count));
    const uint32_t merge_below = scaled <= 8    ? 8
                                 : scaled >= 64 ? 64
                                                : static_cast<uint32_t>(scaled + 0.5);
    return MergeRule{merge_below, 4 * merge_below};
}
static_assert(4 * 64 <= leaf_capacity, "a merge rule's capacity fits a leaf");

void TableBuilder::append_part(const Slice &slice, uint32_t from, uint32_t to,
                               const uint32_t *first_position) {
    append(slice.leaf,
           first_position ? *first_position
           : from == 0    ? slice.first_position
                          : slice.chunks()[from].position,
           slice.begin + from, slice.begin + to, slice.leaf_stamp);
}

// Neighbours inside one table were merged when it was built, so only the first of the run may
// need merging with what comes before; the rest are taken as they are (merging is for sharing
// only: the chunks are the same either way).
void TableBuilder::append_slices(const Slice *first, const Slice *last) {
    if (first == last)
        return;
    append(first->leaf, first->first_position, first->begin, first->end, first->leaf_stamp);
    ++first;
    if (staged_ == 0) {
        for (const Slice *slice = first; slice != last; ++slice)
            chunk_count_ += slice->size();
        slices_.insert(slices_.end(), first, last);
        return;
    }
    for (; first != last; ++first)
        append(first->leaf, first->first_position, first->begin, first->end, first->leaf_stamp);
}

void TableBuilder::append_chunk(const HaplotypeChunk &chunk) {
    if (staged_ == capacity_)
        flush();
    stage(&chunk, 1);
}

SliceTable *TableBuilder::finish(uint32_t tracked_count, const uint32_t *last_position) {
    if (staged_ != 0)
        flush();
    SliceTable *table = nullptr;
    if (!slices_.empty())
        table = make_table(slices_.data(), static_cast<uint32_t>(slices_.size()), chunk_count_,
                           new_leaves_.data(), new_leaves_.size(), tracked_count, last_position);
    new_leaves_.clear();
    return table;
}

void TableBuilder::abandon() {
    for (Leaf *leaf : new_leaves_)
        free_leaf(leaf);
    new_leaves_.clear();
    clear();
}

// The chunks [begin, end) of leaf, the first at first_position. Taken as fields rather than as
// a Slice: a slice assembled on the stack and copied whole is read back before its parts reach
// the cache, which stalls behind the stores that fill new leaves.
void TableBuilder::append(const Leaf *leaf, uint32_t first_position, uint32_t begin, uint32_t end,
                          uint8_t leaf_stamp) {
    const uint32_t size = end - begin;
    if (staged_ != 0) {
        if ((staged_ < merge_below_ || size < merge_below_) && staged_ + size <= capacity_) {
            stage(leaf->chunks() + begin, size, first_position);
            return;
        }
        flush();
    } else if (!slices_.empty()) {
        const uint32_t last_size = slices_.back().size();
        // A short piece after a long slice merges with what follows instead (see
        // MergeRule).
        if (last_size < merge_below_ && last_size + size <= capacity_) {
            unstage_last();
            stage(leaf->chunks() + begin, size, first_position);
            return;
        }
    }
    push_slice(leaf, first_position, begin, end, leaf_stamp);
}

void TableBuilder::push_slice(const Leaf *leaf, uint32_t first_position, uint32_t begin,
                              uint32_t end, uint8_t leaf_stamp) {
    chunk_count_ += end - begin;
    Slice &slice = slices_.emplace_back();
    slice.leaf = leaf;
    slice.first_position = first_position;
    slice.begin = static_cast<uint8_t>(begin);
    slice.leaf_stamp = leaf_stamp;
    slice.end = static_cast<uint16_t>(end);
}

void TableBuilder::stage(const HaplotypeChunk *chunks, uint32_t count) {
    std::memcpy(static_cast<void *>(staging_ + staged_), chunks, count * sizeof(HaplotypeChunk));
    staged_ += count;
}

// The same, the first chunk starting at first_position (a run's start, see Slice).
void TableBuilder::stage(const HaplotypeChunk *chunks, uint32_t count, uint32_t first_position) {
    const uint32_t first = staged_;
    stage(chunks, count);
    staging_[first].position = first_position;
}

// Moves the last slice's chunks back into the staging area, to be merged.
void TableBuilder::unstage_last() {
    const Slice last = slices_.back();
    slices_.pop_back();
    chunk_count_ -= last.size();
    if (is_new(last.leaf)) {
        // A leaf this builder made a moment ago and nobody shares: free it again.
        Leaf *leaf = new_leaves_.back();
        new_leaves_.pop_back();
        stage(last.chunks(), last.size(), last.first_position);
        free_leaf(leaf);
        return;
    }
    stage(last.chunks(), last.size(), last.first_position);
}

void TableBuilder::flush() {
    Leaf *leaf = make_leaf(staging_, staged_);
    new_leaves_.push_back(leaf);
    push_slice(leaf, staging_[0].position, 0, staged_, young_stamp());
    staged_ = 0;
}

TableBuilder &thread_builder() {
    thread_local TableBuilder builder;
    return builder;
}

namespace {

// Appends the chunks of [first, last) of table, the first starting at first_position if that
// is given; a piece that starts where its slice starts is taken without reading its leaf.
void append_range(TableBuilder &builder, const SliceTable &table, Place first, Place last,
                  const uint32_t *first_position = nullptr) {
    const Slice *slices = table.slices();
    if (first.slice == last.slice) {
        if (last.offset > first.offset)
            builder.append_part(slices[first.slice], first.offset, last.offset, first_position);
        return;
    }
    const Slice &head = slices[first.slice];
    builder.append_part(head, first.offset, head.size(), first_position);
    builder.append_slices(slices + first.slice + 1, slices + last.slice);
    if (last.offset != 0)
        builder.append_part(slices[last.slice], 0, last.offset);
}

} // namespace

uint32_t append_extraction(TableBuilder &builder, const SliceTable *table, uint32_t position_begin,
                           uint32_t position_end, uint32_t from_slice, RunEnd *run_end) {
    if (!table)
        throw std::runtime_error("[Chromosome::extract_haplotype_chunks()] Blech.");
    if (from_slice > 0 && table->slices()[from_slice - 1].first_position >= position_begin)
        from_slice = 0;
    const Place end{table->size, 0};
    const Place first = lower_bound(*table, position_begin, from_slice);
    // An end before the beginning selects no existing chunk (rather than a reversed range).
    const Place last =
        position_end <= position_begin ? first : lower_bound(*table, position_end, first.slice);
    // A chunk that starts a slice has its position in the table: no need to read the leaf.
    const uint32_t first_position = first == end ? 0
                                    : first.offset == 0
                                        ? table->slices()[first.slice].first_position
                                        : chunk_at(*table, first).position;
    // A range that starts inside the stretch of the chunk before is taken from that chunk on,
    // starting at position_begin, without a new leaf.
    const bool inside_stretch = first == end || position_begin < first_position;
    if (inside_stretch && first.slice == 0 && first.offset == 0)
        throw std::runtime_error("[Chromosome::extract_haplotype_chunks()] Blech.");
    Place start = inside_stretch ? place_before(*table, first) : first;
    const uint32_t *start_position = inside_stretch ? &position_begin : nullptr;
    if (run_end) {
        if (run_end->table && start != last && chunk_at(*table, start).id == run_end->id()) {
            start = place_after(*table, start);
            start_position = nullptr;
        }
        if (start != last) {
            const Place last_chunk = place_before(*table, last);
            *run_end =
                RunEnd{table, last_chunk, start_position && last_chunk == start, position_begin};
        }
    }
    append_range(builder, *table, start, last, start_position);
    return last.slice;
}

} // namespace chunk_storage
