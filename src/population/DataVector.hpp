#ifndef VARSK_POPULATION_DATAVECTOR_HPP
#define VARSK_POPULATION_DATAVECTOR_HPP

// A vector of doubles, one per organism when it holds trait values or fitness.

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class DataVector : public std::vector<double> {
public:
    explicit DataVector(size_t size = 0, double value = 0) : std::vector<double>(size, value) {}

    double sum() const;
    /// 0 for an empty vector.
    double mean() const;
    /// Population variance (divides by N): mean of squares minus square of the mean.
    double variance() const;
    /// True when every value equals 0 (NaN counts as non-zero; empty gives true).
    bool all_zero() const;
    /// Element-wise product; throws on a size mismatch before changing anything.
    DataVector& operator*=(const DataVector& other);
    /// Running sums: element i is the sum of elements 0 to i.
    std::shared_ptr<DataVector> cdf() const;
    /// One value per line.
    void write_file(const std::string& file_name) const;
};

using DataVectorPtr = std::shared_ptr<DataVector>;

/// Every value followed by one blank.
std::ostream& operator<<(std::ostream& os, const DataVector& data);

#endif
