// Genotyping one locus over a population and parent draws of offspring creation.

#include "MicroSupport.hpp"

#include "population/Genotyper.hpp"
#include "variants/VariantIndicatorImplementation.hpp"

#include <benchmark/benchmark.h>

#include <map>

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
