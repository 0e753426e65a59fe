// Generation blocks of population configs: the population config file format.

#include "FuzzSupport.hpp"

#include "population/Population.hpp"

#include <sstream>
#include <stdexcept>
#include <vector>

// Input that parses is written, read again and written again, and the two written texts are
// compared. The input itself is not compared, so its layout may differ from the writer's.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::istringstream in(fuzz::text(data, size));
    try {
        std::vector<std::vector<Population::Config>> generations;
        in >> generations;

        std::ostringstream written;
        written << generations;
        std::istringstream written_in(written.str());
        std::vector<std::vector<Population::Config>> reread;
        written_in >> reread;
        std::ostringstream rewritten;
        rewritten << reread;
        // Texts are compared instead of the parsed generations, so a difference counts only if it
        // shows in the output.
        fuzz::require(rewritten.str() == written.str(),
                      "generation blocks do not read back the same");
    } catch (const std::exception &) {
    }
    return 0;
}
