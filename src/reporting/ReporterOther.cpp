/*
 * Writes whole-population dumps, variant tables, trait statistics, run times and a computed
 * selection trajectory as text files. Reporters of snapshots open, fill and close one file per
 * population within a single update, while the trait means and variances go to streams that stay
 * open and gain a line per generation. The timer and the trajectory reporter write only at the
 * final call, the timer after collecting a time at each update. Names declared by
 * output_file_names must agree with those that update opens, because start-up compares the
 * declared ones. Files written in one go end with close_result_file, so a failed write becomes an
 * error and not a short file.
 */
#include "reporting/ReporterOther.hpp"

#include "core/StartupContext.hpp"
#include "population/Population.hpp"
#include "reporting/ReporterImplementation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Checks that a file written whole within one update was written completely.
void close_result_file(std::ofstream &os, const std::string &class_name,
                       const std::string &file_name) {
    // The flush must come before the close: it throws when buffered text cannot be written,
    // whereas a stream that is merely destroyed would drop that error silently.
    flush_result_line(os, class_name, file_name);
    os.close();
}

} // namespace

// ---- Reporter_Population ----

void Reporter_Population::configure(const Parameters &parameters, const Registry &) {
    // The default of 0 turns the regular steps off, which leaves only the files of the final call.
    update_step_ = parameters.value<uint64_t>("update_step", 0);
}

std::vector<std::string> Reporter_Population::output_file_names() const {
    // The stars stand for the generation and population numbers that generation_file_name puts in,
    // so these patterns must change together with the stem used in update.
    return {"population_gen*_pop*.txt", "population_final_pop*.txt"};
}

Parameters Reporter_Population::parameters() const {
    Parameters result;
    result.insert_name_value("update_step", update_step_);
    return result;
}

void Reporter_Population::update(uint64_t generation, const PopulationPtrs &populations,
                                 const PopulationDataPtrs &population_datas, bool is_final) {
    // The final call is written whatever the step. With a step of 100 and 250 generations the
    // files come from generations 0, 100 and 200 and from the final call.
    if (!is_final && !at_update_step(generation, update_step_))
        return;
    if (populations.size() != population_datas.size())
        throw std::runtime_error("[Reporter_Population] Population data size mismatch.");

    for (size_t i = 0; i < populations.size(); ++i) {
        // Population numbers in file names count from 1, while the vector is indexed from 0.
        const std::string file_name =
            generation_file_name("population", generation, i + 1, is_final);
        std::ofstream os(output_directory_ / file_name);
        if (!os)
            throw std::runtime_error("[Reporter_Population] Unable to open " + file_name);
        os << *populations[i];
        close_result_file(os, class_name(), file_name);
    }
}

// ---- Reporter_Variants ----

void Reporter_Variants::configure(const Parameters &parameters, const Registry &registry) {
    // The ids are kept as given, because the echo writes them back in this order and form.
    ids_ = parameters.value_vector<std::string>("loci");
    update_step_ = parameters.value<uint64_t>("update_step", 0);
    children_.clear();
    locus_sources_.clear();
    quantitative_traits_.clear();
    for (const std::string &id : ids_) {
        // The nothrow lookups make a missing or differently typed id a null pointer, which leads
        // on to the next kind. An id is tried as a locus, then as a list, then as a trait, and
        // only after all three is it refused.
        if (LocusPtr locus = registry.get<Locus>(id, std::nothrow)) {
            // A single locus is wrapped in a list of one, so that collect_loci can treat loci and
            // lists alike and keep them in configured order.
            auto single = std::make_shared<LocusList>();
            single->push_back(*locus);
            locus_sources_.push_back(single);
            children_.push_back(locus);
        } else if (LocusListPtr list = registry.get<LocusList>(id, std::nothrow)) {
            locus_sources_.push_back(list);
            children_.push_back(list);
        } else if (QuantitativeTraitPtr trait = registry.get<QuantitativeTrait>(id, std::nothrow)) {
            quantitative_traits_.push_back(trait);
            children_.push_back(trait);
        } else {
            throw std::runtime_error("[Reporter_Variants] id must be Locus, LocusList or "
                                     "QuantitativeTrait: " +
                                     id);
        }
    }
    // Gathers the loci that are known already. initialize repeats this, since lists and traits may
    // still change until then.
    collect_loci();
}

Parameters Reporter_Variants::parameters() const {
    Parameters result;
    result.insert_name_value_vector("loci", ids_);
    result.insert_name_value("update_step", update_step_);
    return result;
}

void Reporter_Variants::write_child_configurations(std::ostream &os,
                                                   std::set<std::string> &ids_written) const {
    // children_ holds the objects in the order of the "loci" line, whatever their kind, unlike the
    // separate source vectors, which split them by kind.
    for (const ConfigurablePtr &child : children_)
        child->write_configuration(os, ids_written);
}

void Reporter_Variants::initialize(const StartupContext &context) {
    Reporter::initialize(context);
    // Random locus lists and random QTL are drawn in their own initialize, which runs before
    // this one (they are declared earlier): only now are their loci known.
    collect_loci();
}

void Reporter_Variants::collect_loci() {
    // This runs at least twice, from configure and from initialize; without the clear each locus
    // would get a second column.
    locus_list_.clear();
    for (const LocusListPtr &list : locus_sources_)
        locus_list_.insert(locus_list_.end(), list->begin(), list->end());
    // Loci of traits come after those of all loci and lists, whatever the order of the ids. For
    // ids naming a trait and then a locus, the column of the locus comes first.
    for (const QuantitativeTraitPtr &trait : quantitative_traits_)
        locus_list_.insert(locus_list_.end(), trait->loci().begin(), trait->loci().end());
    // locus_list_ fixes the order of the columns and keeps a locus reached through two ids twice.
    // locus_set_ is built from it only to answer loci().
    locus_set_ = Loci(locus_list_.begin(), locus_list_.end());
}

Loci Reporter_Variants::loci(uint64_t, bool) const { return locus_set_; }

std::vector<std::string> Reporter_Variants::output_file_names() const {
    return {"variants_gen*_pop*.txt", "variants_final_pop*.txt"};
}

void Reporter_Variants::update(uint64_t generation, const PopulationPtrs &populations,
                               const PopulationDataPtrs &population_datas, bool is_final) {
    // Generation 0 is written whatever the step, so with the default step of 0 there are two sets
    // of files: the starting state and the final one.
    if (!is_final && generation != 0 && !at_update_step(generation, update_step_))
        return;
    if (populations.size() != population_datas.size())
        throw std::runtime_error("[Reporter_Variants] Population data size mismatch.");

    // Pointers to the genotype vectors save a copy and a lookup per organism. The vector is
    // reused, with all its entries set anew for each population before they are read.
    std::vector<const std::vector<Genotype> *> columns(locus_list_.size());
    std::string line;
    for (size_t i = 0; i < populations.size(); ++i) {
        const std::string file_name = generation_file_name("variants", generation, i + 1, is_final);
        std::ofstream os(output_directory_ / file_name);
        if (!os)
            throw std::runtime_error("[Reporter_Variants] Unable to open " + file_name);

        const uint64_t population_size = populations[i]->population_size();
        for (size_t k = 0; k < locus_list_.size(); ++k) {
            columns[k] = &population_datas[i]->genotypes->get(locus_list_[k])->genotypes;
            // The loops below index each column by organism up to population_size, so a shorter
            // column would be read past its end.
            if (columns[k]->size() != population_size)
                throw std::runtime_error("[Reporter_Variants] Data size mismatch.");
        }

        // The header lists the loci in the order of locus_list_, which is also the order of the
        // alleles in the lines below; the two must stay in step.
        os << "#positions: ";
        for (const Locus &locus : locus_list_)
            os << locus << ' ';
        os << '\n' << "segsites: " << locus_list_.size() << '\n';

        // Alleles are built into one line buffer: an organism's line is written at once.
        for (uint64_t organism = 0; organism < population_size; ++organism) {
            // An organism takes two lines, first its first alleles and then its second ones.
            // Genotypes (0,1), (1,1) and (0,0) at three loci give "010" and "110". The alleles
            // stand without separators.
            line.clear();
            for (const std::vector<Genotype> *column : columns)
                line += std::to_string(genotype_first((*column)[organism]));
            line += '\n';
            for (const std::vector<Genotype> *column : columns)
                line += std::to_string(genotype_second((*column)[organism]));
            line += '\n';
            os << line;
        }
        close_result_file(os, class_name(), file_name);
    }
}

// ---- Reporter_TraitValues ----

void Reporter_TraitValues::configure(const Parameters &parameters, const Registry &) {
    // trait_ids_ sets the order for everything that follows: ignore_zero_, the two stream vectors
    // and the columns of the full files all use the same index.
    trait_ids_ = parameters.value_vector<std::string>("quantitative_traits");
    ignore_zero_ids_ = parameters.value_vector<std::string>("ignore_zero_values", {});
    write_full_ = parameters.value<int>("write_full", 0) != 0;
    filetag_ = parameters.value<std::string>("filetag", "");

    // Both go into result file names.
    require_plain_file_name_part(class_name(), "filetag", filetag_);
    // The ids are checked here, before a file is opened, because each one becomes part of a mean
    // and a variance file name. The duplicate search looks only at the ids before the present one.
    for (size_t i = 0; i < trait_ids_.size(); ++i) {
        require_plain_file_name_part(class_name(), "Quantitative trait id", trait_ids_[i]);
        // Two streams on one mean file would interleave into a corrupt file.
        if (std::find(trait_ids_.begin(), trait_ids_.begin() + i, trait_ids_[i]) !=
            trait_ids_.begin() + i)
            throw std::runtime_error("[Reporter_TraitValues] Duplicate quantitative trait id: " +
                                     trait_ids_[i]);
    }

    // Turns the list of ids into one flag per reported trait, so update needs no search. Traits A,
    // B, C with "ignore_zero_values" B give false, true, false. An id that is not reported sets no
    // flag, but it is still echoed.
    ignore_zero_.clear();
    for (const std::string &id : trait_ids_)
        ignore_zero_.push_back(std::find(ignore_zero_ids_.begin(), ignore_zero_ids_.end(), id) !=
                               ignore_zero_ids_.end());
}

Parameters Reporter_TraitValues::parameters() const {
    Parameters result;
    result.insert_name_value_vector("quantitative_traits", trait_ids_);
    if (!ignore_zero_ids_.empty())
        result.insert_name_value_vector("ignore_zero_values", ignore_zero_ids_);
    // Written as 1 or 0 because configure reads this value as an int.
    result.insert_name_value("write_full", write_full_ ? 1 : 0);
    if (!filetag_.empty())
        result.insert_name_value("filetag", filetag_);
    return result;
}

std::string Reporter_TraitValues::mean_file_name(const std::string &trait_id) const {
    // The separator is added only with a tag, so trait T gives "trait_values_mean_T.txt" without
    // one and "trait_values_x_mean_T.txt" with the tag "x".
    const std::string tag = filetag_.empty() ? std::string() : filetag_ + "_";
    return "trait_values_" + tag + "mean_" + trait_id + ".txt";
}

std::vector<std::string> Reporter_TraitValues::output_file_names() const {
    std::vector<std::string> names;
    for (const std::string &id : trait_ids_) {
        names.push_back(mean_file_name(id));
        names.push_back(variance_file_name(id));
    }
    // The full files are declared only when they will be written. The pattern has to match
    // full_file_name, with stars in place of the two numbers.
    if (write_full_) {
        const std::string tag = filetag_.empty() ? std::string() : filetag_ + "_";
        names.push_back("trait_values_" + tag + "full_gen*_pop*.txt");
    }
    return names;
}

std::string Reporter_TraitValues::variance_file_name(const std::string &trait_id) const {
    const std::string tag = filetag_.empty() ? std::string() : filetag_ + "_";
    return "trait_values_" + tag + "variance_" + trait_id + ".txt";
}

std::string Reporter_TraitValues::full_file_name(uint64_t generation,
                                                 size_t population_number) const {
    const std::string tag = filetag_.empty() ? std::string() : filetag_ + "_";
    return "trait_values_" + tag + "full_gen" + std::to_string(generation) + "_pop" +
           std::to_string(population_number) + ".txt";
}

void Reporter_TraitValues::update(uint64_t generation, const PopulationPtrs &populations,
                                  const PopulationDataPtrs &population_datas, bool is_final) {
    // The last generation already has its line and its full files, so the final call would only
    // repeat them.
    if (is_final)
        return;
    if (populations.size() != population_datas.size())
        throw std::runtime_error("[Reporter_TraitValues] Population data size mismatch.");

    // Opened once and kept open, since opening again would truncate earlier lines. Both vectors
    // are filled in the order of trait_ids_, so index t means the same trait in all three.
    if (mean_streams_.empty()) {
        const auto open = [&](const std::string &file_name) {
            auto os = std::make_shared<std::ofstream>(output_directory_ / file_name);
            if (!*os)
                throw std::runtime_error("[Reporter_TraitValues] Unable to open file " + file_name);
            return os;
        };
        for (const std::string &id : trait_ids_)
            mean_streams_.push_back(open(mean_file_name(id)));
        for (const std::string &id : trait_ids_)
            variance_streams_.push_back(open(variance_file_name(id)));
    }

    for (size_t t = 0; t < trait_ids_.size(); ++t) {
        std::ofstream &mean_os = *mean_streams_[t];
        std::ofstream &variance_os = *variance_streams_[t];
        for (const PopulationDataPtr &data : population_datas) {
            const DataVector &values = *data->trait_values->get(trait_ids_[t]);
            // The mean and the variance of the same values: with "ignore_zero_values" those
            // other than 0, without copying them.
            const auto counted = [&](double value) { return !ignore_zero_[t] || value != 0; };
            double mean = 0;
            size_t count = 0;
            // With values 0, 2, 4 and zeros ignored, the count is 2, the mean 3 and the variance
            // (1 + 1) / 1 = 2. Without that option the mean is 2 and the variance (4 + 0 + 4) / 2
            // = 4.
            if (ignore_zero_[t]) {
                double sum = 0;
                for (double value : values)
                    if (counted(value)) {
                        sum += value;
                        ++count;
                    }
                // When every value is 0 nothing is counted, and the mean is set to 0 instead of
                // the undefined 0 / 0. The variance of such a population is still written as
                // "nan".
                mean = count == 0 ? 0 : sum / static_cast<double>(count);
            } else {
                mean = values.mean();
                count = values.size();
            }
            write_result_number(mean_os, mean);
            mean_os << ' ';

            // Sample variance, divisor n - 1, from the deviations from the mean (not from the
            // mean of squares, which loses the digits of a small variance of large values).
            double variance = std::numeric_limits<double>::quiet_NaN();
            // Fewer than two counted values leave the variance at "nan". The test also protects
            // the divisor: count is unsigned, so count - 1 would wrap around for 0 and be 0 for 1.
            if (count >= 2) {
                double squares = 0;
                for (double value : values)
                    if (counted(value))
                        squares += (value - mean) * (value - mean);
                variance = squares / static_cast<double>(count - 1);
            }
            write_result_number(variance_os, variance);
            variance_os << ' ';
        }
        // Mean and variance files gain one line per generation with one column per population, so
        // equal rows and columns in the two files describe the same values.
        mean_os << '\n';
        flush_result_line(mean_os, class_name(), mean_file_name(trait_ids_[t]));
        variance_os << '\n';
        flush_result_line(variance_os, class_name(), variance_file_name(trait_ids_[t]));
    }

    // Comes after the mean and variance lines are flushed, so an error in a full file does not
    // cost the summary lines of that generation.
    if (write_full_)
        write_full(generation, population_datas);
}

// Writes one new file per population for the given generation: a line of trait ids, then a line
// per organism with one value per trait. Values that are 0 are written here too, since
// "ignore_zero_values" affects only the mean and the variance.
void Reporter_TraitValues::write_full(uint64_t generation,
                                      const PopulationDataPtrs &population_datas) const {
    std::vector<const DataVector *> columns(trait_ids_.size());
    for (size_t i = 0; i < population_datas.size(); ++i) {
        const PopulationData &data = *population_datas[i];
        const std::string file_name = full_file_name(generation, i + 1);
        std::ofstream os(output_directory_ / file_name);
        if (!os)
            throw std::runtime_error("[Reporter_TraitValues] Unable to open file " + file_name);

        for (const std::string &id : trait_ids_)
            os << id << ' ';
        os << '\n';

        for (size_t t = 0; t < trait_ids_.size(); ++t) {
            columns[t] = data.trait_values->get(trait_ids_[t]).get();
            // Checked for every trait before the first organism is written, because the loop below
            // indexes all columns up to population_size.
            if (columns[t]->size() != data.population_size)
                throw std::runtime_error("[Reporter_TraitValues] Data size mismatch.");
        }
        for (uint64_t organism = 0; organism < data.population_size; ++organism) {
            // Values are followed by tabs and the ids in the header by spaces, so a program that
            // reads the file has to split on both.
            for (const DataVector *column : columns) {
                write_result_number(os, (*column)[organism]);
                os << '\t';
            }
            os << '\n';
        }
        close_result_file(os, class_name(), file_name);
    }
}

// ---- Reporter_Timer ----

Reporter_Timer::Reporter_Timer(const std::string &id) : Configurable(id), start_(std::clock()) {}

void Reporter_Timer::update(uint64_t, const PopulationPtrs &, const PopulationDataPtrs &,
                            bool is_final) {
    // Each entry is the total since construction, not the length of one generation. It is taken at
    // every call, before the early return, since the mean needs the regular calls as well as the
    // final one.
    times_.push_back(static_cast<double>(std::clock() - start_) /
                     static_cast<double>(CLOCKS_PER_SEC));
    // The directory is empty when initialize has not run. The times are then still collected and
    // can be read through mean_generation_time, but no file is written.
    if (!is_final || output_directory_.empty())
        return;

    const std::string file_name = "timer.txt";
    std::ofstream os(output_directory_ / file_name);
    if (!os)
        throw std::runtime_error("[Reporter_Timer] Unable to open timer.txt");
    for (double time : times_)
        os << time << '\n';
    os << "mean_generation_time: ";
    // Needs at least two times, that is, one regular update before the final call; otherwise
    // mean_generation_time throws.
    write_result_number(os, mean_generation_time());
    os << '\n';
    close_result_file(os, class_name(), file_name);
}

std::vector<std::string> Reporter_Timer::output_file_names() const { return {"timer.txt"}; }

double Reporter_Timer::mean_generation_time() const {
    if (times_.size() < 2)
        throw std::runtime_error("[Reporter_Timer::mean_generation_time()] No times.");
    // The last time is the final call's; with a single generation there is no difference.
    const size_t differences = times_.size() - 2;
    if (differences == 0)
        return std::numeric_limits<double>::quiet_NaN();
    // The first time is the baseline, so start-up and the first generation's share drop out, and
    // the final call's time is left aside. Times 1, 3, 5 and 5.5 have two differences and give (5
    // - 1) / 2 = 2 seconds.
    return (times_[times_.size() - 2] - times_[0]) / static_cast<double>(differences);
}

// ---- Reporter_DeterministicTrajectories ----

void Reporter_DeterministicTrajectories::configure(const Parameters &parameters, const Registry &) {
    initial_allele_frequency_ = parameters.value<double>("initial_allele_frequency");
    // The coefficient is a short form for fitnesses that rise evenly with the copies of allele 1,
    // and it takes precedence over w0, w1 and w2. With s = 0.1 they are 1, 1.1 and 1.2.
    if (parameters.count("additive_selection_coefficient")) {
        const double s = parameters.value<double>("additive_selection_coefficient");
        w0_ = 1;
        w1_ = 1 + s;
        w2_ = 1 + 2 * s;
    } else {
        w0_ = parameters.value<double>("w0");
        w1_ = parameters.value<double>("w1");
        w2_ = parameters.value<double>("w2");
    }

    // A frequency outside [0, 1] or a negative fitness gives no meaningful trajectory.
    if (!(initial_allele_frequency_ >= 0 && initial_allele_frequency_ <= 1))
        throw std::runtime_error(
            "[Reporter_DeterministicTrajectories] Invalid initial_allele_frequency: " +
            boost::lexical_cast<std::string>(initial_allele_frequency_));
    // The fitnesses are checked after either way of setting them, so a coefficient below -0.5 is
    // refused too: s = -0.6 makes w2 = -0.2. The form !(w >= 0) also catches a value that is not a
    // number, for which any comparison is false; infinity needs its own test.
    const std::pair<const char *, double> fitnesses[] = {{"w0", w0_}, {"w1", w1_}, {"w2", w2_}};
    for (const auto &[name, w] : fitnesses)
        if (!(w >= 0) || std::isinf(w))
            throw std::runtime_error("[Reporter_DeterministicTrajectories] Invalid fitness " +
                                     std::string(name) + ": " +
                                     boost::lexical_cast<std::string>(w));
}

std::vector<std::string> Reporter_DeterministicTrajectories::output_file_names() const {
    // These names are written out again in update, and both places must agree.
    return {"deterministic_trajectories_allele_frequencies.txt",
            "deterministic_trajectories_mean_fitnesses.txt"};
}

Parameters Reporter_DeterministicTrajectories::parameters() const {
    Parameters result;
    result.insert_name_value("initial_allele_frequency", initial_allele_frequency_);
    // The three fitnesses are echoed even when a coefficient was given. They lead to the same
    // trajectory when read back, as configure takes them directly if no coefficient is present.
    result.insert_name_value("w0", w0_);
    result.insert_name_value("w1", w1_);
    result.insert_name_value("w2", w2_);
    return result;
}

void Reporter_DeterministicTrajectories::initialize(const StartupContext &context) {
    // The length of the trajectory comes from the generator, so a run without one is refused at
    // start-up and not at the final call.
    if (!context.population_config_generator)
        throw std::runtime_error(
            "[Reporter_DeterministicTrajectories] No population config generator.");
    generation_count_ = context.population_config_generator->generation_count;
    Reporter::initialize(context);
}

void Reporter_DeterministicTrajectories::update(uint64_t, const PopulationPtrs &,
                                                const PopulationDataPtrs &, bool is_final) {
    // The trajectory depends only on the configured values and the generation count, not on the
    // simulated populations, so it is computed in one go at the end.
    if (!is_final)
        return;

    const std::string frequency_name = "deterministic_trajectories_allele_frequencies.txt";
    const std::string fitness_name = "deterministic_trajectories_mean_fitnesses.txt";
    std::ofstream frequency_os(output_directory_ / frequency_name);
    if (!frequency_os)
        throw std::runtime_error("[Reporter_DeterministicTrajectories] Unable to open file " +
                                 frequency_name);
    std::ofstream fitness_os(output_directory_ / fitness_name);
    if (!fitness_os)
        throw std::runtime_error("[Reporter_DeterministicTrajectories] Unable to open file " +
                                 fitness_name);

    double p = initial_allele_frequency_;
    // The loop ends from inside, after the line of generation_count_ is written. Each file thus
    // has generation_count_ + 1 lines, from generation 0 on, and a count of 0 gives just the
    // starting values.
    for (uint64_t generation = 0;; ++generation) {
        const double q = 1 - p;
        // Here p is the frequency of allele 1 and q that of allele 0. A marginal fitness averages
        // over the allele it is paired with at random: with p = 0.5 and fitnesses 1, 1.1, 1.2 the
        // two are 1.05 and 1.15, and the mean fitness is 1.1.
        const double marginal_0 = q * w0_ + p * w1_; // marginal fitness of allele 0
        const double marginal_1 = p * w2_ + q * w1_; // marginal fitness of allele 1
        const double mean_fitness = p * marginal_1 + q * marginal_0;
        // Frequency and mean fitness are written before p is advanced, so the same row in both
        // files belongs to the same generation.
        write_result_number(frequency_os, p);
        frequency_os << '\n';
        write_result_number(fitness_os, mean_fitness);
        fitness_os << '\n';
        if (generation == generation_count_)
            break;
        // The change grows with the difference of the marginal fitnesses. Continuing the numbers
        // above, p becomes 0.5 + 0.25 * 0.1 / 1.1, about 0.523. At p = 0 or 1 the product p * q is
        // 0, so with a positive mean fitness a lost or fixed allele stays so.
        p = p + p * q * (marginal_1 - marginal_0) / mean_fitness;
    }
    // The lines are not checked one by one in the loop; a write error in either file is found
    // here, once its trajectory is complete.
    close_result_file(frequency_os, class_name(), frequency_name);
    close_result_file(fitness_os, class_name(), fitness_name);
}
