#ifndef VARSK_DEMOGRAPHY_TRAJECTORYIMPLEMENTATION_HPP
#define VARSK_DEMOGRAPHY_TRAJECTORYIMPLEMENTATION_HPP

// The configurable trajectory kinds: three closed forms (constant, linear, exponential) and two
// composites that delegate to member trajectories by generation or by population index.

#include "demography/Trajectory.hpp"

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

/// The same value for every generation and population.
class Trajectory_Constant : public Trajectory {
public:
    explicit Trajectory_Constant(const std::string &id, double value = 0)
        : Trajectory(id), value_(value) {}

    std::string class_name() const override { return "Trajectory_Constant"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    double value(uint64_t generation, uint64_t population_index) const override;

private:
    double value_; ///< the constant
};

/// intercept + slope × generation, given either directly or by two points; not clamped
/// outside the points.
class Trajectory_Linear : public Trajectory {
public:
    /// Marks a line that was not given by two points.
    static constexpr uint64_t no_generation = std::numeric_limits<uint64_t>::max();

    explicit Trajectory_Linear(const std::string &id, double slope = 0, double intercept = 0)
        : Trajectory(id), slope_(slope), intercept_(intercept) {}

    std::string class_name() const override { return "Trajectory_Linear"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    double value(uint64_t generation, uint64_t population_index) const override;

private:
    double slope_;                              ///< change per generation
    double intercept_;                          ///< value at generation 0
    uint64_t begin_generation_ = no_generation; ///< first point, when given by points
    uint64_t end_generation_ = no_generation;   ///< second point, when given by points
    double begin_value_ = 0;
    double end_value_ = 0;
};

/// value_begin × e^(rate × (generation − generation_begin)); undefined before generation_begin.
class Trajectory_Exponential : public Trajectory {
public:
    explicit Trajectory_Exponential(const std::string &id, uint64_t generation_begin = 0,
                                    double value_begin = 0, double rate = 0)
        : Trajectory(id), generation_begin_(generation_begin), value_begin_(value_begin),
          rate_(rate) {}

    std::string class_name() const override { return "Trajectory_Exponential"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    double value(uint64_t generation, uint64_t population_index) const override;

private:
    uint64_t generation_begin_; ///< first generation with a value
    double value_begin_;        ///< value at generation_begin
    double rate_;               ///< growth rate per generation
};

/// From each listed generation on, the member trajectory of that generation answers, with the
/// unchanged absolute generation.
class Trajectory_GenerationComposite : public Trajectory {
public:
    explicit Trajectory_GenerationComposite(const std::string &id) : Trajectory(id) {}

    std::string class_name() const override { return "Trajectory_GenerationComposite"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;
    double value(uint64_t generation, uint64_t population_index) const override;

private:
    std::map<uint64_t, TrajectoryPtr> trajectories_; ///< first generation -> member
};

/// Member i answers for population index i.
class Trajectory_PopulationComposite : public Trajectory {
public:
    explicit Trajectory_PopulationComposite(const std::string &id) : Trajectory(id) {}

    std::string class_name() const override { return "Trajectory_PopulationComposite"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    /// Checks the member count against the run's population count.
    void initialize(const StartupContext &context) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;
    double value(uint64_t generation, uint64_t population_index) const override;

private:
    std::vector<TrajectoryPtr> trajectories_; ///< element i serves population index i
};

#endif
