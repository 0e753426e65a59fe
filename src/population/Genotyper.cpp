#include "population/Genotyper.hpp"

#include "core/Threads.hpp"
#include "core/Allocation.hpp"
#include "core/StopSignal.hpp"
#include "population/Population.hpp"
#include "variants/VariantIndicator.hpp"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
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
// Each pass is a parallel phase, whose start and end cost about as much as genotyping fifty
// loci of a thousand organisms on one thread: a trait's hundred loci are one pass, not two.
constexpr size_t max_loci_per_pass = 128;

// Organisms ahead of the one being genotyped whose slice tables are requested from memory:
// organisms are contiguous, but their tables lie anywhere.
constexpr size_t table_distance = 4;

// Organisms genotyped together before their genotypes are stored locus by locus.
constexpr size_t organisms_per_block = 64;

// Ids of a pass from which an indicator that may answer on several threads is asked on all of
// them: fewer answer faster than a parallel phase starts.
constexpr size_t concurrent_answers_least = size_t(1) << 15;

// One locus's alleles in the bit form, reduced to what the genotyping loop reads.
struct LocusBits {
    LocusBits() = default;
    explicit LocusBits(const VariantIndicator::AlleleBits &bits)
        : words(bits.bits), id_count(bits.id_count), first_id(bits.first_id), value(bits.value) {}

    /// 1 when the id carries the locus's value, else 0.
    unsigned int bit(uint32_t id) const {
        const uint64_t offset = uint64_t(id) - first_id; // ids below wrap far above
        if (offset >= id_count)
            return 0;
        // Read, not tested: the bits are as good as random, a branch on them is not.
        return static_cast<unsigned int>((words[offset / 64] >> (offset % 64)) & 1);
    }
    /// The genotype of two ids; the value is at most 7, so the product stays in its halves.
    Genotype genotype(uint32_t first, uint32_t second) const {
        return static_cast<Genotype>(genotype_make_pair(bit(first), bit(second)) * value);
    }

    const uint64_t *words = nullptr;
    uint64_t id_count = 0;
    uint32_t first_id = 0;
    unsigned int value = 0;
};

// One locus's data for organism_count genotypes, sized or only reserved; running out of memory
// is reported as what the genotyper was asked for (count loci, bytes in all).
GenotypeDataPtr new_genotype_data(size_t organism_count, bool sized, const std::string &what,
                                  uint64_t count, uint64_t bytes) {
    auto data = std::make_shared<GenotypeData>();
    try {
        if (sized)
            data->genotypes.resize(organism_count);
        else
            data->genotypes.reserve(organism_count);
    } catch (const std::bad_alloc &) {
        Allocation::fail("Genotyper", what, count, bytes, "out of memory");
    }
    return data;
}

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
        return new_genotype_data(organism_count, sized, what, loci.size(), bytes);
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
    std::vector<VariantIndicator::AlleleBits> bits;
    std::vector<LocusBits> tables(max_loci_per_pass);
    std::vector<GenotypeDataPtr> pass_data;
    std::vector<const Locus *> pass_loci;
    std::vector<Genotype *> outputs;
    for (auto pass_begin = loci.begin(); pass_begin != loci.end();) {
        StopSignal::check(); // a stop need not wait for every locus of a large generation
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

        // Trait loci that every chromosome carries the ids of are read, not searched.
        const TrackedPositions *tracked = Chromosome::tracked_positions(pair_index);
        const bool use_tracked =
            tracked && tracked->indices_of(positions.data(), positions.size(), tracked_indices);
        const uint32_t tracked_set = use_tracked ? tracked->id() : 0;
        auto chromosome_ids = [&](const Chromosome &chromosome, uint32_t *out, size_t step) {
            if (const TrackedIds carried = chromosome.tracked_ids(tracked_set)) {
                for (size_t j = 0; j < tracked_indices.size(); ++j)
                    out[j * step] = carried[tracked_indices[j]];
                return true;
            }
            return chromosome.find_ids(positions.data(), positions.size(), out, step);
        };
        const size_t index = static_cast<size_t>(pair_index);
        auto prefetch_ahead = [&](size_t organism, size_t last) {
            if (organism + table_distance < last) {
                const ChromosomePair &ahead =
                    population.chromosome_pair_range(organism + table_distance)[index];
                ahead.first.prefetch();
                ahead.second.prefetch();
            }
        };

        // Carried ids lie after a table's slices: once the table's start is at hand (asked for
        // table_distance organisms earlier), the ids are asked for too, half as far ahead.
        const size_t carried_first = tracked_indices.empty() ? 0 : tracked_indices.front();
        const size_t carried_end = tracked_indices.empty() ? 0 : tracked_indices.back() + 1;
        // Carried ids of consecutive tracked loci are read in place, others through the indices.
        const uint32_t *carried_order = carried_end - carried_first == tracked_indices.size()
                                            ? nullptr
                                            : tracked_indices.data();
        auto prefetch_carried = [&](size_t organism, size_t last) {
            if (!use_tracked || organism + table_distance / 2 >= last)
                return;
            const ChromosomePair &ahead =
                population.chromosome_pair_range(organism + table_distance / 2)[index];
            for (const Chromosome *chromosome : {&ahead.first, &ahead.second})
                if (const TrackedIds carried = chromosome->tracked_ids(tracked_set))
                    carried.prefetch(carried_first, carried_end);
        };

        // Where the indicator keeps every locus of the pass as bits of alleles 0-7, nothing
        // can fail once the ids are found: organisms are genotyped at all loci of the pass at
        // once on every thread, with no call to the indicator.
        bits.resize(positions.size());
        bool use_bits = true;
        {
            size_t j = 0;
            for (auto it = pass_begin; use_bits && it != pass_end; ++it, ++j)
                use_bits = variant_indicator.allele_bits(*it, bits[j]) && bits[j].value <= 7;
        }
        if (use_bits) {
            pass_data.clear();
            outputs.clear();
            for (auto it = pass_begin; it != pass_end; ++it) {
                pass_data.push_back(new_data(true));
                outputs.push_back(pass_data.back()->genotypes.data());
            }
            const size_t loci_count = positions.size();
            for (size_t j = 0; j < loci_count; ++j)
                tables[j] = LocusBits(bits[j]);
            std::atomic<bool> complete{true};
            // Ranges of about 8192 genotypes: a population of a thousand spreads over threads.
            const size_t range = std::max<size_t>(organisms_per_block, 8192 / loci_count);
            Threads::parallel_ranges(organism_count, range, [&](size_t first, size_t last) {
                // Copies the closure's tables and outputs to locals: the genotype stores are
                // bytes, which may alias anything, so members would be reloaded each time.
                LocusBits local_tables[max_loci_per_pass];
                Genotype *local_outputs[max_loci_per_pass];
                std::copy(tables.begin(), tables.begin() + loci_count, local_tables);
                std::copy(outputs.begin(), outputs.end(), local_outputs);
                // A chromosome's ids at the loci: its carried ids read through tracked_indices,
                // or those found in its chunks, read in order.
                uint32_t found_ids[2][max_loci_per_pass];
                auto ids_of = [&](const Chromosome &chromosome, int which, const uint32_t *&ids,
                                  const uint32_t *&order) {
                    if (const TrackedIds carried = chromosome.tracked_ids(tracked_set)) {
                        if (const uint32_t *array = carried.array()) {
                            ids = carried_order ? array : array + carried_first;
                            order = carried_order;
                        } else {
                            // Ids held in blocks are gathered, once per chromosome.
                            for (size_t j = 0; j < loci_count; ++j)
                                found_ids[which][j] = carried[tracked_indices[j]];
                            ids = found_ids[which];
                            order = nullptr;
                        }
                        return true;
                    }
                    ids = found_ids[which];
                    order = nullptr;
                    return chromosome.find_ids(positions.data(), loci_count, found_ids[which], 1);
                };
                // Genotypes of a block of organisms, locus by locus, copied out in runs.
                Genotype block[max_loci_per_pass][organisms_per_block];
                for (size_t block_first = first; block_first < last;
                     block_first += organisms_per_block) {
                    const size_t block_size = std::min(organisms_per_block, last - block_first);
                    for (size_t o = 0; o < block_size; ++o) {
                        const size_t organism = block_first + o;
                        prefetch_ahead(organism, last);
                        prefetch_carried(organism, last);
                        const ChromosomePair &pair =
                            population.chromosome_pair_range(organism)[index];
                        const uint32_t *first_ids, *first_order, *second_ids, *second_order;
                        if (!ids_of(pair.first, 0, first_ids, first_order) ||
                            !ids_of(pair.second, 1, second_ids, second_order)) {
                            complete.store(false, std::memory_order_relaxed);
                            return;
                        }
                        if (!first_order && !second_order) {
                            for (size_t j = 0; j < loci_count; ++j)
                                block[j][o] = local_tables[j].genotype(first_ids[j], second_ids[j]);
                        } else {
                            for (size_t j = 0; j < loci_count; ++j)
                                block[j][o] = local_tables[j].genotype(
                                    first_ids[first_order ? first_order[j] : j],
                                    second_ids[second_order ? second_order[j] : j]);
                        }
                    }
                    for (size_t j = 0; j < loci_count; ++j)
                        std::copy(block[j], block[j] + block_size, local_outputs[j] + block_first);
                }
            });
            if (!complete.load()) {
                one_by_one(pass_begin, pass_end);
            } else {
                size_t j = 0;
                for (auto it = pass_begin; it != pass_end; ++it, ++j)
                    genotype_map[*it] = pass_data[j];
            }
            pass_begin = pass_end;
            continue;
        }

        ids.resize(positions.size() * stride);
        // Organisms in ranges on every thread: each writes only its own ids. The ids are only
        // used when every chromosome gave them, so which one lacked a chunk does not matter.
        std::atomic<bool> complete_ids{true};
        Threads::parallel_ranges(organism_count, 512, [&](size_t first, size_t last) {
            for (size_t organism = first; organism < last; ++organism) {
                prefetch_ahead(organism, last);
                const ChromosomePair &pair = population.chromosome_pair_range(organism)[index];
                // Second chromosome first: the indicator is asked in the reference order, which
                // decides which error comes first when it refuses an id.
                if (!chromosome_ids(pair.second, ids.data() + 2 * organism, stride) ||
                    !chromosome_ids(pair.first, ids.data() + 2 * organism + 1, stride)) {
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

        pass_loci.clear();
        for (auto it = pass_begin; it != pass_end; ++it)
            pass_loci.push_back(&*it);
        answer_loci(
            pass_loci, ids.data(), organism_count, variant_indicator,
            [&] { return new_data(true); }, genotype_map);
        pass_begin = pass_end;
    }
}

void Genotyper::answer_loci(const std::vector<const Locus *> &pass_loci, const uint32_t *ids,
                            size_t organism_count, const VariantIndicator &variant_indicator,
                            const std::function<GenotypeDataPtr()> &new_data,
                            GenotypeMap &genotype_map) const {
    const size_t stride = 2 * organism_count;
    // Both chromosomes' ids of every organism in one call, in the reference order; then
    // the checks in that order, so the first bad allele reported is the same.
    auto genotype_locus = [&](const Locus &locus, const uint32_t *locus_ids, unsigned int *answers,
                              GenotypeData &data) {
        variant_indicator.alleles(locus, locus_ids, stride, answers);
        for (size_t k = 0; k < organism_count; ++k) {
            const unsigned int second = checked_allele(answers[2 * k], locus);
            const unsigned int first = checked_allele(answers[2 * k + 1], locus);
            data.genotypes[k] = genotype_make_pair(first, second);
        }
    };
    const size_t loci_count = pass_loci.size();
    size_t j = 0;
    // An indicator that may answer on several threads answers the loci of a large pass
    // on all of them; a locus that fails keeps its error, and the loci before it are
    // stored in order before it is raised, as one by one. Memory that runs out on the
    // way leaves the rest of the pass to the loop below.
    if (variant_indicator.answers_concurrently() && Threads::count() > 1 &&
        loci_count * stride >= concurrent_answers_least) {
        std::vector<GenotypeDataPtr> pass_data;
        bool allocated = true;
        try {
            for (size_t l = 0; l < loci_count; ++l)
                pass_data.push_back(new_data());
        } catch (...) {
            allocated = false;
        }
        if (allocated) {
            std::vector<std::exception_ptr> errors(loci_count);
            Threads::parallel_for(loci_count, 1, [&](size_t l) {
                try {
                    std::vector<unsigned int> answers(stride);
                    genotype_locus(*pass_loci[l], ids + l * stride, answers.data(), *pass_data[l]);
                } catch (...) {
                    errors[l] = std::current_exception();
                }
            });
            for (; j < loci_count; ++j) {
                if (errors[j]) {
                    try {
                        std::rethrow_exception(errors[j]);
                    } catch (const std::bad_alloc &) {
                        break;
                    }
                }
                genotype_map[*pass_loci[j]] = pass_data[j];
            }
        }
    }
    std::vector<unsigned int> alleles(j < loci_count ? stride : 0);
    for (; j < loci_count; ++j) {
        auto data = new_data();
        genotype_locus(*pass_loci[j], ids + j * stride, alleles.data(), *data);
        genotype_map[*pass_loci[j]] = data;
    }
}

Genotyper::OrganismPass::OrganismPass(const Loci &loci, uint64_t organism_count,
                                      const VariantIndicator &variant_indicator)
    : organism_count_(organism_count), loci_count_(loci.size()),
      genotyped_(static_cast<size_t>(Threads::count())) {
    const size_t stride = 2 * static_cast<size_t>(organism_count);
    try {
        // Loci come in order of pair and position, so the search among a pair's tracked
        // positions goes on from where the last one ended, and each locus is stored last.
        const TrackedPositions *tracked = nullptr;
        std::vector<uint32_t>::const_iterator from;
        for (const Locus &locus : loci) {
            const size_t pair_index = static_cast<size_t>(locus.chromosome_pair_index);
            const TrackedPositions *pair_tracked = Chromosome::tracked_positions(pair_index);
            if (!pair_tracked)
                continue;
            if (pair_tracked != tracked) {
                tracked = pair_tracked;
                from = tracked->positions().begin();
            }
            const std::vector<uint32_t> &positions = tracked->positions();
            from = std::lower_bound(from, positions.end(), locus.position);
            VariantIndicator::AlleleBits bits;
            if (from == positions.end() || *from != locus.position)
                continue;
            const uint32_t tracked_index = static_cast<uint32_t>(from - positions.begin());
            const bool in_bits = variant_indicator.allele_bits(locus, bits) && bits.value <= 7;
            // Gathered ids take a buffer of the genotyper's pass size at most.
            if (!in_bits && (id_loci_.size() + 1) * stride > ids_per_pass)
                continue;
            if (pairs_.empty() || pairs_.back().pair_index != pair_index) {
                pairs_.push_back(PairLoci{pair_index, tracked->id(), {}, {}});
                pairs_.back().loci.reserve(loci.size());
            }
            if (!in_bits) {
                pairs_.back().id_loci.push_back(
                    IdLocus{tracked_index, static_cast<uint32_t>(id_loci_.size())});
                id_loci_.push_back(locus);
                continue;
            }
            auto data = std::make_shared<GenotypeData>();
            data->genotypes.resize(static_cast<size_t>(organism_count));
            pairs_.back().loci.push_back(LocusOutput{tracked_index, bits, data->genotypes.data()});
            genotypes_.emplace_hint(genotypes_.end(), locus, std::move(data));
        }
        // Each organism writes a byte to every locus's column: past some hundred columns those
        // writes miss the address caches, and the genotyper's pass, which writes blocks of
        // organisms locus by locus, is faster.
        if (genotypes_.size() + id_loci_.size() > most_loci) {
            genotypes_.clear();
            pairs_.clear();
            id_loci_.clear();
        }
        ids_.resize(id_loci_.size() * stride);
    } catch (const std::bad_alloc &) {
        genotypes_.clear();
        pairs_.clear();
        id_loci_.clear();
        ids_.clear();
    }
}

template <typename Ids>
void Genotyper::OrganismPass::genotype_loci(const PairLoci &pair_loci, uint64_t organism,
                                            const Ids &first, const Ids &second) {
    for (const LocusOutput &locus : pair_loci.loci)
        locus.output[organism] =
            LocusBits(locus.bits).genotype(first[locus.tracked_index], second[locus.tracked_index]);
    // In the genotyper's order: the second chromosome's id, then the first's.
    const size_t stride = 2 * static_cast<size_t>(organism_count_);
    for (const IdLocus &locus : pair_loci.id_loci) {
        uint32_t *ids = ids_.data() + locus.column * stride + 2 * organism;
        ids[0] = second[locus.tracked_index];
        ids[1] = first[locus.tracked_index];
    }
}

void Genotyper::OrganismPass::genotype(uint64_t organism, const ChromosomePairRange &pairs) {
    for (const PairLoci &pair_loci : pairs_) {
        if (pair_loci.pair_index >= pairs.size()) {
            missing_.store(true, std::memory_order_relaxed);
            return;
        }
        const ChromosomePair &pair = pairs[pair_loci.pair_index];
        const TrackedIds first = pair.first.tracked_ids(pair_loci.tracked_set);
        const TrackedIds second = pair.second.tracked_ids(pair_loci.tracked_set);
        if (!first || !second) {
            missing_.store(true, std::memory_order_relaxed);
            return;
        }
        if (first.array() && second.array())
            genotype_loci(pair_loci, organism, first.array(), second.array());
        else
            genotype_loci(pair_loci, organism, first, second);
    }
    const size_t thread =
        std::min(static_cast<size_t>(omp_get_thread_num()), genotyped_.size() - 1);
    // Only this thread writes its counter: no read-modify-write needed. (Threads that shared
    // one would lose counts, which leaves the pass incomplete, never wrong.)
    std::atomic<uint64_t> &count = genotyped_[thread].value;
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

bool Genotyper::OrganismPass::complete() const {
    uint64_t genotyped = 0;
    for (const Count &count : genotyped_)
        genotyped += count.value.load();
    return !missing_.load() && genotyped == organism_count_;
}

void Genotyper::OrganismPass::answer(const Genotyper &genotyper,
                                     const VariantIndicator &variant_indicator,
                                     GenotypeMap &genotype_map) const {
    if (id_loci_.empty())
        return;
    const size_t organisms = static_cast<size_t>(organism_count_);
    const std::string what =
        "loci of genotypes for " + std::to_string(organism_count_) + " organisms";
    const uint64_t bytes = Allocation::checked_bytes("Genotyper", what, loci_count_,
                                                     organism_count_ * sizeof(Genotype));
    std::vector<const Locus *> loci;
    for (const Locus &locus : id_loci_)
        loci.push_back(&locus);
    genotyper.answer_loci(
        loci, ids_.data(), organisms, variant_indicator,
        [&] { return new_genotype_data(organisms, true, what, loci_count_, bytes); }, genotype_map);
}

void Genotyper::OrganismPass::store(const Loci &loci, GenotypeMap &genotype_map) {
    const bool all_wanted = std::all_of(genotypes_.begin(), genotypes_.end(),
                                        [&](const auto &entry) { return loci.count(entry.first); });
    if (genotype_map.empty() && all_wanted)
        genotype_map.swap(genotypes_); // the map as it stands, rather than built again
    else
        for (auto &entry : genotypes_)
            if (loci.count(entry.first) != 0)
                genotype_map[entry.first] = std::move(entry.second);
    genotypes_.clear();
    pairs_.clear();
}
