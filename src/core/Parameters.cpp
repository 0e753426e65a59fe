/*
 * Turns configuration lines into multimap entries and looks them up again, noting each requested
 * name as it goes. Repeated names are all kept in insertion order, which first_value and values
 * rely on.
 */
#include "core/Parameters.hpp"

#include <boost/algorithm/string/trim.hpp>

void Parameters::parse(const std::string& line) {
    const std::string::size_type equals = line.find('=');
    if (equals == std::string::npos) {
        std::string name = boost::algorithm::trim_copy(line);
        if (!name.empty())
            insert(std::make_pair(name, std::string("1")));
        return;
    }
    std::string name = boost::algorithm::trim_copy(line.substr(0, equals));
    if (name.empty())
        return;
    // For "mu = 1e-8 # rate", equals is 3 and hash is 10, so 6 characters are cut out and trimmed
    // to "1e-8". An empty value is still inserted.
    const std::string::size_type hash = line.find('#', equals + 1);
    std::string value = line.substr(equals + 1, hash == std::string::npos
                                                     ? std::string::npos
                                                     : hash - equals - 1);
    boost::algorithm::trim(value);
    insert(std::make_pair(name, value));
}

const std::string* Parameters::first_value(const std::string& name) const {
    // Noted before the lookup, so an absent name counts as asked for too. The returned pointer
    // refers into the map and lasts as long as its entry.
    accessed_names_.insert(name);
    auto it = find(name);
    // find() may land on any entry of the name; the first inserted is the lower bound.
    if (it == end())
        return nullptr;
    return &lower_bound(name)->second;
}

std::vector<std::string> Parameters::values(const std::string& name) const {
    accessed_names_.insert(name);
    std::vector<std::string> result;
    auto range = equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        result.push_back(it->second);
    return result;
}

std::ostream& operator<<(std::ostream& os, const Parameters& parameters) {
    // The blanks around name and value are trimmed away again when parse reads such a line.
    for (const auto& entry : parameters)
        os << "    " << entry.first << " = " << entry.second << '\n';
    return os;
}
