/*
 * Loads a phased VCF or BCF panel into memory and answers, for a haplotype id and a locus, whether
 * that haplotype carries ALT. Configuring reads the whole panel in one pass: samples become
 * founders, contigs become chromosome pairs, and each kept SNP adds a position, a base code and a
 * row of bits under the same index. Queries then binary-search the positions of the locus's
 * chromosome pair and use the index found to reach the bits or bases. Initialization comes after
 * configuring, as it compares the loaded panel with the run's genome and founders. Any fault in
 * the input ends in an exception.
 */
#include "variants/VariantIndicator_VCF.hpp"

#include "core/StartupContext.hpp"

#include <htslib/hts.h>
#include <htslib/vcf.h>

#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

const char* const kWho = "[VariantIndicator_VCF] ";

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(kWho + message); }

// htslib's own messages would repeat, less precisely, what the errors below say.
class QuietLog {
public:
    // The htslib log level is global to the process, so the old one is kept and put back by the
    // destructor, also when fail() throws.
    QuietLog() : level_(hts_get_log_level()) { hts_set_log_level(HTS_LOG_OFF); }
    ~QuietLog() { hts_set_log_level(level_); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    enum htsLogLevel level_;
};

// This and the next two deleters let unique_ptr release htslib's objects when an exception leaves
// read_panel.
struct FileCloser {
    void operator()(htsFile* file) const { hts_close(file); }
};
struct HeaderFree {
    void operator()(bcf_hdr_t* header) const { bcf_hdr_destroy(header); }
};
struct RecordFree {
    void operator()(bcf1_t* record) const { bcf_destroy(record); }
};

// hts_parse_region looks contigs up through a callback that takes an untyped pointer, hence the
// cast back to the header. An unknown name gives -1.
int contig_id(void* header, const char* name) {
    return bcf_hdr_name2id(static_cast<const bcf_hdr_t*>(header), name);
}

// The bases a site may have, by their stored code.
const char kBaseCodes[] = "ACGTacgt";

// Accepts exactly one letter of kBaseCodes, so "AT", "N", "*" and "<DEL>" are refused. The empty
// string is tested first because strchr would find the terminating null of kBaseCodes.
bool is_base(const char* allele) {
    return allele[0] != '\0' && allele[1] == '\0' && std::strchr(kBaseCodes, allele[0]);
}

// Needs an allele that passed is_base, otherwise strchr returns null. The code is the letter's
// index: 'G' gives 2, 'a' gives 4.
uint8_t base_code(const char* allele) {
    return static_cast<uint8_t>(std::strchr(kBaseCodes, allele[0]) - kBaseCodes);
}

// One name per line, in founder order. Trimming also removes the carriage return of a Windows line
// end, and blank lines are skipped. Duplicates are left for read_panel to refuse.
std::vector<std::string> read_sample_file(const std::string& file_name) {
    std::ifstream is(file_name);
    if (!is)
        fail("Unable to open \"samples_file\" " + file_name + ": " + std::strerror(errno));
    std::vector<std::string> names;
    std::string line;
    while (std::getline(is, line)) {
        boost::algorithm::trim(line);
        if (!line.empty())
            names.push_back(line);
    }
    return names;
}

// What each kind of skipped record is called in the warning.
enum Skipped { kMultiallelic, kNotSnp, kNoAlt, kSamePosition, kOutside, kSkippedKinds };
// Indexed by Skipped, so the order here must follow the enumerators.
const char* const kSkippedNames[kSkippedKinds] = {
    "multiallelic records", "records that are not SNPs", "records without an ALT allele",
    "second records at one position", "records outside the chosen contigs or region"};

} // namespace

// Writes the settings as configured, not the sample and contig names resolved from the panel.
// Optional ones are left out when empty, which configure reads back as the same default.
Parameters VariantIndicator_VCF::parameters() const {
    Parameters result;
    result.insert_name_value("filename", filename_);
    if (!samples_.empty())
        result.insert_name_value_vector("samples", samples_);
    if (!samples_file_.empty())
        result.insert_name_value("samples_file", samples_file_);
    if (!contigs_.empty())
        result.insert_name_value_vector("contigs", contigs_);
    if (!region_.empty())
        result.insert_name_value("region", region_);
    return result;
}

void VariantIndicator_VCF::configure(const Parameters& parameters, const Registry&) {
    filename_ = parameters.value<std::string>("filename");
    samples_ = parameters.value_vector<std::string>("samples", {});
    samples_file_ = parameters.value<std::string>("samples_file", "");
    contigs_ = parameters.value_vector<std::string>("contigs", {});
    region_ = parameters.value<std::string>("region", "");
    // Checked before the panel is read, since read_panel would silently prefer "samples".
    if (!samples_.empty() && !samples_file_.empty())
        fail("Give \"samples\" or \"samples_file\", not both (indicator " + object_id() + ").");
    read_panel();
}

// Samples and contigs are resolved from the header first, because the record loop needs the sample
// columns, the words per site and the contig-to-pair table. The locus list is built last, from the
// finished vectors.
void VariantIndicator_VCF::read_panel() {
    const std::string in_file = " in panel file " + filename_;
    // Declared before the file and header, so it is destroyed after them and their closing is
    // quiet too.
    const QuietLog quiet;
    std::unique_ptr<htsFile, FileCloser> file(hts_open(filename_.c_str(), "r"));
    if (!file)
        fail("Unable to open panel file " + filename_ + ": " + std::strerror(errno));
    if (hts_get_format(file.get())->category != variant_data)
        fail("Panel file " + filename_ + " is not a VCF or BCF file.");
    // A cut-off bgzip file may end in a part of a record that reads as a malformed one.
    if (hts_check_EOF(file.get()) == 0)
        fail("Panel file " + filename_ +
             " is truncated: its bgzip end-of-file block is missing (copy or download it again).");
    std::unique_ptr<bcf_hdr_t, HeaderFree> header(bcf_hdr_read(file.get()));
    if (!header)
        fail("Unable to read the header of panel file " + filename_ +
             ": the file is truncated or corrupt, or not a VCF or BCF file.");

    // Samples, in founder order.
    const int file_samples = bcf_hdr_nsamples(header.get());
    sample_names_ = !samples_.empty()        ? samples_
                    : !samples_file_.empty() ? read_sample_file(samples_file_)
                                             : std::vector<std::string>();
    std::vector<int> sample_columns;
    // All three are tested so that a "samples_file" without names is not taken as "use every
    // sample"; it goes on to the error for an empty choice below.
    if (sample_names_.empty() && samples_.empty() && samples_file_.empty()) {
        for (int i = 0; i < file_samples; ++i) {
            sample_names_.push_back(header->samples[i]);
            sample_columns.push_back(i);
        }
    } else {
        // Serves only to detect duplicates. Columns are stored in the order of the chosen names,
        // which may differ from the order in the file.
        std::map<std::string, size_t> chosen;
        for (const std::string& name : sample_names_) {
            const int column = bcf_hdr_id2int(header.get(), BCF_DT_SAMPLE, name.c_str());
            if (column < 0)
                fail("Sample \"" + name + "\" is not" + in_file + ".");
            if (!chosen.emplace(name, chosen.size()).second)
                fail("Sample \"" + name + "\" is chosen twice (indicator " + object_id() + ").");
            sample_columns.push_back(column);
        }
    }
    // Also guarantees that the file has at least one sample column, so the division by
    // file_samples below cannot be by zero.
    if (sample_names_.empty())
        fail("No samples to take founders from" + in_file + ".");
    // Two bits per sample, rounded up to whole words: 32 samples need 64 bits and 1 word, 33
    // samples need 66 bits and (66 + 63) / 64 = 2 words.
    words_per_site_ = (2 * sample_names_.size() + 63) / 64;

    // Contigs, in chromosome-pair order.
    int header_contig_count = 0;
    // The caller owns the returned array but not the names in it, which belong to the header. So
    // the names are copied and only the array is freed. The copy is indexed by htslib's contig id.
    const char** header_contigs = bcf_hdr_seqnames(header.get(), &header_contig_count);
    std::vector<std::string> file_contigs(header_contigs, header_contigs + header_contig_count);
    free(header_contigs);
    // The bounds are zero-based and half-open: "chr1:101-200" gives 100 and 200. With no region
    // the contig stays -1, which matches no record.
    int region_contig = -1;
    hts_pos_t region_begin = 0;
    hts_pos_t region_end = std::numeric_limits<hts_pos_t>::max();
    if (!region_.empty()) {
        if (!hts_parse_region(region_.c_str(), &region_contig, &region_begin, &region_end,
                              contig_id, header.get(), HTS_PARSE_THOUSANDS_SEP))
            fail("Invalid \"region\" " + region_ +
                 ": give contig, contig:start-end or "
                 "contig:start- with a contig of panel file " +
                 filename_ + ".");
        if (region_contig < 0)
            fail("Invalid \"region\" " + region_ + ": its contig is not" + in_file + ".");
    }
    contig_names_ = contigs_;
    if (contig_names_.empty())
        contig_names_ =
            region_.empty() ? file_contigs : std::vector<std::string>{file_contigs[region_contig]};
    // Maps a contig id of the file to its chromosome pair, with -1 for a contig not chosen. The
    // pair follows the order of "contigs", not that of the header.
    std::vector<int> pair_of_contig(file_contigs.size(), -1);
    for (size_t pair = 0; pair < contig_names_.size(); ++pair) {
        const std::string& name = contig_names_[pair];
        const int id = bcf_hdr_name2id(header.get(), name.c_str());
        if (id < 0) {
            std::string known;
            for (const std::string& contig : file_contigs)
                known += (known.empty() ? "" : ", ") + contig;
            fail("Contig \"" + name + "\" in \"contigs\" is not" + in_file +
                 " (its contigs: " + (known.empty() ? "none" : known) + ").");
        }
        // A second entry would overwrite the first in the table and leave the earlier pair without
        // sites.
        if (pair_of_contig[static_cast<size_t>(id)] >= 0)
            fail("Contig \"" + name + "\" is listed twice in \"contigs\".");
        pair_of_contig[static_cast<size_t>(id)] = static_cast<int>(pair);
    }
    // A region narrows only its own contig; other contigs listed in "contigs" are still read in
    // full.
    if (region_contig >= 0 && pair_of_contig[static_cast<size_t>(region_contig)] < 0)
        fail("The contig of \"region\" " + region_ + " is not in \"contigs\".");

    // Clearing first drops the sites of an earlier configure call, which resize alone would keep.
    chromosomes_.clear();
    chromosomes_.resize(contig_names_.size());
    std::vector<std::vector<std::string>> site_ids(contig_names_.size());
    std::vector<bool> contig_done(file_contigs.size(), false);
    uint64_t skipped[kSkippedKinds] = {};
    std::unique_ptr<bcf1_t, RecordFree> record(bcf_init());
    int last_contig = -1;
    hts_pos_t last_position = -1;
    // Starts as null with size 0 so that htslib allocates it on first use; later records reuse it.
    int32_t* genotype_buffer = nullptr;
    int genotype_buffer_size = 0;
    // htslib grows the buffer with realloc; it is freed however the reading ends.
    const std::unique_ptr<int32_t*, void (*)(int32_t**)> free_genotype_buffer(
        &genotype_buffer, [](int32_t** buffer) { free(*buffer); });
    int status = 0;
    while ((status = bcf_read(file.get(), header.get(), record.get())) == 0) {
        bcf1_t* rec = record.get();
        const char* contig = bcf_hdr_id2name(header.get(), rec->rid);
        const std::string place =
            ", contig " + std::string(contig) + " position " + std::to_string(rec->pos + 1);
        // For a contig missing from the header, htslib's VCF parser adds an entry itself, so rid
        // can lie past the tables sized above. This must be tested before rid is used as an index.
        if ((rec->errcode & BCF_ERR_CTG_UNDEF) ||
            static_cast<size_t>(rec->rid) >= contig_done.size())
            fail("Contig " + std::string(contig) + " of the record at position " +
                 std::to_string(rec->pos + 1) + in_file + " is not declared in its header.");
        if (rec->errcode)
            fail("Malformed record" + in_file + place + ".");
        // Contigs may come in any order, but the records of each must be together. Returning to a
        // contig already marked done is an error.
        if (rec->rid != last_contig) {
            if (contig_done[static_cast<size_t>(rec->rid)])
                fail("Panel file " + filename_ + " is not sorted: the records of contig " + contig +
                     " are not together" + place + ".");
            if (last_contig >= 0)
                contig_done[static_cast<size_t>(last_contig)] = true;
            last_contig = rec->rid;
            last_position = -1;
        }
        // site_index relies on ascending positions. Equal positions pass here and are dealt with
        // below; records that are later skipped are checked as well.
        if (rec->pos < last_position)
            fail("Panel file " + filename_ + " is not sorted: position " +
                 std::to_string(rec->pos + 1) + " follows position " +
                 std::to_string(last_position + 1) + " on contig " + contig + ".");
        // Must be taken before last_position is overwritten.
        const bool same_position = rec->pos == last_position;
        last_position = rec->pos;

        const int pair = pair_of_contig[static_cast<size_t>(rec->rid)];
        if (pair < 0 ||
            (rec->rid == region_contig && (rec->pos < region_begin || rec->pos >= region_end))) {
            ++skipped[kOutside];
            continue;
        }
        // Positions are stored in 32 bits. The test follows the contig and region filter, so
        // records that are not wanted cannot trigger it.
        if (rec->pos > static_cast<hts_pos_t>(std::numeric_limits<uint32_t>::max()))
            fail("Position beyond " + std::to_string(std::numeric_limits<uint32_t>::max()) +
                 in_file + place + ".");
        // Decodes only as far as ID and alleles, which the filters below read. Records they skip
        // never have their genotypes decoded.
        bcf_unpack(rec, BCF_UN_STR);
        // The count is tested first because a second allele exists only from two upwards. A record
        // is counted under the first kind that fits, so one with several ALT alleles is
        // multiallelic even if it holds an indel.
        if (rec->n_allele < 2 || std::strcmp(rec->d.allele[1], ".") == 0) {
            ++skipped[kNoAlt];
            continue;
        }
        if (rec->n_allele > 2) {
            ++skipped[kMultiallelic];
            continue;
        }
        if (!is_base(rec->d.allele[0]) || !is_base(rec->d.allele[1])) {
            ++skipped[kNotSnp];
            continue;
        }
        Chromosome& chromosome = chromosomes_[static_cast<size_t>(pair)];
        // Only a site already kept at this position blocks the record: an indel followed by a SNP
        // keeps the SNP, while of two SNPs the first stays. Stored positions are thus strictly
        // increasing.
        if (same_position && !chromosome.positions.empty() &&
            chromosome.positions.back() == static_cast<uint32_t>(rec->pos)) {
            ++skipped[kSamePosition];
            continue;
        }

        const int values =
            bcf_get_genotypes(header.get(), rec, &genotype_buffer, &genotype_buffer_size);
        if (values <= 0)
            fail("Record without genotypes (GT)" + in_file + place + ".");
        // The values of all samples in the file lie in one array with equal strides. With 3
        // samples and 6 values the stride is 2, and column 2 starts at value 4.
        const int per_sample = values / file_samples;
        const size_t site = chromosome.positions.size();
        // The trailing parentheses zero the block, so REF alleles need no write below. Sites 0,
        // 1024, 2048 and so on each start a new block.
        if (site % block_sites == 0)
            chromosome.blocks.emplace_back(new uint64_t[block_sites * words_per_site_]());
        uint64_t* bits = chromosome.blocks.back().get() + (site % block_sites) * words_per_site_;
        for (size_t s = 0; s < sample_columns.size(); ++s) {
            const int32_t* gt = genotype_buffer + sample_columns[s] * per_sample;
            const std::string& name = sample_names_[s];
            // A haploid call has a stride of 1, or an end marker in second place when other
            // samples have more alleles. It must be caught before gt[1] is decoded.
            if (per_sample < 2 || gt[1] == bcf_int32_vector_end)
                fail("Genotype of sample " + name + " is not diploid" + in_file + place + ".");
            if (bcf_gt_is_missing(gt[0]) || bcf_gt_is_missing(gt[1]))
                fail("Missing allele of sample " + name + in_file + place +
                     ": give a panel without missing genotypes.");
            const int first = bcf_gt_allele(gt[0]);
            const int second = bcf_gt_allele(gt[1]);
            // htslib keeps the phase flag on the second allele. An unphased homozygote is
            // accepted, since swapping equal alleles changes nothing.
            if (!bcf_gt_is_phased(gt[1]) && first != second)
                fail("Unphased heterozygous genotype of sample " + name + in_file + place +
                     ": give a phased panel.");
            // Sample s owns bits 2s and 2s + 1. For s = 33 these are bits 66 and 67, that is word
            // 1, bits 2 and 3.
            if (first)
                bits[(2 * s) / 64] |= uint64_t(1) << ((2 * s) % 64);
            if (second)
                bits[(2 * s + 1) / 64] |= uint64_t(1) << ((2 * s + 1) % 64);
        }
        chromosome.positions.push_back(static_cast<uint32_t>(rec->pos));
        // Two codes below 8 fit in one byte: REF C (1) and ALT T (3) give 1 * 8 + 3 = 11.
        chromosome.bases.push_back(
            static_cast<uint8_t>(base_code(rec->d.allele[0]) * 8 + base_code(rec->d.allele[1])));
        // VCF writes a missing ID as "."; it is kept as an empty string, which later asks for a
        // generated id.
        site_ids[static_cast<size_t>(pair)].push_back(
            std::strcmp(rec->d.id, ".") == 0 ? std::string() : std::string(rec->d.id));
    }
    // bcf_read returns -1 at a normal end of file and a lower value on error.
    if (status < -1)
        fail("Error reading panel file " + filename_ +
             (last_contig >= 0
                  ? " after contig " + std::string(bcf_hdr_id2name(header.get(), last_contig)) +
                        " position " + std::to_string(last_position + 1)
                  : std::string(" in its first record")) +
             ": the file is truncated or corrupt.");

    // A new list is made rather than the old one refilled, so a pointer handed out earlier by
    // locus_list() keeps its contents.
    sites_ = std::make_shared<LocusList>(object_id());
    size_t total = 0;
    for (const Chromosome& chromosome : chromosomes_)
        total += chromosome.positions.size();
    sites_->reserve(total);
    for (size_t pair = 0; pair < chromosomes_.size(); ++pair) {
        const std::vector<uint32_t>& positions = chromosomes_[pair].positions;
        for (size_t i = 0; i < positions.size(); ++i) {
            std::string& id = site_ids[pair][i];
            // The generated id takes the index in the whole list, not the one within this
            // chromosome pair.
            sites_->push_back(
                Locus(id.empty() ? sites_->generated_id(sites_->size()) : id, pair, positions[i]));
            // Swapping with an empty temporary gives the string's memory back at once, so that a
            // large panel's ids are not all held twice.
            std::string().swap(id);
        }
    }

    std::string skipped_text;
    for (int kind = 0; kind < kSkippedKinds; ++kind)
        if (skipped[kind] != 0)
            skipped_text += (skipped_text.empty() ? "" : ", ") + std::to_string(skipped[kind]) +
                            " " + kSkippedNames[kind];
    if (!skipped_text.empty())
        std::cerr << kWho << "Warning: panel file " << filename_ << ": kept " << total
                  << " biallelic SNPs, skipped " << skipped_text << ".\n";
}

// lower_bound finds the first position not below the one asked for, so equality must still be
// tested. With positions 10, 20 and 30, asking for 20 gives 1, while 25 lands on 30 and gives -1.
int64_t VariantIndicator_VCF::site_index(const Locus& locus) const {
    if (locus.chromosome_pair_index >= chromosomes_.size())
        return -1;
    const Chromosome& chromosome = chromosomes_[static_cast<size_t>(locus.chromosome_pair_index)];
    const auto it =
        std::lower_bound(chromosome.positions.begin(), chromosome.positions.end(), locus.position);
    if (it == chromosome.positions.end() || *it != locus.position)
        return -1;
    return it - chromosome.positions.begin();
}

// The pointer leads into the stored blocks and holds until the panel is read again. With 2 words
// per site, site 1030 starts at word 12 of block 1.
const uint64_t* VariantIndicator_VCF::site_bits(const Locus& locus) const {
    const int64_t index = site_index(locus);
    if (index < 0)
        return nullptr;
    const Chromosome& chromosome = chromosomes_[static_cast<size_t>(locus.chromosome_pair_index)];
    const size_t site = static_cast<size_t>(index);
    return chromosome.blocks[site / block_sites].get() + (site % block_sites) * words_per_site_;
}

// Leaves bases unchanged when it returns false. Code 11 splits into 11 / 8 = 1 and 11 % 8 = 3,
// giving REF C and ALT T.
bool VariantIndicator_VCF::site_bases(const Locus& locus, SiteBases& bases) const {
    const int64_t index = site_index(locus);
    if (index < 0)
        return false;
    const uint8_t code = chromosomes_[static_cast<size_t>(locus.chromosome_pair_index)]
                             .bases[static_cast<size_t>(index)];
    bases.ref = kBaseCodes[code / 8];
    bases.alt = kBaseCodes[code % 8];
    return true;
}

// Returns true for a locus outside the panel as well; bits then keeps its default state, set on
// entry so that nothing from an earlier query remains.
bool VariantIndicator_VCF::allele_bits(const Locus& locus, AlleleBits& bits) const {
    bits = AlleleBits();
    if (const uint64_t* words = site_bits(locus)) {
        bits.id_count = haplotype_count();
        bits.value = 1;
        bits.bits = words;
    }
    return true;
}

// Goes through allele_bits so that single and bulk queries cannot disagree.
unsigned int VariantIndicator_VCF::operator()(unsigned int id, const Locus& locus) const {
    AlleleBits bits;
    allele_bits(locus, bits);
    return bits(id);
}

void VariantIndicator_VCF::initialize(const StartupContext& context) {
    if (!context.population_config_generator)
        return;
    const StartupContext::Demography& demography = *context.population_config_generator;
    // Fewer contigs than chromosome pairs are accepted; the remaining pairs simply have no panel
    // sites.
    if (contig_names_.size() > demography.chromosome_pair_count)
        fail("Panel file " + filename_ + " gives " + std::to_string(contig_names_.size()) +
             " contigs, but the run has " + std::to_string(demography.chromosome_pair_count) +
             " chromosome pairs: choose contigs with \"contigs\" or add chromosome pairs.");
    const std::vector<uint32_t>& lengths = demography.chromosome_lengths;
    for (size_t pair = 0; pair < chromosomes_.size() && pair < lengths.size(); ++pair) {
        const std::vector<uint32_t>& positions = chromosomes_[pair].positions;
        // Positions ascend, so checking the last one covers the chromosome. The message widens it
        // to 64 bits before adding 1, as the largest 32-bit position would wrap to 0.
        if (!positions.empty() && positions.back() > lengths[pair])
            fail("Site at contig " + contig_names_[pair] + " position " +
                 std::to_string(uint64_t(positions.back()) + 1) + " of panel file " + filename_ +
                 " lies beyond the length " + std::to_string(lengths[pair]) + " of chromosome " +
                 std::to_string(pair + 1) + ".");
    }
    if (!demography.founder_populations)
        return;
    const std::vector<StartupContext::FounderPopulation> founders =
        demography.founder_populations();
    for (size_t p = 0; p < founders.size(); ++p) {
        const uint64_t first = founders[p].id_offset;
        // Each individual takes two haplotype ids, and end is one past the last. An offset of 200
        // with 100 individuals needs ids 200 to 399, hence at least 200 samples.
        const uint64_t end = first + 2 * founders[p].population_size;
        // An empty population needs no ids, so its offset does not matter.
        if (founders[p].population_size != 0 && end > haplotype_count())
            fail("Population " + std::to_string(p + 1) + " needs founder haplotype ids " +
                 std::to_string(first) + " to " + std::to_string(end - 1) + ", but panel file " +
                 filename_ + " holds " + std::to_string(haplotype_count()) + " haplotypes (" +
                 std::to_string(sample_names_.size()) +
                 " samples): choose more samples or make the population smaller.");
    }
}
