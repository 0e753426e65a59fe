#include "population/Genotyper.hpp"

#include "config/Threads.hpp"
#include "population/Allocation.hpp"
#include "population/Population.hpp"
#include "variants/VariantIndicator.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The genotype byte holds four bits per allele, and values above 7 in the first half break
// the signed read-back, so larger alleles are refused rather than stored corrupted.
unsigned int checked_allele(unsigned int allele, const Locus &locus) {
    if (allele > 7) {
        std::ostringstream message;
        message << "[Genotyper] Allele value " << allele << " out of range 0-7 at locus " << locus;
        throw std::runtime_error(message.str());
    }
    return allele;
}

// Ids buffered per pass over the population: loci per pass times two per organism, kept to
// about 4 MiB so that the buffer stays in cache whatever the population size.
constexpr size_t ids_per_pass = size_t(1) << 20;
constexpr size_t max_loci_per_pass = 64;

// Organisms ahead of the one being genotyped whose slice tables are requested from memory:
// organisms are contiguous, but their tables lie anywhere.
constexpr size_t table_distance = 4;

} // namespace

Genotype Genotyper::genotype(const Locus &locus, ChromosomePairRange range,
                             const VariantIndicator &variant_indicator) const {
    if (locus.chromosome_pair_index >= range.size())
        throw std::runtime_error(
            "[Genotyper::genotype(ChromosomePairRange) chromosome_pair_index out of range.");
    const ChromosomePair &pair = range[static_cast<size_t>(locus.chromosome_pair_index)];
    const uint32_t first_id = pair.first.find_haplotype_chunk(locus.position).id;
    const uint32_t second_id = pair.second.find_haplotype_chunk(locus.position).id;
    const unsigned int second = checked_allele(variant_indicator(second_id, locus), locus);
    const unsigned int first = checked_allele(variant_indicator(first_id, locus), locus);
    return genotype_make_pair(first, second);
}

void Genotyper::genotype(const Loci &loci, const Population &population,
                         const VariantIndicator &variant_indicator,
                         GenotypeMap &genotype_map) const {
    const uint64_t organisms = population.population_size();
    const std::string what = "loci of genotypes for " + std::to_string(organisms) + " organisms";
    const uint64_t bytes =
        Allocation::checked_bytes("Genotyper", what, loci.size(), organisms * sizeof(Genotype));
    const size_t organism_count = static_cast<size_t>(organisms);
    auto new_data = [&](bool sized) {
        auto data = std::make_shared<GenotypeData>();
        try {
            if (sized)
                data->genotypes.resize(organism_count);
            else
                data->genotypes.reserve(organism_count);
        } catch (const std::bad_alloc &) {
            Allocation::fail("Genotyper", what, loci.size(), bytes, "out of memory");
        }
        return data;
    };
    // One locus at a time, organism by organism: the reference order of the work, used where
    // the passes below cannot serve (a missing chromosome pair or chunk), so that errors and
    // what is stored before them stay the same.
    auto one_by_one = [&](Loci::const_iterator first, Loci::const_iterator last) {
        for (auto it = first; it != last; ++it) {
            auto data = new_data(false);
            for (auto organism = population.begin(), stop = population.end(); organism != stop;
                 ++organism)
                data->genotypes.push_back(genotype(*it, *organism, variant_indicator));
            genotype_map[*it] = data;
        }
    };
    if (organism_count == 0) {
        one_by_one(loci.begin(), loci.end());
        return;
    }

    // Loci in passes of consecutive loci of one chromosome pair: each pass walks every
    // chromosome's chunks once for all its loci, then asks the indicator locus by locus in
    // the reference order (the second chromosome, then the first, organism by organism).
    const size_t stride = 2 * organism_count;
    const size_t loci_per_pass =
        std::max<size_t>(1, std::min(max_loci_per_pass, ids_per_pass / stride));
    std::vector<uint32_t> positions;
    std::vector<uint32_t> tracked_indices;
    std::vector<uint32_t> ids;
    std::vector<unsigned int> alleles(stride);
    for (auto pass_begin = loci.begin(); pass_begin != loci.end();) {
        const uint64_t pair_index = pass_begin->chromosome_pair_index;
        auto pass_end = pass_begin;
        positions.clear();
        while (pass_end != loci.end() && pass_end->chromosome_pair_index == pair_index &&
               positions.size() < loci_per_pass) {
            positions.push_back(pass_end->position);
            ++pass_end;
        }
        if (pair_index >= population.chromosome_pair_count()) {
            one_by_one(pass_begin, pass_end);
            pass_begin = pass_end;
            continue;
        }

        ids.resize(positions.size() * stride);
        // Trait loci that every chromosome carries the ids of are read, not searched.
        const TrackedPositions *tracked = Chromosome::tracked_positions(pair_index);
        const bool use_tracked = tracked && tracked->indices_of(positions.data(), positions.size(),
                                                                 tracked_indices);
        const uint32_t tracked_set = use_tracked ? tracked->id() : 0;
        auto chromosome_ids = [&](const Chromosome &chromosome, uint32_t *out) {
            if (const uint32_t *carried = chromosome.tracked_ids(tracked_set)) {
                for (size_t j = 0; j < tracked_indices.size(); ++j)
                    out[j * stride] = carried[tracked_indices[j]];
                return true;
            }
            return chromosome.find_ids(positions.data(), positions.size(), out, stride);
        };
        // Organisms in ranges on every thread: each writes only its own ids. The ids are only
        // used when every chromosome gave them, so which one lacked a chunk does not matter.
        std::atomic<bool> complete_ids{true};
        const size_t index = static_cast<size_t>(pair_index);
        Threads::parallel_ranges(organism_count, 512, [&](size_t first, size_t last) {
            for (size_t organism = first; organism < last; ++organism) {
                if (organism + table_distance < last) {
                    const ChromosomePair &ahead =
                        population.chromosome_pair_range(organism + table_distance)[index];
                    ahead.first.prefetch();
                    ahead.second.prefetch();
                }
                const ChromosomePair &pair = population.chromosome_pair_range(organism)[index];
                // Second chromosome first: the indicator is asked in the reference order, which
                // decides which error comes first when it refuses an id.
                if (!chromosome_ids(pair.second, ids.data() + 2 * organism) ||
                    !chromosome_ids(pair.first, ids.data() + 2 * organism + 1)) {
                    complete_ids.store(false, std::memory_order_relaxed);
                    return;
                }
            }
        });
        const bool complete = complete_ids.load();
        if (!complete) {
            one_by_one(pass_begin, pass_end);
            pass_begin = pass_end;
            continue;
        }

        size_t j = 0;
        for (auto it = pass_begin; it != pass_end; ++it, ++j) {
            const Locus &locus = *it;
            // Both chromosomes' ids of every organism in one call, in the reference order;
            // then the checks in that order, so the first bad allele reported is the same.
            variant_indicator.alleles(locus, ids.data() + j * stride, stride, alleles.data());
            auto data = new_data(true);
            for (size_t k = 0; k < organism_count; ++k) {
                const unsigned int second = checked_allele(alleles[2 * k], locus);
                const unsigned int first = checked_allele(alleles[2 * k + 1], locus);
                data->genotypes[k] = genotype_make_pair(first, second);
            }
            genotype_map[locus] = data;
        }
        pass_begin = pass_end;
    }
}
