#ifndef VARSK_CORE_NUMBERTEXT_HPP
#define VARSK_CORE_NUMBERTEXT_HPP

// Numbers inside compound echoed values ("locus e0 e1 e2", "generation value", lists): the
// default stream form when that reads back as the same number, else as many significant
// digits as it takes (at most 17), so that a configuration echo repeats the run it records.

#include <sstream>
#include <string>
#include <vector>

namespace exact_number {

/// The shortest text from six significant digits up that reads back as the value.
inline std::string text(double value) {
    std::string written;
    for (int precision = 6; precision <= 17; ++precision) {
        std::ostringstream os;
        os.precision(precision);
        os << value;
        written = os.str();
        std::istringstream is(written);
        double read = 0;
        if (is >> read && read == value)
            break;
    }
    return written;
}

/// Every item in its exact form followed by one blank, as lists are echoed.
inline std::string list_text(const std::vector<double> &values) {
    std::string text;
    for (double value : values)
        text += exact_number::text(value) + ' ';
    return text;
}

} // namespace exact_number

#endif
