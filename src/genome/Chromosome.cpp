// The operations of a chromosome on its chunk list: making founders and splicing children,
// copying, walking, looking up and changing chunks, extracting ranges, prefetching, and the
// text forms of chunks and chromosomes.

#include "genome/ChromosomeInternals.hpp"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

using chunk_storage::append_extraction;
using chunk_storage::build_table;
using chunk_storage::chunk_at;
using chunk_storage::fill_founder_ids;
using chunk_storage::fill_tracked_ids;
using chunk_storage::find_ids_in;
using chunk_storage::free_leaf;
using chunk_storage::interpolate;
using chunk_storage::last_at_or_before;
using chunk_storage::Leaf;
using chunk_storage::leaf_capacity;
using chunk_storage::make_leaf;
using chunk_storage::make_table;
using chunk_storage::merge_rule_for;
using chunk_storage::Place;
using chunk_storage::position_max;
using chunk_storage::RunEnd;
using chunk_storage::Slice;
using chunk_storage::SliceTable;
using chunk_storage::span_end;
using chunk_storage::TableBuilder;
using chunk_storage::tracked_count_of;
using chunk_storage::young_stamp;

std::ostream &operator<<(std::ostream &os, const HaplotypeChunk &chunk) {
    return os << '(' << chunk.position << ',' << chunk.id << ')';
}

namespace {

// Reads an unsigned number; notes a leading sign, which the stream would accept for an
// unsigned type ("-1" wrapping to the largest value).
std::istream &read_unsigned(std::istream &is, uint32_t &value, bool &signed_text) {
    if (is >> std::ws) {
        const int next = is.peek();
        signed_text = signed_text || next == '-' || next == '+';
    }
    return is >> value;
}

} // namespace

std::istream &operator>>(std::istream &is, HaplotypeChunk &chunk) {
    char open = 0;
    char comma = 0;
    char close = 0;
    uint32_t position = 0;
    uint32_t id = 0;
    bool signed_text = false;
    is >> open;
    read_unsigned(is, position, signed_text) >> comma;
    read_unsigned(is, id, signed_text) >> close;
    if (!is)
        return is;
    if (open != '(' || comma != ',' || close != ')' || signed_text)
        throw std::runtime_error("[operator>>(HaplotypeChunk)] Invalid format.");
    chunk = HaplotypeChunk(position, id);
    return is;
}

namespace {

std::atomic<bool> merging_neighbours{true};

} // namespace

bool Chromosome::merges_neighbours() { return merging_neighbours.load(std::memory_order_relaxed); }

void Chromosome::merge_neighbours(bool merge) {
    merging_neighbours.store(merge, std::memory_order_relaxed);
}

Chromosome::Chromosome(uint32_t id) : Chromosome(id, nullptr) {}

Chromosome::Chromosome(uint32_t id, const TrackedPositions *tracked) {
    const HaplotypeChunk chunk(0, id);
    Leaf *leaf = make_leaf(&chunk, 1);
    const Slice slice{leaf, 0, 0, young_stamp(), 1};
    try {
        table_ = make_table(&slice, 1, 1, &leaf, 1, tracked_count_of(tracked));
    } catch (...) {
        free_leaf(leaf);
        throw;
    }
    fill_founder_ids(table_, tracked, id);
}

Chromosome::Chromosome(const HaplotypeChunks &chunks) {
    table_ = build_table([&](TableBuilder &builder) {
        for (const HaplotypeChunk &chunk : chunks)
            builder.append_chunk(chunk);
    });
}

Chromosome::Chromosome(const Chromosome &first, const Chromosome &second,
                       const std::vector<uint32_t> &positions)
    : Chromosome(first, second, positions, nullptr) {}

Chromosome::Chromosome(const Chromosome &first, const Chromosome &second,
                       const std::vector<uint32_t> &positions, const TrackedPositions *tracked) {
    // Without crossovers the child is its first parent's chromosome, and with only a switch
    // at 0 its second's: that one is shared whole, where a splice would copy it unchanged (it
    // has a chunk at 0, as every spliced chromosome has, and none at the largest position,
    // which ranges end before) and the first parent gives it no error (a splice starts from
    // it at 0).
    auto starts_at_0 = [](const SliceTable *table) {
        return table && table->slices()[0].first_position == 0;
    };
    auto whole = [&](const SliceTable *table) {
        return starts_at_0(table) && table->last_position != position_max;
    };
    SliceTable *shared = nullptr;
    if (positions.empty() && whole(first.table_))
        shared = first.table_;
    else if (positions.size() == 1 && positions[0] == 0 && starts_at_0(first.table_) &&
             whole(second.table_))
        shared = second.table_;
    if (shared) {
        table_ = shared;
        acquire();
        return;
    }
    const SliceTable *sources[2] = {first.table_, second.table_};
    // The child ends as its last source does, or with the chunk its last crossover starts
    // when that source ends before it (a null source throws while building).
    const SliceTable *last_source = sources[positions.size() % 2];
    const uint32_t last_begin = positions.empty() ? 0 : positions.back();
    // (A chunk at the largest position is never copied: ranges end before it.)
    const bool last_known = last_source && last_source->last_position != position_max;
    uint32_t last_position = last_known ? std::max(last_source->last_position, last_begin) : 0;
    RunEnd run_end;
    RunEnd *merging = merges_neighbours() ? &run_end : nullptr;
    table_ = build_table(
        [&](TableBuilder &builder) {
            uint32_t hints[2] = {0, 0};
            size_t current = 0;
            uint32_t range_begin = 0;
            for (uint32_t position : positions) {
                hints[current] = append_extraction(builder, sources[current], range_begin, position,
                                                   hints[current], merging);
                range_begin = position;
                current = 1 - current;
            }
            const RunEnd before_last = run_end;
            append_extraction(builder, sources[current], range_begin, position_max, hints[current],
                              merging);
            // A last run that only continued the chunk before ends the child with that chunk.
            if (merging && run_end.table == before_last.table &&
                run_end.place == before_last.place && run_end.table)
                last_position = run_end.position();
        },
        tracked_count_of(tracked),
        merge_rule_for(std::max(first.chunk_count(), second.chunk_count())),
        last_known ? &last_position : nullptr);
    fill_tracked_ids(table_, tracked, sources, positions);
}

Chromosome &Chromosome::operator=(const Chromosome &other) noexcept {
    if (table_ != other.table_) {
        other.acquire();
        release();
        table_ = other.table_;
    }
    return *this;
}

Chromosome &Chromosome::operator=(Chromosome &&other) noexcept {
    if (this != &other) {
        release();
        table_ = other.table_;
        other.table_ = nullptr;
    }
    return *this;
}

void Chromosome::release() {
    // The table is freed by the next collection once its count is 0.
    if (table_)
        table_->references.fetch_sub(1, std::memory_order_acq_rel);
    table_ = nullptr;
}

Chromosome::const_iterator Chromosome::begin() const {
    return table_ ? const_iterator(table_->slices(), 0) : const_iterator();
}

Chromosome::const_iterator Chromosome::end() const {
    return table_ ? const_iterator(table_->slices() + table_->size, 0) : const_iterator();
}

HaplotypeChunks Chromosome::haplotype_chunks() const {
    HaplotypeChunks chunks;
    chunks.reserve(static_cast<size_t>(chunk_count()));
    if (table_)
        for (uint32_t i = 0; i < table_->size; ++i) {
            const Slice &slice = table_->slices()[i];
            chunks.insert(chunks.end(), slice.chunks(), slice.chunks() + slice.size());
            chunks[chunks.size() - slice.size()].position = slice.first_position;
        }
    return chunks;
}

HaplotypeChunk Chromosome::find_haplotype_chunk(uint32_t position) const {
    Place place;
    if (!table_ || !last_at_or_before(*table_, position, place))
        throw std::runtime_error("[Chromosome::find_haplotype_chunk()] No chunk covers position " +
                                 std::to_string(position));
    return chunk_at(*table_, place);
}

void Chromosome::set_haplotype_chunk_id(uint32_t position, uint32_t new_id,
                                        const TrackedPositions *tracked) {
    Place place;
    if (!table_ || !last_at_or_before(*table_, position, place))
        throw std::runtime_error("[Chromosome::find_haplotype_chunk()] No chunk covers position " +
                                 std::to_string(position));
    // A copy of the slice's chunks with the change, in a leaf and a table of this chromosome's
    // own; the old ones stay as they are for whoever else uses them.
    const Slice &old_slice = table_->slices()[place.slice];
    HaplotypeChunk chunks[leaf_capacity];
    std::memcpy(static_cast<void *>(chunks), old_slice.chunks(),
                old_slice.size() * sizeof(HaplotypeChunk));
    chunks[0].position = old_slice.first_position;
    chunks[place.offset].id = new_id;
    Leaf *leaf = make_leaf(chunks, old_slice.size());
    const Slice new_slice{leaf, old_slice.first_position, 0, young_stamp(),
                          static_cast<uint16_t>(old_slice.size())};
    std::vector<Slice> slices(table_->slices(), table_->slices() + table_->size);
    slices[place.slice] = new_slice;
    if (tracked && table_->tracked_set != tracked->id())
        tracked = nullptr;
    SliceTable *table = nullptr;
    try {
        table = make_table(slices.data(), static_cast<uint32_t>(slices.size()),
                           table_->chunk_count, &leaf, 1,
                           tracked_count_of(tracked));
    } catch (...) {
        free_leaf(leaf);
        throw;
    }
    release();
    table_ = table;
    // The change reaches the tracked positions inside the changed chunk: search them again.
    fill_tracked_ids(table_, tracked, nullptr, {});
}

bool Chromosome::find_ids(const uint32_t *positions, size_t position_count, uint32_t *ids,
                          size_t stride) const {
    return find_ids_in(table_, positions, position_count, ids, stride);
}

void Chromosome::extract_haplotype_chunks(uint32_t position_begin, uint32_t position_end,
                                          HaplotypeChunks &result) const {
    SliceTable *table = build_table([&](TableBuilder &builder) {
        append_extraction(builder, table_, position_begin, position_end, 0);
    });
    const Chromosome extracted(table);
    const size_t count = static_cast<size_t>(extracted.chunk_count());
    result.reserve(result.size() + count);
    result.insert(result.end(), extracted.begin(), extracted.end());
}

void Chromosome::prefetch() const {
    // The header and the first slices, without reading the table to learn its size (that
    // read would wait for memory, which is what prefetching avoids).
    const char *bytes = reinterpret_cast<const char *>(table_);
    if (!bytes)
        return;
    __builtin_prefetch(bytes, 0, 3);
    __builtin_prefetch(bytes + 64, 0, 3);
}

void Chromosome::prefetch_table() const {
    if (!table_)
        return;
    // The slices and the carried ids after them, which a splice reads too.
    const char *bytes = reinterpret_cast<const char *>(table_);
    const size_t size = sizeof(SliceTable) + table_->size * sizeof(Slice) +
                        chunk_storage::tracked_bytes(table_->tracked_count);
    for (size_t offset = 128; offset < size; offset += 64)
        __builtin_prefetch(bytes + offset, 0, 3);
}

void Chromosome::prefetch_at(uint32_t position) const {
    if (!table_ || position > table_->last_position)
        return;
    const SliceTable &table = *table_;
    const Slice *slices = table.slices();
    const Slice *after = std::upper_bound(
        slices, slices + table.size, position,
        [](uint32_t value, const Slice &slice) { return value < slice.first_position; });
    if (after == slices)
        return;
    const uint32_t index = static_cast<uint32_t>(after - slices) - 1;
    const Slice &slice = slices[index];
    __builtin_prefetch(slice.chunks() + interpolate(slice, span_end(table, index), position), 0, 3);
}

void TrackedIds::prefetch(size_t first, size_t last) const {
    const char *begin = nullptr;
    const char *end = nullptr;
    if (ids_) {
        begin = reinterpret_cast<const char *>(ids_ + first);
        end = reinterpret_cast<const char *>(ids_ + last);
    } else if (blocks_) {
        begin = reinterpret_cast<const char *>(blocks_ + first / chunk_storage::tracked_block_size);
        end = reinterpret_cast<const char *>(blocks_ +
                                             (last + chunk_storage::tracked_block_size - 1) /
                                                 chunk_storage::tracked_block_size);
    }
    for (const char *line = begin; line < end; line += 64)
        __builtin_prefetch(line, 0, 3);
}

bool operator==(const Chromosome &a, const Chromosome &b) {
    if (a.shares_storage(b))
        return true;
    return a.chunk_count() == b.chunk_count() && std::equal(a.begin(), a.end(), b.begin());
}

std::ostream &operator<<(std::ostream &os, const Chromosome &chromosome) {
    os << "{ ";
    for (const HaplotypeChunk &chunk : chromosome)
        os << chunk << ' ';
    return os << '}';
}

std::istream &operator>>(std::istream &is, Chromosome &chromosome) {
    std::string text;
    if (!std::getline(is, text, '}'))
        return is;
    // Only blanks before the end of the stream: the stream ran dry, it is not malformed.
    if (is.eof() && text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) {
        is.setstate(std::ios::failbit);
        return is;
    }
    std::istringstream parser(text);
    char open = 0;
    if (!(parser >> open) || open != '{')
        throw std::runtime_error("[operator>>(Chromosome)] Invalid format.");
    HaplotypeChunks chunks;
    HaplotypeChunk chunk;
    while (true) {
        const std::streampos before = parser.tellg();
        if (parser >> chunk) {
            chunks.push_back(chunk);
            continue;
        }
        // The read failed: fine at the end of the text, malformed when text is left over
        // (such as a truncated chunk or a stray word).
        parser.clear();
        parser.seekg(before);
        parser >> std::ws;
        if (!parser.eof())
            throw std::runtime_error("[operator>>(Chromosome)] Invalid format.");
        break;
    }
    Chromosome(chunks).swap(chromosome);
    return is;
}
