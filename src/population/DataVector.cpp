/*
 * Sums, moments, running totals and text output of a vector of doubles, each computed afresh from
 * the elements in index order with nothing cached.
 */
#include "population/DataVector.hpp"

#include <fstream>
#include <stdexcept>

double DataVector::sum() const {
    double total = 0;
    for (double value : *this)
        total += value;
    return total;
}

double DataVector::mean() const { return empty() ? 0 : sum() / static_cast<double>(size()); }

double DataVector::variance() const {
    if (empty())
        return 0;
    double squares = 0;
    for (double value : *this)
        squares += value * value;
    const double m = mean();
    // For 1, 2, 3 this is 14 / 3 - 2 * 2, about 0.67.
    return squares / static_cast<double>(size()) - m * m;
}

bool DataVector::all_zero() const {
    // Negative zero compares equal to 0 and passes.
    for (double value : *this)
        if (!(value == 0))
            return false;
    return true;
}

DataVector& DataVector::operator*=(const DataVector& other) {
    if (size() != other.size())
        throw std::runtime_error("[DataVector::operator*=] Vector size mismatch.");
    // Multiplying a vector by itself squares it, as each element is read before it is overwritten.
    for (size_t i = 0; i < size(); ++i)
        (*this)[i] *= other[i];
    return *this;
}

std::shared_ptr<DataVector> DataVector::cdf() const {
    auto result = std::make_shared<DataVector>(size());
    double total = 0;
    // 1, 2, 3 gives 1, 3, 6; the last element equals sum().
    for (size_t i = 0; i < size(); ++i) {
        total += (*this)[i];
        (*result)[i] = total;
    }
    return result;
}

void DataVector::write_file(const std::string& file_name) const {
    std::ofstream os(file_name);
    if (!os)
        throw std::runtime_error("[DataVector::write_file()] Unable to open file " + file_name);
    // Default stream precision keeps six significant digits: 0.123456789 is written as 0.123457.
    for (double value : *this)
        os << value << '\n';
    // A full disk must not pass for a written file.
    os.close();
    // Failures of earlier writes stay set in the stream, so this one test covers them too.
    if (!os)
        throw std::runtime_error("[DataVector::write_file()] Unable to write file " + file_name);
}

std::ostream& operator<<(std::ostream& os, const DataVector& data) {
    for (double value : data)
        os << value << ' ';
    return os;
}
