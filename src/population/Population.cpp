#include "population/Population.hpp"

#include "core/LineReader.hpp"
#include "core/Threads.hpp"
#include "core/Pipeline.hpp"
#include "core/Allocation.hpp"
#include "random/RandomStream.hpp"
#include "core/StopSignal.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Out of memory while the organisms of a population were made. The chromosomes' storage is
// allocated organism by organism, after the storage of the pairs was found to fit; the size
// asked for is the estimate of that check.
[[noreturn]] void fail_out_of_memory(const Population::Config &config, size_t index) {
    const uint64_t most = std::numeric_limits<uint64_t>::max();
    const uint64_t pair_bytes = sizeof(ChromosomePair) + 2 * Chromosome::founder_bytes;
    const uint64_t pair_count = config.chromosome_pair_count;
    const uint64_t size = config.population_size;
    const uint64_t bytes =
        pair_count != 0 && size <= most / pair_count / pair_bytes ? size * pair_count * pair_bytes
                                                                  : 0;
    Allocation::fail("Population", "organisms of population " + std::to_string(index + 1), size,
                     bytes, "out of memory");
}

// Draws organism indices of one population, uniformly or in proportion to fitness.
class RandomOrganismIndexGenerator {
public:
    RandomOrganismIndexGenerator(uint64_t population_size, const DataVectorPtr &fitness)
        : population_size_(population_size) {
        if (population_size_ == 0)
            throw std::runtime_error("[RandomOrganismIndexGenerator] Population size 0.");
        if (population_size_ - 1 > static_cast<uint64_t>(INT_MAX))
            throw std::runtime_error("[RandomOrganismIndexGenerator] Population size too large: " +
                                     std::to_string(population_size_));

        if (!fitness) {
            sole_drawable_ = population_size_ == 1 ? 0 : none;
            return;
        }

        uint64_t nonzero_count = 0;
        uint64_t last_nonzero = 0;
        for (size_t i = 0; i < fitness->size(); ++i) {
            const double value = (*fitness)[i];
            if (!std::isfinite(value) || value < 0) {
                std::ostringstream message;
                message << "[RandomOrganismIndexGenerator] Invalid fitness value: " << value;
                throw std::runtime_error(message.str());
            }
            if (value != 0) {
                ++nonzero_count;
                last_nonzero = i;
            }
        }

        cdf_ = fitness->cdf();
        if (!cdf_ || cdf_->empty() || cdf_->size() != population_size_)
            throw std::runtime_error("[RandomOrganismIndexGenerator] This isn't happening.");
        total_ = cdf_->back();
        if (!std::isfinite(total_)) {
            std::ostringstream message;
            message << "[RandomOrganismIndexGenerator] Invalid total fitness: " << total_;
            throw std::runtime_error(message.str());
        }

        build_guide();

        // A roll of exactly 0 picks organism 0 whatever its fitness; that chance (2^-32 per
        // draw) is no way out in practice, so a single non-zero value leaves one candidate.
        if (population_size_ == 1 || nonzero_count == 0)
            sole_drawable_ = 0;
        else if (nonzero_count == 1)
            sole_drawable_ = last_nonzero;
        else
            sole_drawable_ = none;
    }

    template <class Stream> uint64_t draw(Stream &stream) const {
        if (!cdf_)
            return static_cast<uint64_t>(
                stream.uniform_integer(0, static_cast<int>(population_size_ - 1)));
        const double roll = stream.uniform_real(0, total_);
        const auto it = first_at_least(roll);
        if (it == cdf_->end())
            throw std::runtime_error("[RandomOrganismIndexGenerator] This isn't happening.");
        return static_cast<uint64_t>(it - cdf_->begin());
    }

    /// Whether index is the only organism that can be drawn in practice.
    bool only_drawable(uint64_t index) const { return sole_drawable_ == index; }

    /// An organism other than excluded: draws repeated until one differs, as designed, so
    /// that ordinary runs draw exactly that way; after many equal draws (one organism holding
    /// nearly all the fitness, where repeating could take years) one exact draw from the
    /// others' weights. none when the others have no weight.
    template <class Stream> uint64_t draw_other(uint64_t excluded, Stream &stream) const {
        for (int attempt = 0; attempt < 10000; ++attempt) {
            const uint64_t drawn = draw(stream);
            if (drawn != excluded)
                return drawn;
        }
        if (!cdf_) {
            const uint64_t drawn = static_cast<uint64_t>(
                stream.uniform_integer(0, static_cast<int>(population_size_ - 2)));
            return drawn >= excluded ? drawn + 1 : drawn;
        }
        const DataVector &cdf = *cdf_;
        const double before = excluded == 0 ? 0 : cdf[excluded - 1];
        const double weight = cdf[excluded] - before;
        const double rest = total_ - weight;
        if (!(rest > 0))
            return none;
        const double roll = stream.uniform_real(0, rest);
        if (roll < before)
            return static_cast<uint64_t>(
                std::lower_bound(cdf.begin(), cdf.begin() + static_cast<std::ptrdiff_t>(excluded),
                                 roll) -
                cdf.begin());
        // Past the excluded organism's stretch of the running sums.
        const auto after = cdf.begin() + static_cast<std::ptrdiff_t>(excluded) + 1;
        // Above the excluded organism's running sum even where adding its weight rounds down
        // onto it, which would pick an organism of weight 0 right after it.
        const double target = std::max(
            roll + weight, std::nextafter(cdf[excluded], std::numeric_limits<double>::infinity()));
        const auto found = std::lower_bound(after, cdf.end(), target);
        if (after == cdf.end()) // only by rounding: the roll belongs below the excluded one
            return static_cast<uint64_t>(
                std::lower_bound(cdf.begin(), cdf.begin() + static_cast<std::ptrdiff_t>(excluded),
                                 before) -
                cdf.begin());
        return static_cast<uint64_t>((found == cdf.end() ? cdf.end() - 1 : found) - cdf.begin());
    }

    static constexpr uint64_t none = std::numeric_limits<uint64_t>::max();

private:
    // The first running sum at least roll, as std::lower_bound finds it, searched from the
    // guide's bucket of roll: a bisection of the whole population costs a dozen mispredicted
    // branches per parent, on the thread that draws for everyone. Rounding may put roll in a
    // neighbouring bucket; the checks below then widen the search, so the answer is exact.
    DataVector::const_iterator first_at_least(double roll) const {
        const DataVector &cdf = *cdf_;
        const size_t buckets = guide_.size() - 1;
        const size_t bucket =
            std::min(buckets - 1, static_cast<size_t>(std::max(0.0, roll * guide_scale_)));
        const auto start = cdf.begin() + guide_[bucket];
        if (start != cdf.begin() && start[-1] >= roll)
            return std::lower_bound(cdf.begin(), start, roll);
        const auto stop = cdf.begin() + std::min<size_t>(cdf.size(), guide_[bucket + 1] + 1);
        const auto found = std::lower_bound(start, stop, roll);
        return found != stop ? found : std::lower_bound(stop, cdf.end(), roll);
    }

    // guide_[b]: the first running sum at least b total / buckets, for buckets + 1 values of b.
    void build_guide() {
        const DataVector &cdf = *cdf_;
        const size_t buckets = std::max<size_t>(1, std::min<size_t>(cdf.size(), size_t(1) << 20));
        guide_.resize(buckets + 1);
        size_t index = 0;
        for (size_t b = 0; b <= buckets; ++b) {
            const double threshold = total_ * static_cast<double>(b) / static_cast<double>(buckets);
            while (index < cdf.size() && cdf[index] < threshold)
                ++index;
            guide_[b] = static_cast<uint32_t>(index);
        }
        guide_scale_ = total_ > 0 ? static_cast<double>(buckets) / total_ : 0;
    }

    uint64_t population_size_;
    DataVectorPtr cdf_;             ///< running sums of the fitness values; null: uniform draws
    std::vector<uint32_t> guide_;   ///< see build_guide()
    double guide_scale_ = 0;        ///< buckets per unit of the running sums
    double total_ = 0;              ///< last running sum
    uint64_t sole_drawable_ = none; ///< the one organism draws can give, or none
};

using RandomOrganismIndexGeneratorPtr = std::shared_ptr<RandomOrganismIndexGenerator>;

// The generators of one creation, built on first use per (population index, trait id).
class RandomOrganismIndexGeneratorMap {
public:
    RandomOrganismIndexGeneratorMap(const PopulationDataPtrs &population_datas,
                                    const std::string &default_trait_id)
        : population_datas_(population_datas), default_trait_id_(default_trait_id) {}

    const RandomOrganismIndexGenerator &get(uint64_t population_index,
                                            const std::string &trait_id) {
        const std::string &effective_id = trait_id.empty() ? default_trait_id_ : trait_id;
        Key key(population_index, effective_id);
        auto it = cache_.find(key);
        if (it != cache_.end())
            return *it->second;

        if (population_index >= population_datas_.size())
            throw std::runtime_error("[Population::RandomOrganismIndexGeneratorMap] Bad index.");
        const PopulationData &data = *population_datas_[population_index];
        DataVectorPtr fitness;
        if (!effective_id.empty()) {
            fitness = data.trait_values->get(effective_id);
            if (fitness->size() != data.population_size)
                throw std::runtime_error(
                    "[Population::RandomOrganismIndexGeneratorMap] Bad population size.");
        }
        auto generator =
            std::make_shared<RandomOrganismIndexGenerator>(data.population_size, fitness);
        cache_.emplace(std::move(key), generator);
        return *generator;
    }

private:
    using Key = std::pair<uint64_t, std::string>;

    const PopulationDataPtrs &population_datas_;
    std::string default_trait_id_;
    std::map<Key, RandomOrganismIndexGeneratorPtr> cache_;
};

// The two parents of a child of the entry, drawn by its generators: parent 2 differs from
// parent 1 when both come from one population.
template <class Stream>
std::pair<uint64_t, uint64_t>
draw_parents(const MatingDistribution::Entry &entry, const RandomOrganismIndexGenerator &first,
             const RandomOrganismIndexGenerator &second, Stream &stream) {
    const uint64_t parent1 = first.draw(stream);
    if (entry.first != entry.second)
        return {parent1, second.draw(stream)};
    // Decided before drawing so that the draws of runs that succeed stay the same.
    const uint64_t parent2 = second.only_drawable(parent1) ? RandomOrganismIndexGenerator::none
                                                           : second.draw_other(parent1, stream);
    if (parent2 == RandomOrganismIndexGenerator::none)
        throw std::runtime_error("[Population::create_organisms()] No second parent "
                                 "distinct from the first in population " +
                                 std::to_string(entry.second + 1));
    return {parent1, parent2};
}

// What drawing the children of one population from per-child streams needs, set up once for
// all of them before any is drawn: its parent choice per mating entry, built from the whole
// previous generation.
struct ChildPlan {
    /// The parent choice of one entry, or the error that looking it up raised (raised when a
    /// child draws the entry, as drawing children one by one would).
    struct EntryChoice {
        const RandomOrganismIndexGenerator *first = nullptr;
        const RandomOrganismIndexGenerator *second = nullptr;
        std::exception_ptr error;
    };

    Population *population = nullptr;
    size_t index = 0;         ///< of the population among the generation's
    uint64_t first_child = 0; ///< index of its first child among all of the generation's
    uint64_t child_count = 0; ///< children to draw (0 for founders)
    const MatingDistribution *distribution = nullptr;
    const PopulationPtrs *previous = nullptr;
    std::unique_ptr<RandomOrganismIndexGeneratorMap> generator_map;
    std::vector<EntryChoice> choices; ///< one per entry of the distribution
    std::exception_ptr error;         ///< the set-up's failure: its first child's error
};

// Asks for the cache line of address in the state that allows writing it, ahead of a write.
inline void prefetch_for_write(const void *address) {
#if defined(__x86_64__)
    // PREFETCHW, which compilers emit for a write prefetch only on targets that announce it;
    // 64-bit processors that lack it execute it as a no-op.
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char *>(address)));
#else
    __builtin_prefetch(address, 1, 3);
#endif
}

} // namespace

// The children drawn so far whose chromosomes are still to be spliced, with their crossover
// positions stored flat. All draws happen on one thread, child by child, in the order making
// children one by one would make them; each full batch is handed to the other threads to
// splice while the drawing thread goes on with the next batch. A child writes only its own
// pairs and reads its parents of the previous generation, so the splices are independent,
// and no splice draws a random number: results do not depend on the batching or the thread
// count. A failing draw first completes the splices before it, as making children one by one
// would, and of failing splices the one of the earliest child is reported.
class OffspringSplices {
public:
    /// The position lists of the child a thread splices, reused.
    static std::vector<std::vector<uint32_t>> &splice_lists() {
        thread_local std::vector<std::vector<uint32_t>> lists;
        return lists;
    }

    /// Children of a batch: on one thread large, so that the buffers are reused for long; with
    /// several, small enough that the splicing threads start soon after the draws do.
    static size_t batch_size() { return Threads::count() > 1 ? 2048 : 16384; }
    /// Whether drawing overlaps splicing in a generation of this many children: not when they
    /// are one batch, which is spliced once all are drawn.
    static bool overlaps(uint64_t children) { return children > batch_size(); }

    /// For a generation of that many children. With several threads the batches grow from
    /// small ones, so that the splicing threads start early, and shrink again towards the last
    /// child, so that the last batches, which no drawing overlaps, are short and shared.
    OffspringSplices(Threads::Pipeline &pipeline, uint64_t children,
                     const Population::ChildWork *child_work = nullptr)
        : pipeline_(pipeline), batch_size_(batch_size()), claim_lines_(Threads::count() > 1),
          child_work_(child_work), ramp_(pipeline.overlapping()), undrawn_(children),
          target_(ramp_ ? smallest_batch : batch_size_) {}
    ~OffspringSplices() { pipeline_.wait_quietly(); }

    bool full() const { return batches_[filling_].children.size() >= target_; }

    /// The children drawn from now on are those of the population of that index, from its
    /// first organism on.
    void start_population(size_t index) {
        population_ = index;
        next_organism_ = 0;
    }

    /// Draws the crossovers of one child straight into the batch and keeps it with its
    /// parents (nothing is kept when a draw throws).
    void draw(const ChromosomePairRange &child, const ChromosomePairRange &parent1,
              const ChromosomePairRange &parent2,
              const RecombinationPositionGeneratorPtrs &generators, Random::RandomStream &stream) {
        Batch &batch = batches_[filling_];
        if (batch.children.capacity() < batch_size_) {
            // Reserved once per generation, not grown from empty.
            const size_t lists = std::min<size_t>(batch_size_ * 2 * child.size(), 1 << 20);
            batch.children.reserve(batch_size_);
            batch.list_ends.reserve(lists + 1);
            batch.positions.reserve(lists);
        }
        if (claim_lines_)
            batch.claim_ahead();
        const size_t first = batch.list_ends.size() - 1;
        child.draw_crossovers(parent1, parent2, generators, batch.positions, batch.list_ends,
                              stream);
        batch.children.push_back({child, parent1, parent2, first,
                                  batch.list_ends.size() - 1 - first, population_, next_organism_});
        ++next_organism_;
    }

    /// Hands over the pending children once the batch before the one being spliced is done
    /// (rethrowing a failure of the splices; the pending children are then forgotten, as they
    /// would not have been drawn). Two batches may be spliced at a time, and a third filled.
    void submit() {
        Batch &batch = batches_[filling_];
        if (batch.children.empty())
            return;
        undrawn_ -= std::min<uint64_t>(undrawn_, batch.children.size());
        if (ramp_)
            target_ = std::min(
                {batch_size_, 2 * target_, std::max<size_t>(smallest_batch, undrawn_ / 2)});
        // Work on the children writes a byte per child and locus into columns of the whole
        // population: blocks of 64 children keep threads off each other's cache lines.
        const size_t grain = child_work_ ? 64 : 32;
        try {
            pipeline_.submit(batch.children.size(), grain, [this, &batch](size_t j) {
                splice(batch, j);
                if (child_work_) {
                    const PendingChild &pending = batch.children[j];
                    (*child_work_)(pending.population, pending.organism, pending.child);
                }
            });
        } catch (...) {
            batch.clear();
            throw;
        }
        // The pipeline has waited for the batch submitted two before this one.
        filling_ = (filling_ + 1) % batch_count;
        batches_[filling_].clear();
    }

    /// Splices every pending child and waits until all are done.
    void finish() {
        submit();
        pipeline_.wait();
    }

    /// Waits for the splicing under way, ignoring its failure, and forgets every pending child.
    void abandon() {
        pipeline_.wait_quietly();
        for (Batch &batch : batches_)
            batch.clear();
    }

    /// Draws and splices the children [begin, end) of the generation (indices counted across
    /// the populations of plans), each from its own stream, on the calling thread: a few at a
    /// time, so that the memory of the next ones' parents is fetched while one is spliced.
    /// A child whose draw fails first has the children drawn before it spliced.
    static void draw_children(const std::vector<ChildPlan> &plans,
                              const Population::ChildStreams &streams,
                              const RecombinationPositionGeneratorPtrs &generators,
                              const Population::ChildWork *child_work, uint64_t begin,
                              uint64_t end) {
        thread_local Batch batch;
        const size_t window = 32;
        // The plan of the first child: the last that starts at or before it.
        auto plan = std::upper_bound(
                        plans.begin(), plans.end(), begin,
                        [](uint64_t child, const ChildPlan &p) { return child < p.first_child; }) -
                    1;
        for (uint64_t next = begin; next < end;) {
            batch.clear();
            try {
                for (; next < end && batch.children.size() < window; ++next) {
                    while (next >= plan->first_child + plan->child_count)
                        ++plan;
                    const uint64_t organism = next - plan->first_child;
                    if (plan->error) {
                        if (organism == 0)
                            std::rethrow_exception(plan->error);
                        next = end; // children after a failed set-up are not made
                        break;
                    }
                    if ((organism & 4095) == 4095)
                        StopSignal::check();
                    Random::RandomStream stream(streams.seed, streams.generation, plan->index,
                                                organism);
                    const MatingDistribution &distribution = *plan->distribution;
                    const MatingDistribution::Entry *drawn = nullptr;
                    std::pair<uint64_t, uint64_t> parents;
                    stream.visit([&](auto &draws) {
                        drawn = &distribution.random(draws);
                        const ChildPlan::EntryChoice &choice = plan->choices[static_cast<size_t>(
                            drawn - distribution.entries().data())];
                        if (choice.error)
                            std::rethrow_exception(choice.error);
                        parents = draw_parents(*drawn, *choice.first, *choice.second, draws);
                    });
                    const MatingDistribution::Entry &entry = *drawn;
                    const PopulationPtrs &previous = *plan->previous;
                    const ChromosomePairRange child =
                        plan->population->chromosome_pair_range(organism);
                    const ChromosomePairRange from1 =
                        previous[entry.first]->chromosome_pair_range(parents.first);
                    const ChromosomePairRange from2 =
                        previous[entry.second]->chromosome_pair_range(parents.second);
                    const size_t first = batch.list_ends.size() - 1;
                    child.draw_crossovers(from1, from2, generators, batch.positions,
                                          batch.list_ends, stream);
                    batch.children.push_back({child, from1, from2, first,
                                              batch.list_ends.size() - 1 - first, plan->index,
                                              organism});
                    for (const ChromosomePair &pair : from1)
                        __builtin_prefetch(&pair, 0, 2);
                    for (const ChromosomePair &pair : from2)
                        __builtin_prefetch(&pair, 0, 2);
                }
            } catch (...) {
                splice_all(batch, child_work);
                batch.clear();
                throw;
            }
            splice_all(batch, child_work);
        }
        batch.clear();
    }

private:
    struct PendingChild {
        ChromosomePairRange child;
        ChromosomePairRange parent1;
        ChromosomePairRange parent2;
        size_t first_list; ///< index of its first position list
        size_t list_count; ///< its position lists, two per chromosome pair
        size_t population; ///< index of its population among the generation's
        uint64_t organism; ///< its index in that population
    };

    struct alignas(64) Batch { // whole cache lines: see batches_
        std::vector<PendingChild> children;
        std::vector<uint32_t> positions{};     ///< every position list, one after the other
        std::vector<size_t> list_ends{size_t(0)}; ///< 0, then the end in positions of every list

        void clear() {
            children.clear();
            positions.clear();
            list_ends.resize(1);
        }

        /// Claims for writing the lines that the children drawn a few draws from now fill.
        /// The buffers were last read by the splicing threads, whose caches still share their
        /// lines: without this, each store waits for those copies to be invalidated.
        void claim_ahead() {
            const size_t ahead = 8; // children
            if (children.size() + ahead < children.capacity()) {
                const PendingChild *slot = children.data() + children.size() + ahead;
                prefetch_for_write(slot);
                prefetch_for_write(reinterpret_cast<const char *>(slot + 1) - 1);
            }
            if (list_ends.size() + 2 * ahead < list_ends.capacity())
                prefetch_for_write(list_ends.data() + list_ends.size() + 2 * ahead);
            if (positions.size() + 2 * ahead < positions.capacity())
                prefetch_for_write(positions.data() + positions.size() + 2 * ahead);
        }
    };

    static void splice(const Batch &batch, size_t j) {
        // Each thread rebuilds one child's position lists in its own reused buffers.
        std::vector<std::vector<uint32_t>> &lists = splice_lists();
        const std::vector<PendingChild> &children = batch.children;
        const size_t count = children.size();
        const PendingChild &pending = children[j];
        // Parents lie at random places of a large population: fetching those of later children
        // while this one is spliced keeps splicing from waiting on memory, in two stages: their
        // pairs (which point to the tables) eight children ahead, the start of their slice
        // tables four ahead, the rest two ahead.
        if (j + 8 < count) {
            for (const ChromosomePair &pair : children[j + 8].parent1)
                __builtin_prefetch(&pair, 0, 3);
            for (const ChromosomePair &pair : children[j + 8].parent2)
                __builtin_prefetch(&pair, 0, 3);
        }
        if (j + 4 < count) {
            children[j + 4].parent1.prefetch_chunks();
            children[j + 4].parent2.prefetch_chunks();
        }
        if (j + 2 < count) {
            children[j + 2].parent1.prefetch_tables();
            children[j + 2].parent2.prefetch_tables();
        }
        if (j + 1 < count) {
            // The chunks around the next child's crossovers, where its splices search.
            const PendingChild &next = children[j + 1];
            const size_t *ends = &batch.list_ends[next.first_list];
            for (size_t l = 0; l < next.list_count; ++l) {
                const ChromosomePair &pair = (l % 2 == 0 ? next.parent1 : next.parent2)[l / 2];
                for (size_t k = ends[l]; k < ends[l + 1]; ++k) {
                    const uint32_t position = batch.positions[k];
                    if (position != 0) {
                        pair.first.prefetch_at(position);
                        pair.second.prefetch_at(position);
                    }
                }
            }
        }
        lists.resize(pending.list_count);
        for (size_t l = 0; l < pending.list_count; ++l) {
            const size_t *ends = &batch.list_ends[pending.first_list + l];
            lists[l].assign(batch.positions.begin() + static_cast<std::ptrdiff_t>(ends[0]),
                            batch.positions.begin() + static_cast<std::ptrdiff_t>(ends[1]));
        }
        ChromosomePairRange child = pending.child;
        child.splice_child(pending.parent1, pending.parent2, lists);
    }

    static void splice_all(const Batch &batch, const Population::ChildWork *child_work) {
        for (size_t j = 0; j < batch.children.size(); ++j) {
            splice(batch, j);
            if (child_work) {
                const PendingChild &pending = batch.children[j];
                (*child_work)(pending.population, pending.organism, pending.child);
            }
        }
    }

    /// The first and the last batches of a generation on several threads: a few blocks.
    static constexpr size_t smallest_batch = 128;

    Threads::Pipeline &pipeline_;
    size_t batch_size_; ///< the largest batch
    bool claim_lines_; ///< whether other threads read the batches (and so share their lines)
    const Population::ChildWork *child_work_;
    bool ramp_;          ///< whether batch sizes follow the generation (when they overlap)
    uint64_t undrawn_;   ///< children of the generation not yet handed over
    size_t target_;      ///< children of the batch being drawn
    size_t filling_ = 0; ///< index of the batch being drawn
    // Each on cache lines of its own: the drawing thread writes one child by child while the
    // splicing threads read the others, and the members above, for every child they splice.
    static constexpr size_t batch_count = 3;
    Batch batches_[batch_count];
    // Written child by child, after the batches.
    size_t population_ = 0;
    uint64_t next_organism_ = 0;
};

void Population::prepare_threads() {
    Threads::prepare_team([] {
        Chromosome::prepare_thread();
        OffspringSplices::splice_lists().reserve(2);
        // The allocator's caches of this thread.
        delete new std::vector<uint32_t>(16);
    });
}

PopulationPtrsPtr
Population::create_populations(const std::vector<Config> &configs,
                               const PopulationPtrs &populations,
                               const PopulationDataPtrs &population_datas,
                               const RecombinationPositionGeneratorPtrs &generators,
                               const ChildWork &child_work, const ChildStreams *child_streams) {
    if (child_streams)
        return create_from_child_streams(configs, populations, population_datas, generators,
                                         child_work, *child_streams);
    auto result = std::make_shared<PopulationPtrs>();
    result->reserve(configs.size());
    uint64_t children = 0;
    for (const Config &config : configs)
        children += config.population_size;
    const auto draw_and_splice = [&](Threads::Pipeline &pipeline) {
        // One stream of batches across the populations of the generation: many small
        // populations need no more parallel phases than one large one.
        OffspringSplices splices(pipeline, children, child_work ? &child_work : nullptr);
        size_t index = 0;
        try {
            for (; index < configs.size(); ++index) {
                auto population = std::make_shared<Population_ChromosomePairs>("");
                result->push_back(population);
                splices.start_population(index);
                population->draw_organisms(configs[index], populations, population_datas,
                                           generators, splices);
            }
            if (!configs.empty())
                index = configs.size() - 1; // what the last splices belong to, if they run short
            splices.finish();
        } catch (const std::bad_alloc &) {
            splices.abandon();
            result->clear(); // the message needs memory too
            fail_out_of_memory(configs[index], index);
        } catch (...) {
            splices.finish();
            throw;
        }
    };
    Threads::pipeline(draw_and_splice, OffspringSplices::overlaps(children));
    return result;
}

PopulationPtrsPtr Population::create_from_child_streams(
    const std::vector<Config> &configs, const PopulationPtrs &populations,
    const PopulationDataPtrs &population_datas,
    const RecombinationPositionGeneratorPtrs &generators, const ChildWork &child_work,
    const ChildStreams &child_streams) {
    auto result = std::make_shared<PopulationPtrs>();
    result->reserve(configs.size());
    // Set up every population first, in order: what the children's draws share, built from
    // the whole previous generation. A failed set-up is its first child's error, and no
    // population after it is set up, as when children are drawn one by one.
    std::vector<ChildPlan> plans(configs.size());
    uint64_t children = 0;
    size_t index = 0;
    try {
        for (; index < configs.size(); ++index) {
            const Config &config = configs[index];
            auto population = std::make_shared<Population_ChromosomePairs>("");
            result->push_back(population);
            ChildPlan &plan = plans[index];
            plan.population = population.get();
            plan.index = index;
            plan.first_child = children;
            try {
                if (population->start_organisms(config, populations, population_datas)) {
                    const MatingDistribution &distribution = config.mating_distribution;
                    plan.child_count = config.population_size;
                    plan.distribution = &distribution;
                    plan.previous = &populations;
                    plan.generator_map = std::make_unique<RandomOrganismIndexGeneratorMap>(
                        population_datas, distribution.default_fitness_function);
                    plan.choices.resize(distribution.entries().size());
                    for (size_t e = 0; e < distribution.entries().size(); ++e) {
                        const MatingDistribution::Entry &entry = distribution.entries()[e];
                        if (!entry.valid) // never drawn
                            continue;
                        ChildPlan::EntryChoice &choice = plan.choices[e];
                        try {
                            choice.first =
                                &plan.generator_map->get(entry.first, entry.first_fitness_function);
                            choice.second = &plan.generator_map->get(entry.second,
                                                                     entry.second_fitness_function);
                        } catch (const std::bad_alloc &) {
                            throw;
                        } catch (...) {
                            choice.error = std::current_exception();
                        }
                    }
                }
            } catch (const std::bad_alloc &) {
                throw;
            } catch (...) {
                plan.error = std::current_exception();
                plan.child_count = config.population_size;
            }
            children += plan.child_count;
            if (plan.error) {
                plans.resize(index + 1);
                break;
            }
        }
        if (!configs.empty() && index == configs.size())
            index = configs.size() - 1; // what the children belong to, if they run short
        if (children > 0) {
            const ChildWork *work = child_work ? &child_work : nullptr;
            // Blocks of 64 children: work on them writes a byte per child and locus into
            // columns of the whole population, and threads keep off each other's cache lines.
            Threads::parallel_ranges(children, 64, [&](size_t begin, size_t end) {
                OffspringSplices::draw_children(plans, child_streams, generators, work, begin, end);
            });
        }
    } catch (const std::bad_alloc &) {
        result->clear();
        fail_out_of_memory(configs[index], index);
    }
    return result;
}

void Population::create_organisms(const Config &config, const PopulationPtrs &populations,
                                  const PopulationDataPtrs &population_datas,
                                  const RecombinationPositionGeneratorPtrs &generators) {
    const auto draw_and_splice = [&](Threads::Pipeline &pipeline) {
        OffspringSplices splices(pipeline, config.population_size);
        try {
            draw_organisms(config, populations, population_datas, generators, splices);
        } catch (...) {
            splices.finish();
            throw;
        }
        splices.finish();
    };
    Threads::pipeline(draw_and_splice, OffspringSplices::overlaps(config.population_size));
}

bool Population::start_organisms(const Config &config, const PopulationPtrs &populations,
                                 const PopulationDataPtrs &population_datas) {
    if (config.population_size == 0)
        return false;
    if (config.chromosome_pair_count == 0)
        throw std::runtime_error(
            "[Population::create_organisms()] Must specify nonzero chromosome pair count.");

    population_size_ = config.population_size;
    chromosome_pair_count_ = config.chromosome_pair_count;
    allocate_memory();

    if (populations.empty()) {
        uint64_t k = 0;
        for (auto it = begin(), stop = end(); it != stop; ++it, ++k) {
            if ((k & 65535) == 65535) // founders of a large population take long too
                StopSignal::check();
            const uint32_t id = config.id_offset + 2 * static_cast<uint32_t>(k);
            it->create_child(id, id + 1);
        }
        return false;
    }

    if (populations.size() != population_datas.size())
        throw std::runtime_error(
            "[Population::create_organisms()] Population count and data count differ.");
    for (size_t i = 0; i < populations.size(); ++i) {
        if (!populations[i] || !population_datas[i])
            throw std::runtime_error(
                "[Population::create_organisms()] Missing population or data at index " +
                std::to_string(i));
        if (populations[i]->population_size() != population_datas[i]->population_size)
            throw std::runtime_error("[Population::create_organisms()] Population size mismatch.");
    }
    const MatingDistribution &distribution = config.mating_distribution;
    for (const auto &entry : distribution.entries())
        if (entry.first >= populations.size() || entry.second >= populations.size())
            throw std::runtime_error("[Population::create_organisms()] Indices out of bounds.");

    distribution.validate_entries(population_datas);
    return true;
}

void Population::draw_organisms(const Config &config, const PopulationPtrs &populations,
                                const PopulationDataPtrs &population_datas,
                                const RecombinationPositionGeneratorPtrs &generators,
                                OffspringSplices &splices) {
    if (!start_organisms(config, populations, population_datas))
        return;
    const MatingDistribution &distribution = config.mating_distribution;
    // The draws of the design's single stream: the process-wide engine, in this order.
    Random::EngineStream engine;
    Random::RandomStream single;
    RandomOrganismIndexGeneratorMap generator_map(population_datas,
                                                  distribution.default_fitness_function);
    // Per entry, the generators once looked up, so that a draw costs no map lookup (and no
    // key string copy).
    std::vector<
        std::pair<const RandomOrganismIndexGenerator *, const RandomOrganismIndexGenerator *>>
        entry_generators(distribution.entries().size(), {nullptr, nullptr});
    const MatingDistribution::Entry *first_entry = distribution.entries().data();

    uint64_t children_drawn = 0;
    for (auto it = begin(), stop = end(); it != stop; ++it) {
        // A generation of a large population takes long: a stop signal is heeded here too.
        if ((++children_drawn & 4095) == 0)
            StopSignal::check();
        const MatingDistribution::Entry &entry = distribution.random(engine);
        auto &slot = entry_generators[static_cast<size_t>(&entry - first_entry)];
        if (!slot.first) {
            slot.first = &generator_map.get(entry.first, entry.first_fitness_function);
            slot.second = &generator_map.get(entry.second, entry.second_fitness_function);
        }

        const std::pair<uint64_t, uint64_t> parents =
            draw_parents(entry, *slot.first, *slot.second, engine);
        const uint64_t parent1 = parents.first;
        const uint64_t parent2 = parents.second;

        const ChromosomePairRange child = *it;
        const ChromosomePairRange from1 = populations[entry.first]->chromosome_pair_range(parent1);
        const ChromosomePairRange from2 = populations[entry.second]->chromosome_pair_range(parent2);
        splices.draw(child, from1, from2, generators, single);
        // The parents' pair headers, read by the prefetch of the splice phase.
        for (const ChromosomePair &pair : from1)
            __builtin_prefetch(&pair, 0, 2);
        for (const ChromosomePair &pair : from2)
            __builtin_prefetch(&pair, 0, 2);
        if (splices.full())
            splices.submit();
    }
}

void Population::write_text(std::ostream &os) const {
    os << "population_size " << population_size_ << '\n'
       << "chromosome_pair_count " << chromosome_pair_count_ << '\n'
       << '\n';
    for (uint64_t i = 0; i < population_size_; ++i) {
        for (const ChromosomePair &pair : chromosome_pair_range(i))
            os << "+ " << pair.first << '\n' << "- " << pair.second << '\n';
        os << '\n';
    }
}

namespace {

// Reads "word number" from one line; the number must be unsigned decimal.
bool read_header_line(LineReader &lines, const std::string &word, uint64_t &value) {
    std::string line;
    if (!lines.next(line))
        return false;
    std::istringstream in(line);
    std::string read_word, number;
    if (!(in >> read_word >> number) || read_word != word)
        return false;
    if (number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    std::istringstream number_in(number);
    return static_cast<bool>(number_in >> value);
}

// Reads the line "<mark> { ... }" into chromosome.
void read_chromosome_line(LineReader &lines, char mark, Chromosome &chromosome) {
    std::string line;
    lines.next(line);
    const size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] != mark)
        throw std::runtime_error(std::string("[Population::read_text()] ") + mark + " expected");
    std::istringstream in(line.substr(start + 1));
    if (!(in >> chromosome))
        throw std::runtime_error("[Population::read_text()] Chromosome expected: " + line);
}

} // namespace

void Population::read_text(std::istream &is) {
    LineReader lines(is, "Population::read_text()", "", LineReader::data_line_limit);
    uint64_t size = 0, count = 0;
    if (!read_header_line(lines, "population_size", size) ||
        !read_header_line(lines, "chromosome_pair_count", count))
        throw std::runtime_error("[Population::read_text] Bad Population text format.");
    if (count != 0 && size > std::numeric_limits<uint64_t>::max() / count)
        throw std::runtime_error("[Population::read_text] Bad Population text format.");
    std::string line;
    lines.next(line);
    // Each pair takes at least two lines ("+{}", "-{}") and each organism but the last a line
    // after its pairs: a header that promises more than the rest of a seekable stream can hold
    // is refused before anything is allocated or read.
    bool known_remaining = is.eof();
    uint64_t remaining = 0;
    if (!known_remaining) {
        const std::streampos here = is.tellg();
        if (here != std::streampos(-1) && is.seekg(0, std::ios::end)) {
            const std::streampos stream_end = is.tellg();
            is.seekg(here);
            known_remaining = stream_end != std::streampos(-1) && stream_end >= here;
            if (known_remaining)
                remaining = static_cast<uint64_t>(stream_end - here);
        }
        is.clear(is.rdstate() & std::ios::badbit);
    }
    const uint64_t pair_count = size * count;
    if (known_remaining && size != 0 &&
        (pair_count > remaining / 6 || size - 1 > remaining - pair_count * 6))
        throw std::runtime_error("[Population::read_text] Population size " + std::to_string(size) +
                                 " with chromosome pair count " + std::to_string(count) +
                                 " exceeds what the text holds.");

    population_size_ = size;
    chromosome_pair_count_ = count;
    allocate_memory();
    for (uint64_t i = 0; i < population_size_; ++i) {
        for (ChromosomePair &pair : chromosome_pair_range(i)) {
            read_chromosome_line(lines, '+', pair.first);
            read_chromosome_line(lines, '-', pair.second);
        }
        lines.next(line);
    }
}

bool operator==(const Population &a, const Population &b) {
    if (a.population_size() != b.population_size() ||
        a.chromosome_pair_count() != b.chromosome_pair_count())
        return false;
    for (uint64_t i = 0; i < a.population_size(); ++i)
        if (!a.chromosome_pair_range(i).equals(b.chromosome_pair_range(i)))
            return false;
    return true;
}

std::ostream &operator<<(std::ostream &os, const Population &population) {
    population.write_text(os);
    return os;
}

std::istream &operator>>(std::istream &is, Population &population) {
    population.read_text(is);
    return is;
}
