/*
 * Answers alleles from id ranges, from explicit id sets, or by asking child indicators in turn.
 * The range and set kinds keep an ordered container as the configured state and flatten it with
 * rebuild_lookup() into parallel arrays for the queries; LocusTable::find turns a locus into the
 * index those arrays share. A change to the container therefore calls for a rebuild, which
 * configure() does last. A locus or id that nothing covers answers 0. The set kind also packs
 * dense sets into bit words and keeps binary search for sparse ones.
 */
#include "variants/VariantIndicatorImplementation.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace {

/// Reads a token made only of decimal digits as an unsigned 32-bit number. Returns false for
/// any other token; a number too large for 32 bits is refused rather than wrapped.
bool parse_unsigned32(const std::string &token, uint32_t &result, const std::string &owner) {
    // The empty test is needed because all_of accepts an empty range. On a false return result is
    // left untouched, so callers set their own default.
    if (token.empty() ||
        !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    uint64_t number = 0;
    for (char c : token) {
        number = number * 10 + static_cast<uint64_t>(c - '0');
        // Checking after every digit keeps number within 32 bits before the next multiplication,
        // so the 64-bit arithmetic cannot overflow however long the token is.
        if (number > std::numeric_limits<uint32_t>::max())
            throw std::runtime_error("[" + owner + "] Number out of range: " + token);
    }
    result = static_cast<uint32_t>(number);
    return true;
}

} // namespace

// Binary search by chromosome pair index, then position. It relies on keys_ being in that order:
// push_back is called in container order and nothing sorts here. The result indexes the caller's
// parallel arrays; npos means the locus has no entry.
size_t LocusTable::find(const Locus &locus) const {
    auto it = std::lower_bound(
        keys_.begin(), keys_.end(), locus, [](const Key &key, const Locus &wanted) {
            return key.chromosome_pair_index < wanted.chromosome_pair_index ||
                   (key.chromosome_pair_index == wanted.chromosome_pair_index &&
                    key.position < wanted.position);
        });
    if (it == keys_.end() || it->chromosome_pair_index != locus.chromosome_pair_index ||
        it->position != locus.position)
        return npos;
    return static_cast<size_t>(it - keys_.begin());
}

// ---- VariantIndicator_IDRange ----

unsigned int VariantIndicator_IDRange::operator()(unsigned int id, const Locus &locus) const {
    const size_t index = lookup_loci_.find(locus);
    if (index == LocusTable::npos)
        return 0;
    // The entries of locus index occupy [lookup_begin_[index], lookup_begin_[index + 1]); the
    // closing element added by rebuild_lookup() makes index + 1 valid for the last locus too.
    // Where ranges overlap, the first one that matches decides, even if its value is 0.
    for (size_t k = lookup_begin_[index]; k < lookup_begin_[index + 1]; ++k) {
        const Entry &entry = lookup_entries_[k];
        if (id < entry.id_start)
            continue;
        // The offset form cannot overflow where id_start + id_count would.
        const uint32_t offset = id - entry.id_start;
        // The count spans ids, not steps: start 10, count 6, step 2 matches 10, 12 and 14, while
        // 16 has offset 6 and falls outside.
        if (offset < entry.id_count && offset % entry.id_step == 0)
            return entry.value;
    }
    return 0;
}

void VariantIndicator_IDRange::alleles(const Locus &locus, const unsigned int *ids, size_t count,
                                       unsigned int *alleles) const {
    const size_t index = lookup_loci_.find(locus);
    if (index == LocusTable::npos) {
        std::fill(alleles, alleles + count, 0u);
        return;
    }
    // The locus is resolved once for the whole batch; the loop below must apply the same
    // first-match rule as operator() so that both give equal answers.
    const Entry *first = lookup_entries_.data() + lookup_begin_[index];
    const Entry *last = lookup_entries_.data() + lookup_begin_[index + 1];
    for (size_t i = 0; i < count; ++i) {
        const unsigned int id = ids[i];
        unsigned int value = 0;
        for (const Entry *entry = first; entry != last; ++entry) {
            // Without this skip the unsigned subtraction would wrap for ids below the start.
            if (id < entry->id_start)
                continue;
            const uint32_t offset = id - entry->id_start;
            if (offset < entry->id_count && offset % entry->id_step == 0) {
                value = entry->value;
                break;
            }
        }
        alleles[i] = value;
    }
}

Parameters VariantIndicator_IDRange::parameters() const {
    Parameters result;
    for (const auto &[locus, entry] : id_ranges_) {
        std::ostringstream value;
        // The field order must match the order in which configure() reads the numbers back.
        value << locus.object_id() << ' ' << entry.id_start << ' ' << entry.id_count << ' '
              << entry.id_step << ' ' << entry.value;
        result.insert_name_value("locus:start:count:step:value", value.str());
    }
    return result;
}

void VariantIndicator_IDRange::configure(const Parameters &parameters, const Registry &registry) {
    id_ranges_.clear();
    for (const std::string &line : parameters.values("locus:start:count:step:value")) {
        std::istringstream is(line);
        std::string locus_id;
        is >> locus_id;
        uint32_t numbers[4] = {0, 0, 0, 0};
        // A missing or non-numeric field counts as 0, while a number beyond 32 bits throws. A line
        // that stops before the step is therefore refused by the zero check below.
        for (uint32_t &number : numbers) {
            std::string token;
            if (is >> token && !parse_unsigned32(token, number, "VariantIndicator_IDRange"))
                number = 0;
        }
        Entry entry;
        entry.id_start = numbers[0];
        entry.id_count = numbers[1];
        entry.id_step = numbers[2];
        entry.value = numbers[3];
        // The queries take the offset modulo id_step, so a zero step must never reach the table.
        if (entry.id_step == 0)
            throw std::runtime_error("[VariantIndicator_IDRange] Error: id_step == 0");
        const LocusPtr locus = registry.get<Locus>(locus_id);
        id_ranges_.insert(std::make_pair(*locus, entry));
    }
    rebuild_lookup();
}

void VariantIndicator_IDRange::write_child_configurations(
    std::ostream &os, std::set<std::string> &ids_written) const {
    // The parameter lines name loci only by id, and configure() resolves those ids through the
    // registry, so the loci themselves have to be written out too.
    for (const auto &range : id_ranges_)
        range.first.write_configuration(os, ids_written);
}

// Flattens id_ranges_ into one entry array with a start offset per distinct locus. Two ranges at a
// first locus and one at a second give lookup_begin_ = {0, 2, 3}. Ranges of one locus must be
// adjacent in id_ranges_, since only the previous locus is compared.
void VariantIndicator_IDRange::rebuild_lookup() {
    lookup_loci_.clear();
    lookup_begin_.clear();
    lookup_entries_.clear();
    lookup_entries_.reserve(id_ranges_.size());
    const Locus *previous = nullptr;
    for (const auto &[locus, entry] : id_ranges_) {
        if (!previous || *previous != locus) {
            lookup_loci_.push_back(locus);
            lookup_begin_.push_back(lookup_entries_.size());
            previous = &locus;
        }
        lookup_entries_.push_back(entry);
    }
    // The closing offset ends the last locus's range; with no ranges at all it is the only
    // element.
    lookup_begin_.push_back(lookup_entries_.size());
}

// ---- VariantIndicator_IDSet ----

VariantIndicator_IDSet::VariantIndicator_IDSet(const VariantIndicator_IDSet &other)
    : Configurable(other), VariantIndicator(other), id_sets_(other.id_sets_) {
    // lookup_entries_ holds pointers into id_sets_, so a copy builds its own tables rather than
    // pointing into the other object's sets.
    rebuild_lookup();
}

VariantIndicator_IDSet &VariantIndicator_IDSet::operator=(const VariantIndicator_IDSet &other) {
    if (this != &other) {
        VariantIndicator::operator=(other);
        id_sets_ = other.id_sets_;
        rebuild_lookup();
    }
    return *this;
}

unsigned int VariantIndicator_IDSet::operator()(unsigned int id, const Locus &locus) const {
    const size_t index = lookup_loci_.find(locus);
    if (index == LocusTable::npos)
        return 0;
    // The search needs ids in ascending order, which configure() and add_ids() both maintain.
    const Entry &entry = *lookup_entries_[index];
    return std::binary_search(entry.ids.begin(), entry.ids.end(), id) ? entry.value : 0;
}

void VariantIndicator_IDSet::alleles(const Locus &locus, const unsigned int *ids, size_t count,
                                     unsigned int *alleles) const {
    const size_t index = lookup_loci_.find(locus);
    if (index == LocusTable::npos) {
        std::fill(alleles, alleles + count, 0u);
        return;
    }
    if (bit_begin_[index] != LocusTable::npos) {
        // The stored AlleleBits has no word pointer, because bit_words_ may move while it grows
        // during a rebuild. The pointer is made from the offset on each query.
        AlleleBits bits = lookup_bits_[index];
        bits.bits = bit_words_.data() + bit_begin_[index];
        for (size_t i = 0; i < count; ++i)
            alleles[i] = bits(ids[i]);
        return;
    }
    const Entry &entry = *lookup_entries_[index];
    for (size_t i = 0; i < count; ++i)
        alleles[i] =
            std::binary_search(entry.ids.begin(), entry.ids.end(), ids[i]) ? entry.value : 0;
}

// An unknown locus still returns true, with an empty range that answers 0 for every id. False is
// returned only for a sparse set without bit words, and the caller then has to use the other
// queries. The words belong to bit_words_, so the pointer must not be kept across a rebuild.
bool VariantIndicator_IDSet::allele_bits(const Locus &locus, AlleleBits &bits) const {
    const size_t index = lookup_loci_.find(locus);
    if (index == LocusTable::npos) {
        bits = AlleleBits(); // no id answers anything but 0
        return true;
    }
    if (bit_begin_[index] == LocusTable::npos)
        return false;
    bits = lookup_bits_[index];
    bits.bits = bit_words_.data() + bit_begin_[index];
    return true;
}

// Produces the value, then the ids, in the order configure() parses them. The trailing space is
// harmless there because tokens are split on whitespace.
std::string VariantIndicator_IDSet::entry_text(const Locus &locus, const Entry &entry) {
    std::string text = locus.object_id() + " " + std::to_string(entry.value) + " ";
    for (uint32_t id : entry.ids)
        text += std::to_string(id) + " ";
    return text;
}

// Unlike the base version, this writes only the parameter lines, without class name or object id.
void VariantIndicator_IDSet::write_file(const std::string &filename) const {
    std::ofstream os(filename);
    for (const auto &[locus, entry] : id_sets_)
        os << "locus:value:ids = " << entry_text(locus, entry) << '\n';
    os.close();
    if (!os)
        throw std::runtime_error("[VariantIndicator_IDSet] Unable to write file " + filename);
}

Parameters VariantIndicator_IDSet::parameters() const {
    Parameters result;
    for (const auto &[locus, entry] : id_sets_)
        result.insert_name_value("locus:value:ids", entry_text(locus, entry));
    return result;
}

void VariantIndicator_IDSet::configure(const Parameters &parameters, const Registry &registry) {
    id_sets_.clear();
    for (const std::string &line : parameters.values("locus:value:ids")) {
        std::istringstream is(line);
        std::string locus_id;
        std::string token;
        is >> locus_id;
        Entry entry;
        if (is >> token && !parse_unsigned32(token, entry.value, "VariantIndicator_IDSet"))
            entry.value = 0;
        uint32_t id = 0;
        // Reading stops at the first token that is not a plain number; ids before it are kept and
        // the rest of the line is ignored.
        while (is >> token && parse_unsigned32(token, id, "VariantIndicator_IDSet"))
            entry.ids.push_back(id);
        // Sorted, unique ids are what binary search needs, and they let rebuild_lookup() take the
        // smallest and largest id from the ends.
        std::sort(entry.ids.begin(), entry.ids.end());
        entry.ids.erase(std::unique(entry.ids.begin(), entry.ids.end()), entry.ids.end());
        const LocusPtr locus = registry.get<Locus>(locus_id);
        // Insertion does not replace: if the locus already has an entry from an earlier line, that
        // first entry stays.
        id_sets_.insert(std::make_pair(*locus, std::move(entry)));
    }
    rebuild_lookup();
}

void VariantIndicator_IDSet::write_child_configurations(std::ostream &os,
                                                        std::set<std::string> &ids_written) const {
    for (const auto &id_set : id_sets_)
        id_set.first.write_configuration(os, ids_written);
}

// Merges ids into the set of a locus, creating it if needed. The value is used only on creation;
// an existing entry keeps its own. The lookup tables are not updated here, so rebuild_lookup() has
// to follow the last addition before queries are made.
void VariantIndicator_IDSet::add_ids(const Locus &locus, uint32_t value,
                                     const std::vector<uint32_t> &ids) {
    auto it = id_sets_.find(locus);
    if (it == id_sets_.end()) {
        Entry entry;
        entry.value = value;
        it = id_sets_.insert(std::make_pair(locus, std::move(entry))).first;
    }
    std::vector<uint32_t> &set = it->second.ids;
    const size_t old_size = set.size();
    set.insert(set.end(), ids.begin(), ids.end());
    const auto added = set.begin() + static_cast<std::ptrdiff_t>(old_size);
    // Drawn founder ids come in increasing order: most additions need neither sort nor merge.
    if (!std::is_sorted(added, set.end()))
        std::sort(added, set.end());
    // Both halves are sorted by now, so a merge is needed only if the new part starts below the
    // old end. Adding {5, 9} to {2, 5} skips it, and adding {3, 9} does not.
    if (old_size != 0 && added != set.end() && *added < *(added - 1))
        std::inplace_merge(set.begin(), added, set.end());
    // Removes ids repeated within the addition or already present; it works because duplicates are
    // adjacent after the sorting above.
    set.erase(std::unique(set.begin(), set.end()), set.end());
}

void VariantIndicator_IDSet::rebuild_lookup() {
    lookup_loci_.clear();
    lookup_entries_.clear();
    lookup_entries_.reserve(id_sets_.size());
    lookup_bits_.clear();
    bit_begin_.clear();
    bit_words_.clear();
    for (const auto &[locus, entry] : id_sets_) {
        lookup_loci_.push_back(locus);
        lookup_entries_.push_back(&entry);
        AlleleBits bits;
        // An empty set keeps offset 0 and id_count 0, so it counts as having bits, and contains()
        // rejects every id before reading a word.
        size_t begin = 0;
        if (!entry.ids.empty()) {
            bits.first_id = entry.ids.front();
            // Widened to 64 bits because a set holding both 0 and the largest 32-bit id spans 2^32
            // ids, which 32 bits cannot hold.
            bits.id_count = uint64_t(entry.ids.back()) - bits.first_id + 1;
            bits.value = entry.value;
            const uint64_t words = (bits.id_count + 63) / 64;
            // At most 16 bytes per id of the set beyond a 4 KiB span: founder ids are
            // consecutive, so only hand-written sparse sets keep the binary search.
            if (words > 2 * uint64_t(entry.ids.size()) + 512) {
                // Ids {0, 40000} would need 626 words against a limit of 516, so npos marks the
                // set for binary search.
                begin = LocusTable::npos;
            } else {
                begin = bit_words_.size();
                bit_words_.resize(begin + static_cast<size_t>(words), 0);
                // For ids 10, 12 and 75 the span is 66 ids in 2 words; 75 has offset 65 and sets
                // bit 1 of the second word.
                for (uint32_t id : entry.ids) {
                    const uint64_t offset = id - bits.first_id;
                    bit_words_[begin + offset / 64] |= uint64_t(1) << (offset % 64);
                }
            }
        }
        lookup_bits_.push_back(bits);
        bit_begin_.push_back(begin);
    }
}

// ---- VariantIndicator_Composite ----

unsigned int VariantIndicator_Composite::operator()(unsigned int id, const Locus &locus) const {
    // Children are asked in configured order and the first non-zero answer wins: answers 0, 2, 1
    // give 2. A child's 0 cannot mask a later child, so reordering the children can change
    // results.
    for (const VariantIndicatorPtr &child : variant_indicators_) {
        const unsigned int value = (*child)(id, locus);
        if (value != 0)
            return value;
    }
    return 0;
}

// A query may reach any child, so one that cannot be asked concurrently rules it out for the whole
// composite. Without children the answer is true.
bool VariantIndicator_Composite::answers_concurrently() const {
    for (const VariantIndicatorPtr &child : variant_indicators_)
        if (!child->answers_concurrently())
            return false;
    return true;
}

Parameters VariantIndicator_Composite::parameters() const {
    Parameters result;
    std::vector<std::string> ids;
    for (const VariantIndicatorPtr &child : variant_indicators_)
        ids.push_back(child->object_id());
    result.insert_name_value_vector("variant_indicators", ids);
    return result;
}

void VariantIndicator_Composite::configure(const Parameters &parameters, const Registry &registry) {
    variant_indicators_.clear();
    // The order of the ids is kept, since it sets the precedence in operator().
    for (const std::string &id : parameters.value_vector<std::string>("variant_indicators"))
        variant_indicators_.push_back(registry.get<VariantIndicator>(id));
}

void VariantIndicator_Composite::write_child_configurations(
    std::ostream &os, std::set<std::string> &ids_written) const {
    for (const VariantIndicatorPtr &child : variant_indicators_)
        child->write_configuration(os, ids_written);
}
