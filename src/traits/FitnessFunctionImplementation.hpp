#ifndef VARSK_TRAITS_FITNESSFUNCTIONIMPLEMENTATION_HPP
#define VARSK_TRAITS_FITNESSFUNCTIONIMPLEMENTATION_HPP

// Fitness functions: traits whose values weight the choice of parents. Trivial gives every
// organism 1, Optimum rewards closeness of another trait to an optimum, TruncationSelection
// gives 1 to the selected tail of another trait and 0 to everybody else.

#include "traits/QuantitativeTrait.hpp"

#include <cstdint>
#include <string>

class FitnessFunction_Trivial : public QuantitativeTrait {
public:
    explicit FitnessFunction_Trivial(const std::string &id) : QuantitativeTrait(id) {}

    std::string class_name() const override { return "FitnessFunction_Trivial"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}

    using QuantitativeTrait::calculate_trait_values;
    void calculate_trait_values(const PopulationDataPtr &population_data) const override;
};

/// Gaussian form exp(-((x - optimum) / width)^2 / 2), or radius form
/// (1 - min(|x - optimum| / radius, 1))^power.
class FitnessFunction_Optimum : public QuantitativeTrait {
public:
    explicit FitnessFunction_Optimum(const std::string &id) : QuantitativeTrait(id) {}

    std::string class_name() const override { return "FitnessFunction_Optimum"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;

    std::vector<std::string> quantitative_traits_used() const override {
        return {quantitative_trait_id_};
    }

    using QuantitativeTrait::calculate_trait_values;
    void calculate_trait_values(const PopulationDataPtr &population_data) const override;

private:
    std::string quantitative_trait_id_; ///< computed earlier in the same generation
    double optimum_ = 0;
    double radius_ = 0;          ///< > 0 in the radius form
    double power_ = 0;           ///< >= 0 in the radius form
    double gaussian_width_ = -1; ///< -1: the radius form is used
};

/// 1 for organisms at or beyond a threshold of another trait, else 0. The threshold is the
/// k-th largest (lower tail: smallest) value, k = floor(n * proportion); ties are selected.
class FitnessFunction_TruncationSelection : public QuantitativeTrait {
public:
    explicit FitnessFunction_TruncationSelection(const std::string &id) : QuantitativeTrait(id) {}

    std::string class_name() const override { return "FitnessFunction_TruncationSelection"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    std::vector<std::string> quantitative_traits_used() const override {
        return {quantitative_trait_id_};
    }

    using QuantitativeTrait::calculate_trait_values;
    /// Needs every population at once: one threshold may serve them all.
    void calculate_trait_values(const PopulationDataPtrs &population_datas) const override;

private:
    double threshold(const PopulationData &population_data) const;
    void store_selection(const PopulationData &population_data, double threshold) const;

    std::string quantitative_trait_id_;
    double proportion_selected_ = 0; ///< in [0, 1]
    bool lower_tail_ = false;
    bool single_threshold_ = false;
    uint64_t single_threshold_population_index_ = 0; ///< from 0
    bool ignore_zero_ = false;
};

#endif
