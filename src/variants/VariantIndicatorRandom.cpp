/*
 * Decides which founder haplotype ids carry which allele. configure() reads and checks the
 * settings, and operator() later answers for one id at one locus. The random and the
 * Hardy-Weinberg indicator also need the population sizes, so they build their id sets or ranges
 * in initialize(), from the founder populations of the StartupContext, and hand them to the lookup
 * of their base class with rebuild_lookup(). The file and the two-locus indicator are ready after
 * configure() and answer from their own data. parameters() and write_child_configurations() go the
 * other way and write out the settings and the objects these refer to.
 */
#include "variants/VariantIndicatorRandom.hpp"

#include "core/Allocation.hpp"
#include "core/NumberText.hpp"
#include "core/StartupContext.hpp"

#include <cmath>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>

namespace {

// Uses the stream's default of six significant digits, so 0.1234567 reads 0.123457. It serves
// error messages; parameters() writes frequencies through exact_number::text instead.
std::string number_text(double x) {
    std::ostringstream os;
    os << x;
    return os.str();
}

/// x rounded to the nearest integer, halves away from zero.
double rnd(double x) { return std::round(x); }

/// The generation-0 configs of the run's demography; throws when the run has none.
std::vector<StartupContext::FounderPopulation> founder_configs(const StartupContext &context,
                                                               const std::string &class_name) {
    // Both the generator and its founder_populations are tested, because the call below goes
    // through the one to reach the other.
    if (!context.population_config_generator ||
        !context.population_config_generator->founder_populations)
        throw std::runtime_error("[" + class_name + "] Null population_config_generator.");
    return context.population_config_generator->founder_populations();
}

/// A population token: "*" for all populations, otherwise a number from 1.
uint64_t read_population(const std::string &token) {
    // The "*" value is the largest uint64_t, which the numeric path cannot return: a long long
    // minus one is always smaller.
    if (token == "*")
        return VariantIndicator_Random::all_populations;
    std::istringstream is(token);
    long long number = 0;
    // A missing token, text that is no number and a number too large for long long all fail here;
    // setting 0 sends them into the same error as zero and negative numbers.
    if (!(is >> number))
        number = 0;
    if (number <= 0)
        throw std::runtime_error("[VariantIndicator_Random] Invalid population " +
                                 std::to_string(number) +
                                 ": populations count from 1 (or * for every population).");
    // Population 1 of the configuration becomes index 0, the index initialize() uses for the
    // founder populations. parameters() and the messages add the 1 back.
    return static_cast<uint64_t>(number - 1);
}

// Where a founder frequency of a VariantIndicator_Random line applies, in the user's terms.
std::string frequency_place(const std::string &indicator_id,
                            const VariantIndicator_Random::LocusListInfo &info,
                            size_t locus_index) {
    // Reads the id and size of the locus list, so info.locus_list must be set before this is
    // called.
    std::string place =
        "indicator " + indicator_id + ", locus list " + info.locus_list->object_id() + " (locus " +
        std::to_string(locus_index + 1) + " of " + std::to_string(info.locus_list->size()) + "), ";
    if (info.population_index == VariantIndicator_Random::all_populations)
        place += "every population";
    else
        place += "population " + std::to_string(info.population_index + 1);
    if (info.frequency_distribution)
        place += ", drawn from distribution " + info.frequency_distribution->object_id();
    return place;
}

// A founder frequency is a share of the founder haplotypes: it must lie in [0, 1].
void check_frequency(double frequency, const std::string &indicator_id,
                     const VariantIndicator_Random::LocusListInfo &info, size_t locus_index) {
    // The range test is negated so that NaN, which fails both comparisons, is refused too; 0 and 1
    // themselves pass. Without it a negative or NaN frequency would reach the conversion to an
    // unsigned count in initialize().
    if (!(frequency >= 0 && frequency <= 1))
        throw std::runtime_error("[VariantIndicator_Random] Founder frequency " +
                                 number_text(frequency) + " is not between 0 and 1 (" +
                                 frequency_place(indicator_id, info, locus_index) + ").");
}

} // namespace

// ---- VariantIndicator_Random ----

Parameters VariantIndicator_Random::parameters() const {
    Parameters result;
    for (const LocusListInfo &info : locus_list_infos_) {
        std::ostringstream value;
        value << info.locus_list->object_id() << ' ';
        if (info.population_index == all_populations)
            value << "* ";
        else
            value << info.population_index + 1 << ' ';
        // The distribution is tested rather than the frequencies because initialize() stores drawn
        // values in info.frequencies. A line that names a distribution is thus written back with
        // its distribution after the draw as well.
        if (info.frequency_distribution) {
            value << info.frequency_distribution->object_id();
            result.insert_name_value("locus_list:population:frequency_distribution", value.str());
        } else {
            for (double frequency : info.frequencies)
                value << exact_number::text(frequency) << ' ';
            result.insert_name_value("locus_list:population:frequencies", value.str());
        }
    }
    return result;
}

// Stores what each line asks for but chooses no ids, since the population sizes arrive with
// initialize(). Population numbers are checked against the real number of populations there as
// well.
void VariantIndicator_Random::configure(const Parameters &parameters, const Registry &registry) {
    locus_list_infos_.clear();
    id_sets_.clear();
    for (const std::string &line : parameters.values("locus_list:population:frequencies")) {
        std::istringstream is(line);
        std::string list_id, population;
        is >> list_id >> population;
        LocusListInfo info;
        double frequency = 0;
        while (is >> frequency)
            info.frequencies.push_back(frequency);
        // A line needs at least one frequency. Whether their number fits the locus list is tested
        // in initialize().
        if (info.frequencies.empty())
            throw std::runtime_error("[VariantIndicator_Random] Empty frequencies.");
        // The list and the population are filled in before the loop below because
        // check_frequency() names both in its message.
        info.locus_list = registry.get<LocusList>(list_id);
        info.population_index = read_population(population);
        for (size_t i = 0; i < info.frequencies.size(); ++i)
            check_frequency(info.frequencies[i], object_id(), info, i);
        locus_list_infos_.push_back(std::move(info));
    }
    // Lines with a distribution land after those with explicit frequencies, however the
    // configuration mixes them. initialize() walks this order, so it also settles the order of the
    // random draws.
    for (const std::string &line :
         parameters.values("locus_list:population:frequency_distribution")) {
        std::istringstream is(line);
        std::string list_id, population, distribution_id;
        is >> list_id >> population >> distribution_id;
        // The frequencies stay empty here, which together with the distribution tells initialize()
        // to draw them.
        LocusListInfo info;
        info.locus_list = registry.get<LocusList>(list_id);
        info.frequency_distribution = registry.get<Random::Distribution>(distribution_id);
        info.population_index = read_population(population);
        locus_list_infos_.push_back(std::move(info));
    }
    // The lookup table holds pointers into id_sets_, which was cleared above, so it has to be
    // rebuilt although there are no sets yet.
    rebuild_lookup();
}

// For each founder population, walks the configured lines that apply to it, turns the frequency at
// each locus into a number of haplotypes, draws that many and adds their ids to the set of the
// locus. The sets are cleared first, so a second call replaces the ids instead of adding to them.
void VariantIndicator_Random::initialize(const StartupContext &context) {
    const std::vector<StartupContext::FounderPopulation> configs =
        founder_configs(context, class_name());
    id_sets_.clear();
    for (size_t population = 0; population < configs.size(); ++population) {
        // Twice the size has to fit in 32 bits: 2147483647 organisms give 4294967294 haplotypes,
        // and one organism more would give 4294967296. The test comes before the cast below, which
        // would silently cut off the high bits.
        if (configs[population].population_size > 2147483647)
            throw std::runtime_error("[VariantIndicator_Random] Population too large for 32-bit "
                                     "ids: " +
                                     std::to_string(configs[population].population_size));
        const uint32_t haplotype_count =
            static_cast<uint32_t>(2 * configs[population].population_size);
        const uint32_t id_offset = configs[population].id_offset;
        for (LocusListInfo &info : locus_list_infos_) {
            if (info.population_index != all_populations) {
                // This must come before the comparison with the current population. A population
                // number that is too high matches none of them, so the line would otherwise be
                // skipped each time and its loci would get no ids without a word.
                if (info.population_index >= configs.size())
                    throw std::runtime_error(
                        "[VariantIndicator_Random] " + object_id() + ": population " +
                        std::to_string(info.population_index + 1) + " (locus list " +
                        info.locus_list->object_id() +
                        ") does not exist: populations count from 1, and generation 0 has " +
                        std::to_string(configs.size()) + ".");
                if (info.population_index != population)
                    continue;
            }
            // Drawn frequencies stay in info.frequencies until the next configure(), so a repeated
            // initialize() draws new ids but keeps the frequencies.
            const LocusList &loci = *info.locus_list;
            // Drawn once, so an all-populations line uses the same frequencies everywhere.
            if (info.frequencies.empty() && info.frequency_distribution)
                for (size_t i = 0; i < loci.size(); ++i)
                    info.frequencies.push_back(info.frequency_distribution->random_value());
            // Concerns lines with explicit frequencies; drawn ones match because one is drawn per
            // locus. The loop below reads info.frequencies by locus index and relies on equal
            // sizes.
            if (info.frequencies.size() != loci.size())
                throw std::runtime_error(
                    "[VariantIndicator_Random] Frequency count does not match LocusList size: " +
                    object_id() + " gives " + std::to_string(info.frequencies.size()) +
                    " frequencies for locus list " + loci.object_id() + ", which has " +
                    std::to_string(loci.size()) + " loci.");
            for (size_t i = 0; i < loci.size(); ++i) {
                const double frequency = info.frequencies[i];
                check_frequency(frequency, object_id(), info, i); // drawn ones are seen here
                // Counts beyond size_t are capped, never wrapped.
                const double wanted = std::floor(haplotype_count * frequency);
                // The count is rounded down: 1000 haplotypes at frequency 0.0125 give 12.5 and so
                // 12 ids.
                const size_t count =
                    wanted >= 1.8e19 ? static_cast<size_t>(-1) : static_cast<size_t>(wanted);
                // The drawn indices, their ids and the stored id set; a sparse draw also
                // keeps a tree of the indices chosen. More ids than haplotypes are refused by
                // the draw itself.
                const uint64_t item_bytes = count < haplotype_count / 10 ? 72 : 16;
                // With 1000 haplotypes, a draw of 50 is below the limit of 100 and is estimated at
                // 50 * 72 = 3600 bytes, while a draw of 100 takes the other rate, 1600 bytes. The
                // figure is computed outside the try block so that the handler can report it.
                const uint64_t bytes =
                    count > haplotype_count
                        ? 0
                        : Allocation::checked_bytes("VariantIndicator_Random", "founder ids", count,
                                                    item_bytes);
                // Covers the draw, the id vector and the insertion into the set, so that running
                // out of memory in any of them is reported with the count and the estimate. Other
                // exceptions pass through unchanged.
                try {
                    const std::vector<size_t> indices =
                        Random::random_indices_without_replacement(haplotype_count, count);
                    std::vector<uint32_t> ids;
                    ids.reserve(indices.size());
                    // Indices count from 0 within the population, and the offset turns them into
                    // ids: with offset 200, index 5 becomes id 205.
                    for (size_t index : indices)
                        ids.push_back(id_offset + static_cast<uint32_t>(index));
                    // Adds to whatever the locus already has, so the founders of several
                    // populations, and several lines naming the same locus, gather in one entry
                    // with value 1.
                    add_ids(loci[i], 1, ids);
                } catch (const std::bad_alloc &) {
                    Allocation::fail("VariantIndicator_Random", "founder ids", count, bytes,
                                     "out of memory");
                }
            }
        }
    }
    // Needed once after the last add_ids(): until then the lookup does not reflect the new sets.
    rebuild_lookup();
}

void VariantIndicator_Random::write_child_configurations(std::ostream &os,
                                                         std::set<std::string> &ids_written) const {
    // Writes the lists and distributions that the lines from parameters() name by id, so that
    // those ids can be resolved when the configuration is read again.
    for (const LocusListInfo &info : locus_list_infos_) {
        info.locus_list->write_configuration(os, ids_written);
        if (info.frequency_distribution)
            info.frequency_distribution->write_configuration(os, ids_written);
    }
}

// ---- VariantIndicator_File ----

unsigned int VariantIndicator_File::operator()(unsigned int id, const Locus &locus) const {
    if (!ms_)
        throw std::runtime_error("[VariantIndicator_File] Null ms file pointer.");
    // Tested before the locus, so an id without a row is an error even at a locus that is not
    // configured. The sample therefore needs a row for each id that is asked for.
    if (id >= ms_->sequences.size())
        throw std::runtime_error("[VariantIndicator_File] Haplotype id " + std::to_string(id) +
                                 " out of range.");
    // column_loci_ and columns_ run in parallel: the position found in the first selects the
    // column in the second. A locus that was not configured answers 0.
    const size_t index = column_loci_.find(locus);
    if (index == LocusTable::npos)
        return 0;
    return static_cast<unsigned char>(ms_->sequences[id][columns_[index]]);
}

Parameters VariantIndicator_File::parameters() const {
    Parameters result;
    result.insert_name_value("msfile", msfile_);
    result.insert_name_value_vector("loci", loci_ids_);
    return result;
}

void VariantIndicator_File::configure(const Parameters &parameters, const Registry &registry) {
    msfile_ = parameters.value<std::string>("msfile");
    auto ms = std::make_shared<MSFormat>(msfile_);

    loci_ids_ = parameters.value_vector<std::string>("loci");
    loci_.clear();
    locus_objects_.clear();
    for (const std::string &id : loci_ids_) {
        // Each id is tried as a Locus first and then as a LocusList. The order of the ids assigns
        // the columns: a single locus followed by a list of three takes column 0 and columns 1 to
        // 3.
        if (LocusPtr locus = registry.get<Locus>(id, std::nothrow)) {
            loci_.push_back(*locus);
            locus_objects_.push_back(locus);
        } else if (LocusListPtr list = registry.get<LocusList>(id, std::nothrow)) {
            loci_.insert(loci_.end(), list->begin(), list->end());
            locus_objects_.push_back(list);
        } else {
            throw std::runtime_error("[VariantIndicator_File] id must be Locus or LocusList:" + id);
        }
    }
    // The sample may have more sites than there are loci; the surplus columns on the right are
    // then left unused.
    if (loci_.size() > ms->segsites())
        throw std::runtime_error(
            "[VariantIndicator_File] More loci specified than segsites in ms file.");

    std::map<Locus, size_t> columns; // a locus listed twice takes its later column
    for (size_t j = 0; j < loci_.size(); ++j)
        columns[loci_[j]] = j;
    // The map hands out distinct loci in increasing order, which LocusTable requires of
    // push_back(). Filling both containers in the same loop keeps their positions matched.
    column_loci_.clear();
    columns_.clear();
    for (const auto &[locus, column] : columns) {
        column_loci_.push_back(locus);
        columns_.push_back(column);
    }

    for (size_t row = 0; row < ms->sequences.size(); ++row) {
        std::string &sequence = ms->sequences[row];
        // operator() indexes a row by column without a bounds check, so each row must reach at
        // least the last configured column.
        if (sequence.size() < loci_.size())
            throw std::runtime_error("[VariantIndicator_File] Row " + std::to_string(row) +
                                     " has " + std::to_string(sequence.size()) +
                                     " sites, fewer than the " + std::to_string(loci_.size()) +
                                     " loci.");
        for (size_t column = 0; column < sequence.size(); ++column) {
            const char c = sequence[column];
            const std::string where =
                " at row " + std::to_string(row) + ", column " + std::to_string(column);
            if (c < '0' || c > '9')
                throw std::runtime_error("[VariantIndicator_File] Invalid allele character '" +
                                         std::string(1, c) + "'" + where + ".");
            // Only the columns of configured loci reach genotypes; a larger digit elsewhere
            // is never read.
            if (c > '7' && column < loci_.size())
                throw std::runtime_error("[VariantIndicator_File] Allele " + std::string(1, c) +
                                         where + " does not fit the genotype byte (0 to 7).");
            // The digit is replaced by its value, '3' by the byte 3, so operator() can return the
            // byte without parsing it on each query.
            sequence[column] = static_cast<char>(c - '0');
        }
    }
    ms_ = std::move(ms);
}

void VariantIndicator_File::write_child_configurations(std::ostream &os,
                                                       std::set<std::string> &ids_written) const {
    // Uses the configured objects rather than loci_, which holds the expanded loci: a list is
    // written as one list, matching the id that parameters() puts under "loci".
    for (const ConfigurablePtr &object : locus_objects_)
        object->write_configuration(os, ids_written);
}

// ---- VariantIndicator_SingleLocusHardyWeinberg ----

Parameters VariantIndicator_SingleLocusHardyWeinberg::parameters() const {
    Parameters result;
    result.insert_name_value("locus", locus_.object_id());
    result.insert_name_value("allele_frequency", allele_frequency_);
    return result;
}

void VariantIndicator_SingleLocusHardyWeinberg::configure(const Parameters &parameters,
                                                          const Registry &registry) {
    locus_ = *registry.get<Locus>(parameters.value<std::string>("locus"));
    allele_frequency_ = parameters.value<double>("allele_frequency");
    // The negated test refuses NaN as well. initialize() relies on the range, because it turns
    // products of the frequency into unsigned counts.
    if (!(allele_frequency_ >= 0 && allele_frequency_ <= 1))
        throw std::runtime_error(
            "[VariantIndicator_SingleLocusHardyWeinberg] Invalid allele_frequency: " +
            number_text(allele_frequency_));
    // The ranges depend on the founder populations, so those of an earlier run are dropped here
    // and initialize() builds new ones.
    id_ranges_.clear();
    rebuild_lookup();
}

// Gives each founder population two id ranges at the one locus: a solid block for the homozygotes,
// then every second id of a block for the heterozygotes. Ids outside both belong to founders
// without allele 1.
void VariantIndicator_SingleLocusHardyWeinberg::initialize(const StartupContext &context) {
    const std::vector<StartupContext::FounderPopulation> configs =
        founder_configs(context, class_name());
    const double p = allele_frequency_;
    const double q = 1 - p;
    id_ranges_.clear();
    for (const StartupContext::FounderPopulation &population : configs) {
        // The number of haplotypes, computed as a double so that the doubling cannot wrap before
        // it is compared with the 32-bit limit.
        const double n = 2.0 * static_cast<double>(population.population_size);
        if (n > 4294967295.0)
            throw std::runtime_error("[VariantIndicator_SingleLocusHardyWeinberg] Population "
                                     "too large for 32-bit ids: " +
                                     std::to_string(population.population_size));
        // p and q lie in [0, 1], so both counts lie in [0, n].
        const uint32_t homozygous = static_cast<uint32_t>(rnd(p * n * p));
        // This is the length of the id interval, of which step 2 marks half. With 100 organisms
        // and p = 0.5, n is 200: 50 ids are homozygous and the span is 100, so 50 further ids
        // carry the allele. Together that is 100 of 200, the frequency asked for.
        const uint32_t heterozygous_span = static_cast<uint32_t>(rnd(2 * p * q * n));
        Entry homozygotes;
        homozygotes.id_start = population.id_offset;
        homozygotes.id_count = homozygous;
        homozygotes.id_step = 1;
        homozygotes.value = 1;
        id_ranges_.insert(std::make_pair(locus_, homozygotes));
        Entry heterozygotes;
        // Starts right behind the homozygotes, so the two ranges do not overlap and their order
        // under the locus does not matter. In the example with offset 0 the marked ids are 50, 52
        // and so on up to 148.
        heterozygotes.id_start = population.id_offset + homozygous;
        heterozygotes.id_count = heterozygous_span;
        heterozygotes.id_step = 2;
        heterozygotes.value = 1;
        id_ranges_.insert(std::make_pair(locus_, heterozygotes));
    }
    // The lookup keeps its own entries, so new ranges take effect only with this call.
    rebuild_lookup();
}

void VariantIndicator_SingleLocusHardyWeinberg::write_child_configurations(
    std::ostream &os, std::set<std::string> &ids_written) const {
    locus_.write_configuration(os, ids_written);
}

// ---- VariantIndicator_TwoLocusLD ----

unsigned int VariantIndicator_TwoLocusLD::operator()(unsigned int id, const Locus &locus) const {
    // If both configured loci are equal, the query counts as one for locus_1.
    const bool at_locus_1 = locus == locus_1_;
    if (!at_locus_1 && locus != locus_2_)
        return 0;
    // The remainder repeats the same blocks for each stretch of id_offset_step_ ids, which suits
    // populations whose offsets are multiples of it. With a step of 5000, id 5900 is treated as
    // 900.
    const uint64_t x = id_offset_step_ != 0 ? id % id_offset_step_ : id;
    unsigned int allele_1 = 0;
    unsigned int allele_2 = 0;
    // Haplotype 00 needs no assignment, as both alleles start at 0. The ends never decrease, so
    // the first end above x names the block, and an empty block, whose end equals the one before
    // it, is passed over. Ids from end_11_ on also answer 0 at both loci.
    if (x < end_00_) {
    } else if (x < end_01_) {
        allele_2 = 1;
    } else if (x < end_10_) {
        allele_1 = 1;
    } else if (x < end_11_) {
        allele_1 = 1;
        allele_2 = 1;
    }
    return at_locus_1 ? allele_1 : allele_2;
}

std::vector<uint64_t> VariantIndicator_TwoLocusLD::block_counts() const {
    // The stored ends are running totals, so each count is the difference of two neighbours: ends
    // 800, 1000, 1400 and 2000 give 800, 200, 400 and 600.
    return {end_00_, end_01_ - end_00_, end_10_ - end_01_, end_11_ - end_10_};
}

Parameters VariantIndicator_TwoLocusLD::parameters() const {
    Parameters result;
    result.insert_name_value("population_size", population_size_);
    result.insert_name_value("locus_1", locus_1_.object_id());
    result.insert_name_value("allele_frequency_1", allele_frequency_1_);
    result.insert_name_value("locus_2", locus_2_.object_id());
    result.insert_name_value("allele_frequency_2", allele_frequency_2_);
    result.insert_name_value("D", D_);
    result.insert_name_value("id_offset_step", id_offset_step_);
    return result;
}

void VariantIndicator_TwoLocusLD::configure(const Parameters &parameters,
                                            const Registry &registry) {
    population_size_ = parameters.value<uint64_t>("population_size");
    locus_1_ = *registry.get<Locus>(parameters.value<std::string>("locus_1"));
    allele_frequency_1_ = parameters.value<double>("allele_frequency_1");
    locus_2_ = *registry.get<Locus>(parameters.value<std::string>("locus_2"));
    allele_frequency_2_ = parameters.value<double>("allele_frequency_2");
    D_ = parameters.value<double>("D");
    // Optional; the default 0 makes operator() use ids as they are.
    id_offset_step_ = parameters.value<uint32_t>("id_offset_step", 0);

    const struct {
        const char *name;
        double value;
    } frequencies[] = {{"allele_frequency_1", allele_frequency_1_},
                       {"allele_frequency_2", allele_frequency_2_}};
    for (const auto &frequency : frequencies)
        if (!(frequency.value >= 0 && frequency.value <= 1))
            throw std::runtime_error("[VariantIndicator_TwoLocusLD] Invalid " +
                                     std::string(frequency.name) + ": " +
                                     number_text(frequency.value));

    // D raises the shares of 00 and 11 and lowers those of 01 and 10 by the same amount, which
    // leaves both allele frequencies unchanged. With 1000 organisms, frequencies 0.5 and 0.4 and D
    // = 0.1, the shares 0.4, 0.1, 0.2 and 0.3 of 2000 haplotypes give the counts 800, 200, 400 and
    // 600.
    const double n = 2.0 * static_cast<double>(population_size_);
    const double p1 = allele_frequency_1_;
    const double p2 = allele_frequency_2_;
    const struct {
        const char *name;
        double count;
    } blocks[] = {{"00", rnd(((1 - p1) * (1 - p2) + D_) * n)},
                  {"01", rnd(((1 - p1) * p2 - D_) * n)},
                  {"10", rnd((p1 * (1 - p2) - D_) * n)},
                  {"11", rnd((p1 * p2 + D_) * n)}};
    // Exactly 4294967296 haplotypes still pass, because their ids run from 0 to 4294967295; the
    // block ends are 64-bit and can hold that total.
    if (n > 4294967296.0)
        throw std::runtime_error("[VariantIndicator_TwoLocusLD] population_size too large for "
                                 "32-bit ids: " +
                                 std::to_string(population_size_));
    // A D too large for the two frequencies drives a block below zero: D = 0.3 with frequencies
    // 0.5 and 0.4 gives block 01 the share 0.2 - 0.3. The counts are already rounded, so a tiny
    // negative result of floating-point arithmetic has become zero and passes. A NaN from D is
    // refused too.
    for (const auto &block : blocks)
        if (!(block.count >= 0))
            throw std::runtime_error(
                "[VariantIndicator_TwoLocusLD] Haplotype " + std::string(block.name) +
                " would have a negative count (" + number_text(block.count) +
                ") with allele_frequency_1 = " + number_text(p1) +
                ", allele_frequency_2 = " + number_text(p2) + ", D = " + number_text(D_) + ".");
    // The casts to unsigned come after the checks above, since converting a negative or NaN double
    // would be undefined. Each end builds on the one before it, so the order of these lines
    // matters.
    end_00_ = static_cast<uint64_t>(blocks[0].count);
    end_01_ = end_00_ + static_cast<uint64_t>(blocks[1].count);
    end_10_ = end_01_ + static_cast<uint64_t>(blocks[2].count);
    end_11_ = end_10_ + static_cast<uint64_t>(blocks[3].count);
}

void VariantIndicator_TwoLocusLD::write_child_configurations(
    std::ostream &os, std::set<std::string> &ids_written) const {
    // parameters() names both loci by id, so their own configurations are written as well.
    locus_1_.write_configuration(os, ids_written);
    locus_2_.write_configuration(os, ids_written);
}
