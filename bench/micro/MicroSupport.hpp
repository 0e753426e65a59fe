#ifndef VARSK_BENCH_MICRO_MICROSUPPORT_HPP
#define VARSK_BENCH_MICRO_MICROSUPPORT_HPP

// Fixtures of the micro-benchmarks: chromosomes and populations whose chunk lists look like
// those of a neutral run after some generations, built by the program's own offspring
// creation with a uniform crossover generator.

#include "genome/Chromosome.hpp"
#include "population/Population.hpp"
#include "population/PopulationData.hpp"
#include "random/Random.hpp"
#include "recombination/RecombinationPositionGenerator.hpp"

#include <boost/random/poisson_distribution.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace micro {

/// Poisson(rate) crossovers, uniform on [0, length), sorted.
class UniformCrossovers : public RecombinationPositionGenerator {
public:
    UniformCrossovers(double rate, uint32_t length)
        : RecombinationPositionGenerator("uniform_crossovers"), rate_(rate), length_(length) {}
    std::string class_name() const override { return "UniformCrossovers"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
    std::vector<uint32_t> get_positions(uint64_t) const override {
        boost::random::poisson_distribution<unsigned int, double> count(rate_);
        std::vector<uint32_t> positions(count(Random::engine()));
        for (uint32_t &position : positions)
            position = static_cast<uint32_t>(Random::uniform_01() * length_);
        std::sort(positions.begin(), positions.end());
        return positions;
    }

private:
    double rate_;
    uint32_t length_;
};

inline RecombinationPositionGeneratorPtrs uniform_generators(double rate, uint32_t length) {
    auto generator = std::make_shared<UniformCrossovers>(rate, length);
    return {generator, generator};
}

/// A chromosome of chunk_count chunks at distinct sorted positions below length (the first
/// at 0), with ids below id_limit.
inline Chromosome random_chromosome(size_t chunk_count, uint32_t length, uint32_t id_limit) {
    std::vector<uint32_t> positions(chunk_count);
    positions[0] = 0;
    for (size_t i = 1; i < chunk_count; ++i)
        positions[i] = 1 + static_cast<uint32_t>(Random::uniform_01() * (length - 1));
    std::sort(positions.begin(), positions.end());
    HaplotypeChunks chunks;
    for (uint32_t position : positions)
        chunks.emplace_back(position, static_cast<uint32_t>(Random::uniform_01() * id_limit));
    return Chromosome(std::move(chunks));
}

/// Sorted crossover positions below length.
inline std::vector<uint32_t> random_positions(size_t count, uint32_t length) {
    std::vector<uint32_t> positions(count);
    for (uint32_t &position : positions)
        position = static_cast<uint32_t>(Random::uniform_01() * length);
    std::sort(positions.begin(), positions.end());
    return positions;
}

/// Uniform mating within one population, no fitness.
inline Population::Config neutral_config(uint64_t size, uint64_t chromosome_pair_count = 1) {
    Population::Config config;
    config.population_size = size;
    config.chromosome_pair_count = chromosome_pair_count;
    config.mating_distribution.push_back(MatingDistribution::Entry(1, 0, 0));
    return config;
}

inline PopulationDataPtrs data_of(const PopulationPtrs &populations) {
    PopulationDataPtrs datas;
    for (const PopulationPtr &population : populations) {
        auto data = std::make_shared<PopulationData>();
        data->population_size = population->population_size();
        datas.push_back(data);
    }
    return datas;
}

/// One population of size organisms after the given number of neutral generations of
/// crossovers at rate per meiosis on one chromosome of the given length.
inline PopulationPtrs evolved_population(uint64_t size, uint64_t generations, double rate,
                                         uint32_t length, uint64_t chromosome_pair_count = 1) {
    Random::seed(1);
    const auto generators = uniform_generators(rate, length);
    PopulationPtrs populations = *Population::create_populations(
        {neutral_config(size, chromosome_pair_count)}, {}, {}, generators);
    for (uint64_t generation = 1; generation <= generations; ++generation)
        populations =
            *Population::create_populations({neutral_config(size, chromosome_pair_count)},
                                            populations, data_of(populations), generators);
    return populations;
}

} // namespace micro

#endif
