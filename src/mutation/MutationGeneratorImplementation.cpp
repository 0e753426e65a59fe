/*
 * Turns mutation rates into concrete events. Both generators number the places where a mutation
 * can fall, draw a Poisson count whose mean is the rate times the number of places, pick that many
 * distinct numbers, and decode each into an organism, a chromosome of its pair and a site. The
 * population is only asked for its size; applying the events is left to the caller.
 */
#include "mutation/MutationGeneratorImplementation.hpp"

#include "population/Population.hpp"
#include "random/Random.hpp"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace {

// A Poisson count drawn through the random service's distribution factory.
uint64_t poisson_count(double mean) {
    // Built anew for each call, as the mean changes with population size and rate.
    return static_cast<uint64_t>(Random::create_poisson_distribution("", mean)->random_value());
}

// One event per chosen chromosome copy c at the site: organism c / 2, its second chromosome
// when c is odd.
MutationGenerator::MutationInfo event(uint64_t chromosome_copy, const Locus &locus) {
    // Copy 6 is the first chromosome of organism 3, copy 7 its second.
    MutationGenerator::MutationInfo info;
    info.organism_index = chromosome_copy / 2;
    info.locus = locus;
    info.which = chromosome_copy % 2 == 1;
    info.value = 1;
    return info;
}

} // namespace

// ---- SingleLocus ----

Parameters MutationGenerator_SingleLocus::parameters() const {
    Parameters result;
    result.insert_name_value("mu", mu_);
    result.insert_name_value("locus", locus_.object_id());
    return result;
}

void MutationGenerator_SingleLocus::configure(const Parameters &parameters,
                                              const Registry &registry) {
    locus_ = *registry.get<Locus>(parameters.value<std::string>("locus"));
    mu_ = parameters.value<double>("mu");
    // Written as a negated test so that NaN, for which the comparison is false, is refused too.
    if (!(mu_ >= 0 && std::isfinite(mu_))) {
        std::ostringstream os;
        os << "[MutationGenerator_SingleLocus] Invalid mu: " << mu_;
        throw std::runtime_error(os.str());
    }
}

void MutationGenerator_SingleLocus::write_child_configurations(
    std::ostream &os, std::set<std::string> &ids_written) const {
    locus_.write_configuration(os, ids_written);
}

MutationGenerator::MutationInfos
MutationGenerator_SingleLocus::generate_mutations(const Population &population, uint64_t,
                                                  uint64_t) const {
    // With 1000 organisms and mu 0.001 there are 2000 copies and a mean of 2 events. Drawing
    // without replacement keeps a copy from mutating twice in one call.
    const uint64_t chromosome_copies = 2 * population.population_size();
    const uint64_t count = poisson_count(static_cast<double>(chromosome_copies) * mu_);
    const std::vector<size_t> chosen =
        Random::random_indices_without_replacement(chromosome_copies, count);
    MutationInfos result;
    result.reserve(chosen.size());
    for (size_t chromosome_copy : chosen)
        result.push_back(event(chromosome_copy, locus_));
    return result;
}

// ---- Regions ----

Parameters MutationGenerator_Regions::parameters() const {
    Parameters result;
    // Each value has the three fields configure reads, in its order; null stands for a region
    // built without a rate.
    for (const RegionInfo &region : regions_) {
        std::ostringstream value;
        value << region.locus.object_id() << ' ' << region.length << ' '
              << (region.rate ? region.rate->object_id() : std::string("null"));
        result.insert_name_value("locus:length:rate", value.str());
    }
    return result;
}

void MutationGenerator_Regions::configure(const Parameters &parameters, const Registry &registry) {
    regions_.clear();
    for (const std::string &value : parameters.values("locus:length:rate")) {
        std::istringstream is(value);
        std::string locus_id;
        // Read as a double so that 1e6 is understood: an integer read would stop at 1 and leave e6
        // to be taken as the trajectory id. Fractions are cut off later, so 2.9 means 2 sites.
        double length = 0;
        std::string trajectory_id;
        is >> locus_id >> length >> trajectory_id;
        if (!is || locus_id.empty() || trajectory_id.empty())
            throw std::runtime_error(
                "[MutationGenerator_Regions] Error parsing locus:length:rate: " + value);
        const TrajectoryPtr rate = registry.get<Trajectory>(trajectory_id);
        const LocusPtr locus = registry.get<Locus>(locus_id);
        // Every site of the region must be a position a chunk can hold.
        const double last_position = std::numeric_limits<uint32_t>::max();
        // The last site is position + length - 1. From position 4294967290 a length of 6 passes,
        // ending at 4294967295, and 7 throws.
        if (!(length >= 0 && locus->position + std::trunc(length) <= last_position + 1)) {
            std::ostringstream os;
            os << "[MutationGenerator_Regions] Invalid length in locus:length:rate: " << value;
            throw std::runtime_error(os.str());
        }
        regions_.push_back(RegionInfo{*locus, static_cast<uint64_t>(length), rate});
    }
}

void MutationGenerator_Regions::write_child_configurations(
    std::ostream &os, std::set<std::string> &ids_written) const {
    for (const RegionInfo &region : regions_) {
        region.locus.write_configuration(os, ids_written);
        if (region.rate)
            region.rate->write_configuration(os, ids_written);
    }
}

MutationGenerator::MutationInfos
MutationGenerator_Regions::generate_mutations(const Population &population, uint64_t generation,
                                              uint64_t population_index) const {
    MutationInfos result;
    const uint64_t chromosome_copies = 2 * population.population_size();
    for (const RegionInfo &region : regions_) {
        // A null rate can come in through the constructor, so it is caught at use.
        if (!region.rate)
            throw std::runtime_error("[MutationGenerator_Regions] Region without a rate "
                                     "trajectory at " +
                                     region.locus.object_id());
        const double rate = region.rate->value(generation, population_index);
        // Checked on every call, since a trajectory's value may differ by generation and
        // population.
        if (!(rate >= 0 && std::isfinite(rate))) {
            std::ostringstream os;
            os << "[MutationGenerator_Regions] Invalid mutation rate " << rate
               << " from trajectory " << region.rate->object_id() << " in generation "
               << generation;
            throw std::runtime_error(os.str());
        }
        // One number per site and chromosome copy. Picks are distinct within a region, but
        // overlapping regions draw separately and can both hit the same site.
        const uint64_t sites = region.length * chromosome_copies;
        const uint64_t count = poisson_count(rate * static_cast<double>(sites));
        const std::vector<size_t> picks = Random::random_indices_without_replacement(sites, count);
        result.reserve(result.size() + picks.size());
        // Site numbers run over region offsets within one chromosome copy, then over copies.
        for (size_t pick : picks) {
            // With length 100, pick 250 is offset 50 in copy 2, the first chromosome of organism
            // 1.
            const Locus site("id_dummy", region.locus.chromosome_pair_index,
                             static_cast<uint32_t>(region.locus.position + pick % region.length));
            result.push_back(event(pick / region.length, site));
        }
    }
    return result;
}
