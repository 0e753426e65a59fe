#ifndef VARSK_REPORTING_HAPLOTYPEGROUPING_HPP
#define VARSK_REPORTING_HAPLOTYPEGROUPING_HPP

// Groups of founder haplotype ids, so that ancestry along chromosomes can be reported as the
// share of each group of founders: explicit id ranges, or equal blocks of the founders of a
// single population.

#include "core/Configurable.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class HaplotypeGrouping : public Configurable {
public:
    explicit HaplotypeGrouping(const std::string &id) : Configurable(id) {}

    std::string class_name() const override;
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;

    /// The number of groups; group indices run from 0 to group_count() - 1.
    virtual uint64_t group_count() const = 0;
    /// The group index of a founder haplotype id.
    virtual uint32_t group(uint32_t id) const = 0;
};

using HaplotypeGroupingPtr = std::shared_ptr<HaplotypeGrouping>;

/// Group g holds the ids starts[g] to starts[g] + counts[g] - 1; ranges are increasing and
/// do not overlap (checked at configuration, lookup relies on it).
class HaplotypeGrouping_IDRange : public HaplotypeGrouping {
public:
    explicit HaplotypeGrouping_IDRange(const std::string &id) : HaplotypeGrouping(id) {}

    std::string class_name() const override { return "HaplotypeGrouping_IDRange"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;

    uint64_t group_count() const override { return starts_.size(); }
    uint32_t group(uint32_t id) const override;

private:
    std::vector<uint32_t> starts_; ///< first id of each group
    std::vector<uint32_t> counts_; ///< number of ids of each group
};

/// Blocks of ids_per_group consecutive founder ids of the single population of generation 0.
class HaplotypeGrouping_Uniform : public HaplotypeGrouping {
public:
    explicit HaplotypeGrouping_Uniform(const std::string &id) : HaplotypeGrouping(id) {}

    std::string class_name() const override { return "HaplotypeGrouping_Uniform"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    /// Takes the founder id range of generation 0 from the population config generator.
    void initialize(const StartupContext &context) override;

    uint64_t group_count() const override;
    /// Not checked against group_count(): ids beyond the founders give larger indices.
    uint32_t group(uint32_t id) const override;

private:
    uint32_t ids_per_group_ = 0; ///< founder ids per group
    uint32_t id_offset_ = 0;     ///< first founder id of generation 0
    uint32_t id_count_ = 0;      ///< founder ids of generation 0 (twice the population size)
};

#endif
