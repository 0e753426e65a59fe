// Runs that take their founders from a phased VCF panel: the panel's genotypes come back out
// unchanged in generation 0, and bad panels stop the run before it writes anything.

#include "e2e/E2E.hpp"

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/kstring.h>
#include <htslib/vcf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::lines_of;

// Splits on tabs with getline, so an empty field between two tabs is kept, but a line that ends in
// a tab yields no last empty field and an empty line yields no fields at all. Callers that index
// the result check its size first or rely on the nine fixed VCF columns.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream is(line);
    std::string field;
    while (std::getline(is, field, '\t'))
        fields.push_back(field);
    return fields;
}

// The ASSERT macros return from the enclosing function, which therefore has to return void. They
// leave only this helper: the calling test goes on after a failed write, though it is already
// marked as failed.
void write_bgzip(const fs::path& path, const std::string& text) {
    BGZF* file = bgzf_open(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // bgzf_write returns a signed count, negative on error, so the size is cast to the signed type
    // for the comparison.
    ASSERT_EQ(bgzf_write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Closing flushes the last block and appends the empty end-of-file block of bgzip. A failure
    // here would leave a file that the program has to refuse as truncated, so the result is
    // checked too.
    ASSERT_EQ(bgzf_close(file), 0);
}

/// A phased panel of sample_count samples on contigs c1 and c2, with sites every 7 positions,
/// REF and ALT bases from a cycle of pairs (one in lower case) and genotypes from a fixed
/// linear congruential sequence.
std::string panel_text(int sample_count, int sites_per_contig) {
    // Both contigs are 1000 long, the same as chromosome_lengths in configuration(). The nine
    // fixed columns end with FORMAT, so sample s is in field 9 + s of every line.
    std::string text = "##fileformat=VCFv4.2\n##contig=<ID=c1,length=1000>\n"
                       "##contig=<ID=c2,length=1000>\n"
                       "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                       "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    for (int s = 0; s < sample_count; ++s)
        text += "\tS" + std::to_string(s + 1);
    text += '\n';
    // The seed is fixed and the arithmetic is unsigned, wrapping modulo 2^32, so the genotypes do
    // not vary from run to run as they might with a library's random distributions.
    uint32_t state = 12345;
    const auto next_bit = [&state] {
        state = state * 1103515245u + 12345u;
        // Bit 16 is taken because the low bits of such a sequence repeat quickly: the lowest one
        // merely alternates. From 12345 the first state is 3554416254; shifted right by 16 that is
        // 54236, which is even, so the first bit is 0.
        return (state >> 16) & 1;
    };
    // The lower-case pair makes a reader or writer that changes the case of bases fail the
    // comparison of REF and ALT in the generation 0 test.
    const char* const bases[] = {"A\tG", "C\tT", "G\tA", "T\tC", "A\tC", "g\tt", "T\tG"};
    // The counter runs on from c1 to c2, so the two contigs start at different pairs. With 40
    // sites per contig, c2 starts at 40 % 7 = 5, the lower-case pair.
    int record = 0;
    for (const char* contig : {"c1", "c2"})
        for (int site = 0; site < sites_per_contig; ++site) {
            // Positions are 3, 10, 17 and so on. The last of 120 sites is at 7 * 119 + 3 = 836;
            // from 144 sites on, a position would pass the contig length of 1000.
            text += std::string(contig) + "\t" + std::to_string(7 * site + 3) + "\t.\t" +
                    bases[record++ % 7] + "\t.\t.\t.\tGT";
            for (int s = 0; s < sample_count; ++s)
                text += "\t" + std::to_string(next_bit()) + "|" + std::to_string(next_bit());
            text += '\n';
        }
    return text;
}

// A run of generation 0 only, which the tests then edit as text. They search for exact pieces such
// as "generation_count = 0" and "Reporter_VCF vcf"; if one of these is reworded here, find returns
// npos and the replace or insert throws std::out_of_range.
std::string configuration(int population_size) {
    return R"(PopulationConfigGenerator_ConstantSize popconfig
    population_size = )" +
           std::to_string(population_size) + R"(
    generation_count = 0
    chromosome_pair_count = 2
    chromosome_lengths = 1000 1000

VariantIndicator_VCF panel
    filename = panel.vcf.gz

Reporter_VCF vcf
    locus_list = panel

SimulatorConfig
    output_directory = out
    seed = 1
    population_config_generator = popconfig
    variant_indicator = panel
    reporter = vcf
)";
}

/// Adds uniform crossovers at rate and the objects of more (declared before the VCF reporter)
/// to a configuration(), with the SimulatorConfig lines that use them.
void add_crossovers(std::string& config, int rate, const std::string& more,
                    const std::string& simulator_lines) {
    // The 16 characters replaced are "Reporter_VCF vcf" itself, which is put back at the end of
    // the new text. The net effect is an insertion before that block, so the added objects are
    // declared above the SimulatorConfig that names them.
    config.replace(config.find("Reporter_VCF vcf"), 16,
                   "RecombinationPositionGenerator_Uniform crossovers\n    rate = " +
                       std::to_string(rate) + "\n\n" + more + "\n\nReporter_VCF vcf");
    // SimulatorConfig is the last block of the text, so lines appended at the end become its
    // parameters.
    config += simulator_lines + "    recombination_position_generator = crossovers\n";
}

/// The records of a VCF, bgzip-compressed VCF or BCF file as VCF text lines, read with htslib.
std::vector<std::string> records_of(const fs::path& path) {
    std::vector<std::string> records;
    // A file that cannot be opened gives an empty list, which then fails the comparison with the
    // plain VCF's records in the calling test.
    htsFile* file = hts_open(path.c_str(), "r");
    if (!file)
        return records;
    bcf_hdr_t* header = bcf_hdr_read(file);
    bcf1_t* record = bcf_init();
    kstring_t text = {0, 0, nullptr};
    // bcf_read returns 0 for a record, -1 at the end and a lower value on an error. Both of the
    // latter end the loop, so a damaged file shows up as too few records.
    while (header && bcf_read(file, header, record) == 0) {
        // vcf_format appends to the string, so its length is reset for each record while the
        // allocated buffer is kept for reuse.
        text.l = 0;
        vcf_format(header, record, &text);
        records.emplace_back(text.s, text.l - 1); // without the newline
    }
    // htslib allocates the buffer with the C allocator and leaves it to the caller. If no record
    // was formatted the pointer is still null, which free accepts.
    free(text.s);
    bcf_destroy(record);
    bcf_hdr_destroy(header);
    hts_close(file);
    return records;
}

// The test for an empty line comes first, so that line[0] is only looked at where there is a
// character.
std::vector<std::string> record_lines(const std::string& text) {
    std::vector<std::string> records;
    for (const std::string& line : lines_of(text))
        if (!line.empty() && line[0] != '#')
            records.push_back(line);
    return records;
}

} // namespace

// The population size equals the panel's sample count, so the 6 organisms of generation 0 take up
// all 12 panel haplotypes. No mating has happened yet, and each output column must equal the panel
// column at the same place.
TEST(Panel, GenerationZeroWritesThePanelsGenotypesBack) {
    auto sandbox = std::make_shared<e2e::Sandbox>();
    const std::string panel = panel_text(6, 40);
    write_bgzip(sandbox->directory() / "panel.vcf.gz", panel);
    const e2e::Result result = e2e::run_configuration(sandbox, configuration(6));
    ASSERT_EQ(result.exit_status, 0) << result.err;
    std::vector<std::string> written;
    std::vector<std::string> contig_lines;
    for (const std::string& line : lines_of(sandbox->read("out/vcf_pop1.vcf")))
        if (line[0] != '#')
            written.push_back(line);
        else if (line.rfind("##contig", 0) == 0)
            contig_lines.push_back(line);
    EXPECT_EQ(contig_lines, (std::vector<std::string>{"##contig=<ID=c1,length=1000>",
                                                      "##contig=<ID=c2,length=1000>"}));
    std::vector<std::string> given;
    for (const std::string& line : lines_of(panel))
        if (line[0] != '#')
            given.push_back(line);
    // An ASSERT, since the loop below indexes both lists with the same i: 2 contigs of 40 sites
    // make 80 records.
    ASSERT_EQ(written.size(), given.size());
    for (size_t i = 0; i < given.size(); ++i) {
        const std::vector<std::string> in = fields_of(given[i]);
        const std::vector<std::string> out = fields_of(written[i]);
        ASSERT_EQ(out.size(), in.size()) << written[i];
        EXPECT_EQ(out[0], in[0]); // the panel's contig names
        EXPECT_EQ(out[1], in[1]); // POS - 1 in, + 1 out
        EXPECT_EQ(out[3], in[3]) << "REF of record " << i;
        EXPECT_EQ(out[4], in[4]) << "ALT of record " << i;
        // FORMAT and all genotype columns are compared as one range. ID, QUAL, FILTER and INFO are
        // not compared; the reporter fills INFO with AC and AN, where the panel has a dot.
        EXPECT_EQ(std::vector<std::string>(out.begin() + 8, out.end()),
                  std::vector<std::string>(in.begin() + 8, in.end()))
            << "record " << i;
    }
}

// Each case has one defect and the exact text that the run must report for it. The run has to exit
// with status 1 and leave the output directory absent or empty.
TEST(Panel, BadPanelsStopTheRunBeforeAnythingIsWritten) {
    const std::string header = "##fileformat=VCFv4.2\n##contig=<ID=c1>\n##contig=<ID=c2>\n"
                               "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"GT\">\n"
                               "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\n";
    struct Case {
        std::string name;
        std::string panel;
        int population_size;
        std::string error;
        std::string extra = ""; ///< lines added to the indicator's block
    };
    // The text is about 107 kB, more than the 64 KiB that one bgzip block can hold, so at least
    // one whole data block stays in front of the place where the file is cut.
    std::string long_panel = header;
    for (int position = 1; position <= 4000; ++position)
        long_panel += "c1\t" + std::to_string(position) + "\t.\tA\tG\t.\t.\t.\tGT\t1|0\n";
    const std::string record = "\t.\tA\tG\t.\t.\t.\tGT\t1|0\n";
    // Two cases follow from arithmetic. A population of 2 needs 2 * 2 = 4 founder haplotypes, ids
    // 0 to 3, and one sample holds 2. POS 1002 is position 1001 counted from 0, beyond a
    // chromosome of length 1000.
    const std::vector<Case> cases = {
        {"missing", header + "c1\t5\t.\tA\tG\t.\t.\t.\tGT\t.|0\n", 1,
         "[VariantIndicator_VCF] Missing allele of sample S1 in panel file panel.vcf.gz, contig "
         "c1 position 5"},
        {"unsorted", header + "c1\t5" + record + "c1\t4" + record, 1,
         "[VariantIndicator_VCF] Panel file panel.vcf.gz is not sorted: position 4 follows "
         "position 5 on contig c1."},
        {"wrong contig", header + "c1\t5" + record, 1,
         "[VariantIndicator_VCF] Contig \"chr1\" in \"contigs\" is not in panel file "
         "panel.vcf.gz (its contigs: c1, c2).",
         "    contigs = chr1\n"},
        {"unknown sample", header + "c1\t5" + record, 1,
         "[VariantIndicator_VCF] Sample \"S2\" is not in panel file panel.vcf.gz.",
         "    samples = S2\n"},
        {"truncated", long_panel, 1,
         "[VariantIndicator_VCF] Panel file panel.vcf.gz is truncated: its bgzip end-of-file "
         "block is missing (copy or download it again)."},
        {"unphased", header + "c1\t5\t.\tA\tG\t.\t.\t.\tGT\t1/0\n", 1,
         "Unphased heterozygous genotype of sample S1 in panel file panel.vcf.gz, contig c1 "
         "position 5"},
        {"too few founders", header + "c1\t5\t.\tA\tG\t.\t.\t.\tGT\t1|0\n", 2,
         "[VariantIndicator_VCF] Population 1 needs founder haplotype ids 0 to 3, but panel "
         "file panel.vcf.gz holds 2 haplotypes (1 samples): choose more samples or make the "
         "population smaller."},
        {"site past the chromosome", header + "c2\t1002\t.\tA\tG\t.\t.\t.\tGT\t1|0\n", 1,
         "[VariantIndicator_VCF] Site at contig c2 position 1002 of panel file panel.vcf.gz "
         "lies beyond the length 1000 of chromosome 2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sandbox = std::make_shared<e2e::Sandbox>();
        write_bgzip(sandbox->directory() / "panel.vcf.gz", c.panel);
        if (c.name == "truncated") {
            const std::string bytes = sandbox->read("panel.vcf.gz");
            // The end-of-file block of bgzip is 28 bytes long, so removing 40 bytes takes that
            // block and the last 12 bytes of the data block before it.
            sandbox->write("panel.vcf.gz", bytes.substr(0, bytes.size() - 40));
        }
        std::string config = configuration(c.population_size);
        // The match is the newline of the blank line before the reporter, so the extra lines land
        // directly after the filename line and still belong to the indicator's block.
        config.insert(config.find("\nReporter_VCF"), c.extra);
        const e2e::Result result = e2e::run_configuration(sandbox, config);
        EXPECT_EQ(result.exit_status, 1);
        // A search rather than a comparison, because the expected texts leave out whatever
        // surrounds them in the error output; the unphased case even omits the prefix in brackets.
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        const fs::path out = sandbox->directory() / "out";
        EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));
    }
}

// One run writes the same generation as plain VCF, bgzip VCF, BCF and a VCF of two samples, and
// the formats are checked against each other. A second run with 3 threads must produce the same
// bytes for the compressed files and their indexes.
TEST(Panel, CompressedFilesHoldThePlainRecordsAreIndexedAndDoNotDependOnThreads) {
    const std::string panel = panel_text(6, 120);
    std::string config = configuration(6);
    config.replace(config.find("generation_count = 0"), 20, "generation_count = 3");
    add_crossovers(config, 1, R"(Reporter_VCF gz
    locus_list = panel
    compression = bgzip

Reporter_VCF bcf
    locus_list = panel
    compression = bcf

Reporter_VCF few
    locus_list = panel
    sample_count = 2)",
                   "    reporter = gz\n    reporter = bcf\n    reporter = few\n");
    // Holding the sandboxes by shared pointer keeps both of them alive until the files of the two
    // runs have been compared.
    std::vector<std::shared_ptr<e2e::Sandbox>> runs;
    for (const char* threads : {"threads=1", "threads=3"}) {
        auto sandbox = std::make_shared<e2e::Sandbox>();
        write_bgzip(sandbox->directory() / "panel.vcf.gz", panel);
        const e2e::Result result = e2e::run_configuration(sandbox, config, {threads});
        ASSERT_EQ(result.exit_status, 0) << result.err;
        runs.push_back(sandbox);
    }
    const e2e::Sandbox& run = *runs.front();
    for (const char* name : {"out/gz_pop1.vcf.gz", "out/gz_pop1.vcf.gz.csi", "out/bcf_pop1.bcf",
                             "out/bcf_pop1.bcf.csi"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(run.exists(name));
        // Raw bytes are compared, not records, so even the way the data is cut into compressed
        // blocks must not depend on the thread count.
        EXPECT_EQ(run.read(name), runs.back()->read(name));
    }
    const std::vector<std::string> plain = record_lines(run.read("out/vcf_pop1.vcf"));
    // 2 contigs of 120 sites: every panel site is written, also one where drift has left a single
    // allele after 3 generations.
    ASSERT_EQ(plain.size(), 240u);
    EXPECT_EQ(records_of(run.directory() / "out/gz_pop1.vcf.gz"), plain);
    EXPECT_EQ(records_of(run.directory() / "out/bcf_pop1.bcf"), plain);
    for (const char* file : {"out/gz_pop1.vcf.gz", "out/bcf_pop1.bcf"}) {
        // Loading reads the .csi file beside the data file. The check does not stop the test, so
        // the null pointer is kept from hts_idx_destroy by the condition below.
        hts_idx_t* index = bcf_index_load((run.directory() / file).c_str());
        EXPECT_NE(index, nullptr) << file;
        if (index)
            hts_idx_destroy(index);
    }

    // The first two organisms, with their own allele counts; AC and AN agree with the genotypes.
    const std::vector<std::string> few = record_lines(run.read("out/few_pop1.vcf"));
    ASSERT_EQ(few.size(), plain.size());
    for (size_t i = 0; i < few.size(); ++i) {
        const std::vector<std::string> all = fields_of(plain[i]);
        const std::vector<std::string> two = fields_of(few[i]);
        ASSERT_EQ(two.size(), 11u);
        // Column 8 is FORMAT and columns 9 and 10 are the first two samples, hence the end at 11.
        EXPECT_EQ(std::vector<std::string>(two.begin() + 8, two.end()),
                  std::vector<std::string>(all.begin() + 8, all.begin() + 11));
        for (const std::vector<std::string>& fields : {all, two}) {
            int alt = 0;
            for (size_t f = 9; f < fields.size(); ++f)
                alt += (fields[f][0] == '1') + (fields[f][2] == '1');
            // Two alleles for each sample column: AN is 12 for the six organisms and 4 for the
            // file of two. With three ALT alleles among those two, INFO must read AC=3;AN=4. A
            // record whose ALT is a dot carries AN alone.
            const std::string an = "AN=" + std::to_string(2 * (fields.size() - 9));
            EXPECT_EQ(fields[7], fields[4] == "." ? an : "AC=" + std::to_string(alt) + ";" + an)
                << few[i];
        }
    }
}

// Two reporters describe the same last generation independently: the ancestry table says which
// panel haplotype each stretch comes from, and the VCF gives the alleles. Looking up every VCF
// allele through its tract must lead to the same allele in the panel.
TEST(Panel, EveryAlleleIsThatOfTheFounderHaplotypeItsAncestryTractNames) {
    auto sandbox = std::make_shared<e2e::Sandbox>();
    const std::string panel = panel_text(8, 120);
    write_bgzip(sandbox->directory() / "panel.vcf.gz", panel);
    // Samples in another order than the file's, so that founder ids and panel columns differ.
    std::string config = configuration(8);
    config.replace(config.find("generation_count = 0"), 20, "generation_count = 4");
    config.replace(config.find("    filename = panel.vcf.gz\n"), 27,
                   "    filename = panel.vcf.gz\n    samples = S8 S3 S5 S1 S2 S4 S6 S7\n");
    add_crossovers(config, 3, "Reporter_LocalAncestry ancestry\n    level = founder",
                   "    reporter = ancestry\n");
    const e2e::Result result = e2e::run_configuration(sandbox, config);
    ASSERT_EQ(result.exit_status, 0) << result.err;

    // The panel's alleles: by contig and POS, per file sample, two haplotypes.
    std::vector<std::string> panel_samples;
    // Keyed by contig and POS as text, exactly as they appear in the first two VCF columns, so the
    // output's fields can be used for the lookup without conversion.
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> panel_alleles;
    for (const std::string& line : lines_of(panel)) {
        const std::vector<std::string> fields = fields_of(line);
        if (line.rfind("#CHROM", 0) == 0)
            panel_samples.assign(fields.begin() + 9, fields.end());
        else if (line[0] != '#')
            panel_alleles[{fields[0], fields[1]}] =
                std::vector<std::string>(fields.begin() + 9, fields.end());
    }
    struct Tract {
        uint32_t start, end;
        std::string panel_sample;
        int panel_haplotype;
    };
    // sample, haplotype, chromosome -> tracts in order
    std::map<std::tuple<std::string, int, std::string>, std::vector<Tract>> tracts;
    const std::vector<std::string> table = lines_of(sandbox->read("out/ancestry_pop1.txt"));
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table[0], "sample\thaplotype\tchromosome\tstart\tend\tfounder_population\t"
                        "founder_id\tpanel_sample\tpanel_haplotype");
    size_t switches = 0;
    for (size_t i = 1; i < table.size(); ++i) {
        const std::vector<std::string> f = fields_of(table[i]);
        ASSERT_EQ(f.size(), 9u) << table[i];
        EXPECT_EQ(f[5], "1");
        // operator[] creates an empty list at the first tract of a chromosome copy, and that is
        // what lets the next check demand a start of 0 there.
        auto& list = tracts[{f[0], std::stoi(f[1]), f[2]}];
        const uint32_t start = static_cast<uint32_t>(std::stoul(f[3]));
        // Tracts tile the chromosome: each starts where the one before ends.
        EXPECT_EQ(start, list.empty() ? 0u : list.back().end) << table[i];
        list.push_back({start, static_cast<uint32_t>(std::stoul(f[4])), f[7], std::stoi(f[8])});
        // Founder id 2i + h - 1 is haplotype h of the i-th chosen sample.
        const std::vector<std::string> chosen = {"S8", "S3", "S5", "S1", "S2", "S4", "S6", "S7"};
        // With ids counted from 0, id 5 gives 5 / 2 = 2, the third chosen sample S5, and 5 % 2 + 1
        // = 2, its second haplotype.
        const unsigned long id = std::stoul(f[6]);
        EXPECT_EQ(f[7], chosen.at(id / 2));
        EXPECT_EQ(std::stoi(f[8]), static_cast<int>(id % 2 + 1));
        // Adds 1 for each tract after the first of its chromosome copy, which makes the sum the
        // number of switches between founders.
        switches += list.size() > 1;
    }
    // Without enough switches, whole chromosomes would pass unchanged and the comparison below
    // would say little about the places where tracts meet.
    EXPECT_GT(switches, 20u) << "recombination should have made tracts";

    const std::vector<std::string> vcf = lines_of(sandbox->read("out/vcf_pop1.vcf"));
    std::vector<std::string> samples;
    size_t checked = 0;
    for (const std::string& line : vcf) {
        const std::vector<std::string> f = fields_of(line);
        if (line.rfind("#CHROM", 0) == 0)
            samples.assign(f.begin() + 9, f.end());
        if (line[0] == '#')
            continue;
        const std::vector<std::string>& given = panel_alleles.at({f[0], f[1]});
        // POS counts from 1 and the tract bounds count from 0, with the end excluded. A tract from
        // 0 to 9 therefore covers POS 1 to 9, and POS 10 belongs to the next one.
        const uint32_t position = static_cast<uint32_t>(std::stoul(f[1]) - 1);
        for (size_t s = 0; s < samples.size(); ++s)
            for (int haplotype = 1; haplotype <= 2; ++haplotype) {
                const auto& list = tracts.at({samples[s], haplotype, f[0]});
                const auto tract = std::find_if(list.begin(), list.end(), [&](const Tract& t) {
                    return t.start <= position && position < t.end;
                });
                ASSERT_NE(tract, list.end()) << samples[s] << " " << line;
                // A sample name that the panel lacks gives an index equal to the list's size, and
                // the at() below then throws instead of reading past the end.
                const size_t column =
                    std::find(panel_samples.begin(), panel_samples.end(), tract->panel_sample) -
                    panel_samples.begin();
                const char expected = given.at(column)[tract->panel_haplotype == 1 ? 0 : 2];
                EXPECT_EQ(f[9 + s][haplotype == 1 ? 0 : 2], expected)
                    << samples[s] << " haplotype " << haplotype << " at " << f[0] << ":" << f[1];
                ++checked;
            }
    }
    // 240 sites times 8 organisms with 2 haplotypes each, 3840 in all. The count proves that no
    // record or sample was left out of the loops above.
    EXPECT_EQ(checked, 240u * 16u);
}

// Two populations of 4 organisms have 16 founder haplotypes, just what the 8 panel samples
// provide. The table's last generation is checked against the VCF files of the two populations.
TEST(Panel, OneAlleleFrequencyTableHoldsEverySiteOfEveryPopulationAndGeneration) {
    auto sandbox = std::make_shared<e2e::Sandbox>();
    write_bgzip(sandbox->directory() / "panel.vcf.gz", panel_text(8, 60));
    std::string config = configuration(4);
    config.replace(config.find("generation_count = 0"), 20,
                   "generation_count = 3\n    population_count = 2");
    add_crossovers(config, 2, "Reporter_AlleleFrequencyTable table\n    locus_list = panel",
                   "    reporter = table\n");
    const e2e::Result result = e2e::run_configuration(sandbox, config);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::vector<std::string> table =
        lines_of(sandbox->read("out/table_allele_frequencies.txt"));
    ASSERT_EQ(table.size(), 1 + 4 * 120u); // generations 0 to 3, every site once
    EXPECT_EQ(table[0], "generation\tchromosome\tposition\tid\tpop1\tpop2");
    // The last generation's frequencies are the VCF's AC / AN, population by population.
    for (int population = 1; population <= 2; ++population) {
        const std::vector<std::string> records =
            record_lines(sandbox->read("out/vcf_pop" + std::to_string(population) + ".vcf"));
        ASSERT_EQ(records.size(), 120u);
        for (size_t site = 0; site < records.size(); ++site) {
            const std::vector<std::string> vcf = fields_of(records[site]);
            // Skips the heading and the 3 * 120 rows of generations 0 to 2, so site 0 is at index
            // 361. The rows of a generation must be in the order of the VCF's records.
            const std::vector<std::string> row = fields_of(table[1 + 3 * 120 + site]);
            ASSERT_EQ(row.size(), 6u);
            EXPECT_EQ(row[0], "3");
            // The table numbers the chromosomes; the VCF names them as the panel does.
            EXPECT_EQ(row[1], vcf[0] == "c1" ? "1" : "2");
            // The table counts positions from 0, the VCF from 1.
            EXPECT_EQ(std::stoul(row[2]) + 1, std::stoul(vcf[1]));
            EXPECT_EQ(row[3], vcf[2]);
            const std::string& info = vcf[7];
            // A record whose ALT is a dot has no AC, which means a count of 0. Otherwise stod
            // stops at the semicolon: "AC=3;AN=8" gives 3, and 3 / 8 is the frequency expected in
            // the table.
            const double alt = info.rfind("AC=", 0) == 0 ? std::stod(info.substr(3)) : 0;
            EXPECT_DOUBLE_EQ(std::stod(row[3 + population]), alt / 8) << records[site];
        }
    }
}
