// Storage blocks of chromosomes: making leaves and slice tables, each thread's list of what it
// made, and the young and full collections that free what no chromosome uses any more, with
// the Chromosome operations that start them.

#include "genome/ChromosomeInternals.hpp"

#include "core/Threads.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

using chunk_storage::Leaf;
using chunk_storage::Slice;
using chunk_storage::SliceTable;
using chunk_storage::thread_builder;
using chunk_storage::young_stamp;

namespace {

// What one thread allocated since the last collection. Threads register theirs once; a
// thread that ends hands its lists to the orphans, so nothing it made is lost.
struct Allocations {
    std::vector<Leaf *> leaves;
    std::vector<SliceTable *> tables;
    size_t leaf_bytes = 0;  ///< bytes of the leaves (an estimate for the old ones, see below)
    size_t table_bytes = 0; ///< bytes of the tables

    size_t bytes() const { return leaf_bytes + table_bytes; }
    void clear() {
        leaves.clear();
        tables.clear();
        leaf_bytes = 0;
        table_bytes = 0;
    }
};

size_t bytes_of(const Leaf *leaf) { return sizeof(Leaf) + leaf->size * sizeof(HaplotypeChunk); }
size_t bytes_of(const SliceTable *table) {
    return sizeof(SliceTable) + table->size * sizeof(Slice) +
           chunk_storage::tracked_bytes(table->tracked_count);
}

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
    size_t leaf_bytes_after_full = 0;   ///< bytes of the leaves the last full collection kept
};

// The collections finished so far, modulo 256: every young leaf was made after the last
// one, so its slices carry the current stamp, and a slice with another stamp names an old
// leaf (a stamp that came round again only costs a lookup that finds nothing). Changed only
// by a collection, where no other thread makes chromosomes.
std::atomic<uint8_t> collection_stamp{0};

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
            all.orphans.leaf_bytes += allocations_.leaf_bytes;
            all.orphans.table_bytes += allocations_.table_bytes;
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

void free_table(SliceTable *table) {
    table->references.~atomic();
    ::operator delete(table);
}

} // namespace

namespace chunk_storage {

uint8_t young_stamp() { return collection_stamp.load(std::memory_order_relaxed); }

Leaf *make_leaf(const HaplotypeChunk *chunks, uint32_t count) {
    void *memory = ::operator new(sizeof(Leaf) + count * sizeof(HaplotypeChunk));
    Leaf *leaf = static_cast<Leaf *>(memory);
    new (&leaf->mark) std::atomic<uint32_t>(0);
    leaf->size = count;
    std::memcpy(static_cast<void *>(leaf->chunks()), chunks, count * sizeof(HaplotypeChunk));
    return leaf;
}

Leaf *make_id_block(const uint32_t *ids, uint32_t count) {
    // Sized in whole chunks, so that a block reads as a leaf of (count + 1) / 2 chunks.
    const uint32_t chunks = (count + 1) / 2;
    void *memory = ::operator new(sizeof(Leaf) + chunks * sizeof(HaplotypeChunk));
    Leaf *leaf = static_cast<Leaf *>(memory);
    new (&leaf->mark) std::atomic<uint32_t>(0);
    leaf->size = chunks;
    std::memcpy(reinterpret_cast<char *>(leaf + 1), ids, count * sizeof(uint32_t));
    return leaf;
}

void register_leaves(Leaf *const *leaves, size_t count) {
    Allocations &allocations = thread_allocations();
    allocations.leaves.insert(allocations.leaves.end(), leaves, leaves + count);
    for (size_t i = 0; i < count; ++i)
        allocations.leaf_bytes += bytes_of(leaves[i]);
}

void free_leaf(Leaf *leaf) {
    leaf->mark.~atomic();
    ::operator delete(leaf);
}

SliceTable *make_table(const Slice *slices, uint32_t count, uint64_t chunk_count,
                       Leaf *const *new_leaves, size_t new_leaf_count, uint32_t tracked_count,
                       const uint32_t *last_position) {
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
                sizeof(SliceTable) + count * sizeof(Slice) + tracked_bytes(tracked_count)));
        } catch (...) {
            allocations.tables.pop_back();
            throw;
        }
    } catch (...) {
        allocations.leaves.resize(leaf_count_before);
        throw;
    }
    allocations.tables.back() = table;
    // The new leaves were just written by this thread: reading their sizes costs no miss.
    for (size_t i = 0; i < new_leaf_count; ++i)
        allocations.leaf_bytes += bytes_of(new_leaves[i]);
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
    allocations.table_bytes += bytes_of(table);
    return table;
}

} // namespace chunk_storage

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

// A collection's pass over one kind of block in pieces of lists, with room reserved for what
// each piece keeps: everything a collection needs is allocated before anything is freed, so
// that a collection that does not fit in memory is skipped and leaves everything as it was.
template <typename Block> struct Sweep {
    std::vector<ListPiece<Block>> pieces;
    std::vector<std::vector<Block *>> kept;
    std::vector<size_t> kept_bytes; ///< by piece, where the sweep reads the blocks

    Sweep(const std::vector<Allocations *> &lists, std::vector<Block *> Allocations::*member)
        : pieces(pieces_of(lists, member)), kept(pieces.size()), kept_bytes(pieces.size(), 0) {
        for (size_t p = 0; p < pieces.size(); ++p)
            kept[p].reserve(pieces[p].end - pieces[p].begin);
    }

    size_t kept_byte_count() const {
        size_t bytes = 0;
        for (size_t part : kept_bytes)
            bytes += part;
        return bytes;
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

template <typename Block>
size_t block_count(const std::vector<Allocations *> &lists,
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
        sweep.kept_bytes[p] += bytes_of(table);
        mark(*table);
    }
}

// Sweeps the tables of the sweep's pieces on every thread (marks as above, on any thread).
template <typename Mark> void sweep_tables(Sweep<SliceTable> &sweep, const Mark &mark) {
    Threads::parallel_for(sweep.pieces.size(), 1,
                          [&](size_t p) { sweep_table_piece(sweep, p, mark, true); });
}

// Two sweeps of tables in one parallel phase (each phase costs a start of its own): the
// tables of a are marked, those of b only kept or freed.
template <typename Mark>
void sweep_tables(Sweep<SliceTable> &a, const Mark &mark_a, Sweep<SliceTable> &b) {
    const size_t pieces_of_a = a.pieces.size();
    Threads::parallel_for(pieces_of_a + b.pieces.size(), 1, [&](size_t p) {
        if (p < pieces_of_a)
            sweep_table_piece(a, p, mark_a, true);
        else
            sweep_table_piece(
                b, p - pieces_of_a, [](const SliceTable &) {}, false);
    });
}

// Frees the leaves of the sweep's pieces that keep() refuses and keeps the others; keep()
// reads the leaf itself when reads_leaf says so.
template <typename Keep> void sweep_leaves(Sweep<Leaf> &sweep, const Keep &keep, bool reads_leaf) {
    Threads::parallel_for(sweep.pieces.size(), 1, [&](size_t p) {
        constexpr size_t distance = 8;
        const ListPiece<Leaf> &piece = sweep.pieces[p];
        std::vector<Leaf *> &kept = sweep.kept[p];
        for (size_t i = piece.begin; i < piece.end; ++i) {
            if (reads_leaf && i + distance < piece.end)
                __builtin_prefetch((*piece.list)[i + distance], 0, 3);
            Leaf *leaf = (*piece.list)[i];
            if (keep(leaf)) {
                kept.push_back(leaf);
                if (reads_leaf)
                    sweep.kept_bytes[p] += bytes_of(leaf);
            } else
                free_leaf(leaf);
        }
    });
}

// Gives visit each id block a table names (a block may come more than once).
template <typename Visit> void for_each_id_block(const SliceTable &table, const Visit &visit) {
    if (table.tracked_set == 0 || !chunk_storage::tracked_in_blocks(table.tracked_count))
        return;
    const uint32_t *const *blocks = table.tracked_blocks();
    const uint32_t count = chunk_storage::tracked_block_count(table.tracked_count);
    for (uint32_t b = 0; b < count; ++b)
        visit(chunk_storage::id_block_of(blocks[b]));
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
        return static_cast<size_t>(
            (reinterpret_cast<uintptr_t>(leaf) >> 4) * UINT64_C(0x9E3779B97F4A7C15) >> shift_);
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
            for_each_id_block(table, [&](const Leaf *block) { leaves->mark(block); });
        },
        *old_tables);
    sweep_leaves(
        *young_leaves, [&](const Leaf *leaf) { return leaves->marked(leaf); }, false);

    // The young leaves kept are not read (that would cost a miss each): their bytes are taken
    // at the average of the young leaves made.
    size_t young_leaf_count = 0;
    size_t young_leaf_bytes = 0;
    for (Allocations *list : young) {
        young_leaf_count += list->leaves.size();
        young_leaf_bytes += list->leaf_bytes;
        list->clear();
    }
    const size_t kept_leaf_count = young_leaves->kept_count();
    if (young_leaf_count != 0)
        all.old.leaf_bytes += static_cast<size_t>(static_cast<double>(young_leaf_bytes) *
                                                  kept_leaf_count / young_leaf_count);
    all.old.tables.clear();
    old_tables->append_kept(all.old.tables);
    young_tables->append_kept(all.old.tables);
    young_leaves->append_kept(all.old.leaves);
    all.old.table_bytes = old_tables->kept_byte_count() + young_tables->kept_byte_count();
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
        for_each_id_block(
            table, [&](const Leaf *block) { block->mark.store(epoch, std::memory_order_relaxed); });
    });
    sweep_leaves(
        *leaves,
        [&](const Leaf *leaf) { return leaf->mark.load(std::memory_order_relaxed) == epoch; },
        true);
    tables->append_kept(kept_tables);
    leaves->append_kept(kept_leaves);
    for (Allocations *list : lists)
        list->clear();
    all.old.tables.swap(kept_tables);
    all.old.leaves.swap(kept_leaves);
    all.old.table_bytes = tables->kept_byte_count();
    all.old.leaf_bytes = leaves->kept_byte_count();
    all.leaf_bytes_after_full = all.old.leaf_bytes;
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
    size_t made = all.orphans.bytes();
    size_t young_leaves = all.orphans.leaves.size();
    for (const Allocations *list : all.threads) {
        made += list->bytes();
        young_leaves += list->leaves.size();
    }
    // Counted in bytes, so that what waits follows what is alive whatever the blocks' sizes:
    // a young collection once the bytes made since the last one reach twice those of the
    // tables it kept (about two generations' worth, since a table lives a generation or two,
    // so that the sweep of the old tables every collection makes is spread), a full one once
    // the old leaves grew by half since the last full one. Either waits for
    // at least least bytes, as each collection also costs a sweep of the old tables and, on
    // several threads, a parallel phase.
    constexpr size_t least = size_t(8) << 20;
    if (made < std::max(2 * all.old.table_bytes, least))
        return;
    if (young_leaves > most_young_leaves ||
        all.old.leaf_bytes >=
            std::max(all.leaf_bytes_after_full + all.leaf_bytes_after_full / 2, least))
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
