#ifndef VARSK_VARIANTS_MSFORMAT_HPP
#define VARSK_VARIANTS_MSFORMAT_HPP

// One sample in the ms text layout: the relative positions of its segregating sites and one
// string of allele characters per sampled haplotype. Only the first replicate of a file is
// read; the reader does not check that sequences have one character per site.

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

struct MSFormat {
    MSFormat() = default;
    /// Reads the first sample of the file; an empty name gives an empty sample.
    explicit MSFormat(const std::string &filename);

    size_t segsites() const { return positions.size(); }

    std::vector<double> positions;      ///< relative site positions in [0, 1), file order
    std::vector<std::string> sequences; ///< character k of each belongs to site k
};

/// Reads one sample: lines before "segsites:" are skipped, a blank line after it ends the
/// sample (the stream is left just after that line).
std::istream &operator>>(std::istream &is, MSFormat &ms);
/// As operator>>, naming the file (when not empty) in the errors of an overlong or binary line.
std::istream &read_ms(std::istream &is, MSFormat &ms, const std::string &filename);

#endif
