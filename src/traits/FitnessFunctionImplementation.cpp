/*
 * Computes fitness values per organism and stores them in each population's trait_values under the
 * object's own id, like any other trait. The optimum and truncation forms first read the stored
 * values of the trait named in configure(), so that trait must be computed before them. The
 * optimum form maps each value on its own, which lets blocks run in parallel. The truncation form
 * works in two passes over all populations: it finds the thresholds, then marks each organism 1 or
 * 0.
 */
#include "traits/FitnessFunctionImplementation.hpp"

#include "core/Threads.hpp"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// Used for error messages only: a default stream keeps six significant digits, so 0.12345678 reads
// 0.123457.
std::string number_text(double value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

// Must run before the result is stored, because the assignment through operator[] would replace
// the values already held under that id.
void check_id_unused(const PopulationData &population_data, const std::string &id) {
    if (population_data.trait_values->count(id))
        throw std::runtime_error(
            "[QuantitativeTrait::calculate_trait_values()] Quantitative trait id already used.");
}

} // namespace

// ---- FitnessFunction_Trivial ----

void FitnessFunction_Trivial::calculate_trait_values(
    const PopulationDataPtr &population_data) const {
    (*population_data->trait_values)[object_id()] =
        std::make_shared<DataVector>(static_cast<size_t>(population_data->population_size), 1.0);
}

// ---- FitnessFunction_Optimum ----

Parameters FitnessFunction_Optimum::parameters() const {
    Parameters result;
    result.insert_name_value("quantitative_trait", quantitative_trait_id_);
    result.insert_name_value("optimum", optimum_);
    // -1 marks the radius form. There both numbers go into one value separated by a space, which
    // configure() splits again with value_vector; lexical_cast keeps enough digits to read the
    // same doubles back.
    if (gaussian_width_ != -1)
        result.insert_name_value("gaussian_width", gaussian_width_);
    else
        result.insert_name_value("radius:power", boost::lexical_cast<std::string>(radius_) + " " +
                                                     boost::lexical_cast<std::string>(power_));
    return result;
}

void FitnessFunction_Optimum::configure(const Parameters &parameters, const Registry &) {
    const bool has_radius_power = parameters.count("radius:power") > 0;
    const bool has_gaussian_width = parameters.count("gaussian_width") > 0;
    // Equal flags mean that both forms or neither were given, so one comparison rejects both
    // cases.
    if (has_radius_power == has_gaussian_width)
        throw std::runtime_error("[FitnessFunction_Optimum] Exactly one of radius:power or "
                                 "gaussian_width must be specified.");
    quantitative_trait_id_ = parameters.value<std::string>("quantitative_trait");
    optimum_ = parameters.value<double>("optimum");
    if (has_gaussian_width) {
        gaussian_width_ = parameters.value<double>("gaussian_width");
        // A width of 0 divides by zero, and -1 would silently switch to the radius form; any
        // other width, negative ones included, gives the same curve as its absolute value.
        if (gaussian_width_ == 0 || gaussian_width_ == -1 || !std::isfinite(gaussian_width_))
            throw std::runtime_error("[FitnessFunction_Optimum] Invalid gaussian_width: " +
                                     number_text(gaussian_width_));
        radius_ = 0;
        power_ = 0;
        return;
    }
    const std::vector<double> radius_power = parameters.value_vector<double>("radius:power");
    if (radius_power.size() != 2)
        throw std::runtime_error("[FitnessFunction_Optimum] Invalid specification of "
                                 "radius:power.");
    // Selects the radius form in parameters() and calculate_trait_values(), also when an earlier
    // call had set a width.
    gaussian_width_ = -1;
    radius_ = radius_power[0];
    power_ = radius_power[1];
    // Radius 0 divides by zero; a negative power gives infinite fitness at the radius.
    if (!(radius_ > 0))
        throw std::runtime_error("[FitnessFunction_Optimum] Invalid radius: " +
                                 number_text(radius_));
    // The negated comparison also rejects NaN, as does the one for the radius. Power 0 is allowed
    // and gives fitness 1 at every distance, since pow(0, 0) is 1.
    if (!(power_ >= 0))
        throw std::runtime_error("[FitnessFunction_Optimum] Invalid power: " + number_text(power_));
}

void FitnessFunction_Optimum::calculate_trait_values(
    const PopulationDataPtr &population_data) const {
    const DataVector &x = *population_data->trait_values->get(quantitative_trait_id_);
    auto fitness = std::make_shared<DataVector>(x.size());
    DataVector &w = *fitness;
    // Each organism's value depends on its trait value alone: blocks run on all threads.
    Threads::parallel_ranges(x.size(), 8192, [&](size_t begin, size_t end) {
        if (gaussian_width_ != -1) {
            for (size_t k = begin; k < end; ++k) {
                // With optimum 10 and width 2, a value of 13 gives z = 1.5 and fitness
                // exp(-1.125), about 0.325.
                const double z = (x[k] - optimum_) / gaussian_width_;
                w[k] = std::exp(-0.5 * z * z);
            }
        } else {
            for (size_t k = begin; k < end; ++k) {
                // The distance is capped at 1 so that the base of pow never goes below 0, where a
                // fractional power would give NaN. With optimum 10, radius 4 and power 2, a value
                // of 13 gives d = 0.75 and fitness 0.0625; from 14 upwards it is 0.
                const double d = std::min(std::fabs(x[k] - optimum_) / radius_, 1.0);
                w[k] = std::pow(1 - d, power_);
            }
        }
    });
    (*population_data->trait_values)[object_id()] = fitness;
}

// ---- FitnessFunction_TruncationSelection ----

Parameters FitnessFunction_TruncationSelection::parameters() const {
    Parameters result;
    result.insert_name_value("quantitative_trait", quantitative_trait_id_);
    result.insert_name_value("proportion_selected", proportion_selected_);
    if (lower_tail_)
        result.insert_name_value("lower_tail", lower_tail_);
    if (ignore_zero_)
        result.insert_name_value("ignore_zero", ignore_zero_);
    // Populations count from 1 in the configuration and from 0 in the field, so this undoes the
    // subtraction in configure().
    if (single_threshold_)
        result.insert_name_value("single_threshold_population",
                                 single_threshold_population_index_ + 1);
    return result;
}

void FitnessFunction_TruncationSelection::configure(const Parameters &parameters,
                                                    const Registry &) {
    quantitative_trait_id_ = parameters.value<std::string>("quantitative_trait");
    proportion_selected_ = parameters.value<double>("proportion_selected");
    // Both ends are allowed, and the negated form rejects NaN as well.
    if (!(proportion_selected_ >= 0 && proportion_selected_ <= 1))
        throw std::runtime_error(
            "[FitnessFunction_TruncationSelection] Invalid proportion_selected: " +
            number_text(proportion_selected_));
    lower_tail_ = parameters.value<bool>("lower_tail", false);
    single_threshold_ = parameters.count("single_threshold_population") > 0;
    single_threshold_population_index_ = 0;
    if (single_threshold_) {
        // Read as a signed number so that 0 and negative input reach the check below instead of
        // wrapping to a huge index. There is no upper check here, because the number of
        // populations is known only in calculate_trait_values().
        const long long population = parameters.value<long long>("single_threshold_population");
        if (population < 1)
            throw std::runtime_error(
                "[FitnessFunction_TruncationSelection] Invalid single_threshold_population " +
                std::to_string(population) + ": populations count from 1.");
        single_threshold_population_index_ = static_cast<uint64_t>(population - 1);
    }
    ignore_zero_ = parameters.value<bool>("ignore_zero", false);
}

// Returns the trait value at the edge of the selected tail. It works on a copy, since nth_element
// reorders its input while the stored trait must keep one value per organism in place.
double FitnessFunction_TruncationSelection::threshold(const PopulationData &population_data) const {
    const DataVector &trait = *population_data.trait_values->get(quantitative_trait_id_);
    std::vector<double> values;
    values.reserve(trait.size());
    for (double x : trait) {
        // Partial sorting needs an ordering; NaN has none.
        if (std::isnan(x))
            throw std::runtime_error("[FitnessFunction_TruncationSelection " + object_id() +
                                     "] Trait " + quantitative_trait_id_ +
                                     " has a value that is not a number.");
        // Ignored zeros are left out before counting, so the proportion refers to the remaining
        // organisms only.
        if (!(ignore_zero_ && x == 0))
            values.push_back(x);
    }
    // Reached for a population without organisms, or when every value is an ignored zero. Without
    // the throw, values.size() - 1 below would wrap around.
    if (values.empty())
        throw std::runtime_error("[FitnessFunction_TruncationSelection " + object_id() +
                                 "] Empty trait values.");
    // Ten values and proportion 0.25 give k = 2 and i = 1, the second value from the selected end.
    // When k is 0, i stays 0, so even proportion 0 selects the most extreme value and its ties.
    const size_t k =
        static_cast<size_t>(std::floor(static_cast<double>(values.size()) * proportion_selected_));
    const size_t i = std::min(k > 0 ? k - 1 : 0, values.size() - 1);
    // nth_element puts at position i the value a full sort would put there, without sorting the
    // rest. The order is ascending for the lower tail and descending otherwise, so i counts from
    // the selected end in both cases.
    if (lower_tail_)
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(i),
                         values.end());
    else
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(i),
                         values.end(), std::greater<double>());
    return values[i];
}

void FitnessFunction_TruncationSelection::store_selection(const PopulationData &population_data,
                                                          double threshold) const {
    check_id_unused(population_data, object_id());
    const DataVector &trait = *population_data.trait_values->get(quantitative_trait_id_);
    auto fitness = std::make_shared<DataVector>(trait.size());
    DataVector &w = *fitness;
    for (size_t k = 0; k < trait.size(); ++k) {
        const double x = trait[k];
        // The comparison includes the threshold, so ties can select more than the proportion: for
        // 5, 4, 4, 1 and proportion 0.5 the threshold is 4 and three organisms get 1.
        const bool selected = lower_tail_ ? x <= threshold : x >= threshold;
        // Zeros need their own test here, because a zero left out of the threshold can still lie
        // beyond it, for example in the lower tail with threshold 2.
        w[k] = selected && !(ignore_zero_ && x == 0) ? 1 : 0;
    }
    (*population_data.trait_values)[object_id()] = fitness;
}

void FitnessFunction_TruncationSelection::calculate_trait_values(
    const PopulationDataPtrs &population_datas) const {
    // A configured population 3 is index 2, so with only two populations everybody gets 1.
    if (single_threshold_ && single_threshold_population_index_ >= population_datas.size()) {
        // The population that sets the threshold does not exist (yet): no selection.
        for (const PopulationDataPtr &data : population_datas) {
            check_id_unused(*data, object_id());
            (*data->trait_values)[object_id()] =
                std::make_shared<DataVector>(static_cast<size_t>(data->population_size), 1.0);
        }
        return;
    }
    // All thresholds are found before anything is stored, so a population with NaN or no usable
    // values throws while no fitness has been written yet.
    std::vector<double> thresholds;
    thresholds.reserve(population_datas.size());
    if (single_threshold_) {
        // Only the population that sets the threshold is checked for NaN here; in the others a NaN
        // fails the comparison in store_selection() and gets 0.
        const double shared =
            threshold(*population_datas[static_cast<size_t>(single_threshold_population_index_)]);
        thresholds.assign(population_datas.size(), shared);
    } else {
        for (const PopulationDataPtr &data : population_datas)
            thresholds.push_back(threshold(*data));
    }
    for (size_t p = 0; p < population_datas.size(); ++p)
        store_selection(*population_datas[p], thresholds[p]);
}
