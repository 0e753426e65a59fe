#include "reporting/Reporter.hpp"

#include "sim/SimulatorConfig.hpp"

#include <iostream>

void Reporter::update(uint64_t, const PopulationPtrs&, const PopulationDataPtrs&, bool) {}

Loci Reporter::loci(uint64_t, bool) const { return Loci(); }

std::string Reporter::class_name() const {
    std::cerr << "[Reporter] Warning: virtual class_name() has not been defined in derived "
                 "class.\n";
    return "Reporter";
}

Parameters Reporter::parameters() const {
    std::cerr << "[Reporter] Warning: virtual parameters() has not been defined in derived "
                 "class.\n";
    return Parameters();
}

void Reporter::initialize(const SimulatorConfig& config) {
    output_directory_ = config.output_directory;
}

void Reporter::configure(const Parameters&, const Registry&) {
    std::cerr << "[Reporter] Warning: virtual configure() has not been defined in derived "
                 "class.\n";
}
