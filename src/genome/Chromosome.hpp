#ifndef VARSK_GENOME_CHROMOSOME_HPP
#define VARSK_GENOME_CHROMOSOME_HPP

// Chromosomes hold no alleles: a chromosome is a sorted list of chunks, each the first
// position of a stretch and the founder haplotype id the stretch descends from. A stretch
// runs to the next chunk's position; recombination splices chunk lists.
//
// The chunk list is stored as shared, immutable pieces, so that a child refers to the runs it
// inherits instead of copying them: a chromosome points to a slice table, and each slice names
// a run of chunks inside a leaf (a block of up to leaf_capacity consecutive chunks). Tables
// and leaves never change once built; a splice builds new leaves only around its crossovers,
// and a chromosome copied without crossovers shares its parent's whole table. How the list is
// cut into leaves never shows through the operations below.
//
// Ownership: a table is reference counted by the chromosomes using it (atomically: children
// are spliced on several threads). Leaves carry no count, since counting every leaf a child
// shares would cost a cache miss per leaf; instead collect_garbage(), called where no other
// thread touches chromosomes (between generations), frees the tables no chromosome uses and
// the leaves no remaining table names.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <iterator>
#include <ostream>
#include <vector>

struct HaplotypeChunk {
    uint32_t position; ///< first position covered by the stretch
    uint32_t id;       ///< founder haplotype id of the stretch

    explicit HaplotypeChunk(uint32_t position = 0, uint32_t id = 0) : position(position), id(id) {}
};

inline bool operator<(const HaplotypeChunk& a, const HaplotypeChunk& b) {
    return a.position < b.position || (a.position == b.position && a.id < b.id);
}
inline bool operator>(const HaplotypeChunk& a, const HaplotypeChunk& b) { return b < a; }
inline bool operator==(const HaplotypeChunk& a, const HaplotypeChunk& b) {
    return a.position == b.position && a.id == b.id;
}
inline bool operator!=(const HaplotypeChunk& a, const HaplotypeChunk& b) { return !(a == b); }

/// Orders chunks by position alone.
struct ComparePosition {
    bool operator()(const HaplotypeChunk& a, const HaplotypeChunk& b) const {
        return a.position < b.position;
    }
};

/// "(position,id)".
std::ostream& operator<<(std::ostream& os, const HaplotypeChunk& chunk);
/// Reads "(position,id)"; a stream that ran dry fails silently, malformed text throws.
std::istream& operator>>(std::istream& is, HaplotypeChunk& chunk);

using HaplotypeChunks = std::vector<HaplotypeChunk>;

namespace chunk_storage {

/// Most chunks a leaf holds. A splice fills leaves to a capacity of its own, below this one,
/// that grows with the length of the chunk lists spliced (see the splice's merge rule).
constexpr uint32_t leaf_capacity = 256;
static_assert(leaf_capacity <= 256, "a slice's begin is one byte");

/// An immutable block of consecutive chunks; the chunks follow the header in memory.
struct Leaf {
    mutable std::atomic<uint32_t> mark; ///< the last collection that found the leaf in use
    uint32_t size;                      ///< chunks held

    const HaplotypeChunk* chunks() const { return reinterpret_cast<const HaplotypeChunk*>(this + 1); }
    HaplotypeChunk* chunks() { return reinterpret_cast<HaplotypeChunk*>(this + 1); }
};

/// The chunks [begin, end) of a leaf, except that the first starts at first_position, which
/// is at or after the position its leaf gives it: a run that starts inside a chunk's stretch
/// (where a crossover cuts it) takes that chunk's id from the leaf and its position from
/// the slice, so a crossover needs no new leaf. Searches need not read the leaf to learn
/// where the run starts either. Only chunk() gives the first chunk's true position.
struct Slice {
    const Leaf* leaf;
    uint32_t first_position;
    uint8_t begin;
    /// The number, modulo 256, of collections before the leaf was made: a young collection
    /// looks up only the slices whose leaf may be young, without reading the leaf.
    uint8_t leaf_stamp;
    uint16_t end;

    uint32_t size() const { return static_cast<uint32_t>(end - begin); }
    /// The chunks as the leaf holds them (the first one's position may lie before the run's).
    const HaplotypeChunk* chunks() const { return leaf->chunks() + begin; }
    /// The chunk at offset of the run.
    HaplotypeChunk chunk(uint32_t offset) const {
        return offset == 0 ? HaplotypeChunk(first_position, chunks()[0].id) : chunks()[offset];
    }
};

/// Tracked sets of at most this many positions keep their ids in the table itself; larger ones
/// in shared, immutable blocks of tracked_block_size ids (leaves holding ids instead of
/// chunks), so that a child writes new blocks only where a crossover falls among the positions
/// of a block and takes the other blocks over from its parents.
constexpr uint32_t tracked_inline_limit = 256;
constexpr uint32_t tracked_block_size = 64;

inline bool tracked_in_blocks(uint32_t tracked_count) {
    return tracked_count > tracked_inline_limit;
}
inline uint32_t tracked_block_count(uint32_t tracked_count) {
    return (tracked_count + tracked_block_size - 1) / tracked_block_size;
}
/// Bytes after a table's slices for tracked_count tracked ids.
inline size_t tracked_bytes(uint32_t tracked_count) {
    return tracked_in_blocks(tracked_count)
               ? tracked_block_count(tracked_count) * sizeof(const uint32_t*)
               : tracked_count * sizeof(uint32_t);
}
/// The ids an id block holds, and the block holding ids.
inline const uint32_t* block_ids(const Leaf* block) {
    return reinterpret_cast<const uint32_t*>(block + 1);
}
inline const Leaf* id_block_of(const uint32_t* ids) {
    return reinterpret_cast<const Leaf*>(ids) - 1;
}

/// The immutable slice table of one or more chromosomes; the slices follow the header, and
/// after them the founder ids at the positions of a tracked set (see track_positions()), or,
/// for a large set, pointers to the ids of its blocks.
struct SliceTable {
    std::atomic<uint32_t> references; ///< chromosomes sharing the table
    uint32_t size;                    ///< slices
    uint32_t chunk_count;             ///< chunks of all slices
    uint32_t last_position;           ///< position of the last chunk
    uint32_t tracked_set;             ///< the tracked set whose ids follow; 0: none
    uint32_t tracked_count;           ///< ids that follow the slices
    // A table whose count fell to 0 stays allocated until the next collection.

    const Slice* slices() const { return reinterpret_cast<const Slice*>(this + 1); }
    Slice* slices() { return reinterpret_cast<Slice*>(this + 1); }
    const uint32_t* tracked_ids() const { return reinterpret_cast<const uint32_t*>(slices() + size); }
    uint32_t* tracked_ids() { return reinterpret_cast<uint32_t*>(slices() + size); }
    const uint32_t* const* tracked_blocks() const {
        return reinterpret_cast<const uint32_t* const*>(slices() + size);
    }
    const uint32_t** tracked_blocks() {
        return reinterpret_cast<const uint32_t**>(slices() + size);
    }
};

} // namespace chunk_storage

/// Positions of one chromosome pair (the trait loci, asked for in every generation) whose
/// founder ids every chromosome of that pair carries along from its parents, so that they
/// are read instead of searched. Each set has an id of its own, never reused.
class TrackedPositions {
public:
    /// positions ascending and distinct.
    explicit TrackedPositions(std::vector<uint32_t> positions);
    const std::vector<uint32_t>& positions() const { return positions_; }
    uint32_t id() const { return id_; }
    /// The index of each of the ascending positions in the set; false if one is missing.
    bool indices_of(const uint32_t* positions, size_t count, std::vector<uint32_t>& indices) const;

private:
    std::vector<uint32_t> positions_;
    uint32_t id_;
};

/// The founder ids a chromosome carries at the positions of a tracked set, by index in the set:
/// one array for a small set, blocks of chunk_storage::tracked_block_size ids for a large one.
class TrackedIds {
public:
    TrackedIds() = default;
    static TrackedIds in_array(const uint32_t* ids) { return TrackedIds(ids, nullptr); }
    static TrackedIds in_blocks(const uint32_t* const* blocks) {
        return TrackedIds(nullptr, blocks);
    }

    explicit operator bool() const { return ids_ || blocks_; }
    /// The ids as one array; null when they lie in blocks.
    const uint32_t* array() const { return ids_; }
    uint32_t operator[](size_t index) const {
        return ids_ ? ids_[index]
                    : blocks_[index / chunk_storage::tracked_block_size]
                             [index % chunk_storage::tracked_block_size];
    }
    /// Asks the memory system for what holds the ids [first, last): the ids of an array, the
    /// block pointers of blocks.
    void prefetch(size_t first, size_t last) const;

private:
    TrackedIds(const uint32_t* ids, const uint32_t* const* blocks) : ids_(ids), blocks_(blocks) {}

    const uint32_t* ids_ = nullptr;
    const uint32_t* const* blocks_ = nullptr;
};

class Chromosome {
public:
    /// Walks the chunks in order (giving each by value: a run's first chunk is made from its
    /// slice and its leaf).
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = HaplotypeChunk;
        using difference_type = std::ptrdiff_t;
        using reference = HaplotypeChunk;
        /// What operator-> gives: the chunk, held by value.
        struct pointer {
            HaplotypeChunk chunk;
            const HaplotypeChunk* operator->() const { return &chunk; }
        };

        const_iterator() = default;
        const_iterator(const chunk_storage::Slice* slice, uint32_t offset)
            : slice_(slice), offset_(offset) {}

        reference operator*() const { return slice_->chunk(offset_); }
        pointer operator->() const { return pointer{slice_->chunk(offset_)}; }
        const_iterator& operator++() {
            if (++offset_ == slice_->size()) {
                ++slice_;
                offset_ = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const {
            return slice_ == other.slice_ && offset_ == other.offset_;
        }
        bool operator!=(const const_iterator& other) const { return !(*this == other); }

    private:
        const chunk_storage::Slice* slice_ = nullptr;
        uint32_t offset_ = 0;
    };

    /// Heap bytes of a founder chromosome (its leaf and slice table with the allocator's
    /// headers), the least a chromosome with chunks takes.
    static constexpr size_t founder_bytes = sizeof(chunk_storage::Leaf) + sizeof(HaplotypeChunk) +
                                            sizeof(chunk_storage::SliceTable) +
                                            sizeof(chunk_storage::Slice) + 2 * 16;

    Chromosome() = default;
    /// A founder chromosome: the single chunk (0, id).
    explicit Chromosome(uint32_t id);
    /// The chunks as given (in any order; searching and splicing expect them sorted).
    explicit Chromosome(const HaplotypeChunks& chunks);
    /// The recombinant of first and second: copying starts on first and switches source at
    /// every position (non-decreasing).
    Chromosome(const Chromosome& first, const Chromosome& second,
               const std::vector<uint32_t>& positions);
    /// The same, carrying the founder ids at the positions of tracked (may be null).
    Chromosome(const Chromosome& first, const Chromosome& second,
               const std::vector<uint32_t>& positions, const TrackedPositions* tracked);
    /// A founder chromosome carrying its id at the positions of tracked (may be null).
    Chromosome(uint32_t id, const TrackedPositions* tracked);

    /// The set of positions tracked on chromosome pair index, null if none: the trait loci of
    /// the run, set once where no other thread touches chromosomes.
    static const TrackedPositions* tracked_positions(uint64_t pair_index);
    static void track_positions(const std::vector<std::vector<uint32_t>>& positions_by_pair);
    /// The founder ids at the positions of the tracked set with this id, in the set's order;
    /// empty when the chromosome does not carry them.
    TrackedIds tracked_ids(uint32_t tracked_set) const {
        if (!table_ || table_->tracked_set != tracked_set || tracked_set == 0)
            return TrackedIds();
        return chunk_storage::tracked_in_blocks(table_->tracked_count)
                   ? TrackedIds::in_blocks(table_->tracked_blocks())
                   : TrackedIds::in_array(table_->tracked_ids());
    }

    Chromosome(const Chromosome& other) noexcept : table_(other.table_) { acquire(); }
    Chromosome(Chromosome&& other) noexcept : table_(other.table_) { other.table_ = nullptr; }
    Chromosome& operator=(const Chromosome& other) noexcept;
    Chromosome& operator=(Chromosome&& other) noexcept;
    ~Chromosome() { release(); }
    void swap(Chromosome& other) noexcept {
        chunk_storage::SliceTable* table = table_;
        table_ = other.table_;
        other.table_ = table;
    }

    uint64_t chunk_count() const { return table_ ? table_->chunk_count : 0; }
    bool empty() const { return chunk_count() == 0; }
    const_iterator begin() const;
    const_iterator end() const;
    /// A copy of the chunks in order.
    HaplotypeChunks haplotype_chunks() const;

    /// The last chunk whose position is <= position.
    HaplotypeChunk find_haplotype_chunk(uint32_t position) const;
    /// Gives the chunk that find_haplotype_chunk(position) finds the id new_id; the pieces
    /// other chromosomes share stay as they are. The chromosome keeps carrying the ids of
    /// tracked if it did (else it carries none).
    void set_haplotype_chunk_id(uint32_t position, uint32_t new_id,
                                const TrackedPositions* tracked = nullptr);

    /// Writes the id of the chunk covering each of the ascending positions to ids[j * stride];
    /// false (nothing written) when the chromosome has no chunk at or before positions[0].
    bool find_ids(const uint32_t* positions, size_t position_count, uint32_t* ids,
                  size_t stride) const;

    /// Appends the chunks that describe [position_begin, position_end) to result; the first
    /// appended chunk starts exactly at position_begin.
    void extract_haplotype_chunks(uint32_t position_begin, uint32_t position_end,
                                  HaplotypeChunks& result) const;

    /// Asks the memory system for the start of the slice table, ahead of a splice or a lookup.
    void prefetch() const;
    /// With the start of the slice table at hand (prefetch() a while ago): asks for the rest.
    void prefetch_table() const;
    /// With the slice table at hand (prefetch_table() a while ago): asks for the chunks near
    /// position, where a splice that cuts there will search.
    void prefetch_at(uint32_t position) const;

    /// Whether a splice leaves out the first chunk of a run that carries the founder id of the
    /// chunk before it, whose stretch then goes on (on by default). Off where chromosomes
    /// change after splicing: a mutation gives the whole chunk that covers its position a new
    /// id, so a merged chunk would carry it further. Set where no other thread splices.
    static bool merges_neighbours();
    static void merge_neighbours(bool merge);
    /// Sets up this thread's allocation list and splice buffers, ahead of its first splice.
    static void prepare_thread();
    /// Frees the storage that no chromosome uses any more. Only while no other thread creates,
    /// changes or releases chromosomes.
    static void collect_garbage();
    /// Frees the unused storage made since the last collection, and unused slice tables of
    /// any age; under the same condition.
    static void collect_young_garbage();
    /// A young collection once the storage made since the last collection is about a
    /// generation's worth, and now and then a full one (so the cost stays proportional to
    /// what splicing made).
    static void collect_garbage_if_due();
    /// Leaves and slice tables allocated (in use or awaiting collection), for tests.
    static size_t allocated_leaf_count();
    static size_t allocated_table_count();
    /// Whether both share one slice table (equal, without comparing chunks).
    bool shares_storage(const Chromosome& other) const { return table_ == other.table_; }

private:
    explicit Chromosome(chunk_storage::SliceTable* table) : table_(table) {}
    void acquire() const {
        if (table_)
            table_->references.fetch_add(1, std::memory_order_relaxed);
    }
    void release();

    chunk_storage::SliceTable* table_ = nullptr; ///< null for a chromosome without chunks
};

inline void swap(Chromosome& a, Chromosome& b) noexcept { a.swap(b); }

bool operator==(const Chromosome& a, const Chromosome& b);
inline bool operator!=(const Chromosome& a, const Chromosome& b) { return !(a == b); }

/// "{ (0,6) (500,9) }".
std::ostream& operator<<(std::ostream& os, const Chromosome& chromosome);
std::istream& operator>>(std::istream& is, Chromosome& chromosome);

#endif
