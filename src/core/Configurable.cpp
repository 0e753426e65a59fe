/*
 * Supplies the defaults of Configurable's optional hooks, the recursive echo of an object graph as
 * configuration text, and the non-template parts of Registry: the error for an object of the wrong
 * kind and the parsing of list-element ids. The echo threads one set of written ids through the
 * recursion, so an object shared by several parents appears once.
 */
#include "core/Configurable.hpp"

#include <limits>
#include <sstream>
#include <utility>

namespace {

// A function-local static exists from its first use, so the namer can be installed even from
// another file's static initializer.
Configurable::Registry::KindNames& kind_names() {
    static Configurable::Registry::KindNames names;
    return names;
}

} // namespace

void Configurable::initialize(const StartupContext&) {}

std::vector<std::string> Configurable::quantitative_traits_used() const { return {}; }

std::shared_ptr<Configurable> Configurable::list_element(std::size_t, const std::string&) const {
    return nullptr;
}

void Configurable::write_child_configurations(std::ostream&, std::set<std::string>&) const {}

void Configurable::write_configuration(std::ostream& os, std::set<std::string>& ids_written) const {
    if (ids_written.count(object_id_))
        return;
    // Children go first, so that each object is declared before the block that refers to it. The
    // id is recorded only afterwards, so references must not lead back to this object.
    write_child_configurations(os, ids_written);
    os << class_name() << ' ' << object_id_ << '\n' << parameters() << '\n';
    ids_written.insert(object_id_);
}

std::string Configurable::Registry::wrong_kind_message(
    const std::string& id, const Configurable& found,
    const std::function<bool(const Configurable&)>& is_kind) {
    // Calling an empty std::function would throw std::bad_function_call, hence the test; without a
    // namer the message says "another kind".
    const std::string expected = kind_names() ? kind_names()(is_kind) : std::string();
    return "[Configurable::Registry] Unable to convert object " + id + ": it is a " +
           found.class_name() + ", but " +
           (expected.empty() ? std::string("another kind") : "a " + expected + " object") +
           " is needed here.";
}

void Configurable::Registry::set_kind_names(KindNames names) { kind_names() = std::move(names); }

bool Configurable::Registry::list_index(const std::string& id, std::string::size_type bracket,
                                        std::size_t& index) {
    const std::string index_text =
        bracket == std::string::npos ? std::string() : id.substr(bracket + 1);
    // Only decimal digits may stand between the brackets, as in the ids lists give their
    // elements: anything else names no element (and, copied into the element's id, would make
    // an id that the configuration echo cannot write back).
    if (index_text.size() < 2 ||
        index_text.find_first_not_of("0123456789") != index_text.size() - 1)
        return false;
    // Extraction stops at the closing bracket, and fails for a number too large for the type,
    // which then names no element.
    std::istringstream is(index_text);
    unsigned long long value = 0;
    if (!(is >> value) || value > std::numeric_limits<std::size_t>::max())
        return false;
    index = static_cast<std::size_t>(value);
    return true;
}
