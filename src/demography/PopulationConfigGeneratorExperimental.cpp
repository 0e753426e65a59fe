/*
 * Turns a generation index into the populations and matings of a fixed selection scheme. The index
 * picks one of four phases: founders, random mating in one population, the split into four lines,
 * and selection within and between the lines. Only the last phase reads the previous generation's
 * data, because there the weight of each mating entry is the number of males that qualify as
 * fathers in the source line. configure must run first, as the phase boundaries are computed from
 * the two generation counts it reads.
 */
#include "demography/PopulationConfigGeneratorExperimental.hpp"

#include "core/NumberText.hpp"

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Fathers of each line in a selected generation: (source line, father trait), in order.
const std::pair<uint64_t, const char *> father_sources[4][3] = {
    {{0, "_selected_low_1"}, {2, "_selected_low_1_even"}, {3, "_selected_low_1_even"}},
    {{1, "_selected_low_2"}, {2, "_selected_low_2_odd"}, {3, "_selected_low_2_odd"}},
    {{2, "_selected_high_3"}, {0, "_selected_high_3_even"}, {1, "_selected_high_3_even"}},
    {{3, "_selected_high_4"}, {0, "_selected_high_4_odd"}, {1, "_selected_high_4_odd"}},
};

// Fathers of each line at the split: the low-selected males father lines 0 and 1, the
// high-selected ones lines 2 and 3, each half going to one line.
const char *const split_fathers[4] = {"_selected_low_1_even", "_selected_low_1_odd",
                                      "_selected_high_1_even", "_selected_high_1_odd"};

} // namespace

PopulationConfigGenerator_TolvekExperiment::PopulationConfigGenerator_TolvekExperiment(
    const std::string &id)
    : PopulationConfigGenerator(id) {
    // configure never reads these two, so the constructor is the only place that sets them. The
    // number of lengths, the pair count and the literal 3 in population_configs have to change
    // together.
    chromosome_lengths_ = {22500000, 46200000, 53000000};
    chromosome_pair_count_ = 3;
}

Parameters PopulationConfigGenerator_TolvekExperiment::parameters() const {
    Parameters result;
    // Only what configure reads is echoed; starting from the base class's parameters would add
    // settings that this generator ignores.
    result.insert_name_value("population_size_founders", population_size_founders_);
    result.insert_name_value("population_size_neutral", population_size_neutral_);
    result.insert_name_value("population_size_replicate", population_size_replicate_);
    result.insert_name_value("generation_count_neutral", generation_count_neutral_);
    result.insert_name_value("generation_count_selected", generation_count_selected_);
    result.insert_name_value("quantitative_trait", quantitative_trait_id_);
    result.insert_name_value("proportion_selected", proportion_selected_);
    result.insert_name_value("report_hidden", report_hidden_);
    return result;
}

void PopulationConfigGenerator_TolvekExperiment::configure(const Parameters &parameters,
                                                           const Registry &) {
    // The shared parameters are fixed by the experiment and not read.
    population_size_founders_ = parameters.value<uint64_t>("population_size_founders");
    population_size_neutral_ = parameters.value<uint64_t>("population_size_neutral");
    population_size_replicate_ = parameters.value<uint64_t>("population_size_replicate");
    generation_count_neutral_ = parameters.value<uint64_t>("generation_count_neutral");
    generation_count_selected_ = parameters.value<uint64_t>("generation_count_selected");
    quantitative_trait_id_ = parameters.value<std::string>("quantitative_trait");
    proportion_selected_ = parameters.value<double>("proportion_selected");
    report_hidden_ = parameters.value<bool>("report_hidden", false);
    // Checked here, where the user wrote it, not in the internal truncations built from it.
    if (!(proportion_selected_ >= 0 && proportion_selected_ <= 1))
        throw std::runtime_error(
            "[PopulationConfigGenerator_TolvekExperiment] Invalid proportion_selected " +
            exact_number::text(proportion_selected_) + ": a proportion between 0 and 1.");
    // Compared by subtraction because the sum itself would wrap around and look like a short,
    // valid run.
    if (generation_count_selected_ > UINT64_MAX - generation_count_neutral_)
        throw std::runtime_error("[PopulationConfigGenerator_TolvekExperiment] Generation count "
                                 "out of range: " +
                                 std::to_string(generation_count_neutral_) + " + " +
                                 std::to_string(generation_count_selected_));
    generation_count_ = generation_count_neutral_ + generation_count_selected_;
}

std::vector<Population::Config> PopulationConfigGenerator_TolvekExperiment::population_configs(
    uint64_t generation, const PopulationDataPtrs &population_datas) const {
    // The split is the first generation after the neutral ones. With 2 neutral and 3 selected
    // generations, generation 0 holds the founders, 1 and 2 mate at random, 3 is the split, 4 and
    // 5 are selected and 6 is refused.
    const uint64_t split = generation_count_neutral_ + 1;
    if (generation > generation_count_)
        throw std::runtime_error("[PopulationConfigGenerator_TolvekExperiment] Invalid "
                                 "generation index.");
    Population::Config config;
    config.chromosome_pair_count = 3;
    // Founders have no parents, so their config carries no mating entry.
    if (generation == 0) {
        config.population_size = population_size_founders_;
        return {config};
    }
    if (generation < split) {
        config.population_size = population_size_neutral_;
        // Both parents come from population 0, the only one of the previous generation; the two
        // trait names separate mothers from fathers.
        config.mating_distribution.push_back(
            MatingDistribution::Entry(1, 0, "_female", 0, "_male"));
        return {config};
    }
    config.population_size = population_size_replicate_;
    std::vector<Population::Config> configs(4, config);
    // The parents of the split generation are still a single population, so all four lines name
    // index 0 and differ only in the father trait. This case has to come before the check for four
    // population datas, which would refuse it.
    if (generation == split) {
        for (uint64_t line = 0; line < 4; ++line)
            configs[line].mating_distribution.push_back(
                MatingDistribution::Entry(1, 0, "_female", 0, split_fathers[line]));
        return configs;
    }
    // From here on the parents are the four lines, and the source lines of the table index this
    // vector directly.
    if (population_datas.size() != 4)
        throw std::runtime_error("[PopulationConfigGenerator_TolvekExperiment] Bad "
                                 "population_datas.");
    for (uint64_t line = 0; line < 4; ++line) {
        for (const auto &[source, father_trait] : father_sources[line]) {
            const PopulationDataPtr &data = population_datas[source];
            if (!data || !data->trait_values)
                throw std::runtime_error("[PopulationConfigGenerator_TolvekExperiment] Bad "
                                         "population_datas.");
            // The father trait is 1 for every qualifying male, so its sum counts them.
            const double qualifying = data->trait_values->get(father_trait)->sum();
            // The comparison also turns a NaN or negative sum into 0, since converting those to an
            // unsigned integer is undefined. A source without qualifying males then adds no entry.
            const uint64_t weight = qualifying > 0 ? static_cast<uint64_t>(qualifying) : 0;
            if (weight != 0)
                configs[line].mating_distribution.push_back(MatingDistribution::Entry(
                    static_cast<double>(weight), line, "_female", source, father_trait));
        }
    }
    return configs;
}
