// Tracked sets: the positions of a chromosome pair whose founder ids every table of that pair
// carries after its slices, the registry of those sets by pair, and the filling of the ids of
// a new table from its sources.

#include "genome/ChromosomeInternals.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// Tracked sets by chromosome pair index, and the last set id handed out.
std::vector<std::shared_ptr<const TrackedPositions>> &tracked_sets() {
    static std::vector<std::shared_ptr<const TrackedPositions>> sets;
    return sets;
}
std::atomic<uint32_t> last_tracked_set_id{0};

} // namespace

namespace chunk_storage {

namespace {

// Gives the table the ids of a large tracked set (tracked_count of them): the block of index
// b is shared(b) where that gives one, else a new block of the ids that id_at(j) gives. False,
// with nothing kept, when the new blocks cannot be registered.
template <typename Shared, typename IdAt>
bool fill_blocks(SliceTable *table, const Shared &shared, const IdAt &id_at) {
    thread_local std::vector<Leaf *> made;
    made.clear();
    const uint32_t count = table->tracked_count;
    const uint32_t **blocks = table->tracked_blocks();
    try {
        for (uint32_t b = 0, begin = 0; begin < count; ++b, begin += tracked_block_size) {
            if (const uint32_t *ids = shared(b, begin)) {
                blocks[b] = ids;
                continue;
            }
            uint32_t ids[tracked_block_size];
            const uint32_t end = std::min(count, begin + tracked_block_size);
            for (uint32_t j = begin; j < end; ++j)
                ids[j - begin] = id_at(j);
            made.reserve(made.size() + 1);
            made.push_back(make_id_block(ids, end - begin));
            blocks[b] = block_ids(made.back());
        }
        register_leaves(made.data(), made.size());
    } catch (const std::bad_alloc &) {
        for (Leaf *block : made)
            free_leaf(block);
        return false;
    }
    return true;
}

} // namespace

void fill_tracked_ids(SliceTable *table, const TrackedPositions *tracked,
                      const SliceTable *const *sources, const std::vector<uint32_t> &positions) {
    if (!table || !tracked || table->tracked_count != tracked->positions().size())
        return;
    const std::vector<uint32_t> &tracked_positions = tracked->positions();
    const bool carried = sources && sources[0] && sources[1] &&
                         sources[0]->tracked_set == tracked->id() &&
                         sources[1]->tracked_set == tracked->id() &&
                         std::is_sorted(positions.begin(), positions.end()) &&
                         (tracked_positions.empty() || tracked_positions.back() != position_max);
    const bool in_blocks = tracked_in_blocks(table->tracked_count);
    if (carried && !in_blocks) {
        uint32_t *ids = table->tracked_ids();
        const uint32_t *from[2] = {sources[0]->tracked_ids(), sources[1]->tracked_ids()};
        size_t switches = 0;
        for (size_t j = 0; j < tracked_positions.size(); ++j) {
            while (switches < positions.size() && positions[switches] <= tracked_positions[j])
                ++switches;
            ids[j] = from[switches % 2][j];
        }
    } else if (carried) {
        // A block whose positions all fall to one source is that source's block; only blocks
        // with a crossover among their positions are new.
        const uint32_t *const *from[2] = {sources[0]->tracked_blocks(),
                                          sources[1]->tracked_blocks()};
        const uint32_t count = table->tracked_count;
        size_t switches = 0; // switches at or before the first position of the block
        auto shared = [&](uint32_t b, uint32_t begin) -> const uint32_t * {
            while (switches < positions.size() && positions[switches] <= tracked_positions[begin])
                ++switches;
            const uint32_t last = std::min(count, begin + tracked_block_size) - 1;
            if (switches < positions.size() && positions[switches] <= tracked_positions[last])
                return nullptr;
            return from[switches % 2][b];
        };
        size_t switches_at = 0;
        auto id_at = [&](uint32_t j) {
            while (switches_at < positions.size() && positions[switches_at] <= tracked_positions[j])
                ++switches_at;
            return from[switches_at % 2][j / tracked_block_size][j % tracked_block_size];
        };
        if (!fill_blocks(table, shared, id_at))
            return;
    } else if (!in_blocks) {
        if (!find_ids_in(table, tracked_positions.data(), tracked_positions.size(),
                         table->tracked_ids(), 1))
            return;
    } else {
        thread_local std::vector<uint32_t> found;
        found.resize(tracked_positions.size());
        if (!find_ids_in(table, tracked_positions.data(), tracked_positions.size(), found.data(),
                         1))
            return;
        if (!fill_blocks(
                table, [](uint32_t, uint32_t) -> const uint32_t * { return nullptr; },
                [&](uint32_t j) { return found[j]; }))
            return;
    }
    table->tracked_set = tracked->id();
}

void fill_founder_ids(SliceTable *table, const TrackedPositions *tracked, uint32_t id) {
    if (!table || !tracked || table->tracked_count != tracked->positions().size())
        return;
    if (!tracked_in_blocks(table->tracked_count)) {
        std::fill(table->tracked_ids(), table->tracked_ids() + table->tracked_count, id);
    } else {
        // One whole block of the id stands for every block of the set.
        uint32_t ids[tracked_block_size];
        std::fill(ids, ids + tracked_block_size, id);
        Leaf *block = nullptr;
        try {
            block = make_id_block(ids, tracked_block_size);
            register_leaves(&block, 1);
        } catch (const std::bad_alloc &) {
            if (block)
                free_leaf(block);
            return;
        }
        std::fill(table->tracked_blocks(),
                  table->tracked_blocks() + tracked_block_count(table->tracked_count),
                  block_ids(block));
    }
    table->tracked_set = tracked->id();
}

} // namespace chunk_storage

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
