// Splicing and chunk lookup on chromosomes of realistic chunk counts.

#include "MicroSupport.hpp"

#include "population/ChromosomePairRange.hpp"

#include <benchmark/benchmark.h>

namespace {

// Times splicing two parents into a child, creating a child through chromosome pair ranges, and
// finding the chunk at a position. Each benchmark seeds the generator first and builds its
// chromosomes before the timed loop, so the inputs repeat from run to run. Crossover lists,
// queries and parent picks are prepared there too, and the loops step through them with a wrapping
// index; only child creation draws positions while timed. The splice benchmarks report bytes of
// chunks written, the others report items.
constexpr uint32_t chromosome_length = 100000000;

// Args: chunks per parent chromosome, crossover positions per splice.
void BM_Splice(benchmark::State &state) {
    Random::seed(2);
    // Must be at least 1, because random_chromosome writes the first position without checking the
    // count.
    const size_t chunk_count = static_cast<size_t>(state.range(0));
    const size_t crossover_count = static_cast<size_t>(state.range(1));
    const Chromosome first = micro::random_chromosome(chunk_count, chromosome_length, 20000);
    const Chromosome second = micro::random_chromosome(chunk_count, chromosome_length, 20000);
    std::vector<std::vector<uint32_t>> position_lists;
    for (int i = 0; i < 64; ++i)
        position_lists.push_back(micro::random_positions(crossover_count, chromosome_length));
    size_t list = 0;
    int64_t chunks_written = 0;
    for (auto _ : state) {
        // The child lives for one iteration, so the time covers its destruction as well as the
        // splice.
        Chromosome child(first, second, position_lists[list]);
        chunks_written += static_cast<int64_t>(child.chunk_count());
        benchmark::DoNotOptimize(child.chunk_count());
        list = (list + 1) % position_lists.size();
    }
    state.SetBytesProcessed(chunks_written * static_cast<int64_t>(sizeof(HaplotypeChunk)));
}
BENCHMARK(BM_Splice)
    ->ArgsProduct({{1, 10, 100, 1000, 10000}, {0, 1, 10}})
    ->ArgNames({"chunks", "crossovers"});

// A child's whole meiosis: two gametes spliced into one organism of one pair, as offspring
// creation does it, with the generators' position draws included.
void BM_CreateChild(benchmark::State &state) {
    Random::seed(3);
    const size_t chunk_count = static_cast<size_t>(state.range(0));
    ChromosomePairs parents(2);
    for (ChromosomePair &pair : parents) {
        pair.first = micro::random_chromosome(chunk_count, chromosome_length, 20000);
        pair.second = micro::random_chromosome(chunk_count, chromosome_length, 20000);
    }
    ChromosomePairs child(1);
    // Each parent range covers one pair inside the vector's own storage, so parents must not be
    // resized while the ranges are in use.
    const ChromosomePairRange parent1(&parents[0], &parents[0] + 1);
    const ChromosomePairRange parent2(&parents[1], &parents[1] + 1);
    ChromosomePairRange child_range(child);
    const auto generators = micro::uniform_generators(1, chromosome_length);
    for (auto _ : state) {
        child_range.create_child(parent1, parent2, generators);
        benchmark::DoNotOptimize(child[0].first.chunk_count());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateChild)->Arg(1)->Arg(100)->Arg(1000)->ArgName("chunks");

// Arg: chunks in the chromosome; lookups at random positions.
void BM_FindChunk(benchmark::State &state) {
    Random::seed(4);
    const Chromosome chromosome =
        micro::random_chromosome(static_cast<size_t>(state.range(0)), chromosome_length, 20000);
    // The positions come back in ascending order, so successive lookups sweep up the chromosome
    // and then start again.
    const std::vector<uint32_t> queries = micro::random_positions(4096, chromosome_length);
    size_t query = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(chromosome.find_haplotype_chunk(queries[query]).id);
        // The mask equals a modulo only because the query count, 4096, is a power of two; change
        // both together.
        query = (query + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindChunk)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->ArgName("chunks");

} // namespace

namespace {

// Splicing parents drawn at random from a pool far larger than the cache, as offspring
// creation does. Arg: chunks per chromosome (the pool holds 64 MiB of chunks).
void BM_SpliceColdParents(benchmark::State &state) {
    Random::seed(6);
    const size_t chunk_count = static_cast<size_t>(state.range(0));
    // Fewer chromosomes fit as they get longer: with 8-byte chunks, 100 per chromosome would give
    // 67108864 / 800 = 83886 of them.
    const size_t pool_size = (size_t(64) << 20) / (chunk_count * sizeof(HaplotypeChunk));
    std::vector<Chromosome> pool;
    for (size_t i = 0; i < pool_size; ++i)
        pool.push_back(micro::random_chromosome(chunk_count, chromosome_length, 20000));
    std::vector<std::vector<uint32_t>> position_lists;
    for (int i = 0; i < 64; ++i)
        position_lists.push_back(micro::random_positions(1, chromosome_length));
    std::vector<size_t> picks;
    // Picks are even indices, so the second parent at pick + 1 stays inside the pool. For a pool
    // of 7, a draw of 0.9 gives 0.9 * 3 = 2.7, cut to 2 and doubled to 4, which pairs chromosomes
    // 4 and 5.
    for (int i = 0; i < 4096; ++i)
        picks.push_back(static_cast<size_t>(Random::uniform_01() * (pool_size / 2)) * 2);
    size_t pick = 0;
    int64_t chunks_written = 0;
    for (auto _ : state) {
        const size_t parent = picks[pick];
        // As 4096 is a multiple of 64, a given pick meets the same crossover list on every pass.
        Chromosome child(pool[parent], pool[parent + 1], position_lists[pick & 63]);
        chunks_written += static_cast<int64_t>(child.chunk_count());
        benchmark::DoNotOptimize(child.chunk_count());
        pick = (pick + 1) & 4095;
    }
    state.SetBytesProcessed(chunks_written * static_cast<int64_t>(sizeof(HaplotypeChunk)));
}
BENCHMARK(BM_SpliceColdParents)->Arg(100)->Arg(300)->Arg(1000)->ArgName("chunks");

} // namespace
