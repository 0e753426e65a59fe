// One population config line after the other, as the file-driven demography reads them.

#include "FuzzSupport.hpp"

#include "population/Population.hpp"

#include <sstream>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::istringstream in(fuzz::text(data, size));
    try {
        Population::Config config;
        while (in >> config) {
            // A config written out reads back equal.
            std::ostringstream written;
            written << config;
            std::istringstream written_in(written.str());
            Population::Config reread;
            fuzz::require(static_cast<bool>(written_in >> reread), "written config unreadable");
            std::ostringstream rewritten;
            rewritten << reread;
            fuzz::require(rewritten.str() == written.str(),
                          "config text does not read back the same");
            config = Population::Config();
        }
    } catch (const std::exception &) {
    }
    return 0;
}
