/*
 * Reads the settings that demographies share from the run's parameters, echoes them back and
 * derives a few answers from them. The order in configure matters, since the chromosome lengths
 * are checked against the pair count read just before them. What each generation looks like is
 * left to the virtual population_configs; min_unused_id gets its result through it, so it gives a
 * meaningful answer only once the derived generator has its settings.
 */
#include "demography/PopulationConfigGenerator.hpp"

#include "core/Allocation.hpp"
#include "population/Population.hpp"

#include <algorithm>
#include <iostream>
#include <stdexcept>

std::string PopulationConfigGenerator::class_name() const {
    std::cerr << "[PopulationConfigGenerator] Warning: virtual class_name() has not been defined "
                 "in derived class.\n";
    return "PopulationConfigGenerator";
}

Parameters PopulationConfigGenerator::parameters() const {
    Parameters result;
    result.insert_name_value("generation_count", generation_count_);
    result.insert_name_value("population_count", population_count_);
    result.insert_name_value("id_offset_step", id_offset_step_);
    result.insert_name_value("chromosome_pair_count", chromosome_pair_count_);
    // A list of one empty name means that no fitness function was given, so it is left out of the
    // echo.
    if (fitness_functions_ != std::vector<std::string>{""})
        result.insert_name_value_vector("fitness_function", fitness_functions_);
    if (!chromosome_lengths_.empty())
        result.insert_name_value_vector("chromosome_lengths", chromosome_lengths_);
    return result;
}

void PopulationConfigGenerator::configure(const Parameters& parameters, const Registry&) {
    generation_count_ = parameters.value<uint64_t>("generation_count", 0);
    population_count_ = parameters.value<uint64_t>("population_count", 1);
    // Every generation holds a config, a population and its data per population, two
    // generations at a time: a count beyond memory is refused here, not met by std::bad_alloc.
    Allocation::checked_bytes("PopulationConfigGenerator", "populations", population_count_,
                              2 * (sizeof(Population::Config) + sizeof(Population_ChromosomePairs) +
                                   sizeof(PopulationData)));
    id_offset_step_ = parameters.value<uint32_t>("id_offset_step", 0);
    chromosome_pair_count_ = parameters.value<uint64_t>("chromosome_pair_count", 1);
    fitness_functions_ = parameters.value_vector<std::string>("fitness_function", {""});
    // An empty list would make the lookup by population fail for population 0; one empty name
    // serves all populations instead.
    if (fitness_functions_.empty())
        fitness_functions_ = {""};
    read_chromosome_lengths(parameters);
}

std::vector<std::string> PopulationConfigGenerator::quantitative_traits_used() const {
    std::vector<std::string> ids;
    for (const std::string& id : fitness_functions_)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

void PopulationConfigGenerator::read_chromosome_lengths(const Parameters& parameters) {
    // An absent parameter leaves chromosome_lengths_ as it was, which is why the file generator
    // clears it before calling this.
    if (!parameters.count("chromosome_lengths")) {
        return;
    }
    const std::vector<uint64_t> lengths = parameters.value_vector<uint64_t>("chromosome_lengths");
    if (lengths.size() != chromosome_pair_count_)
        throw std::runtime_error("[PopulationConfigGenerator] Chromosome length count does not "
                                 "match chromosome pair count.");
    // Converted aside, so that a bad length throws with chromosome_lengths_ unchanged; the bound
    // of 2^32 makes the narrowing cast lossless.
    std::vector<uint32_t> converted;
    for (uint64_t length : lengths) {
        // A chromosome shorter than one position holds no locus and no crossover.
        if (!(length >= 1 && length < 4294967296u))
            throw std::runtime_error("[PopulationConfigGenerator] Invalid chromosome length: " +
                                     std::to_string(length));
        converted.push_back(static_cast<uint32_t>(length));
    }
    chromosome_lengths_ = converted;
}

uint32_t PopulationConfigGenerator::min_unused_id() const {
    uint32_t result = 0;
    // Founders take two ids each from their population's offset on: two populations of 100 with
    // offsets 0 and 200 give max(200, 400) = 400. Without populations the result is 0.
    for (const Population::Config& config : population_configs(0, PopulationDataPtrs()))
        result = std::max(result, static_cast<uint32_t>(2 * config.population_size +
                                                        config.id_offset));
    return result;
}
