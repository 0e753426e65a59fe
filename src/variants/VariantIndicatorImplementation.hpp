#ifndef VARSK_VARIANTS_VARIANTINDICATORIMPLEMENTATION_HPP
#define VARSK_VARIANTS_VARIANTINDICATORIMPLEMENTATION_HPP

// Variant indicators that answer from the configuration alone.

#include "variants/VariantIndicator.hpp"

/// Answers 0 for every id and locus.
class VariantIndicator_Trivial : public VariantIndicator {
public:
    explicit VariantIndicator_Trivial(const std::string& id) : Configurable(id) {}

    unsigned int operator()(unsigned int, const Locus&) const override { return 0; }
    std::string class_name() const override { return "VariantIndicator_Trivial"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters&, const Registry&) override {}
};

#endif
