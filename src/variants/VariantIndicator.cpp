/*
 * Supplies the fallback behaviour that concrete variant indicators inherit. The bulk query reduces
 * to one virtual operator() call per id, the optional capabilities report themselves absent, and
 * mutate() throws. The configuration hooks only warn on standard error and carry on with
 * placeholder results, so a kind that leaves them out is noticed at run time, not at compile time.
 */
#include "variants/VariantIndicator.hpp"

#include <fstream>
#include <iostream>
#include <stdexcept>

void VariantIndicator::write_file(const std::string& filename) const {
    std::ofstream os(filename);
    os << class_name() << ' ' << object_id() << '\n' << parameters() << '\n';
    // Closing flushes the buffer, so the check below catches a failed final write as well as a
    // file that never opened.
    os.close();
    if (!os)
        throw std::runtime_error("[VariantIndicator] Unable to write file " + filename);
}

void VariantIndicator::alleles(const Locus& locus, const unsigned int* ids, size_t count,
                               unsigned int* alleles) const {
    for (size_t i = 0; i < count; ++i)
        alleles[i] = (*this)(ids[i], locus);
}

bool VariantIndicator::allele_bits(const Locus&, AlleleBits&) const { return false; }

unsigned int VariantIndicator::mutate(unsigned int, const Locus&, unsigned int) {
    throw std::runtime_error("[VariantIndicator::mutate()] Not implemented.");
}

const std::vector<Locus>& VariantIndicator::mutated_loci() const {
    // Static, so the returned reference outlives the call.
    static const std::vector<Locus> none;
    return none;
}

bool VariantIndicator::site_bases(const Locus&, SiteBases&) const { return false; }

std::string VariantIndicator::class_name() const {
    std::cerr << "[VariantIndicator] Warning: virtual class_name() has not been defined in "
                 "derived class.\n";
    return "VariantIndicator";
}

Parameters VariantIndicator::parameters() const {
    std::cerr << "[VariantIndicator] Warning: virtual parameters() has not been defined in "
                 "derived class.\n";
    return Parameters();
}

void VariantIndicator::configure(const Parameters&, const Registry&) {
    std::cerr << "[VariantIndicator] Warning: virtual configure() has not been defined in "
                 "derived class.\n";
}
