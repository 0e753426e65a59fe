/*
 * Supplies the defaults a trait falls back on. Methods that a derived class leaves out print a
 * warning to standard error and return an empty or nominal result instead of failing. The overload
 * for a whole generation does real work: it passes populations one by one to the derived class's
 * overload for a single population.
 */
#include "traits/QuantitativeTrait.hpp"

#include <iostream>
#include <stdexcept>

std::string QuantitativeTrait::class_name() const {
    std::cerr << "[QuantitativeTrait] Warning: virtual class_name() has not been defined in "
                 "derived class.\n";
    return "QuantitativeTrait";
}

Parameters QuantitativeTrait::parameters() const {
    std::cerr << "[QuantitativeTrait] Warning: virtual parameters() has not been defined in "
                 "derived class.\n";
    return Parameters();
}

void QuantitativeTrait::configure(const Parameters&, const Registry&) {
    std::cerr << "[QuantitativeTrait] Warning: virtual configure() has not been defined in "
                 "derived class.\n";
}

void QuantitativeTrait::calculate_trait_values(const PopulationDataPtr&) const {
    std::cerr << "[QuantitativeTrait] Warning: virtual calculate_trait_values(PopulationData) has "
                 "not been defined in derived class.\n";
}

void QuantitativeTrait::calculate_trait_values(const PopulationDataPtrs& population_datas) const {
    for (const PopulationDataPtr& data : population_datas) {
        // Tested before computing, because a derived class that assigns by id would silently
        // overwrite the earlier values.
        if (data->trait_values->count(object_id()))
            throw std::runtime_error(
                "[QuantitativeTrait::calculate_trait_values()] Quantitative trait id already used.");
        calculate_trait_values(data);
    }
}
