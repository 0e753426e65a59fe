#ifndef VARSK_VARIANTS_VARIANTINDICATORIMPLEMENTATION_HPP
#define VARSK_VARIANTS_VARIANTINDICATORIMPLEMENTATION_HPP

// Variant indicators that answer from the configuration alone: every id at every locus,
// arithmetic ranges of ids, explicit id sets, and the first non-zero answer of a list.

#include "variants/VariantIndicator.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

/// A sorted flat table of loci (chromosome pair index, position) for lookups without
/// allocation or tree walks in the genotyping loop. Loci must be added in increasing order.
class LocusTable {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    void clear() { keys_.clear(); }
    /// Appends a locus greater than every locus already in the table.
    void push_back(const Locus &locus) {
        keys_.push_back(Key{locus.chromosome_pair_index, locus.position});
    }
    size_t size() const { return keys_.size(); }
    /// The index of the locus equal to the given one, or npos.
    size_t find(const Locus &locus) const;

private:
    struct Key {
        uint64_t chromosome_pair_index;
        uint32_t position;
    };
    std::vector<Key> keys_; // increasing locus order
};

/// Answers 0 for every id and locus.
class VariantIndicator_Trivial : public VariantIndicator {
public:
    explicit VariantIndicator_Trivial(const std::string &id) : Configurable(id) {}

    unsigned int operator()(unsigned int, const Locus &) const override { return 0; }
    void alleles(const Locus &, const unsigned int *, size_t count,
                 unsigned int *alleles) const override {
        std::fill(alleles, alleles + count, 0u);
    }
    bool answers_concurrently() const override { return true; }
    std::string class_name() const override { return "VariantIndicator_Trivial"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
};

/// Answers a value for arithmetic ranges of ids at given loci; under one locus the first
/// range (in configuration order) that contains the id decides, even with value 0.
class VariantIndicator_IDRange : public VariantIndicator {
public:
    struct Entry {
        uint32_t id_start = 0; ///< first id of the range
        uint32_t id_count = 0; ///< length of the id interval [id_start, id_start + id_count)
        uint32_t id_step = 1;  ///< stride from id_start, never 0
        uint32_t value = 0;    ///< the allele answered
    };
    /// Entries by locus; entries under one locus keep their configuration order.
    using IDRanges = std::multimap<Locus, Entry>;

    explicit VariantIndicator_IDRange(const std::string &id) : Configurable(id) {}

    unsigned int operator()(unsigned int id, const Locus &locus) const override;
    void alleles(const Locus &locus, const unsigned int *ids, size_t count,
                 unsigned int *alleles) const override;
    bool answers_concurrently() const override { return true; }
    std::string class_name() const override { return "VariantIndicator_IDRange"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

    const IDRanges &id_ranges() const { return id_ranges_; }

protected:
    /// Makes operator() see the current content of id_ranges_; call after changing it.
    void rebuild_lookup();

    IDRanges id_ranges_;

private:
    LocusTable lookup_loci_;
    std::vector<size_t> lookup_begin_; // entries of locus i: [begin[i], begin[i + 1])
    std::vector<Entry> lookup_entries_;
};

/// Answers a value for explicit sets of ids at given loci; one entry per locus, the first
/// configured line for a locus stays in force.
class VariantIndicator_IDSet : public VariantIndicator {
public:
    struct Entry {
        uint32_t value = 0;
        std::vector<uint32_t> ids; ///< the id set: increasing, no repeats
    };
    using IDSets = std::map<Locus, Entry>;

    explicit VariantIndicator_IDSet(const std::string &id) : Configurable(id) {}
    // The lookup table points into id_sets_, so copies rebuild their own.
    VariantIndicator_IDSet(const VariantIndicator_IDSet &other);
    VariantIndicator_IDSet &operator=(const VariantIndicator_IDSet &other);

    unsigned int operator()(unsigned int id, const Locus &locus) const override;
    void alleles(const Locus &locus, const unsigned int *ids, size_t count,
                 unsigned int *alleles) const override;
    /// True for every locus whose set is empty or dense (founder ids are consecutive).
    bool allele_bits(const Locus &locus, AlleleBits &bits) const override;
    bool answers_concurrently() const override { return true; }
    /// One "locus:value:ids = " line per locus, ready to paste into a configuration.
    void write_file(const std::string &filename) const override;
    std::string class_name() const override { return "VariantIndicator_IDSet"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

    const IDSets &id_sets() const { return id_sets_; }

protected:
    /// Adds ids (in any order) to the set of the locus, creating its entry with the value
    /// when it has none; call rebuild_lookup() once the additions are done.
    void add_ids(const Locus &locus, uint32_t value, const std::vector<uint32_t> &ids);
    /// Makes operator() see the current content of id_sets_; call after changing it.
    void rebuild_lookup();
    /// The value of a "locus:value:ids" entry: locus id, value, each id followed by a blank.
    static std::string entry_text(const Locus &locus, const Entry &entry);

    IDSets id_sets_;

private:
    LocusTable lookup_loci_;
    std::vector<const Entry *> lookup_entries_; // entry of locus i, owned by id_sets_
    // Locus i's set as bits when it is dense enough (words at bit_begin_[i], npos if not):
    // spares a mispredicted binary search per id.
    std::vector<AlleleBits> lookup_bits_;
    std::vector<size_t> bit_begin_;
    std::vector<uint64_t> bit_words_;
};

/// Asks its children in order and answers the first non-zero answer (0 when none).
class VariantIndicator_Composite : public VariantIndicator {
public:
    explicit VariantIndicator_Composite(const std::string &id) : Configurable(id) {}

    unsigned int operator()(unsigned int id, const Locus &locus) const override;
    /// When every child does.
    bool answers_concurrently() const override;
    std::string class_name() const override { return "VariantIndicator_Composite"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;

    const std::vector<VariantIndicatorPtr> &variant_indicators() const {
        return variant_indicators_;
    }

private:
    std::vector<VariantIndicatorPtr> variant_indicators_; // shared with the registry
};

#endif
