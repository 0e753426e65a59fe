#ifndef VARSK_REPORTING_REPORTERIMPLEMENTATION_HPP
#define VARSK_REPORTING_REPORTERIMPLEMENTATION_HPP

// The per-locus reporters: allele frequencies at chosen loci every generation (with a summary
// of the last generation), and linkage disequilibrium between two loci. Also the file helpers
// that every reporter uses to keep its result files inside the output directory.

#include "genome/Locus.hpp"
#include "reporting/Reporter.hpp"
#include "traits/QuantitativeTrait.hpp"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

/// True when a configured file name part (an id, a tag) is a plain file name: it contains no
/// "/" and is neither "." nor "..".
bool is_plain_file_name(const std::string &value);

/// Refuses a configured file name part (an id, a tag) that is not a plain file name: one that
/// contains "/" or is "." or "..". The message names the class, what the value is, and the value.
void require_plain_file_name_part(const std::string &class_name, const std::string &what,
                                  const std::string &value);

/// Whether a reporter with this update step (0: none) acts at a non-final call for the
/// generation.
bool at_update_step(uint64_t generation, uint64_t update_step);

/// "<stem>_gen<g>_pop<p>.txt", or "<stem>_final_pop<p>.txt" at the final call; p counts from 1.
std::string generation_file_name(const std::string &stem, uint64_t generation,
                                 size_t population_number, bool is_final);

/// Writes a number with the default formatting, a not-a-number always as "nan" (whatever its
/// sign bit, which 0/0 sets on common platforms).
void write_result_number(std::ostream &os, double value);

/// Appends the decimal text of value, as a stream writes it: reporters that write a number per
/// locus and organism build their lines in a string rather than number by number on the stream.
inline void append_decimal(std::string &text, uint64_t value) {
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, end.ptr);
}
inline void append_decimal(std::string &text, int value) {
    if (value >= 0 && value <= 9) {
        text += static_cast<char>('0' + value);
        return;
    }
    char digits[16];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, end.ptr);
}

/// Flushes a result line and turns a failed write into an error naming the file.
void flush_result_line(std::ostream &os, const std::string &class_name,
                       const std::string &file_name);

/// The loci a reporter is given by "locus", "locus_list" and "quantitative_trait" lines, read,
/// echoed and written out as child objects alike by every reporter that takes them.
struct ReportedLocusSources {
    Loci loci;                                 ///< from the "locus" lines
    std::vector<LocusListPtr> locus_lists;     ///< from the "locus_list" lines, in order
    QuantitativeTraitPtrs quantitative_traits; ///< from the "quantitative_trait" lines

    /// Replaces the sources with those the parameters name.
    void configure(const Parameters &parameters, const Configurable::Registry &registry);
    /// Adds the "locus", "locus_list" and "quantitative_trait" lines to an echo.
    void insert_parameters(Parameters &result) const;
    void write_configurations(std::ostream &os, std::set<std::string> &ids_written) const;
    /// The loci themselves with every list's and every trait's loci.
    Loci all_loci() const;
};

/// Every generation, the allele frequency of every population at every reported locus, one
/// file per locus; at the final call a summary of the last generation, optionally with the
/// frequency difference D between two pairs of populations.
class Reporter_AlleleFrequencies : public Reporter {
public:
    explicit Reporter_AlleleFrequencies(const std::string &id) : Configurable(id) {}

    void update(uint64_t generation, const PopulationPtrs &populations,
                const PopulationDataPtrs &population_datas, bool is_final) override;
    Loci loci(uint64_t generation, bool is_final) const override;

    std::string class_name() const override { return "Reporter_AlleleFrequencies"; }
    std::vector<std::string> output_file_names() const override;
    Parameters parameters() const override;
    void initialize(const StartupContext &context) override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

    const Loci &reported_loci() const { return reported_loci_; }

private:
    void write_summary(const PopulationDataPtrs &population_datas) const;

    ReportedLocusSources sources_; ///< the configured loci, lists and traits
    Loci reported_loci_;           ///< all loci of the sources, fixed by initialize
    std::map<Locus, std::shared_ptr<std::ofstream>> streams_; ///< one open file per locus
    bool report_D_ = false; ///< D column in the summary (4 populations)
};

/// Every generation, for every population, the linkage disequilibrium D = p11 - p1 p2 between
/// the alleles (0 or 1) at two loci, counted over the two haplotypes of every organism; on
/// request also r2 and D' (one file per statistic).
class Reporter_LD : public Reporter {
public:
    /// Until configured, both loci are placeholders at (1,0).
    explicit Reporter_LD(const std::string &id)
        : Configurable(id), locus_1_("id_dummy_1"), locus_2_("id_dummy_2") {}

    void update(uint64_t generation, const PopulationPtrs &populations,
                const PopulationDataPtrs &population_datas, bool is_final) override;
    Loci loci(uint64_t generation, bool is_final) const override;

    std::string class_name() const override { return "Reporter_LD"; }
    std::vector<std::string> output_file_names() const override;
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

    /// The statistics a Reporter_LD can write, by their names in "statistics".
    enum class Statistic { D, r2, Dprime };

    /// ld_chr<c1>_pos<p1>_chr<c2>_pos<p2>.txt, chromosomes counted from 1.
    std::string file_name() const;
    /// The file of one statistic: the D file's name, or "ld_" + name + "_chr..." for the others.
    std::string file_name(Statistic statistic) const;

private:
    Locus locus_1_;
    Locus locus_2_;
    std::vector<Statistic> statistics_ = {Statistic::D}; ///< as configured, in order
    std::vector<std::ofstream> streams_;     ///< one per statistic, opened at the first update
    std::vector<std::vector<double>> lines_; ///< per statistic, every population's value
};

#endif
