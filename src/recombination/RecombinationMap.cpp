#include "recombination/RecombinationMap.hpp"

#include "config/LineReader.hpp"
#include "random/Random.hpp"
#include "recombination/PositionDraw.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace {

const size_t count_distribution_size = 10; // a meiosis gets at most this many crossovers

[[noreturn]] void refuse_record(const std::string &what, const std::string &file_name,
                                const RecombinationMap::Record &record) {
    std::ostringstream os;
    os << "[RecombinationMap] " << what << " in file " << file_name << ": " << record;
    throw std::runtime_error(os.str());
}

} // namespace

std::ostream &operator<<(std::ostream &os, const RecombinationMap::Record &record) {
    return os << "(" << record.position << ", " << record.rate << ", " << record.genetic_map << ")";
}

RecombinationMap::RecombinationMap(const std::string &file_name) {
    std::ifstream is(file_name);
    LineReader lines(is, "RecombinationMap", file_name, LineReader::text_line_limit);
    std::string line;
    lines.next(line); // the header
    long long position = 0;
    Record record;
    // One record a line; reading ends at the first line that is not records.
    bool reading = true;
    while (reading && lines.next(line)) {
        std::istringstream in(line);
        while (in >> position >> record.rate >> record.genetic_map) {
            // Unchecked records would silently misplace crossovers (or wrap a negative position),
            // so the ordering the drawing relies on is enforced here.
            if (position < 0 || position > std::numeric_limits<uint32_t>::max()) {
                std::ostringstream os;
                os << "[RecombinationMap] Invalid position in file " << file_name << ": "
                   << position;
                throw std::runtime_error(os.str());
            }
            record.position = static_cast<uint32_t>(position);
            if (!(record.genetic_map >= 0 && std::isfinite(record.genetic_map)))
                refuse_record("Invalid genetic map position", file_name, record);
            if (!records_.empty()) {
                if (record.position <= records_.back().position)
                    refuse_record("Positions must increase", file_name, record);
                if (record.genetic_map < records_.back().genetic_map)
                    refuse_record("Genetic map positions must not decrease", file_name, record);
            }
            records_.push_back(record);
        }
        in.clear();
        in >> std::ws;
        reading = in.eof(); // the whole line was records
    }
    if (records_.empty())
        throw std::runtime_error("[RecombinationMap] Error reading file " + file_name);

    const double lambda = 0.01 * records_.back().genetic_map;
    double cumulative = 0;
    uint64_t factorial = 1;
    count_distribution_.reserve(count_distribution_size);
    for (size_t i = 0; i < count_distribution_size; ++i) {
        if (i > 0)
            factorial *= i;
        cumulative += std::exp(-lambda) * std::pow(lambda, static_cast<double>(i)) /
                      static_cast<double>(factorial);
        count_distribution_.push_back(cumulative);
    }
}

std::pair<uint32_t, uint32_t> RecombinationMap::interval(double genetic_map) const {
    Record key;
    key.genetic_map = genetic_map;
    auto found = std::lower_bound(records_.begin(), records_.end(), key, HasLowerGeneticMap());
    // A roll exactly on the first record's map position belongs to the first interval (the
    // first of positive genetic length); only a roll below the map's start has no interval.
    if (found == records_.begin() && genetic_map == records_.front().genetic_map)
        found = std::upper_bound(records_.begin(), records_.end(), key, HasLowerGeneticMap());
    if (found == records_.begin() || found == records_.end())
        throw std::runtime_error("[RecombinationMap::random_position()] This isn't happening.");
    return {std::prev(found)->position, found->position - 1};
}

uint32_t RecombinationMap::random_position() const {
    const double genetic_map = Random::uniform_real(0, records_.back().genetic_map);
    const std::pair<uint32_t, uint32_t> range = interval(genetic_map);
    return recombination_detail::draw_position(range.first, range.second);
}

std::vector<uint32_t> RecombinationMap::random_positions() const {
    const double u = Random::uniform_01();
    const size_t count = static_cast<size_t>(
        std::lower_bound(count_distribution_.begin(), count_distribution_.end(), u) -
        count_distribution_.begin());
    std::vector<uint32_t> positions;
    positions.reserve(count + 1); // room for the start marker the generator may add
    for (size_t i = 0; i < count; ++i)
        positions.push_back(random_position());
    return positions;
}

// ---- the generator ----

RecombinationPositionGenerator_RecombinationMap::RecombinationPositionGenerator_RecombinationMap(
    const std::string &id, const std::vector<std::string> &file_names)
    : RecombinationPositionGenerator(id), file_names_(file_names) {
    read_maps();
}

Parameters RecombinationPositionGenerator_RecombinationMap::parameters() const {
    Parameters result;
    for (const std::string &file_name : file_names_)
        result.insert_name_value("filename", file_name);
    return result;
}

void RecombinationPositionGenerator_RecombinationMap::configure(const Parameters &parameters,
                                                                const Registry &) {
    file_names_ = parameters.values("filename");
    read_maps();
}

void RecombinationPositionGenerator_RecombinationMap::read_maps() {
    std::vector<RecombinationMapPtr> maps;
    maps.reserve(file_names_.size());
    for (const std::string &file_name : file_names_)
        maps.push_back(std::make_shared<RecombinationMap>(file_name));
    recombination_maps_.swap(maps);
}

std::vector<uint32_t> RecombinationPositionGenerator_RecombinationMap::get_positions(
    uint64_t chromosome_pair_index) const {
    if (chromosome_pair_index >= recombination_maps_.size())
        throw std::runtime_error(
            "[RecombinationPositionGenerator_RecombinationMap::get_positions()]"
            " Index out of bounds.");
    std::vector<uint32_t> positions =
        recombination_maps_[chromosome_pair_index]->random_positions();
    if (Random::uniform_01() >= 0.5)
        positions.push_back(0);
    std::sort(positions.begin(), positions.end());
    return positions;
}
