#ifndef VARSK_REPORTING_REPORTER_VCF_HPP
#define VARSK_REPORTING_REPORTER_VCF_HPP

// Writes phased genotypes as VCF 4.2, one file per population (or one for all), for the loci
// it is given (loci, locus lists, traits' loci) and, in runs with mutation, every genotyped
// locus that carries a non-ancestral allele; at the end of the run and, with "update_step",
// at chosen generations. Beside each VCF it can write the samples' trait values as a
// phenotype table keyed by the VCF sample names. The VCF is plain text, bgzip-compressed
// with a CSI index, or BCF with a CSI index, the latter two written through htslib.

#include "reporting/Reporter.hpp"
#include "reporting/ReporterImplementation.hpp"
#include "traits/QuantitativeTrait.hpp"
#include "variants/VariantIndicator.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Reporter_VCF : public Reporter {
public:
    explicit Reporter_VCF(const std::string &id) : Configurable(id) {}

    std::string class_name() const override { return "Reporter_VCF"; }
    std::vector<std::string> output_file_names() const override;
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    /// Refuses "phenotypes" naming a trait that the run does not compute.
    void initialize(const StartupContext &context) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

    Loci loci(uint64_t generation, bool is_final) const override;
    void update(uint64_t generation, const PopulationPtrs &populations,
                const PopulationDataPtrs &population_datas, bool is_final) override;

    /// In runs with mutation, the record of the mutated loci: they are genotyped at the end
    /// only unless some reporter asks for them, and the files of earlier generations need them.
    void set_mutation_record(std::shared_ptr<const VariantIndicator> record) {
        mutation_record_ = std::move(record);
    }
    /// The run's configured indicator: at the sites whose bases it knows (a panel's), REF and
    /// ALT are those bases instead of A and C.
    void set_variant_indicator(std::shared_ptr<const VariantIndicator> indicator) {
        variant_indicator_ = std::move(indicator);
    }

    /// The ID column of every site, in site order: the locus id where it has one that VCF
    /// readers take (no blank or ";", not ".") and that is no other site's id, else
    /// "chr" + chromosome number + "_" + position (the varsk position, counted from 0).
    static std::vector<std::string> site_ids(const Loci &sites);

    /// How the genotype files are written.
    enum class Compression { none, bgzip, bcf };

    /// "<id>_pop<p>.vcf" at the end, "<id>_gen<g>_pop<p>.vcf" before; without a population
    /// (one file for all) "<id>.vcf" and "<id>_gen<g>.vcf". The extension is that of the
    /// genotype file (".vcf", ".vcf.gz", ".bcf") or ".pheno".
    std::string file_name(uint64_t generation, bool is_final,
                          std::optional<size_t> population_number,
                          const std::string &extension) const;

private:
    /// The samples of population p that the files hold: its first sample_count_ organisms.
    uint64_t samples_of(const PopulationData &data) const;
    std::string genotype_extension() const;
    /// The CHROM of chromosome pair index c: the panel's contig name, else c + 1.
    std::string contig_name(uint64_t c) const;
    /// The bases of a site, when the run's indicator knows them.
    struct KnownBases {
        bool known = false;
        VariantIndicator::SiteBases bases;
    };
    void write_vcf(const std::string &file_name, const PopulationDataPtrs &population_datas,
                   const std::vector<size_t> &populations, const Loci &sites,
                   const std::vector<std::string> &ids,
                   const std::vector<unsigned int> &highest_alleles,
                   const std::vector<KnownBases> &site_bases, unsigned int highest_overall) const;
    void write_phenotypes(const std::string &file_name, const PopulationDataPtrs &population_datas,
                          const std::vector<size_t> &populations) const;

    ReportedLocusSources sources_;             ///< the configured loci, lists and traits
    Loci reported_loci_;                       ///< all loci of the sources, fixed at initialize
    std::vector<uint32_t> chromosome_lengths_; ///< for the contig lines, when known
    uint64_t chromosome_pair_count_ = 0;       ///< contigs to declare
    bool with_mutation_ = false;               ///< also report mutated loci
    uint64_t update_step_ = 0;                 ///< 0: at the end only
    bool single_file_ = false;                 ///< one file for every population's samples
    std::vector<std::string> phenotypes_;      ///< trait ids of the phenotype table, in order
    Compression compression_ = Compression::none;
    uint64_t sample_count_ = 0; ///< 0: every organism of each population
    std::shared_ptr<const VariantIndicator> mutation_record_;   ///< null without mutation
    std::shared_ptr<const VariantIndicator> variant_indicator_; ///< may be null
    std::vector<std::string> contig_names_; ///< by chromosome pair index; empty without a panel
};

#endif
