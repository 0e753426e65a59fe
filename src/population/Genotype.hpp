#ifndef VARSK_POPULATION_GENOTYPE_HPP
#define VARSK_POPULATION_GENOTYPE_HPP

// The one-byte genotype: the allele of the first chromosome in the high four bits, the
// allele of the second in the low four bits. Alleles 0 to 7 round-trip in both halves.

#include <cstdint>

using Genotype = uint8_t;

inline Genotype genotype_make_pair(unsigned int first, unsigned int second) {
    return static_cast<Genotype>((first << 4) | second);
}
inline int genotype_first(Genotype g) { return static_cast<int8_t>(g) >> 4; }
inline int genotype_second(Genotype g) { return g & 15; }
/// The number of non-ancestral allele copies when alleles are 0 and 1.
inline int genotype_sum(Genotype g) { return genotype_first(g) + genotype_second(g); }

#endif
