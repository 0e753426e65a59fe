/*
 * Gives each mutation a fresh id and works out the allele of any id from its line of descent.
 * mutate appends a record linking the new id to its parent, so the records form trees rooted in
 * founder ids. A query looks for the nearest mutation at the locus between the id and its founder,
 * and falls back on the wrapped indicator, or 0, when there is none. Ids stay meaningful until
 * reset, which configure calls. The last update writes the child-to-parent links to a file.
 */
#include "mutation/VariantIndicator_Mutable.hpp"

#include "core/StartupContext.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace {

constexpr uint64_t largest_id = std::numeric_limits<uint32_t>::max();

// Number of bits needed to write x, for example 3 for 5 and 4 for 8. Zero is handled apart because
// __builtin_clz(0) is undefined.
uint32_t bit_width(uint32_t x) { return x == 0 ? 0 : 32 - static_cast<uint32_t>(__builtin_clz(x)); }

} // namespace

VariantIndicator_Mutable::VariantIndicator_Mutable(const std::string &id) : Configurable(id) {}

VariantIndicator_Mutable::VariantIndicator_Mutable(const std::string &id, uint32_t unused_id_start,
                                                   VariantIndicatorPtr wrapped,
                                                   std::filesystem::path output_directory)
    : Configurable(id), wrapped_(std::move(wrapped)) {
    reset(unused_id_start);
    output_directory_ = std::move(output_directory);
}

void VariantIndicator_Mutable::reset(uint32_t unused_id_start) {
    // These members must be reset together: an id is a position in records_ counted from
    // unused_id_start_, and each record holds an index into mutated_loci_ and ids_by_locus_. The
    // wrapped indicator and output directory are kept.
    unused_id_start_ = unused_id_start;
    unused_id_current_ = unused_id_start;
    records_.clear();
    mutated_loci_.clear();
    locus_indices_.clear();
    ids_by_locus_.clear();
}

unsigned int VariantIndicator_Mutable::mutate(unsigned int id, const Locus &locus,
                                              unsigned int value) {
    // Checked before the counter is narrowed to 32 bits below, so an id is not issued twice
    // through wrapping.
    if (unused_id_current_ > largest_id)
        throw std::runtime_error("[VariantIndicator_Mutable] No unused ids left.");
    // An id at or above the next one to issue would later be mistaken for an issued id.
    if (id >= unused_id_start_ && id >= unused_id_current_)
        throw std::runtime_error("[VariantIndicator_Mutable] Id " + std::to_string(id) +
                                 " is neither a founder id nor an issued id.");

    // The key leaves out the locus id, so differently named loci at the same site share one index.
    const LocusKey key{locus.chromosome_pair_index, locus.position};
    auto found = locus_indices_.find(key);
    if (found == locus_indices_.end()) {
        // The index is the size before the append. mutated_loci_ and ids_by_locus_ must grow
        // together, because the same index is used for both.
        found = locus_indices_.emplace(key, static_cast<uint32_t>(mutated_loci_.size())).first;
        mutated_loci_.push_back(locus);
        ids_by_locus_.emplace_back();
    }

    const uint32_t new_id = static_cast<uint32_t>(unused_id_current_);
    Record entry{};
    entry.parent = id;
    entry.locus_index = found->second;
    entry.value = value;
    // With unused ids from 100, mutating founder 7 gives id 100 with founder 7 and depth 1;
    // mutating 100 then gives 101 with founder 7 and depth 2. The parent's record is not touched,
    // so a parent can have many children.
    if (is_issued(id)) {
        const Record &parent = record(id);
        entry.founder = parent.founder;
        entry.depth = parent.depth + 1;
        // Skew-binary jumps: equal consecutive jump lengths are merged into one twice as
        // long, which bounds every level-ancestor search by a logarithmic number of steps.
        const uint32_t jump = parent.jump;
        // A founder has no record and stands as its own jump, which ends the chain. With founders
        // at depth 0, the records at depths 1 to 7 of a line jump to depths 0, 1, 0, 3, 4, 3 and
        // 0.
        const uint32_t jump_of_jump = is_issued(jump) ? record(jump).jump : jump;
        if (parent.depth - depth_of(jump) == depth_of(jump) - depth_of(jump_of_jump))
            entry.jump = jump_of_jump;
        else
            entry.jump = id;
    } else {
        entry.founder = id;
        entry.depth = 1;
        entry.jump = id;
    }
    records_.push_back(entry);
    // Ids are issued in rising order, so each of these lists stays sorted, as the binary search in
    // allele_at requires.
    ids_by_locus_[entry.locus_index].push_back(new_id);
    ++unused_id_current_;
    return new_id;
}

uint32_t VariantIndicator_Mutable::ancestor_at_depth(uint32_t id, uint32_t depth) const {
    // Takes the jump unless it would overshoot the target, and otherwise a single step to the
    // parent. From depth 7 to depth 2 the path is 7, 6, 3, 2. The id must be an issued one and
    // depth at least 1, since founders have no record to read.
    while (record(id).depth > depth) {
        const Record &current = record(id);
        id = depth_of(current.jump) >= depth ? current.jump : current.parent;
    }
    return id;
}

unsigned int VariantIndicator_Mutable::founder_value(uint32_t founder, const Locus &locus) const {
    return wrapped_ ? (*wrapped_)(founder, locus) : 0;
}

unsigned int VariantIndicator_Mutable::operator()(unsigned int id, const Locus &locus) const {
    // Founder ids carry no recorded mutations, so they skip the locus lookup.
    if (!is_issued(id))
        return founder_value(id, locus);
    return allele_at(id, locus, mutated_locus_index(locus));
}

void VariantIndicator_Mutable::alleles(const Locus &locus, const unsigned int *ids, size_t count,
                                       unsigned int *alleles) const {
    // The locus is looked up once for the whole population.
    const uint32_t locus_index = mutated_locus_index(locus);
    for (size_t i = 0; i < count; ++i)
        alleles[i] = allele_at(ids[i], locus, locus_index);
}

uint32_t VariantIndicator_Mutable::mutated_locus_index(const Locus &locus) const {
    const auto found = locus_indices_.find(LocusKey{locus.chromosome_pair_index, locus.position});
    return found == locus_indices_.end() ? not_mutated : found->second;
}

unsigned int VariantIndicator_Mutable::allele_at(uint32_t id, const Locus &locus,
                                                 uint32_t locus_index) const {
    if (!is_issued(id))
        return founder_value(id, locus);
    const Record &start = record(id);
    // Nobody has mutated here, so the id still has its founder's allele, however long its line is.
    if (locus_index == not_mutated)
        return founder_value(start.founder, locus);

    // Only ids mutated at this locus and not newer than id can be its ancestors there.
    const std::vector<uint32_t> &candidates = ids_by_locus_[locus_index];
    // An issued parent has a smaller id than its child, so larger ids cannot be ancestors. With
    // candidates 100, 104 and 109, id 105 leaves two; an id that is itself a candidate is counted.
    const size_t candidate_count = static_cast<size_t>(
        std::upper_bound(candidates.begin(), candidates.end(), id) - candidates.begin());
    if (candidate_count == 0)
        return founder_value(start.founder, locus);

    // Walk the line of descent when it is short, otherwise test the candidates, newest first
    // (the newest ancestor among them is the nearest mutation on the line).
    if (static_cast<uint64_t>(candidate_count) * (bit_width(start.depth) + 2) >= start.depth) {
        // Walking costs at most depth steps, while each candidate costs a search that grows with
        // the logarithm of the depth. At depth 1000 the factor is 10 + 2 = 12, so 84 candidates
        // (1008) lead to the walk and 83 (996) to the candidate test. The first match is the
        // nearest mutation, which overrides older ones at the same locus.
        uint32_t current = id;
        while (is_issued(current)) {
            const Record &step = record(current);
            if (step.locus_index == locus_index)
                return step.value;
            current = step.parent;
        }
        // The loop ends on the first id that was not issued, which is the founder.
        return founder_value(current, locus);
    }
    for (size_t i = candidate_count; i-- > 0;) {
        const uint32_t candidate = candidates[i];
        const Record &mutation = record(candidate);
        // Cheap rejections before the search: a mutation from another founder, or deeper than id,
        // cannot lie on its line. The depth test also keeps the target within the range
        // ancestor_at_depth can reach.
        if (mutation.founder != start.founder || mutation.depth > start.depth)
            continue;
        // A line has exactly one ancestor at each depth, so finding the candidate there proves
        // that id descends from it.
        if (ancestor_at_depth(id, mutation.depth) == candidate)
            return mutation.value;
    }
    return founder_value(start.founder, locus);
}

Parameters VariantIndicator_Mutable::parameters() const {
    Parameters result;
    // Just the setup is written; recorded mutations are not part of the configuration.
    result.insert_name_value("unused_id_start", unused_id_start_);
    if (wrapped_)
        result.insert_name_value("variant_indicator", wrapped_->object_id());
    return result;
}

void VariantIndicator_Mutable::configure(const Parameters &parameters, const Registry &registry) {
    // Discards all recorded mutations, so ids issued before this call no longer have a record.
    reset(parameters.value<uint32_t>("unused_id_start"));
    const std::string wrapped_id = parameters.value<std::string>("variant_indicator", "");
    wrapped_ =
        wrapped_id.empty() ? VariantIndicatorPtr() : registry.get<VariantIndicator>(wrapped_id);
}

void VariantIndicator_Mutable::initialize(const StartupContext &context) {
    if (wrapped_)
        wrapped_->initialize(context);
    // A directory given at construction stays; one configured from a file takes the run's.
    if (output_directory_.empty())
        output_directory_ = context.output_directory;
}

void VariantIndicator_Mutable::write_child_configurations(
    std::ostream &os, std::set<std::string> &ids_written) const {
    if (wrapped_)
        wrapped_->write_configuration(os, ids_written);
}

void VariantIndicator_Mutable::update(uint64_t generation, const PopulationPtrs &,
                                      const PopulationDataPtrs &, bool is_final) {
    // The log receives the full state at each update, not just the changes, so its size grows with
    // both the generations and the number of records.
    if (log_) {
        *log_ << "generation " << generation << '\n';
        report(*log_);
        *log_ << "\n\n";
    }
    if (!is_final)
        return;
    // A missing ancestry file would leave a run looking complete without it, so a file that
    // cannot be written is an error.
    const std::string file_name = id_ancestry_file_name;
    if (output_directory_.empty())
        throw std::runtime_error("[VariantIndicator_Mutable] No output directory for " + file_name);
    std::ofstream os(output_directory_ / file_name);
    if (!os)
        throw std::runtime_error("[VariantIndicator_Mutable] Unable to open file " + file_name);
    os << "# varsk id ancestry map [VariantIndicator_Mutable]\n";
    // Each line holds an id and its parent, such as "100 7". Rising id order puts an issued parent
    // before its children, so a reader can resolve the links in one pass.
    for (size_t i = 0; i < records_.size(); ++i)
        os << unused_id_start_ + i << ' ' << records_[i].parent << '\n';
    // Output may still sit in the buffer; flushing first makes a failed write, such as on a full
    // disk, show in the stream state tested next.
    os.flush();
    if (!os)
        throw std::runtime_error("[VariantIndicator_Mutable] Unable to write file " + file_name);
}

Loci VariantIndicator_Mutable::loci(uint64_t, bool is_final) const {
    // Mutated loci are reported just at the end of the run; earlier calls get an empty set.
    if (!is_final)
        return Loci();
    return Loci(mutated_loci_.begin(), mutated_loci_.end());
}

void VariantIndicator_Mutable::report(std::ostream &os) const {
    os << "[VariantIndicator_Mutable]\n";
    os << "unused_id_current_: " << unused_id_current_ << '\n';
    os << "id_ancestry_:\n";
    for (size_t i = 0; i < records_.size(); ++i)
        os << "  " << unused_id_start_ + i << " -> " << records_[i].parent << '\n';
    os << "id_value_maps_\n";
    // Sorts indices rather than the loci themselves, because the stored order ties mutated_loci_
    // to ids_by_locus_ and to the records. The report then lists loci by genome position instead
    // of by first mutation.
    std::vector<uint32_t> locus_order(mutated_loci_.size());
    std::iota(locus_order.begin(), locus_order.end(), 0u);
    std::sort(locus_order.begin(), locus_order.end(),
              [this](uint32_t a, uint32_t b) { return mutated_loci_[a] < mutated_loci_[b]; });
    for (uint32_t locus_index : locus_order) {
        os << "  locus " << mutated_loci_[locus_index] << " values: ";
        for (uint32_t id : ids_by_locus_[locus_index])
            os << id << ':' << record(id).value << ' ';
        os << '\n';
    }
}
