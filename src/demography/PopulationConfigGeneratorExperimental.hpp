#ifndef VARSK_DEMOGRAPHY_POPULATIONCONFIGGENERATOREXPERIMENTAL_HPP
#define VARSK_DEMOGRAPHY_POPULATIONCONFIGGENERATOREXPERIMENTAL_HPP

// A complete artificial-selection experiment with separate sexes from one block: founders, N
// generations of random mating in one population, then S generations of truncation selection
// on males in four lines, two selected for low and two for high values of a trait. Sex and the
// selected fathers are internal traits, which start-up adds to the run after initializing the
// generator; its mating entries name them.

#include "demography/PopulationConfigGenerator.hpp"

#include <cstdint>
#include <string>
#include <vector>

class PopulationConfigGenerator_TolvekExperiment : public PopulationConfigGenerator {
public:
    explicit PopulationConfigGenerator_TolvekExperiment(const std::string &id);

    /// The internal sex trait, a QuantitativeTrait_IndependentLoci; it replaces a trait of the
    /// same id, such as the one a configuration echo declares.
    static constexpr const char *sex_trait_id = "_male";

    std::string class_name() const override { return "PopulationConfigGenerator_TolvekExperiment"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    /// The selected trait, which the experiment's internal traits read.
    std::vector<std::string> quantitative_traits_used() const override {
        return {quantitative_trait_id_};
    }
    std::vector<Population::Config>
    population_configs(uint64_t generation,
                       const PopulationDataPtrs &population_datas) const override;

    /// The id of the trait selected on.
    const std::string &quantitative_trait_id() const { return quantitative_trait_id_; }
    /// The proportion of males each truncation keeps, in [0, 1].
    double proportion_selected() const { return proportion_selected_; }
    /// Whether the run also reports the internal traits.
    bool report_hidden() const { return report_hidden_; }

private:
    uint64_t population_size_founders_ = 0;  ///< generation 0
    uint64_t population_size_neutral_ = 0;   ///< generations 1 to N
    uint64_t population_size_replicate_ = 0; ///< each line, from generation N + 1 on
    uint64_t generation_count_neutral_ = 0;  ///< N
    uint64_t generation_count_selected_ = 0; ///< S
    std::string quantitative_trait_id_;      ///< the trait selected on
    double proportion_selected_ = 0;         ///< males kept by each truncation
    bool report_hidden_ = false;             ///< also report the internal traits
};

#endif
