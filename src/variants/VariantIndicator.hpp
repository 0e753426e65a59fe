#ifndef VARSK_VARIANTS_VARIANTINDICATOR_HPP
#define VARSK_VARIANTS_VARIANTINDICATOR_HPP

// The one place alleles come from: given a founder haplotype id and a locus, a variant
// indicator answers the allele (0 is ancestral). The mutable kind also issues new ids.

#include "config/Configurable.hpp"
#include "genome/Locus.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class VariantIndicator : public virtual Configurable {
public:
    /// Concrete kinds must also initialize Configurable(id) (a virtual base).
    VariantIndicator() : Configurable("") {}

    virtual unsigned int operator()(unsigned int id, const Locus& locus) const = 0;
    /// alleles[i] = (*this)(ids[i], locus) for i < count. The genotyper asks for a whole
    /// population at once, so kinds may override it to look the locus up once per call.
    virtual void alleles(const Locus& locus, const unsigned int* ids, size_t count,
                         unsigned int* alleles) const;
    /// Writes the class name, id and parameters to the file.
    virtual void write_file(const std::string& filename) const;
    /// The id of a new haplotype equal to id except for value at locus.
    virtual unsigned int mutate(unsigned int id, const Locus& locus, unsigned int value);

    std::string class_name() const override;
    Parameters parameters() const override;
    void configure(const Parameters& parameters, const Registry& registry) override;
};

using VariantIndicatorPtr = std::shared_ptr<VariantIndicator>;

#endif
