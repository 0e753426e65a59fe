/*
 * Maps founder haplotype ids to group indices in two ways: by searching a list of id ranges, or by
 * dividing the distance from the first founder id by a block size. configure() fills the settings
 * in both cases. The uniform grouping also needs initialize(), which takes its id range from the
 * population config generator, before group_count() or group() can answer. The range grouping
 * refuses an id that falls in no range, while the uniform one leaves the comparison with
 * group_count() to its caller.
 */
#include "reporting/HaplotypeGrouping.hpp"

#include "core/StartupContext.hpp"
#include "core/ValueText.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <stdexcept>

// A derived class without its own override still runs under this name; the gap shows only as a
// warning on stderr.
std::string HaplotypeGrouping::class_name() const {
    std::cerr << "[HaplotypeGrouping] Warning: virtual class_name() has not been defined in "
                 "derived class.\n";
    return "HaplotypeGrouping";
}

Parameters HaplotypeGrouping::parameters() const {
    std::cerr << "[HaplotypeGrouping] Warning: virtual parameters() has not been defined in "
                 "derived class.\n";
    return Parameters();
}

// Ignores both arguments and does not throw, so a derived class that lacks an override keeps its
// default settings after the warning.
void HaplotypeGrouping::configure(const Parameters &, const Registry &) {
    std::cerr << "[HaplotypeGrouping] Warning: virtual configure() has not been defined in "
                 "derived class.\n";
}

namespace {

// Reads one "start:count" value: up to two unsigned 32-bit numbers, a missing one being 0.
// A word that is not a plain number in range is refused instead of read as garbage.
void read_start_count(const std::string &value, uint32_t &start, uint32_t &count) {
    // A value with no words leaves both numbers at 0, and "100" alone gives start 100 and count 0.
    // A third word is refused before it is read, since index >= 2 is tested first; that also keeps
    // the write to numbers within its two elements.
    const std::vector<std::string> words = value_text::words(value);
    uint32_t numbers[2] = {0, 0};
    for (size_t index = 0; index < words.size(); ++index) {
        uint64_t number = 0;
        if (index >= 2 || !value_text::read_unsigned(words[index], number) ||
            number > std::numeric_limits<uint32_t>::max())
            throw std::runtime_error("[HaplotypeGrouping_IDRange] Invalid start:count: " + value);
        numbers[index] = static_cast<uint32_t>(number);
    }
    start = numbers[0];
    count = numbers[1];
}

} // namespace

// Adds one "start:count" entry per group, in group order, because configure() refuses ranges that
// are not increasing.
Parameters HaplotypeGrouping_IDRange::parameters() const {
    Parameters result;
    for (size_t index = 0; index < starts_.size(); ++index)
        result.insert_name_value("start:count", std::to_string(starts_[index]) + " " +
                                                    std::to_string(counts_[index]));
    return result;
}

// Replaces the earlier groups and builds the order that group() searches by. After "0 50" the next
// free id is 50, so "50 10" is accepted and "49 10" is refused. Gaps between groups are allowed.
void HaplotypeGrouping_IDRange::configure(const Parameters &parameters, const Registry &) {
    starts_.clear();
    counts_.clear();
    uint64_t next_free_id = 0; // one past the last id of the previous group
    for (const std::string &value : parameters.values("start:count")) {
        uint32_t start = 0;
        uint32_t count = 0;
        read_start_count(value, start, count);
        if (start < next_free_id)
            throw std::runtime_error("[HaplotypeGrouping_IDRange] Group " + value +
                                     " overlaps or precedes the previous group.");
        // Added in 64 bits, as the sum may be one past the largest 32-bit id: start 4294967295
        // with count 1 gives 4294967296 and passes, count 2 does not. In 32 bits the sum would
        // wrap to 0 and let later groups overlap.
        next_free_id = static_cast<uint64_t>(start) + count;
        if (next_free_id > static_cast<uint64_t>(std::numeric_limits<uint32_t>::max()) + 1)
            throw std::runtime_error("[HaplotypeGrouping_IDRange] Group " + value +
                                     " runs past the largest id.");
        starts_.push_back(start);
        counts_.push_back(count);
    }
}

// With starts 0 and 100 and counts 50 and 20, id 110 gives index 2, lies below 100 + 20 and
// belongs to group 1. Id 60 gives index 1 but is not below 0 + 50, so it falls in the gap and
// throws. Index 0 means that id precedes the first group. Where starts are equal, the last one is
// taken; the earlier ones can only be groups with count 0.
uint32_t HaplotypeGrouping_IDRange::group(uint32_t id) const {
    if (starts_.empty())
        throw std::runtime_error("[HaplotypeGrouping_IDRange] No groups defined.");
    // The last group whose start is not greater than id.
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), id);
    const size_t index = static_cast<size_t>(after - starts_.begin());
    if (index == 0 ||
        static_cast<uint64_t>(id) >= static_cast<uint64_t>(starts_[index - 1]) + counts_[index - 1])
        throw std::runtime_error("[HaplotypeGrouping_IDRange] Chromosome id " + std::to_string(id) +
                                 " out of range.");
    return static_cast<uint32_t>(index - 1);
}

Parameters HaplotypeGrouping_Uniform::parameters() const {
    Parameters result;
    result.insert_name_value("ids_per_group", ids_per_group_);
    return result;
}

// A value of 0 is not refused here; group_count() and group() throw on it before they would divide
// by it.
void HaplotypeGrouping_Uniform::configure(const Parameters &parameters, const Registry &) {
    ids_per_group_ = parameters.value<uint32_t>("ids_per_group");
}

void HaplotypeGrouping_Uniform::initialize(const StartupContext &context) {
    if (!context.population_config_generator ||
        !context.population_config_generator->founder_populations)
        throw std::runtime_error("[HaplotypeGrouping_Uniform] Null PopulationConfigGenerator.");
    const std::vector<StartupContext::FounderPopulation> configs =
        context.population_config_generator->founder_populations();
    // One offset and one count can describe only one block of ids, so exactly one population is
    // needed; an empty list is refused too.
    if (configs.size() != 1)
        throw std::runtime_error("[HaplotypeGrouping_Uniform] Invalid multiple populations.");
    // Two haplotypes per organism: 1000 organisms give 2000 ids. A population of 0 gives 0 ids,
    // which group_count() and group() then report as not initialized.
    const uint64_t id_count = 2 * configs[0].population_size;
    if (id_count > std::numeric_limits<uint32_t>::max())
        throw std::runtime_error("[HaplotypeGrouping_Uniform] Too many founder ids: " +
                                 std::to_string(id_count));
    id_offset_ = configs[0].id_offset;
    id_count_ = static_cast<uint32_t>(id_count);
}

// The division drops a remainder: 10 ids in blocks of 4 count as 2 groups, while group() gives
// index 2 for the last two ids. Reporter_HaplotypeFrequencies refuses such an index.
uint64_t HaplotypeGrouping_Uniform::group_count() const {
    if (id_count_ == 0 || ids_per_group_ == 0)
        throw std::runtime_error("[HaplotypeGrouping_Uniform] Not initialized properly.");
    return id_count_ / ids_per_group_;
}

// With offset 1000 and 50 ids per group, id 1120 gives 120 / 50 = group 2. The subtraction is
// unsigned, so an id below the offset wraps to a large number instead of going negative.
uint32_t HaplotypeGrouping_Uniform::group(uint32_t id) const {
    if (id_count_ == 0 || ids_per_group_ == 0)
        throw std::runtime_error("[HaplotypeGrouping_Uniform] Not initialized.");
    return static_cast<uint32_t>(id - id_offset_) / ids_per_group_;
}
