#ifndef VARSK_TESTS_SUPPORT_TESTSUPPORT_HPP
#define VARSK_TESTS_SUPPORT_TESTSUPPORT_HPP

// Helpers shared by the unit tests: a fresh temporary working directory, the capture of what a
// piece of code writes to standard output or standard error, the text of the error a call
// throws, parameter blocks from configuration lines, start-up contexts of a given demography,
// hand-built population data, a population that only has a size, and a recombination generator
// with fixed crossover positions.

#include "core/Parameters.hpp"
#include "core/StartupContext.hpp"
#include "genome/Locus.hpp"
#include "population/Population.hpp"
#include "population/PopulationData.hpp"
#include "recombination/RecombinationPositionGenerator.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace test_support {

/// A new empty directory under the system's temporary directory, its name starting with stem.
inline std::filesystem::path make_temporary_directory(const std::string &stem = "varsk_test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "_XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("[make_temporary_directory] Unable to create a directory like " +
                                 pattern);
    return pattern;
}

/// Writes text to the file, creating the directories above it; a failed write is an error.
inline void write_file(const std::filesystem::path &file, const std::string &text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream os(file, std::ios::binary);
    os << text;
    if (!os)
        throw std::runtime_error("[write_file] Unable to write " + file.string());
}

/// A new empty directory under the system's temporary directory, removed with its content on
/// destruction. With enter set it is also the working directory for the object's lifetime.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(bool enter = true) : path_(make_temporary_directory()) {
        if (enter) {
            previous_ = std::filesystem::current_path();
            std::filesystem::current_path(path_);
        }
    }
    ~TemporaryDirectory() {
        std::error_code error;
        if (!previous_.empty())
            std::filesystem::current_path(previous_, error);
        std::filesystem::remove_all(path_, error);
    }
    TemporaryDirectory(const TemporaryDirectory &) = delete;
    TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;

    const std::filesystem::path &path() const { return path_; }

    /// Writes text to the file at the path relative to the directory; returns the full path.
    std::filesystem::path write(const std::string &relative, const std::string &text) const {
        const std::filesystem::path file = path_ / relative;
        write_file(file, text);
        return file;
    }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

/// The whole content of a file, or an empty text when it cannot be read.
inline std::string read_file(const std::filesystem::path &path) {
    std::ifstream is(path, std::ios::binary);
    std::ostringstream os;
    os << is.rdbuf();
    return os.str();
}

/// Redirects a standard stream into a buffer while the object lives.
class StreamCapture {
public:
    explicit StreamCapture(std::ostream &stream) : stream_(stream), old_(stream.rdbuf()) {
        stream_.rdbuf(buffer_.rdbuf());
    }
    ~StreamCapture() { stream_.rdbuf(old_); }
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    std::string text() const { return buffer_.str(); }

private:
    std::ostream &stream_;
    std::streambuf *old_;
    std::ostringstream buffer_;
};

/// What error_of returns when the call throws nothing.
inline const std::string no_error = "<no error>";

/// The message of the runtime error the call throws, or no_error when it throws none.
template <typename F> std::string error_of(F &&call) {
    try {
        std::forward<F>(call)();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return no_error;
}

/// Parameters from configuration lines such as "population_size = 100".
inline Parameters parameters_from(const std::vector<std::string> &lines) {
    Parameters parameters;
    for (const std::string &line : lines)
        parameters.parse(line);
    return parameters;
}

/// Parameters from (name, value) items, values taken as they stand.
inline Parameters
parameters_with(std::initializer_list<std::pair<const char *, const char *>> items) {
    Parameters parameters;
    for (const auto &[name, value] : items)
        parameters.insert_name_value(name, std::string(value));
    return parameters;
}

/// A start-up context whose population config generator, "TestDemography pcg", has the given
/// genome; a test sets the other fields its object reads.
inline StartupContext context_with_genome(uint64_t chromosome_pair_count,
                                          std::vector<uint32_t> chromosome_lengths) {
    StartupContext context;
    StartupContext::Demography demography;
    demography.class_name = "TestDemography";
    demography.id = "pcg";
    demography.population_count = 1;
    demography.chromosome_pair_count = chromosome_pair_count;
    demography.chromosome_lengths = std::move(chromosome_lengths);
    context.population_config_generator = std::move(demography);
    return context;
}

/// A start-up context whose demography's generation 0 holds the given populations, one pair
/// of a pair count and a chromosome length.
inline StartupContext
context_with_founders(std::vector<StartupContext::FounderPopulation> founders) {
    StartupContext context = context_with_genome(1, {1000});
    context.population_config_generator->population_count = founders.size();
    context.population_config_generator->founder_populations = [founders] { return founders; };
    return context;
}

/// Empty data of a population of the given size, index and generation.
inline PopulationDataPtr population_data(uint64_t size, uint64_t population_index = 0,
                                         uint64_t generation = 0) {
    auto data = std::make_shared<PopulationData>();
    data->population_size = size;
    data->population_index = population_index;
    data->generation = generation;
    return data;
}

/// Sets the genotypes of the data at a locus, one per organism.
inline void set_genotypes(const PopulationDataPtr &data, const Locus &locus,
                          const std::vector<Genotype> &genotypes) {
    auto genotype_data = std::make_shared<GenotypeData>();
    genotype_data->genotypes = genotypes;
    (*data->genotypes)[locus] = genotype_data;
}

/// Sets the trait values of the data under an id, one per organism.
inline void set_values(const PopulationDataPtr &data, const std::string &id,
                       const std::vector<double> &values) {
    auto vector = std::make_shared<DataVector>();
    vector->assign(values.begin(), values.end());
    (*data->trait_values)[id] = vector;
}

/// A population that only has a size and a pair count: enough for code that reads no
/// chromosomes.
class SizedPopulation : public Population {
public:
    explicit SizedPopulation(uint64_t size, uint64_t chromosome_pair_count = 0) {
        population_size_ = size;
        chromosome_pair_count_ = chromosome_pair_count;
    }
    void allocate_memory() override {}
    ChromosomePairRangeIterator begin() override { return {nullptr, 0}; }
    ChromosomePairRangeIterator begin() const override { return {nullptr, 0}; }
    ChromosomePairRangeIterator end() override { return {nullptr, 0}; }
    ChromosomePairRangeIterator end() const override { return {nullptr, 0}; }
    ChromosomePairRange chromosome_pair_range(uint64_t) override { return {}; }
    ChromosomePairRange chromosome_pair_range(uint64_t) const override { return {}; }
};

/// Returns fixed crossover positions, one list per chromosome pair index (repeated when there
/// are fewer lists than pairs); draws nothing. With a log, records every call as the object id
/// followed by the pair index.
class FixedPositions : public RecombinationPositionGenerator {
public:
    explicit FixedPositions(std::vector<std::vector<uint32_t>> positions,
                            std::vector<std::string> *log = nullptr, const std::string &id = "g")
        : RecombinationPositionGenerator(id), positions_(std::move(positions)), log_(log) {}

    std::string class_name() const override { return "FixedPositions"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
    std::vector<uint32_t> get_positions(uint64_t chromosome_pair_index) const override {
        if (log_)
            log_->push_back(object_id() + std::to_string(chromosome_pair_index));
        return positions_.at(chromosome_pair_index % positions_.size());
    }

private:
    std::vector<std::vector<uint32_t>> positions_;
    std::vector<std::string> *log_;
};

} // namespace test_support

#endif
