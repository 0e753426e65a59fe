/*
 * Appends the allele frequencies of the configured loci to one tab-separated table, a line per
 * locus and a column per population. Configuring reads the sources and the step, and initializing
 * fixes the locus set together with its parallel id list. At run time the loci are requested for
 * the same generations that the update then writes.
 */
#include "reporting/Reporter_AlleleFrequencyTable.hpp"

#include "reporting/Reporter_VCF.hpp"

#include <stdexcept>

Parameters Reporter_AlleleFrequencyTable::parameters() const {
    Parameters result;
    sources_.insert_parameters(result);
    result.insert_name_value("update_step", update_step_);
    return result;
}

void Reporter_AlleleFrequencyTable::configure(const Parameters& parameters,
                                              const Registry& registry) {
    if (!is_plain_file_name(object_id()))
        throw std::runtime_error("[Reporter_AlleleFrequencyTable] Invalid id for a file name: " +
                                 object_id());
    sources_.configure(parameters, registry);
    update_step_ = parameters.value<uint64_t>("update_step", 1);
}

void Reporter_AlleleFrequencyTable::initialize(const StartupContext& context) {
    Reporter::initialize(context);
    reported_loci_ = sources_.all_loci();
    // Built from the same set that the update walks, so entry i belongs to the i-th locus; both
    // must be replaced together.
    ids_ = Reporter_VCF::site_ids(reported_loci_);
}

void Reporter_AlleleFrequencyTable::write_child_configurations(
    std::ostream& os, std::set<std::string>& ids_written) const {
    sources_.write_configurations(os, ids_written);
}

// The final call always asks for the loci, even if the update then finds the generation already
// written.
Loci Reporter_AlleleFrequencyTable::loci(uint64_t generation, bool is_final) const {
    if (!is_final && !at_update_step(generation, update_step_))
        return Loci();
    return reported_loci_;
}

void Reporter_AlleleFrequencyTable::update(uint64_t generation, const PopulationPtrs&,
                                           const PopulationDataPtrs& population_datas,
                                           bool is_final) {
    // The final call has the last generation's data again: written once.
    if (is_final ? written_ && last_written_ + 1 == generation
                 : !at_update_step(generation, update_step_))
        return;
    // The final call's number is one past its data: with 101 the lines are labelled 100, and
    // nothing is written if 100 was the last generation written.
    const uint64_t data_generation = is_final ? generation - 1 : generation;
    const std::string file_name = object_id() + "_allele_frequencies.txt";
    // Opened at the first write, when the number of populations is known. The header is fixed from
    // then on, so later calls must bring equally many populations.
    if (!table_.is_open()) {
        table_.open(output_directory_ / file_name);
        if (!table_)
            throw std::runtime_error("[Reporter_AlleleFrequencyTable] Unable to open file " +
                                     file_name);
        table_ << "generation\tchromosome\tposition\tid";
        for (size_t p = 0; p < population_datas.size(); ++p)
            table_ << "\tpop" << p + 1;
        table_ << '\n';
    }
    size_t index = 0;
    for (const Locus& locus : reported_loci_) {
        table_ << data_generation << '\t' << locus.chromosome_pair_index + 1 << '\t'
               << locus.position << '\t' << ids_[index++];
        for (const PopulationDataPtr& data : population_datas) {
            table_ << '\t';
            write_result_number(table_, data->genotypes->get(locus)->allele_frequency());
        }
        table_ << '\n';
    }
    flush_result_line(table_, class_name(), file_name);
    written_ = true;
    last_written_ = data_generation;
}
