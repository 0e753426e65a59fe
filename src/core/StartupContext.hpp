#ifndef VARSK_CORE_STARTUPCONTEXT_HPP
#define VARSK_CORE_STARTUPCONTEXT_HPP

// What a configured object may read about its run when the run starts
// (Configurable::initialize): where results go, the shape of the demography, whether the run
// mutates and which traits it computes. Start-up fills it from the finished configuration.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct StartupContext {
    /// One population of generation 0: its founders carry the haplotype ids id_offset to
    /// id_offset + 2 * population_size - 1.
    struct FounderPopulation {
        uint64_t population_size = 0;
        uint32_t id_offset = 0;
    };

    /// The run's population config generator, as far as other objects read it.
    struct Demography {
        std::string class_name;        ///< the generator's keyword, for messages
        std::string id;                ///< the generator's object id, for messages
        uint64_t generation_count = 0; ///< index of the last generation
        uint64_t population_count = 0; ///< populations in every generation
        uint64_t chromosome_pair_count = 0;
        std::vector<uint32_t> chromosome_lengths; ///< empty when the generator gives none
        /// Asks the generator for generation 0 at every call (so a call can throw its
        /// errors); empty when nothing answers.
        std::function<std::vector<FounderPopulation>()> founder_populations;
    };

    std::string output_directory; ///< empty: no start-up files are written
    /// Empty when the run has no population config generator.
    std::optional<Demography> population_config_generator;
    bool mutates = false; ///< the run has a mutation generator
    /// The ids of the traits the run computes, in the order it computes them, as far as they
    /// are known when the object is initialized.
    std::vector<std::string> quantitative_trait_ids;
    /// With founders from a panel (VariantIndicator_VCF): the names of its contigs in
    /// chromosome-pair order, and of the samples whose haplotypes founder ids 2i and 2i + 1
    /// carry, in founder order. Empty otherwise.
    std::vector<std::string> panel_contig_names;
    std::vector<std::string> panel_sample_names;
};

#endif
