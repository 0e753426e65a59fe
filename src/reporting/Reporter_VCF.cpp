/*
 * Writes genotypes as VCF text, bgzip-compressed VCF or BCF, with an optional table of trait
 * values beside them. Configuration and start-up fix the reported loci, contig details and traits.
 * For a generation that is written, loci asks for the genotypes that update then needs. update
 * first settles sites, ids and alleles over all populations, so the files of one generation agree,
 * and then writes one file per population or a single one for all. Each file goes through a
 * GenotypeSink, which takes the header, then the records, then close.
 */
#include "reporting/Reporter_VCF.hpp"

#include "core/StartupContext.hpp"
#include "core/Threads.hpp"
#include "population/Genotype.hpp"
#include "reporting/ReporterImplementation.hpp"
#include "variants/VariantIndicator.hpp"

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/kstring.h>
#include <htslib/vcf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// VCF wants bases; allele value v is written as allele index v, with the bases below standing in
// for the values (symbolic alleles past the fourth).
const char *const kBases[] = {"A", "C", "G", "T"};

// Value 2 gives "G" and value 5 gives "<V5>". The symbolic form has to match the ##ALT ids that
// write_vcf declares in the header.
std::string allele_text(unsigned int value) {
    if (value < 4)
        return kBases[value];
    return "<V" + std::to_string(value) + ">";
}

// At a site of known bases, values 0 and 1 are REF and ALT, 2 and 3 the other two bases in
// ACGT order, and higher values symbolic.
std::string allele_text(unsigned int value, const VariantIndicator::SiteBases &bases) {
    if (value == 0)
        return std::string(1, bases.ref);
    if (value == 1)
        return std::string(1, bases.alt);
    // Counts the bases that are neither REF nor ALT, starting from 1 so that the first one found
    // is number 2. With REF A and ALT G, value 2 gives C and value 3 gives T. At most two of the
    // four bases are skipped, so the loop finds a base for both values, and only 4 and above reach
    // the symbolic form. Upper-casing lets lower-case site bases match as well.
    if (value < 4) {
        unsigned int other = 1;
        for (const char *base : kBases)
            if (base[0] != std::toupper(static_cast<unsigned char>(bases.ref)) &&
                base[0] != std::toupper(static_cast<unsigned char>(bases.alt)) && ++other == value)
                return base;
    }
    return allele_text(value);
}

// Where the lines of one genotype file go: a text file, a bgzip-compressed text file or a BCF
// file, the latter two indexed (CSI) when closed. Lines end with a newline.
class GenotypeSink {
public:
    // Opens the file for the chosen format. Only the handle of that format is set, and the other
    // members stay null or closed.
    GenotypeSink(const std::filesystem::path &path, const std::string &file_name,
                 Reporter_VCF::Compression compression)
        : path_(path), file_name_(file_name), compression_(compression),
          threads_(Threads::count()) {
        switch (compression_) {
        case Reporter_VCF::Compression::none:
            text_.open(path_);
            if (!text_)
                fail("open");
            break;
        case Reporter_VCF::Compression::bgzip:
            bgzip_ = bgzf_open(path_.c_str(), "w");
            if (!bgzip_)
                fail("open");
            // With a count of 1, no worker threads are started and compression runs in the calling
            // thread.
            if (threads_ > 1 && bgzf_mt(bgzip_, threads_, 256) != 0)
                fail("open");
            break;
        case Reporter_VCF::Compression::bcf:
            bcf_ = hts_open(path_.c_str(), "wb");
            if (!bcf_)
                fail("open");
            if (threads_ > 1)
                hts_set_threads(bcf_, threads_);
            // A single record structure is reused for every line of the file.
            record_ = bcf_init();
            break;
        }
    }
    // Releases what is still held, for instance when an exception ends the writing early. Results
    // of closing are dropped here, so a caller that needs to know whether the file is complete has
    // to call close() first.
    ~GenotypeSink() {
        if (bgzip_)
            bgzf_close(bgzip_);
        if (record_)
            bcf_destroy(record_);
        if (header_)
            bcf_hdr_destroy(header_);
        if (bcf_)
            hts_close(bcf_);
    }
    // The handles are raw pointers closed by the destructor, so a copy would close them a second
    // time.
    GenotypeSink(const GenotypeSink &) = delete;
    GenotypeSink &operator=(const GenotypeSink &) = delete;

    /// The header lines, "#CHROM" line last.
    void header(const std::string &text) {
        if (compression_ == Reporter_VCF::Compression::none)
            text_.write(text.data(), static_cast<std::streamsize>(text.size()));
        else if (compression_ == Reporter_VCF::Compression::bgzip)
            write_bgzip(text);
        else {
            // BCF records refer to the header's entries by number. The parsed header is therefore
            // kept and has to exist before the first record.
            header_ = bcf_hdr_init("r");
            if (!header_ || bcf_hdr_parse(header_, const_cast<char *>(text.c_str())) != 0 ||
                bcf_hdr_write(bcf_, header_) != 0)
                fail("write");
        }
    }
    /// One record line.
    void record(std::string &line) {
        if (compression_ == Reporter_VCF::Compression::none)
            text_.write(line.data(), static_cast<std::streamsize>(line.size()));
        else if (compression_ == Reporter_VCF::Compression::bgzip)
            write_bgzip(line);
        else {
            // vcf_parse takes the line without its newline and may write into it.
            kstring_t text = {line.size() - 1, line.size(), &line[0]};
            // Overwrites the newline with the terminator, so the caller's line is changed and
            // cannot be reused as it is. The line must not be empty and must end with a newline.
            line[line.size() - 1] = '\0';
            if (vcf_parse(&text, header_, record_) != 0 || bcf_write(bcf_, header_, record_) != 0)
                fail("write");
        }
    }
    /// Closes the file, then indexes it.
    void close() {
        int status = 0;
        switch (compression_) {
        case Reporter_VCF::Compression::none:
            // Closing flushes the remaining text, so the stream is tested only afterwards. Plain
            // text gets no index and returns here.
            text_.close();
            if (!text_)
                fail("write");
            return;
        case Reporter_VCF::Compression::bgzip:
            // The handle is set to null even when closing failed, because the destructor would
            // otherwise close it again.
            status = bgzf_close(bgzip_);
            bgzip_ = nullptr;
            break;
        case Reporter_VCF::Compression::bcf:
            status = hts_close(bcf_);
            bcf_ = nullptr;
            break;
        }
        // The index is built by reading the finished file from disk, so it must be closed, with
        // its last blocks written, before that starts.
        if (status != 0)
            fail("write");
        // min_shift 14: a CSI index, which (unlike tabix's) has no limit on chromosome length.
        if (bcf_index_build3(path_.c_str(), nullptr, 14, threads_) != 0)
            throw std::runtime_error("[Reporter_VCF] Unable to index file " + file_name_);
    }

private:
    [[noreturn]] void fail(const std::string &what) const {
        throw std::runtime_error("[Reporter_VCF] Unable to " + what + " file " + file_name_);
    }
    // bgzf_write returns the number of bytes taken, or a negative value on error, so a short write
    // fails as well.
    void write_bgzip(const std::string &text) {
        if (bgzf_write(bgzip_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            fail("write");
    }

    std::filesystem::path path_;
    std::string file_name_;
    Reporter_VCF::Compression compression_;
    // Used both for compressing and for building the index.
    int threads_;
    std::ofstream text_;
    BGZF *bgzip_ = nullptr;
    htsFile *bcf_ = nullptr;
    // Set by header() for BCF only, and null for the other formats.
    bcf_hdr_t *header_ = nullptr;
    bcf1_t *record_ = nullptr;
};

// The match is exact, including case. An unknown word stops the configuration rather than falling
// back to plain text.
Reporter_VCF::Compression compression_from(const std::string &text) {
    if (text == "none")
        return Reporter_VCF::Compression::none;
    if (text == "bgzip")
        return Reporter_VCF::Compression::bgzip;
    if (text == "bcf")
        return Reporter_VCF::Compression::bcf;
    throw std::runtime_error("[Reporter_VCF] Invalid \"compression\" " + text +
                             ": give none, bgzip or bcf.");
}

// The inverse of compression_from, so that a written parameter reads back as the same value.
const char *compression_text(Reporter_VCF::Compression compression) {
    switch (compression) {
    case Reporter_VCF::Compression::bgzip:
        return "bgzip";
    case Reporter_VCF::Compression::bcf:
        return "bcf";
    default:
        return "none";
    }
}

} // namespace

// Used for the announced names and for the files themselves, so the two cannot drift apart.
std::string Reporter_VCF::genotype_extension() const {
    switch (compression_) {
    case Compression::bgzip:
        return ".vcf.gz";
    case Compression::bcf:
        return ".bcf";
    default:
        return ".vcf";
    }
}

// With a sample count of 100, a population of 60 gives 60 samples; a count of 0 means no limit.
// Samples are the first organisms by index, not a random draw. The header, genotype columns, AN
// and trait table all use this number and have to agree on it.
uint64_t Reporter_VCF::samples_of(const PopulationData &data) const {
    return sample_count_ == 0 ? data.population_size
                              : std::min<uint64_t>(sample_count_, data.population_size);
}

// With id "out", bgzip and an update step, separate files give "out_pop*.vcf.gz" and
// "out_gen*_pop*.vcf.gz", and the same two again with ".csi" added. The "_gen*" names appear only
// when files are also written before the end.
std::vector<std::string> Reporter_VCF::output_file_names() const {
    std::vector<std::string> names;
    std::vector<std::string> extensions = {genotype_extension()};
    if (compression_ != Compression::none)
        extensions.push_back(genotype_extension() + ".csi");
    if (!phenotypes_.empty())
        extensions.push_back(".pheno");
    for (const std::string &extension : extensions) {
        if (single_file_) {
            names.push_back(object_id() + extension);
            if (update_step_ != 0)
                names.push_back(object_id() + "_gen*" + extension);
        } else {
            names.push_back(object_id() + "_pop*" + extension);
            if (update_step_ != 0)
                names.push_back(object_id() + "_gen*_pop*" + extension);
        }
    }
    return names;
}

Parameters Reporter_VCF::parameters() const {
    Parameters result;
    sources_.insert_parameters(result);
    // The newer parameters only when set, so that the echo of a run without them is unchanged.
    if (update_step_ != 0)
        result.insert_name_value("update_step", update_step_);
    if (single_file_)
        result.insert_name_value("single_file", 1);
    if (!phenotypes_.empty())
        result.insert_name_value_vector("phenotypes", phenotypes_);
    if (compression_ != Compression::none)
        result.insert_name_value("compression", std::string(compression_text(compression_)));
    if (sample_count_ != 0)
        result.insert_name_value("sample_count", sample_count_);
    return result;
}

void Reporter_VCF::configure(const Parameters &parameters, const Registry &registry) {
    const std::string &id = object_id();
    // The id becomes the start of every file name, so it has to be usable as one.
    if (!is_plain_file_name(id))
        throw std::runtime_error("[Reporter_VCF] Invalid id for a file name: " + id);
    sources_.configure(parameters, registry);
    update_step_ = parameters.value<uint64_t>("update_step", 0);
    single_file_ = parameters.value<bool>("single_file", false);
    phenotypes_ = parameters.value_vector<std::string>("phenotypes", {});
    compression_ = compression_from(parameters.value<std::string>("compression", "none"));
    sample_count_ = parameters.value<uint64_t>("sample_count", 0);
    // The count tells an explicit 0, which is refused, from a missing parameter, which also reads
    // as 0 but means every organism.
    if (parameters.count("sample_count") && sample_count_ == 0)
        throw std::runtime_error("[Reporter_VCF] \"sample_count\" of " + id +
                                 " is 0: give at least 1, or leave it out for every organism.");
    // Each trait is looked up among those before it, so the second of two equal names is the one
    // reported.
    for (size_t i = 0; i < phenotypes_.size(); ++i)
        // A table with two columns of one name is refused by the readers it is written for.
        if (std::find(phenotypes_.begin(), phenotypes_.begin() + i, phenotypes_[i]) !=
            phenotypes_.begin() + i)
            throw std::runtime_error("[Reporter_VCF] Trait listed twice in \"phenotypes\": " +
                                     phenotypes_[i]);
}

void Reporter_VCF::initialize(const StartupContext &context) {
    Reporter::initialize(context);
    reported_loci_ = sources_.all_loci();
    // Without this generator the lengths and the pair count keep their earlier values. write_vcf
    // then omits lengths it does not have and derives the contigs from the sites.
    if (context.population_config_generator) {
        chromosome_lengths_ = context.population_config_generator->chromosome_lengths;
        chromosome_pair_count_ = context.population_config_generator->chromosome_pair_count;
    }
    with_mutation_ = context.mutates;
    contig_names_ = context.panel_contig_names;
    // Trait values exist only for the traits the run computes; find a missing one now rather
    // than when the first table is written, at the end of a long run.
    for (const std::string &trait_id : phenotypes_) {
        // Compares by exact id with the traits the run will compute.
        const bool computed =
            std::find(context.quantitative_trait_ids.begin(), context.quantitative_trait_ids.end(),
                      trait_id) != context.quantitative_trait_ids.end();
        if (!computed)
            throw std::runtime_error("[Reporter_VCF] Trait \"" + trait_id +
                                     "\" in \"phenotypes\" is not computed in this run: add "
                                     "\"quantitative_trait = " +
                                     trait_id + "\" to the SimulatorConfig");
    }
}

void Reporter_VCF::write_child_configurations(std::ostream &os,
                                              std::set<std::string> &ids_written) const {
    sources_.write_configurations(os, ids_written);
}

Loci Reporter_VCF::loci(uint64_t generation, bool is_final) const {
    // The same test as in update, so genotypes are requested for just those generations in which
    // files are written.
    if (!is_final && !at_update_step(generation, update_step_))
        return Loci();
    Loci result = reported_loci_;
    // Loci mutated so far are added so that update can look at their genotypes. It later drops
    // those where no haplotype carries a changed allele.
    if (mutation_record_)
        result.insert(mutation_record_->mutated_loci().begin(),
                      mutation_record_->mutated_loci().end());
    return result;
}

// Returns one id per site, in the iteration order of sites, which is how write_vcf indexes them.
std::vector<std::string> Reporter_VCF::site_ids(const Loci &sites) {
    // The id holds the 0-based position, so the site on the first chromosome pair with POS 100 is
    // called "chr1_99".
    const auto generated = [](const Locus &locus) {
        return "chr" + std::to_string(locus.chromosome_pair_index + 1) + "_" +
               std::to_string(locus.position);
    };
    // Generated ids differ from site to site; a locus id is taken only if it is none of them
    // (except its own site's) and no earlier site took it, so that every id is unique.
    std::set<std::string> generated_ids;
    // Collected for all sites before an id is handed out, since a locus may carry the generated id
    // of a site that comes later.
    for (const Locus &locus : sites)
        generated_ids.insert(generated(locus));
    std::set<std::string> taken;
    std::vector<std::string> ids;
    ids.reserve(sites.size());
    for (const Locus &locus : sites) {
        const std::string &own = locus.object_id();
        const std::string fallback = generated(locus);
        // A lone "." means a missing id in VCF, a semicolon separates several ids, and white space
        // would break the columns.
        const bool readable =
            !own.empty() && own != "." && own.find_first_of(" \t\n\r;") == std::string::npos;
        // If two loci are both called "snp", the first keeps the name and the second gets its
        // generated id.
        const bool free = !taken.count(own) && (own == fallback || !generated_ids.count(own));
        ids.push_back(readable && free ? own : fallback);
        taken.insert(ids.back());
    }
    return ids;
}

std::string Reporter_VCF::contig_name(uint64_t c) const {
    return c < contig_names_.size() ? contig_names_[c] : std::to_string(c + 1);
}

// For id "out", generation 50 and population 2 this gives "out_gen50_pop2.vcf", and at the end
// "out_pop2.vcf". Without a population number the "_pop" part is left out.
std::string Reporter_VCF::file_name(uint64_t generation, bool is_final,
                                    std::optional<size_t> population_number,
                                    const std::string &extension) const {
    std::string name = object_id();
    if (!is_final)
        name += "_gen" + std::to_string(generation);
    if (population_number)
        name += "_pop" + std::to_string(*population_number);
    return name + extension;
}

namespace {

// Used for the VCF sample columns and for the rows of the trait table, so the two can be joined by
// name. The first organism of the first population is "pop1_ind1".
std::string sample_name(size_t population_index, uint64_t organism_index) {
    return "pop" + std::to_string(population_index + 1) + "_ind" +
           std::to_string(organism_index + 1);
}

} // namespace

// Gathers everything the files share before opening the first one, so bad genotype data stops the
// update before this generation has written a file.
void Reporter_VCF::update(uint64_t generation, const PopulationPtrs &populations,
                          const PopulationDataPtrs &population_datas, bool is_final) {
    if (!is_final && !at_update_step(generation, update_step_))
        return;
    if (populations.size() != population_datas.size())
        throw std::runtime_error("[Reporter_VCF] Population data size mismatch.");

    // The same sites in every population's file: the reported loci, and with mutation every
    // genotyped locus at which some haplotype of some population is not ancestral.
    Loci sites = reported_loci_;
    if (with_mutation_) {
        for (const PopulationDataPtr &data : population_datas)
            for (const auto &entry : *data->genotypes)
                for (Genotype g : entry.second->genotypes)
                    if (g != 0) {
                        // A mutated site has no id of its own: the ID column gets chrC_P.
                        sites.insert(
                            Locus("", entry.first.chromosome_pair_index, entry.first.position));
                        // One changed haplotype is enough to keep the site, so the remaining
                        // organisms at this locus are skipped.
                        break;
                    }
    }

    // The highest allele value of a site over all populations, so that a site has the same
    // REF and ALT in every population's file (and the files can be merged).
    // A site of known bases always has its ALT, so that it matches its panel record.
    std::vector<unsigned int> highest_alleles;
    // Parallel to highest_alleles and ids: entry i of each belongs to the i-th site in iteration
    // order.
    std::vector<KnownBases> site_bases;
    highest_alleles.reserve(sites.size());
    site_bases.reserve(sites.size());
    unsigned int highest_overall = 0;
    for (const Locus &locus : sites) {
        KnownBases bases;
        bases.known = variant_indicator_ && variant_indicator_->site_bases(locus, bases.bases);
        // Starting at 1 makes a site of known bases list its ALT even when no organism carries it.
        unsigned int highest = bases.known ? 1 : 0;
        for (const PopulationDataPtr &data : population_datas) {
            const GenotypeData &genotypes = *data->genotypes->get(locus);
            if (genotypes.genotypes.size() != data->population_size)
                throw std::runtime_error("[Reporter_VCF] Data size mismatch.");
            for (Genotype g : genotypes.genotypes) {
                // A first allele above 7 does not fit its half of the genotype byte and reads
                // back negative; writing it would give a wrong genotype.
                if (genotype_first(g) < 0) {
                    std::ostringstream message;
                    message << "[Reporter_VCF] Allele value above 7 at locus " << locus
                            << " cannot be written.";
                    throw std::runtime_error(message.str());
                }
                // Looks at every organism, not only the sampled ones. An allele found outside the
                // samples is still listed as ALT, with a count of 0, and the counting array in
                // write_vcf is large enough for each value it meets.
                highest = std::max<unsigned int>(
                    highest,
                    static_cast<unsigned int>(std::max(genotype_first(g), genotype_second(g))));
            }
        }
        highest_alleles.push_back(highest);
        highest_overall = std::max(highest_overall, highest);
        site_bases.push_back(bases);
    }
    const std::vector<std::string> ids = site_ids(sites);

    // Three populations give {0, 1, 2} as one file, or {0}, {1} and {2} as separate files.
    std::vector<std::vector<size_t>> files; // the populations of each file
    if (single_file_) {
        files.emplace_back();
        for (size_t p = 0; p < population_datas.size(); ++p)
            files.back().push_back(p);
    } else {
        for (size_t p = 0; p < population_datas.size(); ++p)
            files.push_back({p});
    }
    for (const std::vector<size_t> &file : files) {
        // File names count populations from 1. A single file has no number, which removes the
        // "_pop" part.
        const std::optional<size_t> number =
            single_file_ ? std::nullopt : std::optional<size_t>(file.front() + 1);
        write_vcf(file_name(generation, is_final, number, genotype_extension()), population_datas,
                  file, sites, ids, highest_alleles, site_bases, highest_overall);
        if (!phenotypes_.empty())
            write_phenotypes(file_name(generation, is_final, number, ".pheno"), population_datas,
                             file);
    }
}

void Reporter_VCF::write_vcf(const std::string &file_name,
                             const PopulationDataPtrs &population_datas,
                             const std::vector<size_t> &populations, const Loci &sites,
                             const std::vector<std::string> &ids,
                             const std::vector<unsigned int> &highest_alleles,
                             const std::vector<KnownBases> &site_bases,
                             unsigned int highest_overall) const {
    // Covers sites beyond the configured chromosome pairs: with 2 pairs configured and the last
    // site at pair index 2, 3 contigs are declared. Taking only the last site relies on sites
    // being ordered by chromosome pair.
    const uint64_t contigs = std::max<uint64_t>(
        chromosome_pair_count_, sites.empty() ? 0 : sites.rbegin()->chromosome_pair_index + 1);

    GenotypeSink sink(output_directory_ / file_name, file_name, compression_);
    std::ostringstream header;
    header << "##fileformat=VCFv4.2\n##source=varsk\n";
    for (uint64_t c = 0; c < contigs; ++c) {
        header << "##contig=<ID=" << contig_name(c);
        if (c < chromosome_lengths_.size())
            header << ",length=" << chromosome_lengths_[c];
        header << ">\n";
    }
    // Values 0 to 3 are written as bases and need no declaration. With a highest value of 5, V4
    // and V5 are declared, also in files of populations that lack them.
    for (unsigned int v = 4; v <= highest_overall; ++v)
        header << "##ALT=<ID=V" << v << ",Description=\"allele value " << v << "\">\n";
    header << "##INFO=<ID=AC,Number=A,Type=Integer,Description=\"Allele count in genotypes, "
              "for each ALT allele\">\n"
              "##INFO=<ID=AN,Number=1,Type=Integer,Description=\"Total number of alleles in "
              "called genotypes\">\n";
    header << "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Phased genotype: "
              "first|second chromosome of the pair\">\n";
    // Without samples there is no FORMAT column: VCF readers refuse a FORMAT column that no
    // sample column follows.
    uint64_t samples = 0;
    // The total over the populations of this file. It decides whether sample columns exist and
    // gives AN for every record.
    for (size_t p : populations)
        samples += samples_of(*population_datas[p]);
    const bool with_samples = samples > 0;
    header << "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO";
    if (with_samples)
        header << "\tFORMAT";
    for (size_t p : populations)
        for (uint64_t i = 0; i < samples_of(*population_datas[p]); ++i)
            header << '\t' << sample_name(p, i);
    header << '\n';
    sink.header(header.str());

    size_t site_index = 0;
    std::string line;                    // one record
    std::string genotypes;               // its sample columns
    std::vector<uint64_t> allele_counts; // per allele value
    for (const Locus &locus : sites) {
        const unsigned int highest = highest_alleles[site_index];
        // Resets the counts for the new site, with one slot for each value from 0 to highest.
        allele_counts.assign(highest + 1, 0);
        genotypes.clear();
        if (with_samples) {
            // Begins with the tab that ends the INFO column, so the whole string can be appended
            // to the record as it is.
            genotypes.assign("\tGT");
            for (size_t p : populations) {
                const std::vector<Genotype> &all =
                    population_datas[p]->genotypes->get(locus)->genotypes;
                const uint64_t count = samples_of(*population_datas[p]);
                for (uint64_t i = 0; i < count; ++i) {
                    const Genotype g = all[i];
                    const int first = genotype_first(g);
                    const int second = genotype_second(g);
                    // The cast needs a value that is not negative, which update has ensured by
                    // refusing such genotypes.
                    ++allele_counts[static_cast<size_t>(first)];
                    ++allele_counts[static_cast<size_t>(second)];
                    genotypes += '\t';
                    append_decimal(genotypes, first);
                    genotypes += '|';
                    append_decimal(genotypes, second);
                }
            }
        }
        // VCF positions are 1-based; varsk positions start at 0.
        line.clear();
        // Has to give the same name as contig_name does in the header, or the record would refer
        // to an undeclared contig. Appending directly avoids a temporary string per record.
        if (locus.chromosome_pair_index < contig_names_.size())
            line += contig_names_[locus.chromosome_pair_index];
        else
            append_decimal(line, locus.chromosome_pair_index + 1);
        line += '\t';
        // Widened to 64 bits before adding 1, so the largest 32-bit position does not wrap to 0.
        append_decimal(line, static_cast<uint64_t>(locus.position) + 1);
        line += '\t';
        line += ids[site_index];
        line += '\t';
        const KnownBases &bases = site_bases[site_index];
        line += bases.known ? allele_text(0, bases.bases) : allele_text(0);
        line += '\t';
        // Advanced only after its last use in this record. The reference to the site's bases still
        // points at the old entry.
        ++site_index;
        // A site where every haplotype has value 0 has no ALT, which VCF writes as a dot. The loop
        // below then does not run.
        if (highest == 0)
            line += '.';
        for (unsigned int v = 1; v <= highest; ++v) {
            if (v > 1)
                line += ',';
            line += bases.known ? allele_text(v, bases.bases) : allele_text(v);
        }
        line += "\t.\tPASS\t";
        // AC has one number per ALT allele, so it is left out when there is none. Samples 0|1, 1|1
        // and 0|2 give "AC=3,1;AN=6": three copies of value 1, one of value 2, and six haplotypes
        // in total.
        if (highest > 0) {
            line += "AC=";
            for (unsigned int v = 1; v <= highest; ++v) {
                if (v > 1)
                    line += ',';
                append_decimal(line, allele_counts[v]);
            }
            line += ';';
        }
        line += "AN=";
        append_decimal(line, 2 * samples);
        line += genotypes;
        line += '\n';
        // The sink may change the line, which is harmless because it is cleared and rebuilt for
        // the next site.
        sink.record(line);
    }
    // Called explicitly because a failure to finish or index the file is reported here, while the
    // destructor would drop it.
    sink.close();
}

// Writes a plain text table whatever the compression of the genotypes, with one row per sample in
// the order of the VCF sample columns.
void Reporter_VCF::write_phenotypes(const std::string &file_name,
                                    const PopulationDataPtrs &population_datas,
                                    const std::vector<size_t> &populations) const {
    std::ofstream os(output_directory_ / file_name);
    if (!os)
        throw std::runtime_error("[Reporter_VCF] Unable to open file " + file_name);
    // The layout of a phenotype table keyed by individual id alone: "#IID", then the
    // population (as text, "pop1", so that readers take it as a category, never as a case or
    // control code) and the traits.
    os << "#IID\tpopulation";
    for (const std::string &trait_id : phenotypes_)
        os << '\t' << trait_id;
    os << '\n';
    // Pointers to the trait vectors of the population being written, in the order of the header
    // and refilled for each population. The vectors stay owned by the population data.
    std::vector<const DataVector *> columns(phenotypes_.size());
    for (size_t p : populations) {
        const PopulationData &data = *population_datas[p];
        for (size_t t = 0; t < phenotypes_.size(); ++t) {
            columns[t] = data.trait_values->get(phenotypes_[t]).get();
            // Checked before the first row of the population, since the rows index every column by
            // organism.
            if (columns[t]->size() != data.population_size)
                throw std::runtime_error("[Reporter_VCF] Data size mismatch.");
        }
        for (uint64_t i = 0; i < samples_of(data); ++i) {
            os << sample_name(p, i) << "\tpop" << p + 1;
            for (const DataVector *column : columns) {
                os << '\t';
                // "NA" is what phenotype readers take as a missing value.
                const double value = (*column)[i];
                if (std::isnan(value))
                    os << "NA";
                else
                    os << value;
            }
            os << '\n';
        }
    }
    // Closing first pushes out buffered rows, so a failure at that point is also caught by the
    // test that follows.
    os.close();
    if (!os)
        throw std::runtime_error("[Reporter_VCF] Unable to write file " + file_name);
}
