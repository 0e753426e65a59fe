#ifndef VARSK_REPORTING_REPORTER_ALLELEFREQUENCYTABLE_HPP
#define VARSK_REPORTING_REPORTER_ALLELEFREQUENCYTABLE_HPP

// Allele frequencies of many sites in one table: a line per generation and site, a column per
// population (replicate lines of an experiment side by side), so that a million sites make
// one file rather than a million.

#include "reporting/Reporter.hpp"
#include "reporting/ReporterImplementation.hpp"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

class Reporter_AlleleFrequencyTable : public Reporter {
public:
    explicit Reporter_AlleleFrequencyTable(const std::string& id) : Configurable(id) {}

    std::string class_name() const override { return "Reporter_AlleleFrequencyTable"; }
    std::vector<std::string> output_file_names() const override {
        return {object_id() + "_allele_frequencies.txt"};
    }
    Parameters parameters() const override;
    void configure(const Parameters& parameters, const Registry& registry) override;
    void initialize(const StartupContext& context) override;
    void write_child_configurations(std::ostream& os,
                                    std::set<std::string>& ids_written) const override;
    Loci loci(uint64_t generation, bool is_final) const override;
    void update(uint64_t generation, const PopulationPtrs& populations,
                const PopulationDataPtrs& population_datas, bool is_final) override;

private:
    ReportedLocusSources sources_; ///< the configured loci, lists and traits
    Loci reported_loci_;           ///< all loci of the sources, fixed at initialize
    std::vector<std::string> ids_; ///< the ID column, in locus order
    uint64_t update_step_ = 1;     ///< 0: the final generation only
    uint64_t last_written_ = 0;    ///< generation of the last lines written
    bool written_ = false;         ///< some generation has been written
    std::ofstream table_;
};

#endif
