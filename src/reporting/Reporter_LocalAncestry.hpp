#ifndef VARSK_REPORTING_REPORTER_LOCALANCESTRY_HPP
#define VARSK_REPORTING_REPORTER_LOCALANCESTRY_HPP

// The true local ancestry of sampled organisms: per population a table of tracts (stretches
// of a haplotype descending from one founder population, or with "level = founder" from one
// founder haplotype) and a table of each sample's genome fraction from every founder
// population; at the end and every "update_step" generations.

#include "reporting/Reporter.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Reporter_LocalAncestry : public Reporter {
public:
    explicit Reporter_LocalAncestry(const std::string& id) : Configurable(id) {}

    std::string class_name() const override { return "Reporter_LocalAncestry"; }
    std::vector<std::string> output_file_names() const override;
    Parameters parameters() const override;
    void configure(const Parameters& parameters, const Registry& registry) override;
    /// Takes the founder id ranges of generation 0 and the chromosome lengths (required).
    void initialize(const StartupContext& context) override;
    void update(uint64_t generation, const PopulationPtrs& populations,
                const PopulationDataPtrs& population_datas, bool is_final) override;

    /// The 1-based generation-0 population whose founders carried id, or 0 for none (an id
    /// issued by a mutation).
    size_t founder_population(uint32_t id) const;

private:
    std::string file_name(uint64_t generation, bool is_final, const std::string& table,
                          size_t population_number) const;

    uint64_t update_step_ = 0;   ///< 0: at the end only
    bool founder_level_ = false; ///< tracts of one founder haplotype, not one population
    bool merge_ = true;          ///< neighbouring chunks of one source make one tract
    uint64_t sample_count_ = 0;  ///< 0: every organism of each population
    std::vector<uint32_t> chromosome_lengths_;
    std::vector<std::pair<uint64_t, uint64_t>> founder_ranges_; ///< [first, end) ids per population
    std::vector<std::string> panel_sample_names_; ///< by founder id / 2; empty without a panel
    std::vector<std::string> panel_contig_names_; ///< by chromosome pair; empty without a panel
};

#endif
