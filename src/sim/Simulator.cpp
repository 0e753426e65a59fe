#include "sim/Simulator.hpp"

#include "genome/Chromosome.hpp"
#include "population/ChromosomePairRange.hpp"
#include "mutation/MutationGenerator.hpp"
#include "core/Allocation.hpp"
#include "core/StopSignal.hpp"
#include "traits/QuantitativeTrait.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>

namespace {

const char *const popconfig_filename = "varsk.popconfig.txt";

std::string describe(const MutationGenerator::MutationInfo &mutation) {
    return "organism " + std::to_string(mutation.organism_index) + ", chromosome " +
           std::to_string(mutation.locus.chromosome_pair_index + 1) + ", position " +
           std::to_string(mutation.locus.position);
}

// A one-line display of the run's progress on standard error, redrawn in place with "\r", for
// a person watching a long run on a terminal. It writes nothing when standard error is not a
// terminal (a log file, a pipe, a cluster job), so that such output stays exactly as before.
class ProgressDisplay {
public:
    explicit ProgressDisplay(uint64_t generation_count)
        : enabled_(isatty(STDERR_FILENO) == 1),
          generations_(static_cast<double>(generation_count) + 1),
          start_(std::chrono::steady_clock::now()) {}
    ProgressDisplay(const ProgressDisplay &) = delete;
    ProgressDisplay &operator=(const ProgressDisplay &) = delete;
    ~ProgressDisplay() { clear(); }

    /// Shows that `made` generations are complete; redraws at most a few times a second.
    void show(uint64_t made, uint64_t generation) {
        if (!enabled_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (width_ > 0 && now - last_draw_ < std::chrono::milliseconds(250))
            return;
        last_draw_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double left = elapsed / static_cast<double>(made) * (generations_ - made);
        const std::string text = "[Simulator] Generation " + std::to_string(generation) + ", " +
                                 duration_text(elapsed) + " elapsed, about " + duration_text(left) +
                                 " left";
        std::cerr << '\r' << text;
        if (text.size() < width_)
            std::cerr << std::string(width_ - text.size(), ' ');
        std::cerr << std::flush;
        width_ = text.size();
    }

    /// Removes the line, so that other output starts on a clean line.
    void clear() {
        if (width_ == 0)
            return;
        std::cerr << '\r' << std::string(width_, ' ') << '\r' << std::flush;
        width_ = 0;
    }

private:
    static std::string duration_text(double seconds) {
        const unsigned long long total = static_cast<unsigned long long>(seconds + 0.5);
        char text[32];
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", total / 3600, total / 60 % 60,
                      total % 60);
        return text;
    }

    bool enabled_;       ///< standard error is a terminal
    double generations_; ///< generations of the whole run, G + 1
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
    std::size_t width_ = 0; ///< characters of the line on screen; 0 when none is shown
};

// Reserves room for count items; running out of memory is said with what and how many.
template <typename T>
void reserve_or_fail(std::vector<T> &items, uint64_t count, const std::string &what) {
    try {
        items.reserve(count);
    } catch (const std::bad_alloc &) {
        Allocation::fail("Simulator", what, count, count * sizeof(T), "out of memory");
    }
}

} // namespace

Simulator::Simulator(const SimulatorConfig &config)
    : config_(config), current_generation_(0), populations_(std::make_shared<PopulationPtrs>()),
      population_datas_(std::make_shared<PopulationDataPtrs>()), progress_interval_(1) {
    if (!config_.population_config_generator)
        throw std::runtime_error("[Simulator] PopulationConfigGeneratorPtr not set.");
    if (!config_.variant_indicator)
        throw std::runtime_error("[Simulator] VariantIndicatorPtr not set.");
    progress_interval_ =
        progress_interval_for(config_.population_config_generator->generation_count());

    Population::prepare_threads();

    // The trait loci are genotyped in every generation: chromosomes carry their founder ids
    // from parent to child, so that genotyping reads them instead of searching every
    // chromosome. The loci of reporters join them when first asked for (see track_loci).
    Loci trait_loci;
    for (const QuantitativeTraitPtr &trait : config_.quantitative_traits)
        trait_loci.insert(trait->loci().begin(), trait->loci().end());
    track_loci(trait_loci);
}

void Simulator::track_loci(const Loci &loci) {
    // Beyond a few thousand loci per pair a search walks them as cheaply as carrying them.
    constexpr size_t most_tracked_per_pair = 4096;
    bool changed = false;
    for (const Locus &locus : loci) {
        const size_t pair = static_cast<size_t>(locus.chromosome_pair_index);
        if (pair >= tracked_.size()) {
            tracked_.resize(pair + 1);
            untracked_pairs_.resize(pair + 1, false);
        }
        if (untracked_pairs_[pair])
            continue;
        std::vector<uint32_t> &positions = tracked_[pair];
        const auto at = std::lower_bound(positions.begin(), positions.end(), locus.position);
        if (at != positions.end() && *at == locus.position)
            continue;
        positions.insert(at, locus.position);
        if (positions.size() > most_tracked_per_pair) {
            positions.clear();
            untracked_pairs_[pair] = true;
        }
        changed = true;
    }
    // Children of parents that carry an older set search the new one once; their children
    // carry it again.
    if (changed)
        Chromosome::track_positions(tracked_);
}

uint64_t Simulator::progress_interval_for(uint64_t generation_count) {
    // Counted in integers: log10 in floating point can land just below a power of ten.
    uint64_t digits_minus_one = 0;
    for (uint64_t rest = generation_count; rest >= 10; rest /= 10)
        ++digits_minus_one;
    uint64_t interval = 1;
    for (uint64_t i = 1; i < digits_minus_one && interval < 10000; ++i)
        interval *= 10;
    return interval;
}

void Simulator::simulate_all() {
    // Mutations change whole chunks: merged neighbours would carry a mutated id further.
    Chromosome::merge_neighbours(!config_.mutation_generator);
    if (config_.write_popconfig) {
        const std::filesystem::path path =
            std::filesystem::path(config_.output_directory) / popconfig_filename;
        popconfig_log_.open(path);
        if (!popconfig_log_)
            throw std::runtime_error(std::string("[Simulator] Unable to open ") +
                                     popconfig_filename);
    }

    const uint64_t generation_count = config_.population_config_generator->generation_count();
    ProgressDisplay progress(generation_count);
    // Counted so that the largest generation count cannot wrap the loop around.
    for (uint64_t made = 0;; ++made) {
        // The standard output progress line must not land behind the display's line.
        if (current_generation_ % progress_interval_ == 0)
            progress.clear();
        if (const int signal = StopSignal::received()) {
            progress.clear();
            throw StopSignal::Stopped{signal, StopSignal::where("before", current_generation_)};
        }
        try {
            simulate_single_generation();
        } catch (StopSignal::Stopped &stopped) {
            progress.clear();
            if (stopped.where.empty())
                stopped.where = StopSignal::where("in", current_generation_);
            throw;
        }
        progress.show(made + 1, current_generation_ - 1);
        if (made == generation_count)
            break;
    }
    progress.clear();

    // A log that went bad on the way is an error, not a silently shortened file.
    if (popconfig_log_.is_open()) {
        popconfig_log_.close();
        if (!popconfig_log_)
            throw std::runtime_error(std::string("[Simulator] Unable to write ") +
                                     popconfig_filename);
    }
}

void Simulator::simulate_single_generation() {
    const PopulationConfigGenerator &generator = *config_.population_config_generator;
    const uint64_t generation_count = generator.generation_count();
    const uint64_t generation = current_generation_;
    if (!populations_ || !population_datas_)
        throw std::runtime_error("[Simulator::simulate_single_generation()] Null pointer.");
    if (generation > generation_count)
        throw std::runtime_error(
            "[Simulator::simulate_single_generation()] Population config not specified.");

    if (generation % progress_interval_ == 0)
        std::cout << "[Simulator] Generation " << generation << std::endl;

    const std::vector<Population::Config> configs = population_configs(generation);

    // Children are genotyped, and their traits' genetic values summed, on the threads that
    // splice them, while their chromosomes are at hand: one pass less over the population and
    // no phase of its own. Not where mutations change the chromosomes after splicing.
    // The loci are asked for once per generation: after the mutations where there are any,
    // since those add loci.
    Loci loci;
    if (!config_.mutation_generator)
        loci = loci_to_genotype(generation, generation_count);
    OrganismPasses passes;
    if (!config_.mutation_generator && !populations_->empty() && !loci.empty()) {
        try {
            prepare_organism_passes(configs, loci, passes);
        } catch (const std::bad_alloc &) {
            passes.clear(); // genotyped afterwards, which reports what does not fit
        }
        // Passes that serve no locus would only cost every child a call.
        if (std::all_of(passes.begin(), passes.end(), [](const OrganismPass &pass) {
                return pass.genotypes->genotypes().empty() && pass.genotypes->id_loci().empty();
            }))
            passes.clear();
    }
    const Population::ChildWork child_work = [&passes](size_t population, uint64_t organism,
                                                       const ChromosomePairRange &pairs) {
        OrganismPass &pass = passes[population];
        pass.genotypes->genotype(organism, pairs);
        for (const std::unique_ptr<QuantitativeTrait::OrganismSums> &sums : pass.sums)
            sums->add(organism);
    };

    StopSignal::check();
    Population::ChildStreams child_streams;
    child_streams.seed = config_.seed;
    child_streams.generation = generation;
    PopulationPtrsPtr populations = Population::create_populations(
        configs, *populations_, *population_datas_, config_.recombination_position_generators,
        passes.empty() ? Population::ChildWork() : child_work,
        config_.random_streams == "per_child" ? &child_streams : nullptr);
    if (!populations)
        throw std::runtime_error("[Simulator::simulate_single_generation()] Null pointer.");

    if (config_.mutation_generator) {
        apply_mutations(*populations, generation);
        loci = loci_to_genotype(generation, generation_count);
    }

    PopulationDataPtrsPtr population_datas = std::make_shared<PopulationDataPtrs>();
    reserve_or_fail(*population_datas, populations->size(), "population data");
    for (uint64_t index = 0; index < populations->size(); ++index) {
        const Population &population = *(*populations)[index];
        PopulationDataPtr data;
        try {
            data = std::make_shared<PopulationData>();
        } catch (const std::bad_alloc &) {
        }
        if (!data) {
            // What this generation holds is released first: the message needs memory too.
            const uint64_t count = populations->size();
            population_datas.reset();
            populations.reset();
            Allocation::fail("Simulator", "population data", count, count * sizeof(PopulationData),
                             "out of memory at population " + std::to_string(index + 1));
        }
        data->generation = generation;
        data->population_index = index;
        data->population_size = population.population_size();
        StopSignal::check();
        if (index < passes.size() && passes[index].genotypes->complete()) {
            OrganismPass &pass = passes[index];
            const std::vector<Locus> &id_loci = pass.genotypes->id_loci();
            Loci rest;
            for (const Locus &locus : loci)
                if (pass.genotypes->genotypes().count(locus) == 0 &&
                    !std::binary_search(id_loci.begin(), id_loci.end(), locus))
                    rest.insert(locus);
            pass.genotypes->store(loci, *data->genotypes);
            for (const std::unique_ptr<QuantitativeTrait::OrganismSums> &sums : pass.sums)
                sums->finish(*data);
            // The loci left to the genotyper may fail; the gathered ones are then left to it
            // too, so that errors come in locus order as ever.
            if (rest.empty())
                pass.genotypes->answer(genotyper_, *config_.variant_indicator, *data->genotypes);
            else
                rest.insert(id_loci.begin(), id_loci.end());
            genotyper_.genotype(rest, population, *config_.variant_indicator, *data->genotypes);
        } else {
            genotyper_.genotype(loci, population, *config_.variant_indicator, *data->genotypes);
        }
        population_datas->push_back(std::move(data));
    }

    for (const QuantitativeTraitPtr &trait : config_.quantitative_traits)
        trait->calculate_trait_values(*population_datas);
    // The last point to stop at: from here on the reporters write this generation's lines.
    StopSignal::check();

    // The previous generation is released here.
    populations_ = std::move(populations);
    population_datas_ = std::move(population_datas);
    // The previous generation is gone: its chromosomes' storage can be reclaimed.
    Chromosome::collect_garbage_if_due();
    // The children of the next generation carry what this one genotyped (mutations add loci
    // as they arise).
    track_loci(loci);

    for (const ReporterPtr &reporter : config_.reporters)
        reporter->update(generation, *populations_, *population_datas_, false);

    if (popconfig_log_.is_open() && popconfig_log_.good()) {
        popconfig_log_ << "generation " << generation << '\n';
        for (const Population::Config &config : configs)
            popconfig_log_ << config << '\n';
        popconfig_log_ << '\n';
        // Flushed every generation, so that the log keeps up with the results.
        errno = 0;
        if (!popconfig_log_.flush())
            throw std::runtime_error(std::string("[Simulator] Unable to write ") +
                                     popconfig_filename + " in generation " +
                                     std::to_string(generation) + ": " +
                                     (errno != 0 ? std::strerror(errno) : "write failed"));
    }

    ++current_generation_;
}

void Simulator::prepare_organism_passes(const std::vector<Population::Config> &configs,
                                        const Loci &loci, OrganismPasses &passes) const {
    passes.resize(configs.size());
    for (size_t index = 0; index < configs.size(); ++index) {
        OrganismPass &pass = passes[index];
        pass.genotypes = std::make_unique<Genotyper::OrganismPass>(
            loci, configs[index].population_size, *config_.variant_indicator);
        for (const QuantitativeTraitPtr &trait : config_.quantitative_traits)
            if (std::unique_ptr<QuantitativeTrait::OrganismSums> sums = trait->organism_sums(
                    pass.genotypes->genotypes(), configs[index].population_size))
                pass.sums.push_back(std::move(sums));
    }
}

std::vector<Population::Config> Simulator::population_configs(uint64_t generation) const {
    const PopulationConfigGenerator &generator = *config_.population_config_generator;
    try {
        return generator.population_configs(generation, *population_datas_);
    } catch (const std::bad_alloc &) {
        const uint64_t count = generator.population_count();
        Allocation::fail(generator.class_name(), "population configs", count,
                         count * sizeof(Population::Config),
                         "out of memory in generation " + std::to_string(generation));
    }
}

void Simulator::apply_mutations(const PopulationPtrs &populations, uint64_t generation) {
    VariantIndicator &variant_indicator = *config_.variant_indicator;
    for (uint64_t index = 0; index < populations.size(); ++index) {
        Population &population = *populations[index];
        const MutationGenerator::MutationInfos mutations =
            config_.mutation_generator->generate_mutations(population, generation, index);
        uint64_t applied = 0;
        for (const MutationGenerator::MutationInfo &mutation : mutations) {
            if ((++applied & 4095) == 0)
                StopSignal::check();
            // The population does not check its indices; a bad event must not write elsewhere.
            if (mutation.organism_index >= population.population_size() ||
                mutation.locus.chromosome_pair_index >= population.chromosome_pair_count())
                throw std::runtime_error(
                    "[Simulator::simulate_single_generation()] Mutation outside the population: " +
                    describe(mutation));
            ChromosomePairRange pairs = population.chromosome_pair_range(mutation.organism_index);
            ChromosomePair &pair = pairs[mutation.locus.chromosome_pair_index];
            Chromosome &chromosome = mutation.which ? pair.second : pair.first;
            if (chromosome.empty())
                throw std::runtime_error(
                    "[Simulator::simulate_single_generation()] No haplotype chunk at " +
                    describe(mutation));
            const uint32_t id = chromosome.find_haplotype_chunk(mutation.locus.position).id;
            chromosome.set_haplotype_chunk_id(
                mutation.locus.position,
                variant_indicator.mutate(id, mutation.locus, mutation.value),
                Chromosome::tracked_positions(mutation.locus.chromosome_pair_index));
        }
    }
}

Loci Simulator::loci_to_genotype(uint64_t generation, uint64_t generation_count) const {
    Loci loci;
    for (const QuantitativeTraitPtr &trait : config_.quantitative_traits) {
        const Loci &trait_loci = trait->loci();
        loci.insert(trait_loci.begin(), trait_loci.end());
    }
    const bool is_final = generation == generation_count;
    for (const ReporterPtr &reporter : config_.reporters) {
        const Loci reporter_loci = reporter->loci(generation, is_final);
        loci.insert(reporter_loci.begin(), reporter_loci.end());
    }
    return loci;
}

void Simulator::update_final() {
    if (const int signal = StopSignal::received())
        throw StopSignal::Stopped{signal, "before the final report (every generation is complete)"};
    for (const ReporterPtr &reporter : config_.reporters)
        reporter->update(current_generation_, *populations_, *population_datas_, true);
}
