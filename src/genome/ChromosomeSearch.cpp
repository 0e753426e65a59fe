// Searches by position inside a slice table: the first chunk at or after a position, the last
// one at or before it, and the ids at a run of ascending positions. Each search finds its
// slice by the slices' first positions and reads only the one leaf it lands in.

#include "genome/ChromosomeInternals.hpp"

#include <algorithm>

namespace chunk_storage {

namespace {

// The offset of the first chunk of the slice with position >= position (size when there is
// none), given that the slice's first chunk lies below position: a gallop from the
// interpolated guess, then a bisection of what is left.
uint32_t lower_bound_in_slice(const Slice &slice, uint32_t end, uint32_t position) {
    const HaplotypeChunk *chunks = slice.chunks();
    const uint32_t size = slice.size();
    // chunks[below].position < position; chunks[above].position >= position or above == size
    uint32_t below = 0;
    uint32_t above = size;
    const uint32_t guess = std::max<uint32_t>(1, interpolate(slice, end, position));
    if (guess < size) {
        uint32_t step = 2;
        if (chunks[guess].position < position) {
            below = guess;
            while (below + step < size && chunks[below + step].position < position) {
                below += step;
                step *= 2;
            }
            above = std::min(size, below + step);
        } else {
            above = guess;
            while (above - below > step && chunks[above - step].position >= position) {
                above -= step;
                step *= 2;
            }
            below = above > step ? std::max(below, above - step) : below;
        }
    }
    const HaplotypeChunk *found = std::lower_bound(
        chunks + below + 1, chunks + above, position,
        [](const HaplotypeChunk &chunk, uint32_t value) { return chunk.position < value; });
    return static_cast<uint32_t>(found - chunks);
}

// The offset of the last chunk of slice index at or before position, given that the slice
// starts at or before it.
uint32_t last_offset_at_or_before(const SliceTable &table, uint32_t index, uint32_t position) {
    const Slice &slice = table.slices()[index];
    if (position == position_max)
        return slice.size() - 1;
    return lower_bound_in_slice(slice, span_end(table, index), position + 1) - 1;
}

} // namespace

Place lower_bound(const SliceTable &table, uint32_t position, uint32_t from_slice) {
    if (position > table.last_position)
        return Place{table.size, 0};
    const Slice *slices = table.slices();
    const Slice *after = std::lower_bound(
        slices + from_slice, slices + table.size, position,
        [](const Slice &slice, uint32_t value) { return slice.first_position < value; });
    const uint32_t k = static_cast<uint32_t>(after - slices);
    if (k == 0)
        return Place{0, 0};
    // Slice k - 1 starts below position: the chunk is inside it or starts slice k.
    const Slice &slice = slices[k - 1];
    const uint32_t offset = lower_bound_in_slice(slice, span_end(table, k - 1), position);
    if (offset == slice.size())
        return Place{k, 0};
    return Place{k - 1, offset};
}

bool last_at_or_before(const SliceTable &table, uint32_t position, Place &place) {
    const Slice *slices = table.slices();
    const Slice *after = std::upper_bound(
        slices, slices + table.size, position,
        [](uint32_t value, const Slice &slice) { return value < slice.first_position; });
    if (after == slices)
        return false;
    const Slice &slice = after[-1];
    const HaplotypeChunk *chunks = slice.chunks();
    const HaplotypeChunk *found = std::upper_bound(chunks + 1, chunks + slice.size(),
                                                   HaplotypeChunk(position), ComparePosition());
    place =
        Place{static_cast<uint32_t>(after - slices) - 1, static_cast<uint32_t>(found - chunks) - 1};
    return true;
}

bool find_ids_in(const SliceTable *table_pointer, const uint32_t *positions, size_t position_count,
                 uint32_t *ids, size_t stride) {
    if (position_count == 0)
        return true;
    if (!table_pointer || table_pointer->slices()[0].first_position > positions[0])
        return false;
    const SliceTable &table = *table_pointer;
    const Slice *const slices = table.slices();
    uint32_t index = 0;
    uint32_t offset = last_offset_at_or_before(table, 0, positions[0]);
    for (size_t j = 0; j < position_count; ++j) {
        const uint32_t position = positions[j];
        if (index + 1 < table.size && slices[index + 1].first_position <= position) {
            // Another slice: the last one starting at or before the position.
            index = static_cast<uint32_t>(std::upper_bound(slices + index + 1, slices + table.size,
                                                           position,
                                                           [](uint32_t value, const Slice &slice) {
                                                               return value < slice.first_position;
                                                           }) -
                                          slices - 1);
            offset = last_offset_at_or_before(table, index, position);
        } else {
            // The same slice: loci denser than chunks move on a step or two, sparser ones search.
            const Slice &slice = slices[index];
            const HaplotypeChunk *chunks = slice.chunks();
            const uint32_t size = slice.size();
            if (offset + 1 < size && chunks[offset + 1].position <= position) {
                ++offset;
                if (offset + 1 < size && chunks[offset + 1].position <= position)
                    offset = last_offset_at_or_before(table, index, position);
            }
        }
        ids[j * stride] = slices[index].chunks()[offset].id;
    }
    return true;
}

} // namespace chunk_storage
