// Whole-program checks of the simulator against population-genetic theory, and of the
// reproducibility of runs. Every run uses a fixed seed; replicates are many independent
// populations of one run, and every tolerance is derived from the standard error of the
// statistic it bounds (written next to the assertion).

#include "e2e/E2E.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string theory_configuration(const std::string &name) {
    std::ifstream is(std::string(VARSK_SOURCE_DIR) + "/tests/e2e/theory/" + name);
    std::stringstream text;
    text << is.rdbuf();
    return text.str();
}

using Files = std::vector<std::pair<std::string, std::string>>;

// A finished run of a configuration of tests/e2e/theory; every one writes into "out".
struct TheoryRun {
    e2e::Result result;
    std::string read(const std::string &name) const { return result.sandbox->read("out/" + name); }
    bool exists(const std::string &name) const { return result.sandbox->exists("out/" + name); }
};

// Runs the named configuration in a fresh sandbox, after writing the generated parts of the
// configuration (the files its include lines name) into the sandbox.
TheoryRun run_theory(const std::string &name, const Files &files = {},
                     const std::vector<std::string> &arguments = {"seed=1"}) {
    auto sandbox = std::make_shared<e2e::Sandbox>();
    for (const auto &[file, text] : files)
        sandbox->write(file, text);
    return TheoryRun{e2e::run_configuration(sandbox, theory_configuration(name), arguments)};
}

::testing::AssertionResult succeeded(const TheoryRun &run) {
    if (run.result.killed_by_signal)
        return ::testing::AssertionFailure() << "killed by signal " << run.result.signal;
    if (run.result.exit_status != 0)
        return ::testing::AssertionFailure()
               << "exit status " << run.result.exit_status << ": " << run.result.err;
    return ::testing::AssertionSuccess();
}

using e2e::lines_of;

// The numbers of every line that is neither empty nor a comment, line by line.
std::vector<std::vector<double>> table(const std::string &text, size_t skip_lines = 0) {
    std::vector<std::vector<double>> rows;
    const std::vector<std::string> lines = lines_of(text);
    for (size_t i = skip_lines; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i][0] == '#')
            continue;
        std::istringstream is(lines[i]);
        std::vector<double> row;
        for (double value; is >> value;)
            row.push_back(value);
        rows.push_back(row);
    }
    return rows;
}

double mean(const std::vector<double> &values) {
    double sum = 0;
    for (double value : values)
        sum += value;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

double sample_variance(const std::vector<double> &values) {
    const double m = mean(values);
    double sum = 0;
    for (double value : values)
        sum += (value - m) * (value - m);
    return sum / static_cast<double>(values.size() - 1);
}

/// Standard error of the mean of independent replicates.
double standard_error(const std::vector<double> &values) {
    return std::sqrt(sample_variance(values) / static_cast<double>(values.size()));
}

// EXPECT_NEAR that also prints the comparison, so that every run shows how close each
// statistic came to theory.
void expect_close(const std::string &what, double measured, double expected, double tolerance) {
    std::cout << "[theory] " << what << ": measured " << measured << ", expected " << expected
              << " +- " << tolerance << "\n";
    EXPECT_NEAR(measured, expected, tolerance) << what;
}

// ---- population dumps ----

using Chunks = std::vector<std::pair<uint64_t, uint64_t>>; // (position, founder id)

// One population dump: chromosomes[k][2 * pair + 0 or 1] is the first or second chromosome
// of pair `pair` of organism k.
struct Dump {
    uint64_t pair_count = 0;
    std::vector<std::vector<Chunks>> chromosomes;
};

Dump parse_dump(const std::string &text) {
    Dump dump;
    std::vector<Chunks> organism;
    for (const std::string &line : lines_of(text)) {
        if (line.rfind("chromosome_pair_count ", 0) == 0)
            dump.pair_count = std::stoull(line.substr(22));
        if (line.empty() || (line[0] != '+' && line[0] != '-'))
            continue;
        Chunks chunks;
        for (size_t at = line.find('('); at != std::string::npos; at = line.find('(', at + 1)) {
            unsigned long long position = 0, id = 0;
            if (std::sscanf(line.c_str() + at, "(%llu,%llu)", &position, &id) == 2)
                chunks.emplace_back(position, id);
        }
        organism.push_back(chunks);
        if (organism.size() == 2 * dump.pair_count) {
            dump.chromosomes.push_back(organism);
            organism.clear();
        }
    }
    return dump;
}

// The founder id of the stretch that covers the position.
uint64_t id_at(const Chunks &chunks, uint64_t position) {
    uint64_t id = chunks.front().second;
    for (const auto &[start, chunk_id] : chunks)
        if (start <= position)
            id = chunk_id;
    return id;
}

// ---- reproducibility ----

// Every file below the directory, by path relative to it, with its content.
std::map<std::string, std::string> files_below(const fs::path &directory) {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream is(entry.path(), std::ios::binary);
        std::stringstream content;
        content << is.rdbuf();
        files[fs::relative(entry.path(), directory).string()] = content.str();
    }
    return files;
}

void expect_identical(const std::map<std::string, std::string> &a,
                      const std::map<std::string, std::string> &b) {
    ASSERT_EQ(a.size(), b.size());
    for (const auto &[name, content] : a) {
        ASSERT_TRUE(b.count(name)) << name;
        EXPECT_TRUE(content == b.at(name)) << name << " differs";
    }
}

bool any_result_differs(const std::map<std::string, std::string> &a,
                        const std::map<std::string, std::string> &b) {
    for (const auto &[name, content] : a)
        if (name != "varsk.simconfig.txt" && b.count(name) && b.at(name) != content)
            return true;
    return false;
}

TEST(TheoryTest, SameSeedGivesIdenticalResultsAlsoFromTheEcho) {
    for (const std::string configuration : {"reproducible.txt", "experiment.txt"}) {
        SCOPED_TRACE(configuration);
        const TheoryRun first = run_theory(configuration, {}, {"seed=11"});
        ASSERT_TRUE(succeeded(first));
        const TheoryRun second = run_theory(configuration, {}, {"seed=11"});
        ASSERT_TRUE(succeeded(second));
        const auto first_files = files_below(first.result.directory / "out");
        EXPECT_GT(first_files.size(), 20u);
        expect_identical(first_files, files_below(second.result.directory / "out"));

        // The echo records the seed and every object after its random set-up, so it repeats
        // the run by itself (and echoes itself unchanged).
        auto sandbox = std::make_shared<e2e::Sandbox>();
        const TheoryRun from_echo{
            e2e::run_configuration(sandbox, first.read("varsk.simconfig.txt"), {})};
        ASSERT_TRUE(succeeded(from_echo));
        expect_identical(first_files, files_below(from_echo.result.directory / "out"));

        // Identity must come from the seed, not from results that ignore it.
        const TheoryRun other = run_theory(configuration, {}, {"seed=12"});
        ASSERT_TRUE(succeeded(other));
        EXPECT_TRUE(any_result_differs(first_files, files_below(other.result.directory / "out")));
    }
}

TEST(TheoryTest, RunWithMutationsIsReproducibleFromItsSeed) {
    const TheoryRun first = run_theory("mutation_reproducible.txt", {}, {"seed=5"});
    ASSERT_TRUE(succeeded(first));
    const TheoryRun second = run_theory("mutation_reproducible.txt", {}, {"seed=5"});
    ASSERT_TRUE(succeeded(second));
    const auto first_files = files_below(first.result.directory / "out");
    ASSERT_TRUE(first_files.count("varsk.id_ancestry_map.txt"));
    // 31 generations of about 2 * 40 * 1e-5 * 50000 = 40 mutations each.
    EXPECT_GT(lines_of(first_files.at("varsk.id_ancestry_map.txt")).size(), 500u);
    expect_identical(first_files, files_below(second.result.directory / "out"));
    // The echo leaves out the mutable wrapper, which start-up adds again.
    auto sandbox = std::make_shared<e2e::Sandbox>();
    const TheoryRun from_echo{
        e2e::run_configuration(sandbox, first.read("varsk.simconfig.txt"), {})};
    ASSERT_TRUE(succeeded(from_echo));
    expect_identical(first_files, files_below(from_echo.result.directory / "out"));

    // The population config log, read back by the file-driven demography, repeats the run.
    const TheoryRun from_log =
        run_theory("mutation_from_popconfig.txt",
                   {{"popconfig.txt", first.read("varsk.popconfig.txt")}}, {"seed=5"});
    ASSERT_TRUE(succeeded(from_log));
    auto from_log_files = files_below(from_log.result.directory / "out");
    // Its own echo and log differ: the file reader gives every population of every generation
    // a founder id offset, unused after generation 0, which the log then shows.
    for (const std::string name : {"varsk.simconfig.txt", "varsk.popconfig.txt"}) {
        ASSERT_TRUE(from_log_files.count(name));
        from_log_files[name] = first_files.at(name);
    }
    expect_identical(first_files, from_log_files);

    const TheoryRun other = run_theory("mutation_reproducible.txt", {}, {"seed=6"});
    ASSERT_TRUE(succeeded(other));
    EXPECT_TRUE(any_result_differs(first_files, files_below(other.result.directory / "out")));
}

// ---- drift ----

TEST(TheoryTest, AlleleFrequencyVarianceGrowsAsDriftPredicts) {
    // Constant size 50, and growing populations of 20 + 2g organisms in generation g.
    const std::pair<std::string, std::function<double(size_t)>> cases[] = {
        {"drift.txt", [](size_t) { return 50.0; }},
        {"drift_growing.txt", [](size_t g) { return 20.0 + 2 * g; }},
    };
    for (const auto &[configuration, size] : cases) {
        const TheoryRun run = run_theory(configuration);
        ASSERT_TRUE(succeeded(run)) << configuration;
        const auto frequencies = table(run.read("allele_frequencies_chr1_pos500.txt"));
        ASSERT_EQ(frequencies.size(), 41u);
        const double p = 0.5;
        // Wright-Fisher drift: Var(p_t) = p q (1 - prod over generations k = 1..t of
        // (1 - 1/2N_k)), N_k the size of generation k. (Parents are never the same organism,
        // which makes N_e = N + 1/2; that changes the variance by under 1 percent.)
        double heterozygosity = 1;
        for (size_t t = 1; t <= 40; ++t) {
            heterozygosity *= 1 - 1 / (2 * size(t));
            if (t != 10 && t != 20 && t != 40)
                continue;
            const std::vector<double> &x = frequencies[t];
            ASSERT_EQ(x.size(), 400u);
            const double R = static_cast<double>(x.size());
            const double expected = p * (1 - p) * (1 - heterozygosity);
            double m2 = 0, m4 = 0; // moments about the known mean 0.5
            for (double value : x) {
                const double d = value - p;
                m2 += d * d / R;
                m4 += d * d * d * d / R;
            }
            const std::string what = configuration + ", generation " + std::to_string(t);
            // The mean stays 0.5: standard error sqrt(Var(p_t) / R); 4 standard errors.
            expect_close("drift: mean frequency, " + what, mean(x), p, 4 * std::sqrt(expected / R));
            // The variance: standard error of a mean of squares, sqrt((m4 - m2^2) / R); 4 SE.
            expect_close("drift: variance of frequency, " + what, m2, expected,
                         4 * std::sqrt((m4 - m2 * m2) / R));
        }
    }
}

// ---- recombination ----

TEST(TheoryTest, RecombinantGametesMatchTheCrossoverModel) {
    const double L = 1000000;
    struct Case {
        std::string configuration;
        uint64_t pair;
        std::vector<int> sides; // 0: gametes of the first parents, 1: of the second parents
        uint64_t x1, x2;
        double expected; // probability of a crossover count between the loci that is odd
    };
    const double poisson_half = (1 - std::exp(-2 * 0.5)) / 2;
    const double single_half = 0.5 * 500000 / (L + 1);
    const Case cases[] = {
        // Poisson crossovers, rate 1 on the first chromosome: lambda = 0.5 between the loci,
        // recombinant with probability (1 - e^(-2 lambda)) / 2.
        {"recombination_uniform.txt", 0, {0, 1}, 200000, 700000, poisson_half},
        // rate 3 on the second chromosome, loci 5 percent of it apart: lambda = 0.15.
        {"recombination_uniform.txt", 1, {0, 1}, 100000, 150000, (1 - std::exp(-2 * 0.15)) / 2},
        // One crossover with probability 1/2 at a position uniform in [0, L]; it separates the
        // loci when it falls in (x1, x2].
        {"recombination_single.txt", 0, {0, 1}, 250000, 750000, single_half},
        // First parents pass whole chromosomes; second parents recombine by a composite of
        // Poisson crossovers (chromosome 1) and single crossovers (chromosome 2).
        {"recombination_per_parent.txt", 0, {0}, 200000, 700000, 0},
        {"recombination_per_parent.txt", 1, {0}, 250000, 750000, 0},
        {"recombination_per_parent.txt", 0, {1}, 200000, 700000, poisson_half},
        {"recombination_per_parent.txt", 1, {1}, 250000, 750000, single_half},
    };
    std::map<std::string, Dump> dumps;
    for (const Case &c : cases) {
        if (!dumps.count(c.configuration)) {
            const TheoryRun run = run_theory(c.configuration);
            ASSERT_TRUE(succeeded(run)) << c.configuration;
            dumps[c.configuration] = parse_dump(run.read("population_final_pop1.txt"));
        }
        const Dump &dump = dumps[c.configuration];
        ASSERT_EQ(dump.chromosomes.size(), 5000u);
        double gametes = 0, recombinant = 0, second_homolog = 0;
        for (const std::vector<Chunks> &organism : dump.chromosomes) {
            for (int which : c.sides) {
                const Chunks &gamete = organism[2 * c.pair + which];
                const uint64_t id1 = id_at(gamete, c.x1), id2 = id_at(gamete, c.x2);
                // A gamete is made of the two homologs of one founder: ids 2k and 2k + 1.
                ASSERT_EQ(id1 / 2, id2 / 2);
                gametes += 1;
                recombinant += id1 != id2;
                second_homolog += id_at(gamete, 0) % 2;
            }
        }
        // Binomial proportions over 5000 or 10000 independent meioses; 4 standard errors.
        const double fraction = recombinant / gametes;
        const std::string what = c.configuration + " pair " + std::to_string(c.pair) + " parents " +
                                 (c.sides.size() == 2 ? "both"
                                  : c.sides[0] == 0   ? "first"
                                                      : "second");
        expect_close("recombinant fraction, " + what, fraction, c.expected,
                     4 * std::sqrt(c.expected * (1 - c.expected) / gametes));
        // Either homolog starts the gamete with probability 1/2.
        expect_close("gametes starting on the second homolog, " + what, second_homolog / gametes,
                     0.5, 4 * std::sqrt(0.25 / gametes));
    }
    // Independent assortment: the two chromosome pairs of a gamete start on the same parental
    // homolog with probability 1/2 (binomial over 10000 gametes, 4 standard errors).
    const Dump &two_pairs = dumps.at("recombination_uniform.txt");
    double same_start = 0;
    for (const std::vector<Chunks> &organism : two_pairs.chromosomes)
        for (int which = 0; which < 2; ++which)
            same_start += id_at(organism[which], 0) % 2 == id_at(organism[2 + which], 0) % 2;
    expect_close("independent assortment of two chromosomes", same_start / 10000, 0.5,
                 4 * std::sqrt(0.25 / 10000));
}

TEST(TheoryTest, CrossoversFollowTheGeneticMap) {
    // 10 cM over [0, 500000), 40 cM over [500000, 1000000): lambda = 0.5 crossovers per
    // meiosis, a fifth of them in the first interval.
    const TheoryRun run = run_theory("recombination_map.txt", {{"map1.txt", "position rate map\n"
                                                                            "0 0 0\n"
                                                                            "500000 0 10\n"
                                                                            "1000000 0 50\n"}});
    ASSERT_TRUE(succeeded(run));
    const Dump dump = parse_dump(run.read("population_final_pop1.txt"));
    ASSERT_EQ(dump.chromosomes.size(), 5000u);
    double gametes = 0, crossovers = 0, first_interval = 0;
    for (const std::vector<Chunks> &organism : dump.chromosomes) {
        for (const Chunks &gamete : organism) {
            gametes += 1;
            // In generation 1 every chunk after the first starts at a crossover.
            for (size_t i = 1; i < gamete.size(); ++i) {
                ASSERT_LT(gamete[i].first, 1000000u);
                crossovers += 1;
                first_interval += gamete[i].first < 500000;
            }
        }
    }
    // Poisson counts (truncated at 10, which removes a mass of 1e-10): the mean count has the
    // standard error sqrt(lambda / gametes); 4 of them.
    expect_close("genetic map: crossovers per meiosis", crossovers / gametes, 0.5,
                 4 * std::sqrt(0.5 / gametes));
    // Each crossover falls in the first interval with probability 10/50: binomial, 4 SE.
    expect_close("genetic map: share of crossovers in the 10 cM interval",
                 first_interval / crossovers, 0.2, 4 * std::sqrt(0.2 * 0.8 / crossovers));
}

// ---- selection ----

TEST(TheoryTest, SelectionFollowsTheDeterministicTrajectory) {
    using Fitnesses = std::array<double, 3>; // of 0, 1 and 2 copies of allele 1
    struct Case {
        std::string configuration;
        std::function<Fitnesses(size_t)> fitness; // in generation t, choosing parents of t + 1
        double p0;
        bool reports_trajectory; // with a deterministic-trajectories reporter
    };
    const Case cases[] = {
        // Directional: fitness 1, 1.1, 1.2.
        {"selection.txt",
         [](size_t) {
             return Fitnesses{1, 1.1, 1.2};
         },
         0.2, true},
        // Stabilizing selection on the allele count, optimum 1, Gaussian width 1: the
        // heterozygote is fittest (exp(-1/2) for both homozygotes), equilibrium p = 1/2.
        {"stabilizing.txt",
         [](size_t) {
             return Fitnesses{std::exp(-0.5), 1, std::exp(-0.5)};
         },
         0.1, true},
        // An expression 1 + 0.05 g in generations 0 to 9, then no selection.
        {"selection_switch.txt",
         [](size_t t) {
             return t < 10 ? Fitnesses{1, 1.05, 1.1} : Fitnesses{1, 1, 1};
         },
         0.2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.configuration);
        const TheoryRun run = run_theory(c.configuration);
        ASSERT_TRUE(succeeded(run));

        const double N = 500, R = 100;
        auto next = [](double p, const Fitnesses &w) {
            const double q = 1 - p;
            const double w_0 = q * w[0] + p * w[1], w_1 = p * w[2] + q * w[1];
            return p + p * q * (w_1 - w_0) / (p * w_1 + q * w_0);
        };
        // The deterministic trajectory p_t; and, for the replicate mean, the same map carried
        // to second order in the drift variance V: m' = f(m) + f''(m) V / 2 (drift lowers the
        // heterozygosity selection acts on, E[pq] = m(1 - m) - V: under directional selection
        // the mean lags p_t by 0.005 at generation 20), V' = f'(m)^2 V + (m'(1 - m') -
        // f'(m)^2 V) / 2N.
        std::vector<double> p{c.p0}, m{c.p0}, drift_variance{0}, mean_fitness;
        for (size_t t = 0; t <= 20; ++t) {
            const Fitnesses w = c.fitness(t);
            const double q = 1 - p[t], h = 1e-4;
            mean_fitness.push_back(p[t] * p[t] * w[2] + 2 * p[t] * q * w[1] + q * q * w[0]);
            p.push_back(next(p[t], w));
            const double slope = (next(m[t] + h, w) - next(m[t] - h, w)) / (2 * h);
            const double curvature =
                (next(m[t] + h, w) - 2 * next(m[t], w) + next(m[t] - h, w)) / (h * h);
            const double V = slope * slope * drift_variance[t];
            m.push_back(next(m[t], w) + curvature * drift_variance[t] / 2);
            drift_variance.push_back(V + (m[t + 1] * (1 - m[t + 1]) - V) / (2 * N));
        }
        EXPECT_GT(std::abs(p[10] - c.p0), 0.08); // the trajectory covers a real change

        if (c.reports_trajectory) {
            const auto reported =
                table(run.read("deterministic_trajectories_allele_frequencies.txt"));
            const auto reported_fitness =
                table(run.read("deterministic_trajectories_mean_fitnesses.txt"));
            ASSERT_EQ(reported.size(), 21u);
            ASSERT_EQ(reported_fitness.size(), 21u);
            for (size_t t = 0; t <= 20; ++t) {
                // Six significant digits in the files.
                EXPECT_NEAR(reported[t].at(0), p[t], 1e-5 * p[t]) << t;
                EXPECT_NEAR(reported_fitness[t].at(0), mean_fitness[t], 1e-5 * mean_fitness[t])
                    << t;
            }
        }

        const auto frequencies = table(run.read("allele_frequencies_chr1_pos500.txt"));
        ASSERT_EQ(frequencies.size(), 21u);
        for (double value : frequencies[0])
            EXPECT_EQ(value, c.p0);
        for (const size_t t : {5, 10, 20}) {
            ASSERT_EQ(frequencies[t].size(), 100u);
            const std::string what = c.configuration + ", generation " + std::to_string(t);
            std::cout << "[theory] selection: deterministic frequency, " << what << ": " << p[t]
                      << "\n";
            // Mean of 100 replicates: standard error sqrt(V_t / R); 4 standard errors.
            expect_close("selection: mean frequency, " + what, mean(frequencies[t]), m[t],
                         4 * std::sqrt(drift_variance[t] / R));
        }
    }
}

TEST(TheoryTest, TruncationSelectionResponseFollowsTheBreedersEquation) {
    const int populations = 80, N = 200, loci = 40;
    const TheoryRun run = run_theory("breeder.txt");
    ASSERT_TRUE(succeeded(run));

    // h^2 from the configuration: V_A = loci * 2pq * a^2 = 40 * 0.5 * 0.01 = 0.2, V_E = 0.2.
    const double V_A = loci * 0.5 * 0.1 * 0.1, V_E = 0.2, h2 = V_A / (V_A + V_E);
    const auto next_means = table(run.read("trait_values_mean_G.txt"));
    ASSERT_EQ(next_means.size(), 2u);
    ASSERT_EQ(next_means[1].size(), static_cast<size_t>(populations));
    std::vector<double> deviations, responses, differentials;
    for (int i = 0; i < populations; ++i) {
        const auto organisms =
            table(run.read("trait_values_full_gen0_pop" + std::to_string(i + 1) + ".txt"), 1);
        ASSERT_EQ(organisms.size(), static_cast<size_t>(N));
        double g = 0, p = 0, p_selected = 0, selected = 0;
        for (const auto &values : organisms) {
            g += values.at(0) / N;
            p += values.at(1) / N;
            p_selected += values.at(2) * values.at(1);
            selected += values.at(2);
        }
        EXPECT_EQ(selected, 40); // the top fifth of 200 distinct values
        const double S = p_selected / selected - p;
        // The response of the trait mean; G is P without the noise, whose mean is 0, so it
        // measures the same response with less sampling noise.
        const double response = next_means[1][i] - g;
        responses.push_back(response);
        differentials.push_back(S);
        deviations.push_back(response - h2 * S);
    }
    // R - h^2 S over independent replicate populations has mean 0 (additive effects, parents
    // drawn uniformly among the selected, genetic values close to normal over 40 loci); its
    // standard error comes from the replicates; 4 standard errors.
    std::cout << "[theory] breeder's equation: R = " << mean(responses)
              << ", S = " << mean(differentials) << ", h2 S = " << h2 * mean(differentials) << "\n";
    expect_close("breeder's equation: R - h2 S", mean(deviations), 0,
                 4 * standard_error(deviations));
    EXPECT_GT(mean(responses), 10 * standard_error(responses)); // a real response
}

// ---- migration ----

using Matrix = std::vector<std::vector<double>>;

// Expected second moments C[i][j] = E[p_i p_j] of the allele frequencies of one system of
// demes in every generation 0..T: all demes start at exactly p0; each generation the
// expected frequencies mix by the migration matrix W (W[i][j]: share of deme i's offspring
// whose parents come from deme j), then every deme samples its 2N genes, which adds
// c pi (1 - pi), c = 1/2N, to its own second moment. (Genes are treated as sampled
// independently; the pairing of genes in organisms changes this by terms of order m/N.)
std::vector<Matrix> expected_moments(const Matrix &W, double p0, double N, size_t T) {
    const size_t n = W.size();
    const double c = 1 / (2 * N);
    std::vector<Matrix> C{Matrix(n, std::vector<double>(n, p0 * p0))};
    for (size_t t = 0; t < T; ++t) {
        Matrix mixed(n, std::vector<double>(n, 0));
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j)
                for (size_t k = 0; k < n; ++k)
                    for (size_t l = 0; l < n; ++l)
                        mixed[i][j] += W[i][k] * W[j][l] * C.back()[k][l];
        for (size_t i = 0; i < n; ++i)
            mixed[i][i] = (1 - c) * mixed[i][i] + c * p0; // E[pi] stays p0
        C.push_back(mixed);
    }
    return C;
}

// The demography file of K systems of n demes of size "size": island migration at total
// rate m within a system, no exchange between systems.
std::string island_systems(size_t K, size_t n, double m, size_t generations) {
    std::ostringstream os;
    os.precision(17);
    os << "Trajectory_Constant migration_per_pair\n    value = " << m / (n - 1) << "\n\n";
    os << "PopulationConfigGenerator_Island popconfig\n"
       << "    population_count = " << K * n << "\n"
       << "    population_size = size\n"
       << "    generation_count = " << generations << "\n"
       << "    chromosome_lengths = 1000\n";
    if (m > 0)
        for (size_t k = 0; k < K; ++k)
            for (size_t i = 0; i < n; ++i)
                for (size_t j = 0; j < n; ++j)
                    if (i != j)
                        os << "    migration_rate:from:to = migration_per_pair " << k * n + i + 1
                           << " " << k * n + j + 1 << "\n";
    os << "\n";
    return os.str();
}

struct Differentiation {
    std::vector<double> between; // per system: variance of p between its demes
    std::vector<double> total;   // per system: pbar (1 - pbar)
};

// Per system, averaged over the generations given: the sample variance of the deme
// frequencies and pbar (1 - pbar).
Differentiation differentiation(const std::vector<std::vector<double>> &frequencies, size_t K,
                                size_t n, const std::vector<size_t> &generations) {
    Differentiation d{std::vector<double>(K, 0), std::vector<double>(K, 0)};
    for (size_t t : generations) {
        for (size_t k = 0; k < K; ++k) {
            const std::vector<double> demes(frequencies.at(t).begin() + k * n,
                                            frequencies.at(t).begin() + (k + 1) * n);
            const double pbar = mean(demes);
            d.between[k] += sample_variance(demes) / generations.size();
            d.total[k] += pbar * (1 - pbar) / generations.size();
        }
    }
    return d;
}

TEST(TheoryTest, IslandDifferentiationMatchesTheFiniteIslandModel) {
    const size_t K = 80, n = 10, T = 100;
    const double N = 50, m = 0.1, p0 = 0.5;
    const TheoryRun run = run_theory("island.txt", {{"islands.txt", island_systems(K, n, m, T)}});
    ASSERT_TRUE(succeeded(run));
    const auto frequencies = table(run.read("allele_frequencies_chr1_pos500.txt"));
    ASSERT_EQ(frequencies.size(), T + 1);
    ASSERT_EQ(frequencies[T].size(), K * n);

    Matrix W(n, std::vector<double>(n, m / (n - 1)));
    for (size_t i = 0; i < n; ++i)
        W[i][i] = 1 - m;
    const std::vector<Matrix> C = expected_moments(W, p0, N, T);
    // After about 1/2m generations the differentiation is at its quasi-equilibrium; average
    // generations 50 to 100 (the systems are independent replicates of that average).
    const std::vector<size_t> window{50, 60, 70, 80, 90, 100};
    double expected_between = 0, expected_total = 0;
    for (size_t t : window) {
        const double A = C[t][0][0], B = C[t][0][1];
        expected_between += (A - B) / window.size();
        expected_total += (p0 - (A + (n - 1) * B) / n) / window.size();
    }
    const Differentiation d = differentiation(frequencies, K, n, window);
    // Variance between islands, mean of K independent systems: 4 standard errors.
    expect_close("islands: variance between islands", mean(d.between), expected_between,
                 4 * standard_error(d.between));
    // F_ST = between / total as a ratio estimator; its standard error by linearisation over
    // the systems, z_k = (between_k - F total_k) / mean(total); 4 standard errors.
    const double fst = mean(d.between) / mean(d.total),
                 expected_fst = expected_between / expected_total;
    std::vector<double> z;
    for (size_t k = 0; k < K; ++k)
        z.push_back((d.between[k] - fst * d.total[k]) / mean(d.total));
    std::cout << "[theory] islands: many-island approximation 1/(1 + 4Nm) = " << 1 / (1 + 4 * N * m)
              << "\n";
    expect_close("islands: F_ST against the finite-island expectation", fst, expected_fst,
                 4 * standard_error(z));
    // With 10 islands the exact value lies below the many-island 1/(1 + 4Nm) = 0.0476, as the
    // migrants come from a pool that is itself only 10 demes.
    EXPECT_LT(expected_fst, 1 / (1 + 4 * N * m));
    EXPECT_GT(expected_fst, 0.5 / (1 + 4 * N * m));
}

TEST(TheoryTest, IslandsWithoutMigrationDriftApart) {
    const size_t K = 80, n = 10, T = 100;
    const double N = 50, p0 = 0.5;
    const TheoryRun run = run_theory("island.txt", {{"islands.txt", island_systems(K, n, 0, T)}});
    ASSERT_TRUE(succeeded(run));
    const auto frequencies = table(run.read("allele_frequencies_chr1_pos500.txt"));
    ASSERT_EQ(frequencies.size(), T + 1);
    for (const size_t t : {10, 50, 100}) {
        const Differentiation d = differentiation(frequencies, K, n, {t});
        // Drift alone: the variance between isolated demes is p q (1 - (1 - 1/2N)^t);
        // mean over K systems, 4 standard errors.
        const double expected = p0 * (1 - p0) * (1 - std::pow(1 - 1 / (2 * N), t));
        expect_close("isolated islands: variance between, generation " + std::to_string(t),
                     mean(d.between), expected, 4 * standard_error(d.between));
    }
}

TEST(TheoryTest, SteppingStoneDifferentiationGrowsWithDistance) {
    const size_t K = 80, n = 8, T = 100;
    const double N = 50, m = 0.05, p0 = 0.5; // m: rate from each neighbour
    std::ostringstream demography;
    demography << "Trajectory_Constant migration\n    value = " << m << "\n\n"
               << "Trajectory_Constant no_migration\n    value = 0\n\n"
               << "PopulationConfigGenerator_LinearSteppingStone popconfig\n"
               << "    population_count = " << K * n << "\n"
               << "    population_size = size\n"
               << "    migration_rate_default = migration\n"
               << "    generation_count = " << T << "\n"
               << "    chromosome_lengths = 1000\n";
    // Cut the chain into K independent chains of n demes.
    for (size_t k = 1; k < K; ++k)
        demography << "    migration_rate:from:to = no_migration " << k * n << " " << k * n + 1
                   << "\n"
                   << "    migration_rate:from:to = no_migration " << k * n + 1 << " " << k * n
                   << "\n";
    const TheoryRun run = run_theory("island.txt", {{"islands.txt", demography.str() + "\n"}});
    ASSERT_TRUE(succeeded(run));
    const auto frequencies = table(run.read("allele_frequencies_chr1_pos500.txt"));
    ASSERT_EQ(frequencies.size(), T + 1);
    ASSERT_EQ(frequencies[T].size(), K * n);

    Matrix W(n, std::vector<double>(n, 0));
    for (size_t i = 0; i < n; ++i) {
        if (i > 0)
            W[i][i - 1] = m;
        if (i + 1 < n)
            W[i][i + 1] = m;
        W[i][i] = 1 - (i > 0 ? m : 0) - (i + 1 < n ? m : 0);
    }
    const std::vector<Matrix> C = expected_moments(W, p0, N, T);
    const std::vector<size_t> window{60, 70, 80, 90, 100};
    // Per chain and distance d: mean of (p_i - p_(i+d))^2 over its pairs and the window.
    std::vector<std::vector<double>> observed(n, std::vector<double>(K, 0));
    std::vector<double> expected(n, 0);
    for (size_t d = 1; d < n; ++d) {
        const double weight = 1.0 / ((n - d) * window.size());
        for (size_t t : window) {
            for (size_t i = 0; i + d < n; ++i) {
                expected[d] += weight * (C[t][i][i] + C[t][i + d][i + d] - 2 * C[t][i][i + d]);
                for (size_t k = 0; k < K; ++k) {
                    const double diff = frequencies[t][k * n + i] - frequencies[t][k * n + i + d];
                    observed[d][k] += weight * diff * diff;
                }
            }
        }
        // Mean over K independent chains: 4 standard errors.
        expect_close("stepping stone: mean squared difference at distance " + std::to_string(d),
                     mean(observed[d]), expected[d], 4 * standard_error(observed[d]));
        if (d > 1) {
            EXPECT_GT(expected[d], expected[d - 1]);
        }
    }
    // Far demes differ more than neighbours: the per-chain difference exceeds 4 of its
    // standard errors.
    std::vector<double> growth;
    for (size_t k = 0; k < K; ++k)
        growth.push_back(observed[n - 1][k] - observed[1][k]);
    EXPECT_GT(mean(growth), 4 * standard_error(growth))
        << "neighbours " << mean(observed[1]) << ", ends " << mean(observed[n - 1]);
}

TEST(TheoryTest, ParentsComeFromPopulationsInProportionToMigrationRates) {
    struct Case {
        std::string configuration;
        size_t n;
        std::function<double(size_t, size_t)> share; // of population i's parents from j
    };
    const Case cases[] = {
        {"migration_island.txt", 10,
         [](size_t i, size_t j) { return i == j ? 1 - 9 * 0.025 : 0.025; }},
        {"migration_stepping_stone.txt", 5,
         [](size_t i, size_t j) {
             const size_t neighbours = (i > 0) + (i < 4);
             if (i == j)
                 return 1 - 0.1 * neighbours;
             return i + 1 == j || j + 1 == i ? 0.1 : 0.0;
         }},
    };
    for (const Case &c : cases) {
        const TheoryRun run = run_theory(c.configuration);
        ASSERT_TRUE(succeeded(run)) << c.configuration;
        double chi_square = 0, degrees_of_freedom = 0;
        for (size_t i = 0; i < c.n; ++i) {
            const Dump dump =
                parse_dump(run.read("population_final_pop" + std::to_string(i + 1) + ".txt"));
            ASSERT_EQ(dump.chromosomes.size(), 1000u);
            std::vector<double> counts(c.n, 0);
            for (const std::vector<Chunks> &organism : dump.chromosomes) {
                // Founders of population j carry the ids 2000 j to 2000 j + 1999.
                const uint64_t first = organism[0].front().second / 2000;
                const uint64_t second = organism[1].front().second / 2000;
                ASSERT_LT(first, c.n);
                ASSERT_EQ(first, second); // a migrant's parents come from one population
                counts[first] += 1;
            }
            for (size_t j = 0; j < c.n; ++j) {
                const double expected = 1000 * c.share(i, j);
                if (expected == 0) {
                    EXPECT_EQ(counts[j], 0)
                        << c.configuration << " from " << j + 1 << " to " << i + 1;
                    continue;
                }
                chi_square += (counts[j] - expected) * (counts[j] - expected) / expected;
                degrees_of_freedom += 1;
            }
            degrees_of_freedom -= 1; // the counts of a population sum to its size
        }
        // Multinomial counts: the chi-square statistic has mean df and standard deviation
        // sqrt(2 df); 4 standard deviations above the mean.
        expect_close("migration: chi-square of parent origins, " + c.configuration, chi_square,
                     degrees_of_freedom, 4 * std::sqrt(2 * degrees_of_freedom));
    }
}

// ---- mutation ----

TEST(TheoryTest, MutationCountsAndSegregatingSitesMatchNeutralTheory) {
    // Eight runs of 40 populations (genotyping every mutated locus at the end costs the square
    // of the number of organisms of a run, so the replicates are spread over runs).
    const double N = 20, R = 40, G = 240, u = 1.25e-8, L = 1000000;
    const int runs = 8, sample = 10;
    double count = 0;
    std::vector<double> sites;
    for (int seed = 1; seed <= runs; ++seed) {
        const TheoryRun run = run_theory("mutation.txt", {}, {"seed=" + std::to_string(seed)});
        ASSERT_TRUE(succeeded(run));
        const std::vector<std::string> ancestry = lines_of(run.read("varsk.id_ancestry_map.txt"));
        ASSERT_FALSE(ancestry.empty());
        EXPECT_EQ(ancestry[0], "# varsk id ancestry map [VariantIndicator_Mutable]");
        count += static_cast<double>(ancestry.size() - 1);
        // New ids are issued in order from the first id no founder uses (2N R = 1600), each
        // derived from an older id.
        for (size_t i = 1; i < ancestry.size(); ++i) {
            unsigned long long id = 0, parent = 0;
            ASSERT_EQ(std::sscanf(ancestry[i].c_str(), "%llu %llu", &id, &parent), 2);
            ASSERT_EQ(id, 1600 + i - 1);
            ASSERT_LT(parent, id);
        }
        // Every mutated site is genotyped at the end and listed by the regions reporter; the
        // sites are uniform over the region: mean (L - 1) / 2, standard error
        // L / sqrt(12 sites); 4 standard errors.
        if (seed == 1) {
            const std::string header = lines_of(run.read("regions_pop1.txt")).at(0);
            std::vector<double> positions;
            for (size_t at = header.find('('); at != std::string::npos;
                 at = header.find('(', at + 1))
                positions.push_back(std::stod(header.substr(header.find(',', at) + 1)));
            // Sites hit twice in a run are listed once: of M = 4820 mutations about
            // M^2 / 2L = 12 (Poisson, standard error 3.4) share a site; 4 standard errors.
            const double mutations = static_cast<double>(ancestry.size() - 1);
            EXPECT_LE(positions.size(), mutations);
            EXPECT_LE(mutations - positions.size(), 12 + 4 * 3.4);
            expect_close("mutation: mean position of mutated sites", mean(positions), (L - 1) / 2,
                         4 * L / std::sqrt(12 * positions.size()));
        }
        // A sample of the first chromosomes of 10 organisms of every population.
        for (int k = 1; k <= R; ++k) {
            const std::vector<std::string> ms =
                lines_of(run.read("regions_pop" + std::to_string(k) + ".ms"));
            ASSERT_EQ(ms.size(), 6 + 2 * N);
            ASSERT_EQ(ms[0], "ms 40 1");
            const size_t segsites = std::stoul(ms[4].substr(10));
            double segregating = 0;
            for (size_t j = 0; j < segsites; ++j) {
                std::set<char> alleles;
                for (int i = 0; i < sample; ++i)
                    alleles.insert(ms.at(6 + 2 * i).at(j));
                segregating += alleles.size() > 1;
            }
            sites.push_back(segregating);
        }
    }

    // Every generation, 0 included, each population receives Poisson(2N u L) mutations; the
    // total over all runs is Poisson, standard error sqrt(expected); 4 standard errors.
    const double expected_count = runs * (G + 1) * R * 2 * N * u * L;
    expect_close("mutation: number of mutations", count, expected_count,
                 4 * std::sqrt(expected_count));

    // After 3 * 4N generations of mutation (the approach to equilibrium leaves a share of
    // about e^(-6)), Watterson's E[S] = theta sum_(i < n) 1/i for a sample of n = 10
    // haplotypes of distinct organisms, theta = 4 N_e u L with N_e = N + 1/2, because an
    // organism never has one parent twice (theta = 1.025). Sites hit twice are negligible
    // (about 120 mutations per population over a million sites).
    double a1 = 0, a2 = 0;
    for (int i = 1; i < sample; ++i) {
        a1 += 1.0 / i;
        a2 += 1.0 / (i * i);
    }
    const double theta = 4 * (N + 0.5) * u * L;
    // Var(S) = theta a1 + theta^2 a2 per population; the mean over all populations has the
    // standard error sqrt(Var(S) / count); 4 standard errors.
    const double se = std::sqrt((theta * a1 + theta * theta * a2) / sites.size());
    expect_close("mutation: segregating sites in a sample of 10", mean(sites), theta * a1, 4 * se);
}

TEST(TheoryTest, RecurrentMutationRaisesTheFrequencyAsExpected) {
    const TheoryRun run = run_theory("mutation_single_locus.txt");
    ASSERT_TRUE(succeeded(run));
    const double mu = 0.01;
    // Mutations to allele 1 only, applied from generation 0 on: each chromosome copy carries
    // allele 1 in generation t with probability 1 - (1 - mu)^(t + 1), whatever drift does.
    const auto frequencies = table(run.read("allele_frequencies_chr1_pos500.txt"));
    ASSERT_EQ(frequencies.size(), 51u);
    for (const size_t t : {0, 10, 50}) {
        ASSERT_EQ(frequencies[t].size(), 100u);
        // Mean of 100 replicate populations: 4 standard errors.
        expect_close("single-locus mutation: mean frequency, generation " + std::to_string(t),
                     mean(frequencies[t]), 1 - std::pow(1 - mu, t + 1.0),
                     4 * standard_error(frequencies[t]));
    }
    // The founder alleles at the other locus survive the mutations of the chunks that carry
    // them: exactly 0.5 in generation 0, and 0.5 on average later (4 standard errors).
    const auto other = table(run.read("allele_frequencies_chr1_pos700.txt"));
    ASSERT_EQ(other.size(), 51u);
    for (double value : other[0])
        EXPECT_EQ(value, 0.5);
    expect_close("single-locus mutation: founder allele elsewhere, generation 50", mean(other[50]),
                 0.5, 4 * standard_error(other[50]));
    // Poisson(2N mu) mutations per population and generation: standard error sqrt(expected).
    const double expected = 51 * 100 * 2 * 100 * mu;
    const double count =
        static_cast<double>(lines_of(run.read("varsk.id_ancestry_map.txt")).size() - 1);
    expect_close("single-locus mutation: number of mutations", count, expected,
                 4 * std::sqrt(expected));
}

// ---- linkage disequilibrium ----

TEST(TheoryTest, LinkageDisequilibriumDecaysByTheRecombinationFraction) {
    const TheoryRun run = run_theory("ld_decay.txt");
    ASSERT_TRUE(succeeded(run));
    const auto D = table(run.read("ld_chr1_pos100000_chr1_pos211572.txt"));
    ASSERT_EQ(D.size(), 21u);
    for (double value : D[0])
        EXPECT_EQ(value, 0.25);
    const double N = 200, D0 = 0.25;
    // Poisson crossovers at rate 1 per meiosis: the loci are separated with the probability
    // c = (1 - e^(-2 lambda)) / 2, lambda = 111572 / 1000000, so c = 0.1.
    const double c = (1 - std::exp(-2 * 111572.0 / 1000000)) / 2;
    for (const size_t t : {1, 2, 5, 10, 20}) {
        ASSERT_EQ(D[t].size(), 100u);
        // E[D_t] = D0 (1 - c)^(t - 1) (1 - 1/2N)^t: the founders are homozygous for their
        // haplotype (00/00 or 11/11), so the first meiosis cannot break their LD, and the
        // 2N haplotypes sampled each generation shrink the expected D by 1 - 1/2N.
        const double expected = D0 * std::pow(1 - c, t - 1.0) * std::pow(1 - 1 / (2 * N), t);
        // Mean of 100 replicate populations: 4 standard errors.
        expect_close("LD decay: mean D, generation " + std::to_string(t), mean(D[t]), expected,
                     4 * standard_error(D[t]));
    }
}

TEST(TheoryTest, FoundersPairedAtRandomGiveTheTextbookDecayFromGenerationZero) {
    // The way to Hardy-Weinberg founders the reference gives for the two-locus layout: the
    // same 200 haplotypes 00 and 200 haplotypes 11 per population, in a random order as rows
    // of an ms file. Founders are then random pairs, half of them 00/11, and the first meiosis
    // already breaks disequilibrium: E[D_t] = D0 (1 - c)^t (1 - 1/2N)^t.
    const int populations = 100, N = 200;
    std::ostringstream ms;
    ms << "ms " << populations * 2 * N << " 1\n\n//\nsegsites: 2\npositions: 0.1 0.2\n";
    uint32_t state = 12345; // a fixed linear congruential shuffle: the file is the same anywhere
    for (int p = 0; p < populations; ++p) {
        std::vector<std::string> rows(2 * N, "00");
        std::fill(rows.begin() + N, rows.end(), "11");
        for (size_t i = rows.size() - 1; i > 0; --i) {
            state = state * 1664525u + 1013904223u;
            std::swap(rows[i], rows[(state >> 8) % (i + 1)]);
        }
        for (const std::string &row : rows)
            ms << row << '\n';
    }
    ms << '\n';
    const TheoryRun run = run_theory("ld_decay_hardy_weinberg.txt", {{"founders.ms", ms.str()}});
    ASSERT_TRUE(succeeded(run));
    const auto D = table(run.read("ld_chr1_pos100000_chr1_pos211572.txt"));
    ASSERT_EQ(D.size(), 6u);
    for (double value : D[0])
        EXPECT_EQ(value, 0.25); // the haplotype frequencies are exact, whatever the pairing
    const double D0 = 0.25, c = (1 - std::exp(-2 * 111572.0 / 1000000)) / 2; // c = 0.1
    for (const size_t t : {1, 2, 5}) {
        ASSERT_EQ(D[t].size(), 100u);
        const double expected = D0 * std::pow(1 - c, t) * std::pow(1 - 1.0 / (2 * N), t);
        // Mean of 100 replicate populations: 4 standard errors (about 0.002 in generation 1,
        // a tenth of the 0.025 by which homozygous founders would keep D higher there).
        expect_close("LD decay from random founder pairs: mean D, generation " + std::to_string(t),
                     mean(D[t]), expected, 4 * standard_error(D[t]));
    }
}

// ---- founders ----

TEST(TheoryTest, FoundersHaveTheConfiguredGenotypesAndDisequilibrium) {
    const TheoryRun run = run_theory("founders.txt");
    ASSERT_TRUE(succeeded(run));
    const double N = 1111, n = 2 * N;
    for (int population = 1; population <= 2; ++population) {
        const std::vector<std::string> lines =
            lines_of(run.read("variants_gen0_pop" + std::to_string(population) + ".txt"));
        ASSERT_EQ(lines.size(), 2 + 2 * 1111u);
        EXPECT_EQ(lines[0], "#positions: (1,1000) (1,2000) ");
        for (size_t locus = 0; locus < 2; ++locus) {
            double counts[3] = {0, 0, 0};
            for (size_t k = 0; k < N; ++k)
                counts[(lines[2 + 2 * k][locus] - '0') + (lines[3 + 2 * k][locus] - '0')] += 1;
            const double p = locus == 0 ? 0.3 : 0.37, q = 1 - p;
            // Hardy-Weinberg counts N q^2, 2N pq, N p^2, up to the rounding of the two id
            // counts 2N p^2 and 4N pq, which moves each class by at most two organisms.
            EXPECT_NEAR(counts[0], N * q * q, 2) << "population " << population;
            EXPECT_NEAR(counts[1], 2 * N * p * q, 2) << "population " << population;
            EXPECT_NEAR(counts[2], N * p * p, 2) << "population " << population;
        }
    }
    // Allele frequencies and D in generation 0 are those configured, up to the rounding of the
    // four block counts to whole ids: each count is off by at most 1/2, so a frequency by at
    // most 1/n and D = p11 - p1 p2 by at most 0.5/n + (p1 + p2)/n + 1/n^2 < 1.5/n.
    const auto D = table(run.read("ld_chr1_pos3000_chr1_pos4000.txt"));
    const auto p1 = table(run.read("allele_frequencies_chr1_pos3000.txt"));
    const auto p2 = table(run.read("allele_frequencies_chr1_pos4000.txt"));
    ASSERT_EQ(D.size(), 1u);
    for (size_t population = 0; population < 2; ++population) {
        EXPECT_NEAR(D[0].at(population), 0.05, 1.5 / n);
        EXPECT_NEAR(p1[0].at(population), 0.3, 1 / n);
        EXPECT_NEAR(p2[0].at(population), 0.6, 1 / n);
    }
}

TEST(TheoryTest, RandomLociSpreadOverChromosomesByLength) {
    const TheoryRun run = run_theory("random_loci.txt");
    ASSERT_TRUE(succeeded(run));
    // The QTL file lists the drawn loci in drawing order: id, chromosome, position, effects.
    const std::vector<std::string> lines = lines_of(run.read("qt_independent_loci.qtl.txt"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "# id chromosome position e0 e1 e2");
    const double lengths[3] = {1e6, 2e6, 3e6};
    std::vector<double> positions[3];
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream is(lines[i]);
        std::string id;
        unsigned long long chromosome = 0, position = 0;
        ASSERT_TRUE(is >> id >> chromosome >> position) << lines[i];
        EXPECT_EQ(id, "random_loci[" + std::to_string(i - 1) + "]");
        ASSERT_GE(chromosome, 1u);
        ASSERT_LE(chromosome, 3u);
        EXPECT_LE(position, lengths[chromosome - 1]);
        positions[chromosome - 1].push_back(static_cast<double>(position));
    }
    const double total =
        static_cast<double>(positions[0].size() + positions[1].size() + positions[2].size());
    ASSERT_EQ(total, 3000);
    for (int j = 0; j < 3; ++j) {
        // Multinomial share of a chromosome, length / genome length: 4 standard errors.
        const double share = lengths[j] / 6e6;
        const std::string chromosome = "chromosome " + std::to_string(j + 1);
        expect_close("random loci: share on " + chromosome, positions[j].size() / total, share,
                     4 * std::sqrt(share * (1 - share) / total));
        // Uniform within the chromosome: mean length / 2, standard error
        // length / sqrt(12 count); 4 standard errors.
        expect_close("random loci: mean position on " + chromosome, mean(positions[j]),
                     lengths[j] / 2, 4 * lengths[j] / std::sqrt(12 * positions[j].size()));
    }
}

// ---- haplotypes ----

TEST(TheoryTest, HaplotypeFrequenciesSumToOneAndDiversityNeverGrows) {
    const TheoryRun run = run_theory("haplotypes.txt");
    ASSERT_TRUE(succeeded(run));
    for (int population = 1; population <= 2; ++population) {
        const std::string pop = "_pop" + std::to_string(population) + ".txt";
        for (const std::string report : {"gen0", "gen10", "gen20", "gen30", "final"}) {
            const auto rows = table(run.read("haplotype_frequencies_chr1_" + report + pop));
            ASSERT_EQ(rows.size(), 10u) << report;
            for (size_t x = 0; x < rows.size(); ++x) {
                ASSERT_EQ(rows[x].size(), 7u);
                EXPECT_EQ(rows[x][0], 10000.0 * x);
                double sum = 0;
                for (size_t g = 1; g < 7; ++g)
                    sum += rows[x][g];
                // Six values of six significant digits: the sum is 1 within 6 * 5e-7.
                EXPECT_NEAR(sum, 1, 3e-6) << report << " position " << rows[x][0];
                if (report != "gen0")
                    continue;
                // Founders: a third of the haplotypes in each of the population's own groups.
                for (size_t g = 1; g < 7; ++g) {
                    const double expected = (g - 1) / 3 == population - 1u ? 1 / 3.0 : 0;
                    EXPECT_NEAR(rows[x][g], expected, 1e-6);
                }
            }
        }

        const auto diversity = table(run.read("haplotype_diversity_chr1" + pop));
        ASSERT_EQ(diversity.size(), 31u);
        for (double count : diversity[0])
            EXPECT_EQ(count, 60); // the 2N founder haplotypes
        for (size_t t = 1; t < diversity.size(); ++t)
            for (size_t x = 0; x < diversity[t].size(); ++x)
                EXPECT_LE(diversity[t][x], diversity[t - 1][x]) << "generation " << t;
        // The last diversity line and the final frequencies agree with the founder ids of the
        // final population (the frequencies to their six digits).
        const Dump dump = parse_dump(run.read("population_final" + pop));
        ASSERT_EQ(dump.chromosomes.size(), 30u);
        const auto final_frequencies = table(run.read("haplotype_frequencies_chr1_final" + pop));
        for (size_t x = 0; x < 10; ++x) {
            std::set<uint64_t> ids;
            std::vector<double> groups(6, 0);
            for (const std::vector<Chunks> &organism : dump.chromosomes) {
                for (const Chunks &chromosome : organism) {
                    ids.insert(id_at(chromosome, 10000 * x));
                    groups.at(id_at(chromosome, 10000 * x) / 20) += 1 / 60.0;
                }
            }
            EXPECT_EQ(diversity[30].at(x), static_cast<double>(ids.size())) << "position " << x;
            for (size_t g = 0; g < 6; ++g)
                EXPECT_NEAR(final_frequencies[x].at(g + 1), groups[g], 5e-7) << "position " << x;
        }
        EXPECT_LT(diversity[30][0], 30); // drift has removed haplotypes
    }
}

} // namespace

TEST(TheoryTest, AdmixtureTractsHaveThePulseModelsMeanLength) {
    // The shipped admixture example: a pulse that gives population 2 a share m of source 1,
    // then t = 20 generations of random mating over chromosomes of L = 1 Morgan. A chromosome
    // carries m L of source 1 in m + m (1 - m) t L tracts on average (one at its start with
    // chance m, one at every junction into source 1), so their mean length is
    // L / ((1 - m) t L + 1), with m the share the samples carry.
    std::ifstream is(std::string(VARSK_SOURCE_DIR) + "/examples/admixture/pulse.txt");
    std::stringstream configuration;
    configuration << is.rdbuf();
    std::vector<double> ratios;
    for (const char *seed : {"seed=1", "seed=2", "seed=3", "seed=4"}) {
        auto sandbox = std::make_shared<e2e::Sandbox>();
        fs::create_directories(sandbox->directory() / "examples/admixture");
        fs::copy_file(std::string(VARSK_SOURCE_DIR) + "/examples/admixture/panel.vcf.gz",
                      sandbox->directory() / "examples/admixture/panel.vcf.gz");
        const TheoryRun run{e2e::run_configuration(sandbox, configuration.str(),
                                                   {"output_directory=out", seed, "threads=1"})};
        ASSERT_TRUE(succeeded(run));
        double length = 0;
        double tracts = 0;
        const std::vector<std::string> lines = lines_of(run.read("ancestry_pop2.txt"));
        for (size_t i = 1; i < lines.size(); ++i) {
            std::istringstream fields(lines[i]);
            std::string sample;
            std::string chromosome;
            double haplotype = 0, start = 0, end = 0, source = 0;
            fields >> sample >> haplotype >> chromosome >> start >> end >> source;
            if (source == 1) {
                length += (end - start) / 1e6; // Morgans
                ++tracts;
            }
        }
        double share = 0;
        const std::vector<std::string> global = lines_of(run.read("ancestry_global_pop2.txt"));
        ASSERT_EQ(global.size(), 101u);
        for (size_t i = 1; i < global.size(); ++i) {
            std::istringstream fields(global[i]);
            std::string sample;
            double from_source_1 = 0;
            fields >> sample >> from_source_1;
            share += from_source_1 / 100;
        }
        ratios.push_back((length / tracts) * ((1 - share) * 20 + 1));
    }
    double mean = 0, variance = 0;
    for (double ratio : ratios)
        mean += ratio / 4;
    for (double ratio : ratios)
        variance += (ratio - mean) * (ratio - mean) / 3;
    const double standard_error = std::sqrt(variance / 4);
    // The ratio of observed to expected mean length varies by about 1.5% between seeds (drift
    // of the junctions of 500 organisms), so four seeds give a standard error near 0.8%; the
    // model leaves out the drift of the share between generations and the ties among the
    // founders of one source, which lengthen the tracts by a few percent. Bound: 4 standard
    // errors plus 6% for the model.
    EXPECT_NEAR(mean, 1.0, 4 * standard_error + 0.06) << "standard error " << standard_error;
    EXPECT_LT(standard_error, 0.03);
}
