/*
 * Computes one value per organism and stores the vector in a population's trait_values under the
 * trait's id. The values come from effects summed over loci, an expression over other traits'
 * values, a fitness looked up by allele count, an alternating pattern, or a member trait picked by
 * population or generation. Configuration must come first, then initialization, which draws
 * generated effects and fills the summing trait's loci, then calculation. An expression reads
 * vectors that must already be in trait_values, so the order of the traits matters. Sums formed
 * while a population is made reach the calculation through genetic_values.
 */
#include "traits/QuantitativeTraitImplementation.hpp"

#include "core/NumberText.hpp"
#include "core/StartupContext.hpp"
#include "core/Threads.hpp"
#include "core/ValueText.hpp"

#include <muParser.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Genotype bytes outside 0-2 copies (allele values other than 0 and 1) have no effect to
// look up; they are refused rather than read past the three effects.
[[noreturn]] void throw_allele_count(const std::string &class_name, int count, const Locus &locus) {
    // The count is printed as a number together with its locus, so a bad genotype can be traced to
    // the column that holds it.
    std::ostringstream message;
    message << '[' << class_name << "] Allele count " << count << " out of range 0-2 at locus "
            << locus;
    throw std::runtime_error(message.str());
}

// Stores the composite's values: the member's own, computed unless already present.
void store_member_values(const std::string &composite_id, const QuantitativeTrait &member,
                         const PopulationDataPtr &data) {
    // Values already stored for the member are reused. Computing them again would replace them,
    // and a member with an environmental part would draw new noise, so its own entry and the
    // composite's could differ from what earlier traits read.
    TraitValueMap &trait_values = *data->trait_values;
    if (!trait_values.count(member.object_id()))
        member.calculate_trait_values(data);
    // Both ids end up pointing to one vector, not to two copies, so a change made in place under
    // one id would show under the other. The pointer is held in a local before operator[] can add
    // an entry to the same map.
    DataVectorPtr values = trait_values.get(member.object_id());
    trait_values[composite_id] = values;
}

} // namespace

// ---- QuantitativeTrait_PopulationComposite ----

Parameters QuantitativeTrait_PopulationComposite::parameters() const {
    Parameters result;
    // The ids are written in population order, which carries meaning: the position in this list is
    // the population index that the trait serves.
    std::vector<std::string> ids;
    for (const QuantitativeTraitPtr &trait : quantitative_traits_)
        ids.push_back(trait->object_id());
    result.insert_name_value_vector("quantitative_traits", ids);
    return result;
}

void QuantitativeTrait_PopulationComposite::configure(const Parameters &parameters,
                                                      const Registry &registry) {
    // Clearing first makes a second configuration replace the list; otherwise the new members
    // would be appended and the old ones would keep the low population indices.
    quantitative_traits_.clear();
    for (const std::string &id : parameters.value_vector<std::string>("quantitative_traits"))
        quantitative_traits_.push_back(registry.get<QuantitativeTrait>(id));
}

// Catches a wrong count at startup. With 3 populations and 2 traits, for example, the run would
// otherwise fail only when population 2 is calculated. Without a population generator there is no
// count to compare with, and the index check in calculate_trait_values remains.
void QuantitativeTrait_PopulationComposite::initialize(const StartupContext &context) {
    if (context.population_config_generator &&
        quantitative_traits_.size() != context.population_config_generator->population_count)
        throw std::runtime_error("[QuantitativeTrait_PopulationComposite] Quantitative trait "
                                 "count does not match population count.");
}

void QuantitativeTrait_PopulationComposite::write_child_configurations(
    std::ostream &os, std::set<std::string> &ids_written) const {
    for (const QuantitativeTraitPtr &trait : quantitative_traits_)
        trait->write_configuration(os, ids_written);
}

void QuantitativeTrait_PopulationComposite::calculate_trait_values(
    const PopulationDataPtr &population_data) const {
    // Valid indices run from 0 to size - 1, so two traits serve populations 0 and 1, and index 2
    // is refused before the vector is read.
    if (population_data->population_index >= quantitative_traits_.size())
        throw std::runtime_error("[QuantitativeTrait_PopulationComposite] Bad population_index.");
    store_member_values(
        object_id(), *quantitative_traits_[static_cast<size_t>(population_data->population_index)],
        population_data);
}

std::vector<std::string> QuantitativeTrait_PopulationComposite::member_traits() const {
    // A trait that serves several populations appears here once per position, so the result may
    // hold duplicates.
    std::vector<std::string> ids;
    for (const QuantitativeTraitPtr &trait : quantitative_traits_)
        ids.push_back(trait->object_id());
    return ids;
}

// ---- QuantitativeTrait_GenerationComposite ----

Parameters QuantitativeTrait_GenerationComposite::parameters() const {
    Parameters result;
    for (const auto &entry : quantitative_traits_)
        result.insert_name_value("generation:quantitative_trait",
                                 std::to_string(entry.first) + " " + entry.second->object_id());
    return result;
}

void QuantitativeTrait_GenerationComposite::configure(const Parameters &parameters,
                                                      const Registry &registry) {
    // The map is keyed by starting generation, so the order of the parameter lines does not
    // matter, and a second line for the same generation replaces the first: after "5 a" and "5 b",
    // trait b holds from generation 5.
    quantitative_traits_.clear();
    for (const std::string &value : parameters.values("generation:quantitative_trait")) {
        const std::vector<std::string> words = value_text::words(value);
        uint64_t generation = 0;
        // Exactly two words are accepted, an unsigned generation and a trait id, as in "10
        // qt_late"; a missing id, a further word or a generation that cannot be read is an error.
        if (words.size() != 2 || !value_text::read_unsigned(words[0], generation))
            throw std::runtime_error("[QuantitativeTrait_GenerationComposite] Invalid "
                                     "generation:quantitative_trait: " +
                                     value);
        quantitative_traits_[generation] = registry.get<QuantitativeTrait>(words[1]);
    }
}

void QuantitativeTrait_GenerationComposite::write_child_configurations(
    std::ostream &os, std::set<std::string> &ids_written) const {
    for (const auto &entry : quantitative_traits_)
        entry.second->write_configuration(os, ids_written);
}

void QuantitativeTrait_GenerationComposite::calculate_trait_values(
    const PopulationDataPtr &population_data) const {
    if (quantitative_traits_.empty())
        throw std::runtime_error("[QuantitativeTrait_GenerationComposite] Initialization error: "
                                 "no quantitative traits.Check parameter name: "
                                 "generation:quantitative_trait");
    // The key 0 is what makes the step back below valid: without it, a generation before the first
    // key would give begin(), which must not be decremented.
    if (!quantitative_traits_.count(0))
        throw std::runtime_error("[QuantitativeTrait_GenerationComposite] Initialization error: "
                                 "generation 0 not specified.");
    // Finds the first entry that starts after this generation; the one before it is in force. With
    // keys 0 and 10, generation 9 finds key 10 and steps back to 0, while generation 10 finds
    // end() and steps back to 10.
    auto it = quantitative_traits_.upper_bound(population_data->generation);
    --it; // key 0 exists, so some key is not greater than the generation
    store_member_values(object_id(), *it->second, population_data);
}

std::vector<std::string> QuantitativeTrait_GenerationComposite::member_traits() const {
    // Ids come in order of starting generation, and a trait used for two separate spans is listed
    // twice.
    std::vector<std::string> ids;
    for (const auto &entry : quantitative_traits_)
        ids.push_back(entry.second->object_id());
    return ids;
}

// ---- QTLEffect ----

QTLEffect::QTLEffect() : locus("id_dummy", 0, 0), effects(3, 0.0) {}

QTLEffect::QTLEffect(const Locus &locus, const std::vector<double> &effects)
    : locus(locus), effects(effects) {
    // The plain name effects means the constructor's parameter here, so this-> is needed to test
    // the member. The sums index effects[0] to effects[2] without a check of their own and rely on
    // this size.
    if (this->effects.size() != 3)
        throw std::runtime_error("[QTLEffect] Expected 3 effects, got " +
                                 std::to_string(this->effects.size()));
}

// Reads "locus_id e0 e1 e2", the effects being those of 0, 1 and 2 copies. The vector starts with
// three elements because the stream reads straight into them.
QTLEffect::QTLEffect(const std::string &configuration_text, const Configurable::Registry &registry)
    : effects(3, 0.0) {
    std::istringstream is(configuration_text);
    std::string id;
    std::string extra;
    // The last extraction must fail: "locus1 0 0.5 1" is accepted, while "locus1 0 0.5 1 2" leaves
    // a word over and is refused.
    if (!(is >> id >> effects[0] >> effects[1] >> effects[2]) || (is >> extra))
        throw std::runtime_error("[QTLEffect] Invalid qtl: " + configuration_text);
    locus = *registry.get<Locus>(id);
}

std::string QTLEffect::configuration() const {
    // Writes the four words in the order in which the text constructor reads them, so a written
    // qtl line can be configured again.
    std::ostringstream os;
    os << locus.object_id() << ' ' << exact_number::text(effects[0]) << ' '
       << exact_number::text(effects[1]) << ' ' << exact_number::text(effects[2]);
    return os.str();
}

// ---- QTLEffectGenerator ----

Parameters QTLEffectGenerator::parameters() const {
    Parameters result;
    if (locus_list_)
        result.insert_name_value("locus_list", locus_list_->object_id());
    if (effect_size_distribution_)
        result.insert_name_value("effect_size_distribution",
                                 effect_size_distribution_->object_id());
    // Written only when true. An absent value is configured as false, so leaving it out loses
    // nothing.
    if (random_effect_sign_)
        result.insert_name_value("random_effect_sign", random_effect_sign_);
    if (dominance_distribution_)
        result.insert_name_value("dominance_distribution", dominance_distribution_->object_id());
    return result;
}

void QTLEffectGenerator::configure(const Parameters &parameters, const Registry &registry) {
    locus_list_ = registry.get<LocusList>(parameters.value<std::string>("locus_list"));
    effect_size_distribution_ = registry.get<Random::Distribution>(
        parameters.value<std::string>("effect_size_distribution"));
    random_effect_sign_ = parameters.value<bool>("random_effect_sign", false);
    const std::string dominance_id = parameters.value("dominance_distribution", "");
    dominance_distribution_ = dominance_id.empty()
                                  ? Random::create_constant_distribution("id_dummy_zero", 0)
                                  : registry.get<Random::Distribution>(dominance_id);
}

void QTLEffectGenerator::write_child_configurations(std::ostream &os,
                                                    std::set<std::string> &ids_written) const {
    if (locus_list_)
        locus_list_->write_configuration(os, ids_written);
    if (effect_size_distribution_)
        effect_size_distribution_->write_configuration(os, ids_written);
    if (dominance_distribution_)
        dominance_distribution_->write_configuration(os, ids_written);
}

// Appends one effect per locus of the list and leaves what effects already holds, so several
// generators can fill one vector after another. The caller has to remove the results of an earlier
// run.
void QTLEffectGenerator::generate_qtl_effects(QTLEffects &effects) const {
    if (!locus_list_ || !effect_size_distribution_ || !dominance_distribution_)
        throw std::runtime_error("[QTLEffectGenerator] Generator " + object_id() +
                                 " is not configured.");
    for (const Locus &locus : *locus_list_) {
        // For one locus the draws come in the order size, sign, dominance, and the sign is drawn
        // only when random_effect_sign_ is set. Reordering them, or drawing a sign regardless,
        // would shift the random numbers that later draws receive.
        double a = effect_size_distribution_->random_value();
        if (random_effect_sign_ && Random::bernoulli(0.5))
            a = -a;
        const double h = dominance_distribution_->random_value();
        // Zero copies give 0 and two copies give 2a, with h moving the heterozygote from the
        // midpoint a. For a = 0.5, h = 0 gives 0, 0.5, 1; h = 1 gives 0, 1, 1 (dominant); h = -1
        // gives 0, 0, 1 (recessive).
        effects.emplace_back(locus, std::vector<double>{0, (1 + h) * a, 2 * a});
    }
}

// ---- QuantitativeTrait_IndependentLoci ----

QuantitativeTrait_IndependentLoci::QuantitativeTrait_IndependentLoci(const std::string &id,
                                                                     const QTLEffects &qtl_effects,
                                                                     double environmental_variance)
    : QuantitativeTrait(id), qtl_effects_(qtl_effects), explicit_qtl_count_(qtl_effects.size()),
      environmental_variance_(environmental_variance) {}

Parameters QuantitativeTrait_IndependentLoci::parameters() const {
    Parameters result;
    // Only the leading explicit effects are written. The ones behind them came from the
    // generators, which are written by id below and would produce their effects again; writing
    // both would count those loci twice on rereading.
    for (size_t i = 0; i < explicit_qtl_count_ && i < qtl_effects_.size(); ++i)
        result.insert_name_value("qtl", qtl_effects_[i].configuration());
    for (const QTLEffectGeneratorPtr &generator : qtl_effect_generators_)
        result.insert_name_value("qtl_effect_generator", generator->object_id());
    result.insert_name_value("environmental_variance", environmental_variance_);
    return result;
}

void QuantitativeTrait_IndependentLoci::configure(const Parameters &parameters,
                                                  const Registry &registry) {
    qtl_effects_.clear();
    for (const std::string &value : parameters.values("qtl"))
        qtl_effects_.emplace_back(value, registry);
    // Marks the boundary in qtl_effects_: the elements before this index come from the
    // configuration, and those that initialize appends come from generators. The count must be
    // taken before any generator runs.
    explicit_qtl_count_ = qtl_effects_.size();
    environmental_variance_ = parameters.value<double>("environmental_variance", 0);
    qtl_effect_generators_.clear();
    for (const std::string &id : parameters.values("qtl_effect_generator"))
        qtl_effect_generators_.push_back(registry.get<QTLEffectGenerator>(id));
}

std::string QuantitativeTrait_IndependentLoci::own_qtl_file_name(const std::string &id) {
    return "qt_independent_loci_" + id + ".qtl.txt";
}

// Gives one trait the shared file name and the others names built from their ids, so that they do
// not overwrite each other's records. It has to run before initialize, which writes the file. With
// traits A, B and C and own_file_ids holding A, A gets its own name, B the shared one and C its
// own.
void QuantitativeTrait_IndependentLoci::assign_qtl_file_names(
    const std::vector<ConfigurablePtr> &objects, const std::set<std::string> &own_file_ids) {
    bool first = true;
    for (const ConfigurablePtr &object : objects) {
        auto trait = std::dynamic_pointer_cast<QuantitativeTrait_IndependentLoci>(object);
        if (!trait)
            continue;
        // A trait listed here does not use up the shared name, so first stays as it is and the
        // next unlisted trait still gets it.
        if (own_file_ids.count(trait->object_id())) {
            trait->set_qtl_record_file_name(own_qtl_file_name(trait->object_id()));
            continue;
        }
        trait->set_qtl_record_file_name(first ? std::string(qtl_file_name)
                                              : own_qtl_file_name(trait->object_id()));
        first = false;
    }
}

void QuantitativeTrait_IndependentLoci::initialize(const StartupContext &context) {
    // Drop effects of an earlier initialization so that generated QTL are never doubled.
    qtl_effects_.resize(static_cast<size_t>(explicit_qtl_count_));
    // Generators run in configured order and append behind the explicit effects, which also fixes
    // the order in which the sums add them.
    for (const QTLEffectGeneratorPtr &generator : qtl_effect_generators_)
        generator->generate_qtl_effects(qtl_effects_);

    // The loci are known only now, since generated effects did not exist at configuration, so
    // loci() is complete only after this step.
    loci_.clear();
    for (const QTLEffect &effect : qtl_effects_)
        loci_.insert(effect.locus);

    // Resetting first leaves a null pointer when the variance is not positive.
    // calculate_trait_values takes null to mean no noise and draws nothing, even if an earlier
    // initialization had created a distribution.
    environmental_distribution_.reset();
    if (environmental_variance_ > 0)
        environmental_distribution_ = Random::create_normal_distribution(
            "QT_IndependentLoci_environmental_effect_", 0, environmental_variance_);

    // An empty output directory means that no record is wanted; the effects and the distribution
    // are in place by now, so the trait is ready for use.
    if (context.output_directory.empty())
        return;
    const std::string path =
        (std::filesystem::path(context.output_directory) / qtl_record_file_name_).string();
    std::ofstream os(path);
    if (!os)
        throw std::runtime_error("[QuantitativeTrait_IndependentLoci] Unable to open file " + path);
    os << "# id chromosome position e0 e1 e2\n";
    // Explicit and generated effects are both recorded, which makes this the place to see what the
    // generators drew. The chromosome is written counting from 1, so pair index 0 appears as 1.
    for (const QTLEffect &effect : qtl_effects_)
        os << effect.locus.object_id() << ' ' << effect.locus.chromosome_pair_index + 1 << ' '
           << effect.locus.position << ' ' << effect.effects[0] << ' ' << effect.effects[1] << ' '
           << effect.effects[2] << '\n';
    os.flush(); // what is still buffered fails only when written out
    if (!os)
        throw std::runtime_error("[QuantitativeTrait_IndependentLoci] Unable to write file " +
                                 path);
}

void QuantitativeTrait_IndependentLoci::write_child_configurations(
    std::ostream &os, std::set<std::string> &ids_written) const {
    // Covers the loci of explicit effects only, matching the qtl lines that parameters writes; a
    // generator writes its own locus list.
    for (size_t i = 0; i < explicit_qtl_count_ && i < qtl_effects_.size(); ++i)
        qtl_effects_[i].locus.write_configuration(os, ids_written);
    for (const QTLEffectGeneratorPtr &generator : qtl_effect_generators_)
        generator->write_configuration(os, ids_written);
}

namespace {

// The allele count of every genotype byte, 3 for counts outside 0-2 (refused by the trait).
std::array<uint8_t, 256> allele_counts() {
    std::array<uint8_t, 256> count_of;
    for (unsigned byte = 0; byte < 256; ++byte) {
        const int count = genotype_sum(static_cast<Genotype>(byte));
        // The value 3 serves both as the mark of a bad count and as a valid index of the padded
        // fourth effect, so a sum may look it up first and test it afterwards.
        count_of[byte] = static_cast<uint8_t>(count < 0 || count > 2 ? 3 : count);
    }
    return count_of;
}

// Each QTL's effects padded with a fourth: a sum then reads two tables and never branches.
std::vector<double> padded_effects_of(const QTLEffects &qtl_effects) {
    // The vector starts at zero and the fourth place of each group is left so: a refused count
    // adds 0 and stays within bounds. QTL 2 with one copy is read at 4 * 2 + 1 = 9.
    std::vector<double> padded(4 * qtl_effects.size());
    for (size_t q = 0; q < qtl_effects.size(); ++q)
        for (size_t count = 0; count < 3; ++count)
            padded[4 * q + count] = qtl_effects[q].effects[count];
    return padded;
}

// An organism's genetic value as its genotypes are made: its QTL added in the order of the
// trait's own sums, so the value is the same to the last bit.
class IndependentLociSums : public QuantitativeTrait::OrganismSums {
public:
    // Keeps plain pointers to the genotype columns, so these must outlive the object and must not
    // be resized while organisms are added. The effects are copied, and values_ has its full size
    // from the start, so add never reallocates it.
    IndependentLociSums(std::string id, std::vector<const Genotype *> genotypes,
                        const QTLEffects &qtl_effects, uint64_t population_size)
        : id_(std::move(id)), genotypes_(std::move(genotypes)), count_of_(allele_counts()),
          effects_(padded_effects_of(qtl_effects)),
          values_(std::make_shared<DataVector>(static_cast<size_t>(population_size))) {}

    // Walks the QTL columns at row k, moving on by four effects per QTL. A call writes only
    // element k of the values, so calls for different organisms need no lock; the genotypes of
    // organism k must be complete beforehand.
    void add(uint64_t organism) override {
        const size_t k = static_cast<size_t>(organism);
        double value = 0;
        bool bad = false;
        const double *effects = effects_.data();
        for (const Genotype *genotypes : genotypes_) {
            const uint8_t count = count_of_[genotypes[k]];
            bad |= count == 3;
            value += effects[count];
            effects += 4;
        }
        (*values_)[k] = value;
        // Relaxed order is enough because the flag publishes no other data; it only ever goes from
        // false to true, so it does not matter which thread sets it.
        if (bad)
            bad_.store(true, std::memory_order_relaxed);
    }

    // May be called once, since it hands values_ over and leaves the object without a vector.
    // After a bad count it stores nothing, so the ordinary calculation finds no entry, sums again
    // and reports the fault with its locus.
    void finish(PopulationData &data) override {
        if (bad_.load())
            return;
        if (!data.genetic_values)
            data.genetic_values = std::make_shared<TraitValueMap>();
        (*data.genetic_values)[id_] = std::move(values_);
    }

private:
    const std::string id_;
    // One column per QTL, in the order of effects_, not owned; two QTL at the same locus give the
    // same pointer twice.
    const std::vector<const Genotype *> genotypes_;
    const std::array<uint8_t, 256> count_of_;
    const std::vector<double> effects_;
    // Element k belongs to organism k; the vector passes to genetic_values in finish.
    DataVectorPtr values_;
    // Atomic because add may run on several threads at once.
    std::atomic<bool> bad_{false};
};

} // namespace

std::unique_ptr<QuantitativeTrait::OrganismSums>
QuantitativeTrait_IndependentLoci::organism_sums(const GenotypeMap &genotypes,
                                                 uint64_t population_size) const {
    // The columns are checked for presence and full size, but their contents are not read: the
    // genotypes may still be unfilled here and are read in add. With null returned,
    // calculate_trait_values does the whole work later.
    std::vector<const Genotype *> columns;
    columns.reserve(qtl_effects_.size());
    for (const QTLEffect &effect : qtl_effects_) {
        auto it = genotypes.find(effect.locus);
        if (it == genotypes.end() || !it->second || it->second->genotypes.size() != population_size)
            return nullptr;
        columns.push_back(it->second->genotypes.data());
    }
    return std::make_unique<IndependentLociSums>(object_id(), std::move(columns), qtl_effects_,
                                                 population_size);
}

// Takes sums made earlier or forms them in parallel, reports bad input, then adds the noise. It
// needs initialize to have run, as that is where generated effects and the noise distribution come
// from.
void QuantitativeTrait_IndependentLoci::calculate_trait_values(
    const PopulationDataPtr &population_data) const {
    const size_t population_size = static_cast<size_t>(population_data->population_size);
    // Values summed while the population was made need only their environmental part.
    DataVectorPtr made;
    if (TraitValueMap *genetic_values = population_data->genetic_values.get()) {
        auto it = genetic_values->find(object_id());
        if (it != genetic_values->end()) {
            // A vector of the wrong length is not taken over, and the values are summed afresh.
            if (it->second && it->second->size() == population_size)
                made = std::move(it->second);
            // The entry goes in either case. A vector taken over becomes the trait's final values,
            // with noise added in place, and must not be found again as purely genetic.
            genetic_values->erase(it);
        }
    }
    auto values_ptr = made ? made : std::make_shared<DataVector>(population_size);
    (*population_data->trait_values)[object_id()] = values_ptr;

    // Every locus is checked before any value is added; the lookups are kept for the sums.
    const GenotypeMap &genotype_map = *population_data->genotypes;
    // One pointer per QTL in the order of qtl_effects_, so index q means the same QTL here, in the
    // padded effects and in the error pass. The population's genotype map keeps the data alive.
    std::vector<const GenotypeData *> genotype_data;
    genotype_data.reserve(qtl_effects_.size());
    for (const QTLEffect &effect : qtl_effects_) {
        auto it = genotype_map.find(effect.locus);
        if (it == genotype_map.end() || !it->second) {
            std::ostringstream message;
            message << "[QuantitativeTrait_IndependentLoci] Invalid genotype map: locus "
                    << effect.locus << " not found.";
            throw std::runtime_error(message.str());
        }
        genotype_data.push_back(it->second.get());
    }

    // Organisms in blocks on all threads; each organism's sum adds its QTL in the same order
    // as ever, so the values do not depend on the thread count. Faults are only noted there;
    // the locus-by-locus pass below then reports the one a serial sum meets first.
    bool fault = false;
    // A column of the wrong length rules out the parallel sums altogether, since they index each
    // column up to the population size without checking.
    for (const GenotypeData *data : genotype_data)
        fault = fault || data->genotypes.size() != population_size;
    double *values = values_ptr->data();
    // The sums read two tables and never branch (see allele_counts and padded_effects_of).
    const std::array<uint8_t, 256> count_of = allele_counts();
    const std::vector<double> padded_effects = padded_effects_of(qtl_effects_);
    std::atomic<bool> bad_count{false};
    // Blocks of about 2^18 additions: fewer are not worth a parallel phase.
    const size_t block =
        std::max<size_t>(1024, (size_t(1) << 18) / std::max<size_t>(1, qtl_effects_.size()));
    // The ranges do not overlap, so the threads write to separate elements of values and share
    // only bad_count. When made is set the sums are already there, and running this would add them
    // a second time.
    if (!fault && !made)
        Threads::parallel_ranges(population_size, block, [&](size_t begin, size_t end) {
            // A local flag keeps the inner loops off the shared atomic, which is written at most
            // once per range.
            bool bad = false;
            const size_t qtl_count = qtl_effects_.size();
            size_t q = 0;
            // Four QTL per sweep over the organisms, added one after the other as below: each
            // value is read and written once per four QTL instead of once per QTL.
            for (; q + 4 <= qtl_count; q += 4) {
                const Genotype *g0 = genotype_data[q]->genotypes.data();
                const Genotype *g1 = genotype_data[q + 1]->genotypes.data();
                const Genotype *g2 = genotype_data[q + 2]->genotypes.data();
                const Genotype *g3 = genotype_data[q + 3]->genotypes.data();
                // Each QTL owns four neighbouring doubles in the padded table, so the four
                // pointers lie 4 apart.
                const double *e0 = padded_effects.data() + 4 * q;
                const double *e1 = e0 + 4;
                const double *e2 = e0 + 8;
                const double *e3 = e0 + 12;
                for (size_t k = begin; k < end; ++k) {
                    const uint8_t c0 = count_of[g0[k]];
                    const uint8_t c1 = count_of[g1[k]];
                    const uint8_t c2 = count_of[g2[k]];
                    const uint8_t c3 = count_of[g3[k]];
                    // The bitwise operators evaluate all four tests without short-circuiting,
                    // which keeps the loop free of branches.
                    bad |= (c0 == 3) | (c1 == 3) | (c2 == 3) | (c3 == 3);
                    double value = values[k];
                    // Four separate additions, not one sum of four effects: floating-point
                    // addition is not associative, and grouping them could change the last bits
                    // against the single loop and IndependentLociSums::add.
                    value += e0[c0];
                    value += e1[c1];
                    value += e2[c2];
                    value += e3[c3];
                    values[k] = value;
                }
            }
            for (; q < qtl_count; ++q) {
                const Genotype *genotypes = genotype_data[q]->genotypes.data();
                const double *effects = padded_effects.data() + 4 * q;
                for (size_t k = begin; k < end; ++k) {
                    const uint8_t count = count_of[genotypes[k]];
                    bad |= count == 3;
                    values[k] += effects[count];
                }
            }
            if (bad)
                bad_count.store(true, std::memory_order_relaxed);
        });
    // Runs only after a fault and names the first one in QTL order, then organism order. If QTL 0
    // has a bad count and QTL 1 a wrong length, the bad count is reported. The length is tested
    // before the counts of the same column.
    if (fault || bad_count.load())
        for (size_t q = 0; q < qtl_effects_.size(); ++q) {
            const std::vector<Genotype> &genotypes = genotype_data[q]->genotypes;
            if (genotypes.size() != population_size)
                throw std::runtime_error(
                    "[QuantitativeTrait_IndependentLoci] Genotype vector sizes don't match.");
            for (const Genotype genotype : genotypes) {
                const int count = genotype_sum(genotype);
                if (count < 0 || count > 2)
                    throw_allele_count(class_name(), count, qtl_effects_[q].locus);
            }
        }

    // Kept serial so that organisms take their draws in index order; splitting this loop over
    // threads could tie the noise to the scheduling. It applies to sums made earlier as well,
    // since those are purely genetic.
    if (environmental_distribution_)
        for (size_t k = 0; k < population_size; ++k)
            values[k] += environmental_distribution_->random_value();
}

// ---- QuantitativeTrait_Expression ----

QuantitativeTrait_Expression::QuantitativeTrait_Expression(const std::string &id)
    : QuantitativeTrait(id), variable_values_(std::make_shared<std::vector<double>>()) {}

QuantitativeTrait_Expression::~QuantitativeTrait_Expression() = default;

Parameters QuantitativeTrait_Expression::parameters() const {
    Parameters result;
    // The assignments are written in configured order, each as the two words that configure reads
    // back.
    for (const Assignment &assignment : assignments_)
        result.insert_name_value("variable:quantitative_trait",
                                 assignment.variable + " " + assignment.quantitative_trait_id);
    result.insert_name_value("expression", expression_);
    return result;
}

// These traits must have their values in trait_values before this one is calculated; unlike a
// composite, the expression does not compute them itself.
std::vector<std::string> QuantitativeTrait_Expression::quantitative_traits_used() const {
    std::vector<std::string> ids;
    for (const Assignment &assignment : assignments_)
        ids.push_back(assignment.quantitative_trait_id);
    return ids;
}

// The registry is not used: the other traits are kept as ids, and their values are looked up by id
// at each calculation.
void QuantitativeTrait_Expression::configure(const Parameters &parameters, const Registry &) {
    assignments_.clear();
    for (const std::string &value : parameters.values("variable:quantitative_trait")) {
        std::istringstream is(value);
        Assignment assignment;
        std::string extra;
        if (!(is >> assignment.variable >> assignment.quantitative_trait_id) || (is >> extra))
            throw std::runtime_error("[QuantitativeTrait_Expression] Invalid "
                                     "variable:quantitative_trait: " +
                                     value);
        assignments_.push_back(assignment);
    }
    expression_ = parameters.value<std::string>("expression");
    // A fresh slot array per configuration: the parser holds the addresses of its slots.
    variable_values_ = std::make_shared<std::vector<double>>(assignments_.size(), 0.0);
    parser_ = std::make_shared<mu::Parser>();
    // The old range parsers hold the previous expression and slot addresses, so they are dropped
    // here; calculate_trait_values builds new ones when a population is large enough.
    range_parsers_.clear();
    try {
        // muParser compiles an expression at its first evaluation, so a syntax error or an unknown
        // variable shows up in calculate_trait_values rather than here.
        parser_->SetExpr(expression_);
    } catch (const mu::Parser::exception_type &e) {
        throw std::runtime_error("[QuantitativeTrait_Expression::configure()] Exception thrown "
                                 "from muparser library:\n" +
                                 e.GetMsg());
    }
}

void QuantitativeTrait_Expression::calculate_trait_values(
    const PopulationDataPtr &population_data) const {
    const size_t population_size = static_cast<size_t>(population_data->population_size);
    auto values_ptr = std::make_shared<DataVector>(population_size);
    (*population_data->trait_values)[object_id()] = values_ptr;
    // An empty population is done once its empty vector is stored. Going on would reach the check
    // below that treats empty source data as an error.
    if (population_size == 0)
        return;
    if (!parser_)
        throw std::runtime_error("[QuantitativeTrait_Expression] Trait " + object_id() +
                                 " is not configured.");

    // Organism by organism rather than through the library's bulk evaluation, which the
    // installed library runs on its own thread pool. Every variable is bound to one slot that
    // takes organism k's value before evaluation k. Large populations are split into ranges,
    // each evaluated by its own parser on its own thread: each value depends on its organism
    // alone, so the values are the same, and the error of the lowest range is the serial one.
    constexpr size_t organisms_per_range = 4096;
    // Integer division gives 0 or 1 below 8192 organisms, which means the serial path. With 8
    // threads, 10000 organisms give min(8, 2) = 2 ranges.
    const size_t ranges = std::min<size_t>(static_cast<size_t>(Threads::count()),
                                           population_size / organisms_per_range);
    // The slots and the parsers belong to the trait and not to the call, so two calculations of
    // the same trait must not run at the same time.
    std::vector<double> &slots = *variable_values_;
    std::vector<const DataVector *> sources(assignments_.size());
    DataVector &values = *values_ptr;
    try {
        for (size_t a = 0; a < assignments_.size(); ++a) {
            const Assignment &assignment = assignments_[a];
            const DataVectorPtr &source =
                population_data->trait_values->get(assignment.quantitative_trait_id);
            if (source->empty())
                throw std::runtime_error(
                    "[QuantitativeTrait_Expression::calculate_trait_values()] Empty data.");
            // Shorter vectors would be read past their end.
            if (source->size() != population_size)
                throw std::runtime_error(
                    "[QuantitativeTrait_Expression::calculate_trait_values()] Trait " +
                    assignment.quantitative_trait_id + " has " + std::to_string(source->size()) +
                    " values for population size " + std::to_string(population_size) + ".");
            // A plain pointer is enough, as trait_values keeps the vector alive through the
            // evaluation.
            sources[a] = source.get();
            // Binds the variable to the address of slot a, not to a value, so changing the slot is
            // all it takes before the next Eval. The slot array must therefore keep its size after
            // configure.
            parser_->DefineVar(assignment.variable, &slots[a]);
        }
        if (ranges <= 1) {
            for (size_t k = 0; k < population_size; ++k) {
                for (size_t a = 0; a < sources.size(); ++a)
                    slots[a] = (*sources[a])[k];
                values[k] = parser_->Eval();
            }
            return;
        }
        // The parsers are kept for later calls and the list only grows here; a call that needs
        // fewer ranges uses the first ones.
        while (range_parsers_.size() < ranges) {
            auto range_parser = std::make_shared<RangeParser>();
            range_parser->parser = std::make_shared<mu::Parser>();
            range_parser->parser->SetExpr(expression_);
            // The slots get their final size before their addresses are bound below; resizing them
            // afterwards would leave the parser reading freed memory. Growing range_parsers_
            // itself moves only shared pointers.
            range_parser->slots.assign(assignments_.size(), 0.0);
            for (size_t a = 0; a < assignments_.size(); ++a)
                range_parser->parser->DefineVar(assignments_[a].variable, &range_parser->slots[a]);
            range_parsers_.push_back(range_parser);
        }
        // Range r uses parser r alone, so no two threads share slots or parser state, and they
        // write to separate elements of values.
        Threads::parallel_for(ranges, 1, [&](size_t r) {
            RangeParser &range_parser = *range_parsers_[r];
            // The end of one range is computed by the same formula as the start of the next, so
            // there are no gaps or overlaps. For 12289 organisms in 3 ranges the bounds are 0,
            // 4096, 8192 and 12289.
            const size_t end = population_size * (r + 1) / ranges;
            for (size_t k = population_size * r / ranges; k < end; ++k) {
                for (size_t a = 0; a < sources.size(); ++a)
                    range_parser.slots[a] = (*sources[a])[k];
                values[k] = range_parser.parser->Eval();
            }
        });
    } catch (const mu::Parser::exception_type &e) {
        throw std::runtime_error("[QuantitativeTrait_Expression::calculate_trait_values()] "
                                 "Exception thrown from muparser library:\n" +
                                 e.GetMsg());
    }
}

// ---- QuantitativeTrait_Alternator ----

void QuantitativeTrait_Alternator::calculate_trait_values(
    const PopulationDataPtr &population_data) const {
    const size_t population_size = static_cast<size_t>(population_data->population_size);
    auto values = std::make_shared<DataVector>(population_size);
    // The vector starts at zero, so only odd indices need a write: five organisms get 0, 1, 0, 1,
    // 0. Genotypes play no part.
    for (size_t k = 1; k < population_size; k += 2)
        (*values)[k] = 1;
    (*population_data->trait_values)[object_id()] = values;
}

// ---- QuantitativeTrait_SingleLocusFitness ----

QuantitativeTrait_SingleLocusFitness::QuantitativeTrait_SingleLocusFitness(const std::string &id)
    : QuantitativeTrait(id), locus_("id_dummy", 0, 0), w_(3, 0.0) {}

Parameters QuantitativeTrait_SingleLocusFitness::parameters() const {
    Parameters result;
    // The three fitnesses are written even if they were configured through
    // additive_selection_coefficient: s = 0.1 comes out as 1, 1.1 and 1.2, which configure reads
    // back by its other branch.
    result.insert_name_value("locus", locus_.object_id());
    result.insert_name_value("w0", w_[0]);
    result.insert_name_value("w1", w_[1]);
    result.insert_name_value("w2", w_[2]);
    return result;
}

void QuantitativeTrait_SingleLocusFitness::configure(const Parameters &parameters,
                                                     const Registry &registry) {
    // The locus is known at configuration, so loci_ is filled here without waiting for initialize;
    // clearing it drops the locus of an earlier configuration.
    loci_.clear();
    locus_ = *registry.get<Locus>(parameters.value<std::string>("locus"));
    loci_.insert(locus_);
    // The coefficient takes precedence: if it is given, w0, w1 and w2 are not read. Each copy adds
    // s, so s = 0.05 gives 1, 1.05 and 1.1.
    if (parameters.count("additive_selection_coefficient")) {
        const double s = parameters.value<double>("additive_selection_coefficient");
        w_ = {1, 1 + s, 1 + 2 * s};
    } else {
        w_ = {parameters.value<double>("w0"), parameters.value<double>("w1"),
              parameters.value<double>("w2")};
    }
}

void QuantitativeTrait_SingleLocusFitness::write_child_configurations(
    std::ostream &os, std::set<std::string> &ids_written) const {
    locus_.write_configuration(os, ids_written);
}

void QuantitativeTrait_SingleLocusFitness::calculate_trait_values(
    const PopulationDataPtr &population_data) const {
    const std::vector<Genotype> &genotypes = population_data->genotypes->get(locus_)->genotypes;
    // The length follows the genotype column, one value per genotype. The vector enters
    // trait_values only after the loop, so a refused count leaves no entry from this call.
    auto values = std::make_shared<DataVector>(genotypes.size());
    for (size_t k = 0; k < genotypes.size(); ++k) {
        const int count = genotype_sum(genotypes[k]);
        // Must precede the lookup, because w_ has just three elements and is indexed directly by
        // the count.
        if (count < 0 || count > 2)
            throw_allele_count(class_name(), count, locus_);
        (*values)[k] = w_[static_cast<size_t>(count)];
    }
    (*population_data->trait_values)[object_id()] = values;
}
