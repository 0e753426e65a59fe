// Genetic map files, and crossover positions drawn from what was read.

#include "FuzzSupport.hpp"

#include "random/Random.hpp"
#include "recombination/RecombinationMap.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

// Takes one file through two users of it: RecombinationMap directly, whose records are checked one
// by one, then the position generator configured with the file's name. The second part runs even
// when the first refused the file, so configure meets refused files as well.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = fuzz::write_input_file(fuzz::text(data, size), ".map");
    // Stays null when the constructor throws, which is how a refused file skips the checks on
    // records and draws.
    std::unique_ptr<RecombinationMap> read;
    try {
        read = std::make_unique<RecombinationMap>(path);
    } catch (const std::exception &) {
    }
    if (read) {
        // What was accepted is a valid map: ordered, finite, one count distribution of 10.
        const RecombinationMap &map = *read;
        const auto &records = map.records();
        fuzz::require(!records.empty(), "a map without records was accepted");
        fuzz::require(map.count_distribution().size() == 10, "count distribution not of size 10");
        for (size_t i = 0; i < records.size(); ++i) {
            fuzz::require(std::isfinite(records[i].rate) && std::isfinite(records[i].genetic_map) &&
                              records[i].genetic_map >= 0,
                          "a record without finite rate and map position was accepted");
            // Positions must rise strictly, while genetic_map may stay level: positions 100 and
            // 200 both at 0.5 pass, two records at position 100 do not. Testing i == 0 first keeps
            // records[i - 1] from being read before the start.
            fuzz::require(i == 0 || (records[i].position > records[i - 1].position &&
                                     records[i].genetic_map >= records[i - 1].genetic_map),
                          "records out of order were accepted");
        }
        fuzz::require(map.length_in_centimorgans() >= 0, "negative map length");
        // Drawing from an accepted map never fails, whatever cM its first point has.
        Random::seed(7);
        for (int meiosis = 0; meiosis < 20; ++meiosis) {
            std::vector<uint32_t> positions;
            // This inner try turns an exception from a draw into a failed check with a message of
            // its own.
            try {
                positions = map.random_positions();
            } catch (const std::exception &) {
                fuzz::require(false, "drawing from an accepted map failed");
            }
            fuzz::require(positions.size() <= 10, "more than 10 crossovers in a meiosis");
            for (uint32_t position : positions) {
                // Every crossover lies inside the map, before its last point.
                fuzz::require(position >= records.front().position &&
                                  position < records.back().position,
                              "crossover position outside the map");
            }
        }
    }
    try {
        Parameters parameters;
        parameters.parse("filename = " + path);
        RecombinationPositionGenerator_RecombinationMap generator("rpg");
        // An empty registry will do here, since the one parameter given names a file and no other
        // object.
        generator.configure(parameters, Configurable::Registry());
        // The fixed seed makes the draws depend on the input alone, so an input that fails will
        // fail again when replayed.
        Random::seed(11);
        for (int meiosis = 0; meiosis < 20; ++meiosis) {
            const std::vector<uint32_t> positions = generator.get_positions(0);
            // Equal neighbours pass this test; only a position smaller than the one before it
            // fails.
            fuzz::require(std::is_sorted(positions.begin(), positions.end()),
                          "get_positions not sorted");
        }
    } catch (const std::exception &) {
    }
    return 0;
}
