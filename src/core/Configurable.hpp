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

struct StartupContext;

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
    /// Called once after every object is configured, with what the finished configuration
    /// tells about the run.
    virtual void initialize(const StartupContext& context);
    /// Writes, through write_configuration, every object this one refers to.
    virtual void write_child_configurations(std::ostream& os,
                                            std::set<std::string>& ids_written) const;

    /// Ids of the quantitative traits whose values this object reads every generation; start-up
    /// refuses a run that does not compute them (before this object, when it is a trait too).
    virtual std::vector<std::string> quantitative_traits_used() const;

    /// A list whose elements have ids of the form "list id[index]" gives a new object for the
    /// element at index, under element_id, or nullptr past its end. Such a list is the
    /// ElementList of its element kind (see Registry::get); other objects give nullptr.
    virtual std::shared_ptr<Configurable> list_element(std::size_t index,
                                                       const std::string& element_id) const;

    /// Writes this object's block (after its children) unless its id is already written.
    void write_configuration(std::ostream& os, std::set<std::string>& ids_written) const;

private:
    std::string object_id_;
};

using ConfigurablePtr = std::shared_ptr<Configurable>;
using ConfigurablePtrs = std::vector<ConfigurablePtr>;

namespace configurable_detail {

/// T::ElementList when T declares it, else void.
template <typename T, typename = void> struct ElementListOf { using type = void; };
template <typename T> struct ElementListOf<T, std::void_t<typename T::ElementList>> {
    using type = typename T::ElementList;
};

} // namespace configurable_detail

class Configurable::Registry {
public:
    std::map<std::string, ConfigurablePtr> registry; // object id -> configured object
    /// Per object id, the length of the longest chain of references that starts at the object
    /// (1 when it refers to nothing): echoes and values follow such chains recursively, so the
    /// configuration reader bounds them.
    std::map<std::string, std::size_t> reference_depths;
    /// The largest reference depth among the objects handed out by get since it was reset.
    mutable std::size_t deepest_lookup = 0;

    /// The object registered under id as a T; throws when absent or of another kind. A kind
    /// that declares `using ElementList = L;` is also found as an element of a list of kind L:
    /// "qtl_loci[2]" names the element at index 2 of the list qtl_loci (decimal digits only
    /// between the brackets); its refusal of an object of another kind names only the id.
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

    /// Names the keywords whose objects pass is_kind, as the wrong-kind message shows them
    /// ("Reporter_*", "LocusList or LocusList_Random"); empty when it knows none.
    using KindNames =
        std::function<std::string(const std::function<bool(const Configurable&)>& is_kind)>;
    /// Installs the keyword namer of wrong_kind_message, which knows no keywords without one:
    /// the keywords belong to the program's object factory, which installs it.
    static void set_kind_names(KindNames kind_names);

private:
    void note_lookup(const std::string& id) const {
        auto depth = reference_depths.find(id);
        if (depth != reference_depths.end() && depth->second > deepest_lookup)
            deepest_lookup = depth->second;
    }

    /// The index of a list-element id, whose "[" is at bracket; false when the text between
    /// the brackets is not a decimal number.
    static bool list_index(const std::string& id, std::string::size_type bracket,
                           std::size_t& index);
    template <typename T, typename List>
    std::shared_ptr<T> list_element(const std::string& id) const;
};

template <typename T> std::shared_ptr<T> Configurable::Registry::get(const std::string& id) const {
    using List = typename configurable_detail::ElementListOf<T>::type;
    auto it = registry.find(id);
    if constexpr (!std::is_void_v<List>) {
        if (it == registry.end() && !id.empty() && id.back() == ']')
            return list_element<T, List>(id);
        if (it == registry.end())
            throw std::runtime_error(not_found_message(id));
        std::shared_ptr<T> result = std::dynamic_pointer_cast<T>(it->second);
        if (!result)
            throw std::runtime_error("[Configurable::Registry] Unable to convert object " + id);
        return result;
    } else {
        if (it == registry.end())
            throw std::runtime_error(not_found_message(id));
        std::shared_ptr<T> result = std::dynamic_pointer_cast<T>(it->second);
        if (!result)
            throw std::runtime_error(wrong_kind_message<T>(id, *it->second));
        note_lookup(id);
        return result;
    }
}

template <typename T>
std::shared_ptr<T> Configurable::Registry::get(const std::string& id, std::nothrow_t) const {
    if constexpr (!std::is_void_v<typename configurable_detail::ElementListOf<T>::type>) {
        try {
            return get<T>(id);
        } catch (const std::runtime_error&) {
            return std::shared_ptr<T>();
        }
    } else {
        auto it = registry.find(id);
        if (it == registry.end())
            return std::shared_ptr<T>();
        std::shared_ptr<T> result = std::dynamic_pointer_cast<T>(it->second);
        if (result)
            note_lookup(id);
        return result;
    }
}

template <typename T, typename List>
std::shared_ptr<T> Configurable::Registry::list_element(const std::string& id) const {
    const std::string::size_type bracket = id.find('[');
    const std::shared_ptr<List> list = get<List>(id.substr(0, bracket));
    std::size_t index = 0;
    if (!list_index(id, bracket, index))
        throw std::runtime_error(not_found_message(id));
    std::shared_ptr<T> element = std::dynamic_pointer_cast<T>(list->list_element(index, id));
    if (!element)
        throw std::runtime_error(not_found_message(id));
    return element;
}

#endif
