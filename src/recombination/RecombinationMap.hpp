#ifndef VARSK_RECOMBINATION_RECOMBINATIONMAP_HPP
#define VARSK_RECOMBINATION_RECOMBINATIONMAP_HPP

// Genetic maps: crossovers per meiosis follow a Poisson distribution (truncated at 10) whose
// mean is the map length in Morgans, and each crossover falls in a map interval with chance
// proportional to its genetic length, uniformly in physical position within the interval.

#include "recombination/RecombinationPositionGenerator.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class RecombinationMap {
public:
    /// One map point of a map file.
    struct Record {
        uint32_t position = 0;  ///< physical position
        double rate = 0;        ///< local rate as read; kept, not used in drawing
        double genetic_map = 0; ///< cumulative map position, centimorgans
    };

    /// Orders records by genetic map position.
    struct HasLowerGeneticMap {
        bool operator()(const Record &a, const Record &b) const {
            return a.genetic_map < b.genetic_map;
        }
    };

    /// The layouts of map files: varsk's own ("position rate cM" or "chromosome position
    /// rate cM" after a header line), the HapMap one ("Chromosome Position(bp) Rate(cM/Mb)
    /// Map(cM)" after its header) and plink's ("chromosome id cM position", no header). The
    /// positions of the HapMap and plink layouts count from 1, as in VCF, and are read as
    /// position - 1.
    enum class Format { varsk, hapmap, plink };

    /// Reads the map file: a header line, then one record per line, "position rate cM" or
    /// "chromosome position rate cM" (one chromosome per file); blank lines and lines starting
    /// with "#" are skipped. A line that is no record is refused with the file and line.
    explicit RecombinationMap(const std::string &file_name);
    /// A map of records read from a file (in position order), the last from line last_line.
    RecombinationMap(const std::string &file_name, std::vector<Record> records, size_t last_line);

    /// The maps of every chromosome of a file in the HapMap or plink layout, by chromosome name
    /// in file order; each chromosome's lines must be together and in position order.
    static std::vector<std::pair<std::string, std::shared_ptr<RecombinationMap>>>
    read_chromosomes(const std::string &file_name, Format format);

    /// Refuses a map whose last position passes the chromosome's length, naming the file, the
    /// line and the length.
    void check_length(uint32_t length, uint64_t chromosome_number) const;

    /// One crossover position, with chance proportional to genetic distance.
    uint32_t random_position() const;
    uint32_t random_position(Random::RandomStream &stream) const;
    /// The crossover positions of one meiosis, in drawing order (not sorted).
    std::vector<uint32_t> random_positions() const;
    /// The same draws, appended to positions.
    void append_random_positions(std::vector<uint32_t> &positions) const;
    /// The same, drawing from stream.
    void append_random_positions(std::vector<uint32_t> &positions,
                                 Random::RandomStream &stream) const;

    /// The physical positions [first, second] (both included) of the interval that a
    /// genetic-map roll g in [first genetic map, last genetic map) falls in.
    std::pair<uint32_t, uint32_t> interval(double genetic_map) const;

    /// Last minus first genetic map position: the map is measured from its first point.
    double length_in_centimorgans() const;
    /// The share of meioses that the map would give more crossovers than the cap of 10.
    double capped_share() const;

    const std::vector<Record> &records() const { return records_; }
    const std::string &file_name() const { return file_name_; }
    /// Element i is P(K <= i) for K Poisson with mean the map length in Morgans.
    const std::vector<double> &count_distribution() const { return count_distribution_; }

private:
    template <class Stream> uint32_t position_from(Stream &draws) const;

    /// Builds the crossover count distribution of the records (and warns about capping).
    void finish();

    std::string file_name_;
    size_t last_line_ = 0;                   ///< line of the last record in the file
    std::vector<Record> records_;            ///< in file order, positions increasing
    std::vector<double> count_distribution_; ///< 10 cumulative probabilities
};

using RecombinationMapPtr = std::shared_ptr<RecombinationMap>;

/// "(position, rate, genetic map)".
std::ostream &operator<<(std::ostream &os, const RecombinationMap::Record &record);

/// Crossovers from genetic maps: one map file per chromosome pair ("filename", in chromosome
/// order), or, with "format" hapmap or plink, one file whose chromosome column names the
/// pairs (the "chromosomes" names, else the panel's contigs, else the numbers 1, 2, ...).
class RecombinationPositionGenerator_RecombinationMap : public RecombinationPositionGenerator {
public:
    explicit RecombinationPositionGenerator_RecombinationMap(
        const std::string &id, const std::vector<std::string> &file_names = {});

    std::string class_name() const override {
        return "RecombinationPositionGenerator_RecombinationMap";
    }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    /// Fits the maps to the run's chromosome pairs: refuses a count of maps other than the
    /// pairs' and maps that pass their chromosome's length; warns about a map that ends well
    /// before its chromosome does.
    void initialize(const StartupContext &context) override;
    std::vector<uint32_t> get_positions(uint64_t chromosome_pair_index) const override;
    void append_positions(uint64_t chromosome_pair_index,
                          std::vector<uint32_t> &positions) const override;
    void draw_positions(uint64_t chromosome_pair_index, std::vector<uint32_t> &positions,
                        Random::RandomStream &stream) const override;

private:
    void read_maps();

    std::vector<std::string> file_names_; ///< one per chromosome pair, or one
    RecombinationMap::Format format_ = RecombinationMap::Format::varsk;
    std::vector<std::string> chromosome_names_;           ///< "chromosomes" as configured
    std::vector<RecombinationMapPtr> recombination_maps_; ///< one per chromosome pair
    /// With one file holding several chromosomes: its maps by name, until initialize.
    std::vector<std::pair<std::string, RecombinationMapPtr>> named_maps_;
};

#endif
