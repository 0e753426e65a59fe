#include "genome/Chromosome.hpp"

#include <algorithm>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

std::ostream &operator<<(std::ostream &os, const HaplotypeChunk &chunk) {
    return os << '(' << chunk.position << ',' << chunk.id << ')';
}

namespace {

// Reads an unsigned number; notes a leading sign, which the stream would accept for an
// unsigned type ("-1" wrapping to the largest value).
std::istream &read_unsigned(std::istream &is, uint32_t &value, bool &signed_text) {
    if (is >> std::ws) {
        const int next = is.peek();
        signed_text = signed_text || next == '-' || next == '+';
    }
    return is >> value;
}

} // namespace

std::istream &operator>>(std::istream &is, HaplotypeChunk &chunk) {
    char open = 0;
    char comma = 0;
    char close = 0;
    uint32_t position = 0;
    uint32_t id = 0;
    bool signed_text = false;
    is >> open;
    read_unsigned(is, position, signed_text) >> comma;
    read_unsigned(is, id, signed_text) >> close;
    if (!is)
        return is;
    if (open != '(' || comma != ',' || close != ')' || signed_text)
        throw std::runtime_error("[operator>>(HaplotypeChunk)] Invalid format.");
    chunk = HaplotypeChunk(position, id);
    return is;
}

Chromosome::Chromosome(uint32_t id) : haplotype_chunks_(1, HaplotypeChunk(0, id)) {}

namespace {

constexpr uint32_t position_max = std::numeric_limits<uint32_t>::max();

// The index of the first chunk at or after index from whose position is >= position, that
// is the first chunk not less than (position, 0), every chunk before from lying below
// position. Parents sit at random places of a large population, so every probe of a plain
// binary search tends to miss the cache; chunk positions spread fairly evenly along a
// chromosome, so a guess interpolated between the ends of the range, a gallop around it and
// a binary search of what is left find the chunk in far fewer probes (and never in more
// than about twice a binary search's).
size_t lower_bound_from(const HaplotypeChunks &chunks, size_t from, uint32_t position) {
    const size_t count = chunks.size();
    if (from >= count || chunks[from].position >= position)
        return from;
    if (chunks[count - 1].position < position)
        return count;
    // chunks[below].position < position <= chunks[above].position
    size_t below = from;
    size_t above = count - 1;
    if (above - below > 8) {
        const double fraction =
            static_cast<double>(position - chunks[below].position) /
            static_cast<double>(chunks[above].position - chunks[below].position);
        const size_t span = above - below - 1;
        const size_t guess =
            std::min(above, below + 1 + static_cast<size_t>(fraction * static_cast<double>(span)));
        size_t step = 4;
        if (chunks[guess].position < position) {
            below = guess;
            while (below + step < above && chunks[below + step].position < position) {
                below += step;
                step *= 2;
            }
            above = std::min(above, below + step);
        } else {
            above = guess;
            while (above - below > step && chunks[above - step].position >= position) {
                above -= step;
                step *= 2;
            }
            if (above - below > step)
                below = above - step;
        }
    }
    return static_cast<size_t>(
        std::lower_bound(
            chunks.begin() + static_cast<std::ptrdiff_t>(below + 1),
            chunks.begin() + static_cast<std::ptrdiff_t>(above), position,
            [](const HaplotypeChunk &chunk, uint32_t value) { return chunk.position < value; }) -
        chunks.begin());
}

// The chunks of one splice source together with a search hint: the index of the first chunk
// at or after the end of the previous extraction from this source. With non-decreasing
// crossover positions every search starts there, so the searches of one splice together
// scan each parent's chunks at most once.
struct SpliceSource {
    const HaplotypeChunks &chunks;
    size_t hint = 0;

    // The first chunk with position >= position (the first chunk not less than
    // (position, 0)); searches from the hint whenever every chunk before it lies below.
    HaplotypeChunks::const_iterator lower_bound(uint32_t position) const {
        size_t from = hint;
        if (from > 0 && chunks[from - 1].position >= position)
            from = 0;
        return chunks.begin() +
               static_cast<std::ptrdiff_t>(lower_bound_from(chunks, from, position));
    }
};

// The extraction of [position_begin, position_end) as a first chunk (possibly a new one at
// position_begin) and a run of existing chunks [first, last).
struct Extraction {
    bool has_leading_chunk = false;
    HaplotypeChunk leading_chunk;
    HaplotypeChunks::const_iterator first;
    HaplotypeChunks::const_iterator last;

    size_t size() const { return (has_leading_chunk ? 1 : 0) + static_cast<size_t>(last - first); }
    void append_to(HaplotypeChunks &result) const {
        if (has_leading_chunk)
            result.push_back(leading_chunk);
        result.insert(result.end(), first, last);
    }
};

Extraction plan_extraction(const SpliceSource &source, uint32_t position_begin,
                           uint32_t position_end) {
    const HaplotypeChunks &chunks = source.chunks;
    Extraction extraction;
    extraction.first = source.lower_bound(position_begin);
    // An end before the beginning selects no existing chunk (rather than a reversed range).
    extraction.last =
        position_end <= position_begin
            ? extraction.first
            : chunks.begin() + static_cast<std::ptrdiff_t>(lower_bound_from(
                                   chunks, static_cast<size_t>(extraction.first - chunks.begin()),
                                   position_end));
    if (extraction.first == chunks.end() || position_begin < extraction.first->position) {
        if (extraction.first == chunks.begin())
            throw std::runtime_error("[Chromosome::extract_haplotype_chunks()] Blech.");
        extraction.has_leading_chunk = true;
        extraction.leading_chunk = HaplotypeChunk(position_begin, (extraction.first - 1)->id);
    }
    return extraction;
}

} // namespace

Chromosome::Chromosome(const Chromosome &first, const Chromosome &second,
                       const std::vector<uint32_t> &positions) {
    // Two passes over the same ranges: the first sizes the result exactly, so the child's
    // vector is allocated once and holds no spare capacity for the rest of its life.
    SpliceSource sources[2] = {{first.haplotype_chunks_}, {second.haplotype_chunks_}};
    size_t chunk_count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        sources[0].hint = 0;
        sources[1].hint = 0;
        size_t current = 0;
        uint32_t range_begin = 0;
        auto extract = [&](uint32_t range_end) {
            SpliceSource &source = sources[current];
            const Extraction extraction = plan_extraction(source, range_begin, range_end);
            source.hint = static_cast<size_t>(extraction.last - source.chunks.begin());
            if (pass == 0)
                chunk_count += extraction.size();
            else
                extraction.append_to(haplotype_chunks_);
        };
        for (uint32_t position : positions) {
            extract(position);
            range_begin = position;
            current = 1 - current;
        }
        extract(position_max);
        if (pass == 0)
            haplotype_chunks_.reserve(chunk_count);
    }
}

HaplotypeChunks::const_iterator Chromosome::find_haplotype_chunk(uint32_t position,
                                                                 uint64_t index_begin) const {
    if (index_begin >= haplotype_chunks_.size())
        throw std::runtime_error("[Chromosome::find_haplotype_chunk()] Bad index_begin.");
    const auto begin = haplotype_chunks_.begin() + static_cast<std::ptrdiff_t>(index_begin);
    const auto after = std::upper_bound(begin, haplotype_chunks_.end(), HaplotypeChunk(position),
                                        ComparePosition());
    // Only a chromosome read from text can lack a chunk at 0; never step before the vector.
    if (after == haplotype_chunks_.begin())
        throw std::runtime_error("[Chromosome::find_haplotype_chunk()] No chunk covers position " +
                                 std::to_string(position));
    return after - 1;
}

HaplotypeChunks::iterator Chromosome::find_haplotype_chunk(uint32_t position,
                                                           uint64_t index_begin) {
    const auto found =
        static_cast<const Chromosome &>(*this).find_haplotype_chunk(position, index_begin);
    return haplotype_chunks_.begin() + (found - haplotype_chunks_.cbegin());
}

void Chromosome::extract_haplotype_chunks(uint32_t position_begin, uint32_t position_end,
                                          HaplotypeChunks &result) const {
    const SpliceSource source{haplotype_chunks_};
    const Extraction extraction = plan_extraction(source, position_begin, position_end);
    result.reserve(result.size() + extraction.size());
    extraction.append_to(result);
}

bool operator==(const Chromosome &a, const Chromosome &b) {
    return a.haplotype_chunks() == b.haplotype_chunks();
}

std::ostream &operator<<(std::ostream &os, const Chromosome &chromosome) {
    os << "{ ";
    for (const HaplotypeChunk &chunk : chromosome.haplotype_chunks())
        os << chunk << ' ';
    return os << '}';
}

std::istream &operator>>(std::istream &is, Chromosome &chromosome) {
    std::string text;
    if (!std::getline(is, text, '}'))
        return is;
    // Only blanks before the end of the stream: the stream ran dry, it is not malformed.
    if (is.eof() && text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) {
        is.setstate(std::ios::failbit);
        return is;
    }
    std::istringstream parser(text);
    char open = 0;
    if (!(parser >> open) || open != '{')
        throw std::runtime_error("[operator>>(Chromosome)] Invalid format.");
    HaplotypeChunks chunks;
    HaplotypeChunk chunk;
    while (true) {
        const std::streampos before = parser.tellg();
        if (parser >> chunk) {
            chunks.push_back(chunk);
            continue;
        }
        // The read failed: fine at the end of the text, malformed when text is left over
        // (such as a truncated chunk or a stray word).
        parser.clear();
        parser.seekg(before);
        parser >> std::ws;
        if (!parser.eof())
            throw std::runtime_error("[operator>>(Chromosome)] Invalid format.");
        break;
    }
    chromosome.haplotype_chunks().swap(chunks);
    return is;
}
