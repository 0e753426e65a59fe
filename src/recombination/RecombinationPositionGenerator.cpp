/*
 * Supplies the fallbacks for generators that override only part of the interface. The
 * self-description methods warn on the error stream and carry on with a neutral result instead of
 * stopping the run. The drawing methods form a chain in which draw_positions calls
 * append_positions and append_positions calls get_positions, so one get_positions override is
 * enough for process-wide draws.
 */
#include "recombination/RecombinationPositionGenerator.hpp"

#include "random/RandomStream.hpp"

#include <iostream>
#include <stdexcept>

std::string RecombinationPositionGenerator::class_name() const {
    std::cerr << "[RecombinationPositionGenerator] Warning: virtual class_name() has not been "
                 "defined in derived class.\n";
    return "RecombinationPositionGenerator";
}

Parameters RecombinationPositionGenerator::parameters() const {
    std::cerr << "[RecombinationPositionGenerator] Warning: virtual parameters() has not been "
                 "defined in derived class.\n";
    return Parameters();
}

void RecombinationPositionGenerator::configure(const Parameters&, const Registry&) {
    std::cerr << "[RecombinationPositionGenerator] Warning: virtual configure() has not been "
                 "defined in derived class.\n";
}

void RecombinationPositionGenerator::append_positions(uint64_t chromosome_pair_index,
                                                      std::vector<uint32_t>& positions) const {
    // An override of get_positions written in terms of append_positions must replace this version
    // too, or the two would call each other without end.
    const std::vector<uint32_t> list = get_positions(chromosome_pair_index);
    positions.insert(positions.end(), list.begin(), list.end());
}

void RecombinationPositionGenerator::draw_positions(uint64_t chromosome_pair_index,
                                                    std::vector<uint32_t>& positions,
                                                    Random::RandomStream& stream) const {
    // The fallback never reads from stream itself, so a per-child stream is refused before
    // positions is touched.
    if (!stream.single())
        throw std::runtime_error("[RecombinationPositionGenerator] " + class_name() + " " +
                                 object_id() + " cannot draw from per-child random streams.");
    append_positions(chromosome_pair_index, positions);
}
