#ifndef VARSK_RECOMBINATION_RECOMBINATIONPOSITIONGENERATORIMPLEMENTATION_HPP
#define VARSK_RECOMBINATION_RECOMBINATIONPOSITIONGENERATORIMPLEMENTATION_HPP

// The configurable crossover models. Each one starts the gamete on either homolog with chance
// one half (a leading position 0 selects the second) and then places its crossovers.

#include "random/PoissonSampler.hpp"
#include "recombination/RecombinationPositionGenerator.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

/// No crossovers: the gamete is a whole copy of one homolog, each with chance one half.
class RecombinationPositionGenerator_Trivial : public RecombinationPositionGenerator {
public:
    explicit RecombinationPositionGenerator_Trivial(const std::string &id)
        : RecombinationPositionGenerator(id) {}

    std::string class_name() const override { return "RecombinationPositionGenerator_Trivial"; }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
    std::vector<uint32_t> get_positions(uint64_t chromosome_pair_index) const override;
    void append_positions(uint64_t chromosome_pair_index,
                          std::vector<uint32_t> &positions) const override;
    void draw_positions(uint64_t chromosome_pair_index, std::vector<uint32_t> &positions,
                        Random::RandomStream &stream) const override;
};

/// With chance one half a single crossover, uniform over [0, length] of the chromosome; the
/// lengths come from the population config generator.
class RecombinationPositionGenerator_SingleCrossover : public RecombinationPositionGenerator {
public:
    explicit RecombinationPositionGenerator_SingleCrossover(const std::string &id)
        : RecombinationPositionGenerator(id) {}

    std::string class_name() const override {
        return "RecombinationPositionGenerator_SingleCrossover";
    }
    Parameters parameters() const override { return Parameters(); }
    void configure(const Parameters &, const Registry &) override {}
    void initialize(const StartupContext &context) override;
    std::vector<uint32_t> get_positions(uint64_t chromosome_pair_index) const override;
    void append_positions(uint64_t chromosome_pair_index,
                          std::vector<uint32_t> &positions) const override;
    void draw_positions(uint64_t chromosome_pair_index, std::vector<uint32_t> &positions,
                        Random::RandomStream &stream) const override;

private:
    std::vector<uint32_t> chromosome_lengths_; ///< one per chromosome pair, set at initialize
};

/// A Poisson number of crossovers per meiosis (mean "rate", or one mean per chromosome from
/// "rates"), at distinct positions drawn uniformly over the chromosome.
class RecombinationPositionGenerator_Uniform : public RecombinationPositionGenerator {
public:
    struct ChromosomeInfo {
        uint64_t length;                   ///< positions [0, length); 0 until initialize
        double rate;                       ///< mean crossovers per meiosis
        Random::PoissonSampler crossovers; ///< mean rate

        ChromosomeInfo(uint64_t length, double rate);
    };

    explicit RecombinationPositionGenerator_Uniform(const std::string &id,
                                                    const std::vector<ChromosomeInfo> &infos = {})
        : RecombinationPositionGenerator(id), chromosome_infos_(infos) {}

    std::string class_name() const override { return "RecombinationPositionGenerator_Uniform"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    void initialize(const StartupContext &context) override;
    std::vector<uint32_t> get_positions(uint64_t chromosome_pair_index) const override;
    void append_positions(uint64_t chromosome_pair_index,
                          std::vector<uint32_t> &positions) const override;
    void draw_positions(uint64_t chromosome_pair_index, std::vector<uint32_t> &positions,
                        Random::RandomStream &stream) const override;

    const std::vector<ChromosomeInfo> &chromosome_infos() const { return chromosome_infos_; }

private:
    double rate_ = 1.0;        ///< used for every chromosome when no "rates" are given
    bool rates_given_ = false; ///< whether the rates came from "rates"
    std::vector<ChromosomeInfo> chromosome_infos_;
};

/// Hands each chromosome pair to its own generator, or to the default one.
class RecombinationPositionGenerator_Composite : public RecombinationPositionGenerator {
public:
    explicit RecombinationPositionGenerator_Composite(const std::string &id);

    std::string class_name() const override { return "RecombinationPositionGenerator_Composite"; }
    Parameters parameters() const override;
    void configure(const Parameters &parameters, const Registry &registry) override;
    /// Writes the member generators, so that the echo declares them before this one.
    void write_child_configurations(std::ostream &os,
                                    std::set<std::string> &ids_written) const override;
    std::vector<uint32_t> get_positions(uint64_t chromosome_pair_index) const override;
    void append_positions(uint64_t chromosome_pair_index,
                          std::vector<uint32_t> &positions) const override;
    void draw_positions(uint64_t chromosome_pair_index, std::vector<uint32_t> &positions,
                        Random::RandomStream &stream) const override;

private:
    RecombinationPositionGeneratorPtr default_generator_;
    std::map<uint64_t, RecombinationPositionGeneratorPtr> generators_; ///< by pair index
};

#endif
