#ifndef VARSK_VARIANTS_VARIANTINDICATOR_HPP
#define VARSK_VARIANTS_VARIANTINDICATOR_HPP

// The one place alleles come from: given a founder haplotype id and a locus, a variant
// indicator answers the allele (0 is ancestral). The mutable kind also issues new ids.

#include "core/Configurable.hpp"
#include "genome/Locus.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VariantIndicator : public virtual Configurable {
public:
    /// The alleles at one locus as one bit per id of [first_id, first_id + id_count): a set
    /// bit answers value; a clear bit, and every id outside, answers 0.
    struct AlleleBits {
        uint32_t first_id = 0;
        uint64_t id_count = 0;
        unsigned int value = 0;
        const uint64_t* bits = nullptr; ///< (id_count + 63) / 64 words, owned by the indicator

        bool contains(uint32_t id) const {
            const uint64_t offset = uint64_t(id) - first_id; // ids below wrap far above
            return offset < id_count && ((bits[offset / 64] >> (offset % 64)) & 1);
        }
        unsigned int operator()(uint32_t id) const { return contains(id) ? value : 0; }
    };

    /// Concrete kinds must also initialize Configurable(id) (a virtual base).
    VariantIndicator() : Configurable("") {}

    virtual unsigned int operator()(unsigned int id, const Locus& locus) const = 0;
    /// alleles[i] = (*this)(ids[i], locus) for i < count. The genotyper asks for a whole
    /// population at once, so kinds may override it to look the locus up once per call.
    virtual void alleles(const Locus& locus, const unsigned int* ids, size_t count,
                         unsigned int* alleles) const;
    /// Gives the locus's answers in the bit form, valid until the indicator changes, when the
    /// kind keeps them so (the genotyper then reads them with no call per id); false otherwise.
    virtual bool allele_bits(const Locus& locus, AlleleBits& bits) const;
    /// Whether operator() and alleles() may be asked from several threads at once, because
    /// the answers (and refusals) only read what configure and initialize set up: the
    /// genotyper then asks for the loci of a pass on every thread. False unless a kind says so.
    virtual bool answers_concurrently() const { return false; }
    /// Writes the class name, id and parameters to the file.
    virtual void write_file(const std::string& filename) const;
    /// The id of a new haplotype equal to id except for value at locus.
    virtual unsigned int mutate(unsigned int id, const Locus& locus, unsigned int value);
    /// Every locus mutated so far, in order of first mutation; none for kinds that do not
    /// issue ids.
    virtual const std::vector<Locus>& mutated_loci() const;

    /// The bases that alleles 0 and 1 stand for at a locus.
    struct SiteBases {
        char ref = 'A';
        char alt = 'C';
    };
    /// Gives the bases of a locus when the kind knows them (the sites of a panel); false,
    /// leaving bases as they are, otherwise.
    virtual bool site_bases(const Locus& locus, SiteBases& bases) const;

    std::string class_name() const override;
    Parameters parameters() const override;
    void configure(const Parameters& parameters, const Registry& registry) override;
};

using VariantIndicatorPtr = std::shared_ptr<VariantIndicator>;

#endif
