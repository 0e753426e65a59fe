// Chunk and chromosome text: a stream of chromosomes read one after the other, as the
// population dump reader does, and the chunk lookups on what was read.

#include <algorithm>
#include "FuzzSupport.hpp"

#include "genome/Chromosome.hpp"

#include <sstream>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // What the previous inputs made is released by now; a long run keeps only one input's.
    Chromosome::collect_garbage();
    const std::string input = fuzz::text(data, size);
    try {
        std::istringstream in(input);
        HaplotypeChunk chunk;
        while (in >> chunk) {
        }
    } catch (const std::exception &) {
    }

    try {
        std::istringstream in(input);
        Chromosome chromosome;
        while (in >> chromosome) {
            std::ostringstream written;
            written << chromosome;
            std::istringstream written_in(written.str());
            Chromosome reread;
            fuzz::require(static_cast<bool>(written_in >> reread), "written chromosome unreadable");
            fuzz::require(reread == chromosome, "chromosome text does not read back the same");

            const HaplotypeChunks chunks = chromosome.haplotype_chunks();
            if (chunks.empty())
                continue;
            for (const HaplotypeChunk &c : chunks) {
                for (uint32_t position : {c.position, c.position + 1, c.position - 1}) {
                    try {
                        const HaplotypeChunk found = chromosome.find_haplotype_chunk(position);
                        fuzz::require(std::find(chunks.begin(), chunks.end(), found) !=
                                          chunks.end(),
                                      "find_haplotype_chunk gives a chunk the chromosome lacks");
                    } catch (const std::exception &) {
                    }
                    try {
                        HaplotypeChunks extracted;
                        chromosome.extract_haplotype_chunks(position, position + 100, extracted);
                    } catch (const std::exception &) {
                    }
                }
            }
        }
    } catch (const std::exception &) {
    }
    return 0;
}
