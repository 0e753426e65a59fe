// Genotyping one locus over a population and parent draws of offspring creation.

#include "MicroSupport.hpp"

#include "genome/Chromosome.hpp"
#include "population/Genotyper.hpp"
#include "random/Random.hpp"
#include "variants/VariantIndicatorImplementation.hpp"

#include <benchmark/benchmark.h>

#include <map>
#include <vector>

namespace {

constexpr uint32_t chromosome_length = 100000000;

// Arg: generations of crossovers (rate 1) behind the population of 10,000, which sets the
// chunk count per chromosome (about one per generation).
void BM_GenotypeOneLocus(benchmark::State &state) {
    const uint64_t size = 10000;
    const PopulationPtrs populations = micro::evolved_population(
        size, static_cast<uint64_t>(state.range(0)), 1, chromosome_length);
    const Population &population = *populations[0];
    const VariantIndicator_Trivial indicator("vi");
    const Genotyper genotyper;
    Loci loci;
    loci.insert(Locus("locus", 0, chromosome_length / 2));
    GenotypeMap genotypes;
    for (auto _ : state) {
        genotyper.genotype(loci, population, indicator, genotypes);
        benchmark::DoNotOptimize(genotypes.begin()->second->genotypes.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_GenotypeOneLocus)->Arg(0)->Arg(100)->Arg(1000)->ArgName("generations");

// Arg: loci genotyped together, spread evenly over the chromosome; items are genotypes.
void BM_GenotypeManyLoci(benchmark::State &state) {
    const uint64_t size = 1000;
    const PopulationPtrs populations = micro::evolved_population(size, 100, 1, chromosome_length);
    const Population &population = *populations[0];
    const VariantIndicator_Trivial indicator("vi");
    const Genotyper genotyper;
    Loci loci;
    const auto locus_count = static_cast<uint32_t>(state.range(0));
    for (uint32_t i = 0; i < locus_count; ++i)
        loci.insert(Locus("locus", 0, (i + 1) * (chromosome_length / (locus_count + 1))));
    GenotypeMap genotypes;
    for (auto _ : state) {
        genotyper.genotype(loci, population, indicator, genotypes);
        benchmark::DoNotOptimize(genotypes.begin()->second->genotypes.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(size * locus_count));
}
BENCHMARK(BM_GenotypeManyLoci)->Arg(1)->Arg(100)->ArgName("loci");

namespace {

// Exposes the additions of the id-set indicator so that a benchmark can fill it in code.
class FounderSets : public VariantIndicator_IDSet {
public:
    FounderSets() : Configurable("vi"), VariantIndicator_IDSet("vi") {}
    void add(const Locus &locus, const std::vector<uint32_t> &ids) {
        add_ids(locus, 1, ids);
        rebuild_lookup();
    }
};

} // namespace

// The trait loci of a QTL run: 1,000 organisms after 100 generations carry the founder ids of
// the 100 loci, and half of the founder ids carry allele 1 at each (the dense id sets of a
// founder frequency of 0.5); items are genotypes.
void BM_GenotypeTraitLoci(benchmark::State &state) {
    const uint64_t size = 1000;
    const uint32_t locus_count = 100;
    std::vector<uint32_t> positions;
    for (uint32_t i = 0; i < locus_count; ++i)
        positions.push_back((i + 1) * (chromosome_length / (locus_count + 1)));
    Chromosome::track_positions({positions});
    const PopulationPtrs populations = micro::evolved_population(size, 100, 1, chromosome_length);
    const Population &population = *populations[0];
    FounderSets indicator;
    Loci loci;
    for (uint32_t position : positions) {
        const Locus locus("locus", 0, position);
        std::vector<uint32_t> ids;
        for (uint32_t id = 0; id < 2 * size; ++id)
            if (Random::uniform_01() < 0.5)
                ids.push_back(id);
        indicator.add(locus, ids);
        loci.insert(locus);
    }
    const Genotyper genotyper;
    GenotypeMap genotypes;
    for (auto _ : state) {
        genotyper.genotype(loci, population, indicator, genotypes);
        benchmark::DoNotOptimize(genotypes.begin()->second->genotypes.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(size * locus_count));
    Chromosome::track_positions({});
}
BENCHMARK(BM_GenotypeTraitLoci);

// Offspring creation of a population of 10,000 founders' children with no crossovers, so
// that parent choice dominates. Arg 0: uniform draws; 1: draws weighted by a fitness trait.
void BM_ParentDraws(benchmark::State &state) {
    const uint64_t size = 10000;
    Random::seed(5);
    const auto generators = micro::uniform_generators(0, chromosome_length);
    Population::Config founders = micro::neutral_config(size);
    const PopulationPtrs parents = *Population::create_populations({founders}, {}, {}, generators);
    PopulationDataPtrs datas = micro::data_of(parents);
    Population::Config config = micro::neutral_config(size);
    if (state.range(0) == 1) {
        auto fitness = std::make_shared<DataVector>(size);
        for (double &value : *fitness)
            value = Random::uniform_01();
        (*datas[0]->trait_values)["fitness"] = fitness;
        config.mating_distribution.default_fitness_function = "fitness";
    }
    for (auto _ : state) {
        PopulationPtrsPtr children =
            Population::create_populations({config}, parents, datas, generators);
        benchmark::DoNotOptimize(children->front().get());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_ParentDraws)->Arg(0)->Arg(1)->ArgName("fitness");

// A whole neutral generation of 10,000 organisms at rate 1, from parents of the given age.
void BM_NeutralGeneration(benchmark::State &state) {
    const uint64_t size = 10000;
    const PopulationPtrs parents = micro::evolved_population(
        size, static_cast<uint64_t>(state.range(0)), 1, chromosome_length);
    const PopulationDataPtrs datas = micro::data_of(parents);
    const auto generators = micro::uniform_generators(1, chromosome_length);
    const Population::Config config = micro::neutral_config(size);
    for (auto _ : state) {
        PopulationPtrsPtr children =
            Population::create_populations({config}, parents, datas, generators);
        benchmark::DoNotOptimize(children->front().get());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_NeutralGeneration)
    ->Arg(10)
    ->Arg(300)
    ->ArgName("generations")
    ->Unit(benchmark::kMillisecond);

} // namespace

#include "mutation/VariantIndicator_Mutable.hpp"

namespace {

// Genotyping every mutated locus of 2,000 organisms after 40,000 recorded mutations at 4,000
// loci, applied as the generation loop applies them. Arg 0: through the mutable indicator;
// 1: the same loci through the indicator it wraps (no mutation lookups).
void BM_GenotypeMutatedLoci(benchmark::State &state) {
    const uint64_t size = 2000;
    const uint32_t length = 1000000;
    PopulationPtrs populations = micro::evolved_population(size, 100, 1, length);
    Population &population = *populations[0];
    auto wrapped = std::make_shared<VariantIndicator_Trivial>("vi_trivial");
    VariantIndicator_Mutable mutable_indicator("vm", 2 * size, wrapped, "");
    std::vector<Locus> sites;
    for (uint32_t i = 0; i < 4000; ++i)
        sites.emplace_back("id_dummy", 0, static_cast<uint32_t>(Random::uniform_01() * length));
    Loci loci;
    for (int n = 0; n < 40000; ++n) {
        const Locus &locus = sites[static_cast<size_t>(Random::uniform_01() * sites.size())];
        ChromosomePair &pair =
            population.chromosome_pair_range(static_cast<uint64_t>(Random::uniform_01() * size))[0];
        Chromosome &chromosome = Random::uniform_01() < 0.5 ? pair.first : pair.second;
        const uint32_t id = chromosome.find_haplotype_chunk(locus.position).id;
        chromosome.set_haplotype_chunk_id(locus.position, mutable_indicator.mutate(id, locus, 1));
        loci.insert(locus);
    }
    const VariantIndicator &indicator =
        state.range(0) == 0 ? static_cast<const VariantIndicator &>(mutable_indicator) : *wrapped;
    const Genotyper genotyper;
    GenotypeMap genotypes;
    for (auto _ : state) {
        genotyper.genotype(loci, population, indicator, genotypes);
        benchmark::DoNotOptimize(genotypes.begin()->second->genotypes.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(size * loci.size()));
}
BENCHMARK(BM_GenotypeMutatedLoci)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("wrapped_only")
    ->Unit(benchmark::kMillisecond);

} // namespace
