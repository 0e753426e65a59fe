#include "reporting/Reporter_VCF.hpp"

#include "ReporterTestSupport.hpp"
#include "config/Configurable.hpp"
#include "genome/Locus.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace reporter_test;

namespace {

const Locus site("site", 0, 7);

Configurable::Registry registry_with_site() {
    Configurable::Registry registry;
    registry.registry["site"] = std::make_shared<Locus>(site);
    return registry;
}

TEST(Reporter_VCFTest, RefusesIdsThatAreNotPlainFileNames) {
    const Configurable::Registry registry = registry_with_site();
    for (const std::string id : {"a/b", ".", ".."}) {
        Reporter_VCF reporter(id);
        EXPECT_EQ(
            error_of([&] { reporter.configure(parameters_from({"locus = site"}), registry); }),
            "[Reporter_VCF] Invalid id for a file name: " + id);
    }
}

TEST(Reporter_VCFTest, AFirstAlleleAboveSevenIsAnErrorNotAWrongGenotype) {
    // The genotype byte keeps four bits per allele; a first allele of 8 reads back as -8.
    OutputDirectory out;
    Reporter_VCF reporter("vcf");
    reporter.configure(parameters_from({"locus = site"}), registry_with_site());
    reporter.initialize(out.config());
    const PopulationPtrs populations = {std::make_shared<SizedPopulation>(2)};
    const PopulationDataPtrs datas = {make_data(2, {{site, genotypes({{0, 1}, {8, 0}})}})};
    EXPECT_EQ(error_of([&] { reporter.update(1, populations, datas, true); }),
              "[Reporter_VCF] Allele value above 7 at locus (1,7) cannot be written.");

    // Values up to 7 are written, the ones past the four bases as symbolic alleles.
    const PopulationDataPtrs fine = {make_data(2, {{site, genotypes({{0, 1}, {7, 5}})}})};
    reporter.update(1, populations, fine, true);
    const std::vector<std::string> lines = lines_of(out.read("vcf_pop1.vcf"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "1\t8\t.\tA\tC,G,T,<V4>,<V5>,<V6>,<V7>\t.\tPASS\t.\tGT\t0|1\t7|5");
}

} // namespace
