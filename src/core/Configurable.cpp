#include "core/Configurable.hpp"

void Configurable::initialize(const SimulatorConfig&) {}

std::vector<std::string> Configurable::quantitative_traits_used() const { return {}; }

void Configurable::write_child_configurations(std::ostream&, std::set<std::string>&) const {}

void Configurable::write_configuration(std::ostream& os, std::set<std::string>& ids_written) const {
    if (ids_written.count(object_id_))
        return;
    write_child_configurations(os, ids_written);
    os << class_name() << ' ' << object_id_ << '\n' << parameters() << '\n';
    ids_written.insert(object_id_);
}
