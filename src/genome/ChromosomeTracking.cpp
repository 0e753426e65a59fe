// Tracked sets: the positions of a chromosome pair whose founder ids every table of that pair
// carries after its slices, the registry of those sets by pair, and the filling of the ids of
// a new table from its sources.

#include "genome/ChromosomeInternals.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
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
