#ifndef VARSK_VARIANTS_VARIANTINDICATOR_VCF_HPP
#define VARSK_VARIANTS_VARIANTINDICATOR_VCF_HPP

// Founder alleles from a phased VCF or BCF panel (plain or bgzip-compressed): founder
// haplotype ids 2i and 2i + 1 are the first and second haplotype of the i-th chosen sample.
// Only biallelic SNPs are kept (REF answers 0, ALT answers 1), one bit per haplotype and site;
// the indicator's id stands for the list of the panel's sites wherever a locus list is taken.

#include "genome/Locus.hpp"
#include "variants/VariantIndicator.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VariantIndicator_VCF : public VariantIndicator, public LocusListSource {
public:
    explicit VariantIndicator_VCF(const std::string& id) : Configurable(id) {}

    unsigned int operator()(unsigned int id, const Locus& locus) const override;
    bool allele_bits(const Locus& locus, AlleleBits& bits) const override;
    bool answers_concurrently() const override { return true; }
    /// The record's REF and ALT bases (as the file writes them) at a panel site.
    bool site_bases(const Locus& locus, SiteBases& bases) const override;
    std::string class_name() const override { return "VariantIndicator_VCF"; }
    Parameters parameters() const override;
    /// Reads the whole panel, so that a bad file is refused before the run creates anything.
    void configure(const Parameters& parameters, const Registry& registry) override;
    /// Refuses founders beyond the panel's haplotypes and sites beyond the run's genome.
    void initialize(const StartupContext& context) override;

    /// The panel's sites in locus order; a site's id is the record's ID, or the list's
    /// generated id when the record has none.
    LocusListPtr locus_list() const override { return sites_; }
    /// The contigs of chromosome pairs 1, 2, ..., in order.
    const std::vector<std::string>& contig_names() const { return contig_names_; }
    /// The chosen samples' names, in founder order.
    const std::vector<std::string>& sample_names() const { return sample_names_; }
    /// Haplotypes held: two per chosen sample.
    uint64_t haplotype_count() const { return 2 * static_cast<uint64_t>(sample_names_.size()); }

private:
    /// The stored sites of one chromosome pair, in position order, with their bits in blocks
    /// of block_sites sites (so that growing never copies the whole panel).
    struct Chromosome {
        std::vector<uint32_t> positions;
        std::vector<uint8_t> bases; ///< per site: REF * 8 + ALT, as indexes in "ACGTacgt"
        std::vector<std::unique_ptr<uint64_t[]>> blocks;
    };
    static constexpr size_t block_sites = 1024;

    void read_panel();
    /// The index of a site in its chromosome's vectors, or -1 when the panel has no site there.
    int64_t site_index(const Locus& locus) const;
    /// Where a site's bits start, or null when the panel has no site there.
    const uint64_t* site_bits(const Locus& locus) const;

    std::string filename_;
    std::vector<std::string> samples_; ///< "samples" as configured
    std::string samples_file_;         ///< "samples_file" as configured
    std::vector<std::string> contigs_; ///< "contigs" as configured
    std::string region_;               ///< "region" as configured

    std::vector<std::string> sample_names_; ///< in founder order
    std::vector<std::string> contig_names_; ///< chromosome pair index -> contig
    std::vector<Chromosome> chromosomes_;   ///< one per contig of contig_names_
    size_t words_per_site_ = 0;             ///< 64-bit words of one site's haplotype bits
    LocusListPtr sites_ = std::make_shared<LocusList>();
};

#endif
