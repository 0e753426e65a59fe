/*
 * Writes small VCF panels, reads them through VariantIndicator_VCF and checks the allele given for
 * each haplotype id at a site, along with the choice of samples and contigs, the warnings, the
 * refusals and the parameters written back. Each test creates its TemporaryDirectory first, then
 * writes files under relative names and configures a panel with read(). That helper also registers
 * the panel, through which the locus list test reaches the panel's sites by id. Contig order sets
 * the chromosome index, and sample order sets the haplotype ids.
 */
#include "variants/VariantIndicator_VCF.hpp"

#include "support/TestSupport.hpp"
#include "variants/VariantsTestSupport.hpp"

#include <htslib/bgzf.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace variants_test;

using test_support::StreamCapture;
using test_support::TemporaryDirectory;

namespace {

// The order of the contig lines matters: chrA becomes chromosome index 0 and chrB index 1 unless a
// test chooses otherwise. This string has to stay above kPanel, which is built from it during
// initialization in order of definition.
const std::string kHeader = "##fileformat=VCFv4.2\n"
                            "##contig=<ID=chrA,length=1000>\n"
                            "##contig=<ID=chrB,length=1000>\n"
                            "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                            "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\tS2\tS3\n";

// Three samples, two contigs; the columns are S1 S2 S3.
const std::string kPanel = kHeader + "chrA\t10\trs1\tA\tG\t.\tPASS\t.\tGT\t0|1\t1|1\t0|0\n"
                                     "chrA\t20\t.\tC\tT\t.\tPASS\t.\tGT\t1|0\t0|0\t0/0\n"
                                     "chrB\t5\trs3\tG\tA\t.\tPASS\t.\tGT\t0|0\t0|1\t1/1\n";

void write_text(const std::string& path, const std::string& text) {
    // Binary mode keeps the bytes as given, which matters when compressed data is written here.
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(path, std::ios::binary) << text;
}

/// Writes text as a bgzip-compressed file.
void write_bgzip(const std::string& path, const std::string& text) {
    BGZF* file = bgzf_open(path.c_str(), "w");
    // A failed ASSERT leaves only this helper, not the calling test, and it requires the function
    // to return void.
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(bgzf_write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Closing flushes the last block and appends the bgzip end-of-file marker that the truncation
    // test later cuts away.
    ASSERT_EQ(bgzf_close(file), 0);
}

// The panel is registered only after configure() succeeds, so a refused panel throws and leaves no
// entry behind.
std::shared_ptr<VariantIndicator_VCF> read(const std::vector<std::string>& lines,
                                           Configurable::Registry& registry) {
    auto panel = std::make_shared<VariantIndicator_VCF>("panel");
    panel->configure(parameters_from(lines), registry);
    registry.registry["panel"] = panel;
    return panel;
}

// The registry lives only for this call while the returned panel lives on, so panels made this way
// must answer without it.
std::shared_ptr<VariantIndicator_VCF> read(const std::vector<std::string>& lines) {
    Configurable::Registry registry;
    return read(lines, registry);
}

/// The alleles of haplotype ids 0 .. count - 1 at a site, as a string of digits.
std::string haplotypes(const VariantIndicator& indicator, const Locus& locus, unsigned count) {
    std::string text;
    // Ids 2k and 2k + 1 are the two alleles of the k-th chosen sample, so the digits read in
    // pairs: "011100" is 0|1, 1|1, 0|0.
    for (unsigned id = 0; id < count; ++id)
        text += std::to_string(indicator(id, locus));
    return text;
}

} // namespace

TEST(VariantIndicator_VCF, GivesFounderIdsTheHaplotypesOfThePanelInPlainAndBgzipFiles) {
    TemporaryDirectory directory;
    write_text("panel.vcf", kPanel);
    write_bgzip("panel.vcf.gz", kPanel);
    // Both files hold the same text, so the expectations do not depend on compression.
    for (const std::string file : {"panel.vcf", "panel.vcf.gz"}) {
        SCOPED_TRACE(file);
        auto panel = read({"filename = " + file});
        EXPECT_EQ(panel->sample_names(), (std::vector<std::string>{"S1", "S2", "S3"}));
        // POS 10 is varsk position 9; contig chrB is chromosome pair index 1.
        EXPECT_EQ(haplotypes(*panel, Locus("", 0, 9), 6), "011100");
        // The last sample is written 0/0. An unphased genotype is accepted when both alleles are
        // equal, because their order then makes no difference.
        EXPECT_EQ(haplotypes(*panel, Locus("", 0, 19), 6), "100000");
        EXPECT_EQ(haplotypes(*panel, Locus("", 1, 4), 6), "000111");
        EXPECT_EQ(haplotypes(*panel, Locus("", 0, 10), 6), "000000"); // no site there
        // Three diploid samples give ids 0 to 5, so 6 is the first id past the end; it answers 0
        // and raises no error.
        EXPECT_EQ((*panel)(6, Locus("", 0, 9)), 0u);                  // beyond the panel
        const LocusList& sites = *panel->locus_list();
        ASSERT_EQ(sites.size(), 3u);
        EXPECT_EQ(sites[0].object_id(), "rs1");
        // This record has "." as its ID, so its name is made from the panel's id and the
        // zero-based index of the site.
        EXPECT_EQ(sites[1].object_id(), "panel[1]");
        EXPECT_EQ(sites[2], Locus("", 1, 4));
    }
}

TEST(VariantIndicator_VCF, ServesTheGenotyperBitsThatMatchItsAnswers) {
    TemporaryDirectory directory;
    write_text("panel.vcf", kPanel);
    auto panel = read({"filename = panel.vcf"});
    for (const Locus& locus : *panel->locus_list()) {
        VariantIndicator::AlleleBits bits;
        ASSERT_TRUE(panel->allele_bits(locus, bits));
        // Ids 6 and 7 lie beyond the six haplotypes, so the bits are also checked past their end.
        for (unsigned id = 0; id < 8; ++id)
            EXPECT_EQ(bits(id), (*panel)(id, locus)) << locus << " id " << id;
    }
    VariantIndicator::AlleleBits none;
    // A locus that is not in the panel still yields the bit form, with 0 for the id asked, so true
    // does not mean that a site exists.
    ASSERT_TRUE(panel->allele_bits(Locus("", 1, 0), none));
    EXPECT_EQ(none(0), 0u);
}

TEST(VariantIndicator_VCF, KeepsTheRefAndAltBasesOfEverySiteAsTheFileWritesThem) {
    TemporaryDirectory directory;
    std::string text = kPanel;
    // Lower-case bases at POS 20 show that the letters are kept and not turned into upper case.
    text.replace(text.find("C\tT"), 3, "c\tt");
    write_text("panel.vcf", text);
    auto panel = read({"filename = panel.vcf"});
    struct Case {
        Locus locus;
        bool known;
        char ref, alt;
    };
    // The unknown loci miss in different ways: an unused position on chrA, another on chrB, and a
    // chromosome index for which the panel has no contig.
    const Case cases[] = {{Locus("", 0, 9), true, 'A', 'G'},  {Locus("", 0, 19), true, 'c', 't'},
                          {Locus("", 1, 4), true, 'G', 'A'},  {Locus("", 0, 10), false, 'N', 'N'},
                          {Locus("", 1, 9), false, 'N', 'N'}, {Locus("", 2, 4), false, 'N', 'N'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locus);
        VariantIndicator::SiteBases bases;
        // Presetting both bases to N shows that site_bases leaves its output untouched when it
        // returns false.
        bases.ref = bases.alt = 'N';
        EXPECT_EQ(panel->site_bases(c.locus, bases), c.known);
        EXPECT_EQ(bases.ref, c.ref);
        EXPECT_EQ(bases.alt, c.alt);
    }
}

TEST(VariantIndicator_VCF, ChoosesSamplesContigsAndRegion) {
    TemporaryDirectory directory;
    write_text("panel.vcf", kPanel);
    // The spaces around names and the empty line are there to be ignored; S2 comes before S1 to
    // show that the file's order is kept.
    write_text("names.txt", " S2\n\nS1 \n");
    {
        SCOPED_TRACE("samples in the order given");
        auto panel = read({"filename = panel.vcf", "samples = S3 S1"});
        // S3 now owns ids 0 and 1 with 0|0, and S1 owns ids 2 and 3 with 0|1, which gives "0001".
        // The column order of the file no longer counts.
        EXPECT_EQ(haplotypes(*panel, Locus("", 0, 9), 4), "0001");
    }
    {
        SCOPED_TRACE("samples_file");
        auto panel = read({"filename = panel.vcf", "samples_file = names.txt"});
        EXPECT_EQ(panel->sample_names(), (std::vector<std::string>{"S2", "S1"}));
        // S2 is 1|1 and S1 is 0|1, hence "1101".
        EXPECT_EQ(haplotypes(*panel, Locus("", 0, 9), 4), "1101");
    }
    {
        SCOPED_TRACE("contigs reordered");
        auto panel = read({"filename = panel.vcf", "contigs = chrB chrA"});
        // Listing chrB first makes it chromosome index 0, so its record at POS 5 is now found at
        // index 0, position 4, and the chrA sites move to index 1.
        EXPECT_EQ(haplotypes(*panel, Locus("", 0, 4), 6), "000111");
        EXPECT_EQ(haplotypes(*panel, Locus("", 1, 9), 6), "011100");
    }
    {
        SCOPED_TRACE("region: its contig only, from POS 15");
        // The capture has to be in place before the panel is read, since the warning is written
        // during configuration.
        StreamCapture err(std::cerr);
        auto panel = read({"filename = panel.vcf", "region = chrA:15-100"});
        ASSERT_EQ(panel->locus_list()->size(), 1u);
        EXPECT_EQ((*panel->locus_list())[0], Locus("", 0, 19));
        // The two records left out are chrA POS 10, which lies before the region, and the one on
        // chrB.
        EXPECT_NE(err.text().find("2 records outside the chosen contigs or region"),
                  std::string::npos)
            << err.text();
    }
}

TEST(VariantIndicator_VCF, KeepsBiallelicSnpsAndCountsEachSkippedKindInOneWarning) {
    TemporaryDirectory directory;
    // POS 1 and POS 5 have two ALT alleles, POS 2 is an insertion, POS 3 has no ALT, and POS 4
    // occurs twice. That leaves one site, the first record at POS 4, and the counts 2, 1, 1 and 1
    // in the warning.
    write_text("panel.vcf", kHeader + "chrA\t1\t.\tA\tG,T\t.\t.\t.\tGT\t0|1\t1|2\t0|0\n"
                                      "chrA\t2\t.\tA\tAT\t.\t.\t.\tGT\t0|1\t1|1\t0|0\n"
                                      "chrA\t3\t.\tA\t.\t.\t.\t.\tGT\t0|0\t0|0\t0|0\n"
                                      "chrA\t4\t.\tA\tC\t.\t.\t.\tGT\t0|1\t0|0\t0|0\n"
                                      "chrA\t4\t.\tA\tT\t.\t.\t.\tGT\t1|1\t0|0\t0|0\n"
                                      "chrA\t5\t.\tA\tG,C\t.\t.\t.\tGT\t0|1\t0|0\t0|0\n");
    StreamCapture err(std::cerr);
    auto panel = read({"filename = panel.vcf"});
    ASSERT_EQ(panel->locus_list()->size(), 1u);
    EXPECT_EQ(haplotypes(*panel, Locus("", 0, 3), 6), "010000"); // the first record at POS 4
    EXPECT_EQ(err.text(), "[VariantIndicator_VCF] Warning: panel file panel.vcf: kept 1 "
                          "biallelic SNPs, skipped 2 multiallelic records, 1 records that are "
                          "not SNPs, 1 records without an ALT allele, 1 second records at one "
                          "position.\n");
}

TEST(VariantIndicator_VCF, RefusesBadPanelsWithFileContigPositionAndSample) {
    TemporaryDirectory directory;
    // The prefix stops just before the sample columns, so each case supplies only its three
    // genotypes.
    const std::string record = "chrA\t10\t.\tA\tG\t.\t.\t.\tGT\t";
    struct Case {
        std::string name;
        std::string text;
        // Parameter lines given in addition to the filename, for the cases where the choice is at
        // fault and not the file.
        std::vector<std::string> extra;
        std::string error;
    };
    // A heterozygous 0/1 is refused because nothing tells which haplotype carries the ALT allele.
    // Positions in the messages are the POS values of the file, not the zero-based ones of Locus.
    // The last case names a samples file that this test never writes, so the conflict has to be
    // reported ahead of any failure to open it.
    const std::vector<Case> cases = {
        {"unphased",
         kHeader + record + "0|0\t0/1\t0|0\n",
         {},
         "[VariantIndicator_VCF] Unphased heterozygous genotype of sample S2 in panel file "
         "bad.vcf, contig chrA position 10: give a phased panel."},
        {"missing",
         kHeader + record + "0|0\t0|0\t.|1\n",
         {},
         "[VariantIndicator_VCF] Missing allele of sample S3 in panel file bad.vcf, contig chrA "
         "position 10: give a panel without missing genotypes."},
        {"haploid",
         kHeader + record + "0\t0|0\t0|1\n",
         {},
         "[VariantIndicator_VCF] Genotype of sample S1 is not diploid in panel file bad.vcf, "
         "contig chrA position 10."},
        {"unsorted positions",
         kHeader + record + "0|0\t0|0\t0|0\nchrA\t9\t.\tA\tG\t.\t.\t.\tGT\t0|0\t0|0\t0|0\n",
         {},
         "[VariantIndicator_VCF] Panel file bad.vcf is not sorted: position 9 follows "
         "position 10 on contig chrA."},
        {"contigs interleaved",
         kHeader + record + "0|0\t0|0\t0|0\nchrB\t1\t.\tA\tG\t.\t.\t.\tGT\t0|0\t0|0\t0|0\n" +
             "chrA\t20\t.\tA\tG\t.\t.\t.\tGT\t0|0\t0|0\t0|0\n",
         {},
         "[VariantIndicator_VCF] Panel file bad.vcf is not sorted: the records of contig chrA "
         "are not together, contig chrA position 20."},
        {"unknown contig",
         kPanel,
         {"contigs = chrA chr7"},
         "[VariantIndicator_VCF] Contig \"chr7\" in \"contigs\" is not in panel file bad.vcf "
         "(its contigs: chrA, chrB)."},
        {"undeclared contig",
         kHeader + "chrZ\t1\t.\tA\tG\t.\t.\t.\tGT\t0|0\t0|0\t0|0\n",
         {},
         "[VariantIndicator_VCF] Contig chrZ of the record at position 1 in panel file bad.vcf "
         "is not declared in its header."},
        {"unknown sample",
         kPanel,
         {"samples = S1 S9"},
         "[VariantIndicator_VCF] Sample \"S9\" is not in panel file bad.vcf."},
        {"sample twice",
         kPanel,
         {"samples = S1 S1"},
         "[VariantIndicator_VCF] Sample \"S1\" is chosen twice (indicator panel)."},
        {"both sample lists",
         kPanel,
         {"samples = S1", "samples_file = names.txt"},
         "[VariantIndicator_VCF] Give \"samples\" or \"samples_file\", not both (indicator "
         "panel)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, which is why the expected messages can all name
        // bad.vcf.
        write_text("bad.vcf", c.text);
        std::vector<std::string> lines = {"filename = bad.vcf"};
        lines.insert(lines.end(), c.extra.begin(), c.extra.end());
        StreamCapture err(std::cerr); // htslib's own complaints
        EXPECT_EQ(error_of([&] { read(lines); }), c.error);
    }
}

TEST(VariantIndicator_VCF, RefusesMissingAndTruncatedFiles) {
    TemporaryDirectory directory;
    EXPECT_EQ(error_of([] { read({"filename = absent.vcf"}); }),
              "[VariantIndicator_VCF] Unable to open panel file absent.vcf: No such file or "
              "directory");
    std::string big = kHeader;
    // 3000 records come to roughly 100 kB of text, more than the 64 KiB that one bgzip block can
    // hold, so the compressed file has several blocks.
    for (int position = 1; position <= 3000; ++position)
        big += "chrA\t" + std::to_string(position) + "\t.\tA\tG\t.\t.\t.\tGT\t0|1\t1|1\t0|0\n";
    write_bgzip("whole.vcf.gz", big);
    const std::string bytes = test_support::read_file("whole.vcf.gz");
    // The end-of-file block is 28 bytes long, so removing 40 takes it away together with the tail
    // of the last data block.
    write_text("cut.vcf.gz", bytes.substr(0, bytes.size() - 40));
    StreamCapture err(std::cerr);
    EXPECT_EQ(error_of([] { read({"filename = cut.vcf.gz"}); }),
              "[VariantIndicator_VCF] Panel file cut.vcf.gz is truncated: its bgzip end-of-file "
              "block is missing (copy or download it again).");
    // A damaged block is found when the reader reaches it (here, in the header's block).
    std::string damaged = bytes;
    // XOR with a non-zero constant is certain to change the byte, whatever its value was.
    damaged[bytes.size() / 2] = static_cast<char>(damaged[bytes.size() / 2] ^ 0x55);
    write_text("damaged.vcf.gz", damaged);
    const std::string error = error_of([] { read({"filename = damaged.vcf.gz"}); });
    // A find result of 0 from rfind with start 0 means that the message begins with this prefix.
    // Only the parts that matter are compared, not the full message.
    EXPECT_EQ(error.rfind("[VariantIndicator_VCF] ", 0), 0u) << error;
    EXPECT_NE(error.find("panel file damaged.vcf.gz"), std::string::npos) << error;
    EXPECT_NE(error.find(": the file is truncated or corrupt"), std::string::npos) << error;
}

TEST(VariantIndicator_VCF, ItsIdStandsForItsSitesWhereverALocusListIsTaken) {
    TemporaryDirectory directory;
    write_text("panel.vcf", kPanel);
    Configurable::Registry registry;
    auto panel = read({"filename = panel.vcf"}, registry);
    // The same pointer is expected, not an equal copy, so users of the list share the panel's own
    // sites.
    EXPECT_EQ(registry.get<LocusList>("panel"), panel->locus_list());
    EXPECT_EQ(registry.get<LocusList>("panel", std::nothrow), panel->locus_list());
    LocusList list("list");
    // The list takes one locus from the position line and then the panel's three, in the order of
    // the lines and not sorted by locus. The single locus is therefore entry 0, rs1 is entry 1 and
    // the chrB site is entry 3.
    list.configure(parameters_from({"chromosome:position = 2 900", "loci = panel"}), registry);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].object_id(), "rs1");
    EXPECT_EQ(list[3], Locus("", 1, 4));
    // Single sites can be looked up as well, here by the name generated for the record without an
    // ID.
    const LocusPtr second = registry.get<Locus>("panel[1]");
    EXPECT_EQ(*second, Locus("", 0, 19));
    // Objects of other kinds are still refused as lists.
    add_locus(registry, "single", 0, 1);
    // With std::nothrow the refusal is a null pointer, without it an exception. The last check
    // accepts any message, as long as there is one.
    EXPECT_EQ(registry.get<LocusList>("single", std::nothrow), nullptr);
    EXPECT_NE(error_of([&] { registry.get<LocusList>("single"); }), test_support::no_error);
}

TEST(VariantIndicator_VCF, WritesBackItsParameters) {
    TemporaryDirectory directory;
    write_text("panel.vcf", kPanel);
    auto panel = read({"filename = panel.vcf", "samples = S2 S1", "contigs = chrA"});
    std::ostringstream os;
    os << panel->parameters();
    // Parameters come out in alphabetical order, but the samples stay as S2 S1: sorting them would
    // give the haplotype ids to other samples when the text is read again.
    EXPECT_EQ(os.str(), "    contigs = chrA \n    filename = panel.vcf\n    samples = S2 S1 \n");
}
