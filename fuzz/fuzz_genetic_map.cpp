// Genetic map files, and crossover positions drawn from what was read.

#include "FuzzSupport.hpp"

#include "random/Random.hpp"
#include "recombination/RecombinationMap.hpp"

#include <algorithm>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = fuzz::write_input_file(fuzz::text(data, size), ".map");
    try {
        const RecombinationMap map(path);
        const auto &records = map.records();
        fuzz::require(!records.empty(), "a map without records was accepted");
        fuzz::require(map.count_distribution().size() == 10, "count distribution not of size 10");
        Random::seed(7);
        for (int meiosis = 0; meiosis < 20; ++meiosis) {
            for (uint32_t position : map.random_positions()) {
                // Every crossover lies inside the map, before its last point.
                fuzz::require(position >= records.front().position &&
                                  position < records.back().position,
                              "crossover position outside the map");
            }
        }
    } catch (const std::exception &) {
    }
    try {
        Parameters parameters;
        parameters.parse("filename = " + path);
        RecombinationPositionGenerator_RecombinationMap generator("rpg");
        generator.configure(parameters, Configurable::Registry());
        Random::seed(11);
        for (int meiosis = 0; meiosis < 20; ++meiosis) {
            const std::vector<uint32_t> positions = generator.get_positions(0);
            fuzz::require(std::is_sorted(positions.begin(), positions.end()),
                          "get_positions not sorted");
        }
    } catch (const std::exception &) {
    }
    return 0;
}
