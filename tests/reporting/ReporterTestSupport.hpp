#ifndef VARSK_TESTS_REPORTING_REPORTERTESTSUPPORT_HPP
#define VARSK_TESTS_REPORTING_REPORTERTESTSUPPORT_HPP

// Fixtures shared by the reporter tests: a fresh output directory per test, hand-built
// population data, and minimal stand-ins for the objects reporters read from (with the
// helpers all unit tests share).

#include "core/StartupContext.hpp"
#include "population/Population.hpp"
#include "population/PopulationData.hpp"
#include "support/TestSupport.hpp"
#include "traits/QuantitativeTrait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace reporter_test {

namespace fs = std::filesystem;

using test_support::error_of;
using test_support::parameters_from;
using test_support::SizedPopulation;

/// A new empty directory, removed with everything in it at the end of the test.
class OutputDirectory {
public:
    OutputDirectory() { context_.output_directory = temporary_.path().string(); }

    const fs::path &path() const { return temporary_.path(); }
    /// A start-up context whose output directory is this directory.
    StartupContext &context() { return context_; }

    /// The whole content of a file of the directory ("<missing>" when there is none).
    std::string read(const std::string &file_name) const {
        std::ifstream is(path() / file_name);
        if (!is)
            return "<missing>";
        std::ostringstream content;
        content << is.rdbuf();
        return content.str();
    }

    /// The file names in the directory, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    test_support::TemporaryDirectory temporary_{false};
    StartupContext context_;
};

/// The lines of a text, without their line ends.
inline std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream is(text);
    std::string line;
    while (std::getline(is, line))
        lines.push_back(line);
    return lines;
}

/// A number as default ostream formatting writes it.
inline std::string printed(double value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

/// Genotypes from (first allele, second allele) pairs, one per organism.
inline std::vector<Genotype> genotypes(const std::vector<std::pair<int, int>> &alleles) {
    std::vector<Genotype> result;
    for (const auto &[first, second] : alleles)
        result.push_back(
            genotype_make_pair(static_cast<unsigned>(first), static_cast<unsigned>(second)));
    return result;
}

/// Genotypes of organism_count organisms with allele 1 on the first `ones` chromosomes
/// (first chromosomes first): allele frequency ones / (2 organism_count).
inline std::vector<Genotype> genotypes_with_ones(size_t organism_count, size_t ones) {
    std::vector<Genotype> result;
    for (size_t i = 0; i < organism_count; ++i)
        result.push_back(genotype_make_pair(i < ones ? 1 : 0, organism_count + i < ones ? 1 : 0));
    return result;
}

using Values = std::vector<double>;

/// Population data with genotypes at some loci and trait values under some ids.
inline PopulationDataPtr make_data(uint64_t population_size,
                                   const std::map<Locus, std::vector<Genotype>> &genotype_columns,
                                   const std::map<std::string, Values> &traits = {}) {
    PopulationDataPtr data = test_support::population_data(population_size);
    for (const auto &[locus, column] : genotype_columns)
        test_support::set_genotypes(data, locus, column);
    for (const auto &[id, values] : traits)
        test_support::set_values(data, id, values);
    return data;
}

/// A trait that only declares loci.
class LociTrait : public QuantitativeTrait {
public:
    LociTrait(const std::string &id, const Loci &loci) : QuantitativeTrait(id) { loci_ = loci; }
    std::string class_name() const override { return "LociTrait"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
};

/// A demography that only has a generation count.
inline StartupContext::Demography counting_demography(uint64_t generation_count) {
    StartupContext::Demography demography;
    demography.class_name = "TestDemography";
    demography.id = "pcg";
    demography.generation_count = generation_count;
    return demography;
}

} // namespace reporter_test

#endif
