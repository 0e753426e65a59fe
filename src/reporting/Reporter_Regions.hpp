#ifndef VARSK_REPORTING_REPORTER_REGIONS_HPP
#define VARSK_REPORTING_REPORTER_REGIONS_HPP

// At the end of a run, summarises the variation inside stretches of one chromosome: per
// population the genotypes at every genotyped locus in the regions, their site frequency
// spectrum, and an ms-format sample of all haplotypes at the loci segregating in the run as a
// whole. It asks for no loci: in runs with mutation the mutated loci are genotyped at the end.

#include "genome/Locus.hpp"
#include "reporting/Reporter.hpp"

#include <cstdint>
#include <string>
#include <vector>

class Reporter_Regions : public Reporter {
public:
    /// Positions [locus position, locus position + length) of the locus's chromosome.
    struct Region {
        Locus locus;     ///< a copy, with its object id
        uint64_t length; ///< number of positions
    };

    explicit Reporter_Regions(const std::string &id, const std::vector<Region> &regions = {})
        : Configurable(id), regions_(regions) {}

    std::string class_name() const override { return "Reporter_Regions"; }
    std::vector<std::string> output_file_names() const override;
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;
    /// Writes regions_popK.txt, regions_popK.sfs.txt and regions_popK.ms at the final call.
    void update(uint64_t generation, const PopulationPtrs &populations,
                const PopulationDataPtrs &population_datas, bool is_final) override;

    const std::vector<Region> &regions() const { return regions_; }
    uint32_t ms_mapping_begin() const { return ms_mapping_begin_; }
    uint32_t ms_mapping_end() const { return ms_mapping_end_; }

private:
    bool covers(const Locus &locus) const;
    double ms_position(uint32_t position) const;

    std::vector<Region> regions_;   ///< in configuration order, all on one chromosome
    uint32_t ms_mapping_begin_ = 0; ///< chromosome position at ms position 0
    uint32_t ms_mapping_end_ = 0;   ///< chromosome position at ms position 1
};

#endif
