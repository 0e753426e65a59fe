#ifndef VARSK_APP_OBJECTFACTORY_HPP
#define VARSK_APP_OBJECTFACTORY_HPP

// The fixed table from configuration keyword to constructor of every kind a configuration
// file can declare.

#include "core/Configurable.hpp"

#include <functional>
#include <map>
#include <string>

using ObjectCreator = std::function<ConfigurablePtr(const std::string& id)>;

/// Keyword -> creator of a new, unconfigured object with the given id.
const std::map<std::string, ObjectCreator>& object_factory_table();

/// A new object for the keyword, or an empty pointer when the keyword is unknown.
ConfigurablePtr create_object(const std::string& keyword, const std::string& id);

/// The keywords whose objects pass is_kind, as the registry's wrong-kind message names them:
/// "a or b", or "Family_*" for three or more keywords of one prefix; empty when none does.
std::string keywords_of_kind(const std::function<bool(const Configurable&)>& is_kind);

/// Makes the registry's wrong-kind message name the keywords of this table; the configuration
/// reader calls it before configuring an object, and a second call changes nothing.
void install_keywords_of_kind();

#endif
