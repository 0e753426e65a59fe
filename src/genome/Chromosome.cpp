#include "genome/Chromosome.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

using chunk_storage::Leaf;
using chunk_storage::leaf_capacity;
using chunk_storage::Slice;
using chunk_storage::SliceTable;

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

constexpr uint32_t position_max = std::numeric_limits<uint32_t>::max();

// Pieces below this many chunks are merged with a neighbour into a new leaf wherever the two
// fit in one: every two neighbouring slices of a table then hold at least this many chunks
// together, so a table has at most 2 J / merge_below + 1 slices for J chunks.
constexpr uint32_t merge_below = leaf_capacity / 2;

// ---- Storage blocks ----

Leaf *make_leaf(const HaplotypeChunk *chunks, uint32_t count) {
    void *memory = ::operator new(sizeof(Leaf) + count * sizeof(HaplotypeChunk));
    Leaf *leaf = static_cast<Leaf *>(memory);
    new (&leaf->references) std::atomic<uint32_t>(0);
    leaf->size = count;
    std::memcpy(static_cast<void *>(leaf->chunks()), chunks, count * sizeof(HaplotypeChunk));
    return leaf;
}

void release_leaf(const Leaf *leaf) {
    if (leaf->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        leaf->references.~atomic();
        ::operator delete(const_cast<Leaf *>(leaf));
    }
}

// A table holding count slices (count > 0), each of whose leaves gains a reference.
SliceTable *make_table(const Slice *slices, uint32_t count) {
    uint64_t chunk_count = 0;
    for (uint32_t i = 0; i < count; ++i)
        chunk_count += slices[i].size();
    if (chunk_count > std::numeric_limits<uint32_t>::max())
        throw std::length_error("[Chromosome] More than 4294967295 chunks in one chromosome.");
    void *memory = ::operator new(sizeof(SliceTable) + count * sizeof(Slice));
    SliceTable *table = static_cast<SliceTable *>(memory);
    new (&table->references) std::atomic<uint32_t>(1);
    table->size = count;
    table->chunk_count = static_cast<uint32_t>(chunk_count);
    const Slice &last = slices[count - 1];
    table->last_position = last.chunks()[last.size() - 1].position;
    Slice *target = table->slices();
    for (uint32_t i = 0; i < count; ++i) {
        new (target + i) Slice(slices[i]);
        slices[i].leaf->references.fetch_add(1, std::memory_order_relaxed);
    }
    return table;
}

void free_table(SliceTable *table) {
    const Slice *slices = table->slices();
    for (uint32_t i = 0; i < table->size; ++i)
        release_leaf(slices[i].leaf);
    table->references.~atomic();
    ::operator delete(table);
}

// ---- Building a chunk list piece by piece ----

// Assembles a chunk list from runs of existing leaves and single new chunks, keeping runs
// shared where they are long and copying short ones into new leaves (see merge_below). One
// per thread, so that splicing reuses its buffers and threads never share them.
class TableBuilder {
public:
    void clear() {
        slices_.clear();
        staged_ = 0;
    }

    // The chunks [begin, end) of leaf, end > begin.
    void append_run(const Leaf *leaf, uint32_t begin, uint32_t end) {
        const uint32_t size = end - begin;
        if (staged_ != 0) {
            if ((staged_ < merge_below || size < merge_below) && staged_ + size <= leaf_capacity) {
                stage(leaf->chunks() + begin, size);
                return;
            }
            flush();
        } else if (!slices_.empty()) {
            const Slice &last = slices_.back();
            const uint32_t last_size = last.size();
            if ((last_size < merge_below || size < merge_below) &&
                last_size + size <= leaf_capacity) {
                unstage_last();
                stage(leaf->chunks() + begin, size);
                return;
            }
        }
        slices_.push_back(Slice{leaf, leaf->chunks()[begin].position, static_cast<uint16_t>(begin),
                                static_cast<uint16_t>(end)});
    }

    void append_slices(const Slice *first, const Slice *last) {
        for (; first != last; ++first)
            append_run(first->leaf, first->begin, first->end);
    }

    void append_chunk(const HaplotypeChunk &chunk) {
        if (staged_ != 0) {
            if (staged_ < leaf_capacity) {
                stage(&chunk, 1);
                return;
            }
            flush();
        } else if (!slices_.empty() && slices_.back().size() < leaf_capacity) {
            unstage_last();
        }
        stage(&chunk, 1);
    }

    // The table of what was appended (null when nothing was).
    SliceTable *finish() {
        if (staged_ != 0)
            flush();
        new_leaves_.clear();
        if (slices_.empty())
            return nullptr;
        return make_table(slices_.data(), static_cast<uint32_t>(slices_.size()));
    }

    // Leaves made by flush() belong to no table until finish(); a builder abandoned by an
    // exception frees them here.
    void abandon() {
        for (const Leaf *leaf : new_leaves_) {
            leaf->references.store(1, std::memory_order_relaxed);
            release_leaf(leaf);
        }
        new_leaves_.clear();
        clear();
    }

private:
    void stage(const HaplotypeChunk *chunks, uint32_t count) {
        std::memcpy(static_cast<void *>(staging_ + staged_), chunks, count * sizeof(HaplotypeChunk));
        staged_ += count;
    }
    // Moves the last slice's chunks back into the staging area, to be merged.
    void unstage_last() {
        const Slice last = slices_.back();
        slices_.pop_back();
        if (is_new(last.leaf)) {
            // A leaf this builder made a moment ago and nobody shares: free it again.
            new_leaves_.pop_back();
            last.leaf->references.store(1, std::memory_order_relaxed);
            stage(last.chunks(), last.size());
            release_leaf(last.leaf);
            return;
        }
        stage(last.chunks(), last.size());
    }
    void flush() {
        Leaf *leaf = make_leaf(staging_, staged_);
        new_leaves_.push_back(leaf);
        slices_.push_back(Slice{leaf, staging_[0].position, 0, static_cast<uint16_t>(staged_)});
        staged_ = 0;
    }
    bool is_new(const Leaf *leaf) const {
        return !new_leaves_.empty() && new_leaves_.back() == leaf;
    }

    std::vector<Slice> slices_;
    std::vector<const Leaf *> new_leaves_; ///< leaves made since the last finish, in order
    HaplotypeChunk staging_[leaf_capacity];
    uint32_t staged_ = 0;
};

TableBuilder &thread_builder() {
    thread_local TableBuilder builder;
    return builder;
}

// ---- Positions inside a table ----

// A chunk of a table: slice index and offset inside the slice; the end is {size, 0}.
struct Place {
    uint32_t slice = 0;
    uint32_t offset = 0;
};

inline bool operator==(const Place &a, const Place &b) {
    return a.slice == b.slice && a.offset == b.offset;
}

// The first chunk whose position is >= position, searching slices from from_slice on (every
// slice before from_slice lies below position).
Place lower_bound(const SliceTable &table, uint32_t position, uint32_t from_slice) {
    const Slice *slices = table.slices();
    const Slice *after = std::lower_bound(
        slices + from_slice, slices + table.size, position,
        [](const Slice &slice, uint32_t value) { return slice.first_position < value; });
    const uint32_t k = static_cast<uint32_t>(after - slices);
    if (k == 0)
        return Place{0, 0};
    // Slice k - 1 starts below position: the chunk is inside it or starts slice k.
    const Slice &slice = slices[k - 1];
    const HaplotypeChunk *chunks = slice.chunks();
    const HaplotypeChunk *found =
        std::lower_bound(chunks + 1, chunks + slice.size(), position,
                         [](const HaplotypeChunk &chunk, uint32_t value) {
                             return chunk.position < value;
                         });
    const uint32_t offset = static_cast<uint32_t>(found - chunks);
    if (offset == slice.size())
        return Place{k, 0};
    return Place{k - 1, offset};
}

const HaplotypeChunk &chunk_at(const SliceTable &table, Place place) {
    return table.slices()[place.slice].chunks()[place.offset];
}

const HaplotypeChunk &chunk_before(const SliceTable &table, Place place) {
    if (place.offset != 0)
        return table.slices()[place.slice].chunks()[place.offset - 1];
    const Slice &slice = table.slices()[place.slice - 1];
    return slice.chunks()[slice.size() - 1];
}

// The last chunk whose position is <= position; false when there is none.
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
    place = Place{static_cast<uint32_t>(after - slices) - 1, static_cast<uint32_t>(found - chunks) - 1};
    return true;
}

// Appends the chunks of [first, last) of table.
void append_range(TableBuilder &builder, const SliceTable &table, Place first, Place last) {
    const Slice *slices = table.slices();
    if (first.slice == last.slice) {
        if (last.offset > first.offset) {
            const Slice &slice = slices[first.slice];
            builder.append_run(slice.leaf, slice.begin + first.offset, slice.begin + last.offset);
        }
        return;
    }
    const Slice &head = slices[first.slice];
    builder.append_run(head.leaf, head.begin + first.offset, head.end);
    builder.append_slices(slices + first.slice + 1, slices + last.slice);
    if (last.offset != 0) {
        const Slice &tail = slices[last.slice];
        builder.append_run(tail.leaf, tail.begin, tail.begin + last.offset);
    }
}

// Appends the chunks that describe [position_begin, position_end) of table (null: no chunks),
// searching from the slice from_slice (where the previous extraction of the same source
// ended); returns where this one ended.
uint32_t append_extraction(TableBuilder &builder, const SliceTable *table, uint32_t position_begin,
                           uint32_t position_end, uint32_t from_slice) {
    if (!table)
        throw std::runtime_error("[Chromosome::extract_haplotype_chunks()] Blech.");
    if (from_slice > 0 && table->slices()[from_slice - 1].first_position >= position_begin)
        from_slice = 0;
    const Place end{table->size, 0};
    const Place first = lower_bound(*table, position_begin, from_slice);
    // An end before the beginning selects no existing chunk (rather than a reversed range).
    const Place last =
        position_end <= position_begin ? first : lower_bound(*table, position_end, first.slice);
    if (first == end || position_begin < chunk_at(*table, first).position) {
        if (first.slice == 0 && first.offset == 0)
            throw std::runtime_error("[Chromosome::extract_haplotype_chunks()] Blech.");
        builder.append_chunk(HaplotypeChunk(position_begin, chunk_before(*table, first).id));
    }
    append_range(builder, *table, first, last);
    return last.slice;
}

// Runs build on the thread's builder and returns the table built; on an exception the
// leaves made so far are freed.
template <typename Build> SliceTable *build_table(Build &&build) {
    TableBuilder &builder = thread_builder();
    builder.clear();
    try {
        build(builder);
    } catch (...) {
        builder.abandon();
        throw;
    }
    return builder.finish();
}

} // namespace

// ---- Chromosome ----

Chromosome::Chromosome(uint32_t id) {
    const HaplotypeChunk chunk(0, id);
    Leaf *leaf = make_leaf(&chunk, 1);
    const Slice slice{leaf, 0, 0, 1};
    table_ = make_table(&slice, 1);
}

Chromosome::Chromosome(const HaplotypeChunks &chunks) {
    table_ = build_table([&](TableBuilder &builder) {
        for (const HaplotypeChunk &chunk : chunks)
            builder.append_chunk(chunk);
    });
}

Chromosome::Chromosome(const Chromosome &first, const Chromosome &second,
                       const std::vector<uint32_t> &positions) {
    // Without crossovers the child is its first parent's chromosome (if that has a chunk at
    // 0, as every spliced chromosome has): share it whole.
    if (positions.empty() && first.table_ && first.table_->slices()[0].first_position == 0 &&
        first.table_->last_position != position_max) {
        table_ = first.table_;
        acquire();
        return;
    }
    const SliceTable *sources[2] = {first.table_, second.table_};
    table_ = build_table([&](TableBuilder &builder) {
        uint32_t hints[2] = {0, 0};
        size_t current = 0;
        uint32_t range_begin = 0;
        for (uint32_t position : positions) {
            hints[current] = append_extraction(builder, sources[current], range_begin, position,
                                               hints[current]);
            range_begin = position;
            current = 1 - current;
        }
        append_extraction(builder, sources[current], range_begin, position_max, hints[current]);
    });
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
    if (table_ && table_->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        free_table(table_);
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

void Chromosome::set_haplotype_chunk_id(uint32_t position, uint32_t new_id) {
    Place place;
    if (!table_ || !last_at_or_before(*table_, position, place))
        throw std::runtime_error("[Chromosome::find_haplotype_chunk()] No chunk covers position " +
                                 std::to_string(position));
    // Copy the slice's chunks into a leaf of its own, and the table unless this chromosome
    // is its only user.
    const Slice &old_slice = table_->slices()[place.slice];
    HaplotypeChunk chunks[leaf_capacity];
    std::memcpy(static_cast<void *>(chunks), old_slice.chunks(),
                old_slice.size() * sizeof(HaplotypeChunk));
    chunks[place.offset].id = new_id;
    Leaf *leaf = make_leaf(chunks, old_slice.size());
    const Slice new_slice{leaf, old_slice.first_position, 0,
                          static_cast<uint16_t>(old_slice.size())};
    if (table_->references.load(std::memory_order_acquire) == 1) {
        leaf->references.store(1, std::memory_order_relaxed);
        const Leaf *old_leaf = old_slice.leaf;
        table_->slices()[place.slice] = new_slice;
        release_leaf(old_leaf);
        return;
    }
    std::vector<Slice> slices(table_->slices(), table_->slices() + table_->size);
    slices[place.slice] = new_slice;
    SliceTable *table = make_table(slices.data(), static_cast<uint32_t>(slices.size()));
    release();
    table_ = table;
}

bool Chromosome::find_ids(const uint32_t *positions, size_t position_count, uint32_t *ids,
                          size_t stride) const {
    if (position_count == 0)
        return true;
    if (!table_ || table_->slices()[0].first_position > positions[0])
        return false;
    const Slice *slice = table_->slices();
    const Slice *const slices_end = slice + table_->size;
    uint32_t offset = 0;
    for (size_t j = 0; j < position_count; ++j) {
        const uint32_t position = positions[j];
        if (slice + 1 != slices_end && slice[1].first_position <= position) {
            // Another slice: find the last one starting at or before the position.
            slice = std::upper_bound(slice + 1, slices_end, position,
                                     [](uint32_t value, const Slice &s) {
                                         return value < s.first_position;
                                     }) -
                    1;
            offset = 0;
        }
        // Inside the slice, the last chunk at or before the position, onward from offset.
        const HaplotypeChunk *chunks = slice->chunks();
        const uint32_t size = slice->size();
        while (offset + 1 < size && chunks[offset + 1].position <= position)
            ++offset;
        ids[j * stride] = chunks[offset].id;
    }
    return true;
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
    if (!table_)
        return;
    const char *bytes = reinterpret_cast<const char *>(table_);
    const size_t size = sizeof(SliceTable) + table_->size * sizeof(Slice);
    for (size_t offset = 0; offset < size; offset += 64)
        __builtin_prefetch(bytes + offset, 0, 2);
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
