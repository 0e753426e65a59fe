/*
 * Writes text tables of founder ancestry by looking up, at evenly spaced positions, the founder id
 * of the chunk that each chromosome carries there. Both reporters need configure() and then
 * initialize() before update(), since the output directory and the checks against the demography
 * come from the startup context. The frequencies reporter turns ids into groups and writes a
 * separate file for each population, chromosome pair and reported generation. The diversity
 * reporter keeps its files open between updates and adds a line to each per generation. Both throw
 * when the stream reports a failed write, so a run does not go on with truncated results.
 */
#include "reporting/HaplotypeReporters.hpp"

#include "core/StartupContext.hpp"
#include "core/ValueText.hpp"
#include "population/Population.hpp"
#include "reporting/ReporterImplementation.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>

// ---- Reporter_HaplotypeFrequencies ----

Parameters Reporter_HaplotypeFrequencies::parameters() const {
    Parameters result;
    // The grouping is an object of its own, so only its id is given here, the same id that
    // configure() looks up in the registry. An unset grouping is left out rather than
    // dereferenced.
    if (haplotype_grouping_)
        result.insert_name_value("haplotype_grouping", haplotype_grouping_->object_id());
    result.insert_name_value("chromosome_step", chromosome_step_);
    result.insert_name_value("update_step", update_step_);
    return result;
}

void Reporter_HaplotypeFrequencies::configure(const Parameters &parameters,
                                              const Registry &registry) {
    haplotype_grouping_ =
        registry.get<HaplotypeGrouping>(parameters.value<std::string>("haplotype_grouping"));
    chromosome_step_ = parameters.value<uint64_t>("chromosome_step");
    // A step of 0 would never leave position 0.
    if (chromosome_step_ == 0)
        throw std::runtime_error("[Reporter_HaplotypeFrequencies] Invalid chromosome_step: 0");
    // Optional, unlike the two parameters above: when it is left out, the step is 0.
    update_step_ = parameters.value<uint64_t>("update_step", 0);
}

void Reporter_HaplotypeFrequencies::initialize(const StartupContext &context) {
    // Sets output_directory_, without which update() throws.
    Reporter::initialize(context);
    if (!haplotype_grouping_)
        throw std::runtime_error("[Reporter_HaplotypeFrequencies] Null HaplotypeGrouping.");
    // The grouping may take its id range from the same context, as HaplotypeGrouping_Uniform does;
    // without this call its group_count() would throw at the first file written.
    haplotype_grouping_->initialize(context);
    if (!context.population_config_generator)
        throw std::runtime_error("[Reporter_HaplotypeFrequencies] Null PopulationConfigGenerator.");
    // A copy, so update() does not need the context. When it is empty, the loop over chromosome
    // pairs in update() has no rounds and no file is created, hence a warning instead of an error.
    chromosome_lengths_ = context.population_config_generator->chromosome_lengths;
    if (chromosome_lengths_.empty())
        std::cerr << "[Reporter_HaplotypeFrequencies] Warning: "
                  << context.population_config_generator->id << " gives no chromosome_lengths; "
                  << object_id() << " reports nothing.\n";
}

// parameters() only names the grouping, so its own configuration has to be written here for that
// id to refer to something.
void Reporter_HaplotypeFrequencies::write_child_configurations(
    std::ostream &os, std::set<std::string> &ids_written) const {
    if (haplotype_grouping_)
        haplotype_grouping_->write_configuration(os, ids_written);
}

void Reporter_HaplotypeFrequencies::update(uint64_t generation, const PopulationPtrs &populations,
                                           const PopulationDataPtrs &population_datas,
                                           bool is_final) {
    // Tested before the update step, so a missing directory stops the run at the first call and
    // not at the first generation that reports.
    if (output_directory_.empty())
        throw std::runtime_error("[Reporter_HaplotypeFrequencies] No output directory specified.");
    // The final call reports whatever the step is.
    if (!is_final && !at_update_step(generation, update_step_))
        return;
    // The population data is used for nothing but this size check; the ancestry comes from the
    // populations alone.
    if (populations.size() != population_datas.size())
        throw std::runtime_error("[Reporter_HaplotypeFrequencies] Population data size mismatch.");

    for (size_t population_index = 0; population_index < populations.size(); ++population_index) {
        for (size_t pair_index = 0; pair_index < chromosome_lengths_.size(); ++pair_index) {
            // File names count chromosomes and populations from 1, the loops from 0: pair_index 0
            // of population_index 1 goes to a name with chr1 and population number 2.
            const std::string file_name =
                generation_file_name("haplotype_frequencies_chr" + std::to_string(pair_index + 1),
                                     generation, population_index + 1, is_final);
            write_file(file_name, *populations[population_index], pair_index);
        }
    }
}

// Lists both the per-generation and the final form of the names. The patterns do not depend on the
// settings, so refuse_shared_output_files() refuses two distinct reporters of this class in one
// list, even if their groupings differ.
std::vector<std::string> Reporter_HaplotypeFrequencies::output_file_names() const {
    return {"haplotype_frequencies_chr*_gen*_pop*.txt",
            "haplotype_frequencies_chr*_final_pop*.txt"};
}

// Makes one row per position by passing over the whole population each time, counting both
// haplotypes of each organism by group and dividing by the number counted.
void Reporter_HaplotypeFrequencies::write_file(const std::string &file_name,
                                               const Population &population,
                                               uint64_t chromosome_pair_index) const {
    // Opening truncates a file of the same name, so its earlier content is replaced and not
    // appended to.
    std::ofstream os(output_directory_ / file_name);
    if (!os)
        throw std::runtime_error("[Reporter_HaplotypeFrequencies] Unable to open file " +
                                 file_name);
    os << "# position group1 [group2 ...]\n";

    const uint64_t group_count = haplotype_grouping_->group_count();
    std::vector<uint64_t> counts(group_count);
    auto count_chunk_group = [&](const Chromosome &chromosome, uint32_t position) {
        const uint32_t id = chromosome.find_haplotype_chunk(position).id;
        const uint32_t group = haplotype_grouping_->group(id);
        // Guards the index into counts: HaplotypeGrouping_Uniform::group() can return
        // group_count() or more, for instance for ids in an incomplete last block.
        if (group >= group_count)
            throw std::runtime_error("[Reporter_HaplotypeFrequencies] Founder id " +
                                     std::to_string(id) + " outside every haplotype group.");
        ++counts[group];
    };

    const uint64_t length = chromosome_lengths_[chromosome_pair_index];
    // With length 1000 and step 300 the rows are 0, 300, 600 and 900. The counter has 64 bits, so
    // stepping past a length near the 32-bit limit does not wrap back to a small position.
    for (uint64_t x = 0; x < length; x += chromosome_step_) {
        const uint32_t position = static_cast<uint32_t>(x);
        // The vector is shared by all rows; without the reset each row would add to the counts of
        // the one before.
        std::fill(counts.begin(), counts.end(), 0);
        uint64_t total = 0;
        for (uint64_t organism = 0; organism < population.population_size(); ++organism) {
            const ChromosomePairRange range = population.chromosome_pair_range(organism);
            // An organism without any chromosome pair is reported apart from one that merely has
            // too few for this index.
            if (range.size() == 0)
                throw std::runtime_error("[Reporter_HaplotypeFrequencies] I am insane.");
            // The index comes from the demography's list of lengths, which may be longer than the
            // number of pairs an organism has, so it is checked before the access.
            if (range.size() <= chromosome_pair_index)
                throw std::runtime_error(
                    "[Reporter_HaplotypeFrequencies] Invalid chromosome pair index: " +
                    std::to_string(chromosome_pair_index));
            const ChromosomePair &pair = range[chromosome_pair_index];
            count_chunk_group(pair.first, position);
            count_chunk_group(pair.second, position);
            // Counts haplotypes, not organisms, so that the shares of a row add up to 1 apart from
            // rounding: 3 organisms with group counts 4 and 2 give 4/6 and 2/6.
            total += 2;
        }
        os << x << ' ';
        // An empty population has no fractions: 0/0, written as "nan" like other reporters.
        for (uint64_t count : counts) {
            // Both numbers are converted first, as an integer division would turn each share below
            // 1 into 0.
            write_result_number(os, static_cast<double>(count) / static_cast<double>(total));
            os << ' ';
        }
        os << '\n';
    }
    // Flushed first: what is still buffered fails only when written out.
    os.flush();
    if (!os)
        throw std::runtime_error("[Reporter_HaplotypeFrequencies] Unable to write file " +
                                 file_name);
}

// ---- Reporter_HaplotypeDiversity ----

namespace {

// Reads the three unsigned numbers of a "chromosome" value; anything else is refused.
Reporter_HaplotypeDiversity::ChromosomeEntry read_chromosome_entry(const std::string &value) {
    // The words are the pair index, the length and the step, in that order: "2 5000 100" reports
    // positions 0, 100, up to 4900 of the third pair. Unlike a "start:count" value, no number may
    // be left out. A length of up to 4294967296 is accepted, since the largest position is one
    // below it and still fits 32 bits.
    const std::string error = "[Reporter_HaplotypeDiversity] Invalid chromosome: " + value;
    const std::vector<std::string> words = value_text::words(value);
    uint64_t numbers[3] = {0, 0, 0};
    if (words.size() != 3)
        throw std::runtime_error(error);
    for (size_t index = 0; index < 3; ++index)
        if (!value_text::read_unsigned(words[index], numbers[index]))
            throw std::runtime_error(error);
    // Reported positions must fit a chunk position.
    if (numbers[1] > static_cast<uint64_t>(std::numeric_limits<uint32_t>::max()) + 1)
        throw std::runtime_error(error);
    // A step of 0 would never leave position 0.
    if (numbers[2] == 0)
        throw std::runtime_error("[Reporter_HaplotypeDiversity] Invalid step 0 in chromosome: " +
                                 value);
    // The pair index is not checked here because the number of pairs is not known yet;
    // initialize() checks it, and update() checks it again for each organism.
    return {numbers[0], numbers[1], numbers[2]};
}

// The refusal of a pair index the organisms do not have; users count chromosomes from 1
// everywhere else, so the message says that this parameter does not.
std::runtime_error pair_index_error(const Reporter_HaplotypeDiversity::ChromosomeEntry &entry,
                                    uint64_t pair_count) {
    // Returned and not thrown, so the callers write the throw themselves. For index 2 with 2 pairs
    // the text ends in "0 to 1". The case of 0 pairs is worded separately, because pair_count - 1
    // would wrap to a huge number.
    return std::runtime_error(
        "[Reporter_HaplotypeDiversity] Invalid chromosome pair index " +
        std::to_string(entry.chromosome_pair_index) + " in chromosome = " +
        std::to_string(entry.chromosome_pair_index) + " " + std::to_string(entry.length) + " " +
        std::to_string(entry.step) + ": this parameter counts chromosome pairs from 0, so with " +
        std::to_string(pair_count) + (pair_count == 1 ? " chromosome pair" : " chromosome pairs") +
        (pair_count == 0 ? " there is no valid index."
                         : " the valid range is 0 to " + std::to_string(pair_count - 1) + "."));
}

} // namespace

void Reporter_HaplotypeDiversity::initialize(const StartupContext &context) {
    Reporter::initialize(context);
    // A demography read from a file may vary its pair count; those runs are checked as the
    // organisms are met.
    const uint64_t pair_count = context.population_config_generator
                                    ? context.population_config_generator->chromosome_pair_count
                                    : 0;
    // Covers both a missing generator and one that states no pair count. Nothing can be compared
    // then, so a wrong index shows up only in update().
    if (pair_count == 0)
        return;
    // Needs no null test: a pair count other than 0 can only have come from an existing generator.
    const std::vector<uint32_t> &lengths = context.population_config_generator->chromosome_lengths;
    for (const auto &item : chromosome_entries_) {
        // The pair index is checked first, then the length if the demography gives one for that
        // pair; the list of lengths may be shorter than the pair count. A length equal to the
        // chromosome's passes, as reported positions stay below it.
        const ChromosomeEntry &entry = item.second;
        if (entry.chromosome_pair_index >= pair_count)
            throw pair_index_error(entry, pair_count);
        // Positions past the end would report the last chunk again and again.
        if (entry.chromosome_pair_index < lengths.size() &&
            entry.length > lengths[entry.chromosome_pair_index])
            throw std::runtime_error(
                "[Reporter_HaplotypeDiversity] " + object_id() + ": chromosome = " +
                std::to_string(entry.chromosome_pair_index) + " " + std::to_string(entry.length) +
                " " + std::to_string(entry.step) + " reaches past the end of chromosome " +
                std::to_string(entry.chromosome_pair_index + 1) + " (length " +
                std::to_string(lengths[entry.chromosome_pair_index]) +
                "): give a length of at most " +
                std::to_string(lengths[entry.chromosome_pair_index]) + ".");
    }
}

Parameters Reporter_HaplotypeDiversity::parameters() const {
    Parameters result;
    // Entries come out by rising pair index, not in the order they were configured, in the
    // three-number form that read_chromosome_entry() takes.
    for (const auto &item : chromosome_entries_) {
        const ChromosomeEntry &entry = item.second;
        result.insert_name_value("chromosome", std::to_string(entry.chromosome_pair_index) + " " +
                                                   std::to_string(entry.length) + " " +
                                                   std::to_string(entry.step));
    }
    return result;
}

void Reporter_HaplotypeDiversity::configure(const Parameters &parameters, const Registry &) {
    chromosome_entries_.clear();
    for (const std::string &value : parameters.values("chromosome")) {
        const ChromosomeEntry entry = read_chromosome_entry(value);
        // Two values with the same pair index do not add up: the later one replaces the earlier,
        // so each pair has one length and step and one set of files.
        chromosome_entries_[entry.chromosome_pair_index] = entry;
    }
}

// The chromosome is given exactly and only the population number is left open, as populations may
// appear during the run. Two reporters of this class can therefore run together if they share no
// chromosome pair.
std::vector<std::string> Reporter_HaplotypeDiversity::output_file_names() const {
    std::vector<std::string> names;
    for (const auto &entry : chromosome_entries_)
        names.push_back("haplotype_diversity_chr" + std::to_string(entry.first + 1) + "_pop*.txt");
    return names;
}

// Opens only the files still missing, so it can be called at each update. The number of open
// streams also tells the next population number: with 2 open and 3 populations, just the file
// ending in _pop3 is created. Streams are not closed when the population count falls; they stay in
// place and simply get no line.
void Reporter_HaplotypeDiversity::open_files(const ChromosomeEntry &entry,
                                             size_t population_count) {
    std::vector<Stream> &streams = streams_[entry.chromosome_pair_index];
    while (streams.size() < population_count) {
        const std::string file_name = "haplotype_diversity_chr" +
                                      std::to_string(entry.chromosome_pair_index + 1) + "_pop" +
                                      std::to_string(streams.size() + 1) + ".txt";
        // Held in streams_ for the whole run, because opening the file again would truncate it and
        // lose the lines of earlier generations.
        auto stream = std::make_shared<std::ofstream>(output_directory_ / file_name);
        if (!*stream)
            throw std::runtime_error("[Reporter_HaplotypeDiversity] Unable to open file " +
                                     file_name);
        *stream << "# ";
        // Runs through the same positions as the loop in update(), so that each heading stands
        // over its column; the two loops must change together.
        for (uint64_t x = 0; x < entry.length; x += entry.step)
            *stream << x << ' ';
        *stream << '\n';
        // Stored only once it is open. A failure while writing the heading stays set in the
        // stream, and update() finds it after the first line.
        streams.push_back(stream);
    }
}

void Reporter_HaplotypeDiversity::update(uint64_t, const PopulationPtrs &populations,
                                         const PopulationDataPtrs &population_datas,
                                         bool is_final) {
    // The final call adds no line and returns before the checks below.
    if (is_final)
        return;
    if (populations.size() != population_datas.size())
        throw std::runtime_error("[Reporter_HaplotypeDiversity] Population data size mismatch.");
    if (output_directory_.empty())
        throw std::runtime_error("[Reporter_HaplotypeDiversity] No output directory specified.");

    for (const auto &item : chromosome_entries_) {
        const ChromosomeEntry &entry = item.second;
        // A population first seen now gets its file now; its lines start at this generation.
        open_files(entry, populations.size());
        // Taken after open_files(), which guarantees at least one stream per population, so the
        // index below stays in range.
        const std::vector<Stream> &streams = streams_[entry.chromosome_pair_index];
        for (size_t population_index = 0; population_index < populations.size();
             ++population_index) {
            const Population &population = *populations[population_index];
            std::ofstream &os = *streams[population_index];
            // Room for two ids per organism. clear() keeps the capacity, so the buffer is not
            // allocated anew for each position.
            ids_.reserve(2 * population.population_size());
            for (uint64_t x = 0; x < entry.length; x += entry.step) {
                const uint32_t position = static_cast<uint32_t>(x);
                ids_.clear();
                for (uint64_t organism = 0; organism < population.population_size(); ++organism) {
                    const ChromosomePairRange range = population.chromosome_pair_range(organism);
                    // Repeated for each organism, since the pair count may differ from what
                    // initialize() saw or have been unknown there. The message gives this
                    // organism's own number of pairs.
                    if (range.size() <= entry.chromosome_pair_index)
                        throw pair_index_error(entry, range.size());
                    const ChromosomePair &pair = range[entry.chromosome_pair_index];
                    ids_.push_back(pair.first.find_haplotype_chunk(position).id);
                    ids_.push_back(pair.second.find_haplotype_chunk(position).id);
                }
                // std::unique drops only neighbouring duplicates, hence the sort: ids 7, 3, 7, 3
                // become 3, 3, 7, 7 and give 2. An empty population gives 0.
                std::sort(ids_.begin(), ids_.end());
                os << (std::unique(ids_.begin(), ids_.end()) - ids_.begin()) << ' ';
            }
            // Ends the line and flushes it, so that a failed write shows in the test below in the
            // same generation instead of staying in the buffer.
            os << std::endl;
            if (!os)
                throw std::runtime_error("[Reporter_HaplotypeDiversity] Unable to write file "
                                         "for chromosome " +
                                         std::to_string(entry.chromosome_pair_index + 1) +
                                         ", population " + std::to_string(population_index + 1));
        }
    }
}
