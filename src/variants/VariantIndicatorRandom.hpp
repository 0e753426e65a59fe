#ifndef VARSK_VARIANTS_VARIANTINDICATORRANDOM_HPP
#define VARSK_VARIANTS_VARIANTINDICATORRANDOM_HPP

// Variant indicators that set up the founders' variation instead of listing ids by hand:
// random id sets with given or drawn frequencies, alleles read from an ms sample,
// Hardy-Weinberg genotypes at one locus, and two loci in linkage disequilibrium. The founders
// of a population with N organisms and id offset o have the ids o to o + 2N - 1.

#include "random/Random.hpp"
#include "variants/MSFormat.hpp"
#include "variants/VariantIndicatorImplementation.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

/// Draws, per population and locus, a random set of founder ids that carry allele 1 (at
/// initialization); answers and writes its sets like an id-set indicator.
class VariantIndicator_Random : public VariantIndicator_IDSet {
public:
    /// The population index that stands for every population.
    static constexpr uint64_t all_populations = std::numeric_limits<uint64_t>::max();

    struct LocusListInfo {
        uint64_t population_index = all_populations; ///< from 0, or all_populations
        LocusListPtr locus_list;
        std::vector<double> frequencies; ///< allele-1 frequency per locus of the list
        Random::DistributionPtr frequency_distribution; ///< source of frequencies; may be null
    };

    explicit VariantIndicator_Random(const std::string &id)
        : Configurable(id), VariantIndicator_IDSet(id) {}

    std::string class_name() const override { return "VariantIndicator_Random"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    /// Draws the id sets for the founders of generation 0.
    void initialize(const StartupContext &context) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

    const std::vector<LocusListInfo> &locus_list_infos() const { return locus_list_infos_; }

private:
    std::vector<LocusListInfo> locus_list_infos_; // configuration order
};

/// Reads the founders' alleles from an ms sample: founder id k takes row k, and column j holds
/// the alleles of the j-th configured locus (rows and columns counted from 0).
class VariantIndicator_File : public VariantIndicator {
public:
    explicit VariantIndicator_File(const std::string &id) : Configurable(id) {}

    unsigned int operator()(unsigned int id, const Locus &locus) const override;
    bool answers_concurrently() const override { return true; }
    std::string class_name() const override { return "VariantIndicator_File"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

    const std::vector<Locus> &loci() const { return loci_; }
    const std::shared_ptr<MSFormat> &ms() const { return ms_; }

private:
    std::string msfile_;
    std::shared_ptr<MSFormat> ms_;               ///< alleles as values 0 to 7 after configure
    std::vector<std::string> loci_ids_;          ///< "loci" as configured
    std::vector<Locus> loci_;                    ///< expanded: lists contribute all their loci
    LocusTable column_loci_;                     ///< the distinct loci of loci_, in locus order
    std::vector<size_t> columns_;                ///< column of each locus of column_loci_
    std::vector<ConfigurablePtr> locus_objects_; ///< the configured Locus and LocusList objects
};

/// Places allele 1 at one locus in Hardy-Weinberg genotype proportions among the founders of
/// every population: homozygotes first, then one chromosome of each heterozygote.
class VariantIndicator_SingleLocusHardyWeinberg : public VariantIndicator_IDRange {
public:
    explicit VariantIndicator_SingleLocusHardyWeinberg(const std::string &id)
        : Configurable(id), VariantIndicator_IDRange(id) {}

    std::string class_name() const override { return "VariantIndicator_SingleLocusHardyWeinberg"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    /// Builds the id ranges for the founders of generation 0.
    void initialize(const StartupContext &context) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

private:
    Locus locus_{"id_dummy", 0, 0};
    double allele_frequency_ = 0; ///< in [0, 1]
};

/// Two biallelic loci with given allele frequencies and disequilibrium D: the ids 0 to 2N - 1
/// fall into four consecutive blocks of haplotypes 00, 01, 10 and 11.
class VariantIndicator_TwoLocusLD : public VariantIndicator {
public:
    explicit VariantIndicator_TwoLocusLD(const std::string &id) : Configurable(id) {}

    unsigned int operator()(unsigned int id, const Locus &locus) const override;
    bool answers_concurrently() const override { return true; }
    std::string class_name() const override { return "VariantIndicator_TwoLocusLD"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

    /// Ids in each block, in the order 00, 01, 10, 11 (alleles at locus_1, locus_2).
    std::vector<uint64_t> block_counts() const;

private:
    uint64_t population_size_ = 0; ///< N; the blocks cover 2N ids
    Locus locus_1_{"id_dummy_1", 0, 0};
    double allele_frequency_1_ = 0;
    Locus locus_2_{"id_dummy_2", 0, 0};
    double allele_frequency_2_ = 0;
    double D_ = 0;
    uint32_t id_offset_step_ = 0; ///< ids are taken modulo it when not 0
    uint64_t end_00_ = 0;         ///< block ends: [0, end_00_) is haplotype 00, ...
    uint64_t end_01_ = 0;
    uint64_t end_10_ = 0;
    uint64_t end_11_ = 0;
};

#endif
