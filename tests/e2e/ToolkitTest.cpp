// The users' toolkit around the binary: the reference and the examples against the keyword
// table, the plot tool, VCF output read back by bcftools, the progress display, the replicate
// sweep workflow and the commands of the user's guide.

#include "app/ObjectFactory.hpp"
#include "e2e/E2E.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path source_dir = VARSK_SOURCE_DIR;

std::string read_file(const fs::path &path) {
    std::ifstream is(path, std::ios::binary);
    std::ostringstream os;
    os << is.rdbuf();
    return os.str();
}

using e2e::lines_of;

std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream is(text);
    while (std::getline(is, part, separator))
        parts.push_back(part);
    return parts;
}

bool starts_with(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string quoted(const std::string &text) {
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

struct Shell {
    int exit_status = -1; ///< -1 when killed by a signal (a crash or the time limit)
    std::string out;
    std::string err;
};

// Runs a command line with /bin/sh in the directory; its output streams are collected outside
// the directory. A run longer than the time limit is killed.
Shell shell(const std::string &command, const fs::path &directory,
            unsigned int time_limit_seconds = 300) {
    e2e::Sandbox streams;
    const std::string out_file = (streams.directory() / "stdout").string();
    const std::string err_file = (streams.directory() / "stderr").string();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("[ToolkitTest] fork failed");
    if (pid == 0) {
        const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            dup2(in, 0) < 0 || chdir(directory.c_str()) != 0)
            _exit(127);
        setpgid(0, 0); // the time limit ends the whole command, children included
        alarm(time_limit_seconds);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("[ToolkitTest] waitpid failed");
    Shell result;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out_file);
    result.err = read_file(err_file);
    return result;
}

// The Python that has matplotlib: the one on PATH, or the system's.
std::string python_with_matplotlib() {
    e2e::Sandbox here;
    if (shell("python3 -c 'import matplotlib'", here.directory()).exit_status == 0)
        return "python3";
    return "/usr/bin/python3";
}

// Checks that the files are PNG images that matplotlib reads back with a non-empty size.
void expect_valid_pngs(const std::vector<fs::path> &paths) {
    std::string arguments;
    for (const fs::path &path : paths) {
        SCOPED_TRACE(path.string());
        ASSERT_TRUE(fs::exists(path));
        const std::string bytes = read_file(path);
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        arguments += " " + quoted(path.string());
    }
    // One interpreter for all files: starting matplotlib takes a good part of a second.
    e2e::Sandbox here;
    const Shell read_back = shell(python_with_matplotlib() +
                                      " -c 'import sys, matplotlib.image as m\n"
                                      "for p in sys.argv[1:]:\n"
                                      "    a = m.imread(p)\n"
                                      "    print(a.shape[0] > 0 and a.shape[1] > 0)' " +
                                      arguments,
                                  here.directory());
    EXPECT_EQ(read_back.exit_status, 0) << read_back.err;
    std::string expected;
    for (size_t i = 0; i < paths.size(); ++i)
        expected += "True\n";
    EXPECT_EQ(read_back.out, expected);
}

// Runs varsk on a configuration in a fresh sandbox with output into "out".
e2e::Result run_varsk(const std::string &configuration,
                      const std::vector<std::string> &arguments = {"output_directory=out",
                                                                   "seed=1"}) {
    e2e::Result result = e2e::run_configuration(configuration, arguments);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result;
}

// A directory laid out like the top of the source tree, as a user's clone has it after the
// build: the examples, tools, scripts and docs, and build/varsk (the binary under test).
std::shared_ptr<e2e::Sandbox> source_tree_copy() {
    auto sandbox = std::make_shared<e2e::Sandbox>();
    for (const char *part : {"examples", "tools", "scripts", "docs"})
        fs::copy(source_dir / part, sandbox->directory() / part, fs::copy_options::recursive);
    fs::create_directories(sandbox->directory() / "build");
    fs::create_symlink(VARSK_BINARY, sandbox->directory() / "build" / "varsk");
    return sandbox;
}

// A stand-in for a batch scheduler's submit command: records the job script and starts it in
// the background at once, so that Snakemake's cluster mode can be exercised on one machine.
void write_stub_scheduler(const e2e::Sandbox &sandbox) {
    const fs::path stub =
        sandbox.write("scheduler/sbatch", "#!/bin/sh\n"
                                          "for last in \"$@\"; do :; done\n"
                                          "echo \"$last\" >> \"$(dirname \"$0\")/submitted\"\n"
                                          "bash \"$last\" >/dev/null 2>&1 &\n"
                                          "echo \"Submitted batch job $$\"\n");
    fs::permissions(stub, fs::perms::owner_all, fs::perm_options::add);
}

// Snakemake waits ten seconds between status checks of cluster jobs unless CI is set.
std::string with_stub_scheduler(const e2e::Sandbox &sandbox, const std::string &commands) {
    return "export PATH=" + quoted((sandbox.directory() / "scheduler").string()) +
           ":\"$PATH\" CI=true\n" + commands;
}

std::vector<std::vector<std::string>> read_table(const fs::path &path) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string &line : lines_of(read_file(path)))
        rows.push_back(split(line, '\t'));
    return rows;
}

// --- Reference and examples ---------------------------------------------------------------

std::set<std::string> keywords() {
    std::set<std::string> result;
    for (const auto &entry : object_factory_table())
        result.insert(entry.first);
    return result;
}

TEST(ReferenceTest, EveryKeywordIsAHeadingAndEveryKeywordHeadingIsAKeyword) {
    const std::vector<std::string> lines = lines_of(read_file(source_dir / "docs/reference.md"));
    ASSERT_FALSE(lines.empty());
    std::set<std::string> headings;
    for (const std::string &line : lines) {
        if (line == "# Result files")
            break; // the file layouts follow, under headings of file names
        if (starts_with(line, "### "))
            headings.insert(line.substr(4));
    }
    const std::set<std::string> known = keywords();
    for (const std::string &keyword : known)
        EXPECT_EQ(headings.count(keyword), 1u) << "no heading for " << keyword;
    for (const std::string &heading : headings)
        EXPECT_EQ(known.count(heading), 1u) << "heading of an unknown keyword: " << heading;
}

TEST(ReferenceTest, EveryResultFileOfTheExamplesIsDocumented) {
    // Every file name an example run writes matches a documented result file heading, with
    // the upper-case parts of the heading (C, P, G, p, ID, TAG, TRAIT) standing for values.
    std::vector<std::regex> documented;
    bool in_results = false;
    for (const std::string &line : lines_of(read_file(source_dir / "docs/reference.md"))) {
        if (line == "# Result files")
            in_results = true;
        if (!in_results || !starts_with(line, "### "))
            continue;
        for (std::string name : split(line.substr(4), ',')) {
            name.erase(0, name.find_first_not_of(' '));
            std::string pattern;
            for (char c : name) {
                if (c == '.')
                    pattern += "\\.";
                else if (std::isupper(static_cast<unsigned char>(c)) || c == 'p')
                    pattern += "[^/]*"; // placeholders; also keeps "pop" matching
                else
                    pattern += c;
            }
            documented.emplace_back(pattern);
        }
    }
    ASSERT_FALSE(documented.empty());
    auto tree = source_tree_copy();
    int runs = 0;
    for (const auto &file : fs::recursive_directory_iterator(source_dir / "examples")) {
        if (file.path().extension() != ".txt" ||
            read_file(file.path()).find("\nSimulatorConfig") == std::string::npos)
            continue;
        const std::string example = fs::relative(file.path(), source_dir).string();
        SCOPED_TRACE(example);
        const std::string out = "out/" + std::to_string(runs++);
        const Shell run = shell("build/varsk " + example + " output_directory=" + out + " seed=1",
                                tree->directory());
        ASSERT_EQ(run.exit_status, 0) << run.err;
        for (const auto &entry : fs::directory_iterator(tree->directory() / out)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(std::any_of(documented.begin(), documented.end(),
                                    [&](const std::regex &r) { return std::regex_match(name, r); }))
                << "undocumented result file " << name;
        }
    }
    EXPECT_GE(runs, 10);
}

TEST(ExamplesCoverageTest, EveryKeywordHasACommentedExample) {
    std::map<std::string, std::vector<std::string>> examples_of;
    for (const auto &entry : fs::recursive_directory_iterator(source_dir / "examples")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".txt")
            continue;
        const std::vector<std::string> lines = lines_of(read_file(entry.path()));
        const bool commented = std::count_if(lines.begin(), lines.end(), [](const std::string &l) {
                                   return starts_with(l, "#");
                               }) >= 3;
        if (!commented)
            continue;
        for (const std::string &line : lines) {
            const std::string word = line.substr(0, line.find(' '));
            if (!word.empty() && !std::isspace(static_cast<unsigned char>(line[0])))
                examples_of[word].push_back(entry.path().filename().string());
        }
    }
    for (const std::string &keyword : keywords())
        EXPECT_FALSE(examples_of[keyword].empty()) << "no commented example declares " << keyword;
}

// --- Plot tool ----------------------------------------------------------------------------

TEST(PlotToolTest, DrawsEveryResultLayoutItKnows) {
    e2e::Sandbox run;
    // Result files as the reporters write them: values each followed by a blank, comment
    // headers, "-nan" for the frequency of an empty population.
    run.write("out/allele_frequencies_chr1_pos100.txt", "0.5 0.25 \n0.6 0.2 \n0.55 -nan \n");
    run.write("out/allele_frequencies_summary.txt", "chromosome position pop0 pop1 \n1 100 0.55 "
                                                    "-nan \n");
    run.write("out/trait_values_mean_height.txt", "1.5 \n1.75 \n2 \n");
    run.write("out/trait_values_run1_mean_fitness.txt", "1 1 \n0.9 1.1 \n");
    run.write("out/trait_values_variance_height.txt", "nan \n0.5 \n0.25 \n");
    run.write("out/ld_chr1_pos100_chr2_pos5.txt", "0.25 \n0.2 \n0.1 \n");
    run.write("out/ld_r2_chr1_pos100_chr2_pos5.txt", "1 nan \n0.64 nan \n0.16 nan \n");
    run.write("out/ld_Dprime_chr1_pos100_chr2_pos5.txt", "1 nan \n0.8 nan \n-0.4 nan \n");
    run.write("out/deterministic_trajectories_allele_frequencies.txt", "0.1\n0.2\n0.35\n");
    run.write("out/haplotype_frequencies_chr1_gen10_pop1.txt",
              "# position group1 [group2 ...]\n0 0.5 0.5 \n30 0.25 0.75 \n60 1 0 \n");
    run.write("out/haplotype_diversity_chr1_pop1.txt", "# 0 100 \n4 4 \n3 2 \n2 2 \n");
    run.write("out/regions_pop1.sfs.txt", "# N = 3\n0 2 1 1 0 0 0 \n");
    run.write("out/varsk.simconfig.txt", "SimulatorConfig \n    seed = 1\n\n");

    const Shell plot =
        shell(quoted((source_dir / "tools/varsk-plot").string()) + " out", run.directory(), 120);
    ASSERT_EQ(plot.exit_status, 0) << plot.err;
    // matplotlib itself may note on standard error that it builds its font cache.
    EXPECT_EQ(plot.err.find("[varsk-plot]"), std::string::npos) << plot.err;
    const std::vector<std::string> expected = {"allele_frequencies_chr1_pos100.png",
                                               "trait_values_mean_height.png",
                                               "trait_values_run1_mean_fitness.png",
                                               "trait_values_variance_height.png",
                                               "ld_chr1_pos100_chr2_pos5.png",
                                               "ld_r2_chr1_pos100_chr2_pos5.png",
                                               "ld_Dprime_chr1_pos100_chr2_pos5.png",
                                               "deterministic_trajectories.png",
                                               "haplotype_frequencies_chr1_gen10_pop1.png",
                                               "haplotype_diversity_chr1_pop1.png",
                                               "regions_pop1_sfs.png"};
    std::vector<fs::path> pngs;
    for (const std::string &name : expected) {
        EXPECT_NE(plot.out.find("out/plots/" + name + "\n"), std::string::npos) << plot.out;
        pngs.push_back(run.directory() / "out/plots" / name);
    }
    expect_valid_pngs(pngs);
    // Exactly these: the summary and the configuration echo are not plotted.
    EXPECT_EQ(std::distance(fs::directory_iterator(run.directory() / "out/plots"),
                            fs::directory_iterator()),
              static_cast<long>(expected.size()));
}

TEST(PlotToolTest, RefusesAMissingDirectoryAndWarnsWhenThereIsNothingToPlot) {
    e2e::Sandbox run;
    fs::create_directories(run.directory() / "empty");
    const std::string tool = quoted((source_dir / "tools/varsk-plot").string());

    const Shell missing = shell(tool + " no_such_run", run.directory(), 120);
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_NE(missing.err.find("[varsk-plot] Not a directory: no_such_run\n"), std::string::npos)
        << missing.err;

    const Shell empty = shell(tool + " empty -o figures", run.directory(), 120);
    EXPECT_EQ(empty.exit_status, 0) << empty.err;
    EXPECT_NE(empty.err.find("[varsk-plot] Warning: nothing to plot in empty\n"), std::string::npos)
        << empty.err;
    EXPECT_TRUE(fs::is_directory(run.directory() / "figures"));
}

TEST(PlotToolTest, PlotsTheLocalAncestryAndAlleleFrequenciesOfTheAdmixtureExample) {
    auto tree = source_tree_copy();
    const Shell run =
        shell("build/varsk examples/recombination/admixture.txt "
              "output_directory=out/admixture seed=1 && tools/varsk-plot out/admixture",
              tree->directory(), 120);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const fs::path plots = tree->directory() / "out/admixture/plots";
    std::vector<fs::path> pngs;
    for (const char *population : {"pop1", "pop2"})
        for (const char *when : {"gen0", "gen10", "gen40", "final"})
            pngs.push_back(plots / (std::string("haplotype_frequencies_chr1_") + when + "_" +
                                    population + ".png"));
    for (const char *position : {"10000000", "50000000", "90000000"})
        pngs.push_back(plots / (std::string("allele_frequencies_chr1_pos") + position + ".png"));
    expect_valid_pngs(pngs);
}

// The tract tables of a panel run name chromosomes by contig ("chr1"), not by number.
TEST(PlotToolTest, PlotsTheTractsOfAPanelRun) {
    auto tree = source_tree_copy();
    const Shell run = shell("build/varsk examples/admixture/pulse.txt output_directory=out/pulse "
                            "seed=1 && tools/varsk-plot out/pulse",
                            tree->directory(), 120);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const fs::path plots = tree->directory() / "out/pulse/plots";
    expect_valid_pngs({plots / "ancestry_pop1.png", plots / "ancestry_pop2.png"});
}

// --- VCF ----------------------------------------------------------------------------------

struct VcfFile {
    std::vector<std::string> meta;                 ///< the "##" lines
    std::vector<std::string> header;               ///< the "#CHROM" line's columns
    std::vector<std::vector<std::string>> records; ///< one per site, split at tabs
};

VcfFile read_vcf(const fs::path &path) {
    VcfFile vcf;
    for (const std::string &line : lines_of(read_file(path))) {
        if (starts_with(line, "##"))
            vcf.meta.push_back(line);
        else if (starts_with(line, "#"))
            vcf.header = split(line, '\t');
        else
            vcf.records.push_back(split(line, '\t'));
    }
    return vcf;
}

void expect_bcftools_reads(const fs::path &path) {
    SCOPED_TRACE(path.string());
    const Shell view =
        shell("bcftools view " + quoted(path.string()) + " > /dev/null", path.parent_path());
    EXPECT_EQ(view.exit_status, 0) << view.err;
    EXPECT_EQ(view.err, "");
}

TEST(VcfTest, PhasedGenotypesOfEveryAskedLocusAgreeWithTheHaplotypes) {
    // Two populations of five, two chromosomes of different lengths. The VCF reporter asks for
    // a locus, a list and a trait's locus; the variants reporter writes the same loci's
    // alleles haplotype by haplotype, so the two must agree on every first|second genotype.
    const e2e::Result result = run_varsk(R"(
Locus a
    chromosome = 1
    position = 0

LocusList pair
    chromosome:position = 2 1999
    chromosome:position = 1 500

Locus t
    chromosome = 2
    position = 10

PopulationConfigGenerator_ConstantSize popconfig
    population_count = 2
    population_size = 5
    generation_count = 3
    chromosome_pair_count = 2
    chromosome_lengths = 1000 2000

VariantIndicator_IDRange founders
    locus:start:count:step:value = a 0 20 3 1
    locus:start:count:step:value = pair[0] 1 20 2 4
    locus:start:count:step:value = pair[1] 0 10 1 1
    locus:start:count:step:value = t 5 10 1 1

QuantitativeTrait_SingleLocusFitness fit
    locus = t
    w0 = 1
    w1 = 1
    w2 = 1

Reporter_VCF vcf
    locus = a
    locus_list = pair
    quantitative_trait = fit

Reporter_Variants variants
    loci = a pair fit

SimulatorConfig
    output_directory = unused
    population_config_generator = popconfig
    variant_indicator = founders
    quantitative_trait = fit
    reporter = vcf
    reporter = variants
)");
    const fs::path out = result.directory / "out";
    EXPECT_FALSE(fs::exists(out / "vcf_pop3.vcf"));
    // Sites in chromosome and position order; POS counts from 1.
    const std::vector<std::pair<std::string, std::string>> sites = {
        {"1", "1"}, {"1", "501"}, {"2", "11"}, {"2", "2000"}};
    // Column of each site in the variants file, whose loci are a, pair[0], pair[1], t.
    const std::vector<size_t> variant_column = {0, 2, 3, 1};
    // The ID column: every site's locus id.
    const std::vector<std::string> site_ids = {"a", "pair[1]", "t", "pair[0]"};
    for (int p = 1; p <= 2; ++p) {
        SCOPED_TRACE("population " + std::to_string(p));
        const fs::path file = out / ("vcf_pop" + std::to_string(p) + ".vcf");
        const VcfFile vcf = read_vcf(file);
        ASSERT_FALSE(vcf.meta.empty());
        EXPECT_EQ(vcf.meta[0], "##fileformat=VCFv4.2");
        for (const char *line : {"##contig=<ID=1,length=1000>", "##contig=<ID=2,length=2000>",
                                 "##ALT=<ID=V4,Description=\"allele value 4\">"})
            EXPECT_NE(std::find(vcf.meta.begin(), vcf.meta.end(), line), vcf.meta.end()) << line;
        const std::vector<std::string> fixed = {"#CHROM", "POS",    "ID",   "REF",   "ALT",
                                                "QUAL",   "FILTER", "INFO", "FORMAT"};
        ASSERT_EQ(vcf.header.size(), fixed.size() + 5);
        EXPECT_TRUE(std::equal(fixed.begin(), fixed.end(), vcf.header.begin()));
        for (int k = 1; k <= 5; ++k)
            EXPECT_EQ(vcf.header[8 + k], "pop" + std::to_string(p) + "_ind" + std::to_string(k));

        const std::vector<std::string> haplotypes =
            lines_of(read_file(out / ("variants_final_pop" + std::to_string(p) + ".txt")));
        ASSERT_EQ(haplotypes.size(), 2u + 10u); // "#positions:", "segsites:", two per organism
        ASSERT_EQ(vcf.records.size(), sites.size());
        for (size_t s = 0; s < sites.size(); ++s) {
            const std::vector<std::string> &record = vcf.records[s];
            ASSERT_EQ(record.size(), 14u);
            EXPECT_EQ(record[0], sites[s].first);
            EXPECT_EQ(record[1], sites[s].second);
            EXPECT_EQ(record[2], site_ids[s]);
            EXPECT_EQ(record[3], "A");
            EXPECT_EQ(record[8], "GT");
            for (int k = 0; k < 5; ++k) {
                const std::string expected =
                    std::string(1, haplotypes[2 + 2 * k][variant_column[s]]) + "|" +
                    haplotypes[3 + 2 * k][variant_column[s]];
                EXPECT_EQ(record[9 + k], expected) << "site " << s << ", organism " << k;
            }
        }
        expect_bcftools_reads(file);
    }
    // The same REF and ALT in both files: the allele-4 site declares every allele up to 4
    // even in a population that may have lost some of them.
    const VcfFile first = read_vcf(out / "vcf_pop1.vcf");
    const VcfFile second = read_vcf(out / "vcf_pop2.vcf");
    for (size_t s = 0; s < sites.size(); ++s)
        EXPECT_EQ(first.records[s][4], second.records[s][4]);
    EXPECT_EQ(first.records[3][4], "C,G,T,<V4>");
}

TEST(VcfTest, RunsWithMutationReportTheMutatedLoci) {
    // One population; mutations at random sites of a region. The regions reporter lists every
    // mutated locus with each organism's allele counts; the VCF must hold exactly those that
    // still carry a derived allele, plus the locus it asks for.
    const e2e::Result result = run_varsk(R"(
PopulationConfigGenerator_ConstantSize popconfig
    population_size = 30
    generation_count = 30
    chromosome_pair_count = 1
    chromosome_lengths = 100000

Locus start
    chromosome = 1
    position = 1000

Locus asked
    chromosome = 1
    position = 5

Trajectory_Constant rate
    value = 2e-5

MutationGenerator_Regions mutations
    locus:length:rate = start 1000 rate

Reporter_Regions regions
    locus:length = start 1000

Reporter_VCF vcf
    locus = asked

SimulatorConfig
    output_directory = unused
    population_config_generator = popconfig
    mutation_generator = mutations
    reporter = regions
    reporter = vcf
)");
    const fs::path out = result.directory / "out";
    const std::vector<std::string> regions = lines_of(read_file(out / "regions_pop1.txt"));
    ASSERT_GE(regions.size(), 31u);
    // "# loci: (1,P) (1,P) ..." and lines "i:digits".
    std::vector<std::string> positions;
    std::istringstream loci(regions[0].substr(std::string("# loci: ").size()));
    for (std::string locus; loci >> locus;)
        positions.push_back(locus.substr(3, locus.size() - 4));
    std::set<long> expected = {6}; // the asked locus, at position 5
    for (size_t j = 0; j < positions.size(); ++j) {
        int carriers = 0;
        for (size_t i = 1; i < regions.size(); ++i)
            carriers += regions[i][regions[i].find(':') + 1 + j] - '0';
        if (carriers > 0)
            expected.insert(std::stol(positions[j]) + 1);
    }
    ASSERT_GT(expected.size(), 2u) << "too few mutations to show anything";
    const VcfFile vcf = read_vcf(out / "vcf_pop1.vcf");
    std::set<long> written;
    for (const auto &record : vcf.records)
        written.insert(std::stol(record[1]));
    EXPECT_EQ(written, expected);
    expect_bcftools_reads(out / "vcf_pop1.vcf");
}

TEST(VcfTest, EmptyPopulationHasNoSampleColumns) {
    const e2e::Result result = run_varsk(R"(
Locus a
    position = 7

PopulationConfigGenerator_ConstantSize popconfig
    population_size = 0

Reporter_VCF vcf
    locus = a

SimulatorConfig
    output_directory = unused
    population_config_generator = popconfig
    reporter = vcf
)");
    const fs::path file = result.directory / "out/vcf_pop1.vcf";
    const VcfFile vcf = read_vcf(file);
    EXPECT_EQ(vcf.header.size(), 8u);
    ASSERT_EQ(vcf.records.size(), 1u);
    EXPECT_EQ(vcf.records[0],
              (std::vector<std::string>{"1", "8", "a", "A", ".", ".", "PASS", "AN=0"}));
    expect_bcftools_reads(file);
}

// The sample columns of every record, after FORMAT.
std::vector<std::vector<std::string>> sample_columns(const VcfFile &vcf) {
    std::vector<std::vector<std::string>> columns;
    for (const auto &record : vcf.records)
        columns.emplace_back(record.begin() + std::min<size_t>(9, record.size()), record.end());
    return columns;
}

TEST(VcfTest, ChosenGenerationsOneFileForAllAndPhenotypesThatPlinkReads) {
    // Two populations of 30 over generations 0 to 4, VCFs every second generation: one reporter
    // with a file per population, one with a single file; both with a phenotype table of a
    // polygenic trait, whose every value the trait value reporter also writes.
    const e2e::Result result = run_varsk(R"(
LocusList markers
    chromosome:position = 1 1000
    chromosome:position = 1 2000
    chromosome:position = 1 3000
    chromosome:position = 1 50000
    chromosome:position = 1 60000
    chromosome:position = 1 90000

PopulationConfigGenerator_ConstantSize popconfig
    population_count = 2
    population_size = 30
    generation_count = 4
    chromosome_pair_count = 1
    chromosome_lengths = 100000

RecombinationPositionGenerator_Uniform crossovers
    rate = 1

VariantIndicator_Random founders
    locus_list:population:frequencies = markers * 0.5 0.3 0.5 0.4 0.2 0.5

Distribution_Normal effects
    mean = 0
    variance = 1

QTLEffectGenerator qtl
    locus_list = markers
    effect_size_distribution = effects

QuantitativeTrait_IndependentLoci height
    qtl_effect_generator = qtl
    environmental_variance = 1

Reporter_VCF vcf
    locus_list = markers
    update_step = 2
    phenotypes = height

Reporter_VCF all
    locus_list = markers
    update_step = 2
    single_file = 1
    phenotypes = height

Reporter_TraitValues traits
    quantitative_traits = height
    write_full = 1

SimulatorConfig
    output_directory = unused
    population_config_generator = popconfig
    recombination_position_generator = crossovers
    variant_indicator = founders
    quantitative_trait = height
    reporter = vcf
    reporter = all
    reporter = traits
)");
    const fs::path out = result.directory / "out";
    std::set<std::string> written;
    for (const auto &entry : fs::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (starts_with(name, "vcf") || starts_with(name, "all"))
            written.insert(name);
    }
    std::set<std::string> expected;
    for (const std::string when : {"_gen0", "_gen2", "_gen4", ""})
        for (const std::string extension : {".vcf", ".pheno"}) {
            expected.insert("all" + when + extension);
            for (const std::string population : {"_pop1", "_pop2"})
                expected.insert("vcf" + when + population + extension);
        }
    EXPECT_EQ(written, expected);

    for (const std::string when : {"_gen0", "_gen2", "_gen4", ""}) {
        SCOPED_TRACE("files " + when);
        const VcfFile single = read_vcf(out / ("all" + when + ".vcf"));
        const VcfFile first = read_vcf(out / ("vcf" + when + "_pop1.vcf"));
        const VcfFile second = read_vcf(out / ("vcf" + when + "_pop2.vcf"));
        ASSERT_EQ(single.records.size(), 6u);
        ASSERT_EQ(first.records.size(), 6u);
        ASSERT_EQ(second.records.size(), 6u);
        // The single file is the two populations' files side by side: their samples in order,
        // population 1's first, the same sites, ids and alleles.
        std::vector<std::string> samples(first.header.begin() + 9, first.header.end());
        samples.insert(samples.end(), second.header.begin() + 9, second.header.end());
        ASSERT_EQ(single.header.size(), 9 + samples.size());
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), single.header.begin() + 9));
        const auto single_columns = sample_columns(single);
        const auto first_columns = sample_columns(first);
        const auto second_columns = sample_columns(second);
        for (size_t s = 0; s < 6; ++s) {
            // All but INFO, whose allele counts are those of the file's own samples.
            EXPECT_TRUE(std::equal(single.records[s].begin(), single.records[s].begin() + 7,
                                   first.records[s].begin()));
            EXPECT_EQ(single.records[s][8], first.records[s][8]);
            std::vector<std::string> joined = first_columns[s];
            joined.insert(joined.end(), second_columns[s].begin(), second_columns[s].end());
            EXPECT_EQ(single_columns[s], joined) << "site " << s;
            EXPECT_EQ(single.records[s][2], "markers[" + std::to_string(s) + "]");
        }
        expect_bcftools_reads(out / ("all" + when + ".vcf"));

        // The phenotype table has the VCF's samples in its first column, in the VCF's order,
        // with the values the trait value reporter wrote for the same generation (the final
        // files are generation 4's).
        const std::string generation = when.empty() ? "4" : when.substr(4);
        const std::vector<std::string> table = lines_of(read_file(out / ("all" + when + ".pheno")));
        ASSERT_EQ(table.size(), 1 + samples.size());
        EXPECT_EQ(table[0], "#IID\tpopulation\theight");
        std::vector<std::string> values;
        for (const char *population : {"1", "2"}) {
            const std::vector<std::string> full = lines_of(read_file(
                out / ("trait_values_full_gen" + generation + "_pop" + population + ".txt")));
            for (size_t i = 1; i < full.size(); ++i)
                values.push_back(full[i].substr(0, full[i].find('\t')));
        }
        ASSERT_EQ(values.size(), samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            EXPECT_EQ(table[1 + i],
                      samples[i] + "\tpop" + (i < 30 ? "1" : "2") + "\t" + values[i]);
        const std::vector<std::string> own =
            lines_of(read_file(out / ("vcf" + when + "_pop2.pheno")));
        ASSERT_EQ(own.size(), 31u);
        EXPECT_TRUE(std::equal(own.begin() + 1, own.end(), table.begin() + 31));
    }
    // The final files are generation 4's data again.
    EXPECT_EQ(read_file(out / "all.vcf"), read_file(out / "all_gen4.vcf"));

    // plink2 prunes by the ids and reads the phenotypes of all 60 samples by their VCF names.
    const Shell prune = shell("plink2 --vcf all.vcf --pheno all.pheno --indep-pairwise 50 5 0.5 "
                              "--out pruned && plink2 --vcf all.vcf --pheno all.pheno --glm "
                              "allow-no-covars --out association",
                              out);
    ASSERT_EQ(prune.exit_status, 0) << prune.out << prune.err;
    // The population column is text: a category, which the association skips.
    EXPECT_NE(prune.out.find("2 phenotypes loaded (1 quantitative, 1 categorical)"),
              std::string::npos)
        << prune.out;
    std::set<std::string> pruned;
    for (const char *kept : {"pruned.prune.in", "pruned.prune.out"})
        for (const std::string &id : lines_of(read_file(out / kept)))
            pruned.insert(id);
    std::set<std::string> ids;
    for (int s = 0; s < 6; ++s)
        ids.insert("markers[" + std::to_string(s) + "]");
    EXPECT_EQ(pruned, ids);
    EXPECT_EQ(lines_of(read_file(out / "association.height.glm.linear")).size(), 7u);
}

TEST(VcfTest, FilesOfEarlierGenerationsHoldTheMutationsOfTheirTime) {
    // Mutated loci are genotyped for the final call; a VCF of an earlier generation must ask
    // for them itself, or it would hold only the asked locus.
    const e2e::Result result = run_varsk(R"(
PopulationConfigGenerator_ConstantSize popconfig
    population_size = 30
    generation_count = 20
    chromosome_pair_count = 1
    chromosome_lengths = 100000

Locus start
    chromosome = 1
    position = 1000

Locus asked
    chromosome = 1
    position = 5

Trajectory_Constant rate
    value = 1e-4

MutationGenerator_Regions mutations
    locus:length:rate = start 1000 rate

Reporter_VCF vcf
    locus = asked
    update_step = 10

SimulatorConfig
    output_directory = unused
    population_config_generator = popconfig
    mutation_generator = mutations
    reporter = vcf
)");
    const fs::path out = result.directory / "out";
    const VcfFile middle = read_vcf(out / "vcf_gen10_pop1.vcf");
    ASSERT_GT(middle.records.size(), 2u) << "no mutations by generation 10";
    std::set<std::string> ids;
    for (const auto &record : middle.records) {
        ids.insert(record[2]);
        const long position = std::stol(record[1]) - 1;
        if (position == 5)
            continue;
        // A mutated site of the region, carried by some haplotype of that generation.
        EXPECT_GE(position, 1000);
        EXPECT_LT(position, 2000);
        EXPECT_NE(record[4], ".");
    }
    EXPECT_EQ(ids.size(), middle.records.size());
    // Generation 20 is the last: its file is the final one.
    EXPECT_EQ(read_file(out / "vcf_gen20_pop1.vcf"), read_file(out / "vcf_pop1.vcf"));
    expect_bcftools_reads(out / "vcf_gen10_pop1.vcf");
}

TEST(VcfTest, BcftoolsReadsTheVcfOfEveryExample) {
    auto tree = source_tree_copy();
    int files = 0;
    for (const auto &entry : fs::recursive_directory_iterator(source_dir / "examples")) {
        if (entry.path().extension() != ".txt" ||
            read_file(entry.path()).find("\nReporter_VCF ") == std::string::npos)
            continue;
        const std::string example = fs::relative(entry.path(), source_dir).string();
        SCOPED_TRACE(example);
        const std::string out = "out/" + entry.path().stem().string();
        const Shell run = shell("build/varsk " + example + " output_directory=" + out + " seed=1",
                                tree->directory());
        ASSERT_EQ(run.exit_status, 0) << run.err;
        for (const auto &result : fs::directory_iterator(tree->directory() / out))
            if (result.path().extension() == ".vcf") {
                expect_bcftools_reads(result.path());
                ++files;
            }
    }
    EXPECT_GE(files, 4);
}

// --- Progress display ---------------------------------------------------------------------

const char *const long_run = R"(
PopulationConfigGenerator_ConstantSize popconfig
    population_size = 20
    generation_count = 250

SimulatorConfig
    output_directory = unused
    population_config_generator = popconfig
)";

std::string expected_progress_lines() {
    std::string lines;
    for (int g = 0; g <= 250; g += 10)
        lines += "[Simulator] Generation " + std::to_string(g) + "\n";
    return lines;
}

// The standard output of a run, without the banner and start-up lines.
std::string generation_lines(const std::string &out) {
    std::string lines;
    for (const std::string &line : lines_of(out))
        if (starts_with(line, "[Simulator] Generation"))
            lines += line + "\n";
    return lines;
}

TEST(ProgressTest, NothingExtraOnStandardErrorWhenItIsNotATerminal) {
    const e2e::Result result = run_varsk(long_run);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(generation_lines(result.out), expected_progress_lines());
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
}

TEST(ProgressTest, RedrawnLineOnAStandardErrorTerminal) {
    // script gives the run a pseudo-terminal; standard output goes to a file, so the terminal
    // session records standard error alone.
    e2e::Sandbox run;
    run.write("config.txt", long_run);
    const Shell session = shell(
        "script -qec " +
            quoted(quoted(VARSK_BINARY) + " config.txt output_directory=out seed=1 > stdout") +
            " typescript > /dev/null",
        run.directory());
    if (session.exit_status == 127)
        GTEST_SKIP() << "script is not available";
    if (session.exit_status != 0 && session.err.find("pseudo-terminal") != std::string::npos)
        GTEST_SKIP() << "no pseudo-terminals here: " << session.err;
    ASSERT_EQ(session.exit_status, 0) << session.err;
    const std::string terminal = run.read("typescript");
    EXPECT_NE(terminal.find("\r[Simulator] Generation "), std::string::npos) << terminal;
    EXPECT_TRUE(
        std::regex_search(terminal, std::regex("Generation [0-9]+, [0-9]+:[0-9]{2}:[0-9]{2} "
                                               "elapsed, about [0-9]+:[0-9]{2}:[0-9]{2} left")))
        << terminal;
    // Standard output is unchanged.
    EXPECT_EQ(generation_lines(run.read("stdout")), expected_progress_lines());
    EXPECT_EQ(run.read("stdout").find('\r'), std::string::npos);
}

// --- Replicate sweep ----------------------------------------------------------------------

const std::string tiny_grid =
    " --config varsk=" + quoted(VARSK_BINARY) +
    " replicates=2 'grid={population_size: [40], selection_coefficient: [0, 0.1]}'"
    " 'fixed={generation_count: 10, initial_frequency: 0.5}'";

// The seed the guide gives replicate k of a point: 1 + (the first 8 hex digits of
// SHA-256("<base_seed>/<point>/<k>")) mod 2147483647.
std::string documented_seed(const std::string &point, const std::string &replicate) {
    e2e::Sandbox here;
    const Shell python =
        shell("python3 -c 'import hashlib, sys\n"
              "text = \"1/%s/%s\" % (sys.argv[1], sys.argv[2])\n"
              "print(1 + int(hashlib.sha256(text.encode()).hexdigest()[:8], 16) % 2147483647)' " +
                  quoted(point) + " " + quoted(replicate),
              here.directory());
    EXPECT_EQ(python.exit_status, 0) << python.err;
    return python.out.substr(0, python.out.find('\n'));
}

void expect_one_row_per_replicate(const fs::path &directory) {
    const auto table = read_table(directory / "summary.tsv");
    ASSERT_EQ(table.size(), 5u); // header and 1 size x 2 coefficients x 2 replicates
    EXPECT_EQ(table[0], (std::vector<std::string>{
                            "population_size", "selection_coefficient", "replicate", "seed",
                            "allele_frequencies_chr1_pos0_pop1", "trait_values_mean_fitness_pop1",
                            "trait_values_variance_fitness_pop1"}));
    std::set<std::string> replicates, seeds;
    for (size_t r = 1; r < table.size(); ++r) {
        const auto &row = table[r];
        ASSERT_EQ(row.size(), table[0].size());
        EXPECT_EQ(row[0], "40");
        replicates.insert(row[1] + " " + row[2]);
        seeds.insert(row[3]);
        const std::string point = "population_size=40__selection_coefficient=" + row[1];
        EXPECT_EQ(row[3], documented_seed(point, row[2]));
        // Each replicate ran in its own directory with the seed of its row, and the row holds
        // that run's last generation.
        const fs::path run = directory / "runs" / point / ("seed" + row[3]);
        EXPECT_NE(read_file(run / "out/varsk.simconfig.txt").find("    seed = " + row[3] + "\n"),
                  std::string::npos)
            << run;
        const auto frequencies = lines_of(read_file(run / "out/allele_frequencies_chr1_pos0.txt"));
        ASSERT_EQ(frequencies.size(), 11u);
        EXPECT_EQ(frequencies.back(), row[4] + " ");
        const auto fitness = lines_of(read_file(run / "out/trait_values_mean_fitness.txt"));
        ASSERT_EQ(fitness.size(), 11u);
        EXPECT_EQ(fitness.back(), row[5] + " ");
        const auto variance = lines_of(read_file(run / "out/trait_values_variance_fitness.txt"));
        ASSERT_EQ(variance.size(), 11u);
        EXPECT_EQ(variance.back(), row[6] + " ");
    }
    EXPECT_EQ(replicates, (std::set<std::string>{"0 1", "0 2", "0.1 1", "0.1 2"}));
    // No two replicates, of one point or of two, share a seed.
    EXPECT_EQ(seeds.size(), 4u);
}

TEST(SweepTest, LocalRunGathersOneRowPerReplicate) {
    e2e::Sandbox work;
    const Shell sweep =
        shell("snakemake -q -s " + quoted((source_dir / "examples/sweep/Snakefile").string()) +
                  " --directory . --cores 2" + tiny_grid,
              work.directory());
    ASSERT_EQ(sweep.exit_status, 0) << sweep.out << sweep.err;
    expect_one_row_per_replicate(work.directory());
}

TEST(SweepTest, ClusterSubmissionGathersOneRowPerReplicate) {
    e2e::Sandbox work;
    write_stub_scheduler(work);
    const Shell sweep = shell(
        with_stub_scheduler(
            work, "snakemake -q -s " + quoted((source_dir / "examples/sweep/Snakefile").string()) +
                      " --directory run --jobs 10 --cluster 'sbatch --time=1'" + tiny_grid),
        work.directory());
    ASSERT_EQ(sweep.exit_status, 0) << sweep.out << sweep.err;
    expect_one_row_per_replicate(work.directory() / "run");
    // Every simulation went through the scheduler, and nothing else did.
    EXPECT_EQ(lines_of(work.read("scheduler/submitted")).size(), 4u);
}

TEST(SweepTest, APointKeepsItsNameAndSeedsWhateverTheOrderOfTheGridNames) {
    e2e::Sandbox work;
    const std::string snakefile = quoted((source_dir / "examples/sweep/Snakefile").string());
    std::vector<std::string> listed;
    for (const std::string grid : {"'grid={population_size: [40], selection_coefficient: [0]}'",
                                   "'grid={selection_coefficient: [0], population_size: [40]}'"}) {
        SCOPED_TRACE(grid);
        const Shell dry =
            shell("snakemake -n -s " + snakefile + " --directory . --cores 1 --config varsk=" +
                      quoted(VARSK_BINARY) + " replicates=1 " + grid,
                  work.directory());
        ASSERT_EQ(dry.exit_status, 0) << dry.out << dry.err;
        // The configuration and the replicate's directory (with its seed) of the one point.
        const std::regex run_path("runs/[^ \n]*/seed[0-9]+/out");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(dry.out, match, run_path)) << dry.out;
        listed.push_back(match.str());
    }
    const std::string point = "population_size=40__selection_coefficient=0";
    EXPECT_EQ(listed[0], "runs/" + point + "/seed" + documented_seed(point, "1") + "/out");
    EXPECT_EQ(listed[1], listed[0]);
}

TEST(SweepTest, GridAndFixedNamesMustBePlaceholdersOfTheTemplate) {
    e2e::Sandbox work;
    const std::string snakefile = quoted((source_dir / "examples/sweep/Snakefile").string());
    const struct {
        std::string config;
        std::string message;
    } cases[] = {
        {"'grid={population_size: [40], selction_coefficient: [0]}'",
         "grid name selction_coefficient is not a placeholder of the template "},
        {"'fixed={generation_count: 10, intial_frequency: 0.5}'",
         "fixed name intial_frequency is not a placeholder of the template "},
        {"template=absent.template",
         "template " + (work.directory() / "absent.template").string() + ": no such file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.config);
        const Shell dry = shell("snakemake -n -s " + snakefile +
                                    " --directory run --cores 1 --config " + c.config,
                                work.directory());
        EXPECT_NE(dry.exit_status, 0);
        EXPECT_NE((dry.out + dry.err).find(c.message), std::string::npos) << dry.out << dry.err;
    }
}

TEST(SweepTest, AnOwnTemplateFromTheWorkingDirectoryReplacesTheGridAndDrawnLociAreSummarised) {
    // A template of one's own, named relative to where snakemake starts, with a grid of two
    // points and 40 drawn loci, each with an allele frequency file.
    e2e::Sandbox work;
    work.write("own.template",
               "LocusList_Random drawn\n    locus_count = 40\n\n"
               "Distribution_UniformReal frequency\n    min = 0.2\n    max = 0.8\n\n"
               "VariantIndicator_Random founders\n"
               "    locus_list:population:frequency_distribution = drawn * frequency\n\n"
               "PopulationConfigGenerator_ConstantSize popconfig\n"
               "    population_size = @size@\n    generation_count = 3\n"
               "    chromosome_lengths = 100000\n\n"
               "Reporter_AlleleFrequencies frequencies\n    locus_list = drawn\n\n"
               "SimulatorConfig\n    output_directory = out\n"
               "    population_config_generator = popconfig\n"
               "    variant_indicator = founders\n    reporter = frequencies\n");
    const Shell sweep =
        shell("snakemake -q -s " + quoted((source_dir / "examples/sweep/Snakefile").string()) +
                  " --directory run --cores 2 --config varsk=" + quoted(VARSK_BINARY) +
                  " template=own.template replicates=1 'grid={size: [10, 20]}'",
              work.directory());
    ASSERT_EQ(sweep.exit_status, 0) << sweep.out << sweep.err;
    std::set<std::string> points;
    for (const auto &entry : fs::directory_iterator(work.directory() / "run/runs"))
        points.insert(entry.path().filename().string());
    EXPECT_EQ(points, (std::set<std::string>{"size=10", "size=20"}));

    const auto table = read_table(work.directory() / "run/summary.tsv");
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0], (std::vector<std::string>{
                            "size", "replicate", "seed", "allele_frequencies_count",
                            "allele_frequencies_mean_pop1", "allele_frequencies_min_pop1",
                            "allele_frequencies_max_pop1"}));
    const auto long_table = read_table(work.directory() / "run/summary_long.tsv");
    ASSERT_EQ(long_table.size(), 1u + 2 * 40);
    EXPECT_EQ(long_table[0], (std::vector<std::string>{"size", "replicate", "seed", "file",
                                                       "population", "value"}));
    for (size_t r = 1; r < table.size(); ++r) {
        const auto &row = table[r];
        ASSERT_EQ(row.size(), table[0].size());
        EXPECT_EQ(row[3], "40");
        // The summary is that of the replicate's rows of the long table.
        std::vector<double> values;
        for (const auto &long_row : long_table)
            if (long_row[0] == row[0] && long_row[1] == row[1]) {
                ASSERT_EQ(long_row.size(), 6u);
                EXPECT_EQ(long_row[2], row[2]);
                EXPECT_EQ(long_row[4], "1");
                values.push_back(std::stod(long_row[5]));
            }
        ASSERT_EQ(values.size(), 40u);
        double sum = 0;
        for (double value : values)
            sum += value;
        EXPECT_NEAR(std::stod(row[4]), sum / 40, 1e-5);
        EXPECT_DOUBLE_EQ(std::stod(row[5]), *std::min_element(values.begin(), values.end()));
        EXPECT_DOUBLE_EQ(std::stod(row[6]), *std::max_element(values.begin(), values.end()));
    }
}

// --- The user's guide ---------------------------------------------------------------------

// The guide's shell blocks (fenced with ```sh), in order.
std::vector<std::string> guide_commands() {
    std::vector<std::string> commands;
    bool in_block = false;
    std::string command;
    for (const std::string &line : lines_of(read_file(source_dir / "docs/guide.md"))) {
        if (!in_block) {
            in_block = line == "```sh";
            continue;
        }
        if (line == "```") {
            in_block = false;
            continue;
        }
        // Continuation lines belong to the command before them.
        command += line + "\n";
        if (line.empty() || line.back() != '\\') {
            commands.push_back(command);
            command.clear();
        }
    }
    return commands;
}

TEST(GuideTest, EveryShellCommandOfTheGuideRunsAndTheWorkedStudyEndsInPlots) {
    const std::vector<std::string> commands = guide_commands();
    ASSERT_GE(commands.size(), 5u);
    auto tree = source_tree_copy();
    write_stub_scheduler(*tree);
    for (const std::string &command : commands) {
        SCOPED_TRACE(command);
        // The build is the one this suite runs on: scripts/test builds with exactly this
        // command before it runs the tests, and build/varsk in the copy is that binary.
        if (command == "scripts/build\n")
            continue;
        const Shell run =
            shell(with_stub_scheduler(*tree, "set -e\n" + command), tree->directory());
        EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    }
    const fs::path plots = tree->directory() / "out/admixture/plots";
    ASSERT_TRUE(fs::is_directory(plots));
    expect_valid_pngs({plots / "haplotype_frequencies_chr1_final_pop2.png",
                       plots / "allele_frequencies_chr1_pos50000000.png"});
}

} // namespace
