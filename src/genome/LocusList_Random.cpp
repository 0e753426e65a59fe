/*
 * Fills a locus list with random sites when the run starts. configure stores just the count, and
 * initialize lays the chromosomes end to end, draws points on that line and maps each point back
 * to a chromosome and position. It therefore needs the demography, with one length per chromosome
 * pair, before any locus exists.
 */
#include "genome/LocusList_Random.hpp"

#include "core/Allocation.hpp"
#include "core/StartupContext.hpp"
#include "random/Random.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

// Replaces the base version, which would write out each drawn locus because they carry generated
// ids; the count alone is kept.
Parameters LocusList_Random::parameters() const {
    Parameters result;
    result.insert_name_value("locus_count", locus_count_);
    return result;
}

void LocusList_Random::configure(const Parameters &parameters, const Registry &) {
    clear();
    locus_count_ = parameters.value<uint64_t>("locus_count");
}

void LocusList_Random::initialize(const StartupContext &context) {
    if (!context.population_config_generator)
        throw std::runtime_error("[LocusList_Random] Null PopulationConfigGenerator.");
    const StartupContext::Demography &generator = *context.population_config_generator;
    const std::vector<uint32_t> &lengths = generator.chromosome_lengths;
    // The index of a length serves as the chromosome pair index of the drawn locus, so the two
    // counts must agree.
    if (lengths.size() != generator.chromosome_pair_count)
        throw std::runtime_error("[LocusList_Random] Number of chromosome_lengths "
                                 "doesn't match chromosome_pair_count in " +
                                 generator.class_name + " " + generator.id);

    std::vector<uint64_t> cumulative_lengths;
    cumulative_lengths.reserve(lengths.size());
    // Summed in 64 bits, since several 32-bit lengths together can exceed 32 bits.
    uint64_t total = 0;
    for (uint32_t length : lengths) {
        total += length;
        cumulative_lengths.push_back(total);
    }
    // Covers a genome with no chromosomes as well as one whose lengths are all 0; past this point
    // the search below has at least one entry.
    if (total == 0)
        throw std::runtime_error("[LocusList_Random] Genome length 0.");

    // A mistyped count would otherwise draw for hours and end in the out-of-memory killer.
    const uint64_t bytes =
        Allocation::checked_bytes("LocusList_Random", "loci", locus_count_, sizeof(Locus));
    // Makes a repeated call replace the earlier draw, with ids starting again at index 0.
    clear();
    try {
        reserve(static_cast<size_t>(locus_count_));
    } catch (const std::bad_alloc &) {
        Allocation::fail("LocusList_Random", "loci", locus_count_, bytes, "out of memory");
    } catch (const std::length_error &) {
        Allocation::fail("LocusList_Random", "loci", locus_count_, bytes,
                         "more than a vector can hold");
    }
    for (uint64_t index = 0; index < locus_count_; ++index) {
        const uint64_t r = static_cast<uint64_t>(Random::uniform_long(0, static_cast<long>(total)));
        // Finds the first chromosome whose cumulative end is not below r. Lengths 100 and 50 give
        // ends 100 and 150: r = 100 falls on index 0 at position 100, and r = 120 on index 1 at
        // position 120 - 100 = 20. The last end equals total, so an r up to total finds an entry.
        const auto found =
            std::lower_bound(cumulative_lengths.begin(), cumulative_lengths.end(), r);
        const size_t chromosome = static_cast<size_t>(found - cumulative_lengths.begin());
        const uint64_t position = chromosome == 0 ? r : r - cumulative_lengths[chromosome - 1];
        push_back(Locus(generated_id(static_cast<size_t>(index)), chromosome,
                        static_cast<uint32_t>(position)));
    }
}

void LocusList_Random::write_child_configurations(std::ostream &, std::set<std::string> &) const {}
