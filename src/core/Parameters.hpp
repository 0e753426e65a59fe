#ifndef VARSK_CORE_PARAMETERS_HPP
#define VARSK_CORE_PARAMETERS_HPP

// Parameters: the name/value pairs of one configuration block (or of the command line),
// with typed reads and a record of every name that was asked for, so that the reader can
// warn about parameters that no object used.

#include "core/NumberText.hpp"

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

class Parameters : public std::multimap<std::string, std::string> {
public:
    /// Parses one "name = value # comment" line (or a bare name, value "1") and inserts it.
    void parse(const std::string& line);

    /// The first value of the name, converted to T; throws when the name is absent.
    template <typename T> T value(const std::string& name) const;
    /// The first value of the name, converted to T, or the default when absent.
    template <typename T> T value(const std::string& name, const T& default_value) const;
    std::string value(const std::string& name, const char* default_value) const {
        return value<std::string>(name, std::string(default_value));
    }

    /// Every value of the name, whole, in insertion order.
    std::vector<std::string> values(const std::string& name) const;

    /// Every value of the name split at white space into items of type T, all values
    /// concatenated; for numbers each value is read up to its first non-number.
    template <typename T> std::vector<T> value_vector(const std::string& name) const;
    template <typename T>
    std::vector<T> value_vector(const std::string& name, const std::vector<T>& default_value) const;

    template <typename T> void insert_name_value(const std::string& name, const T& value);
    void insert_name_value(const std::string& name, const char* value) {
        insert_name_value(name, std::string(value));
    }
    template <typename T>
    void insert_name_value_vector(const std::string& name, const std::vector<T>& items);

    /// Every name a read operation has asked for, present or not.
    const std::set<std::string>& accessed_names() const { return accessed_names_; }

private:
    const std::string* first_value(const std::string& name) const;

    template <typename T> static T convert(const std::string& name, const std::string& text);

    mutable std::set<std::string> accessed_names_; // names asked for by read operations
};

/// One line per entry in name order: four blanks, name, " = ", value.
std::ostream& operator<<(std::ostream& os, const Parameters& parameters);

// ---- template implementation ----

template <typename T> T Parameters::convert(const std::string& name, const std::string& text) {
    // The conversion's own error names neither the parameter nor the text.
    const auto number_of = [&name, &text]() {
        try {
            return boost::lexical_cast<double>(text);
        } catch (const boost::bad_lexical_cast&) {
            throw std::runtime_error("[Parameters::value()] Invalid number for " + name + ": \"" +
                                     text + "\"");
        }
    };
    if constexpr (std::is_same_v<T, std::string>) {
        return text;
    } else if constexpr (std::is_same_v<T, bool>) {
        return number_of() != 0;
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(number_of());
    } else {
        static_assert(std::is_integral_v<T>, "Parameters: unsupported value type");
        const double number = number_of();
        const double truncated = std::trunc(number);
        // What does not fit the type is refused rather than wrapped into a huge count.
        const double upper = std::ldexp(1.0, std::numeric_limits<T>::digits);
        const double lower = std::is_signed_v<T> ? -upper : 0.0;
        if (!(truncated >= lower && truncated < upper))
            throw std::runtime_error("[Parameters::value()] Value out of range for " + name +
                                     ": " + text);
        // A count written with a fraction is a mistake, not a request to round.
        if (truncated != number)
            throw std::runtime_error("[Parameters::value()] Not a whole number for " + name + ": " +
                                     text);
        return static_cast<T>(truncated);
    }
}

template <typename T> T Parameters::value(const std::string& name) const {
    const std::string* text = first_value(name);
    if (!text)
        throw std::runtime_error("[Parameters::value()] Required parameter not found: " + name);
    return convert<T>(name, *text);
}

template <typename T> T Parameters::value(const std::string& name, const T& default_value) const {
    const std::string* text = first_value(name);
    if (!text)
        return default_value;
    return convert<T>(name, *text);
}

template <typename T>
std::vector<T> Parameters::value_vector(const std::string& name,
                                        const std::vector<T>& default_value) const {
    if (count(name) == 0)
        return default_value;
    return value_vector<T>(name);
}

// Unlike value(), a list read records its name only when the name is present.
template <typename T> std::vector<T> Parameters::value_vector(const std::string& name) const {
    auto range = equal_range(name);
    if (range.first == range.second)
        throw std::runtime_error("[Parameters::value_vector()] Required parameter not found: " +
                                 name);
    accessed_names_.insert(name);
    std::vector<T> result;
    for (auto it = range.first; it != range.second; ++it) {
        std::istringstream is(it->second);
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            // Each word as value() reads it: a stream read into an unsigned type takes "-1" as
            // the largest value.
            std::string word;
            while (is >> word)
                result.push_back(convert<T>(name, word));
        } else {
            T item;
            while (is >> item)
                result.push_back(item);
        }
    }
    return result;
}

template <typename T> void Parameters::insert_name_value(const std::string& name, const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        insert(std::make_pair(name, value));
    } else if constexpr (std::is_same_v<T, bool>) {
        insert(std::make_pair(name, std::string(value ? "1" : "0")));
    } else if constexpr (std::is_floating_point_v<T>) {
        insert(std::make_pair(name, exact_number::text(static_cast<double>(value))));
    } else {
        insert(std::make_pair(name, boost::lexical_cast<std::string>(value)));
    }
}

template <typename T>
void Parameters::insert_name_value_vector(const std::string& name, const std::vector<T>& items) {
    std::ostringstream os;
    for (const T& item : items)
        os << item << ' ';
    insert(std::make_pair(name, os.str()));
}

#endif
