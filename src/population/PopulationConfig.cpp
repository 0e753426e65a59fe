// Text forms of population configs: one line per config, and generation blocks of them.

#include "population/Population.hpp"

#include "core/LineReader.hpp"

#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Compares population configs and converts them to and from text, singly and in generation blocks.
// The block reader hands each population line to the single-config reader, which splits it at
// whitespace and passes numeric values through a range-checked parser. Configs land in the block
// opened by the latest generation line, so such a line must come first. Malformed numbers and
// misplaced population lines throw, while unrecognised lines are reported on the error stream and
// skipped.
bool operator==(const Population::Config &a, const Population::Config &b) {
    return a.population_size == b.population_size && a.id_offset == b.id_offset &&
           a.chromosome_pair_count == b.chromosome_pair_count &&
           a.mating_distribution == b.mating_distribution;
}

std::ostream &operator<<(std::ostream &os, const Population::Config &config) {
    os << "population population_size=" << config.population_size;
    // Fields at 0 or without entries are left out from here on; the reader leaves an absent field
    // as it was, so a default-constructed config gets the same value back.
    if (config.id_offset != 0)
        os << " id_offset=" << config.id_offset;
    if (config.chromosome_pair_count != 0)
        os << " chromosome_pair_count=" << config.chromosome_pair_count;
    if (!config.mating_distribution.entries().empty())
        os << " mating_distribution=" << config.mating_distribution;
    return os;
}

namespace {

std::vector<std::string> split_tokens(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> tokens;
    std::string token;
    while (in >> token)
        tokens.push_back(token);
    return tokens;
}

// The whole text must be one unsigned decimal number no larger than max; a minus sign is
// refused so that "-1" cannot turn into an enormous population.
uint64_t parse_unsigned(const std::string &name, const std::string &text, uint64_t max) {
    bool ok = !text.empty();
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so value * 10 + digit can neither wrap nor pass max. With max
        // 4294967295 and value 429496729, digit 5 gives a bound of 429496729 and is accepted;
        // digit 6 gives 429496728 and is refused.
        if (value > (max - digit) / 10) {
            ok = false;
            break;
        }
        value = value * 10 + digit;
    }
    if (!ok)
        throw std::runtime_error("[operator>>(Population::Config)] Invalid value for " + name +
                                 ": " + text);
    return value;
}

} // namespace

// Fields the line doesn't name keep the values config came in with, and without a line to read
// config stays untouched. If a name is repeated, the later number wins.
std::istream &operator>>(std::istream &is, Population::Config &config) {
    std::string line;
    if (!LineReader(is, "operator>>(Population::Config)", "", LineReader::text_line_limit)
             .next(line))
        return is;

    const std::vector<std::string> tokens = split_tokens(line);
    if (tokens.empty() || tokens[0] != "population") {
        std::cerr << "--> " << line << '\n';
        throw std::runtime_error("[operator<<(Population::Config)] Invalid config format");
    }

    for (size_t i = 1; i < tokens.size(); ++i) {
        const std::string &token = tokens[i];
        // Splits at the first equals sign, so a value may contain more of them, but no whitespace,
        // which would already have ended the token.
        const size_t equals = token.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == token.size()) {
            std::cerr << "Ignoring invalid token: " << token << '\n';
            continue;
        }
        const std::string name = token.substr(0, equals);
        const std::string value = token.substr(equals + 1);
        if (name == "population_size") {
            config.population_size =
                parse_unsigned(name, value, std::numeric_limits<uint64_t>::max());
        } else if (name == "id_offset") {
            config.id_offset = static_cast<uint32_t>(
                parse_unsigned(name, value, std::numeric_limits<uint32_t>::max()));
        } else if (name == "chromosome_pair_count") {
            config.chromosome_pair_count =
                parse_unsigned(name, value, std::numeric_limits<uint64_t>::max());
        } else if (name == "mating_distribution") {
            std::istringstream in(value);
            in >> config.mating_distribution;
        }
    }
    return is;
}

// A generation without populations still gets its header line, which keeps the positions of later
// ones when read back.
std::ostream &operator<<(std::ostream &os,
                         const std::vector<std::vector<Population::Config>> &generations) {
    for (size_t generation = 0; generation < generations.size(); ++generation) {
        os << "generation " << generation << '\n';
        for (const auto &config : generations[generation])
            os << config << '\n';
        os << '\n';
    }
    return os;
}

std::istream &operator>>(std::istream &is,
                         std::vector<std::vector<Population::Config>> &generations) {
    return read_generation_blocks(is, generations, "");
}

// Blocks are appended to what generations already holds. The number after "generation" isn't read:
// position alone decides the index.
std::istream &read_generation_blocks(std::istream &is,
                                     std::vector<std::vector<Population::Config>> &generations,
                                     const std::string &filename) {
    bool in_generation = false;
    uint64_t id_sum = 0; // founder ids handed out so far in the current block
    std::string line;
    LineReader lines(is, "Population::Config", filename, LineReader::text_line_limit);
    while (lines.next(line)) {
        const std::vector<std::string> tokens = split_tokens(line);
        // Blank lines don't close a block; only the next generation line does. Testing for
        // emptiness first keeps tokens[0] valid.
        if (tokens.empty() || tokens[0][0] == '#')
            continue;

        if (tokens[0] == "generation") {
            generations.emplace_back();
            in_generation = true;
            id_sum = 0;
        } else if (tokens[0] == "population") {
            if (!in_generation)
                throw std::runtime_error(
                    "[Population::Config] population line before first generation line: " + line);
            Population::Config config;
            std::istringstream in(line);
            in >> config;
            if (config.chromosome_pair_count != 0) {
                // An offset of 0 counts as not given and is filled in with two ids per organism.
                // Populations of 100 and 50, both with pair counts and no offsets, get 0 and 200,
                // leaving id_sum at 300.
                if (config.id_offset == 0)
                    config.id_offset = static_cast<uint32_t>(id_sum);
                id_sum += 2 * config.population_size;
            }
            generations.back().push_back(config);
        } else {
            std::cerr << "Ignoring invalid configuration line:\n" << line << '\n';
        }
    }
    return is;
}
