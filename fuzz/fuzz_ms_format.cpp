// ms samples: the reader on its own (every replicate of the text), and the file-based
// variant indicator that takes the founders' alleles from the first sample.

#include "FuzzSupport.hpp"

#include "genome/Locus.hpp"
#include "variants/MSFormat.hpp"
#include "variants/VariantIndicatorRandom.hpp"

#include <memory>
#include <sstream>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input = fuzz::text(data, size);
    try {
        std::istringstream in(input);
        // At most four replicates are read, and good() ends the loop sooner once the stream has
        // reached its end or failed.
        for (int replicate = 0; replicate < 4 && in.good(); ++replicate) {
            MSFormat ms;
            in >> ms;
            for (const std::string &sequence : ms.sequences)
                fuzz::require(!sequence.empty(), "an empty haplotype was read");
        }
    } catch (const std::exception &) {
    }

    const std::string path = fuzz::write_input_file(input, ".ms");
    try {
        Configurable::Registry registry;
        auto loci = std::make_shared<LocusList>("loci");
        Parameters list_parameters;
        // One parse call per locus: Parameters keeps several values under the same name, so the
        // list gets three loci, two on chromosome 1 and one on chromosome 2.
        list_parameters.parse("chromosome:position = 1 10");
        list_parameters.parse("chromosome:position = 1 20");
        list_parameters.parse("chromosome:position = 2 5");
        loci->configure(list_parameters, registry);
        // The list is registered by hand, before the indicator is configured, because the "loci =
        // loci" parameter refers to it by this id.
        registry.registry["loci"] = loci;

        Parameters parameters;
        parameters.parse("msfile = " + path);
        parameters.parse("loci = loci");
        VariantIndicator_File indicator("vi");
        indicator.configure(parameters, registry);
        // Valid ids run from 0 to haplotypes - 1, and the loop below goes one further. With 4
        // sequences, ids 0 to 3 must give an allele and id 4 may throw.
        const size_t haplotypes = indicator.ms()->sequences.size();
        for (const Locus &locus : *loci)
            for (unsigned int id = 0; id <= haplotypes; ++id) {
                try {
                    fuzz::require(indicator(id, locus) <= 7, "allele beyond the genotype byte");
                } catch (const std::runtime_error &) {
                    // A refusal is accepted only for the id one past the end; for a smaller id it
                    // fails the check.
                    fuzz::require(id == haplotypes, "a haplotype id in range was refused");
                }
            }
    } catch (const std::exception &) {
    }
    return 0;
}
