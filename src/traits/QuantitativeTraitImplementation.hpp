#ifndef VARSK_TRAITS_QUANTITATIVETRAITIMPLEMENTATION_HPP
#define VARSK_TRAITS_QUANTITATIVETRAITIMPLEMENTATION_HPP

// The concrete quantitative traits: composites that delegate by population or generation,
// the additive QTL trait with its effect generator, expression traits over other traits,
// the alternating 0/1 pattern and the single-locus fitness model.

#include "genome/Locus.hpp"
#include "random/Random.hpp"
#include "traits/QuantitativeTrait.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace mu {
class Parser;
}

/// Stores another trait's values under this id, choosing the member by population index.
class QuantitativeTrait_PopulationComposite : public QuantitativeTrait {
public:
    explicit QuantitativeTrait_PopulationComposite(const std::string &id) : QuantitativeTrait(id) {}

    std::string class_name() const override { return "QuantitativeTrait_PopulationComposite"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    /// Checks the member count against the run's population count.
    void initialize(const StartupContext &context) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;
    std::vector<std::string> member_traits() const override;

    using QuantitativeTrait::calculate_trait_values;
    void calculate_trait_values(const PopulationDataPtr &population_data) const override;

private:
    QuantitativeTraitPtrs quantitative_traits_; ///< element i serves population index i
};

/// Stores another trait's values under this id, choosing the member by generation: the one
/// with the greatest starting generation not after the current one.
class QuantitativeTrait_GenerationComposite : public QuantitativeTrait {
public:
    explicit QuantitativeTrait_GenerationComposite(const std::string &id) : QuantitativeTrait(id) {}

    std::string class_name() const override { return "QuantitativeTrait_GenerationComposite"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;
    std::vector<std::string> member_traits() const override;

    using QuantitativeTrait::calculate_trait_values;
    void calculate_trait_values(const PopulationDataPtr &population_data) const override;

private:
    std::map<uint64_t, QuantitativeTraitPtr> quantitative_traits_; ///< first generation -> trait
};

/// One QTL: a locus and the trait contributions of 0, 1 and 2 copies of allele 1.
struct QTLEffect {
    QTLEffect();
    QTLEffect(const Locus &locus, const std::vector<double> &effects);
    /// Reads "locus_id e0 e1 e2" and copies the registered locus.
    QTLEffect(const std::string &configuration_text, const Configurable::Registry &registry);

    /// "locus_id e0 e1 e2", numbers in the default stream format.
    std::string configuration() const;

    Locus locus;                 ///< the QTL position
    std::vector<double> effects; ///< exactly three: e0, e1, e2
};

using QTLEffects = std::vector<QTLEffect>;

/// Draws QTL effects for every locus of a locus list: additive effect a from one
/// distribution (sign optionally random), dominance h from another; effects 0, (1+h)a, 2a.
class QTLEffectGenerator : public Configurable {
public:
    explicit QTLEffectGenerator(const std::string &id) : Configurable(id) {}

    std::string class_name() const override { return "QTLEffectGenerator"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

    /// Appends one effect per locus of the list, in list order.
    void generate_qtl_effects(QTLEffects &effects) const;

private:
    LocusListPtr locus_list_;
    Random::DistributionPtr effect_size_distribution_;
    Random::DistributionPtr dominance_distribution_;
    bool random_effect_sign_ = false;
};

using QTLEffectGeneratorPtr = std::shared_ptr<QTLEffectGenerator>;

/// The additive trait: the sum over QTL of the effect of each organism's allele count,
/// plus an optional normal environmental deviation.
class QuantitativeTrait_IndependentLoci : public QuantitativeTrait {
public:
    /// The QTL record of the first such trait declared.
    static constexpr const char *qtl_file_name = "qt_independent_loci.qtl.txt";
    /// "qt_independent_loci_ID.qtl.txt": the QTL record of any other such trait of the run.
    static std::string own_qtl_file_name(const std::string &id);
    /// Gives every trait of the kind among the objects (in declaration order) its QTL record:
    /// the first keeps qtl_file_name, each later one, and every trait whose id is among
    /// own_file_ids, its own_qtl_file_name.
    static void assign_qtl_file_names(const std::vector<ConfigurablePtr> &objects,
                                      const std::set<std::string> &own_file_ids);

    explicit QuantitativeTrait_IndependentLoci(const std::string &id) : QuantitativeTrait(id) {}
    /// A trait built in code: the effects become its explicit QTL.
    QuantitativeTrait_IndependentLoci(const std::string &id, const QTLEffects &qtl_effects,
                                      double environmental_variance);

    std::string class_name() const override { return "QuantitativeTrait_IndependentLoci"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    /// Draws the generated QTL, fills the locus set, sets up the noise and writes the QTL file.
    void initialize(const StartupContext &context) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

    using QuantitativeTrait::calculate_trait_values;
    void calculate_trait_values(const PopulationDataPtr &population_data) const override;
    std::unique_ptr<OrganismSums> organism_sums(const GenotypeMap &genotypes,
                                                uint64_t population_size) const override;

    /// Explicit QTL first, then the generated ones.
    const QTLEffects &qtl_effects() const { return qtl_effects_; }
    /// The file initialize writes the QTL into, in the output directory.
    const std::string &qtl_record_file_name() const { return qtl_record_file_name_; }
    void set_qtl_record_file_name(const std::string &file_name) {
        qtl_record_file_name_ = file_name;
    }

private:
    QTLEffects qtl_effects_;
    uint64_t explicit_qtl_count_ = 0; ///< leading effects that came from "qtl" lines
    std::string qtl_record_file_name_ = qtl_file_name;   ///< where initialize writes the QTL
    double environmental_variance_ = 0;                  ///< 0 or less: no environmental deviation
    Random::DistributionPtr environmental_distribution_; ///< null without deviation
    std::vector<QTLEffectGeneratorPtr> qtl_effect_generators_;
};

/// Evaluates an arithmetic expression organism by organism over other traits' values.
class QuantitativeTrait_Expression : public QuantitativeTrait {
public:
    struct Assignment {
        std::string variable;              ///< name used in the expression
        std::string quantitative_trait_id; ///< trait whose values the name takes
    };

    explicit QuantitativeTrait_Expression(const std::string &id);
    ~QuantitativeTrait_Expression() override;

    std::string class_name() const override { return "QuantitativeTrait_Expression"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    std::vector<std::string> quantitative_traits_used() const override;

    using QuantitativeTrait::calculate_trait_values;
    void calculate_trait_values(const PopulationDataPtr &population_data) const override;

private:
    std::vector<Assignment> assignments_;
    std::string expression_;
    std::shared_ptr<mu::Parser> parser_;                   ///< created at configuration
    std::shared_ptr<std::vector<double>> variable_values_; ///< one slot per assignment

    /// A parser of the expression with its own slots, for one range of organisms evaluated
    /// on another thread (a parser is not to be shared between threads).
    struct RangeParser {
        std::shared_ptr<mu::Parser> parser;
        std::vector<double> slots;
    };
    mutable std::vector<std::shared_ptr<RangeParser>> range_parsers_; ///< made when first needed
};

/// 0 for the first organism, 1 for the second, 0 for the third, and so on.
class QuantitativeTrait_Alternator : public QuantitativeTrait {
public:
    explicit QuantitativeTrait_Alternator(const std::string &id) : QuantitativeTrait(id) {}

    std::string class_name() const override { return "QuantitativeTrait_Alternator"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}

    using QuantitativeTrait::calculate_trait_values;
    void calculate_trait_values(const PopulationDataPtr &population_data) const override;
};

/// Fitness w0, w1 or w2 by the allele count at one locus.
class QuantitativeTrait_SingleLocusFitness : public QuantitativeTrait {
public:
    explicit QuantitativeTrait_SingleLocusFitness(const std::string &id);

    std::string class_name() const override { return "QuantitativeTrait_SingleLocusFitness"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

    using QuantitativeTrait::calculate_trait_values;
    void calculate_trait_values(const PopulationDataPtr &population_data) const override;

private:
    Locus locus_;
    std::vector<double> w_; ///< fitness of allele counts 0, 1, 2
};

#endif
