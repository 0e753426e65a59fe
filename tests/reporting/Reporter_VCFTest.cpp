/*
 * Runs a VCF reporter through configure, initialize and update, then compares either the text of
 * the written file or the message of the thrown exception with the expected one. Most tests share
 * the constant locus at chromosome index 0, position 7, which the registry offers under its id.
 * Two small variant indicators feed the reporter mutated loci and known bases, and the id rules
 * are tested on a static function that needs no reporter.
 */
#include "reporting/Reporter_VCF.hpp"

#include "ReporterTestSupport.hpp"
#include "core/Configurable.hpp"
#include "core/StartupContext.hpp"
#include "genome/Locus.hpp"
#include "variants/VariantIndicator.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace reporter_test;

namespace {

const Locus site("site", 0, 7);

// The key is the name that "locus = site" looks up. Some tests pass the result as a temporary, so
// the reporter must not depend on the registry after configure returns.
Configurable::Registry registry_with_site() {
    Configurable::Registry registry;
    registry.registry["site"] = std::make_shared<Locus>(site);
    return registry;
}

TEST(Reporter_VCFTest, RefusesIdsThatAreNotPlainFileNames) {
    const Configurable::Registry registry = registry_with_site();
    // The id becomes the start of the output file name (id "vcf" gives vcf_pop1.vcf), and it is
    // refused in configure, before initialize or update runs.
    for (const std::string id : {"a/b", ".", ".."}) {
        Reporter_VCF reporter(id);
        EXPECT_EQ(
            error_of([&] { reporter.configure(parameters_from({"locus = site"}), registry); }),
            "[Reporter_VCF] Invalid id for a file name: " + id);
    }
}

/// An indicator that has mutated the loci it is given.
class MutatedLoci : public VariantIndicator {
public:
    MutatedLoci() : Configurable("mutated") {}
    unsigned int operator()(unsigned int, const Locus &) const override { return 0; }
    std::string class_name() const override { return "MutatedLoci"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
    // Returns a reference to the public member, so a test can change the loci after the reporter
    // has received this object.
    const std::vector<Locus> &mutated_loci() const override { return loci; }
    std::vector<Locus> loci;
};

TEST(Reporter_VCFTest, RefusesPhenotypesOfTraitsTheRunDoesNotCompute) {
    OutputDirectory out;
    Reporter_VCF reporter("vcf");
    reporter.configure(parameters_from({"locus = site", "phenotypes = qt"}), registry_with_site());
    // The trait name passes configure, because only the context given to initialize lists the
    // traits of the run.
    out.context().quantitative_trait_ids = {"other"};
    EXPECT_EQ(error_of([&] { reporter.initialize(out.context()); }),
              "[Reporter_VCF] Trait \"qt\" in \"phenotypes\" is not computed in this run: add "
              "\"quantitative_trait = qt\" to the SimulatorConfig");
    // The same reporter is initialized again, so a refusal must leave it usable.
    out.context().quantitative_trait_ids = {"other", "qt"};
    EXPECT_EQ(error_of([&] { reporter.initialize(out.context()); }), test_support::no_error);
}

TEST(Reporter_VCFTest, AsksForTheLociMutatedSoFarWhenItWrites) {
    OutputDirectory out;
    Reporter_VCF reporter("vcf");
    reporter.configure(parameters_from({"locus = site", "update_step = 2"}), registry_with_site());
    out.context().mutates = true;
    reporter.initialize(out.context());
    EXPECT_EQ(reporter.loci(2, false), (Loci{site}));

    auto record = std::make_shared<MutatedLoci>();
    reporter.set_mutation_record(record);
    // Filled after the record was handed over: a reporter that copied the loci in
    // set_mutation_record would miss them. The order here does not matter, as Loci is ordered by
    // place.
    record->loci = {Locus("", 1, 3), Locus("", 0, 1)};
    EXPECT_EQ(reporter.loci(2, false), (Loci{site, Locus("", 1, 3), Locus("", 0, 1)}));
    // With update_step = 2, step 2 is due and step 3 yields nothing; step 5 is not due either, but
    // the true flag asks for the loci regardless.
    EXPECT_EQ(reporter.loci(5, true), (Loci{site, Locus("", 1, 3), Locus("", 0, 1)}));
    EXPECT_TRUE(reporter.loci(3, false).empty());
}

TEST(Reporter_VCFTest, AFirstAlleleAboveSevenIsAnErrorNotAWrongGenotype) {
    // The genotype byte keeps four bits per allele; a first allele of 8 reads back as -8.
    OutputDirectory out;
    Reporter_VCF reporter("vcf");
    reporter.configure(parameters_from({"locus = site"}), registry_with_site());
    reporter.initialize(out.context());
    const PopulationPtrs populations = {std::make_shared<SizedPopulation>(2)};
    const PopulationDataPtrs datas = {make_data(2, {{site, genotypes({{0, 1}, {8, 0}})}})};
    // The message counts the chromosome from 1 but keeps the position from 0, while the POS column
    // written below is 8 for position 7.
    EXPECT_EQ(error_of([&] { reporter.update(1, populations, datas, true); }),
              "[Reporter_VCF] Allele value above 7 at locus (1,7) cannot be written.");

    // Values up to 7 are written, the ones past the four bases as symbolic alleles.
    const PopulationDataPtrs fine = {make_data(2, {{site, genotypes({{0, 1}, {7, 5}})}})};
    reporter.update(1, populations, fine, true);
    const std::vector<std::string> lines = lines_of(out.read("vcf_pop1.vcf"));
    // Must stop the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "1\t8\tsite\tA\tC,G,T,<V4>,<V5>,<V6>,<V7>\t.\tPASS\t"
                            "AC=1,0,0,0,1,0,1;AN=4\tGT\t0|1\t7|5");
}

/// An indicator that knows the bases of one site, as a panel does.
class KnownBases : public MutatedLoci {
public:
    // Configurable is a virtual base, so the most derived class initializes it: the id is "known",
    // and the "mutated" given by MutatedLoci is skipped.
    KnownBases() : Configurable("known") {}
    bool site_bases(const Locus &locus, SiteBases &bases) const override {
        if (!(locus == site))
            return false;
        bases.ref = 'G';
        bases.alt = 'T';
        return true;
    }
};

TEST(Reporter_VCFTest, PanelSitesTakeTheirContigNameAndBasesOtherSitesKeepNumbersAndAC) {
    const Locus other("other", 1, 2);
    Configurable::Registry registry = registry_with_site();
    registry.registry["other"] = std::make_shared<Locus>(other);
    OutputDirectory out;
    Reporter_VCF reporter("vcf");
    reporter.configure(parameters_from({"locus = site", "locus = other"}), registry);
    StartupContext::Demography demography;
    demography.chromosome_pair_count = 2;
    demography.chromosome_lengths = {100, 200};
    out.context().population_config_generator = demography;
    // One name for two chromosome pairs: pair 1 is written as chrA, and pair 2 falls back to its
    // number, 2.
    out.context().panel_contig_names = {"chrA"}; // the panel gives chromosome pair 1 only
    reporter.initialize(out.context());
    reporter.set_variant_indicator(std::make_shared<KnownBases>());
    const PopulationPtrs populations = {std::make_shared<SizedPopulation>(2)};

    struct Case {
        std::vector<std::pair<int, int>> at_site;
        std::string site_alleles; // REF ALT INFO
    };
    // Values 2 and 3 are the two bases that are neither REF nor ALT, in ACGT order; a site
    // without ALT alleles still shows its panel ALT.
    const Case cases[] = {
        {{{0, 1}, {1, 1}}, "G\tT\t.\tPASS\tAC=3;AN=4"},
        {{{0, 0}, {0, 0}}, "G\tT\t.\tPASS\tAC=0;AN=4"},
        {{{2, 3}, {5, 0}}, "G\tT,A,C,<V4>,<V5>\t.\tPASS\tAC=0,1,1,0,1;AN=4"},
    };
    // In the third case REF G and ALT T leave A and C for values 2 and 3. The alleles 2, 3, 5 and
    // 0 then give counts 0,1,1,0,1 for values 1 to 5, and AN=4 from two individuals with two
    // alleles each.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.site_alleles);
        const PopulationDataPtrs datas = {
            make_data(2, {{site, genotypes(c.at_site)}, {other, genotypes({{0, 1}, {0, 0}})}})};
        // Every round writes to the same file, and the exact contig and record counts below hold
        // only if an update replaces the earlier content.
        reporter.update(1, populations, datas, true);
        std::vector<std::string> contigs, records;
        for (const std::string &line : lines_of(out.read("vcf_pop1.vcf")))
            if (line.rfind("##contig", 0) == 0)
                contigs.push_back(line);
            else if (line[0] != '#')
                records.push_back(line);
        EXPECT_EQ(contigs, (std::vector<std::string>{"##contig=<ID=chrA,length=100>",
                                                     "##contig=<ID=2,length=200>"}));
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].substr(0, records[0].find("\tGT")),
                  "chrA\t8\tsite\t" + c.site_alleles);
        EXPECT_EQ(records[1], "2\t3\tother\tA\tC\t.\tPASS\tAC=1;AN=4\tGT\t0|1\t0|0");
    }
}

TEST(Reporter_VCFTest, EverySiteGetsAUniqueIdThatVcfReadersTake) {
    // Loci compare by place only, so each site below is one element of the set, with the id
    // of the locus object that holds it.
    struct Case {
        const char *what;
        // Listed in order of place, the order in which the set is walked, so that ids lines up
        // with the result.
        std::vector<Locus> loci;
        std::vector<std::string> ids;
    };
    // In the fourth case the locus at position 10 is called chr1_20, which is the generated id of
    // the locus at position 20. It therefore becomes chr1_10, while chr2_7 stays because it equals
    // the id generated for its own place.
    const std::vector<Case> cases = {
        {"locus ids where they have one, else chromosome and varsk position",
         {Locus("left", 0, 100000), Locus("", 0, 300000), Locus("L[2]", 1, 5)},
         {"left", "chr1_300000", "L[2]"}},
        {"missing-value and separator ids are not taken",
         {Locus(".", 0, 1), Locus("a;b", 0, 2), Locus("a b", 0, 3)},
         {"chr1_1", "chr1_2", "chr1_3"}},
        {"an id used twice is taken once",
         {Locus("m", 0, 1), Locus("m", 0, 2), Locus("m", 1, 1)},
         {"m", "chr1_2", "chr2_1"}},
        {"an id that is another site's generated id is not taken, one's own is",
         {Locus("chr1_20", 0, 10), Locus("", 0, 20), Locus("chr2_7", 1, 7)},
         {"chr1_10", "chr1_20", "chr2_7"}},
        {"the same position on two chromosomes",
         {Locus("", 0, 9), Locus("", 1, 9)},
         {"chr1_9", "chr2_9"}},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> ids =
            Reporter_VCF::site_ids(Loci(c.loci.begin(), c.loci.end()));
        EXPECT_EQ(ids, c.ids) << c.what;
        // Checks uniqueness apart from the expected list, so a duplicate typed into a new case
        // fails too.
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << c.what;
    }
}

} // namespace
