// The memory-bandwidth baseline of bench/run: the time to memcpy a given number of bytes in
// blocks the size of one generation of chunks (the copy a splice cannot avoid), between two
// buffers touched beforehand so that page faults stay out of the measurement.
//
//   varsk_bench_memcpy total_bytes [block_bytes]    prints the seconds taken

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char *argv[]) {
    if (argc < 2) {
        std::cerr << "usage: varsk_bench_memcpy total_bytes [block_bytes]\n";
        return 1;
    }
    const uint64_t total = std::stoull(argv[1]);
    uint64_t block = argc > 2 ? std::stoull(argv[2]) : 64ull << 20;
    block = std::max<uint64_t>(4096, std::min<uint64_t>(block, std::max<uint64_t>(total, 4096)));

    std::vector<char> source(block, 1), target(block, 0);
    uint64_t copied = 0;
    unsigned checksum = 0;
    const auto start = std::chrono::steady_clock::now();
    while (copied < total) {
        const uint64_t bytes = std::min(block, total - copied);
        std::memcpy(target.data(), source.data(), bytes);
        checksum += static_cast<unsigned char>(target[bytes / 2]);
        source[copied % block] = static_cast<char>(checksum);
        copied += bytes;
    }
    const auto stop = std::chrono::steady_clock::now();
    std::cout << std::chrono::duration<double>(stop - start).count() << '\n';
    // Keeps the copies observable.
    return checksum == 0xFFFFFFFFu ? 2 : 0;
}
