/*
 * Produces the population configs of each generation from three kinds of source: a file read whole
 * at load time, one constant size, or trajectories for sizes and migration rates. All three hand
 * out founder id offsets or parents by population index, counted from 0 in the code and mostly
 * from 1 in parameters and messages. The island generators resolve their migration settings once,
 * into a matrix indexed by destination and then origin, and evaluate it anew for every generation
 * asked for. As much as possible is checked during configuration, so that a bad setting fails
 * before the run starts.
 */
#include "demography/PopulationConfigGeneratorImplementation.hpp"

#include "core/ValueText.hpp"
#include "demography/TrajectoryImplementation.hpp"
#include "core/Allocation.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

// Held in 64 bits so that 2^32 itself can be represented; the callers below also pass it as an
// offset that is sure to be refused.
constexpr uint64_t id_limit = uint64_t(1) << 32; // founder ids are 32-bit

// Trajectory values that configuration asks for to check every generation of a run up front;
// a longer run's values are checked as its generations ask for them.
constexpr uint64_t most_values_checked_up_front = 10000000;

/// The fitness function of population i: the only element of the list, or element i.
const std::string &fitness_function_for(const std::vector<std::string> &fitness_functions,
                                        uint64_t population_index, const std::string &owner) {
    // A single name applies to every population, whatever the index.
    if (fitness_functions.size() == 1)
        return fitness_functions.front();
    // A list longer than the number of populations passes; only a population without an element of
    // its own is refused.
    if (population_index >= fitness_functions.size())
        throw std::runtime_error("[" + owner + "] Invalid fitness function specification.");
    return fitness_functions[population_index];
}

/// Refuses founder id ranges that would wrap around the 32-bit ids and overlap others.
void check_founder_ids(uint64_t id_offset, uint64_t population_size, uint64_t population_index,
                       const std::string &owner) {
    // The size is tested before it is doubled, so neither the product nor the sum can overflow 64
    // bits. The sum is the first id after the population and must itself fit 32 bits, as
    // min_unused_id returns it: size 2147483647 passes at offset 0 (sum 4294967294) but not at
    // offset 2 (sum 4294967296).
    if (id_offset >= id_limit || population_size >= id_limit / 2 ||
        id_offset + 2 * population_size >= id_limit)
        throw std::runtime_error("[" + owner + "] Founder ids of population " +
                                 std::to_string(population_index + 1) +
                                 " exceed the 32-bit id range.");
}

} // namespace

// ---- PopulationConfigGenerator_File ----

namespace {

// The line of the file (from 1) on which population `population` of generation block
// `generation` (both from 0) is written, counted as the reader of generation blocks counts; 0
// when the file no longer holds it.
uint64_t line_of_population(const std::string &filename, uint64_t generation, uint64_t population) {
    std::ifstream is(filename);
    uint64_t line_number = 0;
    // Starts before the first block, so that population lines ahead of any generation line are not
    // counted.
    int64_t block = -1;
    uint64_t in_block = 0;
    for (std::string line; std::getline(is, line);) {
        ++line_number;
        const std::vector<std::string> words = value_text::words(line);
        // Blank lines and comments still advance line_number, which has to match what an editor
        // shows.
        if (words.empty() || words.front()[0] == '#')
            continue;
        if (words.front() == "generation") {
            ++block;
            in_block = 0;
        } else if (words.front() == "population" && block >= 0) {
            if (static_cast<uint64_t>(block) == generation && in_block == population)
                return line_number;
            ++in_block;
        }
    }
    return 0;
}

} // namespace

void PopulationConfigGenerator_File::check_mating_populations() const {
    // Starts at 1 because generation 0 has no parents. Each generation is compared with the size
    // of the one just before it, since the number of populations may change along the file.
    for (size_t generation = 1; generation < configs_.size(); ++generation) {
        const size_t parents = configs_[generation - 1].size();
        for (size_t population = 0; population < configs_[generation].size(); ++population)
            for (const MatingDistribution::Entry &entry :
                 configs_[generation][population].mating_distribution.entries()) {
                if (entry.first < parents && entry.second < parents)
                    continue;
                // Reports the first parent if it is out of range, even when both are, and
                // otherwise the second.
                const uint64_t named = entry.first < parents ? entry.second : entry.first;
                std::ostringstream message;
                message << "[PopulationConfigGenerator_File] " << object_id() << ": file "
                        << filename_;
                // The file is read again only once an entry has failed, so valid files pay nothing
                // for the line number. If the file has changed or vanished meanwhile, the result
                // is 0 and the message goes without it.
                if (const uint64_t line = line_of_population(filename_, generation, population))
                    message << ", line " << line;
                message << " (generation " << generation << ", population " << population + 1
                        << "): the mating distribution entry " << entry
                        << " names the parent population index " << named << ", but generation "
                        << generation - 1 << " has " << parents
                        << (parents == 1 ? " population" : " populations")
                        << (parents == 0 ? ""
                                         : " (indices 0 to " + std::to_string(parents - 1) + ")")
                        << "; mating distributions count populations from 0.";
                throw std::runtime_error(message.str());
            }
    }
}

PopulationConfigGenerator_File::PopulationConfigGenerator_File(const std::string &id,
                                                               const std::string &filename)
    : PopulationConfigGenerator(id), filename_(filename) {
    // Without a filename nothing is loaded, and the generator has no generations until configure
    // runs.
    if (!filename_.empty())
        load_file();
}

Parameters PopulationConfigGenerator_File::parameters() const {
    Parameters result;
    // The counts are not echoed, because they are derived from the file whenever it is loaded.
    result.insert_name_value("filename", filename_);
    if (!chromosome_lengths_.empty())
        result.insert_name_value_vector("chromosome_lengths", chromosome_lengths_);
    return result;
}

void PopulationConfigGenerator_File::configure(const Parameters &parameters, const Registry &) {
    filename_ = parameters.value<std::string>("filename");
    // Loading comes first because it sets the pair count that the chromosome lengths are checked
    // against. The lengths are cleared because reading leaves them alone when the parameter is
    // absent, and those of an earlier configuration would remain.
    load_file();
    chromosome_lengths_.clear();
    read_chromosome_lengths(parameters);
}

void PopulationConfigGenerator_File::load_file() {
    configs_.clear();
    std::ifstream is(filename_);
    if (!is)
        throw std::runtime_error("[PopulationConfigGenerator_File] Unable to open file " +
                                 filename_);
    read_generation_blocks(is, configs_, filename_);
    // Without this the first complaint would be about chromosome lengths, far from the cause.
    if (configs_.empty())
        throw std::runtime_error("[PopulationConfigGenerator_File] No generations in file " +
                                 filename_ + ": a block starts with a line \"generation 0\"");
    // The count is the index of the last generation, so three blocks give 2.
    generation_count_ = configs_.empty() ? 0 : configs_.size() - 1;
    // Taken from generation 0 only; later generations may hold a different number of populations.
    population_count_ = configs_.empty() ? 0 : configs_.front().size();
    // The run's chromosome pair count is that of the first population that has organisms: an
    // empty population need not name one, and its 0 would place every locus off the genome.
    chromosome_pair_count_ = 0;
    // Each generation offers its first population with organisms. If that one names 0 pairs, the
    // search goes on with the next generation, not with the next population.
    for (const std::vector<Population::Config> &generation : configs_) {
        for (const Population::Config &config : generation)
            if (config.population_size > 0) {
                chromosome_pair_count_ = config.chromosome_pair_count;
                break;
            }
        if (chromosome_pair_count_ != 0)
            break;
    }
    // Reached when no generation offered a nonzero count, for example when every population is
    // empty; the first population of the file then decides.
    if (chromosome_pair_count_ == 0 && !configs_.empty() && !configs_.front().empty())
        chromosome_pair_count_ = configs_.front().front().chromosome_pair_count;
    // Comes last, as it compares each generation with the one before and needs the whole file in
    // configs_.
    check_mating_populations();
}

std::vector<Population::Config>
PopulationConfigGenerator_File::population_configs(uint64_t generation,
                                                   const PopulationDataPtrs &) const {
    // Here the number of blocks is the limit, one more than generation_count_, so the last block
    // can still be asked for.
    if (generation >= configs_.size())
        throw std::runtime_error("[PopulationConfigGenerator_File::population_configs()] Invalid "
                                 "generation index.");
    return configs_[generation];
}

std::vector<std::string> PopulationConfigGenerator_File::quantitative_traits_used() const {
    std::vector<std::string> ids;
    // Keeps the order of first appearance and drops repeats, since the same function is usually
    // named by many generations. Empty names stand for no function and are skipped.
    auto add = [&](const std::string &id) {
        if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    };
    for (const std::vector<Population::Config> &generation : configs_)
        for (const Population::Config &config : generation) {
            add(config.mating_distribution.default_fitness_function);
            for (const MatingDistribution::Entry &entry : config.mating_distribution.entries()) {
                add(entry.first_fitness_function);
                add(entry.second_fitness_function);
            }
        }
    return ids;
}

// ---- PopulationConfigGenerator_ConstantSize ----

Parameters PopulationConfigGenerator_ConstantSize::parameters() const {
    Parameters result = PopulationConfigGenerator::parameters();
    result.insert_name_value("population_size", population_size_);
    return result;
}

void PopulationConfigGenerator_ConstantSize::configure(const Parameters &parameters,
                                                       const Registry &registry) {
    // The base class goes first because it reads id_offset_step_, which the check below compares
    // with the size.
    PopulationConfigGenerator::configure(parameters, registry);
    // The check that follows halves the step instead of doubling the size, which could overflow.
    // For size 4, step 7 gives 3 < 4 and is refused, while step 8 gives 4 and passes; step 0 means
    // that the spacing is derived from the size.
    population_size_ = parameters.value<uint64_t>("population_size");
    // Overlapping founder id ranges would make founders of different populations identical.
    if (id_offset_step_ != 0 && id_offset_step_ / 2 < population_size_) // step < 2 * size
        throw std::runtime_error(
            "[PopulationConfigGenerator_ConstantSize] id_offset_step < 2*population_size");
}

std::vector<Population::Config>
PopulationConfigGenerator_ConstantSize::population_configs(uint64_t generation,
                                                           const PopulationDataPtrs &) const {
    if (generation > generation_count_)
        throw std::runtime_error("[PopulationConfigGenerator_ConstantSize] Invalid generation "
                                 "index.");
    std::vector<Population::Config> configs(population_count_);
    // For a huge size the doubling may wrap, but the step is used only in generation 0, where the
    // id check refuses such a size at population 0 before any config is returned.
    const uint64_t step = id_offset_step_ != 0 ? id_offset_step_ : 2 * population_size_;
    for (uint64_t i = 0; i < population_count_; ++i) {
        Population::Config &config = configs[i];
        config.population_size = population_size_;
        config.chromosome_pair_count = chromosome_pair_count_;
        if (generation == 0) {
            // With step 0 and size 100 the offsets are 0, 200, 400 and so on. Both factors are
            // below 2^32 once population 0 has passed the check, so the product fits 64 bits; an
            // index beyond that gets id_limit, which the check refuses.
            const uint64_t id_offset = i < id_limit ? step * i : id_limit;
            check_founder_ids(id_offset, population_size_, i, class_name());
            config.id_offset = static_cast<uint32_t>(id_offset);
        } else {
            // Both parents come from the population with the same index, so the populations never
            // mix.
            config.mating_distribution.push_back(MatingDistribution::Entry(1, i, i));
        }
        config.mating_distribution.default_fitness_function =
            fitness_function_for(fitness_functions_, i, class_name());
    }
    return configs;
}

// ---- MigrationRateTrajectoryInfo ----

MigrationRateTrajectoryInfo::MigrationRateTrajectoryInfo(const std::string &text,
                                                         const Configurable::Registry &registry) {
    const std::vector<std::string> words = value_text::words(text);
    // Missing population numbers count as 0 and are refused below with the others.
    uint64_t numbers[2] = {0, 0};
    // Reads as many of the two numbers as are present, so a malformed number is reported as such
    // before the word count is judged.
    for (size_t k = 0; k < 2 && k + 1 < words.size(); ++k)
        if (!value_text::read_unsigned(words[k + 1], numbers[k]))
            throw std::runtime_error("[MigrationRateTrajectoryInfo] Invalid population number: " +
                                     words[k + 1]);
    if (words.size() > 3)
        throw std::runtime_error("[MigrationRateTrajectoryInfo] Invalid entry (expected a "
                                 "trajectory id and two population numbers): " +
                                 text);
    if (words.size() < 3)
        throw std::runtime_error(
            "[MigrationRateTrajectoryInfo] Invalid migration_rate:from:to = " + text +
            ": give a trajectory id and two population numbers (from 1).");
    if (numbers[0] == 0 || numbers[1] == 0)
        throw std::runtime_error("[MigrationRateTrajectoryInfo] Invalid population 0 in "
                                 "migration_rate:from:to = " +
                                 text + ": populations count from 1.");
    // Zeros were refused above, so the subtraction cannot wrap. The text "m 1 3" gives from = 0
    // and to = 2.
    from = numbers[0] - 1;
    to = numbers[1] - 1;
    // Looked up last, so that mistakes in the entry's form are reported before an unknown id.
    trajectory = registry.get<Trajectory>(words.front());
}

std::string MigrationRateTrajectoryInfo::configuration() const {
    std::ostringstream os;
    // Adds back the 1 that the constructor took off, so that the text can be read again as the
    // same entry.
    os << trajectory->object_id() << ' ' << from + 1 << ' ' << to + 1;
    return os.str();
}

// ---- PopulationConfigGenerator_IslandBase ----

Parameters PopulationConfigGenerator_IslandBase::parameters() const {
    Parameters result = PopulationConfigGenerator::parameters();
    // Needs a configured generator, as the trajectory pointer is dereferenced without a test; the
    // default migration rate is optional and tested.
    result.insert_name_value("population_size", population_size_trajectory_->object_id());
    if (migration_rate_default_)
        result.insert_name_value("migration_rate_default", migration_rate_default_->object_id());
    for (const MigrationRateTrajectoryInfo &entry : migration_rate_entries_)
        result.insert_name_value("migration_rate:from:to", entry.configuration());
    return result;
}

void PopulationConfigGenerator_IslandBase::configure(const Parameters &parameters,
                                                     const Registry &registry) {
    // Sets population_count_, which fixes the dimensions of the migration matrix built below.
    PopulationConfigGenerator::configure(parameters, registry);
    population_size_trajectory_ =
        registry.get<Trajectory>(parameters.value<std::string>("population_size"));
    // The optional default and the entry list are emptied first, so that a second call does not
    // keep settings from the first.
    migration_rate_default_.reset();
    if (parameters.count("migration_rate_default"))
        migration_rate_default_ =
            registry.get<Trajectory>(parameters.value<std::string>("migration_rate_default"));
    migration_rate_entries_.clear();
    for (const std::string &text : parameters.values("migration_rate:from:to"))
        migration_rate_entries_.emplace_back(text, registry);
    // The matrix needs the default and all entries in place, and the check of all generations
    // evaluates its rates through the matrix.
    build_migration_rate_matrix();
    check_all_generations();
}

void PopulationConfigGenerator_IslandBase::check_all_generations() const {
    const uint64_t populations = population_count_;
    if (populations == 0)
        return;
    // (generation count + 1) x populations x populations values, without overflow.
    const uint64_t per_generation = populations * populations;
    // The first test comes before the others because the product above may have wrapped for a huge
    // count; once it passes, the product is exact. The division avoids computing the total: 100
    // populations give 10000 values per generation and a limit of 1000, so a generation count of
    // 999 (1000 generations) is checked here and 1000 is not.
    if (populations > most_values_checked_up_front ||
        per_generation > most_values_checked_up_front ||
        generation_count_ >= most_values_checked_up_front / per_generation)
        return;
    // One buffer reused for all populations; immigration_rates overwrites every element on each
    // call.
    std::vector<double> rates(populations);
    for (uint64_t generation = 0; generation <= generation_count_; ++generation)
        for (uint64_t i = 0; i < populations; ++i) {
            // The results are discarded; the calls are made for the exceptions they throw on a bad
            // value.
            population_size(generation, i);
            if (generation > 0)
                immigration_rates(generation, i, rates);
        }
}

std::string PopulationConfigGenerator_IslandBase::rate_source(uint64_t to, uint64_t from) const {
    // Searched from the back because the matrix keeps the last entry given for a pair, so the
    // message names the entry that was really used.
    for (auto entry = migration_rate_entries_.rbegin(); entry != migration_rate_entries_.rend();
         ++entry)
        if (entry->to == to && entry->from == from)
            return "migration_rate:from:to = " + entry->configuration();
    // A pair without an entry of its own has its rate from the default. Callers ask only about
    // rates that failed or are above 0, not about pairs that were left at the constant zero.
    return "migration_rate_default = " +
           (migration_rate_default_ ? migration_rate_default_->object_id() : std::string());
}

std::runtime_error PopulationConfigGenerator_IslandBase::trajectory_failure(
    const std::string &source, uint64_t generation, uint64_t population_index,
    const std::runtime_error &error) const {
    // Returned and not thrown, so that the throw stands in the caller's handler and the compiler
    // sees that the path ends there.
    return std::runtime_error("[" + class_name() + "] " + object_id() + ": " + source +
                              " has no value in generation " + std::to_string(generation) +
                              " for population " + std::to_string(population_index + 1) + ": " +
                              error.what());
}

void PopulationConfigGenerator_IslandBase::build_migration_rate_matrix() {
    // One shared trajectory fills every pair without a rate, so the matrix holds no null pointers
    // and its rates can be evaluated without a test.
    const TrajectoryPtr zero = std::make_shared<Trajectory_Constant>("id_dummy_zero", 0);
    // One rate per pair of populations: ten thousand populations already take 1.6 GB.
    if (population_count_ > 0xffffffffu)
        Allocation::fail(class_name(), "populations' migration rates", population_count_, 0,
                         "the size overflows");
    Allocation::checked_bytes(class_name(), "migration rates",
                              population_count_ * population_count_, sizeof(TrajectoryPtr));
    // The layers go on in a fixed order: zeros, then the subclass's default pattern, then the
    // explicit entries, each replacing what was there. The matrix must have its full size before
    // the subclass writes into it.
    migration_rate_matrix_.assign(population_count_,
                                  std::vector<TrajectoryPtr>(population_count_, zero));
    if (migration_rate_default_)
        initialize_default_trajectories();
    for (const MigrationRateTrajectoryInfo &entry : migration_rate_entries_) {
        if (entry.from >= population_count_ || entry.to >= population_count_)
            throw std::runtime_error("[" + class_name() +
                                     "] Invalid population in migration_rate:from:to = " +
                                     entry.configuration() + ": populations count from 1 to " +
                                     std::to_string(population_count_) + " (population_count).");
        // Only a warning: the entry is still stored on the diagonal, but immigration_rates takes 0
        // for a population's own index and never evaluates it.
        if (entry.from == entry.to)
            std::cerr << "[PopulationConfigGenerator_IslandBase] Warning: a migration rate from "
                         "a population into itself is ignored: "
                      << entry.configuration() << '\n';
        // The destination comes first, so a row holds all rates into one population. An entry from
        // 1 to 3 is stored at [2][0], and a later entry for the same pair replaces it.
        migration_rate_matrix_[entry.to][entry.from] = entry.trajectory;
    }
}

void PopulationConfigGenerator_IslandBase::write_child_configurations(
    std::ostream &os, std::set<std::string> &ids_written) const {
    population_size_trajectory_->write_configuration(os, ids_written);
    if (migration_rate_default_)
        migration_rate_default_->write_configuration(os, ids_written);
    for (const MigrationRateTrajectoryInfo &entry : migration_rate_entries_)
        entry.trajectory->write_configuration(os, ids_written);
}

uint64_t PopulationConfigGenerator_IslandBase::population_size(uint64_t generation,
                                                               uint64_t population_index) const {
    // A lambda, so that the text is built only when an error needs it and not for every population
    // of every generation.
    const auto source = [&] {
        return "population_size = " + population_size_trajectory_->object_id();
    };
    double size = 0;
    try {
        // Only std::runtime_error is caught and given the generation and population; other
        // exceptions pass through unchanged.
        size = population_size_trajectory_->value(generation, population_index);
    } catch (const std::runtime_error &error) {
        throw trajectory_failure(source(), generation, population_index, error);
    }
    // The unrounded size is what is tested against 0, so -0.3 is refused although it would round
    // to zero. NaN fails the first comparison and infinity the second.
    const double rounded = std::round(size); // halves away from zero
    // A negative or non-finite size is a configuration fault, not an empty population.
    if (!(size >= 0 && rounded < 18446744073709551616.0)) {
        std::ostringstream message;
        message << "[" << class_name() << "] Error: invalid population size " << size
                << " in generation " << generation << " population " << population_index + 1
                << ", from " << source() << " of " << object_id()
                << "; a size must be a number from 0 up.";
        throw std::runtime_error(message.str());
    }
    // The bound of 2^64 was tested on the rounded value, so the conversion is well defined.
    return static_cast<uint64_t>(rounded);
}

double PopulationConfigGenerator_IslandBase::migration_rate(uint64_t generation, uint64_t to,
                                                            uint64_t from) const {
    // The destination's index is the population index the rate trajectory is asked for.
    double rate = 0;
    try {
        rate = migration_rate_matrix_[to][from]->value(generation, to);
    } catch (const std::runtime_error &error) {
        throw trajectory_failure(rate_source(to, from), generation, to, error);
    }
    // A single rate above 1 passes here; immigration_rates refuses it through the total.
    if (!(rate >= 0 && std::isfinite(rate))) {
        std::ostringstream message;
        message << "[" << class_name() << "] Error: invalid migration rate " << rate
                << " from population " << from + 1 << " in generation " << generation
                << " population " << to + 1 << ", from " << rate_source(to, from) << " of "
                << object_id() << "; a rate must be a finite number from 0 up.";
        throw std::runtime_error(message.str());
    }
    return rate;
}

double PopulationConfigGenerator_IslandBase::immigration_rates(uint64_t generation, uint64_t to,
                                                               std::vector<double> &rates) const {
    // The caller provides rates with one element per population; they are filled in full even when
    // the total is then refused, as the message is built from them.
    double total_rate = 0;
    for (uint64_t j = 0; j < population_count_; ++j) {
        // A population's own element stays 0, so it adds nothing to the total and later loops over
        // positive rates skip it.
        rates[j] = j == to ? 0 : migration_rate(generation, to, j);
        total_rate += rates[j];
    }
    // The limit keeps 1 - total_rate, which the caller uses as the residents' weight, from going
    // negative.
    if (total_rate > 1) {
        std::ostringstream message;
        message << "[" << class_name() << "] Error: total immigration rate " << total_rate
                << " > 1.0 in generation " << generation << " population " << to + 1 << " of "
                << object_id() << ", from";
        // Each parameter once, with the rates it gives, in the order of the sources.
        std::vector<std::pair<std::string, std::string>> sources;
        // If a default rate of 0.4 flows into population 1 from three others, the total is 1.2 and
        // the message names the default once, followed by "0.4 from population 2, 0.4 from
        // population 3, 0.4 from population 4".
        for (uint64_t j = 0; j < population_count_; ++j)
            if (rates[j] > 0) {
                std::ostringstream rate;
                rate << rates[j] << " from population " << j + 1;
                const std::string source = rate_source(to, j);
                // A linear search is enough, as it runs only on the way to an exception; it keeps
                // the sources in the order of their first population.
                auto known = std::find_if(sources.begin(), sources.end(),
                                          [&](const auto &item) { return item.first == source; });
                if (known == sources.end())
                    sources.emplace_back(source, rate.str());
                else
                    known->second += ", " + rate.str();
            }
        for (size_t k = 0; k < sources.size(); ++k)
            message << (k == 0 ? " " : ", ") << sources[k].first << " (" << sources[k].second
                    << ")";
        message << "; the rates into a population may add up to at most 1.";
        throw std::runtime_error(message.str());
    }
    return total_rate;
}

std::vector<Population::Config>
PopulationConfigGenerator_IslandBase::population_configs(uint64_t generation,
                                                         const PopulationDataPtrs &) const {
    if (generation > generation_count_)
        throw std::runtime_error("[PopulationConfigGenerator_IslandBase] Invalid generation "
                                 "index.");
    std::vector<Population::Config> configs(population_count_);
    // Reused for every population of this generation, as each call to immigration_rates rewrites
    // it.
    std::vector<double> rates(population_count_);
    uint64_t id_sum = 0; // generation 0 with step 0: founder ids follow on contiguously
    for (uint64_t i = 0; i < population_count_; ++i) {
        Population::Config &config = configs[i];
        config.chromosome_pair_count = chromosome_pair_count_;
        // Evaluated for every generation, so sizes may change over the run; a bad value that was
        // not checked during configuration throws here.
        config.population_size = population_size(generation, i);
        MatingDistribution &mating_distribution = config.mating_distribution;
        mating_distribution.default_fitness_function =
            fitness_function_for(fitness_functions_, i, "PopulationConfigGenerator_IslandBase");
        if (generation > 0) {
            // For population 1 of three with rates 0.1 from 0 and 0.2 from 2, the entries are
            // weight 0.7 from population 1, then 0.1 from population 0 and 0.2 from population 2.
            // Both parents of an entry come from the same population.
            const double total_rate = immigration_rates(generation, i, rates);
            // Residents first, even at weight 0, so that entry 0 is always the population itself.
            mating_distribution.push_back(MatingDistribution::Entry(1 - total_rate, i, i));
            for (uint64_t j = 0; j < population_count_; ++j)
                if (rates[j] > 0)
                    mating_distribution.push_back(MatingDistribution::Entry(rates[j], j, j));
        } else if (id_offset_step_ == 0) {
            // Checked before the sum grows, so id_sum stays below 2^32 and cannot overflow. Sizes
            // 100 and 50 get the offsets 0 and 200, and a third population would start at 300.
            check_founder_ids(id_sum, config.population_size, i, class_name());
            config.id_offset = static_cast<uint32_t>(id_sum);
            id_sum += 2 * config.population_size;
        } else {
            // With a fixed step each population has a range of that many ids, and two per founder
            // must fit into it; halving the step avoids doubling a size that could overflow.
            if (config.population_size > id_offset_step_ / 2) // step < 2 * size
                throw std::runtime_error("[PopulationConfigGenerator_IslandBase] Error: "
                                         "id_offset_step < 2 * initial population size.");
            // An index of 2^32 or more could overflow the product, so it gets the refused offset
            // id_limit instead.
            const uint64_t id_offset = i < id_limit ? id_offset_step_ * i : id_limit;
            check_founder_ids(id_offset, config.population_size, i, class_name());
            config.id_offset = static_cast<uint32_t>(id_offset);
        }
    }
    return configs;
}

// ---- the default migration patterns ----

void PopulationConfigGenerator_Island::initialize_default_trajectories() {
    // Every population receives the default rate from every other one, so with n populations the
    // immigration total is n - 1 times that rate. The diagonal keeps its zero.
    for (uint64_t i = 0; i < population_count_; ++i)
        for (uint64_t j = 0; j < population_count_; ++j)
            if (i != j)
                migration_rate_matrix_[i][j] = migration_rate_default_;
}

void PopulationConfigGenerator_LinearSteppingStone::initialize_default_trajectories() {
    // Links neighbours in both directions: four populations give the pairs 0-1, 1-2 and 2-3, so
    // the two at the ends receive from one neighbour and the others from two. Writing the bound as
    // i + 1 keeps it from wrapping when there are no populations.
    for (uint64_t i = 0; i + 1 < population_count_; ++i) {
        migration_rate_matrix_[i][i + 1] = migration_rate_default_;
        migration_rate_matrix_[i + 1][i] = migration_rate_default_;
    }
}
