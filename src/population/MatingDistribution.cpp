/*
 * Keeps a weighted list of parent sources and a parallel list of running weight sums, which the
 * draws search for a random roll. Validation compares each entry's fitness data with the chosen
 * traits and sets its valid flag, which a draw consults before accepting the entry, so it belongs
 * between filling the list and drawing. The stream operators write and read the list as text, and
 * reading rebuilds the sums through push_back.
 */
#include "population/MatingDistribution.hpp"

#include "random/RandomStream.hpp"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <sstream>
#include <stdexcept>

void MatingDistribution::push_back(const Entry &entry) {
    const double total = total_weight();
    entries_.push_back(entry);
    // Index i must mean the same entry in both vectors, since draws map a found sum back to its
    // entry. Weights 2, 3 and 5 give sums 2, 5 and 10, so a roll of 4 finds the second entry.
    cumulative_weights_.push_back(total + entry.weight);
}

double MatingDistribution::total_weight() const {
    return cumulative_weights_.empty() ? 0 : cumulative_weights_.back();
}

const MatingDistribution::Entry &MatingDistribution::random() const {
    Random::EngineStream engine;
    return random(engine);
}

namespace {

// Whether the population's values for the trait are all zero, i.e. no organism can be drawn.
bool fitness_all_zero(const PopulationDataPtrs &population_datas, uint64_t population_index,
                      const std::string &trait_id) {
    if (population_index >= population_datas.size() || !population_datas[population_index])
        throw std::runtime_error("[MatingDistribution] No population data for population index " +
                                 std::to_string(population_index));
    return population_datas[population_index]->trait_values->get(trait_id)->all_zero();
}

} // namespace

// Const because only the mutable flags change. An invalid entry keeps its share of the running
// sums; draws that hit it are repeated, so the valid ones keep their relative chances.
void MatingDistribution::validate_entries(const PopulationDataPtrs &population_datas) const {
    bool any_valid = false;
    for (const Entry &entry : entries_) {
        const std::string &first_id = entry.first_fitness_function.empty()
                                          ? default_fitness_function
                                          : entry.first_fitness_function;
        const std::string &second_id = entry.second_fitness_function.empty()
                                           ? default_fitness_function
                                           : entry.second_fitness_function;
        // An id still empty after the default means a uniform choice, which needs no fitness
        // values, so that parent cannot invalidate the entry.
        if (!first_id.empty() && fitness_all_zero(population_datas, entry.first, first_id))
            entry.valid = false;
        else
            entry.valid =
                second_id.empty() || !fitness_all_zero(population_datas, entry.second, second_id);

        if (entry.valid)
            any_valid = true;
        else
            std::cerr << "[MatingDistribution] Warning: marking invalid entry " << entry << '\n';
    }
    // Also reached when the list has no entries.
    if (!any_valid)
        throw std::runtime_error("[MatingDistribution] No valid entries.");
}

bool operator==(const MatingDistribution::Entry &a, const MatingDistribution::Entry &b) {
    return a.first == b.first && a.first_fitness_function == b.first_fitness_function &&
           a.second == b.second && a.second_fitness_function == b.second_fitness_function;
}

bool operator==(const MatingDistribution &a, const MatingDistribution &b) {
    if (a.entries().size() != b.entries().size())
        return false;
    for (size_t i = 0; i < a.entries().size(); ++i) {
        if (!(a.entries()[i] == b.entries()[i]))
            return false;
        // Entry comparison leaves the weights out, so they are compared here through their running
        // sums. The negated test below also makes a NaN difference count as unequal.
        const double difference = a.cumulative_weights()[i] - b.cumulative_weights()[i];
        // Written weights keep 6 significant digits, hence a tolerance and not exact equality.
        if (!(difference <= 1e-12 && difference >= -1e-12))
            return false;
    }
    return true;
}

std::ostream &operator<<(std::ostream &os, const MatingDistribution::Entry &entry) {
    os << '<' << entry.weight << '|' << entry.first << ',' << entry.first_fitness_function << ','
       << entry.second << ',' << entry.second_fitness_function << '>';
    return os;
}

namespace {

// Reads an unsigned index; a leading minus sign would otherwise wrap to a huge value.
bool read_index(std::istream &is, uint64_t &value) {
    is >> std::ws;
    if (is.peek() == '-') {
        // With the stream failed, the caller's later separators stay 0 and its format check
        // rejects the entry.
        is.setstate(std::ios::failbit);
        return false;
    }
    return static_cast<bool>(is >> value);
}

bool all_blank(const std::string &text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

std::istream &operator>>(std::istream &is, MatingDistribution::Entry &entry) {
    std::string text;
    if (!std::getline(is, text, '>'))
        return is;
    // Blanks after the last entry are the end of the list, not a malformed entry.
    if (all_blank(text)) {
        // Ends the reading loop of the distribution without an exception.
        is.setstate(std::ios::failbit);
        return is;
    }

    std::istringstream in(text);
    char open = 0, bar = 0, comma1 = 0, comma2 = 0;
    MatingDistribution::Entry result;
    in >> open >> result.weight >> bar;
    read_index(in, result.first);
    in >> comma1;
    // Unlike >>, getline accepts an empty id: in "<2|0,,1,fit>" it reads nothing and consumes the
    // second comma.
    std::getline(in, result.first_fitness_function, ',');
    read_index(in, result.second);
    in >> comma2;
    // Nothing left to read means an empty id, not an error.
    if (!(in >> result.second_fitness_function))
        result.second_fitness_function.clear();

    if (open != '<' || bar != '|' || comma1 != ',' || comma2 != ',')
        throw std::runtime_error("[operator>>(MatingDistribution::Entry)] Invalid input string.");
    // Assigned only after the check, so malformed text leaves the caller's entry unchanged.
    entry = result;
    return is;
}

std::ostream &operator<<(std::ostream &os, const MatingDistribution &distribution) {
    os << '{';
    for (const auto &entry : distribution.entries())
        os << entry;
    os << '}';
    return os;
}

std::istream &operator>>(std::istream &is, MatingDistribution &distribution) {
    std::string text;
    if (!std::getline(is, text, '}'))
        return is;

    std::istringstream in(text);
    char open = 0;
    if (!(in >> open) || open != '{')
        throw std::runtime_error("[operator>>(MatingDistribution)] Invalid input string.");

    // Collected apart, so a malformed entry throws before distribution is touched.
    std::vector<MatingDistribution::Entry> entries;
    MatingDistribution::Entry entry;
    while (in >> entry)
        entries.push_back(entry);

    // The text holds no default_fitness_function, so this also resets it to empty.
    distribution = MatingDistribution();
    for (const auto &read_entry : entries)
        distribution.push_back(read_entry);
    return is;
}
