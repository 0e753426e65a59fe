/*
 * Implements four crossover models: none, at most one, a Poisson number, and a dispatcher that
 * hands each chromosome pair to another generator. In the first three, draw_positions does the
 * work, and append_positions calls it with a default-constructed stream. Setup runs from
 * configure, which reads parameters, to initialize, which fetches chromosome lengths from the
 * startup context; the models that need lengths cannot draw usefully before that. A drawn list is
 * an optional leading 0, which starts the gamete on the second homolog, followed by the
 * crossovers.
 */
#include "recombination/RecombinationPositionGeneratorImplementation.hpp"

#include "core/NumberText.hpp"
#include "core/StartupContext.hpp"
#include "core/ValueText.hpp"
#include "recombination/PositionDraw.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace {

// Returns a reference into the context after checking that the generator is there, since
// dereferencing a missing one would be undefined. The caller passes its own class name so that the
// error names the model that needed it.
const StartupContext::Demography &population_config_generator(const StartupContext &context,
                                                              const std::string &class_name) {
    if (!context.population_config_generator)
        throw std::runtime_error("[" + class_name + "] No population config generator.");
    return *context.population_config_generator;
}

// The most crossovers per meiosis a count can stand for.
const double largest_rate = 2e9;

void check_rate(double rate) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused along with negative and infinite rates. Both 0 and largest_rate itself pass.
    if (!(rate >= 0 && rate <= largest_rate)) {
        std::ostringstream os;
        os << "[RecombinationPositionGenerator_Uniform] Invalid rate: " << rate;
        throw std::runtime_error(os.str());
    }
}

// Whether a Poisson count of mean rate would exceed length in more than a rare meiosis: when
// the mean plus five standard deviations does. A count beyond the length that is drawn anyway
// ends the run at that meiosis.
bool may_exceed(double rate, uint64_t length) {
    // A Poisson count has variance equal to its mean, hence the square root. With rate 100 the
    // bound is 100 + 5 * 10 = 150, so a length of 150 is accepted and 149 is refused.
    return rate + 5 * std::sqrt(rate) > static_cast<double>(length);
}

} // namespace

// ---- Trivial ----

std::vector<uint32_t> RecombinationPositionGenerator_Trivial::get_positions(uint64_t) const {
    // Takes one draw with the same threshold as draw_positions; the two must stay alike, because
    // callers may use either and expect the same list.
    if (Random::uniform_01() >= 0.5)
        return {0};
    return {};
}

void RecombinationPositionGenerator_Trivial::append_positions(
    uint64_t chromosome_pair_index, std::vector<uint32_t> &positions) const {
    Random::RandomStream single;
    draw_positions(chromosome_pair_index, positions, single);
}

void RecombinationPositionGenerator_Trivial::draw_positions(uint64_t,
                                                            std::vector<uint32_t> &positions,
                                                            Random::RandomStream &stream) const {
    if (stream.uniform_01() >= 0.5) // one draw: no loop to compile per kind of stream
        positions.push_back(0);
}

// ---- SingleCrossover ----

void RecombinationPositionGenerator_SingleCrossover::initialize(const StartupContext &context) {
    // Copies the lengths, so drawing does not depend on the context staying alive. Until this has
    // run the list is empty and draw_positions refuses every index.
    chromosome_lengths_ = population_config_generator(context, class_name()).chromosome_lengths;
}

std::vector<uint32_t> RecombinationPositionGenerator_SingleCrossover::get_positions(
    uint64_t chromosome_pair_index) const {
    std::vector<uint32_t> positions;
    // A meiosis yields at most the start marker and one crossover.
    positions.reserve(2);
    append_positions(chromosome_pair_index, positions);
    return positions;
}

void RecombinationPositionGenerator_SingleCrossover::append_positions(
    uint64_t chromosome_pair_index, std::vector<uint32_t> &positions) const {
    Random::RandomStream single;
    draw_positions(chromosome_pair_index, positions, single);
}

void RecombinationPositionGenerator_SingleCrossover::draw_positions(
    uint64_t chromosome_pair_index, std::vector<uint32_t> &positions,
    Random::RandomStream &stream) const {
    if (chromosome_pair_index >= chromosome_lengths_.size())
        throw std::runtime_error(
            "[RecombinationPositionGenerator_SingleCrossover] Invalid chromosome_pair_index.");
    const uint32_t length = chromosome_lengths_[chromosome_pair_index];
    stream.visit([&](auto &draws) {
        // Two separate draws decide the start and the crossover, so each of the four combinations
        // has chance one quarter. Draws of 0.7 then 0.3 give 0 followed by a position, while 0.2
        // then 0.8 give nothing. The position itself costs a further draw only when there is a
        // crossover, and swapping these steps would change the results of a given seed.
        if (draws.uniform_01() >= 0.5)
            positions.push_back(0);
        if (draws.uniform_01() < 0.5)
            positions.push_back(recombination_detail::draw_position(draws, 0, length));
    });
}

// ---- Uniform ----

RecombinationPositionGenerator_Uniform::ChromosomeInfo::ChromosomeInfo(uint64_t length, double rate)
    : length(length), rate(rate), crossovers(rate) {}

// Writes the short "rate" form when every chromosome uses rate_, and the full list otherwise.
// Configured rates "2 2" with rate_ left at 1 are therefore written as "rates", because the
// comparison is with rate_ and not among the entries. With no entries yet, "rate" is written.
Parameters RecombinationPositionGenerator_Uniform::parameters() const {
    Parameters result;
    bool all_equal = true;
    std::vector<double> rates;
    for (const ChromosomeInfo &info : chromosome_infos_) {
        rates.push_back(info.rate);
        all_equal = all_equal && info.rate == rate_;
    }
    if (all_equal)
        result.insert_name_value("rate", rate_);
    else
        result.insert_name_value("rates", exact_number::list_text(rates));
    return result;
}

void RecombinationPositionGenerator_Uniform::configure(const Parameters &parameters,
                                                       const Registry &) {
    rate_ = parameters.value<double>("rate", 1.0);
    check_rate(rate_);
    chromosome_infos_.clear();
    // Affects only the wording of the error in initialize, which names the parameter the user
    // gave.
    rates_given_ = parameters.count("rates") > 0;
    if (parameters.count("rates")) {
        for (double rate : parameters.value_vector<double>("rates")) {
            check_rate(rate);
            // The length is not known yet, so 0 holds its place until initialize. The Poisson
            // sampler is built here from the rate and is not rebuilt later.
            chromosome_infos_.emplace_back(0, rate);
        }
    }
}

void RecombinationPositionGenerator_Uniform::initialize(const StartupContext &context) {
    const StartupContext::Demography &generator =
        population_config_generator(context, class_name());
    const std::vector<uint32_t> &lengths = generator.chromosome_lengths;
    if (lengths.size() != generator.chromosome_pair_count)
        throw std::runtime_error("[RecombinationPositionGenerator_Uniform] Number of "
                                 "chromosome_lengths doesn't match chromosome_pair_count in " +
                                 generator.class_name + " " + generator.id);
    // Without per-chromosome rates, every chromosome gets an entry with the common rate. This has
    // to wait until here because the number of chromosomes comes from the context.
    if (chromosome_infos_.empty())
        for (size_t i = 0; i < lengths.size(); ++i)
            chromosome_infos_.emplace_back(0, rate_);
    // Entries just filled in from rate_ match by construction, so this catches lists that were
    // given beforehand with another size.
    if (chromosome_infos_.size() != lengths.size())
        throw std::runtime_error("[RecombinationPositionGenerator_Uniform] Number of rates "
                                 "doesn't match number of chromosomes.");
    for (size_t i = 0; i < lengths.size(); ++i) {
        // Needs its own test: with rate 0 and length 0, may_exceed compares 0 > 0 and would let
        // the chromosome through.
        if (lengths[i] == 0)
            throw std::runtime_error(
                "[RecombinationPositionGenerator_Uniform] Chromosome length must be nonzero.");
        // Only the length changes; the sampler depends on the rate alone and stays valid.
        chromosome_infos_[i].length = lengths[i];
        if (may_exceed(chromosome_infos_[i].rate, lengths[i])) {
            std::ostringstream message;
            message << "[RecombinationPositionGenerator_Uniform] " << object_id() << ": "
                    << (rates_given_ ? "rates" : "rate") << " " << chromosome_infos_[i].rate
                    << " crossovers per meiosis is too many for chromosome " << i + 1
                    << " of length " << lengths[i]
                    << ": meioses would draw more crossovers than it has positions; give a "
                       "rate well below the chromosome length.";
            throw std::runtime_error(message.str());
        }
    }
}

std::vector<uint32_t>
RecombinationPositionGenerator_Uniform::get_positions(uint64_t chromosome_pair_index) const {
    std::vector<uint32_t> positions;
    append_positions(chromosome_pair_index, positions);
    return positions;
}

void RecombinationPositionGenerator_Uniform::append_positions(
    uint64_t chromosome_pair_index, std::vector<uint32_t> &positions) const {
    Random::RandomStream single;
    draw_positions(chromosome_pair_index, positions, single);
}

void RecombinationPositionGenerator_Uniform::draw_positions(uint64_t chromosome_pair_index,
                                                            std::vector<uint32_t> &positions,
                                                            Random::RandomStream &stream) const {
    if (chromosome_pair_index >= chromosome_infos_.size())
        throw std::runtime_error(
            "[RecombinationPositionGenerator_Uniform] Invalid chromosome_pair_index.");
    const ChromosomeInfo &info = chromosome_infos_[chromosome_pair_index];
    // The draws come in a fixed order: count, start marker, then positions. The lambda returns the
    // index just past the marker, which the clean-up below needs, since positions may already hold
    // lists of earlier meioses.
    const size_t first = stream.visit([&](auto &draws) {
        const uint64_t count = static_cast<uint64_t>(info.crossovers.draw(draws));
        // Distinct positions cannot outnumber the length, so the draw stops here, before anything
        // has been appended. A count equal to the length is still possible and takes every
        // position.
        if (count > info.length) {
            std::ostringstream message;
            message << "[RecombinationPositionGenerator_Uniform] " << object_id() << ": " << count
                    << " crossovers drawn for chromosome " << chromosome_pair_index + 1
                    << " of length " << info.length << " (rate " << info.rate
                    << "), more than its positions.";
            throw std::runtime_error(message.str());
        }
        if (draws.uniform_01() >= 0.5)
            positions.push_back(0);
        // The indices are drawn straight behind the start marker, sorted.
        const size_t start = positions.size();
        Random::append_random_indices_without_replacement(draws, info.length, count, positions);
        return start;
    });
    // A crossover drawn at 0 (the smallest, so the first) is dropped rather than read as the
    // start marker.
    if (positions.size() > first && positions[first] == 0)
        positions.erase(positions.begin() + static_cast<std::ptrdiff_t>(first));
}

// ---- Composite ----

RecombinationPositionGenerator_Composite::RecombinationPositionGenerator_Composite(
    const std::string &id)
    : RecombinationPositionGenerator(id),
      default_generator_(std::make_shared<RecombinationPositionGenerator_Trivial>(
          "id_rpg_composite_default_trivial")) {}

// Keys are pair indices from 0 while the text counts from 1, so key 2 is written as chromosome
// "3". The map keeps its keys sorted, so entries come out in chromosome order whatever order they
// were given in.
Parameters RecombinationPositionGenerator_Composite::parameters() const {
    Parameters result;
    result.insert_name_value("default_recombination_position_generator",
                             default_generator_->object_id());
    for (const auto &entry : generators_)
        result.insert_name_value("chromosome:recombination_position_generator",
                                 std::to_string(entry.first + 1) + " " + entry.second->object_id());
    return result;
}

void RecombinationPositionGenerator_Composite::configure(const Parameters &parameters,
                                                         const Registry &registry) {
    // When the parameter is absent the present default stays, which after construction is the
    // trivial generator. The per-chromosome entries below are instead rebuilt from scratch.
    if (parameters.count("default_recombination_position_generator"))
        default_generator_ = registry.get<RecombinationPositionGenerator>(
            parameters.value<std::string>("default_recombination_position_generator"));
    generators_.clear();
    for (const std::string &value :
         parameters.values("chromosome:recombination_position_generator")) {
        const std::vector<std::string> words = value_text::words(value);
        // Digits only: a stream read would turn "-1" into the largest 64-bit number.
        uint64_t chromosome = 0;
        // The empty test comes first so that words[0] is read only when it exists. Chromosome 0 is
        // refused because subtracting 1 from it would wrap round to the largest 64-bit key.
        if (words.empty() || !value_text::read_unsigned(words[0], chromosome) || chromosome == 0)
            throw std::runtime_error(
                "[RecombinationPositionGenerator_Composite] Invalid chromosome " +
                (words.empty() ? std::string("0") : words[0]) + ".");
        const std::string id = words.size() > 1 ? words[1] : std::string();
        // Refused because the assignment below would otherwise silently replace the earlier
        // generator.
        if (generators_.count(chromosome - 1))
            throw std::runtime_error(
                "[RecombinationPositionGenerator_Composite] Duplicate chromosome specification.");
        generators_[chromosome - 1] = registry.get<RecombinationPositionGenerator>(id);
    }
}

void RecombinationPositionGenerator_Composite::write_child_configurations(
    std::ostream &os, std::set<std::string> &ids_written) const {
    default_generator_->write_configuration(os, ids_written);
    for (const auto &entry : generators_)
        entry.second->write_configuration(os, ids_written);
}

std::vector<uint32_t>
RecombinationPositionGenerator_Composite::get_positions(uint64_t chromosome_pair_index) const {
    // The pair index is passed on unchanged, so a member generator looks up its own lengths or
    // rates by the chromosome's place in the whole genome, not among those assigned to it.
    auto it = generators_.find(chromosome_pair_index);
    if (it != generators_.end())
        return it->second->get_positions(chromosome_pair_index);
    return default_generator_->get_positions(chromosome_pair_index);
}

void RecombinationPositionGenerator_Composite::append_positions(
    uint64_t chromosome_pair_index, std::vector<uint32_t> &positions) const {
    auto it = generators_.find(chromosome_pair_index);
    if (it != generators_.end())
        it->second->append_positions(chromosome_pair_index, positions);
    else
        default_generator_->append_positions(chromosome_pair_index, positions);
}

// Forwards the caller's stream itself, so whether a per-child stream is accepted depends on the
// chosen member. Each of the three drawing methods calls its own counterpart, which keeps a
// member's override in use.
void RecombinationPositionGenerator_Composite::draw_positions(uint64_t chromosome_pair_index,
                                                              std::vector<uint32_t> &positions,
                                                              Random::RandomStream &stream) const {
    auto it = generators_.find(chromosome_pair_index);
    if (it != generators_.end())
        it->second->draw_positions(chromosome_pair_index, positions, stream);
    else
        default_generator_->draw_positions(chromosome_pair_index, positions, stream);
}
