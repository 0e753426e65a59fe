// Variant indicator queries: id ranges, id sets and the mutable indicator with deep ancestry,
// one id at a time and for a whole population at once (as the genotyper asks).

#include "core/Parameters.hpp"
#include "mutation/VariantIndicator_Mutable.hpp"
#include "random/Random.hpp"
#include "variants/VariantIndicatorImplementation.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Measures how fast variant indicators map haplotype ids to alleles. Fixture supplies the loci and
// the ids to ask about, each benchmark fills one kind of indicator, and query runs the timed loop
// that they share. Configured indicators find their loci by name through the fixture's registry,
// while the mutable one is filled by calls to mutate. The fixture must be built first, since its
// constructor seeds the generator that later setup draws from.
constexpr size_t locus_count = 100;
// Upper bound, exclusive, of the ids drawn as founders.
constexpr unsigned int founder_ids = 2000;

struct Fixture {
    Configurable::Registry registry;
    std::vector<Locus> loci;
    std::vector<unsigned int> ids;

    Fixture() {
        Random::seed(7);
        // Locus i is named "l" plus i, and the benchmarks rebuild these names in their parameter
        // lines, so both must change together. For example, l3 is created with 1 and 3000.
        for (size_t i = 0; i < locus_count; ++i) {
            const std::string id = "l" + std::to_string(i);
            auto locus = std::make_shared<Locus>(id, i % 2, static_cast<uint32_t>(1000 * i));
            registry.registry[id] = locus;
            loci.push_back(*locus);
        }
        // Ids are drawn independently, so they are unsorted and may repeat.
        for (int i = 0; i < 2 * 1000; ++i)
            ids.push_back(static_cast<unsigned int>(Random::uniform_01() * founder_ids));
    }
};

// Arg 0: one call per id; 1: one call per locus for all ids.
template <typename Indicator>
void query(benchmark::State &state, const Indicator &indicator, const Fixture &fixture) {
    // Both modes write one allele per id into this buffer, which must therefore be as long as the
    // id list.
    std::vector<unsigned int> alleles(fixture.ids.size());
    size_t locus = 0;
    for (auto _ : state) {
        const Locus &at = fixture.loci[locus];
        if (state.range(0) == 0) {
            for (size_t i = 0; i < fixture.ids.size(); ++i)
                alleles[i] = indicator(fixture.ids[i], at);
        } else {
            indicator.alleles(at, fixture.ids.data(), fixture.ids.size(), alleles.data());
        }
        benchmark::DoNotOptimize(alleles.data());
        locus = (locus + 1) % fixture.loci.size();
    }
    // An iteration covers one locus and the whole id list in either mode, so the two item rates
    // compare directly.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fixture.ids.size()));
}

void BM_IDRangeQuery(benchmark::State &state) {
    const Fixture fixture;
    VariantIndicator_IDRange indicator("vi");
    Parameters parameters;
    // Starts alternate between 0 and 1 with the locus number: l3 gets "l3 1 2000 2 1", which is
    // start 1, count 2000, step 2, value 1.
    for (size_t i = 0; i < locus_count; ++i)
        parameters.parse("locus:start:count:step:value = l" + std::to_string(i) + " " +
                         std::to_string(i % 2) + " 2000 2 1");
    indicator.configure(parameters, fixture.registry);
    query(state, indicator, fixture);
}
BENCHMARK(BM_IDRangeQuery)->Arg(0)->Arg(1)->ArgName("batch");

void BM_IDSetQuery(benchmark::State &state) {
    const Fixture fixture;
    VariantIndicator_IDSet indicator("vi");
    Parameters parameters;
    // Each founder id joins a locus's set with probability one half, so a line lists about 1000
    // ids after the allele value 1.
    for (size_t i = 0; i < locus_count; ++i) {
        std::string line = "locus:value:ids = l" + std::to_string(i) + " 1";
        for (unsigned int id = 0; id < founder_ids; ++id)
            if (Random::uniform_01() < 0.5)
                line += " " + std::to_string(id);
        parameters.parse(line);
    }
    indicator.configure(parameters, fixture.registry);
    query(state, indicator, fixture);
}
BENCHMARK(BM_IDSetQuery)->Arg(0)->Arg(1)->ArgName("batch");

// 50,000 mutations on lines of descent that mostly extend recent ones, so queried ids sit
// deep in the ancestry; queries are for issued ids at mutated loci.
void BM_MutableDeepAncestry(benchmark::State &state) {
    Fixture fixture;
    auto wrapped = std::make_shared<VariantIndicator_Trivial>("vi_trivial");
    VariantIndicator_Mutable indicator("vm", founder_ids, wrapped, "");
    std::vector<unsigned int> issued;
    // The parent is a founder id for the first mutation and in about 5% of later ones; otherwise
    // it is one of the last 16 issued ids, or fewer early on. With 100 issued, a draw of 0.5 gives
    // offset 8 and picks issued[91].
    for (int n = 0; n < 50000; ++n) {
        const unsigned int parent =
            issued.empty() || Random::uniform_01() < 0.05
                ? static_cast<unsigned int>(Random::uniform_01() * founder_ids)
                : issued[issued.size() - 1 -
                         static_cast<size_t>(
                             Random::uniform_01() *
                             static_cast<double>(std::min<size_t>(issued.size(), 16)))];
        const Locus &locus =
            fixture.loci[static_cast<size_t>(Random::uniform_01() * fixture.loci.size())];
        issued.push_back(indicator.mutate(parent, locus, 1));
    }
    // Replaces the fixture's founder ids once all mutations are recorded, so the queries can reach
    // any issued id; the list keeps its length.
    for (unsigned int &id : fixture.ids)
        id = issued[static_cast<size_t>(Random::uniform_01() * static_cast<double>(issued.size()))];
    query(state, indicator, fixture);
}
BENCHMARK(BM_MutableDeepAncestry)->Arg(0)->Arg(1)->ArgName("batch");

} // namespace
