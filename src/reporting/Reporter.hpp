#ifndef VARSK_REPORTING_REPORTER_HPP
#define VARSK_REPORTING_REPORTER_HPP

// Reporters write every result file. The generation loop asks each for the loci it needs,
// then hands it every generation's populations and data, and calls it once more at the end
// with is_final set (generation G + 1, data of generation G).

#include "core/Configurable.hpp"
#include "genome/Locus.hpp"
#include "population/PopulationData.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class Population;
using PopulationPtrs = std::vector<std::shared_ptr<Population>>;

class Reporter : public virtual Configurable {
public:
    /// Concrete kinds must also initialize Configurable(id) (a virtual base).
    Reporter() : Configurable("") {}

    virtual void update(uint64_t generation, const PopulationPtrs& populations,
                        const PopulationDataPtrs& population_datas, bool is_final);
    /// The loci this reporter needs genotyped in the generation.
    virtual Loci loci(uint64_t generation, bool is_final) const;
    /// The names of the files this reporter writes into the output directory, known once it is
    /// initialized; any_number stands for the digits of a generation or population number.
    /// Start-up refuses two reporters whose names can coincide: their lines would interleave.
    virtual std::vector<std::string> output_file_names() const;
    static constexpr char any_number = '*';

    std::string class_name() const override;
    Parameters parameters() const override;
    /// Sets output_directory_; overriding kinds call it too.
    void initialize(const StartupContext& context) override;
    void configure(const Parameters& parameters, const Registry& registry) override;

protected:
    std::filesystem::path output_directory_; ///< empty until initialize
};

using ReporterPtr = std::shared_ptr<Reporter>;
using ReporterPtrs = std::vector<ReporterPtr>;

/// Whether one file name fits both output_file_names patterns, Reporter::any_number matching
/// one or more digits.
bool file_names_can_coincide(const std::string& a, const std::string& b);

/// Refuses reporters of one run that would write the same file (a reporter named twice
/// included), naming both and the file.
void refuse_shared_output_files(const ReporterPtrs& reporters);

#endif
