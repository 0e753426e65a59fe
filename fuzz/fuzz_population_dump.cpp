// Population dumps: read, written back, and genotyped at a few sites.

#include "FuzzSupport.hpp"

#include "population/Genotyper.hpp"
#include "population/Population.hpp"
#include "variants/VariantIndicatorImplementation.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // What the previous inputs made is released by now; a long run keeps only one input's.
    Chromosome::collect_garbage();
    std::istringstream in(fuzz::text(data, size));
    Population_ChromosomePairs population;
    try {
        in >> population;
    } catch (const std::exception &) {
        return 0;
    }

    std::ostringstream written;
    written << population;
    std::istringstream written_in(written.str());
    Population_ChromosomePairs reread;
    try {
        written_in >> reread;
    } catch (const std::exception &) {
        fuzz::require(false, "written dump unreadable");
    }
    fuzz::require(reread == population, "dump does not read back equal");

    const VariantIndicator_Trivial variant_indicator("vi");
    const Genotyper genotyper;
    Loci loci;
    // A few pairs suffice (one past the count); a dump may declare 10^19 pairs of 0 organisms.
    for (uint64_t pair = 0; pair <= std::min<uint64_t>(population.chromosome_pair_count(), 3);
         ++pair)
        for (uint32_t position : {0u, 1u, 1000u, 4294967295u})
            loci.insert(Locus("", pair, position));
    for (const Locus &locus : loci) {
        Loci one{locus};
        GenotypeMap genotypes;
        try {
            genotyper.genotype(one, population, variant_indicator, genotypes);
        } catch (const std::exception &) {
        }
    }
    return 0;
}
