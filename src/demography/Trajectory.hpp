#ifndef VARSK_DEMOGRAPHY_TRAJECTORY_HPP
#define VARSK_DEMOGRAPHY_TRAJECTORY_HPP

// A real number as a function of the generation (and, for some kinds, the population index):
// population sizes, migration rates and mutation rates follow trajectories. No rounding or
// clamping happens here.

#include "core/Configurable.hpp"

#include <cstdint>
#include <memory>
#include <string>

class Trajectory : public Configurable {
public:
    explicit Trajectory(const std::string& id) : Configurable(id) {}

    std::string class_name() const override;
    Parameters parameters() const override;
    void configure(const Parameters& parameters, const Registry& registry) override;

    /// The value at the absolute generation for the population index.
    virtual double value(uint64_t generation, uint64_t population_index) const = 0;
};

using TrajectoryPtr = std::shared_ptr<Trajectory>;

#endif
