#ifndef VARSK_POPULATION_GENOTYPER_HPP
#define VARSK_POPULATION_GENOTYPER_HPP

// Turns founder ids into genotypes: at each requested locus, finds the chunk covering it on
// both chromosomes of every organism and asks the variant indicator for the chunks' alleles.
// Stateless; one instance serves the whole run.

#include "population/ChromosomePairRange.hpp"
#include "genome/Locus.hpp"
#include "population/Genotype.hpp"
#include "population/PopulationData.hpp"
#include "variants/VariantIndicator.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class Population;

class Genotyper {
public:
    /// The genotype of the organism whose pairs are range; alleles must lie in 0-7.
    Genotype genotype(const Locus &locus, ChromosomePairRange range,
                      const VariantIndicator &variant_indicator) const;

    /// Stores one GenotypeData per locus (one genotype per organism, in organism order) in
    /// genotype_map, replacing earlier entries of those loci.
    void genotype(const Loci &loci, const Population &population,
                  const VariantIndicator &variant_indicator, GenotypeMap &genotype_map) const;

    class OrganismPass;

private:
    /// The genotypes of pass_loci from their ids (locus j's at ids + j * 2 organism_count: of
    /// each organism the second chromosome's id, then the first's), asked of the indicator
    /// locus by locus and stored in that order; the first refusal or bad allele is raised
    /// once the loci before it are stored. new_data makes one locus's sized data.
    void answer_loci(const std::vector<const Locus *> &pass_loci, const uint32_t *ids,
                     size_t organism_count, const VariantIndicator &variant_indicator,
                     const std::function<GenotypeDataPtr()> &new_data,
                     GenotypeMap &genotype_map) const;
};

/// Genotypes formed organism by organism while a population is made, each on the thread that
/// made the organism, at the loci it can serve: those whose founder ids the new chromosomes
/// carry (see Chromosome::tracked_positions) and whose alleles the indicator keeps as bits.
/// For those loci it stores what Genotyper::genotype would, without a pass of its own over
/// the population. Built before the population is made, with the tracked sets its
/// chromosomes will carry; valid while the indicator is unchanged.
class Genotyper::OrganismPass {
public:
    /// For a population of organism_count organisms; serves none of loci when memory for
    /// their genotypes runs short (the genotyper then reports it as ever).
    OrganismPass(const Loci &loci, uint64_t organism_count,
                 const VariantIndicator &variant_indicator);

    /// The loci served from bits, with their genotypes sized for every organism (filled by
    /// genotype).
    const GenotypeMap &genotypes() const { return genotypes_; }
    /// The loci served by gathering their carried ids, whose alleles the indicator gives id
    /// by id once the population is made (see answer), in order.
    const std::vector<Locus> &id_loci() const { return id_loci_; }
    /// Genotypes the organism of that index from its pairs; organisms may be genotyped on
    /// different threads at once, each once.
    void genotype(uint64_t organism, const ChromosomePairRange &pairs);
    /// Whether every organism was genotyped, each from carried ids: the genotypes are then
    /// complete and equal to the genotyper's.
    bool complete() const;
    /// Moves the genotypes of those of loci it served from bits into genotype_map (once
    /// complete).
    void store(const Loci &loci, GenotypeMap &genotype_map);
    /// Once complete: genotypes id_loci() from the ids gathered, asking the indicator as
    /// genotyper.genotype would (same order, same errors), into genotype_map.
    void answer(const Genotyper &genotyper, const VariantIndicator &variant_indicator,
                GenotypeMap &genotype_map) const;

    /// Most loci a pass serves; it serves none of a larger set.
    static constexpr size_t most_loci = 512;

private:
    struct LocusOutput {
        uint32_t tracked_index;            ///< index of the locus among its pair's carried ids
        VariantIndicator::AlleleBits bits; ///< its alleles, as the indicator keeps them
        Genotype *output;
    };
    struct IdLocus {
        uint32_t tracked_index; ///< index of the locus among its pair's carried ids
        uint32_t column;        ///< its place in id_loci_ and ids_
    };
    struct PairLoci {
        size_t pair_index;
        uint32_t tracked_set;
        std::vector<LocusOutput> loci;
        std::vector<IdLocus> id_loci;
    };
    // The genotypes and ids of one organism at the loci of one pair, from its chromosomes'
    // carried ids (arrays, or TrackedIds).
    template <typename Ids>
    void genotype_loci(const PairLoci &pair_loci, uint64_t organism, const Ids &first,
                       const Ids &second);
    // Organisms genotyped, counted per thread: one counter for all would be written by every
    // thread for every organism.
    struct alignas(64) Count {
        std::atomic<uint64_t> value{0};
    };
    uint64_t organism_count_;
    size_t loci_count_; ///< the loci asked for, served or not (for what memory messages say)
    GenotypeMap genotypes_;
    std::vector<Locus> id_loci_;
    /// Of id locus c, organism k: the second chromosome's id at c * 2N + 2k, the first's next.
    std::vector<uint32_t> ids_;
    std::vector<PairLoci> pairs_;
    std::vector<Count> genotyped_;
    std::atomic<bool> missing_{false};
};

#endif
