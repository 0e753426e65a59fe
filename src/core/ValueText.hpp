#ifndef VARSK_CORE_VALUETEXT_HPP
#define VARSK_CORE_VALUETEXT_HPP

// Strict readers for the words of compound parameter values ("generation value", "start count",
// "locus length"): a malformed value must be refused rather than read as something else.

#include <boost/lexical_cast.hpp>

#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace value_text {

/// The white-space separated words of the text.
inline std::vector<std::string> words(const std::string &text) {
    std::istringstream is(text);
    std::vector<std::string> result;
    std::string word;
    while (is >> word)
        result.push_back(word);
    return result;
}

/// A non-negative decimal integer of digits only (no sign, no exponent) that fits 64 bits.
inline bool read_unsigned(const std::string &word, uint64_t &number) {
    if (word.empty())
        return false;
    for (char c : word)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    try {
        number = boost::lexical_cast<uint64_t>(word);
    } catch (const boost::bad_lexical_cast &) {
        return false;
    }
    return true;
}

/// A real number written as a whole word.
inline bool read_double(const std::string &word, double &number) {
    try {
        number = boost::lexical_cast<double>(word);
    } catch (const boost::bad_lexical_cast &) {
        return false;
    }
    return true;
}

} // namespace value_text

#endif
