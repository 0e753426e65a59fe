#include "random/Random.hpp"

#include "random/RandomStream.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace Random {

namespace detail {

EngineLines engine_lines_;

void fail_uniform_integer() {
    throw std::runtime_error("[Random::uniform_integer()] This isn't happening.");
}

} // namespace detail

void seed(unsigned int s) { engine().seed(s); }

namespace detail {

long uniform_long(double u, long a, long b) {
    const long double width =
        static_cast<long double>(b) - static_cast<long double>(a) + 1.0L;
    const long double offset = std::floor(static_cast<long double>(u) * width);
    // a + offset computed in long double keeps the full range of long without overflow.
    const long double sum = static_cast<long double>(a) + offset;
    if (sum > static_cast<long double>(b))
        throw std::runtime_error("[Random::uniform_long()] This isn't happening.");
    return static_cast<long>(sum);
}

} // namespace detail

namespace {

// Samples up to this size (crossovers of one meiosis, as a rule) go by insertion into the
// sorted output; larger ones by rounds of sorting.
const size_t small_sample = 16;

// floor(U n): the product is not negative, so the conversion's truncation is the floor.
template <class Index, class Source> Index drawn_index(Source &source, double population_size) {
    return static_cast<Index>(static_cast<size_t>(source.uniform_01() * population_size));
}

template <class Index, class Source>
void append_indices(Source &source, size_t population_size, size_t sample_size,
                    std::vector<Index> &indices) {
    if (population_size < sample_size)
        throw std::runtime_error(
            "[Random::random_indices_without_replacement()] sample_size > population_size");
    const size_t start = indices.size();
    // At least geometric growth: indices may be one buffer that takes sample after sample.
    if (indices.capacity() - start < sample_size)
        indices.reserve(std::max(start + sample_size, 2 * indices.capacity()));
    if (sample_size == 0)
        return; // neither sampler draws
    const double n = static_cast<double>(population_size);
    // A small sample of a population of 10 (small_sample + 1) or more is below a tenth of it;
    // the division is left for the other cases.
    const bool small = sample_size <= small_sample;
    if ((small && population_size >= 10 * (small_sample + 1)) ||
        static_cast<double>(sample_size) < n / 10) {
        // Rejection: indices are drawn until sample_size of them are distinct.
        if (small) {
            // Sorted by insertion in a local array, then appended.
            Index chosen[small_sample];
            size_t count = 0;
            while (count < sample_size) {
                const Index drawn = drawn_index<Index>(source, n);
                size_t place = count;
                while (place > 0 && chosen[place - 1] > drawn)
                    --place;
                if (place > 0 && chosen[place - 1] == drawn)
                    continue;
                for (size_t i = count; i > place; --i)
                    chosen[i] = chosen[i - 1];
                chosen[place] = drawn;
                ++count;
            }
            // One by one: the room is reserved, and a copy call would cost more than the few
            // stores.
            for (size_t i = 0; i < count; ++i)
                indices.push_back(chosen[i]);
            return;
        }
        // Each round draws as many indices as are still missing, then sorts and drops
        // repeats. A round cannot pass sample_size, and reaches it only when every draw of
        // the round was new, so the round's last draw is the one that completes the sample:
        // exactly the draws of adding indices one by one until sample_size are distinct.
        for (size_t distinct = 0; distinct < sample_size; distinct = indices.size() - start) {
            for (size_t missing = sample_size - distinct; missing > 0; --missing)
                indices.push_back(drawn_index<Index>(source, n));
            const auto first = indices.begin() + static_cast<std::ptrdiff_t>(start);
            std::sort(first, indices.end());
            indices.erase(std::unique(first, indices.end()), indices.end());
        }
        return;
    }
    // Selection sampling: each candidate in turn, with chance (still needed) / (still left).
    size_t chosen = 0;
    for (size_t candidate = 0; chosen < sample_size; ++candidate) {
        const double u = source.uniform_01();
        if (u * static_cast<double>(population_size - candidate) <
            static_cast<double>(sample_size - chosen)) {
            indices.push_back(static_cast<Index>(candidate));
            ++chosen;
        }
    }
}

} // namespace

template <class Index>
void append_random_indices_without_replacement(size_t population_size, size_t sample_size,
                                               std::vector<Index> &indices) {
    EngineStream engine;
    append_indices(engine, population_size, sample_size, indices);
}

template <class Index, class Stream>
void append_random_indices_without_replacement(Stream &stream, size_t population_size,
                                               size_t sample_size, std::vector<Index> &indices) {
    append_indices(stream, population_size, sample_size, indices);
}

template void
append_random_indices_without_replacement<size_t, EngineStream>(EngineStream &, size_t, size_t,
                                                                std::vector<size_t> &);
template void
append_random_indices_without_replacement<uint32_t, EngineStream>(EngineStream &, size_t, size_t,
                                                                  std::vector<uint32_t> &);
template void
append_random_indices_without_replacement<size_t, CounterStream>(CounterStream &, size_t, size_t,
                                                                 std::vector<size_t> &);
template void
append_random_indices_without_replacement<uint32_t, CounterStream>(CounterStream &, size_t, size_t,
                                                                   std::vector<uint32_t> &);
template void append_random_indices_without_replacement<size_t>(size_t, size_t,
                                                                std::vector<size_t> &);
template void append_random_indices_without_replacement<uint32_t>(size_t, size_t,
                                                                  std::vector<uint32_t> &);

std::vector<size_t> random_indices_without_replacement(size_t population_size,
                                                       size_t sample_size) {
    std::vector<size_t> result;
    append_random_indices_without_replacement(population_size, sample_size, result);
    return result;
}

std::string Distribution::class_name() const {
    std::cerr << "[Random::Distribution] Warning: virtual class_name() has not been defined in "
                 "derived class.\n";
    return "Distribution";
}

Parameters Distribution::parameters() const {
    std::cerr << "[Random::Distribution] Warning: virtual parameters() has not been defined in "
                 "derived class.\n";
    return Parameters();
}

void Distribution::configure(const Parameters&, const Registry&) {
    std::cerr << "[Random::Distribution] Warning: virtual configure() has not been defined in "
                 "derived class.\n";
}

} // namespace Random
