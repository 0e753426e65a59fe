// The instrumented run of bench/run: runs a configuration exactly as varsk does and, after
// every generation, counts the chunks of the new populations, which is what splicing wrote.
//
//   varsk_chunk_count config_file [parameters]
//
// prints one line "generations G organism_generations O chunks C chunk_bytes B
// max_two_generation_bytes M": C chunks of B bytes in all, and M the largest chunk bytes of
// two consecutive generations (what must be alive at once).

#include "core/Parameters.hpp"
#include "app/SimulationBuilder_Generic.hpp"
#include "genome/Chromosome.hpp"
#include "population/Population.hpp"
#include "sim/Simulator.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iostream>

int main(int argc, char *argv[]) {
    if (argc < 2) {
        std::cerr << "usage: varsk_chunk_count config_file [parameters]\n";
        return 1;
    }
    try {
        Parameters parameters;
        for (int i = 2; i < argc; ++i)
            parameters.parse(argv[i]);
        SimulationBuilder_Generic builder(argv[1], parameters);
        SimulatorConfigPtr config = builder.create_simulator_config();
        Simulator simulator(*config);
        const uint64_t generation_count = config->population_config_generator->generation_count();

        uint64_t chunks = 0, organism_generations = 0, previous_bytes = 0, max_two = 0;
        for (uint64_t generation = 0; generation <= generation_count; ++generation) {
            simulator.simulate_single_generation();
            uint64_t generation_chunks = 0;
            for (const PopulationPtr &population : simulator.populations()) {
                organism_generations += population->population_size();
                for (auto it = population->begin(), stop = population->end(); it != stop; ++it)
                    for (const ChromosomePair &pair : *it)
                        generation_chunks += pair.first.chunk_count() +
                                             pair.second.chunk_count();
            }
            chunks += generation_chunks;
            const uint64_t bytes = generation_chunks * sizeof(HaplotypeChunk);
            max_two = std::max(max_two, previous_bytes + bytes);
            previous_bytes = bytes;
        }
        simulator.update_final();
        std::cout << "generations " << generation_count + 1 << " organism_generations "
                  << organism_generations << " chunks " << chunks << " chunk_bytes "
                  << chunks * sizeof(HaplotypeChunk) << " max_two_generation_bytes " << max_two
                  << '\n';
        return 0;
    } catch (const std::exception &e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
