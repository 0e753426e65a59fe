// Mating distribution text, and drawing entries from what was read.

#include "FuzzSupport.hpp"

#include "population/MatingDistribution.hpp"
#include "random/Random.hpp"

#include <sstream>
#include <stdexcept>

// Parses the same text twice, first as single entries and then as whole distributions. Each pass
// has its own stream, because the first leaves its stream used up or failed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input = fuzz::text(data, size);
    try {
        std::istringstream in(input);
        MatingDistribution::Entry entry;
        // The body is empty because the extraction in the condition is the whole test.
        while (in >> entry) {
        }
    } catch (const std::exception &) {
    }

    try {
        std::istringstream in(input);
        MatingDistribution distribution;
        while (in >> distribution) {
            // Text written once reads back as a distribution that writes the same text.
            std::ostringstream written;
            written << distribution;
            std::istringstream written_in(written.str());
            MatingDistribution reread;
            // The cast is needed because a stream converts to bool only explicitly, not when
            // passed as an argument.
            fuzz::require(static_cast<bool>(written_in >> reread),
                          "written distribution unreadable");
            std::ostringstream rewritten;
            rewritten << reread;
            fuzz::require(rewritten.str() == written.str(),
                          "distribution text does not read back the same");

            // With no entries there is nothing to draw, so only the round trip is checked before
            // the next distribution is read.
            if (distribution.entries().empty())
                continue;
            Random::seed(1);
            for (int draw = 0; draw < 8; ++draw) {
                const MatingDistribution::Entry &drawn = distribution.random();
                // Addresses are compared, not values: the reference must point into the entries
                // array itself. With 3 entries, data() + 0 to data() + 2 pass, and a copy or
                // data() + 3 fails.
                fuzz::require(&drawn >= distribution.entries().data() &&
                                  &drawn <
                                      distribution.entries().data() + distribution.entries().size(),
                              "random() returned no entry of the distribution");
            }
        }
    } catch (const std::exception &) {
    }
    return 0;
}
