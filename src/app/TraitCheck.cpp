#include "app/TraitCheck.hpp"

#include "demography/PopulationConfigGenerator.hpp"
#include "reporting/Reporter.hpp"
#include "traits/QuantitativeTrait.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr size_t not_listed = static_cast<size_t>(-1);

std::string line_of(const std::string& trait_id) { return "quantitative_trait = " + trait_id; }

std::string name_of(const Configurable& object) {
    return object.class_name() + " " + object.object_id();
}

class TraitCheck {
public:
    TraitCheck(const SimulatorConfig& config, const ConfigurablePtrs& objects)
        : config_(config), objects_(objects) {}

    void run() const {
        const QuantitativeTraitPtrs& traits = config_.quantitative_traits;
        for (size_t i = 0; i < traits.size(); ++i) {
            if (position(traits[i]->object_id()) != i)
                throw std::runtime_error("[SimulationBuilder] The SimulatorConfig lists the line " +
                                         line_of(traits[i]->object_id()) +
                                         " twice: remove one (a trait is computed once in each "
                                         "generation).");
        }
        for (size_t i = 0; i < traits.size(); ++i) {
            for (const std::string& id : traits[i]->quantitative_traits_used())
                require(*traits[i], id, i);
            // A composite computes an unlisted member itself; a member listed after it would
            // then be computed a second time.
            for (const std::string& id : traits[i]->member_traits()) {
                const size_t at = position(id);
                if (at != not_listed && at > i)
                    throw listed_late(*traits[i], id);
            }
        }
        if (config_.population_config_generator)
            for (const std::string& id :
                 config_.population_config_generator->quantitative_traits_used())
                require(*config_.population_config_generator, id, not_listed);
        for (const ReporterPtr& reporter : config_.reporters)
            for (const std::string& id : reporter->quantitative_traits_used())
                require(*reporter, id, not_listed);
    }

private:
    size_t position(const std::string& id) const {
        for (size_t i = 0; i < config_.quantitative_traits.size(); ++i)
            if (config_.quantitative_traits[i]->object_id() == id)
                return i;
        return not_listed;
    }

    /// The user reads the trait's values; a listed user (at user_position) must come after it.
    void require(const Configurable& user, const std::string& id, size_t user_position) const {
        const size_t at = position(id);
        if (at != not_listed && (user_position == not_listed || at < user_position))
            return;
        const std::string prefix =
            "[SimulationBuilder] " + name_of(user) + " uses the values of the trait " + id;
        if (at != not_listed && at == user_position)
            throw std::runtime_error("[SimulationBuilder] " + name_of(user) +
                                     " uses its own values: name another trait.");
        if (at != not_listed)
            throw listed_late(user, id);
        const Configurable* declared = nullptr;
        for (const ConfigurablePtr& object : objects_)
            if (object->object_id() == id)
                declared = object.get();
        if (!declared)
            throw std::runtime_error(prefix + ", but no quantitative trait or fitness function " +
                                     id + " is declared.");
        if (!dynamic_cast<const QuantitativeTrait*>(declared))
            throw std::runtime_error(prefix + ", but " + id + " is a " + declared->class_name() +
                                     ", not a quantitative trait or fitness function.");
        std::string where = ".";
        if (user_position != not_listed)
            where = ", above the line " + line_of(user.object_id()) + ".";
        throw std::runtime_error(prefix + ", which the run does not compute: add the line\n    " +
                                 line_of(id) + "\nto the SimulatorConfig block" + where);
    }

    std::runtime_error listed_late(const Configurable& user, const std::string& id) const {
        return std::runtime_error(
            "[SimulationBuilder] " + name_of(user) + " uses the values of the trait " + id +
            ", which the SimulatorConfig lists after it: move the line " + line_of(id) +
            " above the line " + line_of(user.object_id()) + ".");
    }

    const SimulatorConfig& config_;
    const ConfigurablePtrs& objects_;
};

} // namespace

void check_quantitative_traits_computed(const SimulatorConfig& config,
                                        const ConfigurablePtrs& objects) {
    TraitCheck(config, objects).run();
}
