/*
 * Reads genetic maps from text files, checks them, and draws crossover positions so that equal
 * genetic distances are equally likely to be hit. Both ways of reading end in finish(), which
 * turns the map's length into a table of cumulative Poisson probabilities; the draws then need
 * only that table and the ordered records. The generator reads its files when constructed or
 * configured, and initialize() pairs the maps with the chromosome pairs of the run and checks them
 * against the chromosome lengths. For each meiosis it draws a crossover count, then the positions,
 * then whether to add the start marker, and sorts what it added.
 */
#include "recombination/RecombinationMap.hpp"

#include "core/LineReader.hpp"
#include "core/StartupContext.hpp"
#include "core/ValueText.hpp"
#include "random/Random.hpp"
#include "recombination/PositionDraw.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace {

// Both the size of the table and the cap: the entries stand for counts 0 to 9, and a roll above
// the last entry gives the index past the end, 10. The running factorial in finish() fits 64 bits
// only up to 20!, so a size above 21 would overflow it.
const size_t count_distribution_size = 10; // a meiosis gets at most this many crossovers

// Share of meioses above which the crossover cap earns a warning.
const double capped_share_to_warn = 0.01;

// The layouts a map line can have, told apart by the number of columns.
const char *const layouts = "3 columns (position rate cM) or 4 (chromosome position rate cM)";

// Runs of white space separate words, and a carriage return at the end of a line counts as white
// space. A line of blanks gives an empty vector, which the readers take as a line to skip.
std::vector<std::string> words_of(const std::string &line) {
    std::istringstream is(line);
    std::vector<std::string> words;
    std::string word;
    while (is >> word)
        words.push_back(word);
    return words;
}

// Reads one map file line by line, so that every complaint can name the file and the line.
class MapFileReader {
public:
    explicit MapFileReader(const std::string &file_name) : file_name_(file_name) {}

    // Being noreturn, it lets the checks below go straight on after a refusal: whatever follows a
    // call may rely on the condition that was tested.
    [[noreturn]] void refuse(size_t line_number, const std::string &what) const {
        std::ostringstream os;
        os << "[RecombinationMap] Map file " << file_name_ << ", line " << line_number << ": "
           << what;
        throw std::runtime_error(os.str());
    }

    // The record of the words of one line, in the layout fixed by the first record line.
    RecombinationMap::Record record(size_t line_number, const std::vector<std::string> &words) {
        // The first record line decides the layout for the whole file, and its number is kept so
        // that a later mismatch can point back to it.
        if (column_count_ == 0) {
            if (words.size() != 3 && words.size() != 4) {
                refuse(line_number, std::string("expected ") + layouts + ", found " +
                                        std::to_string(words.size()) + " columns");
            }
            column_count_ = words.size();
            first_line_ = line_number;
            if (column_count_ == 4)
                chromosome_ = words[0];
        } else if (words.size() != column_count_) {
            refuse(line_number, "expected " + std::to_string(column_count_) +
                                    " columns as on line " + std::to_string(first_line_) +
                                    ", found " + std::to_string(words.size()));
        }
        // The offset is 0 or 1 and shifts every later column: in "1 5000 1.2 0.5" it is 1, so the
        // position is words[1], the rate words[2] and the map position words[3]. Messages add one
        // more, since they count columns from 1.
        const size_t offset = column_count_ - 3; // the chromosome column, when there is one
        if (offset == 1 && words[0] != chromosome_)
            refuse(line_number, "chromosome " + words[0] + " differs from chromosome " +
                                    chromosome_ + " on line " + std::to_string(first_line_) +
                                    "; a map file holds one chromosome (give one file per "
                                    "chromosome pair)");

        RecombinationMap::Record result;
        // Held in 64 bits so that 4294967296 can be recognized and refused; cast to 32 bits
        // unchecked, it would become 0.
        uint64_t position = 0;
        if (!value_text::read_unsigned(words[offset], position) ||
            position > std::numeric_limits<uint32_t>::max()) {
            std::string what = "expected a position (a whole number from 0 to 4294967295) in "
                               "column " +
                               std::to_string(offset + 1) + ", found " + words[offset];
            // The hint is given only when the second column is no number while the third and
            // fourth are, as in "1 rs12 0.5 5000".
            double number = 0;
            // "chromosome id cM position" (the plink layout) has an id where the position is.
            if (offset == 1 && !value_text::read_double(words[1], number) &&
                value_text::read_double(words[2], number) &&
                value_text::read_double(words[3], number))
                what += "; the layout \"chromosome id cM position\" is not read: write the "
                        "columns as \"position rate cM\"";
            refuse(line_number, what);
        }
        result.position = static_cast<uint32_t>(position);
        // A rate has to be finite but may have any sign. The draws go by position and genetic map
        // alone; the rate is kept for the record and its printed form.
        if (!value_text::read_double(words[offset + 1], result.rate) || !std::isfinite(result.rate))
            refuse(line_number, "expected a rate (a number) in column " +
                                    std::to_string(offset + 2) + ", found " + words[offset + 1]);
        // Written as a negated "0 or more" so that a NaN is refused too. A NaN compares false with
        // everything and would slip through the test for decreasing map positions later.
        if (!value_text::read_double(words[offset + 2], result.genetic_map) ||
            !(result.genetic_map >= 0 && std::isfinite(result.genetic_map)))
            refuse(line_number, "expected a genetic map position in centimorgans (a number, 0 "
                                "or more) in column " +
                                    std::to_string(offset + 3) + ", found " + words[offset + 2]);
        return result;
    }

    // Whether the words would make a record in the layout of the records read: a header line
    // like that is most likely a first record of a file without a header.
    bool fits_layout(const std::vector<std::string> &words) const {
        // The layout is known only after a record has been read, so the header has to be tested
        // after the loop over the records, not when it is read.
        if (column_count_ == 0 || words.size() != column_count_)
            return false;
        const size_t offset = column_count_ - 3;
        uint64_t position = 0;
        double number = 0;
        // A usual header such as "position rate cM" fails at the first number, while "1000 0.5 0"
        // passes in a three-column file.
        return (offset == 0 || words[0] == chromosome_) &&
               value_text::read_unsigned(words[offset], position) &&
               value_text::read_double(words[offset + 1], number) &&
               value_text::read_double(words[offset + 2], number);
    }

private:
    std::string file_name_;
    size_t column_count_ = 0; ///< of the first record line; 0 before it
    size_t first_line_ = 0;   ///< number of the first record line
    std::string chromosome_;  ///< of the first record line, in the four-column layout
};

} // namespace

// The form used in complaints about the order of records, for example "(5000, 1.2, 0.5) after
// (6000, 1, 0.4)".
std::ostream &operator<<(std::ostream &os, const RecombinationMap::Record &record) {
    return os << "(" << record.position << ", " << record.rate << ", " << record.genetic_map << ")";
}

namespace {

// Opens a map file, or says why it cannot be opened and where it was looked for.
void open_map_file(std::ifstream &is, const std::string &file_name) {
    // Directories are tested for first because on some platforms opening one as a file succeeds
    // and only the reads fail. The error_code overload keeps a failing test from throwing; it then
    // answers false and the open itself reports the trouble.
    std::error_code error;
    const bool directory = std::filesystem::is_directory(file_name, error);
    if (!directory)
        is.open(file_name);
    if (is.is_open())
        return;
    // errno is read right after the failed open, before the call to absolute(), which may change
    // it.
    const std::string reason = directory ? "it is a directory" : std::strerror(errno);
    const std::filesystem::path absolute = std::filesystem::absolute(file_name, error);
    throw std::runtime_error("[RecombinationMap] Error reading file " + file_name + ": " + reason +
                             " (looked for in directory " + absolute.parent_path().string() + ")");
}

} // namespace

// Takes records that are already in order, positions strictly increasing and genetic map positions
// never decreasing; only emptiness is tested here. read_chromosomes() checks the order before it
// gets here. last_line is the line of the last record, which check_length() names in its
// complaint.
RecombinationMap::RecombinationMap(const std::string &file_name, std::vector<Record> records,
                                   size_t last_line)
    : file_name_(file_name), last_line_(last_line), records_(std::move(records)) {
    if (records_.empty())
        throw std::runtime_error("[RecombinationMap] Error reading file " + file_name +
                                 ": no map records");
    finish();
}

RecombinationMap::RecombinationMap(const std::string &file_name) : file_name_(file_name) {
    std::ifstream is;
    open_map_file(is, file_name);

    // One reader serves the whole file, since it remembers the layout and chromosome of the first
    // record.
    MapFileReader reader(file_name);
    LineReader lines(is, "RecombinationMap", file_name, LineReader::text_line_limit);
    std::string header;
    lines.next(header); // whatever it holds
    std::string line;
    while (lines.next(line)) {
        const size_t line_number = static_cast<size_t>(lines.line_number());
        const std::vector<std::string> words = words_of(line);
        // The test for no words has to come first, since front() needs a word. A word read by >>
        // holds at least one character, so its first one can be looked at.
        if (words.empty() || words.front()[0] == '#')
            continue;
        const Record record = reader.record(line_number, words);
        // Unordered records would silently misplace crossovers, so the order the drawing
        // relies on is enforced here.
        if (!records_.empty()) {
            std::ostringstream found;
            found << record << " after " << records_.back();
            // Equal positions are refused because interval() ends a range one base before the next
            // record: two records at 5000 would give the range 5000 to 4999. Equal genetic map
            // positions pass, as they describe a stretch without recombination.
            if (record.position <= records_.back().position)
                reader.refuse(line_number, "positions must increase: " + found.str());
            if (record.genetic_map < records_.back().genetic_map)
                reader.refuse(line_number,
                              "genetic map positions must not decrease: " + found.str());
        }
        records_.push_back(record);
        last_line_ = line_number;
    }
    // The loop also ends when reading fails, so without this test a map cut off by a read error
    // would be taken as complete.
    if (is.bad())
        throw std::runtime_error("[RecombinationMap] Error reading file " + file_name);
    if (records_.empty())
        throw std::runtime_error("[RecombinationMap] Error reading file " + file_name +
                                 ": no map records after the header line");

    if (reader.fits_layout(words_of(header)))
        std::cerr << "[RecombinationMap] Warning: the first line of map file " + file_name +
                         " looks like a record, but the first line is the header and is not "
                         "read: add a header line if it is a record.\n";
    finish();
}

// Builds the table from which append_random_positions() reads the crossover count, entry i being
// the Poisson probability of at most i crossovers. It needs at least one record, so both
// constructors refuse an empty map before calling it.
void RecombinationMap::finish() {
    const std::string &file_name = file_name_;
    // The map is measured from its first point: a map of a chromosome segment may start above
    // 0 cM, and only the genetic distance within the map places crossovers.
    const double lambda = 0.01 * length_in_centimorgans();
    double cumulative = 0;
    uint64_t factorial = 1;
    count_distribution_.reserve(count_distribution_size);
    for (size_t i = 0; i < count_distribution_size; ++i) {
        // Keeps factorial equal to i! from step to step; 0! is the starting 1.
        if (i > 0)
            factorial *= i;
        // At 100 cM lambda is 1 and the entries begin 0.368, 0.736, 0.920. With a map of no
        // genetic length lambda is 0, pow(0, 0) counts as 1, and every entry is 1, so each meiosis
        // gets no crossover.
        cumulative += std::exp(-lambda) * std::pow(lambda, static_cast<double>(i)) /
                      static_cast<double>(factorial);
        count_distribution_.push_back(cumulative);
    }

    // Needs the finished table. A map of 400 cM gives about 0.3% and stays quiet, one of 500 cM
    // about 1.4% and is warned about; the run goes on either way.
    const double capped = capped_share();
    if (capped > capped_share_to_warn) {
        std::ostringstream os;
        os << "[RecombinationMap] Warning: map file " << file_name << " is "
           << length_in_centimorgans() << " cM long (" << lambda
           << " crossovers per meiosis on average), but a meiosis gets at most "
           << count_distribution_size << " crossovers: " << 100 * capped
           << "% of meioses get fewer than the map implies.\n";
        std::cerr << os.str();
    }
}

// Looking at the last record is enough, as positions increase. A last point equal to the length is
// accepted because draws stop one base before it: with a length of 1000 and a last point at 1000,
// the highest position drawn is 999.
void RecombinationMap::check_length(uint32_t length, uint64_t chromosome_number) const {
    if (records_.back().position <= length)
        return;
    std::ostringstream os;
    os << "[RecombinationMap] Map file " << file_name_ << ", line " << last_line_ << ": position "
       << records_.back().position << " passes the length " << length << " of chromosome "
       << chromosome_number << ": give the map of this chromosome, or its length in "
       << "\"chromosome_lengths\"";
    throw std::runtime_error(os.str());
}

// Splits one file into a map per chromosome, in the order of the file, and applies the same order
// checks as the single-map constructor, but within each chromosome. Positions in these layouts
// count from 1 and are stored counting from 0.
std::vector<std::pair<std::string, std::shared_ptr<RecombinationMap>>>
RecombinationMap::read_chromosomes(const std::string &file_name, Format format) {
    std::ifstream is;
    open_map_file(is, file_name);
    MapFileReader reader(file_name);
    LineReader lines(is, "RecombinationMap", file_name, LineReader::text_line_limit);
    const char *layout = format == Format::hapmap ? "Chromosome Position(bp) Rate(cM/Mb) Map(cM)"
                                                  : "chromosome id cM position";
    std::vector<std::pair<std::string, std::shared_ptr<RecombinationMap>>> maps;
    std::vector<Record> records;
    std::string chromosome;
    size_t last_line = 0;
    std::set<std::string> done;
    // Turns the collected records into a map under the current name. It does nothing when there
    // are none, which is the case at the first chromosome of the file.
    const auto close_chromosome = [&] {
        if (!records.empty())
            maps.emplace_back(chromosome,
                              std::make_shared<RecombinationMap>(file_name, records, last_line));
        records.clear();
    };
    std::string line;
    bool first = true;
    while (lines.next(line)) {
        const size_t line_number = static_cast<size_t>(lines.line_number());
        const std::vector<std::string> words = words_of(line);
        if (words.empty() || words.front()[0] == '#')
            continue;
        // The first line that is neither blank nor a comment must be the header in the HapMap
        // layout. Four columns with a number in the second look like data, and skipping them would
        // silently lose the first map point, so they are refused.
        if (first && format == Format::hapmap) {
            first = false;
            uint64_t number = 0;
            if (words.size() == 4 && value_text::read_unsigned(words[1], number))
                reader.refuse(line_number, std::string("the HapMap layout starts with its "
                                                       "header line \"") +
                                               layout + "\"");
            continue;
        }
        first = false;
        if (words.size() != 4)
            reader.refuse(line_number, std::string("expected 4 columns (") + layout + "), found " +
                                           std::to_string(words.size()));
        // The two layouts hold the same facts in different columns: "chr1 5000 1.2 0.5" in HapMap
        // and "1 rs12 0.5 5000" in plink both mean position 5000 at 0.5 cM.
        const std::string &position_text = format == Format::hapmap ? words[1] : words[3];
        const std::string &map_text = format == Format::hapmap ? words[3] : words[2];
        uint64_t position = 0;
        // Zero has to be refused before the subtraction below, where it would wrap around to the
        // largest value.
        if (!value_text::read_unsigned(position_text, position) || position == 0 ||
            position > std::numeric_limits<uint32_t>::max())
            reader.refuse(line_number, "expected a position (a whole number from 1 to "
                                       "4294967295, counted from 1) in column " +
                                           std::string(format == Format::hapmap ? "2" : "4") +
                                           ", found " + position_text);
        Record record;
        // Position 1 in the file becomes 0, and 4294967295 becomes 4294967294.
        record.position = static_cast<uint32_t>(position - 1);
        // Only the HapMap layout has a rate column; for plink the rate stays as a new Record has
        // it.
        if (format == Format::hapmap &&
            (!value_text::read_double(words[2], record.rate) || !std::isfinite(record.rate)))
            reader.refuse(line_number, "expected a rate (a number) in column 3, found " + words[2]);
        if (!value_text::read_double(map_text, record.genetic_map) ||
            !(record.genetic_map >= 0 && std::isfinite(record.genetic_map)))
            reader.refuse(line_number, "expected a genetic map position in centimorgans (a "
                                       "number, 0 or more) in column " +
                                           std::string(format == Format::hapmap ? "4" : "3") +
                                           ", found " + map_text);
        // A change of name starts a new map, whose first record has no predecessor to be compared
        // with.
        if (records.empty() || words[0] != chromosome) {
            // Has to run before chromosome takes the new name, or the finished records would be
            // stored under the name of the next chromosome.
            close_chromosome();
            // Names already begun stay in the set, so a file running 1, 1, 2, 1 is refused at its
            // last line instead of giving two maps for chromosome 1.
            if (!done.insert(words[0]).second)
                reader.refuse(line_number,
                              "the lines of chromosome " + words[0] + " are not together");
            chromosome = words[0];
        } else {
            std::ostringstream found;
            found << record << " after " << records.back();
            if (record.position <= records.back().position)
                reader.refuse(line_number, "positions must increase: " + found.str());
            if (record.genetic_map < records.back().genetic_map)
                reader.refuse(line_number,
                              "genetic map positions must not decrease: " + found.str());
        }
        records.push_back(record);
        last_line = line_number;
    }
    if (is.bad())
        throw std::runtime_error("[RecombinationMap] Error reading file " + file_name);
    // No change of name follows the last chromosome, so it is closed here, after the test for a
    // read error.
    close_chromosome();
    if (maps.empty())
        throw std::runtime_error("[RecombinationMap] Error reading file " + file_name +
                                 ": no map records");
    return maps;
}

// Measured between the end points, so a segment from 30 to 180 cM is 150 cM long. A single record,
// or a flat map, gives 0.
double RecombinationMap::length_in_centimorgans() const {
    return records_.back().genetic_map - records_.front().genetic_map;
}

// The share of meioses that lose crossovers to the cap. Those with exactly ten lose none, so that
// probability, which the table does not hold, is worked out and taken off as well.
double RecombinationMap::capped_share() const {
    // P(K > 10) = 1 - P(K <= 9) - P(K = 10).
    const double lambda = 0.01 * length_in_centimorgans();
    // Multiplying by lambda / i for i from 1 to 10 turns exp(-lambda) into exp(-lambda) *
    // lambda^10 / 10! without forming the large power and factorial.
    double p_ten = std::exp(-lambda);
    for (size_t i = 1; i <= count_distribution_size; ++i)
        p_ten *= lambda / static_cast<double>(i);
    // On short maps the true share is tiny, and rounding could bring the difference just below 0.
    return std::max(0.0, 1.0 - count_distribution_.back() - p_ten);
}

// Finds the bases between the two records that enclose a genetic map position, both ends included.
// With records at 1000 (0 cM), 5000 (2 cM), 9000 (2 cM) and 12000 (5 cM), a roll of 1 gives 1000
// to 4999 and a roll of 3 gives 9000 to 11999. A roll of exactly 2 stops at the first record with
// that value and also gives 1000 to 4999, so the flat stretch from 5000 to 8999 is never chosen.
std::pair<uint32_t, uint32_t> RecombinationMap::interval(double genetic_map) const {
    Record key;
    key.genetic_map = genetic_map;
    auto found = std::lower_bound(records_.begin(), records_.end(), key, HasLowerGeneticMap());
    // A roll exactly on the first record's map position belongs to the first interval (the
    // first of positive genetic length); only a roll below the map's start has no interval.
    if (found == records_.begin() && genetic_map == records_.front().genetic_map)
        found = std::upper_bound(records_.begin(), records_.end(), key, HasLowerGeneticMap());
    // Reached when the roll lies outside the map, and also when the map has no genetic length,
    // since no record then lies above the first.
    if (found == records_.begin() || found == records_.end())
        throw std::runtime_error("[RecombinationMap::random_position()] This isn't happening.");
    return {std::prev(found)->position, found->position - 1};
}

uint32_t RecombinationMap::random_position() const {
    // A default stream stands for the process-wide engine and holds no place in it, so a new one
    // for each call simply carries on with the engine's draws.
    Random::RandomStream single;
    return random_position(single);
}

uint32_t RecombinationMap::random_position(Random::RandomStream &stream) const {
    return stream.visit([&](auto &draws) { return position_from(draws); });
}

// Takes two draws: one picks an interval in proportion to its genetic length, the other a base
// evenly within it. The map needs a positive genetic length, or interval() throws.
template <class Stream> uint32_t RecombinationMap::position_from(Stream &draws) const {
    const double genetic_map =
        draws.uniform_real(records_.front().genetic_map, records_.back().genetic_map);
    const std::pair<uint32_t, uint32_t> range = interval(genetic_map);
    return recombination_detail::draw_position(draws, range.first, range.second);
}

std::vector<uint32_t> RecombinationMap::random_positions() const {
    std::vector<uint32_t> positions;
    append_random_positions(positions);
    return positions;
}

void RecombinationMap::append_random_positions(std::vector<uint32_t> &positions) const {
    Random::RandomStream single;
    append_random_positions(positions, single);
}

void RecombinationMap::append_random_positions(std::vector<uint32_t> &positions,
                                               Random::RandomStream &stream) const {
    // The kind of stream is settled once for the whole meiosis. The order of draws, the count
    // first and then two for each position, is part of the result: changing it changes what a
    // given seed yields.
    stream.visit([&](auto &draws) {
        const double u = draws.uniform_01();
        // The count is the first entry not below u. At 100 cM, u = 0.3 gives 0 and u = 0.5 gives
        // 1; a u above the last entry gives 10, which puts all larger counts at the cap.
        const size_t count = static_cast<size_t>(
            std::lower_bound(count_distribution_.begin(), count_distribution_.end(), u) -
            count_distribution_.begin());
        // Room for the start marker the generator may add too; growing at least
        // geometrically, since positions may be one buffer that takes meiosis after meiosis.
        if (positions.capacity() - positions.size() < count + 1)
            positions.reserve(std::max(positions.size() + count + 1, 2 * positions.capacity()));
        // Positions are added in the order drawn and may repeat; sorting is left to the caller. A
        // map of no genetic length has a count of 0, so it never gets to interval().
        for (size_t i = 0; i < count; ++i)
            positions.push_back(position_from(draws));
    });
}

// ---- the generator ----

RecombinationPositionGenerator_RecombinationMap::RecombinationPositionGenerator_RecombinationMap(
    const std::string &id, const std::vector<std::string> &file_names)
    : RecombinationPositionGenerator(id), file_names_(file_names) {
    read_maps();
}

namespace {

// Gives back the names that configure() accepts, so the two have to be changed together.
const char *format_text(RecombinationMap::Format format) {
    switch (format) {
    case RecombinationMap::Format::hapmap:
        return "hapmap";
    case RecombinationMap::Format::plink:
        return "plink";
    default:
        return "varsk";
    }
}

// Chromosome names match when equal, also with a leading "chr" on one side only.
bool same_chromosome(const std::string &a, const std::string &b) {
    // Takes off a lower-case "chr" at the very start only: "chr7" matches "7", but "Chr7" does
    // not.
    const auto bare = [](const std::string &name) {
        return name.rfind("chr", 0) == 0 ? name.substr(3) : name;
    };
    return a == b || bare(a) == bare(b);
}

} // namespace

Parameters RecombinationPositionGenerator_RecombinationMap::parameters() const {
    Parameters result;
    for (const std::string &file_name : file_names_)
        result.insert_name_value("filename", file_name);
    // The newer parameters only when set, so that the echo of a run without them is unchanged.
    if (format_ != RecombinationMap::Format::varsk)
        result.insert_name_value("format", std::string(format_text(format_)));
    if (!chromosome_names_.empty())
        result.insert_name_value_vector("chromosomes", chromosome_names_);
    return result;
}

// Replaces the settings and reads the files at once, so a faulty map is reported here. Chromosome
// names are only stored, as matching them needs the number of pairs, which initialize() gets from
// the context.
void RecombinationPositionGenerator_RecombinationMap::configure(const Parameters &parameters,
                                                                const Registry &) {
    file_names_ = parameters.values("filename");
    if (file_names_.empty())
        throw std::runtime_error(
            "[RecombinationPositionGenerator_RecombinationMap] " + object_id() +
            " has no \"filename\": give one genetic map file per chromosome pair (or, with "
            "\"format\" hapmap or plink, one file with a chromosome column).");
    const std::string format = parameters.value<std::string>("format", "varsk");
    if (format == "varsk")
        format_ = RecombinationMap::Format::varsk;
    else if (format == "hapmap")
        format_ = RecombinationMap::Format::hapmap;
    else if (format == "plink")
        format_ = RecombinationMap::Format::plink;
    else
        throw std::runtime_error("[RecombinationPositionGenerator_RecombinationMap] Invalid "
                                 "\"format\" " +
                                 format + " of " + object_id() + ": give varsk, hapmap or plink.");
    chromosome_names_ = parameters.value_vector<std::string>("chromosomes", {});
    read_maps();
}

// Settles which map serves which pair. When a single file with a chromosome column was given,
// recombination_maps_ stays empty until this has run, and draws throw until then. Without a
// population configuration nothing is matched or checked.
void RecombinationPositionGenerator_RecombinationMap::initialize(const StartupContext &context) {
    if (!context.population_config_generator)
        return;
    const uint64_t pairs = context.population_config_generator->chromosome_pair_count;
    const std::string who = "[RecombinationPositionGenerator_RecombinationMap] " + object_id();
    // With one chromosome in the file, one pair in the run and no names asked for, the map is
    // taken whatever its chromosome is called.
    if (named_maps_.size() == 1 && pairs == 1 && chromosome_names_.empty()) {
        recombination_maps_ = {named_maps_.front().second};
    } else if (!named_maps_.empty()) {
        // One file of several chromosomes: pair i takes the chromosome of its name.
        std::vector<std::string> names = chromosome_names_;
        // Names come from the "chromosomes" parameter, else from the panel's contigs, else they
        // are "1", "2" and so on up to the number of pairs.
        if (names.empty())
            names = context.panel_contig_names;
        if (names.empty())
            for (uint64_t i = 0; i < pairs; ++i)
                names.push_back(std::to_string(i + 1));
        if (names.size() != pairs)
            throw std::runtime_error(who + " names " + std::to_string(names.size()) +
                                     " chromosomes in \"chromosomes\", but the run has " +
                                     std::to_string(pairs) + " chromosome pairs.");
        recombination_maps_.clear();
        for (const std::string &name : names) {
            auto found =
                std::find_if(named_maps_.begin(), named_maps_.end(),
                             [&](const auto &entry) { return same_chromosome(entry.first, name); });
            if (found == named_maps_.end()) {
                std::string known;
                for (const auto &entry : named_maps_)
                    known += (known.empty() ? "" : ", ") + entry.first;
                throw std::runtime_error(who + ": map file " + file_names_.front() +
                                         " has no chromosome " + name + " (it has " + known +
                                         "); name the file's chromosomes in \"chromosomes\".");
            }
            // The pointer is shared, so a name given twice lets two pairs use the same map.
            recombination_maps_.push_back(found->second);
        }
    } else if (recombination_maps_.size() != pairs) {
        throw std::runtime_error(who + " has " + std::to_string(recombination_maps_.size()) +
                                 " map files (\"filename\"), but the run has " +
                                 std::to_string(pairs) +
                                 " chromosome pairs: give one map file per chromosome pair.");
    }
    const std::vector<uint32_t> &lengths = context.population_config_generator->chromosome_lengths;
    // All maps are checked against the lengths before the loop that warns, so a run that is
    // refused for its lengths does not print those warnings first.
    for (size_t i = 0; i < recombination_maps_.size() && i < lengths.size(); ++i)
        recombination_maps_[i]->check_length(lengths[i], i + 1);
    for (size_t i = 0; i < recombination_maps_.size() && i < lengths.size(); ++i) {
        // For a length of 1000 the limit is 1000 - 100 = 900: a map ending at 900 passes quietly,
        // one ending at 899 is warned about.
        const uint32_t map_end = recombination_maps_[i]->records().back().position;
        // A map that stops short leaves the rest of the chromosome without crossovers; a tenth
        // of the chromosome is more than a missing last map point explains.
        if (map_end >= lengths[i] - lengths[i] / 10)
            continue;
        std::ostringstream os;
        os << "[RecombinationPositionGenerator_RecombinationMap] Warning: map file "
           << recombination_maps_[i]->file_name() << " of chromosome " << i + 1
           << " ends at position " << map_end << ", well before the chromosome's end at "
           << lengths[i] << ": no crossover falls beyond the map's last point.\n";
        std::cerr << os.str();
    }
}

// Builds the new maps aside and swaps them in at the end, so a file that throws leaves
// recombination_maps_ as it was, though named_maps_ has been cleared by then.
void RecombinationPositionGenerator_RecombinationMap::read_maps() {
    std::vector<RecombinationMapPtr> maps;
    named_maps_.clear();
    maps.reserve(file_names_.size());
    for (const std::string &file_name : file_names_) {
        if (format_ == RecombinationMap::Format::varsk) {
            maps.push_back(std::make_shared<RecombinationMap>(file_name));
            continue;
        }
        auto chromosomes = RecombinationMap::read_chromosomes(file_name, format_);
        // A single file may hold many chromosomes, so its maps are kept with their names for
        // initialize() to match, and the list by pair is left empty. With several files each must
        // hold one chromosome, and the order of the files gives the pair.
        if (file_names_.size() == 1) {
            named_maps_ = std::move(chromosomes);
            break;
        }
        if (chromosomes.size() != 1)
            throw std::runtime_error(
                "[RecombinationPositionGenerator_RecombinationMap] Map file " + file_name + " of " +
                object_id() + " holds " + std::to_string(chromosomes.size()) +
                " chromosomes: give one file per chromosome pair, or one file for all.");
        maps.push_back(chromosomes.front().second);
    }
    recombination_maps_.swap(maps);
}

std::vector<uint32_t> RecombinationPositionGenerator_RecombinationMap::get_positions(
    uint64_t chromosome_pair_index) const {
    std::vector<uint32_t> positions;
    append_positions(chromosome_pair_index, positions);
    return positions;
}

void RecombinationPositionGenerator_RecombinationMap::append_positions(
    uint64_t chromosome_pair_index, std::vector<uint32_t> &positions) const {
    Random::RandomStream single;
    draw_positions(chromosome_pair_index, positions, single);
}

// Appends one meiosis to positions and leaves what is there already untouched. On a counter-based
// stream it takes one output for the count, two for each crossover and one for the marker: three
// crossovers use 1 + 6 + 1 = 8, exactly one block.
void RecombinationPositionGenerator_RecombinationMap::draw_positions(
    uint64_t chromosome_pair_index, std::vector<uint32_t> &positions,
    Random::RandomStream &stream) const {
    if (chromosome_pair_index >= recombination_maps_.size())
        throw std::runtime_error(
            "[RecombinationPositionGenerator_RecombinationMap::get_positions()]"
            " Index out of bounds.");
    const size_t first = positions.size();
    recombination_maps_[chromosome_pair_index]->append_random_positions(positions, stream);
    // The marker is added in half of the meioses, drawn after the positions and independently of
    // the count, so a meiosis without crossovers may consist of the marker alone.
    if (stream.uniform_01() >= 0.5)
        positions.push_back(0);
    // Sorts from the old end on, which brings the marker to the front of this meiosis and keeps
    // earlier ones in the same buffer as they were.
    std::sort(positions.begin() + static_cast<std::ptrdiff_t>(first), positions.end());
}
