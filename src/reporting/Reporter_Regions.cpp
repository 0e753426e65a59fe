/*
 * Reduces the final genotypes of a run to text results for a set of regions on one chromosome. The
 * parameter text becomes regions_ and a mapping range, which ms_position later scales by, so
 * configuration comes before the final update. That update picks the covered loci once, from the
 * first population's genotypes, and collects pointers to the matching genotype columns of every
 * population. A first pass over the populations writes genotypes and spectra and adds up allele
 * totals. A second pass needs those totals complete, because a locus segregates or not over the
 * whole run.
 */
#include "reporting/Reporter_Regions.hpp"

#include "core/ValueText.hpp"
#include "population/Population.hpp"
#include "reporting/ReporterImplementation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace {

// Chromosome positions are held in 32 bits, so a region may end at 4294967295 at most. Kept as 64
// bits here so that comparisons with larger sums do not wrap.
const uint64_t largest_position = std::numeric_limits<uint32_t>::max();

// Replaces an existing file of that name. Callers get a stream that did open, so they check only
// for write errors at the end.
std::ofstream open_file(const std::filesystem::path &directory, const std::string &file_name) {
    std::ofstream os(directory / file_name);
    if (!os)
        throw std::runtime_error("[Reporter_Regions] Unable to open file " + file_name);
    return os;
}

// A file that could be opened but not completely written must not pass for a result.
void finish_file(std::ofstream &os, const std::string &file_name) {
    flush_result_line(os, "Reporter_Regions", file_name);
}

} // namespace

// The star stands for the 1-based population number that update puts into each name.
std::vector<std::string> Reporter_Regions::output_file_names() const {
    return {"regions_pop*.txt", "regions_pop*.sfs.txt", "regions_pop*.ms"};
}

// Writes each region back as "id length", the form configure parses, one entry per region and in
// the same order.
Parameters Reporter_Regions::parameters() const {
    Parameters result;
    for (const Region &region : regions_)
        result.insert_name_value("locus:length",
                                 region.locus.object_id() + " " + std::to_string(region.length));
    // After configure these are the settled values, not the raw input. Read back, the end is
    // nonzero and the begin counts as given, so both are taken unchanged.
    result.insert_name_value("ms_mapping_begin", ms_mapping_begin_);
    result.insert_name_value("ms_mapping_end", ms_mapping_end_);
    return result;
}

// Replaces whatever regions the constructor was given. The regions are parsed first, then checked
// against each other, and only then used to derive the mapping range.
void Reporter_Regions::configure(const Parameters &parameters, const Registry &registry) {
    regions_.clear();
    for (const std::string &value : parameters.values("locus:length")) {
        std::istringstream is(value);
        std::string locus_id;
        std::string length_text;
        is >> locus_id >> length_text;
        double length = -1; // stays negative, and refused, when the text is no number
        value_text::read_double(length_text, length);
        // The condition is phrased as a negation so that NaN, for which every comparison is false,
        // is refused along with negative and infinite lengths.
        if (locus_id.empty() || !(length >= 0 && std::isfinite(length)))
            throw std::runtime_error("[Reporter_Regions] Error parsing locus:length: " + value);
        const LocusPtr locus = registry.get<Locus>(locus_id);
        // The region's end is a chromosome position too (the default ms mapping end).
        if (locus->position + std::trunc(length) > static_cast<double>(largest_position))
            throw std::runtime_error(
                "[Reporter_Regions] Region extends beyond the largest position: " + value);
        // The cast drops a fraction, so a length of 99.9 becomes 99 positions. The range check
        // above truncates in the same way and therefore tests the length that is stored.
        regions_.push_back(Region{*locus, static_cast<uint64_t>(length)});
    }
    // The code below relies on at least one region: it calls front() and takes a minimum and
    // maximum over the list.
    if (regions_.empty())
        throw std::runtime_error("[Reporter_Regions] No regions specified.");
    for (const Region &region : regions_)
        if (region.locus.chromosome_pair_index != regions_.front().locus.chromosome_pair_index)
            throw std::runtime_error("[Reporter_Regions] Regions must be on same chromosome.");

    // Has to be asked separately, since the value read next cannot tell a missing begin from one
    // given as 4294967295.
    const bool begin_given = parameters.count("ms_mapping_begin") > 0;
    // The default is the largest 32-bit value so that taking the minimum with the first region's
    // start picks that start.
    ms_mapping_begin_ = parameters.value<uint32_t>("ms_mapping_begin", 4294967295u);
    ms_mapping_end_ = parameters.value<uint32_t>("ms_mapping_end", 0u);
    uint32_t smallest_start = std::numeric_limits<uint32_t>::max();
    uint32_t largest_end = 0;
    // Finds the span from the lowest start to the highest end. Regions may be listed in any order
    // and may overlap. The narrowing cast keeps the value, because each end was checked against
    // the largest position while parsing.
    for (const Region &region : regions_) {
        smallest_start = std::min(smallest_start, region.locus.position);
        largest_end =
            std::max(largest_end, static_cast<uint32_t>(region.locus.position + region.length));
    }
    // An end of 0 means "not set", also when it is given explicitly. One region at 1000 with
    // length 500 then maps 1000 to 1500. A begin of 800 is kept, while a begin of 1200 is lowered
    // to 1000 so that the range includes the first region.
    if (ms_mapping_end_ == 0) {
        ms_mapping_begin_ = std::min(ms_mapping_begin_, smallest_start);
        ms_mapping_end_ = largest_end;
    } else {
        // An end without a begin maps from the first region, as the defaults do.
        if (!begin_given)
            ms_mapping_begin_ = smallest_start;
    }
    // Also for the defaults: regions of length 0 at one position would map to an empty range
    // (every ms position a division by zero), and the echo of it would not read back.
    if (ms_mapping_begin_ >= ms_mapping_end_)
        throw std::runtime_error("[Reporter_Regions] ms_mapping_begin " +
                                 std::to_string(ms_mapping_begin_) +
                                 " is not below ms_mapping_end " + std::to_string(ms_mapping_end_));
}

// The parameters name the regions' loci by id only, so the loci have to be written too for the
// configuration to be complete. The same ids_written set is handed to each of them.
void Reporter_Regions::write_child_configurations(std::ostream &os,
                                                  std::set<std::string> &ids_written) const {
    for (const Region &region : regions_)
        region.locus.write_configuration(os, ids_written);
}

// Tests the half-open range. With a region at 100 of length 50, positions 100 to 149 are covered
// and 150 is not. The comparison with the start comes before the subtraction, which would wrap for
// a smaller position. A region of length 0 covers nothing.
bool Reporter_Regions::covers(const Locus &locus) const {
    for (const Region &region : regions_)
        if (locus.chromosome_pair_index == region.locus.chromosome_pair_index &&
            locus.position >= region.locus.position &&
            locus.position - region.locus.position < region.length)
            return true;
    return false;
}

// Scales linearly, with the begin at 0 and the end at 1. For a mapping of 1000 to 1500, position
// 1250 gives 0.5 and position 900 gives -0.2. configure ensures that the divisor is above zero.
double Reporter_Regions::ms_position(uint32_t position) const {
    // Signed differences: a locus before the mapping's begin gets a negative position rather
    // than a wrapped one.
    return (static_cast<double>(position) - static_cast<double>(ms_mapping_begin_)) /
           (static_cast<double>(ms_mapping_end_) - static_cast<double>(ms_mapping_begin_));
}

namespace {

// Organisms whose lines the genotype files build together.
constexpr size_t organisms_per_block = 64;

} // namespace

// Checks its whole input before it opens a file, so missing data or a wrong column size leaves no
// partial set of results behind.
void Reporter_Regions::update(uint64_t, const PopulationPtrs &populations,
                              const PopulationDataPtrs &population_datas, bool is_final) {
    if (!is_final)
        return;
    if (output_directory_.empty())
        throw std::runtime_error("[Reporter_Regions] No output directory specified.");
    if (populations.size() != population_datas.size())
        throw std::runtime_error("[Reporter_Regions] Population data size mismatch.");
    if (populations.empty())
        return;
    // Messages count populations from 1, as the file names do.
    for (size_t k = 0; k < populations.size(); ++k)
        if (!populations[k] || !population_datas[k] || !population_datas[k]->genotypes)
            throw std::runtime_error("[Reporter_Regions] Missing population or data for "
                                     "population " +
                                     std::to_string(k + 1));

    // The order found here fixes the columns in every output file. Index l means the same locus in
    // region_loci, in each genotypes[k] and in totals.
    std::vector<Locus> region_loci;
    for (const auto &entry : *population_datas.front()->genotypes)
        if (covers(entry.first))
            region_loci.push_back(entry.first);

    // The genotypes of every population at the region loci, checked once.
    std::vector<std::vector<const std::vector<Genotype> *>> genotypes(populations.size());
    for (size_t k = 0; k < populations.size(); ++k) {
        const uint64_t size = populations[k]->population_size();
        for (const Locus &locus : region_loci) {
            const std::vector<Genotype> &column =
                population_datas[k]->genotypes->get(locus)->genotypes;
            // The loops below index the raw column by organism number up to the population size,
            // so a shorter column would be read past its end.
            if (column.size() != size) {
                std::ostringstream os;
                os << "[Reporter_Regions] Genotype count " << column.size()
                   << " does not match population size " << size << " at locus " << locus;
                throw std::runtime_error(os.str());
            }
            // Stores a pointer, not a copy. The columns stay owned by population_datas, which
            // outlives this call.
            genotypes[k].push_back(&column);
        }
    }

    // Summed over the populations while the spectra are made, and read afterwards to find the
    // segregating loci.
    std::vector<uint64_t> totals(region_loci.size(), 0);
    uint64_t organisms = 0;
    for (size_t k = 0; k < populations.size(); ++k) {
        const uint64_t size = populations[k]->population_size();
        const std::string stem = "regions_pop" + std::to_string(k + 1);
        {
            std::ofstream os = open_file(output_directory_, stem + ".txt");
            os << "# loci: ";
            for (const Locus &locus : region_loci)
                os << locus << ' ';
            os << '\n';
            // The genotypes are stored locus by locus: organisms are written in blocks, each
            // locus's stretch of the block read at once, rather than a byte of every locus per
            // organism (a cache miss each).
            std::vector<std::string> lines(organisms_per_block);
            const size_t locus_count = genotypes[k].size();
            // A population of 150 organisms gives blocks starting at 0, 64 and 128 that hold 64,
            // 64 and 22 organisms.
            for (uint64_t block = 0; block < size; block += organisms_per_block) {
                const size_t count = static_cast<size_t>(
                    std::min<uint64_t>(organisms_per_block, size - block));
                for (size_t b = 0; b < count; ++b) {
                    lines[b].clear();
                    // Organisms are numbered from 0 within their population, so the first line
                    // starts with "0:".
                    append_decimal(lines[b], block + b);
                    lines[b] += ':';
                }
                // One digit per locus where every sum of the block has one (alleles 0 and 1),
                // stored in place; otherwise appended number by number.
                std::array<char *, organisms_per_block> digits;
                // Makes room for one character per locus behind the prefix: "12:" with 4 loci
                // grows to 7 characters, and its digits start at offset 3. The pointers hold only
                // until a string is resized again.
                for (size_t b = 0; b < count; ++b) {
                    lines[b].resize(lines[b].size() + locus_count);
                    digits[b] = lines[b].data() + lines[b].size() - locus_count;
                }
                bool one_digit = true;
                // Stops after the first locus with a sum outside 0 to 9. The characters written so
                // far are then meaningless and get thrown away below.
                for (size_t l = 0; l < locus_count && one_digit; ++l) {
                    const Genotype *stretch = genotypes[k][l]->data() + block;
                    for (size_t b = 0; b < count; ++b) {
                        const int sum = genotype_sum(stretch[b]);
                        one_digit = one_digit && sum >= 0 && sum <= 9;
                        digits[b][l] = static_cast<char>('0' + sum);
                    }
                }
                if (!one_digit) {
                    // Cuts each line back to its "index:" prefix before the block is rebuilt from
                    // the first locus.
                    for (size_t b = 0; b < count; ++b)
                        lines[b].resize(lines[b].size() - locus_count);
                    for (const auto *column : genotypes[k]) {
                        const Genotype *stretch = column->data() + block;
                        for (size_t b = 0; b < count; ++b)
                            append_decimal(lines[b], genotype_sum(stretch[b]));
                    }
                }
                for (size_t b = 0; b < count; ++b) {
                    lines[b] += '\n';
                    os.write(lines[b].data(), static_cast<std::streamsize>(lines[b].size()));
                }
            }
            finish_file(os, stem + ".txt");
        }
        organisms += size;

        // One entry for each possible count of allele 1 among 2N haplotypes, both ends included: N
        // = 3 gives 7 entries for counts 0 to 6. Loci without variation in this population land in
        // the first or last entry.
        std::vector<uint64_t> spectrum(2 * size + 1, 0);
        for (size_t l = 0; l < region_loci.size(); ++l) {
            int64_t count = 0;
            for (Genotype genotype : *genotypes[k][l])
                count += genotype_sum(genotype);
            // Allele values outside 0/1 can push the count outside [0, 2N].
            if (count < 0 || static_cast<uint64_t>(count) > 2 * size)
                throw std::runtime_error("[Reporter_Regions] Only implemented for 0/1 variants");
            // The range check above keeps this index inside the spectrum and the cast for totals
            // free of negative values.
            ++spectrum[static_cast<size_t>(count)];
            totals[l] += static_cast<uint64_t>(count);
        }
        std::ofstream os = open_file(output_directory_, stem + ".sfs.txt");
        os << "# N = " << size << '\n';
        for (uint64_t count : spectrum)
            os << count << ' ';
        os << '\n';
        finish_file(os, stem + ".sfs.txt");
    }

    // Judged over all populations together, so every .ms file lists the same sites. With two
    // populations of 10 organisms, a locus fixed in one and absent from the other has a total of
    // 20 out of 40 and is kept, although neither population varies by itself.
    std::vector<size_t> segregating;
    for (size_t l = 0; l < region_loci.size(); ++l)
        if (totals[l] > 0 && totals[l] < 2 * organisms)
            segregating.push_back(l);

    for (size_t k = 0; k < populations.size(); ++k) {
        const uint64_t size = populations[k]->population_size();
        const std::string file_name = "regions_pop" + std::to_string(k + 1) + ".ms";
        std::ofstream os = open_file(output_directory_, file_name);
        // The first line gives the number of haplotypes, two per organism, and a replicate count
        // of 1.
        os << "ms " << 2 * size << " 1\n"
           << "0 0 0  # ms output generated by varsk [Reporter_Regions]\n"
           << "\n"
           << "//\n"
           << "segsites: " << segregating.size() << '\n'
           << "positions: ";
        for (size_t l : segregating)
            os << ms_position(region_loci[l].position) << ' ';
        os << '\n';
        // Two lines per organism, in blocks of organisms as above.
        std::vector<std::string> lines(2 * organisms_per_block);
        for (uint64_t block = 0; block < size; block += organisms_per_block) {
            const size_t count =
                static_cast<size_t>(std::min<uint64_t>(organisms_per_block, size - block));
            // One digit per allele where every allele of the block has one, as above.
            std::array<char *, 2 * organisms_per_block> digits;
            for (size_t b = 0; b < 2 * count; ++b) {
                lines[b].assign(segregating.size(), '0');
                digits[b] = lines[b].data();
            }
            bool one_digit = true;
            for (size_t s = 0; s < segregating.size() && one_digit; ++s) {
                const Genotype *stretch = genotypes[k][segregating[s]]->data() + block;
                for (size_t b = 0; b < count; ++b) {
                    const int first = genotype_first(stretch[b]);
                    const int second = genotype_second(stretch[b]);
                    one_digit = one_digit && first >= 0 && first <= 9 && second <= 9;
                    digits[2 * b][s] = static_cast<char>('0' + first);
                    digits[2 * b + 1][s] = static_cast<char>('0' + second);
                }
            }
            // These lines have no prefix to preserve, so they are emptied and built again from the
            // first segregating site.
            if (!one_digit) {
                for (size_t b = 0; b < 2 * count; ++b)
                    lines[b].clear();
                for (size_t l : segregating) {
                    const Genotype *stretch = genotypes[k][l]->data() + block;
                    for (size_t b = 0; b < count; ++b) {
                        append_decimal(lines[2 * b], genotype_first(stretch[b]));
                        append_decimal(lines[2 * b + 1], genotype_second(stretch[b]));
                    }
                }
            }
            for (size_t b = 0; b < 2 * count; ++b) {
                lines[b] += '\n';
                os.write(lines[b].data(), static_cast<std::streamsize>(lines[b].size()));
            }
        }
        finish_file(os, file_name);
    }
}
