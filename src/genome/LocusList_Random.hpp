#ifndef VARSK_GENOME_LOCUSLIST_RANDOM_HPP
#define VARSK_GENOME_LOCUSLIST_RANDOM_HPP

// A locus list whose loci are drawn at start-up, uniformly over the whole genome (so in
// proportion to chromosome length), rather than named in the configuration.

#include "genome/Locus.hpp"

#include <cstdint>
#include <string>

class LocusList_Random : public LocusList {
public:
    explicit LocusList_Random(const std::string &id = "") : LocusList(id) {}

    std::string class_name() const override { return "LocusList_Random"; }
    Parameters parameters() const override;
    /// Reads "locus_count"; the list stays empty until initialize.
    void configure(const Parameters &parameters, const Registry &registry) override;
    /// Draws the loci over the chromosome lengths of the population config generator.
    void initialize(const StartupContext &context) override;
    /// The drawn loci are not part of the configuration.
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

    uint64_t locus_count() const { return locus_count_; }

private:
    uint64_t locus_count_ = 0; ///< number of loci to draw
};

#endif
