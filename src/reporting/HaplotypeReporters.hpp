#ifndef VARSK_REPORTING_HAPLOTYPEREPORTERS_HPP
#define VARSK_REPORTING_HAPLOTYPEREPORTERS_HPP

// Reporters of ancestry read straight from the chromosomes' founder ids, without alleles:
// the share of each founder group along every chromosome, and the number of distinct founder
// haplotypes left along chosen chromosomes.

#include "reporting/HaplotypeGrouping.hpp"
#include "reporting/Reporter.hpp"

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

/// Writes, per population and chromosome pair, the fraction of haplotypes descending from
/// each founder group at positions 0, chromosome_step, 2 chromosome_step, ...
class Reporter_HaplotypeFrequencies : public Reporter {
public:
    explicit Reporter_HaplotypeFrequencies(const std::string &id) : Configurable(id) {}

    std::string class_name() const override { return "Reporter_HaplotypeFrequencies"; }
    std::vector<std::string> output_file_names() const override;
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    /// Initializes the grouping and copies the chromosome lengths of the demography.
    void initialize(const StartupContext &context) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

    void update(uint64_t generation, const PopulationPtrs &populations,
                const PopulationDataPtrs &population_datas, bool is_final) override;

private:
    void write_file(const std::string &file_name, const Population &population,
                    uint64_t chromosome_pair_index) const;

    HaplotypeGroupingPtr haplotype_grouping_;
    uint64_t chromosome_step_ = 0;             ///< distance between reported positions, > 0
    uint64_t update_step_ = 0;                 ///< 0: report only at the final call
    std::vector<uint32_t> chromosome_lengths_; ///< per chromosome pair, from the demography
};

/// Appends, every generation, the number of distinct founder ids at positions 0, step,
/// 2 step, ... of each configured chromosome pair, one file per chromosome and population.
class Reporter_HaplotypeDiversity : public Reporter {
public:
    struct ChromosomeEntry {
        uint64_t chromosome_pair_index; ///< from 0
        uint64_t length;                ///< positions are reported while below it
        uint64_t step;                  ///< distance between reported positions, > 0
    };

    explicit Reporter_HaplotypeDiversity(const std::string &id) : Configurable(id) {}

    std::string class_name() const override { return "Reporter_HaplotypeDiversity"; }
    std::vector<std::string> output_file_names() const override;
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    /// Refuses chromosome pair indices beyond the demography's chromosome pair count.
    void initialize(const StartupContext &context) override;

    void update(uint64_t generation, const PopulationPtrs &populations,
                const PopulationDataPtrs &population_datas, bool is_final) override;

private:
    using Stream = std::shared_ptr<std::ofstream>;

    void open_files(const ChromosomeEntry &entry, size_t population_count);

    std::map<uint64_t, ChromosomeEntry> chromosome_entries_; ///< by chromosome pair index
    std::map<uint64_t, std::vector<Stream>> streams_; ///< by chromosome pair index, per population
    std::vector<uint32_t> ids_;                       ///< reused buffer of founder ids
};

#endif
