#ifndef VARSK_MUTATION_VARIANTINDICATOR_MUTABLE_HPP
#define VARSK_MUTATION_VARIANTINDICATOR_MUTABLE_HPP

// The variant indicator of runs with mutation: each mutation gets a new haplotype id that
// remembers the id it was derived from and the allele it carries at the mutated locus. Other
// alleles are those of the nearest mutation at that locus on the id's line of descent, or else
// the wrapped indicator's answer for the founder the line starts from. As a reporter it writes
// the id ancestry at the end of the run.

#include "reporting/Reporter.hpp"
#include "variants/VariantIndicator.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

class VariantIndicator_Mutable : public VariantIndicator, public Reporter {
public:
    explicit VariantIndicator_Mutable(const std::string &id);
    VariantIndicator_Mutable(const std::string &id, uint32_t unused_id_start,
                             VariantIndicatorPtr wrapped, std::filesystem::path output_directory);

    /// The allele of id at locus (see the class comment); ids it never issued are founders.
    unsigned int operator()(unsigned int id, const Locus &locus) const override;
    void alleles(const Locus &locus, const unsigned int *ids, size_t count,
                 unsigned int *alleles) const override;
    /// When the wrapped indicator does (or there is none): issuing ids is not answering.
    bool answers_concurrently() const override {
        return !wrapped_ || wrapped_->answers_concurrently();
    }
    /// Issues the next unused id: equal to id except for value at locus.
    unsigned int mutate(unsigned int id, const Locus &locus, unsigned int value) override;

    std::string class_name() const override { return "VariantIndicator_Mutable"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void initialize(const StartupContext &context) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

    /// Writes the log (when one is set) and, at the final call, the id ancestry file.
    void update(uint64_t generation, const PopulationPtrs &populations,
                const PopulationDataPtrs &population_datas, bool is_final) override;
    /// Every mutated locus at the final call, so that they are genotyped; otherwise none.
    Loci loci(uint64_t generation, bool is_final) const override;
    std::vector<std::string> output_file_names() const override { return {id_ancestry_file_name}; }
    static constexpr const char *id_ancestry_file_name = "varsk.id_ancestry_map.txt";

    /// A diagnostic dump of the issued ids, their parents and the alleles of every locus.
    void report(std::ostream &os) const;
    /// Where update writes the report each generation; null (the default) writes none.
    void set_log(std::ostream *log) { log_ = log; }

    uint32_t unused_id_start() const { return unused_id_start_; }
    /// The next id to issue; one beyond 4294967295 once every id is used.
    uint64_t unused_id_current() const { return unused_id_current_; }
    const VariantIndicatorPtr &wrapped() const { return wrapped_; }
    /// Every locus mutated so far, in order of first mutation.
    const std::vector<Locus> &mutated_loci() const override { return mutated_loci_; }

private:
    // One issued id (id = unused_id_start_ + index in records_). Ids are issued in increasing
    // order and always derive from an older id, so an ancestor has a smaller id than its
    // descendants and a line of descent is a path of decreasing ids.
    struct Record {
        uint32_t parent;      ///< the id it was derived from
        uint32_t founder;     ///< the non-issued id its line of descent starts from
        uint32_t depth;       ///< issued ids on its line of descent, itself included
        uint32_t jump;        ///< a skip-list ancestor for logarithmic level-ancestor search
        uint32_t locus_index; ///< into mutated_loci_
        uint32_t value;       ///< allele at that locus
    };

    struct LocusKey {
        uint64_t chromosome_pair_index;
        uint32_t position;
        bool operator==(const LocusKey &other) const {
            return chromosome_pair_index == other.chromosome_pair_index &&
                   position == other.position;
        }
    };
    struct LocusKeyHash {
        size_t operator()(const LocusKey &key) const {
            return std::hash<uint64_t>()(key.chromosome_pair_index * 0x9E3779B97F4A7C15ULL ^
                                         key.position);
        }
    };

    bool is_issued(uint32_t id) const { return id >= unused_id_start_ && id < unused_id_current_; }
    const Record &record(uint32_t id) const { return records_[id - unused_id_start_]; }
    uint32_t depth_of(uint32_t id) const { return is_issued(id) ? record(id).depth : 0; }
    /// The ancestor of issued id at the given depth (1 <= depth <= depth of id).
    uint32_t ancestor_at_depth(uint32_t id, uint32_t depth) const;
    unsigned int founder_value(uint32_t founder, const Locus &locus) const;
    static constexpr uint32_t not_mutated = 0xFFFFFFFFu;
    /// The index of the locus in mutated_loci_, or not_mutated.
    uint32_t mutated_locus_index(const Locus &locus) const;
    /// The allele of id at locus, whose index (or not_mutated) the caller looked up.
    unsigned int allele_at(uint32_t id, const Locus &locus, uint32_t locus_index) const;
    void reset(uint32_t unused_id_start);

    uint32_t unused_id_start_ = 0;    ///< first id it may issue
    uint64_t unused_id_current_ = 0;  ///< next id to issue
    VariantIndicatorPtr wrapped_;     ///< answers for founder ids; may be empty
    std::vector<Record> records_;     ///< by id - unused_id_start_
    std::vector<Locus> mutated_loci_; ///< by locus index, in order of first mutation
    std::unordered_map<LocusKey, uint32_t, LocusKeyHash> locus_indices_;
    std::vector<std::vector<uint32_t>> ids_by_locus_; ///< increasing ids mutated at each locus
    std::ostream *log_ = nullptr;                     ///< not owned
};

#endif
