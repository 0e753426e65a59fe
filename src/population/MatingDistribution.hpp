#ifndef VARSK_POPULATION_MATINGDISTRIBUTION_HPP
#define VARSK_POPULATION_MATINGDISTRIBUTION_HPP

// Where the two parents of an offspring come from: weighted entries, each naming the previous
// generation's populations of the two parents and the traits that weight their choice.

#include "population/PopulationData.hpp"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

class MatingDistribution {
public:
    struct Entry {
        double weight;                       ///< relative chance of choosing the entry
        uint64_t first;                      ///< previous-generation population of parent 1
        std::string first_fitness_function;  ///< trait id; empty: the default
        uint64_t second;                     ///< previous-generation population of parent 2
        std::string second_fitness_function; ///< trait id; empty: the default
        mutable bool valid;                  ///< recomputed by validate_entries

        explicit Entry(double weight = 0, uint64_t first = 0, uint64_t second = 0)
            : weight(weight), first(first), second(second), valid(true) {}
        Entry(double weight, uint64_t first, const std::string& first_fitness_function,
              uint64_t second, const std::string& second_fitness_function)
            : weight(weight), first(first), first_fitness_function(first_fitness_function),
              second(second), second_fitness_function(second_fitness_function), valid(true) {}
    };

    std::string default_fitness_function; ///< trait id for entries that name none; empty: uniform

    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<double>& cumulative_weights() const { return cumulative_weights_; }

    void push_back(const Entry& entry);
    /// The last cumulative weight, 0 without entries.
    double total_weight() const;
    /// A randomly chosen valid entry, in proportion to the weights.
    const Entry& random() const;
    /// The same, drawing from stream (Random::EngineStream or Random::CounterStream).
    template <class Stream> const Entry& random(Stream& stream) const;
    /// Marks entries whose parent populations have only zero fitness invalid; throws when
    /// no entry stays valid.
    void validate_entries(const PopulationDataPtrs& population_datas) const;

private:
    std::vector<Entry> entries_;
    std::vector<double> cumulative_weights_; ///< element i: sum of weights 0..i
};

// In the header, so that it inlines into the draws of every child.
template <class Stream>
const MatingDistribution::Entry& MatingDistribution::random(Stream& stream) const {
    const double total = total_weight();
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const double roll = stream.uniform_real(0, total);
        auto it = std::lower_bound(cumulative_weights_.begin(), cumulative_weights_.end(), roll);
        if (it == cumulative_weights_.end()) {
            std::cout << "total weight: " << total << '\n' << "roll: " << roll << '\n';
            throw std::runtime_error("[MatingDistribution::random()] This isn't happening.");
        }
        const Entry& entry = entries_[static_cast<size_t>(it - cumulative_weights_.begin())];
        if (entry.valid)
            return entry;
    }
    throw std::runtime_error("[MatingDistribution] Something's wrong: no valid entries?");
}

bool operator==(const MatingDistribution::Entry& a, const MatingDistribution::Entry& b);
bool operator==(const MatingDistribution& a, const MatingDistribution& b);
inline bool operator!=(const MatingDistribution& a, const MatingDistribution& b) {
    return !(a == b);
}

/// "<weight|first,first_fitness,second,second_fitness>".
std::ostream& operator<<(std::ostream& os, const MatingDistribution::Entry& entry);
std::istream& operator>>(std::istream& is, MatingDistribution::Entry& entry);
/// "{" entries "}".
std::ostream& operator<<(std::ostream& os, const MatingDistribution& distribution);
std::istream& operator>>(std::istream& is, MatingDistribution& distribution);

#endif
