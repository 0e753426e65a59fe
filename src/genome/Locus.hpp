#ifndef VARSK_GENOME_LOCUS_HPP
#define VARSK_GENOME_LOCUS_HPP

// Loci: sites in the genome, a chromosome pair index and a position. Loci are configurable
// (declared one by one or in lists) and serve as keys of genotype maps; their ids take no
// part in ordering or equality.

#include "core/Configurable.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

class LocusList;

class Locus : public Configurable {
public:
    /// A locus is also named by its index in a locus list: "qtl_loci[2]".
    using ElementList = LocusList;

    explicit Locus(const std::string& id = "", uint64_t chromosome_pair_index = 0,
                   uint32_t position = 0)
        : Configurable(id), chromosome_pair_index(chromosome_pair_index), position(position) {}

    std::string class_name() const override { return "Locus"; }
    Parameters parameters() const override;
    void configure(const Parameters& parameters, const Registry& registry) override;
    /// Refuses a locus beyond the run's chromosome pair count or chromosome length.
    void initialize(const StartupContext& context) override;

    uint64_t chromosome_pair_index; ///< from 0; the configuration counts chromosomes from 1
    uint32_t position;              ///< same units as chunk positions
};

inline bool operator<(const Locus& a, const Locus& b) {
    return a.chromosome_pair_index < b.chromosome_pair_index ||
           (a.chromosome_pair_index == b.chromosome_pair_index && a.position < b.position);
}
inline bool operator==(const Locus& a, const Locus& b) {
    return a.chromosome_pair_index == b.chromosome_pair_index && a.position == b.position;
}
inline bool operator!=(const Locus& a, const Locus& b) { return !(a == b); }

/// "(chromosome number,position)", the chromosome counted from 1.
std::ostream& operator<<(std::ostream& os, const Locus& locus);

using LocusPtr = std::shared_ptr<Locus>;
using Loci = std::set<Locus>;

/// A configurable list of loci: inline "chromosome:position" loci first, then the loci of
/// the objects named by "loci". The locus at index i of list L has the id L[i].
class LocusList : public std::vector<Locus>, public Configurable {
public:
    explicit LocusList(const std::string& id = "") : Configurable(id) {}

    std::string class_name() const override { return "LocusList"; }
    Parameters parameters() const override;
    void configure(const Parameters& parameters, const Registry& registry) override;
    /// Refuses loci beyond the run's chromosome pair count or chromosome lengths.
    void initialize(const StartupContext& context) override;
    void write_child_configurations(std::ostream& os,
                                    std::set<std::string>& ids_written) const override;
    /// A copy of the locus at index under element_id; nullptr past the end.
    std::shared_ptr<Configurable> list_element(size_t index,
                                               const std::string& element_id) const override;

    /// The id the list gives its locus at index: list id, "[", index, "]".
    std::string generated_id(size_t index) const;
};

using LocusListPtr = std::shared_ptr<LocusList>;

/// An object whose id stands for a list of loci wherever a LocusList id is taken, such as a
/// variant indicator that reads its sites from a file.
class LocusListSource {
public:
    virtual ~LocusListSource() = default;
    virtual LocusListPtr locus_list() const = 0;
};

// LocusList ids also resolve to the lists of LocusListSource objects (defined with the loci).
template <>
std::shared_ptr<LocusList> Configurable::Registry::get<LocusList>(const std::string& id) const;
template <>
std::shared_ptr<LocusList> Configurable::Registry::get<LocusList>(const std::string& id,
                                                                  std::nothrow_t) const;

#endif
