#ifndef VARSK_REPORTING_REPORTEROTHER_HPP
#define VARSK_REPORTING_REPORTEROTHER_HPP

// Reporters of whole populations and of the run itself: population dumps, haplotype alleles at
// chosen loci, trait value means, processor time per generation, and the deterministic
// single-locus selection trajectory that simulated runs are compared with.

#include "genome/Locus.hpp"
#include "reporting/Reporter.hpp"
#include "traits/QuantitativeTrait.hpp"

#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

/// Text dumps of every population, every update_step generations and at the final call.
class Reporter_Population : public Reporter {
public:
    explicit Reporter_Population(const std::string &id) : Configurable(id) {}

    void update(uint64_t generation, const PopulationPtrs &populations,
                const PopulationDataPtrs &population_datas, bool is_final) override;

    std::string class_name() const override { return "Reporter_Population"; }
    std::vector<std::string> output_file_names() const override;
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;

private:
    uint64_t update_step_ = 0; ///< 0: only the final dumps
};

/// The alleles of both haplotypes of every organism at a list of loci, in an ms-like layout:
/// at generation 0, every update_step generations and at the final call.
class Reporter_Variants : public Reporter {
public:
    explicit Reporter_Variants(const std::string &id) : Configurable(id) {}

    void update(uint64_t generation, const PopulationPtrs &populations,
                const PopulationDataPtrs &population_datas, bool is_final) override;
    Loci loci(uint64_t generation, bool is_final) const override;

    std::string class_name() const override { return "Reporter_Variants"; }
    std::vector<std::string> output_file_names() const override;
    Parameters parameters() const override;
    /// Appends the loci of the configured traits after the configured loci.
    void initialize(const StartupContext &context) override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

    /// The reported loci in reporting order, duplicates kept.
    const std::vector<Locus> &locus_list() const { return locus_list_; }

private:
    /// locus_list_: the loci of the locus ids and lists, then those of the traits.
    void collect_loci();

    std::vector<std::string> ids_;              ///< the "loci" ids as configured
    std::vector<ConfigurablePtr> children_;     ///< the object of every id, in order
    std::vector<LocusListPtr> locus_sources_;   ///< per Locus or LocusList id, read at start-up
    QuantitativeTraitPtrs quantitative_traits_; ///< the trait ids, in order
    std::vector<Locus> locus_list_;             ///< configured loci, then trait loci
    Loci locus_set_;                            ///< locus_list_ as a set
    uint64_t update_step_ = 0;                  ///< 0: generation 0 and final only
};

/// The mean and the sample variance of chosen traits per generation and population, optionally
/// every organism's values.
class Reporter_TraitValues : public Reporter {
public:
    explicit Reporter_TraitValues(const std::string &id) : Configurable(id) {}

    void update(uint64_t generation, const PopulationPtrs &populations,
                const PopulationDataPtrs &population_datas, bool is_final) override;

    std::string class_name() const override { return "Reporter_TraitValues"; }
    std::vector<std::string> output_file_names() const override;
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    std::vector<std::string> quantitative_traits_used() const override { return trait_ids_; }

    /// "trait_values_" + tag + "_" (tag set) + "mean_" + trait id + ".txt".
    std::string mean_file_name(const std::string &trait_id) const;
    /// "trait_values_" + tag + "_" (tag set) + "variance_" + trait id + ".txt".
    std::string variance_file_name(const std::string &trait_id) const;
    /// "trait_values_" + tag + "_" (tag set) + "full_gen" + g + "_pop" + p + ".txt", p from 1.
    std::string full_file_name(uint64_t generation, size_t population_number) const;

private:
    void write_full(uint64_t generation, const PopulationDataPtrs &population_datas) const;

    std::vector<std::string> trait_ids_;       ///< reported traits, in order
    std::vector<std::string> ignore_zero_ids_; ///< as configured, for the echo
    std::vector<bool> ignore_zero_;            ///< per reported trait: drop zeros from mean
    bool write_full_ = false;                  ///< also write every organism's values
    std::string filetag_;                      ///< empty: no tag in the file names
    std::vector<std::shared_ptr<std::ofstream>> mean_streams_;     ///< per trait, from first update
    std::vector<std::shared_ptr<std::ofstream>> variance_streams_; ///< likewise
};

/// Processor time since construction at every update; at the final call writes timer.txt.
class Reporter_Timer : public Reporter {
public:
    explicit Reporter_Timer(const std::string &id);

    void update(uint64_t generation, const PopulationPtrs &populations,
                const PopulationDataPtrs &population_datas, bool is_final) override;

    std::string class_name() const override { return "Reporter_Timer"; }
    std::vector<std::string> output_file_names() const override;
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}

    /// Processor seconds since construction, one per update so far (the final one included).
    const std::vector<double> &times() const { return times_; }
    /// The mean difference between consecutive generation times, the final time left out;
    /// not a number when only one generation was timed. Throws with fewer than two times.
    double mean_generation_time() const;

private:
    std::clock_t start_;        ///< processor clock at construction
    std::vector<double> times_; ///< seconds since start_, one per update
};

/// At the final call, the deterministic trajectory of the allele-1 frequency and of the mean
/// fitness under single-locus viability selection, for generations 0 to G.
class Reporter_DeterministicTrajectories : public Reporter {
public:
    explicit Reporter_DeterministicTrajectories(const std::string &id) : Configurable(id) {}

    void update(uint64_t generation, const PopulationPtrs &populations,
                const PopulationDataPtrs &population_datas, bool is_final) override;

    std::string class_name() const override { return "Reporter_DeterministicTrajectories"; }
    std::vector<std::string> output_file_names() const override;
    Parameters parameters() const override;
    /// Takes G from the population config generator.
    void initialize(const StartupContext &context) override;
    void configure(const Parameters &parameters, const Registry &registry) override;

private:
    double initial_allele_frequency_ = 0; ///< allele-1 frequency in generation 0, in [0, 1]
    double w0_ = 0;                       ///< fitness of genotypes with 0 copies of allele 1
    double w1_ = 0;                       ///< ... with 1 copy
    double w2_ = 0;                       ///< ... with 2 copies
    uint64_t generation_count_ = 0;       ///< G: the files get G + 1 lines
};

#endif
