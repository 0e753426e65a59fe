#ifndef VARSK_CORE_CONFIGURABLE_HPP
#define VARSK_CORE_CONFIGURABLE_HPP

// Configurable: the base of every object a configuration file can declare. An object has an
// id and a class name (its keyword), is configured from Parameters against a Registry of the
// objects declared before it, and can write itself back as configuration text.

#include "core/Parameters.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

class SimulatorConfig;
class Locus;

class Configurable {
public:
    class Registry;

    /// Classes that derive from VariantIndicator or Reporter (virtual bases) must name this
    /// constructor in their own initializer list.
    explicit Configurable(const std::string& object_id) : object_id_(object_id) {}
    Configurable(const Configurable&) = default;
    Configurable& operator=(const Configurable&) = default;
    virtual ~Configurable() = default;

    const std::string& object_id() const { return object_id_; }

    virtual std::string class_name() const = 0;
    virtual Parameters parameters() const = 0;
    virtual void configure(const Parameters& parameters, const Registry& registry) = 0;
    /// Called once after every object is configured, with the finished configuration.
    virtual void initialize(const SimulatorConfig& config);
    /// Writes, through write_configuration, every object this one refers to.
    virtual void write_child_configurations(std::ostream& os,
                                            std::set<std::string>& ids_written) const;

    /// Ids of the quantitative traits whose values this object reads every generation; start-up
    /// refuses a run that does not compute them (before this object, when it is a trait too).
    virtual std::vector<std::string> quantitative_traits_used() const;

    /// Writes this object's block (after its children) unless its id is already written.
    void write_configuration(std::ostream& os, std::set<std::string>& ids_written) const;

private:
    std::string object_id_;
};

using ConfigurablePtr = std::shared_ptr<Configurable>;
using ConfigurablePtrs = std::vector<ConfigurablePtr>;

class Configurable::Registry {
public:
    std::map<std::string, ConfigurablePtr> registry; // object id -> configured object
    /// Per object id, the length of the longest chain of references that starts at the object
    /// (1 when it refers to nothing): echoes and values follow such chains recursively, so the
    /// configuration reader bounds them.
    std::map<std::string, std::size_t> reference_depths;
    /// The largest reference depth among the objects handed out by get since it was reset.
    mutable std::size_t deepest_lookup = 0;

    /// The object registered under id as a T; throws when absent or of another kind.
    template <typename T> std::shared_ptr<T> get(const std::string& id) const;
    /// As above, but returns an empty pointer instead of throwing.
    template <typename T> std::shared_ptr<T> get(const std::string& id, std::nothrow_t) const;

    static std::string not_found_message(const std::string& id) {
        return "[Configurable::Registry] Object id \"" + id +
               "\" requested, but not found in registry.";
    }

    /// The error for an id that names an object of another kind than the one asked for:
    /// what the object is (its keyword) and which keywords would have done.
    template <typename T>
    static std::string wrong_kind_message(const std::string& id, const Configurable& found) {
        return wrong_kind_message(id, found, [](const Configurable& object) {
            if constexpr (std::is_base_of_v<T, Configurable>)
                return true;
            else
                return dynamic_cast<const T*>(&object) != nullptr;
        });
    }
    static std::string wrong_kind_message(const std::string& id, const Configurable& found,
                                          const std::function<bool(const Configurable&)>& is_kind);

private:
    void note_lookup(const std::string& id) const {
        auto depth = reference_depths.find(id);
        if (depth != reference_depths.end() && depth->second > deepest_lookup)
            deepest_lookup = depth->second;
    }
};

template <typename T> std::shared_ptr<T> Configurable::Registry::get(const std::string& id) const {
    auto it = registry.find(id);
    if (it == registry.end())
        throw std::runtime_error(not_found_message(id));
    std::shared_ptr<T> result = std::dynamic_pointer_cast<T>(it->second);
    if (!result)
        throw std::runtime_error(wrong_kind_message<T>(id, *it->second));
    note_lookup(id);
    return result;
}

template <typename T>
std::shared_ptr<T> Configurable::Registry::get(const std::string& id, std::nothrow_t) const {
    auto it = registry.find(id);
    if (it == registry.end())
        return std::shared_ptr<T>();
    std::shared_ptr<T> result = std::dynamic_pointer_cast<T>(it->second);
    if (result)
        note_lookup(id);
    return result;
}

// Loci also resolve list-index ids such as qtl_loci[2] (defined with the loci).
template <> std::shared_ptr<Locus> Configurable::Registry::get<Locus>(const std::string& id) const;
template <>
std::shared_ptr<Locus> Configurable::Registry::get<Locus>(const std::string& id,
                                                          std::nothrow_t) const;

#endif
