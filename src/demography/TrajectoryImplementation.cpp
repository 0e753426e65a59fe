/*
 * Computes real values for a generation and, where it matters, a population index, from closed
 * formulas or by handing the request on to other trajectories. configure() fills the members,
 * parameters() reports them back under the names that configure() reads, and value() works only
 * from what configure() stored. The two composites fetch their children from the registry by id,
 * so value() may pass through several nested composites before a formula is reached. Bad input and
 * undefined requests end in a std::runtime_error, some during configuration and some only when a
 * value is asked for.
 */
#include "demography/TrajectoryImplementation.hpp"

#include "core/NumberText.hpp"
#include "core/StartupContext.hpp"
#include "core/ValueText.hpp"

#include <cmath>
#include <sstream>
#include <stdexcept>

// ---- Trajectory_Constant ----

Parameters Trajectory_Constant::parameters() const {
    Parameters result;
    result.insert_name_value("value", value_);
    return result;
}

void Trajectory_Constant::configure(const Parameters &parameters, const Registry &) {
    value_ = parameters.value<double>("value");
}

double Trajectory_Constant::value(uint64_t, uint64_t) const { return value_; }

// ---- Trajectory_Linear ----

namespace {

/// Reads "generation value" of a line point; anything else is refused with the parameter name.
void read_point(const Parameters &parameters, const std::string &name, uint64_t &generation,
                double &point_value) {
    const std::string text = parameters.value<std::string>(name);
    const std::vector<std::string> words = value_text::words(text);
    // The word count is tested first, so words[0] and words[1] exist by the time they are read. A
    // text such as "100 1000" passes, while a lone "100" is refused.
    if (words.size() != 2 || !value_text::read_unsigned(words[0], generation) ||
        !value_text::read_double(words[1], point_value))
        throw std::runtime_error("[Trajectory_Linear] Invalid " + name +
                                 " (expected a generation and a value): " + text);
}

// Writes a point in the same "generation value" order that read_point expects.
std::string point_text(uint64_t generation, double point_value) {
    std::ostringstream os;
    os << generation << ' ' << exact_number::text(point_value);
    return os.str();
}

} // namespace

Parameters Trajectory_Linear::parameters() const {
    Parameters result;
    // no_generation marks a line given by slope and intercept. Otherwise the two points are
    // reported as they were configured, not the slope and intercept derived from them.
    if (begin_generation_ == no_generation) {
        result.insert_name_value("slope", slope_);
        result.insert_name_value("intercept", intercept_);
    } else {
        result.insert_name_value("begin:value", point_text(begin_generation_, begin_value_));
        result.insert_name_value("end:value", point_text(end_generation_, end_value_));
    }
    return result;
}

void Trajectory_Linear::configure(const Parameters &parameters, const Registry &) {
    // The presence of begin:value selects the two-point form; end:value is then read as well, and
    // slope and intercept parameters are ignored.
    if (parameters.count("begin:value")) {
        read_point(parameters, "begin:value", begin_generation_, begin_value_);
        read_point(parameters, "end:value", end_generation_, end_value_);
        // Equal generations would make the divisor of the slope zero.
        if (begin_generation_ == end_generation_)
            throw std::runtime_error("[Trajectory_Linear] begin and end generations are equal: " +
                                     std::to_string(begin_generation_));
        // The difference is taken as signed so that the points may be given in either order.
        const auto generation_difference =
            static_cast<int64_t>(end_generation_ - begin_generation_);
        // Points "100 1000" and "200 3000" give 2000 / 100 = 20. In reverse order the unsigned
        // difference wraps, the cast turns it into -100, and -2000 / -100 is again 20.
        slope_ = (end_value_ - begin_value_) / static_cast<double>(generation_difference);
        // Moves the line back to generation 0, since value() counts from there: 1000 - 20 * 100 =
        // -1000 for the points above.
        intercept_ = begin_value_ - slope_ * static_cast<double>(begin_generation_);
    } else {
        slope_ = parameters.value<double>("slope");
        intercept_ = parameters.value<double>("intercept");
        // Clears points left by an earlier configure(), so that parameters() reports the slope
        // form.
        begin_generation_ = end_generation_ = no_generation;
    }
}

// The line is not cut off at the configured points: with slope 20 and intercept -1000, generation
// 150 gives 2000, and generation 0 gives -1000.
double Trajectory_Linear::value(uint64_t generation, uint64_t) const {
    return intercept_ + slope_ * static_cast<double>(generation);
}

// ---- Trajectory_Exponential ----

Parameters Trajectory_Exponential::parameters() const {
    Parameters result;
    result.insert_name_value("generation_begin", generation_begin_);
    result.insert_name_value("value_begin", value_begin_);
    result.insert_name_value("rate", rate_);
    return result;
}

void Trajectory_Exponential::configure(const Parameters &parameters, const Registry &) {
    generation_begin_ = parameters.value<uint64_t>("generation_begin");
    value_begin_ = parameters.value<double>("value_begin");
    rate_ = parameters.value<double>("rate");
}

double Trajectory_Exponential::value(uint64_t generation, uint64_t) const {
    // Besides refusing earlier generations, this keeps the unsigned subtraction below from
    // wrapping to a huge number.
    if (generation < generation_begin_)
        throw std::runtime_error("[Trajectory_Exponential] Undefined at generation " +
                                 std::to_string(generation));
    // The rate is continuous, per generation: from 1000 at generation 100 with rate 0.01,
    // generation 200 gives 1000 * e, about 2718. A negative rate shrinks the value.
    return value_begin_ * std::exp(rate_ * static_cast<double>(generation - generation_begin_));
}

// ---- Trajectory_GenerationComposite ----

Parameters Trajectory_GenerationComposite::parameters() const {
    Parameters result;
    // Entries come out by ascending generation, whatever order they were configured in.
    for (const auto &[generation, trajectory] : trajectories_)
        result.insert_name_value("generation:trajectory",
                                 std::to_string(generation) + ' ' + trajectory->object_id());
    return result;
}

void Trajectory_GenerationComposite::configure(const Parameters &parameters,
                                               const Registry &registry) {
    trajectories_.clear();
    for (const std::string &text : parameters.values("generation:trajectory")) {
        const std::vector<std::string> words = value_text::words(text);
        uint64_t generation = 0;
        if (words.size() != 2 || !value_text::read_unsigned(words[0], generation))
            throw std::runtime_error("[Trajectory_GenerationComposite] Invalid "
                                     "generation:trajectory (expected a generation and a "
                                     "trajectory id): " +
                                     text);
        // A generation given twice keeps the later trajectory.
        trajectories_[generation] = registry.get<Trajectory>(words[1]);
    }
}

// parameters() names the children only by id, so their own configurations are written here, with
// the same ids_written set handed on to each.
void Trajectory_GenerationComposite::write_child_configurations(
    std::ostream &os, std::set<std::string> &ids_written) const {
    for (const auto &entry : trajectories_)
        entry.second->write_configuration(os, ids_written);
}

double Trajectory_GenerationComposite::value(uint64_t generation, uint64_t population_index) const {
    if (trajectories_.empty())
        throw std::runtime_error("[Trajectory_GenerationComposite] Initialization error: no "
                                 "trajectories.\nCheck parameter name: generation:trajectory");
    // An entry at generation 0 guarantees that upper_bound() never returns begin(), so stepping
    // back one entry is valid for every generation.
    if (trajectories_.begin()->first != 0)
        throw std::runtime_error("[Trajectory_GenerationComposite] Initialization error: "
                                 "generation 0 not specified.");
    // The last entry whose generation is not greater than the requested one.
    auto it = trajectories_.upper_bound(generation);
    --it;
    // With entries at 0 and 100, generation 99 uses the first and 100 the second. The child
    // receives the absolute generation, not the time since its entry began.
    return it->second->value(generation, population_index);
}

// ---- Trajectory_PopulationComposite ----

Parameters Trajectory_PopulationComposite::parameters() const {
    Parameters result;
    std::vector<std::string> ids;
    for (const TrajectoryPtr &trajectory : trajectories_)
        ids.push_back(trajectory->object_id());
    result.insert_name_value_vector("trajectories", ids);
    return result;
}

void Trajectory_PopulationComposite::configure(const Parameters &parameters,
                                               const Registry &registry) {
    trajectories_.clear();
    // The position in the list is the population index, so reordering the ids reassigns the
    // trajectories.
    for (const std::string &id : parameters.value_vector<std::string>("trajectories"))
        trajectories_.push_back(registry.get<Trajectory>(id));
}

void Trajectory_PopulationComposite::initialize(const StartupContext &context) {
    // The count is compared only if the context has a population config generator; value() still
    // checks its index on every call.
    if (context.population_config_generator &&
        context.population_config_generator->population_count != trajectories_.size())
        throw std::runtime_error("[Trajectory_PopulationComposite] Trajectory count does not "
                                 "match population count.");
}

void Trajectory_PopulationComposite::write_child_configurations(
    std::ostream &os, std::set<std::string> &ids_written) const {
    for (const TrajectoryPtr &trajectory : trajectories_)
        trajectory->write_configuration(os, ids_written);
}

double Trajectory_PopulationComposite::value(uint64_t generation, uint64_t population_index) const {
    if (population_index >= trajectories_.size())
        throw std::runtime_error("[Trajectory_PopulationComposite] Bad population_index.");
    // The child gets the population index unchanged, so a nested composite can select by it again.
    return trajectories_[population_index]->value(generation, population_index);
}
