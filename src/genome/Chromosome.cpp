#include "genome/Chromosome.hpp"

#include "core/Threads.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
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

// How a splice cuts chunk lists into leaves. Pieces below merge_below chunks are merged with
// a neighbour into a new leaf wherever the two fit in one of capacity chunks: with the slice
// before them where that is short too, else with what follows (the piece on the other side of
// a crossover, whose leaf the splice has at hand, rather than a whole slice before it, whose
// leaf it would have to wait for). Every two neighbouring slices of a table then hold at
// least merge_below chunks together, so a table has at most 2 J / merge_below + 1 slices for
// J chunks. Merging copies chunks (about merge_below per crossover) while longer tables cost
// every later splice more to read and write: the memory traffic of the two is least near
// merge_below = 0.72 sqrt(J), which this follows from 8 to 64 (measured on chunk lists from
// 300 to 1500 chunks).
struct MergeRule {
    uint32_t merge_below;
    uint32_t capacity;
};

constexpr MergeRule default_merge_rule{16, 64};

MergeRule merge_rule_for(uint64_t chunk_count) {
    const double scaled = 0.72 * std::sqrt(static_cast<double>(chunk_count));
    const uint32_t merge_below =
        scaled <= 8 ? 8 : scaled >= 64 ? 64 : static_cast<uint32_t>(scaled + 0.5);
    return MergeRule{merge_below, 4 * merge_below};
}
static_assert(4 * 64 <= leaf_capacity, "a merge rule's capacity fits a leaf");

// ---- Storage blocks and their collection ----

// What one thread allocated since the last collection. Threads register theirs once; a
// thread that ends hands its lists to the orphans, so nothing it made is lost.
struct Allocations {
    std::vector<Leaf *> leaves;
    std::vector<SliceTable *> tables;
};

// Blocks are young from their allocation to the first collection after it, then old. Most
// die young: a table lives a generation or two, and so do most leaves made around
// crossovers. A young collection frees unused tables of both ages but only young leaves,
// which no old table can name (tables never change, and an old table is older than every
// young leaf); a full collection also frees the old leaves that no table names any more.
struct Registry {
    std::mutex mutex;
    std::vector<Allocations *> threads; ///< young blocks, by the thread that made them
    Allocations orphans;                ///< young blocks of threads that ended
    Allocations old;                    ///< blocks kept by earlier collections
    uint32_t epoch = 0;                 ///< the mark of the last full collection
    size_t tables_after_collection = 0; ///< tables the last collection kept
    size_t old_leaves_after_full = 0;   ///< old leaves the last full collection kept
};

// The collections finished so far, modulo 256: every young leaf was made after the last
// one, so its slices carry the current stamp, and a slice with another stamp names an old
// leaf (a stamp that came round again only costs a lookup that finds nothing). Changed only
// by a collection, where no other thread makes chromosomes.
std::atomic<uint8_t> collection_stamp{0};

uint8_t young_stamp() { return collection_stamp.load(std::memory_order_relaxed); }

void count_collection() {
    collection_stamp.store(static_cast<uint8_t>(young_stamp() + 1), std::memory_order_relaxed);
}

Registry &registry() {
    static Registry *instance = new Registry(); // never destroyed: threads may outlive statics
    return *instance;
}

class ThreadAllocations {
public:
    ThreadAllocations() {
        Registry &all = registry();
        std::lock_guard<std::mutex> lock(all.mutex);
        all.threads.push_back(&allocations_);
    }
    ~ThreadAllocations() {
        Registry &all = registry();
        std::lock_guard<std::mutex> lock(all.mutex);
        try {
            all.orphans.leaves.insert(all.orphans.leaves.end(), allocations_.leaves.begin(),
                                      allocations_.leaves.end());
            all.orphans.tables.insert(all.orphans.tables.end(), allocations_.tables.begin(),
                                      allocations_.tables.end());
        } catch (const std::bad_alloc &) {
            // Threads end this way when the program does, after running out of memory:
            // what this thread made is then left to the end of the process.
        }
        all.threads.erase(std::find(all.threads.begin(), all.threads.end(), &allocations_));
    }
    Allocations &get() { return allocations_; }

private:
    Allocations allocations_;
};

Allocations &thread_allocations() {
    thread_local ThreadAllocations allocations;
    return allocations.get();
}

// A leaf that is not yet registered: it becomes the collector's once a table names it.
Leaf *make_leaf(const HaplotypeChunk *chunks, uint32_t count) {
    void *memory = ::operator new(sizeof(Leaf) + count * sizeof(HaplotypeChunk));
    Leaf *leaf = static_cast<Leaf *>(memory);
    new (&leaf->mark) std::atomic<uint32_t>(0);
    leaf->size = count;
    std::memcpy(static_cast<void *>(leaf->chunks()), chunks, count * sizeof(HaplotypeChunk));
    return leaf;
}

void free_leaf(Leaf *leaf) {
    leaf->mark.~atomic();
    ::operator delete(leaf);
}

// A table holding count slices (count > 0) of chunk_count chunks in all, registered with the
// collector together with the new leaves it names. The caller counts the chunks as it builds
// the slices: summing them here would read back slices whose stores are still on their way
// to the cache, which stalls.
SliceTable *make_table(const Slice *slices, uint32_t count, uint64_t chunk_count,
                       Leaf *const *new_leaves, size_t new_leaf_count, uint32_t tracked_count = 0,
                       const uint32_t *last_position = nullptr) {
    assert(chunk_count == [&] {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < count; ++i)
            sum += slices[i].size();
        return sum;
    }());
    if (chunk_count > std::numeric_limits<uint32_t>::max())
        throw std::length_error("[Chromosome] More than 4294967295 chunks in one chromosome.");
    // Registered first, so that a failed allocation leaves the lists as they were.
    Allocations &allocations = thread_allocations();
    const size_t leaf_count_before = allocations.leaves.size();
    SliceTable *table = nullptr;
    try {
        allocations.leaves.insert(allocations.leaves.end(), new_leaves,
                                  new_leaves + new_leaf_count);
        allocations.tables.push_back(nullptr);
        try {
            table = static_cast<SliceTable *>(::operator new(
                sizeof(SliceTable) + count * sizeof(Slice) + tracked_count * sizeof(uint32_t)));
        } catch (...) {
            allocations.tables.pop_back();
            throw;
        }
    } catch (...) {
        allocations.leaves.resize(leaf_count_before);
        throw;
    }
    allocations.tables.back() = table;
    new (&table->references) std::atomic<uint32_t>(1);
    table->size = count;
    table->chunk_count = static_cast<uint32_t>(chunk_count);
    // The last chunk's position, when the caller knows it: reading it costs a cache miss on a
    // leaf that a splice need not read otherwise.
    const Slice &last = slices[count - 1];
    table->last_position = last_position ? *last_position : last.chunk(last.size() - 1).position;
    assert(table->last_position == last.chunk(last.size() - 1).position);
    table->tracked_set = 0;
    table->tracked_count = tracked_count;
    std::memcpy(static_cast<void *>(table->slices()), slices, count * sizeof(Slice));
    return table;
}

void free_table(SliceTable *table) {
    table->references.~atomic();
    ::operator delete(table);
}

// ---- Building a chunk list piece by piece ----

// Assembles a chunk list from runs of existing leaves and single new chunks, keeping runs
// shared where they are long and copying short ones into new leaves (see MergeRule). One
// per thread, so that splicing reuses its buffers and threads never share them.
class TableBuilder {
public:
    void clear(MergeRule rule = default_merge_rule) {
        slices_.clear();
        chunk_count_ = 0;
        staged_ = 0;
        merge_below_ = rule.merge_below;
        capacity_ = rule.capacity;
    }

    // The chunks [from, to) of a slice, to > from; the first starting at first_position if
    // that is given (a position inside its stretch).
    void append_part(const Slice &slice, uint32_t from, uint32_t to,
                     const uint32_t *first_position = nullptr) {
        append(slice.leaf,
               first_position ? *first_position
               : from == 0    ? slice.first_position
                              : slice.chunks()[from].position,
               slice.begin + from, slice.begin + to, slice.leaf_stamp);
    }

    // Whole slices of a table, taken without reading their leaves unless they are merged.
    // Neighbours inside one table were merged when it was built, so only the first of the
    // run may need merging with what comes before; the rest are taken as they are (merging is
    // for sharing only: the chunks are the same either way).
    void append_slices(const Slice *first, const Slice *last) {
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
            append(first->leaf, first->first_position, first->begin, first->end,
                   first->leaf_stamp);
    }

    // A chunk of a list read chunk by chunk (no leaf holds it yet): the chunks are gathered
    // into new leaves of the builder's capacity.
    void append_chunk(const HaplotypeChunk &chunk) {
        if (staged_ == capacity_)
            flush();
        stage(&chunk, 1);
    }

    // The table of what was appended (null when nothing was), with room for tracked_count
    // tracked ids; last_position, if not null, is the position of the last chunk appended.
    SliceTable *finish(uint32_t tracked_count, const uint32_t *last_position = nullptr) {
        if (staged_ != 0)
            flush();
        SliceTable *table = nullptr;
        if (!slices_.empty())
            table = make_table(slices_.data(), static_cast<uint32_t>(slices_.size()),
                               chunk_count_, new_leaves_.data(), new_leaves_.size(), tracked_count,
                               last_position);
        new_leaves_.clear();
        return table;
    }

    // Leaves made by flush() belong to no table until finish(); a builder abandoned by an
    // exception frees them here.
    void abandon() {
        for (Leaf *leaf : new_leaves_)
            free_leaf(leaf);
        new_leaves_.clear();
        clear();
    }

private:
    // The chunks [begin, end) of leaf, the first at first_position. Taken as fields rather
    // than as a Slice: a slice assembled on the stack and copied whole is read back before its
    // parts reach the cache, which stalls behind the stores that fill new leaves.
    void append(const Leaf *leaf, uint32_t first_position, uint32_t begin, uint32_t end,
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

    void push_slice(const Leaf *leaf, uint32_t first_position, uint32_t begin, uint32_t end,
                    uint8_t leaf_stamp) {
        chunk_count_ += end - begin;
        Slice &slice = slices_.emplace_back();
        slice.leaf = leaf;
        slice.first_position = first_position;
        slice.begin = static_cast<uint8_t>(begin);
        slice.leaf_stamp = leaf_stamp;
        slice.end = static_cast<uint16_t>(end);
    }

    void stage(const HaplotypeChunk *chunks, uint32_t count) {
        std::memcpy(static_cast<void *>(staging_ + staged_), chunks, count * sizeof(HaplotypeChunk));
        staged_ += count;
    }
    // The same, the first chunk starting at first_position (a run's start, see Slice).
    void stage(const HaplotypeChunk *chunks, uint32_t count, uint32_t first_position) {
        const uint32_t first = staged_;
        stage(chunks, count);
        staging_[first].position = first_position;
    }
    // Moves the last slice's chunks back into the staging area, to be merged.
    void unstage_last() {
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
    void flush() {
        Leaf *leaf = make_leaf(staging_, staged_);
        new_leaves_.push_back(leaf);
        push_slice(leaf, staging_[0].position, 0, staged_, young_stamp());
        staged_ = 0;
    }
    bool is_new(const Leaf *leaf) const {
        return !new_leaves_.empty() && new_leaves_.back() == leaf;
    }

    std::vector<Slice> slices_;
    uint64_t chunk_count_ = 0;       ///< chunks of slices_
    std::vector<Leaf *> new_leaves_; ///< leaves made since the last finish, in order
    HaplotypeChunk staging_[leaf_capacity];
    uint32_t staged_ = 0;
    uint32_t merge_below_ = default_merge_rule.merge_below;
    uint32_t capacity_ = default_merge_rule.capacity;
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

// The position up to which slice index of table spans: the next slice's first position, or
// the last chunk's position for the last slice.
uint32_t span_end(const SliceTable &table, uint32_t index) {
    return index + 1 < table.size ? table.slices()[index + 1].first_position : table.last_position;
}

// Where in the slice a chunk at position should lie if its chunks spread evenly over
// [first_position, end]: the start of a search that then reads one or two cache lines
// instead of the half dozen of a bisection.
uint32_t interpolate(const Slice &slice, uint32_t end, uint32_t position) {
    const uint32_t size = slice.size();
    if (position <= slice.first_position || end <= slice.first_position)
        return 0;
    if (position >= end)
        return size - 1;
    const uint64_t offset = static_cast<uint64_t>(position - slice.first_position) * (size - 1) /
                            (end - slice.first_position);
    return static_cast<uint32_t>(offset);
}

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
    const HaplotypeChunk *found =
        std::lower_bound(chunks + below + 1, chunks + above, position,
                         [](const HaplotypeChunk &chunk, uint32_t value) {
                             return chunk.position < value;
                         });
    return static_cast<uint32_t>(found - chunks);
}

// The first chunk whose position is >= position, searching slices from from_slice on (every
// slice before from_slice lies below position).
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

HaplotypeChunk chunk_at(const SliceTable &table, Place place) {
    return table.slices()[place.slice].chunk(place.offset);
}

// The chunk before place, which is not the first.
Place place_before(const SliceTable &table, Place place) {
    if (place.offset != 0)
        return Place{place.slice, place.offset - 1};
    return Place{place.slice - 1, table.slices()[place.slice - 1].size() - 1};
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
    // A chunk that starts a slice has its position in the table: no need to read the leaf.
    const uint32_t first_position = first == end ? 0
                                    : first.offset == 0
                                        ? table->slices()[first.slice].first_position
                                        : chunk_at(*table, first).position;
    if (first == end || position_begin < first_position) {
        if (first.slice == 0 && first.offset == 0)
            throw std::runtime_error("[Chromosome::extract_haplotype_chunks()] Blech.");
        // The range starts inside the stretch of the chunk before: it is taken from that
        // chunk on, starting at position_begin, without a new leaf.
        append_range(builder, *table, place_before(*table, first), last, &position_begin);
        return last.slice;
    }
    append_range(builder, *table, first, last);
    return last.slice;
}

// Runs build on the thread's builder and returns the table built; on an exception the
// leaves made so far are freed.
template <typename Build>
SliceTable *build_table(Build &&build, uint32_t tracked_count = 0,
                        MergeRule rule = default_merge_rule,
                        const uint32_t *last_position = nullptr) {
    TableBuilder &builder = thread_builder();
    builder.clear(rule);
    try {
        build(builder);
    } catch (...) {
        builder.abandon();
        throw;
    }
    return builder.finish(tracked_count, last_position);
}

// The ids of the chunks covering the ascending positions (see Chromosome::find_ids).
bool find_ids_in(const SliceTable *table, const uint32_t *positions, size_t position_count,
                 uint32_t *ids, size_t stride);

// Tracked sets by chromosome pair index, and the last set id handed out.
std::vector<std::shared_ptr<const TrackedPositions>> &tracked_sets() {
    static std::vector<std::shared_ptr<const TrackedPositions>> sets;
    return sets;
}
std::atomic<uint32_t> last_tracked_set_id{0};

// Fills the tracked ids of a table just built as the splice of sources at positions: read
// from the sources where both carry them (the child's chunk at a position is that of the
// source the position falls to), else searched in the table itself.
void fill_tracked_ids(SliceTable *table, const TrackedPositions *tracked,
                      const SliceTable *const *sources, const std::vector<uint32_t> &positions) {
    if (!table || !tracked || table->tracked_count != tracked->positions().size())
        return;
    const std::vector<uint32_t> &tracked_positions = tracked->positions();
    uint32_t *ids = table->tracked_ids();
    const bool carried = sources && sources[0] && sources[1] &&
                         sources[0]->tracked_set == tracked->id() &&
                         sources[1]->tracked_set == tracked->id() &&
                         std::is_sorted(positions.begin(), positions.end()) &&
                         (tracked_positions.empty() || tracked_positions.back() != position_max);
    if (carried) {
        const uint32_t *from[2] = {sources[0]->tracked_ids(), sources[1]->tracked_ids()};
        size_t switches = 0;
        for (size_t j = 0; j < tracked_positions.size(); ++j) {
            while (switches < positions.size() && positions[switches] <= tracked_positions[j])
                ++switches;
            ids[j] = from[switches % 2][j];
        }
    } else if (!find_ids_in(table, tracked_positions.data(), tracked_positions.size(), ids, 1)) {
        return;
    }
    table->tracked_set = tracked->id();
}

uint32_t tracked_count_of(const TrackedPositions *tracked) {
    return tracked ? static_cast<uint32_t>(tracked->positions().size()) : 0;
}

} // namespace

TrackedPositions::TrackedPositions(std::vector<uint32_t> positions)
    : positions_(std::move(positions)), id_(++last_tracked_set_id) {}

bool TrackedPositions::indices_of(const uint32_t *positions, size_t count,
                                  std::vector<uint32_t> &indices) const {
    indices.clear();
    auto from = positions_.begin();
    for (size_t j = 0; j < count; ++j) {
        from = std::lower_bound(from, positions_.end(), positions[j]);
        if (from == positions_.end() || *from != positions[j])
            return false;
        indices.push_back(static_cast<uint32_t>(from - positions_.begin()));
    }
    return true;
}

const TrackedPositions *Chromosome::tracked_positions(uint64_t pair_index) {
    const auto &sets = tracked_sets();
    return pair_index < sets.size() ? sets[static_cast<size_t>(pair_index)].get() : nullptr;
}

void Chromosome::track_positions(const std::vector<std::vector<uint32_t>> &positions_by_pair) {
    std::vector<std::shared_ptr<const TrackedPositions>> sets;
    for (const std::vector<uint32_t> &positions : positions_by_pair)
        sets.push_back(positions.empty() ? nullptr
                                         : std::make_shared<const TrackedPositions>(positions));
    tracked_sets().swap(sets);
}

// ---- Chromosome ----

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
    if (tracked) {
        std::fill(table_->tracked_ids(), table_->tracked_ids() + table_->tracked_count, id);
        table_->tracked_set = tracked->id();
    }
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
    const uint32_t last_position =
        last_known ? std::max(last_source->last_position, last_begin) : 0;
    table_ = build_table(
        [&](TableBuilder &builder) {
            uint32_t hints[2] = {0, 0};
            size_t current = 0;
            uint32_t range_begin = 0;
            for (uint32_t position : positions) {
                hints[current] = append_extraction(builder, sources[current], range_begin,
                                                   position, hints[current]);
                range_begin = position;
                current = 1 - current;
            }
            append_extraction(builder, sources[current], range_begin, position_max,
                              hints[current]);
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

namespace {

// The offset of the last chunk of slice index at or before position, given that the slice
// starts at or before it.
uint32_t last_offset_at_or_before(const SliceTable &table, uint32_t index, uint32_t position) {
    const Slice &slice = table.slices()[index];
    if (position == position_max)
        return slice.size() - 1;
    return lower_bound_in_slice(slice, span_end(table, index), position + 1) - 1;
}

} // namespace

namespace {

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
            index = static_cast<uint32_t>(
                std::upper_bound(slices + index + 1, slices + table.size, position,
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

} // namespace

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
                        table_->tracked_count * sizeof(uint32_t);
    for (size_t offset = 128; offset < size; offset += 64)
        __builtin_prefetch(bytes + offset, 0, 3);
}

namespace {

// A stretch of one thread's allocation list, the unit of a collection's parallel passes.
template <typename Block> struct ListPiece {
    std::vector<Block *> *list;
    size_t begin;
    size_t end;
};

template <typename Block>
std::vector<ListPiece<Block>> pieces_of(const std::vector<Allocations *> &lists,
                                        std::vector<Block *> Allocations::*member) {
    constexpr size_t piece_size = 4096;
    std::vector<ListPiece<Block>> pieces;
    for (Allocations *list : lists) {
        std::vector<Block *> &blocks = list->*member;
        for (size_t begin = 0; begin < blocks.size(); begin += piece_size)
            pieces.push_back({&blocks, begin, std::min(blocks.size(), begin + piece_size)});
    }
    return pieces;
}

} // namespace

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

namespace {

// A collection's pass over one kind of block in pieces of lists, with room reserved for what
// each piece keeps: everything a collection needs is allocated before anything is freed, so
// that a collection that does not fit in memory is skipped and leaves everything as it was.
template <typename Block> struct Sweep {
    std::vector<ListPiece<Block>> pieces;
    std::vector<std::vector<Block *>> kept;

    Sweep(const std::vector<Allocations *> &lists, std::vector<Block *> Allocations::*member)
        : pieces(pieces_of(lists, member)), kept(pieces.size()) {
        for (size_t p = 0; p < pieces.size(); ++p)
            kept[p].reserve(pieces[p].end - pieces[p].begin);
    }

    size_t kept_count() const {
        size_t count = 0;
        for (const std::vector<Block *> &part : kept)
            count += part.size();
        return count;
    }
    // Appends what was kept to whole, whose capacity was reserved.
    void append_kept(std::vector<Block *> &whole) const {
        for (const std::vector<Block *> &part : kept)
            whole.insert(whole.end(), part.begin(), part.end());
    }
};

template <typename Block> size_t block_count(const std::vector<Allocations *> &lists,
                                             std::vector<Block *> Allocations::*member) {
    size_t count = 0;
    for (const Allocations *list : lists)
        count += (list->*member).size();
    return count;
}

// Frees the unused tables of piece p of the sweep, keeps the others and gives each kept table
// to mark, which reads the slices of the table when reads_slices says so.
template <typename Mark>
void sweep_table_piece(Sweep<SliceTable> &sweep, size_t p, const Mark &mark, bool reads_slices) {
    // Tables lie at random places: the start of each is asked for a few steps before it is
    // read, and, where mark reads the slices, the rest once the start has arrived.
    constexpr size_t distance = 8;
    constexpr size_t rest_distance = 4;
    const ListPiece<SliceTable> &piece = sweep.pieces[p];
    const std::vector<SliceTable *> &tables = *piece.list;
    std::vector<SliceTable *> &kept = sweep.kept[p];
    for (size_t i = piece.begin; i < piece.end; ++i) {
        if (i + distance < piece.end) {
            const char *bytes = reinterpret_cast<const char *>(tables[i + distance]);
            __builtin_prefetch(bytes, 0, 3);
            __builtin_prefetch(bytes + 64, 0, 3);
        }
        if (reads_slices && i + rest_distance < piece.end) {
            const SliceTable *ahead = tables[i + rest_distance];
            const char *bytes = reinterpret_cast<const char *>(ahead);
            const size_t size = sizeof(SliceTable) + ahead->size * sizeof(Slice);
            for (size_t offset = 128; offset < size; offset += 64)
                __builtin_prefetch(bytes + offset, 0, 3);
        }
        SliceTable *table = tables[i];
        if (table->references.load(std::memory_order_acquire) == 0) {
            free_table(table);
            continue;
        }
        kept.push_back(table);
        mark(*table);
    }
}

// Sweeps the tables of the sweep's pieces on every thread (marks as above, on any thread).
template <typename Mark> void sweep_tables(Sweep<SliceTable> &sweep, const Mark &mark) {
    Threads::parallel_for(sweep.pieces.size(), 1,
                          [&](size_t p) { sweep_table_piece(sweep, p, mark, true); });
}

// Two sweeps of tables in one parallel phase (the start of a phase costs as much as sweeping
// a few thousand tables): the tables of a are marked, those of b only kept or freed.
template <typename Mark>
void sweep_tables(Sweep<SliceTable> &a, const Mark &mark_a, Sweep<SliceTable> &b) {
    const size_t pieces_of_a = a.pieces.size();
    Threads::parallel_for(pieces_of_a + b.pieces.size(), 1, [&](size_t p) {
        if (p < pieces_of_a)
            sweep_table_piece(a, p, mark_a, true);
        else
            sweep_table_piece(b, p - pieces_of_a, [](const SliceTable &) {}, false);
    });
}

// Frees the leaves of the sweep's pieces that keep() refuses and keeps the others; keep()
// reads the leaf itself when reads_leaf says so.
template <typename Keep>
void sweep_leaves(Sweep<Leaf> &sweep, const Keep &keep, bool reads_leaf) {
    Threads::parallel_for(sweep.pieces.size(), 1, [&](size_t p) {
        constexpr size_t distance = 8;
        const ListPiece<Leaf> &piece = sweep.pieces[p];
        std::vector<Leaf *> &kept = sweep.kept[p];
        for (size_t i = piece.begin; i < piece.end; ++i) {
            if (reads_leaf && i + distance < piece.end)
                __builtin_prefetch((*piece.list)[i + distance], 0, 3);
            Leaf *leaf = (*piece.list)[i];
            if (keep(leaf))
                kept.push_back(leaf);
            else
                free_leaf(leaf);
        }
    });
}

// The young leaves, in an open-addressed table that stays in cache while every young table's
// slices are looked up in it; a found leaf is marked there, not in the leaf itself (which
// would cost a cache miss and a write back per slice).
class YoungLeaves {
public:
    explicit YoungLeaves(const std::vector<Allocations *> &lists) {
        size_t count = 0;
        for (const Allocations *list : lists)
            count += list->leaves.size();
        size_t capacity = 16;
        while (capacity < 2 * count)
            capacity *= 2;
        shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
        mask_ = capacity - 1;
        slots_.assign(capacity, nullptr);
        marks_ = std::make_unique<std::atomic<uint8_t>[]>(capacity);
        for (size_t i = 0; i < capacity; ++i)
            marks_[i].store(0, std::memory_order_relaxed);
        for (const Allocations *list : lists)
            for (const Leaf *leaf : list->leaves) {
                size_t slot = home(leaf);
                while (slots_[slot])
                    slot = (slot + 1) & mask_;
                slots_[slot] = leaf;
            }
    }

    void mark(const Leaf *leaf) {
        const size_t slot = find(leaf);
        if (slot != none)
            marks_[slot].store(1, std::memory_order_relaxed);
    }
    bool marked(const Leaf *leaf) const {
        const size_t slot = find(leaf);
        return slot != none && marks_[slot].load(std::memory_order_relaxed) != 0;
    }

private:
    static constexpr size_t none = ~size_t(0);
    size_t home(const Leaf *leaf) const {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(leaf) >> 4) *
                                   UINT64_C(0x9E3779B97F4A7C15) >> shift_);
    }
    size_t find(const Leaf *leaf) const {
        for (size_t slot = home(leaf);; slot = (slot + 1) & mask_) {
            if (slots_[slot] == leaf)
                return slot;
            if (!slots_[slot])
                return none;
        }
    }

    unsigned shift_;
    size_t mask_;
    std::vector<const Leaf *> slots_;
    std::unique_ptr<std::atomic<uint8_t>[]> marks_;
};

// Young collections look young leaves up in a table that stays in cache; past this many a
// full collection costs no more, and needs no table.
constexpr size_t most_young_leaves = size_t(1) << 20;

void collect_young(Registry &all) {
    std::vector<Allocations *> young = all.threads;
    young.push_back(&all.orphans);
    std::vector<Allocations *> old = {&all.old};
    std::unique_ptr<YoungLeaves> leaves;
    std::unique_ptr<Sweep<SliceTable>> young_tables, old_tables;
    std::unique_ptr<Sweep<Leaf>> young_leaves;
    try {
        leaves = std::make_unique<YoungLeaves>(young);
        young_tables = std::make_unique<Sweep<SliceTable>>(young, &Allocations::tables);
        old_tables = std::make_unique<Sweep<SliceTable>>(old, &Allocations::tables);
        young_leaves = std::make_unique<Sweep<Leaf>>(young, &Allocations::leaves);
        all.old.tables.reserve(all.old.tables.size() + block_count(young, &Allocations::tables));
        all.old.leaves.reserve(all.old.leaves.size() + block_count(young, &Allocations::leaves));
    } catch (const std::bad_alloc &) {
        return; // nothing is freed: the collection waits for memory
    }
    // Only young tables can name young leaves; old tables are only checked for use.
    const uint8_t stamp = young_stamp();
    sweep_tables(
        *young_tables,
        [&](const SliceTable &table) {
            const Slice *slices = table.slices();
            for (uint32_t k = 0; k < table.size; ++k)
                if (slices[k].leaf_stamp == stamp)
                    leaves->mark(slices[k].leaf);
        },
        *old_tables);
    sweep_leaves(*young_leaves, [&](const Leaf *leaf) { return leaves->marked(leaf); }, false);

    for (Allocations *list : young) {
        list->tables.clear();
        list->leaves.clear();
    }
    all.old.tables.clear();
    old_tables->append_kept(all.old.tables);
    young_tables->append_kept(all.old.tables);
    young_leaves->append_kept(all.old.leaves);
    all.tables_after_collection = all.old.tables.size();
    count_collection();
}

void collect_all(Registry &all) {
    std::vector<Allocations *> lists = all.threads;
    lists.push_back(&all.orphans);
    lists.push_back(&all.old);
    std::unique_ptr<Sweep<SliceTable>> tables;
    std::unique_ptr<Sweep<Leaf>> leaves;
    std::vector<SliceTable *> kept_tables;
    std::vector<Leaf *> kept_leaves;
    try {
        tables = std::make_unique<Sweep<SliceTable>>(lists, &Allocations::tables);
        leaves = std::make_unique<Sweep<Leaf>>(lists, &Allocations::leaves);
        kept_tables.reserve(block_count(lists, &Allocations::tables));
        kept_leaves.reserve(block_count(lists, &Allocations::leaves));
    } catch (const std::bad_alloc &) {
        return; // nothing is freed: the collection waits for memory
    }
    const uint32_t epoch = ++all.epoch;
    // Marking a leaf twice, from two threads, writes the same value.
    sweep_tables(*tables, [&](const SliceTable &table) {
        const Slice *slices = table.slices();
        for (uint32_t k = 0; k < table.size; ++k) {
            if (k + 4 < table.size)
                __builtin_prefetch(slices[k + 4].leaf, 1, 3);
            slices[k].leaf->mark.store(epoch, std::memory_order_relaxed);
        }
    });
    sweep_leaves(
        *leaves,
        [&](const Leaf *leaf) { return leaf->mark.load(std::memory_order_relaxed) == epoch; },
        true);
    tables->append_kept(kept_tables);
    leaves->append_kept(kept_leaves);
    for (Allocations *list : lists) {
        list->tables.clear();
        list->leaves.clear();
    }
    all.old.tables.swap(kept_tables);
    all.old.leaves.swap(kept_leaves);
    all.tables_after_collection = all.old.tables.size();
    all.old_leaves_after_full = all.old.leaves.size();
    count_collection();
}

} // namespace

void Chromosome::prepare_thread() {
    Allocations &allocations = thread_allocations();
    allocations.leaves.reserve(64);
    allocations.tables.reserve(64);
    thread_builder().clear();
}

void Chromosome::collect_garbage() {
    Registry &all = registry();
    std::lock_guard<std::mutex> lock(all.mutex);
    collect_all(all);
}

void Chromosome::collect_young_garbage() {
    Registry &all = registry();
    std::lock_guard<std::mutex> lock(all.mutex);
    collect_young(all);
}

void Chromosome::collect_garbage_if_due() {
    Registry &all = registry();
    std::lock_guard<std::mutex> lock(all.mutex);
    size_t made = all.orphans.leaves.size() + all.orphans.tables.size();
    for (const Allocations *list : all.threads)
        made += list->leaves.size() + list->tables.size();
    // A young collection costs about what was made since the last one: once about a
    // generation of tables was made, so that little garbage waits. A full one once the old
    // leaves grew by half since the last full one. Either waits for at least least blocks,
    // as each collection also costs a sweep of the old tables: waiting for half as many made
    // a run on one thread 12 % slower, and on all cores kept 14 % less memory for 1 to 3 %
    // more CPU time; waiting for twice as many was no faster.
    constexpr size_t least = 1 << 16;
    if (made < std::max(all.tables_after_collection, least))
        return;
    size_t young_leaves = all.orphans.leaves.size();
    for (const Allocations *list : all.threads)
        young_leaves += list->leaves.size();
    if (young_leaves > most_young_leaves ||
        all.old.leaves.size() >=
            std::max(all.old_leaves_after_full + all.old_leaves_after_full / 2, least))
        collect_all(all);
    else
        collect_young(all);
}

size_t Chromosome::allocated_leaf_count() {
    Registry &all = registry();
    std::lock_guard<std::mutex> lock(all.mutex);
    size_t count = all.orphans.leaves.size() + all.old.leaves.size();
    for (const Allocations *list : all.threads)
        count += list->leaves.size();
    return count;
}

size_t Chromosome::allocated_table_count() {
    Registry &all = registry();
    std::lock_guard<std::mutex> lock(all.mutex);
    size_t count = all.orphans.tables.size() + all.old.tables.size();
    for (const Allocations *list : all.threads)
        count += list->tables.size();
    return count;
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
