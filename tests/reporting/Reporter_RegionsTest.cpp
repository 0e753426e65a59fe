/*
 * Drives Reporter_Regions through configure, initialize and update, then compares the files it
 * leaves in a temporary directory with hand-computed text. The fixture holds a locus registry plus
 * parallel lists of populations and population data; a test fills both lists with add_population
 * before the final update, and error cases break one precondition at a time. The ms files are
 * mostly read back through a strict parser, so a malformed file fails as well as a wrong value.
 * The last test replaces hand-built genotypes with mutations generated on real populations and
 * checks every haplotype against its own record of what was mutated.
 */
#include "reporting/Reporter_Regions.hpp"

#include "app/ObjectFactory.hpp"
#include "core/StartupContext.hpp"
#include "demography/Trajectory.hpp"
#include "mutation/MutationGeneratorImplementation.hpp"
#include "population/Genotyper.hpp"
#include "population/Population.hpp"
#include "random/Random.hpp"
#include "support/TestSupport.hpp"
#include "variants/VariantIndicator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using test_support::error_of;
using test_support::population_data;
using test_support::read_file;
using test_support::SizedPopulation;
using test_support::TemporaryDirectory;

namespace {

using Alleles = std::vector<std::pair<unsigned int, unsigned int>>; // per organism

// A plain reader of one-sample ms output: the header, then segsites, positions and one line of
// allele digits per haplotype.
struct MsSample {
    // Taken from the command line, so it is a claim that parse_ms checks against the haplotype
    // lines it really finds.
    unsigned long haplotype_count = 0;
    unsigned long segsites = 0;
    std::vector<double> positions;
    std::vector<std::string> haplotypes;
};

// Reads the parts in their fixed order and throws on the first departure from it, so a test that
// gets a sample back can rely on its counts agreeing. Sites must have one-digit alleles, because
// the width of a haplotype line is compared with the number of sites.
MsSample parse_ms(const std::filesystem::path &path) {
    std::ifstream is(path);
    MsSample sample;
    std::string line;
    std::getline(is, line);
    std::istringstream command(line);
    std::string program;
    unsigned long replicates = 0;
    command >> program >> sample.haplotype_count >> replicates;
    if (program != "ms" || replicates != 1)
        throw std::runtime_error("bad ms command line: " + line);
    // Skips the seed line, the comment on it and blank lines, whatever their number. If the input
    // ends first, the last line read is not "//" and the check below throws.
    while (std::getline(is, line) && line != "//") {
    }
    if (line != "//")
        throw std::runtime_error("no // line");
    std::getline(is, line);
    // rfind with start 0 can match at the beginning of the line and nowhere else, which makes it a
    // prefix test. The prefix is 10 characters long, hence substr(10) for the number after it.
    if (line.rfind("segsites: ", 0) != 0)
        throw std::runtime_error("bad segsites line: " + line);
    sample.segsites = std::stoul(line.substr(10));
    std::getline(is, line);
    // The positions line is required even with no sites; the extraction loop then reads nothing
    // and leaves the vector empty.
    if (line.rfind("positions:", 0) != 0)
        throw std::runtime_error("bad positions line: " + line);
    std::istringstream positions(line.substr(10));
    double position = 0;
    while (positions >> position)
        sample.positions.push_back(position);
    // With zero sites each haplotype is an empty line, which passes both tests here and is
    // counted. The newline that ends the last haplotype does not produce a further empty line, so
    // four empty haplotypes are read as four.
    while (std::getline(is, line)) {
        if (line.size() != sample.segsites ||
            line.find_first_not_of("0123456789") != std::string::npos)
            throw std::runtime_error("bad haplotype line: '" + line + "'");
        sample.haplotypes.push_back(line);
    }
    if (sample.positions.size() != sample.segsites ||
        sample.haplotypes.size() != sample.haplotype_count)
        throw std::runtime_error("counts disagree with the header");
    return sample;
}

// Each test gets its own fixture object, hence its own directory and empty lists. Population k of
// populations_ belongs to entry k of datas_, and its files are named with k + 1.
class ReporterRegionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The second Locus argument is a zero-based chromosome index, while the reporter's output
        // and the configuration echo show it plus one: R1 appears as chromosome 1. R1 and R2 share
        // a chromosome; "other" is on a different one to provoke the same-chromosome error.
        registry_.registry["R1"] = std::make_shared<Locus>("R1", 0, 1000);
        registry_.registry["R2"] = std::make_shared<Locus>("R2", 0, 5000);
        registry_.registry["other"] = std::make_shared<Locus>("other", 1, 1000);
    }
    // Configures before initializing, as the output directory is given separately from the
    // parameters. Exceptions from either step pass through to the caller, which the configuration
    // error cases depend on.
    std::shared_ptr<Reporter_Regions> make_reporter(const std::vector<std::string> &lines) {
        auto reporter = std::dynamic_pointer_cast<Reporter_Regions>(
            create_object("Reporter_Regions", "regions"));
        // create_object returns a base type, so the cast gives null if the keyword produced some
        // other class; failing here avoids a null dereference in configure.
        if (!reporter)
            throw std::logic_error("no Reporter_Regions keyword");
        Parameters parameters;
        for (const std::string &line : lines)
            parameters.parse(line);
        reporter->configure(parameters, registry_);
        StartupContext context;
        context.output_directory = directory_.string();
        reporter->initialize(context);
        return reporter;
    }

    // Adds a population of the given size whose data holds the given loci's alleles.
    void add_population(uint64_t size, const std::vector<std::pair<Locus, Alleles>> &loci) {
        populations_.push_back(std::make_shared<SizedPopulation>(size, 2));
        // The size of datas_ before the push is the index this population will have.
        PopulationDataPtr data = population_data(size, datas_.size());
        for (const auto &entry : loci) {
            auto genotypes = std::make_shared<GenotypeData>();
            // Organisms keep their order, and each pair keeps first and second copy apart:
            // organism i supplies haplotypes 2i and 2i + 1 of the ms file.
            for (const auto &alleles : entry.second)
                genotypes->genotypes.push_back(genotype_make_pair(alleles.first, alleles.second));
            (*data->genotypes)[entry.first] = genotypes;
        }
        datas_.push_back(data);
    }

    // Must stay declared above directory_, which is initialized from it; members are initialized
    // in declaration order.
    TemporaryDirectory temporary_{false};
    const std::filesystem::path directory_ = temporary_.path();
    Configurable::Registry registry_;
    PopulationPtrs populations_;
    PopulationDataPtrs datas_;
};

// Regions are half-open: [1000, 1500) and [5000, 6000). Without mapping parameters the ms interval
// runs from the lowest start to the highest end, 1000 to 6000, so a site at 5500 is written as
// 4500 / 5000 = 0.9.
const std::vector<std::string> two_regions = {"locus:length = R1 500", "locus:length = R2 1000"};

TEST_F(ReporterRegionsTest, WritesGenotypesSpectraAndMsSamples) {
    auto reporter = make_reporter(two_regions);
    EXPECT_EQ(reporter->ms_mapping_begin(), 1000u);
    EXPECT_EQ(reporter->ms_mapping_end(), 6000u);

    auto at = [](uint64_t pair, uint32_t position) { return Locus("x", pair, position); };
    // (1,999), (1,1500) (the first region's end), (1,3500) and (2,1200) lie outside the regions.
    add_population(2, {{at(0, 999), {{1, 1}, {1, 1}}},
                       {at(0, 1000), {{1, 0}, {0, 1}}},
                       {at(0, 1200), {{1, 1}, {1, 1}}},
                       {at(0, 1500), {{1, 0}, {1, 0}}},
                       {at(0, 3500), {{0, 1}, {0, 0}}},
                       {at(0, 5500), {{1, 1}, {1, 1}}},
                       {at(0, 5999), {{0, 0}, {0, 0}}},
                       {at(1, 1200), {{1, 0}, {0, 0}}}});
    // Holds the same loci as the first population but other alleles, so that a site can be fixed
    // in one population and still vary in the pool.
    add_population(3, {{at(0, 999), {{0, 0}, {0, 0}, {0, 0}}},
                       {at(0, 1000), {{0, 0}, {0, 0}, {1, 0}}},
                       {at(0, 1200), {{1, 1}, {1, 1}, {1, 1}}},
                       {at(0, 1500), {{1, 1}, {0, 0}, {0, 0}}},
                       {at(0, 3500), {{0, 0}, {0, 0}, {0, 0}}},
                       {at(0, 5500), {{0, 0}, {0, 0}, {0, 0}}},
                       {at(0, 5999), {{0, 0}, {0, 0}, {0, 0}}},
                       {at(1, 1200), {{0, 0}, {0, 0}, {0, 0}}}});

    // Nothing before the final call.
    reporter->update(4, populations_, datas_, false);
    EXPECT_TRUE(std::filesystem::is_empty(directory_));

    reporter->update(5, populations_, datas_, true);
    // Of the eight loci, four lie inside a region. The genotype file lists all four, fixed and
    // absent ones too, whereas the ms file drops sites that do not vary.
    const std::string loci_line = "# loci: (1,1000) (1,1200) (1,5500) (1,5999) \n";
    EXPECT_EQ(read_file(directory_ / "regions_pop1.txt"), loci_line + "0:1220\n1:1220\n");
    EXPECT_EQ(read_file(directory_ / "regions_pop2.txt"), loci_line + "0:0200\n1:0200\n2:1200\n");
    // Counts of allele 1 per locus: population 1 has 2, 4, 4, 0; population 2 has 1, 6, 0, 0.
    EXPECT_EQ(read_file(directory_ / "regions_pop1.sfs.txt"), "# N = 2\n1 0 1 0 2 \n");
    EXPECT_EQ(read_file(directory_ / "regions_pop2.sfs.txt"), "# N = 3\n2 1 0 0 0 0 1 \n");

    // Over both populations (10 haplotypes): (1,1000) has 3 copies, (1,5500) 4 (fixed in the
    // first population only); (1,1200) is fixed everywhere and (1,5999) absent.
    const MsSample first = parse_ms(directory_ / "regions_pop1.ms");
    EXPECT_EQ(first.haplotype_count, 4u);
    EXPECT_EQ(first.positions, (std::vector<double>{0, 0.9}));
    // Columns are sites 1000 and 5500. The pairs (1,0) and (0,1) at 1000 give 1, 0, 0, 1 down the
    // first column, and 5500 is all ones here. It stays in the file because segregation is judged
    // over both populations.
    EXPECT_EQ(first.haplotypes, (std::vector<std::string>{"11", "01", "01", "11"}));
    const MsSample second = parse_ms(directory_ / "regions_pop2.ms");
    EXPECT_EQ(second.haplotype_count, 6u);
    EXPECT_EQ(second.positions, (std::vector<double>{0, 0.9}));
    EXPECT_EQ(second.haplotypes, (std::vector<std::string>{"00", "00", "00", "00", "10", "00"}));

    // Compared verbatim as well, since parse_ms skips the lines before "//" and ignores the
    // trailing space after the positions.
    EXPECT_EQ(read_file(directory_ / "regions_pop1.ms"),
              "ms 4 1\n0 0 0  # ms output generated by varsk [Reporter_Regions]\n\n//\n"
              "segsites: 2\npositions: 0 0.9 \n11\n01\n01\n11\n");
}

TEST_F(ReporterRegionsTest, RunWithoutVariantsWritesEmptySummaries) {
    auto reporter = make_reporter(two_regions);
    // Position 3000 falls in the gap between the regions, so its variation must not reach any
    // file. Each organism still gets a line, the spectrum keeps its five bins, and the ms sample
    // has four empty haplotypes.
    add_population(2, {{Locus("x", 0, 3000), {{1, 0}, {0, 0}}}});
    reporter->update(9, populations_, datas_, true);
    EXPECT_EQ(read_file(directory_ / "regions_pop1.txt"), "# loci: \n0:\n1:\n");
    EXPECT_EQ(read_file(directory_ / "regions_pop1.sfs.txt"), "# N = 2\n0 0 0 0 0 \n");
    const MsSample sample = parse_ms(directory_ / "regions_pop1.ms");
    EXPECT_EQ(sample.segsites, 0u);
    EXPECT_TRUE(sample.positions.empty());
    EXPECT_EQ(sample.haplotypes, (std::vector<std::string>{"", "", "", ""}));
}

// Values of more than one digit (an allele of 12 here) are written whole, in the genotype
// sums and in the ms sample alike.
TEST_F(ReporterRegionsTest, ValuesOfTwoDigitsAreWrittenWhole) {
    auto reporter = make_reporter(two_regions);
    // Eight organisms give 16 haplotypes, enough for an allele sum of 12. A sum above the number
    // of haplotypes is refused, as the case with alleles 2 and 2 in FinalCallErrors shows.
    Alleles at_1000(8, {0, 0});
    at_1000[0] = {0, 12};
    Alleles at_1200(8, {0, 0});
    at_1200[1] = {1, 0};
    add_population(8, {{Locus("x", 0, 1000), at_1000}, {Locus("x", 0, 1200), at_1200}});
    reporter->update(9, populations_, datas_, true);
    EXPECT_EQ(read_file(directory_ / "regions_pop1.txt"),
              "# loci: (1,1000) (1,1200) \n0:120\n1:01\n2:00\n3:00\n4:00\n5:00\n6:00\n7:00\n");
    // The haplotype lines, after "positions:" (one line longer than the sites here, which an
    // ms reader would refuse; the values are the user's to keep to 0 and 1).
    std::istringstream ms(read_file(directory_ / "regions_pop1.ms"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(ms, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 16u);
    std::vector<std::string> haplotypes(16, "00");
    // Haplotype 1 is organism 0's second copy: 12 at the first site and 0 at the second. Haplotype
    // 2 is organism 1's first copy, with 0 and 1. parse_ms would reject the three characters of
    // "120" for two sites, so the lines are split by hand.
    haplotypes[1] = "120";
    haplotypes[2] = "01";
    EXPECT_EQ(std::vector<std::string>(lines.end() - 16, lines.end()), haplotypes);
    // Counting from the end: 16 haplotype lines, then the positions line, then this one.
    EXPECT_EQ(lines[lines.size() - 18], "segsites: 2");
}

// The written position is (position - begin) / (end - begin). With 500 and 10500, locus 1250
// becomes 750 / 10000 = 0.075. In the last case locus 1000 gives -250 / 1000 = -0.25, where an
// unsigned 32-bit subtraction would wrap to a huge value.
TEST_F(ReporterRegionsTest, MsPositionsFollowTheMapping) {
    struct Case {
        std::vector<std::string> mapping;
        uint32_t begin, end;
        std::vector<double> positions; // of loci 1000, 1250 and 5500
    };
    const std::vector<Case> cases = {
        {{}, 1000, 6000, {0, 0.05, 0.9}},
        {{"ms_mapping_begin = 500", "ms_mapping_end = 10500"}, 500, 10500, {0.05, 0.075, 0.5}},
        // An end alone maps from the first region's start; a begin alone above the first
        // start is lowered to it.
        {{"ms_mapping_end = 11000"}, 1000, 11000, {0, 0.025, 0.45}},
        {{"ms_mapping_begin = 3000"}, 1000, 6000, {0, 0.05, 0.9}},
        {{"ms_mapping_begin = 0"}, 0, 6000, {1000 / 6000.0, 1250 / 6000.0, 5500 / 6000.0}},
        // Loci before an explicit begin get negative positions, not wrapped ones.
        {{"ms_mapping_begin = 1250", "ms_mapping_end = 2250"}, 1250, 2250, {-0.25, 0, 4.25}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mapping.empty() ? "defaults" : c.mapping[0]);
        std::vector<std::string> lines = two_regions;
        lines.insert(lines.end(), c.mapping.begin(), c.mapping.end());
        auto reporter = make_reporter(lines);
        EXPECT_EQ(reporter->ms_mapping_begin(), c.begin);
        EXPECT_EQ(reporter->ms_mapping_end(), c.end);
        // Populations from the previous case would otherwise stay in front, and regions_pop1.ms
        // would describe the wrong one.
        populations_.clear();
        datas_.clear();
        add_population(1, {{Locus("x", 0, 1000), {{1, 0}}},
                           {Locus("x", 0, 1250), {{0, 1}}},
                           {Locus("x", 0, 5500), {{1, 0}}}});
        reporter->update(1, populations_, datas_, true);
        const MsSample sample = parse_ms(directory_ / "regions_pop1.ms");
        ASSERT_EQ(sample.positions.size(), c.positions.size());
        // Rounding to six significant digits changes a value by at most 5e-6 of its size, so the
        // tolerance is relative. An expected 0 therefore has to match exactly.
        for (size_t i = 0; i < c.positions.size(); ++i)
            EXPECT_NEAR(sample.positions[i], c.positions[i], 5e-6 * std::abs(c.positions[i]))
                << i; // six significant digits
        // Each locus has one copy among the two haplotypes, so all three are segregating and none
        // is dropped, even those mapped outside 0 to 1.
        EXPECT_EQ(sample.haplotypes, (std::vector<std::string>{"101", "010"}));
    }
}

TEST_F(ReporterRegionsTest, ConfigurationIsCheckedAndWrittenBack) {
    // The regions are given in descending order and one length in exponent form. Writing back
    // keeps the order given and normalizes 1e3 to 1000, while the mapping still starts at the
    // lower region.
    auto reporter = make_reporter({"locus:length = R2 1e3", "locus:length = R1 500"});
    const Parameters written = reporter->parameters();
    using Entries = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(Entries(written.begin(), written.end()), (Entries{{"locus:length", "R2 1000"},
                                                                {"locus:length", "R1 500"},
                                                                {"ms_mapping_begin", "1000"},
                                                                {"ms_mapping_end", "6000"}}));
    std::ostringstream echo;
    std::set<std::string> ids;
    reporter->write_child_configurations(echo, ids);
    EXPECT_EQ(echo.str(), "Locus R2\n    chromosome = 1\n    position = 5000\n\n"
                          "Locus R1\n    chromosome = 1\n    position = 1000\n\n");

    struct Case {
        std::vector<std::string> lines;
        std::string message;
    };
    // Messages are compared whole, including the offending text. In the overflow case 1000 +
    // 4294966296 is 4294967296, one more than a 32-bit position can hold. Equal mapping bounds are
    // refused too, as the interval would have zero width to divide by.
    const std::vector<Case> cases = {
        {{}, "[Reporter_Regions] No regions specified."},
        {{"locus:length = R1"}, "[Reporter_Regions] Error parsing locus:length: R1"},
        {{"locus:length = R1 many"}, "[Reporter_Regions] Error parsing locus:length: R1 many"},
        {{"locus:length = R1 -4"}, "[Reporter_Regions] Error parsing locus:length: R1 -4"},
        {{"locus:length ="}, "[Reporter_Regions] Error parsing locus:length: "},
        {{"locus:length = nowhere 10"}, Configurable::Registry::not_found_message("nowhere")},
        {{"locus:length = R1 10", "locus:length = other 10"},
         "[Reporter_Regions] Regions must be on same chromosome."},
        {{"locus:length = R1 4294966296"},
         "[Reporter_Regions] Region extends beyond the largest position: R1 4294966296"},
        {{"locus:length = R1 10", "ms_mapping_begin = 2000", "ms_mapping_end = 2000"},
         "[Reporter_Regions] ms_mapping_begin 2000 is not below ms_mapping_end 2000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(error_of([&] { make_reporter(c.lines); }), c.message);
    }
}

TEST_F(ReporterRegionsTest, FinalCallErrors) {
    auto reporter = make_reporter(two_regions);
    // No populations: nothing to write, and no error.
    reporter->update(1, populations_, datas_, true);
    EXPECT_TRUE(std::filesystem::is_empty(directory_));

    add_population(1, {{Locus("x", 0, 1000), {{1, 1}}}});
    // One population against an empty data list; the lists must have equal length because they are
    // paired by index.
    PopulationDataPtrs too_few;
    EXPECT_EQ(error_of([&] { reporter->update(1, populations_, too_few, true); }),
              "[Reporter_Regions] Population data size mismatch.");

    // Built without make_reporter, which would call initialize and thereby set the output
    // directory.
    auto unset =
        std::dynamic_pointer_cast<Reporter_Regions>(create_object("Reporter_Regions", "unset"));
    Parameters parameters;
    parameters.parse("locus:length = R1 10");
    unset->configure(parameters, registry_);
    EXPECT_EQ(error_of([&] { unset->update(1, populations_, datas_, true); }),
              "[Reporter_Regions] No output directory specified.");

    // Alleles 2 and 2 give 4 copies among 2 haplotypes.
    populations_.clear();
    datas_.clear();
    add_population(1, {{Locus("x", 0, 1000), {{2, 2}}}});
    EXPECT_EQ(error_of([&] { reporter->update(1, populations_, datas_, true); }),
              "[Reporter_Regions] Only implemented for 0/1 variants");

    // A genotype column shorter than the population would be read past its end.
    populations_.clear();
    datas_.clear();
    add_population(1, {{Locus("x", 0, 1000), {{1, 0}}}});
    // Swaps in a population of two organisms while the data still holds one genotype, so the two
    // sizes disagree.
    populations_[0] = std::make_shared<SizedPopulation>(2, 2);
    EXPECT_EQ(error_of([&] { reporter->update(1, populations_, datas_, true); }),
              "[Reporter_Regions] Genotype count 1 does not match population size 2 at locus "
              "(1,1000)");

    StartupContext elsewhere;
    elsewhere.output_directory = (directory_ / "missing").string();
    reporter->initialize(elsewhere);
    // Restores the matching size; otherwise the genotype count error would be raised in place of
    // the one about opening the file.
    populations_[0] = std::make_shared<SizedPopulation>(1, 2);
    EXPECT_EQ(error_of([&] { reporter->update(1, populations_, datas_, true); }),
              "[Reporter_Regions] Unable to open file regions_pop1.txt");

    // A file that opens but cannot be written (no space left) is an error, not a result.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to write to";
    StartupContext here;
    here.output_directory = directory_.string();
    // A second initialize replaces the output directory, so the same reporter can be used again.
    reporter->initialize(here);
    // Each pass makes one of the three outputs fail while the others are ordinary files, so every
    // file's own write check is exercised. Opening /dev/full succeeds and the failure comes when
    // buffered text is flushed.
    for (const char *name : {"regions_pop1.txt", "regions_pop1.sfs.txt", "regions_pop1.ms"}) {
        SCOPED_TRACE(name);
        // Removes the previous pass's link as well: left in place, it would raise the error for
        // the earlier file name first. Removing a symlink leaves its target alone.
        for (const auto &entry : std::filesystem::directory_iterator(directory_))
            std::filesystem::remove(entry.path());
        std::filesystem::create_symlink("/dev/full", directory_ / name);
        EXPECT_EQ(error_of([&] { reporter->update(1, populations_, datas_, true); }),
                  std::string("[Reporter_Regions] Unable to write file ") + name);
    }
}

// Issues a new id per mutation and answers alleles by walking back to a founder (allele 0).
class RecordingIndicator : public VariantIndicator {
public:
    // Configurable is a virtual base of VariantIndicator, so the most derived class has to
    // construct it.
    RecordingIndicator() : Configurable("recording") {}
    std::string class_name() const override { return "RecordingIndicator"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
    unsigned int operator()(unsigned int id, const Locus &locus) const override {
        // An id without an entry is a founder and ends the walk. Starting from the newest id means
        // that a later mutation at a locus hides an earlier one. The walk terminates because a
        // parent exists before its child's id is issued.
        for (auto it = ancestry_.find(id); it != ancestry_.end(); it = ancestry_.find(id)) {
            if (it->second.locus == locus)
                return it->second.value;
            id = it->second.parent;
        }
        return 0;
    }
    unsigned int mutate(unsigned int id, const Locus &locus, unsigned int value) override {
        ancestry_[next_id_] = {id, locus, value};
        return next_id_++;
    }

private:
    struct Origin {
        unsigned int parent;
        Locus locus;
        unsigned int value;
    };
    std::map<unsigned int, Origin> ancestry_;
    // Has to start above the ids of founder chunks, or a founder would be mistaken for a recorded
    // mutation.
    unsigned int next_id_ = 1000;
};

// Ignores both arguments of value, which makes the expected number of mutations a simple product.
// The generator finds it through the registry by the name in its parameter line.
class ConstantRate : public Trajectory {
public:
    explicit ConstantRate(double rate) : Trajectory("rate"), rate_(rate) {}
    std::string class_name() const override { return "ConstantRate"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
    double value(uint64_t, uint64_t) const override { return rate_; }

private:
    double rate_;
};

TEST_F(ReporterRegionsTest, ReportsMutationsAppliedToRealPopulations) {
    // Founders of two populations (5 and 4 organisms), then region mutations applied to their
    // chunks, genotyped through the indicator, as the generation loop does.
    std::vector<Population::Config> configs(2);
    configs[0].population_size = 5;
    configs[0].chromosome_pair_count = 1;
    configs[1].population_size = 4;
    configs[1].chromosome_pair_count = 1;
    configs[1].id_offset = 10;
    PopulationPtrsPtr populations = Population::create_populations(configs, {}, {}, {});

    registry_.registry["rate"] = std::make_shared<ConstantRate>(0.03);
    MutationGenerator_Regions mutation("mg");
    Parameters parameters;
    parameters.parse("locus:length:rate = R1 40 rate");
    mutation.configure(parameters, registry_);

    RecordingIndicator indicator;
    // Seeding before the first draw makes the mutations reproducible; the later assumption that
    // every mutated site is segregating depends on that.
    Random::seed(2024);
    Loci mutated;
    // Expected haplotypes: per population, per chromosome copy, the mutated positions.
    std::vector<std::map<uint64_t, std::set<uint32_t>>> carried(2);
    for (size_t k = 0; k < populations->size(); ++k) {
        Population &population = *(*populations)[k];
        for (const auto &info : mutation.generate_mutations(population, 1, k)) {
            ChromosomePair &pair = population.chromosome_pair_range(
                info.organism_index)[info.locus.chromosome_pair_index];
            Chromosome &chromosome = info.which ? pair.second : pair.first;
            // The current id is read before it is replaced and becomes the parent of the new one.
            // Several mutations on the same chunk thus chain together, and none is lost.
            const uint32_t id = chromosome.find_haplotype_chunk(info.locus.position).id;
            chromosome.set_haplotype_chunk_id(info.locus.position,
                                              indicator.mutate(id, info.locus, info.value));
            mutated.insert(info.locus);
            // The key follows the ms haplotype order: organism 3 with which = 1 is haplotype 7.
            carried[k][2 * info.organism_index + info.which].insert(info.locus.position);
        }
    }
    ASSERT_GT(mutated.size(), 5u); // mean 0.03 x 40 x 18 = 21.6 events

    PopulationDataPtrs datas;
    for (const PopulationPtr &population : *populations) {
        PopulationDataPtr data = population_data(population->population_size());
        // Runs after all mutations and uses the loci mutated in either population, so both data
        // sets cover the same sites.
        Genotyper().genotype(mutated, *population, indicator, *data->genotypes);
        datas.push_back(data);
    }
    auto reporter = make_reporter({"locus:length = R1 40"});
    reporter->update(2, *populations, datas, true);

    // Few mutations among 18 haplotypes: every mutated site is segregating.
    std::vector<double> positions;
    // The single region makes the mapping 1000 to 1040, so locus 1010 is expected at 0.25.
    // Multiples of 1/40 print exactly in six digits.
    for (const Locus &locus : mutated)
        positions.push_back((locus.position - 1000) / 40.0);
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const MsSample sample =
            parse_ms(directory_ / ("regions_pop" + std::to_string(k + 1) + ".ms"));
        EXPECT_EQ(sample.haplotype_count, 2 * configs[k].population_size);
        ASSERT_EQ(sample.positions.size(), positions.size());
        for (size_t i = 0; i < positions.size(); ++i)
            EXPECT_NEAR(sample.positions[i], positions[i], 1e-6);
        for (uint64_t copy = 0; copy < sample.haplotype_count; ++copy) {
            std::string expected;
            // A haplotype without mutations has no entry in carried; the lookup creates an empty
            // set, and the expected line is all zeros.
            for (const Locus &locus : mutated)
                expected += carried[k][copy].count(locus.position) ? '1' : '0';
            EXPECT_EQ(sample.haplotypes[copy], expected) << "haplotype " << copy;
        }
    }
}

} // namespace
