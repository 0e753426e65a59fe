#ifndef VARSK_POPULATION_POPULATION_HPP
#define VARSK_POPULATION_POPULATION_HPP

// A population of diploid organisms, each a fixed number of chromosome pairs, and the making
// of a new generation from the previous one: founders in generation 0, afterwards children of
// parents drawn through mating distributions and fitness.

#include "population/ChromosomePairRange.hpp"
#include "population/MatingDistribution.hpp"
#include "population/PopulationData.hpp"

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

class Population;
class OffspringSplices;
using PopulationPtr = std::shared_ptr<Population>;
using PopulationPtrs = std::vector<PopulationPtr>;
using PopulationPtrsPtr = std::shared_ptr<PopulationPtrs>;

class Population {
public:
    /// What the demography asks of one population in one generation.
    struct Config {
        uint64_t population_size = 0;        ///< 0 makes an empty population
        uint64_t chromosome_pair_count = 0;  ///< non-zero whenever population_size is
        uint32_t id_offset = 0;              ///< generation 0: first founder haplotype id
        MatingDistribution mating_distribution; ///< later generations: parent choice
    };

    Population() = default;
    virtual ~Population() = default;

    uint64_t population_size() const { return population_size_; }
    uint64_t chromosome_pair_count() const { return chromosome_pair_count_; }
    bool empty() const { return population_size_ == 0; }

    virtual void allocate_memory() = 0;
    virtual ChromosomePairRangeIterator begin() = 0;
    virtual ChromosomePairRangeIterator begin() const = 0;
    virtual ChromosomePairRangeIterator end() = 0;
    virtual ChromosomePairRangeIterator end() const = 0;
    /// The pairs of organism index (not checked against the size).
    virtual ChromosomePairRange chromosome_pair_range(uint64_t index) = 0;
    virtual ChromosomePairRange chromosome_pair_range(uint64_t index) const = 0;

    /// Sets up, on every thread of the run, what splicing keeps per thread; called once at
    /// the start of a run, after the thread count is set (see Threads::prepare_team).
    static void prepare_threads();
    /// Work on each child as soon as its chromosomes are spliced, on the thread that spliced
    /// it: (index of its population among the configs, its index there, its pairs). Children
    /// of one generation may be handed to it on several threads at once, each child once.
    using ChildWork = std::function<void(size_t, uint64_t, const ChromosomePairRange&)>;

    /// What keys the per-child random streams of one generation: every child draws its
    /// parents and crossovers from the stream of (seed, generation, population index, child
    /// index), so that children can be drawn on any thread, in any order.
    struct ChildStreams {
        uint32_t seed = 0;       ///< the run's seed
        uint64_t generation = 0; ///< the generation being made
    };

    /// One new population per config, from the previous generation (empty in generation 0),
    /// handing every child spliced to child_work if that is set (founders are not spliced).
    /// Children draw from the process-wide engine, one after the other on one thread, unless
    /// child_streams is given: then each from its own stream, on every thread.
    static PopulationPtrsPtr
    create_populations(const std::vector<Config>& configs, const PopulationPtrs& populations,
                       const PopulationDataPtrs& population_datas,
                       const RecombinationPositionGeneratorPtrs& generators,
                       const ChildWork& child_work = {},
                       const ChildStreams* child_streams = nullptr);

    void create_organisms(const Config& config, const PopulationPtrs& populations,
                          const PopulationDataPtrs& population_datas,
                          const RecombinationPositionGeneratorPtrs& generators);

    void write_text(std::ostream& os) const;
    void read_text(std::istream& is);

protected:
    uint64_t population_size_ = 0;       ///< number of organisms
    uint64_t chromosome_pair_count_ = 0; ///< pairs per organism

private:
    /// The start of create_organisms: sizes the population, makes founders, checks the
    /// previous generation and validates the mating entries; true when children are to be
    /// drawn.
    bool start_organisms(const Config& config, const PopulationPtrs& populations,
                         const PopulationDataPtrs& population_datas);
    /// create_populations with per-child streams.
    static PopulationPtrsPtr
    create_from_child_streams(const std::vector<Config>& configs, const PopulationPtrs& populations,
                              const PopulationDataPtrs& population_datas,
                              const RecombinationPositionGeneratorPtrs& generators,
                              const ChildWork& child_work, const ChildStreams& child_streams);
    /// create_organisms, with the splices of the children left to splices (which may hold
    /// children of populations made before this one).
    void draw_organisms(const Config& config, const PopulationPtrs& populations,
                        const PopulationDataPtrs& population_datas,
                        const RecombinationPositionGeneratorPtrs& generators,
                        OffspringSplices& splices);
};

bool operator==(const Population::Config& a, const Population::Config& b);
inline bool operator!=(const Population::Config& a, const Population::Config& b) {
    return !(a == b);
}
/// One line: "population population_size=... [id_offset=...] [chromosome_pair_count=...]
/// [mating_distribution={...}]".
std::ostream& operator<<(std::ostream& os, const Population::Config& config);
std::istream& operator>>(std::istream& is, Population::Config& config);
/// Generation blocks: a "generation i" line, one line per config, an empty line.
std::ostream& operator<<(std::ostream& os, const std::vector<std::vector<Population::Config>>& generations);
std::istream& operator>>(std::istream& is, std::vector<std::vector<Population::Config>>& generations);
/// As operator>>, naming the file (when not empty) in the errors of an overlong or binary line.
std::istream& read_generation_blocks(std::istream& is,
                                     std::vector<std::vector<Population::Config>>& generations,
                                     const std::string& filename);

bool operator==(const Population& a, const Population& b);
std::ostream& operator<<(std::ostream& os, const Population& population);
std::istream& operator>>(std::istream& is, Population& population);

/// The population that stores every organism's pairs in one contiguous vector.
class Population_ChromosomePairs : public Population {
public:
    /// With a non-empty file name, reads a population dump from that file.
    explicit Population_ChromosomePairs(const std::string& file_name = "");
    ~Population_ChromosomePairs() override;
    Population_ChromosomePairs(const Population_ChromosomePairs&) = default;
    Population_ChromosomePairs& operator=(const Population_ChromosomePairs&) = default;

    void allocate_memory() override;
    ChromosomePairRangeIterator begin() override;
    ChromosomePairRangeIterator begin() const override;
    ChromosomePairRangeIterator end() override;
    ChromosomePairRangeIterator end() const override;
    ChromosomePairRange chromosome_pair_range(uint64_t index) override;
    ChromosomePairRange chromosome_pair_range(uint64_t index) const override;

private:
    ChromosomePairs chromosome_pairs_; ///< organism k owns pairs [k c, (k + 1) c)
};

#endif
