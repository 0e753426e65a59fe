/*
 * Writes per-locus results as plain text and supplies the small helpers for names, steps, numbers
 * and flushing that the reporters share. Configuration fills the sources, initialize turns them
 * into the final set of loci for the frequency reporter, and each update reads genotype data from
 * the population data and appends one line per open file. The output streams are opened at the
 * first update that is not final, so output_directory_ must be set by then. The final call carries
 * the data of the last generation again, so the frequency reporter uses it only for its summary
 * and the LD reporter ignores it. A failed open or write is thrown as an error that names the
 * file.
 */
#include "reporting/ReporterImplementation.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>

bool is_plain_file_name(const std::string &value) {
    // An empty value passes, because it contains no slash and equals neither dot name. Optional
    // name parts such as an unset tag rely on that.
    return value.find('/') == std::string::npos && value != "." && value != "..";
}

void require_plain_file_name_part(const std::string &class_name, const std::string &what,
                                  const std::string &value) {
    if (!is_plain_file_name(value))
        throw std::runtime_error("[" + class_name + "] " + what +
                                 " is not a plain file name: " + value);
}

void ReportedLocusSources::configure(const Parameters &parameters,
                                     const Configurable::Registry &registry) {
    // Cleared first so that a second configure replaces the sources instead of adding to them.
    loci.clear();
    locus_lists.clear();
    quantitative_traits.clear();
    // A single locus is copied by value, while lists and traits below are kept as shared pointers.
    // Loci that a list or trait gains after this call are therefore still seen by all_loci.
    for (const std::string &id : parameters.values("locus"))
        loci.insert(*registry.get<Locus>(id));
    for (const std::string &id : parameters.values("locus_list"))
        locus_lists.push_back(registry.get<LocusList>(id));
    for (const std::string &id : parameters.values("quantitative_trait"))
        quantitative_traits.push_back(registry.get<QuantitativeTrait>(id));
}

// Writes back the same three keys that configure reads, one line per object id, so that the echo
// can be configured from again.
void ReportedLocusSources::insert_parameters(Parameters &result) const {
    for (const Locus &locus : loci)
        result.insert_name_value("locus", locus.object_id());
    for (const LocusListPtr &list : locus_lists)
        result.insert_name_value("locus_list", list->object_id());
    for (const QuantitativeTraitPtr &trait : quantitative_traits)
        result.insert_name_value("quantitative_trait", trait->object_id());
}

// The same ids_written set is handed to the loci, the lists and the traits, so it is shared across
// the whole traversal and must not be replaced by a fresh set per child.
void ReportedLocusSources::write_configurations(std::ostream &os,
                                                std::set<std::string> &ids_written) const {
    for (const Locus &locus : loci)
        locus.write_configuration(os, ids_written);
    for (const LocusListPtr &list : locus_lists)
        list->write_configuration(os, ids_written);
    for (const QuantitativeTraitPtr &trait : quantitative_traits)
        trait->write_configuration(os, ids_written);
}

// The union is built anew at each call from the present contents of the lists and traits, so the
// result depends on when it is called. A caller that needs a fixed set must store it, as
// Reporter_AlleleFrequencies::initialize does.
Loci ReportedLocusSources::all_loci() const {
    Loci result = loci;
    for (const LocusListPtr &list : locus_lists)
        result.insert(list->begin(), list->end());
    for (const QuantitativeTraitPtr &trait : quantitative_traits)
        result.insert(trait->loci().begin(), trait->loci().end());
    return result;
}

bool at_update_step(uint64_t generation, uint64_t update_step) {
    // The test for 0 has to come first, since the remainder by 0 is undefined. With a step of 10
    // the generations 0, 10 and 20 are reported and 15 is not; generation 0 fits any step other
    // than 0.
    return update_step != 0 && generation % update_step == 0;
}

std::string generation_file_name(const std::string &stem, uint64_t generation,
                                 size_t population_number, bool is_final) {
    std::ostringstream name;
    name << stem;
    // At the final call the generation number is left out, so the name cannot clash with that of a
    // regular step. The stem "population" with generation 5 and population 1 gives
    // "population_gen5_pop1.txt", and at the final call "population_final_pop1.txt".
    if (is_final)
        name << "_final";
    else
        name << "_gen" << generation;
    name << "_pop" << population_number << ".txt";
    return name.str();
}

void write_result_number(std::ostream &os, double value) {
    if (std::isnan(value))
        os << "nan";
    else
        os << value;
}

void flush_result_line(std::ostream &os, const std::string &class_name,
                       const std::string &file_name) {
    // A file stream buffers its output, so a full disk may show only once the buffer is written
    // out. Flushing before the test brings such an error to light at the line that caused it.
    // Stream errors are sticky, so this one test also covers the writes made earlier on the line.
    os.flush();
    if (!os)
        throw std::runtime_error("[" + class_name + "] Unable to write file " + file_name);
}

// ---- Reporter_AlleleFrequencies ----

namespace {

std::string allele_frequency_file_name(const Locus &locus) {
    std::ostringstream name;
    // The chromosome index is stored from 0 but written from 1: index 0 at position 1000 gives
    // "allele_frequencies_chr1_pos1000.txt". Opening the stream, declaring the output names and
    // reporting errors all go through this function, so they agree.
    name << "allele_frequencies_chr" << locus.chromosome_pair_index + 1 << "_pos" << locus.position
         << ".txt";
    return name.str();
}

} // namespace

void Reporter_AlleleFrequencies::configure(const Parameters &parameters, const Registry &registry) {
    // The summary file is named after the object id.
    require_plain_file_name_part(class_name(), "Object id", object_id());
    // Only the sources are read here. reported_loci_ is left for initialize, so loci() and
    // output_file_names() are not complete before that.
    sources_.configure(parameters, registry);
    report_D_ = parameters.value<bool>("report_D", false);
}

Parameters Reporter_AlleleFrequencies::parameters() const {
    Parameters result;
    sources_.insert_parameters(result);
    // Echoed so that a run started from the configuration echo writes the same summary.
    if (report_D_)
        result.insert_name_value("report_D", report_D_);
    return result;
}

void Reporter_AlleleFrequencies::write_child_configurations(
    std::ostream &os, std::set<std::string> &ids_written) const {
    sources_.write_configurations(os, ids_written);
}

void Reporter_AlleleFrequencies::initialize(const StartupContext &context) {
    Reporter::initialize(context);
    // Done here and not in configure, because lists and traits may settle their loci only in their
    // own initialize. From now on the set stays the same for the run, which keeps it in step with
    // the streams opened from it.
    reported_loci_ = sources_.all_loci();
}

// The answer does not depend on the generation or on is_final, since the summary at the final call
// needs the same loci as the regular lines.
Loci Reporter_AlleleFrequencies::loci(uint64_t, bool) const { return reported_loci_; }

std::vector<std::string> Reporter_AlleleFrequencies::output_file_names() const {
    std::vector<std::string> names;
    for (const Locus &locus : reported_loci_)
        names.push_back(allele_frequency_file_name(locus));
    // The summary name carries the object id, so two reporters with different ids keep separate
    // summaries. It must match the name built in write_summary.
    names.push_back(object_id() + "_summary.txt");
    return names;
}

void Reporter_AlleleFrequencies::update(uint64_t, const PopulationPtrs &populations,
                                        const PopulationDataPtrs &population_datas, bool is_final) {
    // The final data repeat the last generation, whose line is already in the per-locus files.
    // Returning here keeps that line from being written twice.
    if (is_final) {
        write_summary(population_datas);
        return;
    }

    if (populations.size() != population_datas.size())
        throw std::runtime_error("[Reporter_AlleleFrequencies] Population data size mismatch.");

    // The files are opened once and stay open, because opening them again would truncate the lines
    // of earlier generations. Without reported loci the map stays empty and the loops below do
    // nothing.
    if (streams_.empty()) {
        for (const Locus &locus : reported_loci_) {
            const std::filesystem::path path =
                output_directory_ / allele_frequency_file_name(locus);
            auto os = std::make_shared<std::ofstream>(path);
            if (!*os)
                throw std::runtime_error("[Reporter_AlleleFrequencies] Unable to open file " +
                                         path.string());
            streams_[locus] = os;
        }
    }

    // Each file gains one line per call, with one column per population in the order of
    // population_datas. Row n of a file therefore belongs to the nth call that was not final.
    for (auto &[locus, os] : streams_) {
        for (const PopulationDataPtr &data : population_datas) {
            write_result_number(*os, data->genotypes->get(locus)->allele_frequency());
            *os << ' ';
        }
        *os << '\n';
        flush_result_line(*os, class_name(), allele_frequency_file_name(locus));
    }
}

void Reporter_AlleleFrequencies::write_summary(const PopulationDataPtrs &population_datas) const {
    const std::string file_name = object_id() + "_summary.txt";
    std::ofstream os(output_directory_ / file_name);
    if (!os)
        throw std::runtime_error("[Reporter_AlleleFrequencies] Unable to open file " +
                                 (output_directory_ / file_name).string());

    const size_t population_count = population_datas.size();
    // D is defined here for exactly four populations. With another number the column is left out
    // of both the header and the rows, even when report_D is set, so the two stay aligned.
    const bool with_D = report_D_ && population_count == 4;

    os << "chromosome position ";
    for (size_t i = 0; i < population_count; ++i)
        os << "pop" << i << ' ';
    if (with_D)
        os << 'D';
    os << '\n';
    flush_result_line(os, class_name(), file_name);

    // One buffer serves all loci. The inner loop overwrites every slot before D is computed, so no
    // value of the previous locus is left in it.
    std::vector<double> frequencies(population_count);
    for (const Locus &locus : reported_loci_) {
        os << locus.chromosome_pair_index + 1 << ' ' << locus.position << ' ';
        for (size_t i = 0; i < population_count; ++i) {
            frequencies[i] = population_datas[i]->genotypes->get(locus)->allele_frequency();
            write_result_number(os, frequencies[i]);
            os << ' ';
        }
        // D adds the differences between populations 2 and 0 and between 3 and 1. Frequencies 0.1,
        // 0.2, 0.4 and 0.6 give 0.3 + 0.4 = 0.7. If one of them is not a number, so is D, and
        // "nan" is written.
        if (with_D)
            write_result_number(os, (frequencies[2] - frequencies[0]) +
                                        (frequencies[3] - frequencies[1]));
        os << '\n';
        flush_result_line(os, class_name(), file_name);
    }
}

// ---- Reporter_LD ----

namespace {

struct LDStatisticName {
    Reporter_LD::Statistic statistic;
    const char *name;
};

// This one table serves both the reading of "statistics" in configure and the writing of names in
// the echo and in file names, so a name that is read is also the name written back. A new
// enumerator needs an entry here.
const LDStatisticName ld_statistic_names[] = {{Reporter_LD::Statistic::D, "D"},
                                              {Reporter_LD::Statistic::r2, "r2"},
                                              {Reporter_LD::Statistic::Dprime, "Dprime"}};

const char *ld_statistic_name(Reporter_LD::Statistic statistic) {
    for (const LDStatisticName &entry : ld_statistic_names)
        if (entry.statistic == statistic)
            return entry.name;
    // Reached only for an enumerator that has no entry in the table above.
    throw std::runtime_error("[Reporter_LD] This isn't happening.");
}

} // namespace

void Reporter_LD::configure(const Parameters &parameters, const Registry &registry) {
    // The loci are copied, which replaces the placeholders set by the constructor.
    locus_1_ = *registry.get<Locus>(parameters.value<std::string>("locus_1"));
    locus_2_ = *registry.get<Locus>(parameters.value<std::string>("locus_2"));

    // Needed even at the first configure: the member starts out holding D, so without the clear a
    // configured "D" would be refused below as listed twice.
    statistics_.clear();
    for (const std::string &word :
         parameters.value_vector<std::string>("statistics", std::vector<std::string>{"D"})) {
        // The match is exact and case-sensitive, so "R2" or "d" is refused as unknown.
        const auto known =
            std::find_if(std::begin(ld_statistic_names), std::end(ld_statistic_names),
                         [&](const LDStatisticName &e) { return word == e.name; });
        if (known == std::end(ld_statistic_names))
            throw std::runtime_error("[Reporter_LD] Unknown statistic in \"statistics\": " + word +
                                     " (known: D r2 Dprime)");
        // Two streams on one file would interleave their lines.
        if (std::find(statistics_.begin(), statistics_.end(), known->statistic) !=
            statistics_.end())
            throw std::runtime_error("[Reporter_LD] Statistic listed twice in \"statistics\": " +
                                     word);
        statistics_.push_back(known->statistic);
    }
    // update relies on at least one statistic: it takes an empty streams_ as the sign that the
    // files are not open yet.
    if (statistics_.empty())
        throw std::runtime_error("[Reporter_LD] \"statistics\" names no statistic: give one or "
                                 "more of D r2 Dprime");
}

Parameters Reporter_LD::parameters() const {
    Parameters result;
    result.insert_name_value("locus_1", locus_1_.object_id());
    result.insert_name_value("locus_2", locus_2_.object_id());
    // Only when not the default D alone, so that the echo of a plain D report stays as it was.
    if (statistics_ != std::vector<Statistic>{Statistic::D}) {
        std::vector<std::string> names;
        for (Statistic statistic : statistics_)
            names.push_back(ld_statistic_name(statistic));
        result.insert_name_value_vector("statistics", names);
    }
    return result;
}

void Reporter_LD::write_child_configurations(std::ostream &os,
                                             std::set<std::string> &ids_written) const {
    locus_1_.write_configuration(os, ids_written);
    locus_2_.write_configuration(os, ids_written);
}

Loci Reporter_LD::loci(uint64_t, bool) const { return Loci{locus_1_, locus_2_}; }

// The names follow the order of statistics_, the same order as streams_ and lines_, which share
// one index per statistic.
std::vector<std::string> Reporter_LD::output_file_names() const {
    std::vector<std::string> names;
    for (Statistic statistic : statistics_)
        names.push_back(file_name(statistic));
    return names;
}

// Names the D file even when D is not among the configured statistics.
std::string Reporter_LD::file_name() const { return file_name(Statistic::D); }

std::string Reporter_LD::file_name(Statistic statistic) const {
    std::ostringstream name;
    name << "ld_";
    // D has no prefix of its own. For loci at index 0, position 100 and index 1, position 200, D
    // goes to "ld_chr1_pos100_chr2_pos200.txt" and r2 to "ld_r2_chr1_pos100_chr2_pos200.txt".
    if (statistic != Statistic::D)
        name << ld_statistic_name(statistic) << '_';
    name << "chr" << locus_1_.chromosome_pair_index + 1 << "_pos" << locus_1_.position << "_chr"
         << locus_2_.chromosome_pair_index + 1 << "_pos" << locus_2_.position << ".txt";
    return name.str();
}

namespace {

// The allele of one haplotype, refused unless it is 0 or 1: D has four haplotype classes only.
int ld_allele(int allele, const Locus &locus) {
    // The caller uses the allele to index an array of four counts. An allele 2 at the first locus
    // with 1 at the second would give index 2 * 2 + 1 = 5, outside the array.
    if (allele != 0 && allele != 1) {
        std::ostringstream message;
        message << "[Reporter_LD] Only implemented for 0/1 variants: allele " << allele
                << " at locus " << locus;
        throw std::runtime_error(message.str());
    }
    return allele;
}

// r2 = D^2 / (p1 q1 p2 q2) and D' = D / Dmax from the four haplotype counts H(a, b) at index
// 2a + b. Both are computed from counts, not from rounded frequencies, and are not a number
// where they are undefined: no haplotypes, or a locus without both alleles.
double ld_r2(const double counts[4]) {
    const double n = counts[0] + counts[1] + counts[2] + counts[3];
    const double a1 = counts[2] + counts[3]; // allele 1 at the first locus
    const double b1 = counts[1] + counts[3]; // allele 1 at the second locus
    // The counts are not divided by n, since numerator squared and denominator both carry the
    // factor n^4, which cancels. Counts 4, 1, 1, 4 give a1 = b1 = 5 and a denominator of 625; the
    // numerator is 16 - 1 = 15, so r2 is 225 / 625 = 0.36.
    const double denominator = a1 * (n - a1) * b1 * (n - b1);
    if (denominator == 0)
        return std::numeric_limits<double>::quiet_NaN();
    const double numerator = counts[3] * counts[0] - counts[2] * counts[1]; // n^2 D
    return numerator * numerator / denominator;
}

// D' is signed: D divided by the largest |D| that the allele frequencies allow in D's
// direction, min(p1 q2, q1 p2) for D > 0 and min(p1 p2, q1 q2) for D < 0.
double ld_Dprime(const double counts[4]) {
    const double n = counts[0] + counts[1] + counts[2] + counts[3];
    const double a1 = counts[2] + counts[3];
    const double b1 = counts[1] + counts[3];
    const double a0 = n - a1;
    const double b0 = n - b1;
    // Past this test all four allele counts are above 0, so neither choice of the divisor below
    // can be 0.
    if (a1 * a0 * b1 * b0 == 0)
        return std::numeric_limits<double>::quiet_NaN();
    const double numerator = counts[3] * counts[0] - counts[2] * counts[1]; // n^2 D
    // Both parts carry the factor n^2, which cancels. Counts 5, 0, 3, 2 give a1 = 5, b1 = 2 and a
    // numerator of 10; the limit is min(5 * 8, 5 * 2) = 10, so D' is 1, as expected when one
    // haplotype class is absent.
    const double largest = numerator >= 0 ? std::min(a1 * b0, a0 * b1) : std::min(a1 * b1, a0 * b0);
    return numerator / largest;
}

} // namespace

void Reporter_LD::update(uint64_t, const PopulationPtrs &populations,
                         const PopulationDataPtrs &population_datas, bool is_final) {
    if (is_final)
        return;

    // Opened once, at the first call that is not final; a second opening would truncate the file.
    // streams_, lines_ and statistics_ have the same length from here on.
    if (streams_.empty()) {
        streams_.resize(statistics_.size());
        for (size_t s = 0; s < statistics_.size(); ++s) {
            streams_[s].open(output_directory_ / file_name(statistics_[s]));
            if (!streams_[s])
                throw std::runtime_error("[Reporter_LD] Unable to open file " +
                                         file_name(statistics_[s]));
        }
        lines_.resize(statistics_.size());
    }

    if (populations.size() != population_datas.size())
        throw std::runtime_error("[Reporter_LD] Population data size mismatch.");

    // Every value of the lines is computed before any is written, so an error leaves no
    // partial line.
    for (std::vector<double> &line : lines_)
        line.clear();
    for (const PopulationDataPtr &data : population_datas) {
        const std::vector<Genotype> &genotypes_1 = data->genotypes->get(locus_1_)->genotypes;
        const std::vector<Genotype> &genotypes_2 = data->genotypes->get(locus_2_)->genotypes;
        // Entry i of both vectors is taken as the same organism, so unequal lengths would pair
        // wrong genotypes or read past the end of the shorter one.
        if (genotypes_1.size() != genotypes_2.size())
            throw std::runtime_error("[Reporter_LD] Genotype vector size mismatch.");

        double counts[4] = {0, 0, 0, 0}; // haplotype (a, b) counted at index 2a + b
        for (size_t i = 0; i < genotypes_1.size(); ++i) {
            const int a_first = ld_allele(genotype_first(genotypes_1[i]), locus_1_);
            const int b_first = ld_allele(genotype_first(genotypes_2[i]), locus_2_);
            const int a_second = ld_allele(genotype_second(genotypes_1[i]), locus_1_);
            const int b_second = ld_allele(genotype_second(genotypes_2[i]), locus_2_);
            // The first alleles at both loci form one haplotype and the second alleles the other,
            // so the phase matters. First alleles 1 and 1 with second alleles 0 and 1 raise
            // counts[3] and counts[1]. Each organism adds two haplotypes to n.
            counts[2 * a_first + b_first] += 1;
            counts[2 * a_second + b_second] += 1;
        }
        // With counts 4, 1, 1, 4 the sum is 10 and D below is (16 - 1) / 10 / 10 = 0.15. This
        // equals p11 - p1 p2 = 0.4 - 0.5 * 0.5.
        const double n = counts[0] + counts[1] + counts[2] + counts[3];
        for (size_t s = 0; s < statistics_.size(); ++s) {
            switch (statistics_[s]) {
            case Statistic::D:
                // A population without organisms has no D: 0/0 is written as "nan".
                lines_[s].push_back((counts[3] * counts[0] - counts[2] * counts[1]) / n / n);
                break;
            case Statistic::r2:
                lines_[s].push_back(ld_r2(counts));
                break;
            case Statistic::Dprime:
                lines_[s].push_back(ld_Dprime(counts));
                break;
            }
        }
    }

    // Reached only when the values of all populations are known. Each statistic then gets one line
    // in its own file, with one column per population.
    for (size_t s = 0; s < statistics_.size(); ++s) {
        for (double value : lines_[s]) {
            write_result_number(streams_[s], value);
            streams_[s] << ' ';
        }
        streams_[s] << '\n';
        flush_result_line(streams_[s], class_name(), file_name(statistics_[s]));
    }
}
