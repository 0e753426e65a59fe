#ifndef VARSK_MUTATION_MUTATIONGENERATOR_HPP
#define VARSK_MUTATION_MUTATIONGENERATOR_HPP

// Draws the mutation events of a newly created population: which organism, which chromosome
// of which pair, where, and the new allele. The base kind never mutates.

#include "core/Configurable.hpp"
#include "genome/Locus.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Population;

class MutationGenerator : public Configurable {
public:
    struct MutationInfo {
        uint64_t organism_index = 0;      ///< organism in its population
        Locus locus{"id_dummy", 0, 0};    ///< its chromosome pair index selects the pair
        bool which = false;               ///< false: first chromosome of the pair; true: second
        uint32_t value = 0;               ///< the new allele
    };
    using MutationInfos = std::vector<MutationInfo>;

    explicit MutationGenerator(const std::string& id) : Configurable(id) {}

    std::string class_name() const override { return "MutationGenerator"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters&, const Registry&) override {}

    virtual MutationInfos generate_mutations(const Population& population, uint64_t generation,
                                             uint64_t population_index) const;
};

using MutationGeneratorPtr = std::shared_ptr<MutationGenerator>;

#endif
