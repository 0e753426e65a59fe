#ifndef VARSK_REPORTING_REPORTER_VCF_HPP
#define VARSK_REPORTING_REPORTER_VCF_HPP

// Writes the final generation's phased genotypes as VCF 4.2, one file per population, for the
// loci it is given (loci, locus lists, traits' loci) and, in runs with mutation, every
// genotyped locus that carries a non-ancestral allele.

#include "reporting/Reporter.hpp"
#include "reporting/ReporterImplementation.hpp"
#include "traits/QuantitativeTrait.hpp"

#include <cstdint>
#include <string>
#include <vector>

class Reporter_VCF : public Reporter {
public:
    explicit Reporter_VCF(const std::string &id) : Configurable(id) {}

    std::string class_name() const override { return "Reporter_VCF"; }
    std::vector<std::string> output_file_names() const override;
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void initialize(const SimulatorConfig &config) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

    Loci loci(uint64_t generation, bool is_final) const override;
    void update(uint64_t generation, const PopulationPtrs &populations,
                const PopulationDataPtrs &population_datas, bool is_final) override;

private:
    ReportedLocusSources sources_;             ///< the configured loci, lists and traits
    Loci reported_loci_;                       ///< all loci of the sources, fixed at initialize
    std::vector<uint32_t> chromosome_lengths_; ///< for the contig lines, when known
    uint64_t chromosome_pair_count_ = 0;       ///< contigs to declare
    bool with_mutation_ = false;               ///< also report mutated loci
};

#endif
