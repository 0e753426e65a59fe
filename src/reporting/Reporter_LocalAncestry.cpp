/*
 * Writes, for each population, a table of the tracts that organisms inherited from founders and a
 * table of the genome fraction drawn from each founder population. Initializing takes the
 * chromosome lengths and the founder id ranges from the demography. Each reported generation then
 * walks the chunks of both haplotypes, maps chunk ids to founder populations through those ranges,
 * joins equal neighbours if asked to, and adds up the lengths written. Tracts are half-open
 * intervals from start to end, so adjacent ones share a boundary value.
 */
#include "reporting/Reporter_LocalAncestry.hpp"

#include "core/StartupContext.hpp"
#include "population/Population.hpp"
#include "reporting/ReporterImplementation.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace {

std::string sample_name(size_t population_index, uint64_t organism_index) {
    return "pop" + std::to_string(population_index + 1) + "_ind" +
           std::to_string(organism_index + 1);
}

void open_table(std::ofstream& os, const std::filesystem::path& path,
                const std::string& file_name) {
    os.open(path);
    if (!os)
        throw std::runtime_error("[Reporter_LocalAncestry] Unable to open file " + file_name);
}

// Closing flushes the buffer, and a failed write leaves the stream in a failed state, so this one
// check also catches errors from earlier lines.
void close_table(std::ofstream& os, const std::string& file_name) {
    os.close();
    if (!os)
        throw std::runtime_error("[Reporter_LocalAncestry] Unable to write file " + file_name);
}

} // namespace

// The stars stand for the population number and the generation. The names without a generation
// belong to the final call, which writes its files whatever the step is.
std::vector<std::string> Reporter_LocalAncestry::output_file_names() const {
    std::vector<std::string> names = {object_id() + "_pop*.txt", object_id() + "_global_pop*.txt"};
    if (update_step_ != 0) {
        names.push_back(object_id() + "_gen*_pop*.txt");
        names.push_back(object_id() + "_gen*_global_pop*.txt");
    }
    return names;
}

Parameters Reporter_LocalAncestry::parameters() const {
    Parameters result;
    result.insert_name_value("update_step", update_step_);
    result.insert_name_value("level", std::string(founder_level_ ? "founder" : "population"));
    result.insert_name_value("merge", merge_ ? 1 : 0);
    // Zero stands for every organism and is left out, because configure rejects an explicit 0 and
    // could not read the echoed parameters back.
    if (sample_count_ != 0)
        result.insert_name_value("sample_count", sample_count_);
    return result;
}

void Reporter_LocalAncestry::configure(const Parameters& parameters, const Registry&) {
    const std::string& id = object_id();
    if (!is_plain_file_name(id))
        throw std::runtime_error("[Reporter_LocalAncestry] Invalid id for a file name: " + id);
    update_step_ = parameters.value<uint64_t>("update_step", 0);
    const std::string level = parameters.value<std::string>("level", "population");
    if (level != "population" && level != "founder")
        throw std::runtime_error("[Reporter_LocalAncestry] Invalid \"level\" " + level + " of " +
                                 id + ": give population or founder.");
    founder_level_ = level == "founder";
    merge_ = parameters.value<bool>("merge", true);
    sample_count_ = parameters.value<uint64_t>("sample_count", 0);
    // The value alone cannot tell a missing parameter from a given 0, hence the test for its
    // presence.
    if (parameters.count("sample_count") && sample_count_ == 0)
        throw std::runtime_error("[Reporter_LocalAncestry] \"sample_count\" of " + id +
                                 " is 0: give at least 1, or leave it out for every organism.");
}

void Reporter_LocalAncestry::initialize(const StartupContext& context) {
    Reporter::initialize(context);
    if (!context.population_config_generator)
        throw std::runtime_error("[Reporter_LocalAncestry] Null population_config_generator.");
    const StartupContext::Demography& demography = *context.population_config_generator;
    chromosome_lengths_ = demography.chromosome_lengths;
    // A chunk stores where it starts but not where it ends, so the last tract of a chromosome can
    // be closed only with the chromosome's length.
    if (chromosome_lengths_.size() != demography.chromosome_pair_count)
        throw std::runtime_error("[Reporter_LocalAncestry] Reporter " + object_id() +
                                 " needs the tract ends: give \"chromosome_lengths\" in the "
                                 "demography " +
                                 demography.id + ".");
    // Each founder owns two consecutive ids, one per haplotype. An offset of 200 with 50 founders
    // gives the range 200 to 299, stored with the exclusive end 300. Without founder populations
    // the list stays empty, every tract is reported as NA and the global table has no population
    // columns.
    founder_ranges_.clear();
    if (demography.founder_populations)
        for (const StartupContext::FounderPopulation& population : demography.founder_populations())
            founder_ranges_.emplace_back(population.id_offset,
                                         population.id_offset + 2 * population.population_size);
    panel_sample_names_ = context.panel_sample_names;
    panel_contig_names_ = context.panel_contig_names;
}

// Returns the number of the founder population counted from 1, or 0 when no range holds the id.
// Callers use the result directly as an index into the covered lengths.
size_t Reporter_LocalAncestry::founder_population(uint32_t id) const {
    for (size_t p = 0; p < founder_ranges_.size(); ++p)
        if (id >= founder_ranges_[p].first && id < founder_ranges_[p].second)
            return p + 1;
    return 0;
}

// The table part brings its own underscore or is empty. For an object id of anc, generation 50,
// _global and population 2 the name is anc_gen50_global_pop2.txt, and at the final call
// anc_global_pop2.txt.
std::string Reporter_LocalAncestry::file_name(uint64_t generation, bool is_final,
                                              const std::string& table,
                                              size_t population_number) const {
    std::string name = object_id();
    if (!is_final)
        name += "_gen" + std::to_string(generation);
    name += table + "_pop" + std::to_string(population_number) + ".txt";
    return name;
}

void Reporter_LocalAncestry::update(uint64_t generation, const PopulationPtrs& populations,
                                    const PopulationDataPtrs&, bool is_final) {
    if (!is_final && !at_update_step(generation, update_step_))
        return;
    // Summed in 64 bits, since the total of several 32-bit lengths may not fit in 32.
    uint64_t genome_length = 0;
    for (uint32_t length : chromosome_lengths_)
        genome_length += length;
    const size_t sources = founder_ranges_.size();

    for (size_t p = 0; p < populations.size(); ++p) {
        const Population& population = *populations[p];
        // Takes the first organisms in index order, not a random draw, and caps a count larger
        // than the population.
        const uint64_t samples = sample_count_ == 0
                                     ? population.population_size()
                                     : std::min(sample_count_, population.population_size());
        const std::string tracts_name = file_name(generation, is_final, "", p + 1);
        const std::string global_name = file_name(generation, is_final, "_global", p + 1);
        std::ofstream tracts;
        std::ofstream global;
        open_table(tracts, output_directory_ / tracts_name, tracts_name);
        open_table(global, output_directory_ / global_name, global_name);
        tracts << "sample\thaplotype\tchromosome\tstart\tend\tfounder_population";
        if (founder_level_)
            tracts << "\tfounder_id\tpanel_sample\tpanel_haplotype";
        tracts << '\n';
        global << "sample";
        for (size_t source = 1; source <= sources; ++source)
            global << "\tpop" << source;
        global << '\n';

        // Slot 0 gathers tracts without a founder population. It has no column in the global
        // table, so the fractions of an organism can add up to less than 1. The vector is reused
        // and must be zeroed for each organism.
        std::vector<uint64_t> covered(sources + 1); // by founder population, 0: none
        std::string line;
        for (uint64_t organism = 0; organism < samples; ++organism) {
            const std::string name = sample_name(p, organism);
            std::fill(covered.begin(), covered.end(), 0);
            const ChromosomePairRange pairs = population.chromosome_pair_range(organism);
            for (size_t pair = 0; pair < pairs.size() && pair < chromosome_lengths_.size();
                 ++pair) {
                const uint32_t length = chromosome_lengths_[pair];
                for (int haplotype = 1; haplotype <= 2; ++haplotype) {
                    const Chromosome& chromosome =
                        haplotype == 1 ? pairs[pair].first : pairs[pair].second;
                    // A tract is written when the next chunk starts another one.
                    bool open = false;
                    uint32_t start = 0;
                    uint32_t id = 0;
                    size_t source = 0;
                    // Writes the open tract up to the given end. It captures start, id and source
                    // by reference, so it must run before they are overwritten for the next tract.
                    // Nothing is written before the first chunk or for an empty tract.
                    const auto write = [&](uint32_t end) {
                        if (!open || end <= start)
                            return;
                        covered[source] += end - start;
                        line.clear();
                        line += name;
                        line += '\t';
                        append_decimal(line, haplotype);
                        line += '\t';
                        // Named as in the VCF: a panel contig's name, else the number.
                        if (pair < panel_contig_names_.size())
                            line += panel_contig_names_[pair];
                        else
                            append_decimal(line, static_cast<uint64_t>(pair + 1));
                        line += '\t';
                        append_decimal(line, static_cast<uint64_t>(start));
                        line += '\t';
                        append_decimal(line, static_cast<uint64_t>(end));
                        line += '\t';
                        if (source == 0)
                            line += "NA";
                        else
                            append_decimal(line, static_cast<uint64_t>(source));
                        if (founder_level_) {
                            line += '\t';
                            append_decimal(line, static_cast<uint64_t>(id));
                            // Two consecutive ids make one panel sample: id 7 is the second
                            // haplotype of the sample at index 3. Ids beyond the panel get dots,
                            // which keep the number of columns constant.
                            if (id / 2 < panel_sample_names_.size()) {
                                line += '\t';
                                line += panel_sample_names_[id / 2];
                                line += '\t';
                                append_decimal(line, static_cast<int>(id % 2 + 1));
                            } else {
                                line += "\t.\t.";
                            }
                        }
                        line += '\n';
                        tracts.write(line.data(), static_cast<std::streamsize>(line.size()));
                    };
                    // With length 1000, founder ranges 0 to 199 and 200 to 399, and chunks at 0
                    // (id 3), 400 (id 5) and 700 (id 250), merging by population gives 0 to 700
                    // from population 1 and 700 to 1000 from population 2. By founder the same
                    // chunks give three tracts.
                    for (const HaplotypeChunk& chunk : chromosome) {
                        // Stopping here relies on chunks being in ascending position order; the
                        // open tract is then closed at the chromosome end below.
                        if (chunk.position >= length)
                            break;
                        const size_t chunk_source = founder_population(chunk.id);
                        // At population level, neighbours that both lack a founder population also
                        // count as equal and merge into one NA tract.
                        const bool same = founder_level_ ? chunk.id == id : chunk_source == source;
                        if (open && merge_ && same)
                            continue;
                        write(chunk.position);
                        open = true;
                        start = chunk.position;
                        id = chunk.id;
                        source = chunk_source;
                    }
                    // No later chunk closes the last tract, so the chromosome length does. A
                    // chromosome without chunks writes no line.
                    write(length);
                }
            }
            global << name;
            // The denominator counts both haplotypes: with a genome length of 1000, 1500 covered
            // positions give 0.75. A zero genome length yields 0 instead of a division by zero.
            for (size_t source = 1; source <= sources; ++source)
                global << '\t'
                       << (genome_length == 0 ? 0.0
                                              : static_cast<double>(covered[source]) /
                                                    (2.0 * static_cast<double>(genome_length)));
            global << '\n';
        }
        close_table(tracts, tracts_name);
        close_table(global, global_name);
    }
}
