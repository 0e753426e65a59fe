#ifndef VARSK_GENOME_CHROMOSOMEINTERNALS_HPP
#define VARSK_GENOME_CHROMOSOMEINTERNALS_HPP

// What the sources of Chromosome share and no other file sees: making and freeing storage
// blocks, the table builder, searches by position inside a slice table, and the tracked ids of
// a new table. Included only by the Chromosome*.cpp files of src/genome.

#include "genome/Chromosome.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace chunk_storage {

inline constexpr uint32_t position_max = std::numeric_limits<uint32_t>::max();

// ---- Storage blocks (ChromosomeStorage.cpp) ----

/// The collections finished so far, modulo 256: the leaf_stamp of a slice whose leaf is made now.
uint8_t young_stamp();

/// A leaf that is not yet registered: it becomes the collector's once a table names it.
Leaf *make_leaf(const HaplotypeChunk *chunks, uint32_t count);
void free_leaf(Leaf *leaf);

/// An id block of a large tracked set (see tracked_in_blocks()): a leaf holding count ids,
/// not yet registered.
Leaf *make_id_block(const uint32_t *ids, uint32_t count);

/// Registers leaves made outside a table's making (id blocks) with the collector; on an
/// exception nothing is registered.
void register_leaves(Leaf *const *leaves, size_t count);

/// A table holding count slices (count > 0) of chunk_count chunks in all, registered with the
/// collector together with the new leaves it names. The caller counts the chunks as it builds
/// the slices: summing them here would read back slices whose stores are still on their way
/// to the cache, which stalls. last_position, if not null, is the position of the last chunk.
SliceTable *make_table(const Slice *slices, uint32_t count, uint64_t chunk_count,
                       Leaf *const *new_leaves, size_t new_leaf_count, uint32_t tracked_count = 0,
                       const uint32_t *last_position = nullptr);

// ---- Positions inside a table (ChromosomeSearch.cpp) ----

/// A chunk of a table: slice index and offset inside the slice; the end is {size, 0}.
struct Place {
    uint32_t slice = 0;
    uint32_t offset = 0;
};

inline bool operator==(const Place &a, const Place &b) {
    return a.slice == b.slice && a.offset == b.offset;
}
inline bool operator!=(const Place &a, const Place &b) { return !(a == b); }

/// The position up to which slice index of table spans: the next slice's first position, or
/// the last chunk's position for the last slice.
inline uint32_t span_end(const SliceTable &table, uint32_t index) {
    return index + 1 < table.size ? table.slices()[index + 1].first_position : table.last_position;
}

/// Where in the slice a chunk at position should lie if its chunks spread evenly over
/// [first_position, end]: the start of a search that then reads one or two cache lines
/// instead of the half dozen of a bisection.
inline uint32_t interpolate(const Slice &slice, uint32_t end, uint32_t position) {
    const uint32_t size = slice.size();
    if (position <= slice.first_position || end <= slice.first_position)
        return 0;
    if (position >= end)
        return size - 1;
    const uint64_t offset = static_cast<uint64_t>(position - slice.first_position) * (size - 1) /
                            (end - slice.first_position);
    return static_cast<uint32_t>(offset);
}

inline HaplotypeChunk chunk_at(const SliceTable &table, Place place) {
    return table.slices()[place.slice].chunk(place.offset);
}

/// The chunk before place, which is not the first.
inline Place place_before(const SliceTable &table, Place place) {
    if (place.offset != 0)
        return Place{place.slice, place.offset - 1};
    return Place{place.slice - 1, table.slices()[place.slice - 1].size() - 1};
}

/// The first chunk whose position is >= position, searching slices from from_slice on (every
/// slice before from_slice lies below position).
Place lower_bound(const SliceTable &table, uint32_t position, uint32_t from_slice);

/// The last chunk whose position is <= position; false when there is none.
bool last_at_or_before(const SliceTable &table, uint32_t position, Place &place);

/// The ids of the chunks covering the ascending positions (see Chromosome::find_ids).
bool find_ids_in(const SliceTable *table, const uint32_t *positions, size_t position_count,
                 uint32_t *ids, size_t stride);

// ---- Building a chunk list piece by piece (ChromosomeTables.cpp) ----

/// How a splice cuts chunk lists into leaves. Pieces below merge_below chunks are merged with
/// a neighbour into a new leaf wherever the two fit in one of capacity chunks: with the slice
/// before them where that is short too, else with what follows (the piece on the other side of
/// a crossover, whose leaf the splice has at hand, rather than a whole slice before it, whose
/// leaf it would have to wait for). Every two neighbouring slices of a table then hold at
/// least merge_below chunks together, so a table has at most 2 J / merge_below + 1 slices for
/// J chunks. Merging copies chunks (about merge_below per crossover) while longer tables cost
/// every later splice more to read and write: the memory traffic of the two is least near
/// merge_below = 0.72 sqrt(J), which merge_rule_for follows between 8 and 64.
struct MergeRule {
    uint32_t merge_below;
    uint32_t capacity;
};

inline constexpr MergeRule default_merge_rule{16, 64};

/// The merge rule of a splice whose longer source has chunk_count chunks.
MergeRule merge_rule_for(uint64_t chunk_count);

/// Assembles a chunk list from runs of existing leaves and single new chunks, keeping runs
/// shared where they are long and copying short ones into new leaves (see MergeRule). One
/// per thread, so that splicing reuses its buffers and threads never share them. The members
/// declared inline are the steps of a splice, defined in ChromosomeTables.cpp and used only
/// there, where they stay inlinable.
class TableBuilder {
public:
    void clear(MergeRule rule = default_merge_rule) {
        slices_.clear();
        chunk_count_ = 0;
        staged_ = 0;
        merge_below_ = rule.merge_below;
        capacity_ = rule.capacity;
    }

    /// The chunks [from, to) of a slice, to > from; the first starting at first_position if
    /// that is given (a position inside its stretch).
    inline void append_part(const Slice &slice, uint32_t from, uint32_t to,
                            const uint32_t *first_position = nullptr);

    /// Whole slices of a table, taken without reading their leaves unless they are merged.
    inline void append_slices(const Slice *first, const Slice *last);

    /// A chunk of a list read chunk by chunk (no leaf holds it yet): the chunks are gathered
    /// into new leaves of the builder's capacity.
    void append_chunk(const HaplotypeChunk &chunk);

    /// The table of what was appended (null when nothing was), with room for tracked_count
    /// tracked ids; last_position, if not null, is the position of the last chunk appended.
    SliceTable *finish(uint32_t tracked_count, const uint32_t *last_position = nullptr);

    /// Leaves made by flush() belong to no table until finish(); a builder abandoned by an
    /// exception frees them here.
    void abandon();

private:
    inline void append(const Leaf *leaf, uint32_t first_position, uint32_t begin, uint32_t end,
                       uint8_t leaf_stamp);
    inline void push_slice(const Leaf *leaf, uint32_t first_position, uint32_t begin, uint32_t end,
                           uint8_t leaf_stamp);
    inline void stage(const HaplotypeChunk *chunks, uint32_t count);
    inline void stage(const HaplotypeChunk *chunks, uint32_t count, uint32_t first_position);
    inline void unstage_last();
    inline void flush();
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

/// This thread's builder.
TableBuilder &thread_builder();

/// The last chunk a splice appended, so that the next run can continue it where the run's
/// first chunk carries the same founder id.
struct RunEnd {
    const SliceTable *table = nullptr; ///< null: nothing appended yet
    Place place;                       ///< the chunk, in table
    bool starts_at_run = false;        ///< appended from run_position rather than its own
    uint32_t run_position = 0;

    uint32_t id() const { return chunk_at(*table, place).id; }
    uint32_t position() const {
        return starts_at_run ? run_position : chunk_at(*table, place).position;
    }
};

/// The chunk after place, which is not the end.
inline Place place_after(const SliceTable &table, Place place) {
    if (place.offset + 1 < table.slices()[place.slice].size())
        return Place{place.slice, place.offset + 1};
    return Place{place.slice + 1, 0};
}

/// Appends the chunks that describe [position_begin, position_end) of table (null: no chunks),
/// searching from the slice from_slice (where the previous extraction of the same source
/// ended); returns where this one ended. With run_end, a first chunk of the id of run_end's
/// chunk is left out (that chunk's stretch goes on), and run_end becomes the last chunk
/// appended, if any.
uint32_t append_extraction(TableBuilder &builder, const SliceTable *table, uint32_t position_begin,
                           uint32_t position_end, uint32_t from_slice, RunEnd *run_end = nullptr);

/// Runs build on the thread's builder and returns the table built; on an exception the
/// leaves made so far are freed.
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

// ---- Tracked ids (ChromosomeTracking.cpp) ----

/// Fills the tracked ids of a table just built as the splice of sources at positions: read
/// from the sources where both carry them (the child's chunk at a position is that of the
/// source the position falls to), else searched in the table itself.
void fill_tracked_ids(SliceTable *table, const TrackedPositions *tracked,
                      const SliceTable *const *sources, const std::vector<uint32_t> &positions);

/// Gives a founder table the founder's id at every position of tracked.
void fill_founder_ids(SliceTable *table, const TrackedPositions *tracked, uint32_t id);

inline uint32_t tracked_count_of(const TrackedPositions *tracked) {
    return tracked ? static_cast<uint32_t>(tracked->positions().size()) : 0;
}

} // namespace chunk_storage

#endif
