#ifndef VARSK_GENOME_CHROMOSOME_HPP
#define VARSK_GENOME_CHROMOSOME_HPP

// Chromosomes hold no alleles: a chromosome is a sorted list of chunks, each the first
// position of a stretch and the founder haplotype id the stretch descends from. A stretch
// runs to the next chunk's position; recombination splices chunk lists.

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

struct HaplotypeChunk {
    uint32_t position; ///< first position covered by the stretch
    uint32_t id;       ///< founder haplotype id of the stretch

    explicit HaplotypeChunk(uint32_t position = 0, uint32_t id = 0) : position(position), id(id) {}
};

inline bool operator<(const HaplotypeChunk& a, const HaplotypeChunk& b) {
    return a.position < b.position || (a.position == b.position && a.id < b.id);
}
inline bool operator>(const HaplotypeChunk& a, const HaplotypeChunk& b) { return b < a; }
inline bool operator==(const HaplotypeChunk& a, const HaplotypeChunk& b) {
    return a.position == b.position && a.id == b.id;
}
inline bool operator!=(const HaplotypeChunk& a, const HaplotypeChunk& b) { return !(a == b); }

/// Orders chunks by position alone.
struct ComparePosition {
    bool operator()(const HaplotypeChunk& a, const HaplotypeChunk& b) const {
        return a.position < b.position;
    }
};

/// "(position,id)".
std::ostream& operator<<(std::ostream& os, const HaplotypeChunk& chunk);
/// Reads "(position,id)"; a stream that ran dry fails silently, malformed text throws.
std::istream& operator>>(std::istream& is, HaplotypeChunk& chunk);

using HaplotypeChunks = std::vector<HaplotypeChunk>;

class Chromosome {
public:
    Chromosome() = default;
    /// A founder chromosome: the single chunk (0, id).
    explicit Chromosome(uint32_t id);
    explicit Chromosome(const HaplotypeChunks& chunks) : haplotype_chunks_(chunks) {}
    explicit Chromosome(HaplotypeChunks&& chunks) : haplotype_chunks_(std::move(chunks)) {}
    /// The recombinant of first and second: copying starts on first and switches source at
    /// every position (non-decreasing).
    Chromosome(const Chromosome& first, const Chromosome& second,
               const std::vector<uint32_t>& positions);

    const HaplotypeChunks& haplotype_chunks() const { return haplotype_chunks_; }
    HaplotypeChunks& haplotype_chunks() { return haplotype_chunks_; }

    /// The last chunk whose position is <= position, searching from index_begin.
    HaplotypeChunks::const_iterator find_haplotype_chunk(uint32_t position,
                                                         uint64_t index_begin = 0) const;
    HaplotypeChunks::iterator find_haplotype_chunk(uint32_t position, uint64_t index_begin = 0);

    /// Appends the chunks that describe [position_begin, position_end) to result; the first
    /// appended chunk starts exactly at position_begin.
    void extract_haplotype_chunks(uint32_t position_begin, uint32_t position_end,
                                  HaplotypeChunks& result) const;

private:
    HaplotypeChunks haplotype_chunks_;
};

bool operator==(const Chromosome& a, const Chromosome& b);
inline bool operator!=(const Chromosome& a, const Chromosome& b) { return !(a == b); }

/// "{ (0,6) (500,9) }".
std::ostream& operator<<(std::ostream& os, const Chromosome& chromosome);
std::istream& operator>>(std::istream& is, Chromosome& chromosome);

#endif
