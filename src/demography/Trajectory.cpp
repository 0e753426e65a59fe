/*
 * Fallbacks for trajectory kinds that leave out a configuration method: each writes a warning to
 * stderr and carries on with the base name, no parameters or no change, rather than throwing.
 */
#include "demography/Trajectory.hpp"

#include <iostream>

std::string Trajectory::class_name() const {
    std::cerr << "[Trajectory] Warning: virtual class_name() has not been defined in derived "
                 "class.\n";
    return "Trajectory";
}

Parameters Trajectory::parameters() const {
    std::cerr << "[Trajectory] Warning: virtual parameters() has not been defined in derived "
                 "class.\n";
    return Parameters();
}

void Trajectory::configure(const Parameters&, const Registry&) {
    std::cerr << "[Trajectory] Warning: virtual configure() has not been defined in derived "
                 "class.\n";
}
