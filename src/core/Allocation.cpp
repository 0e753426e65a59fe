#include "core/Allocation.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <limits>
#include <stdexcept>

namespace Allocation {

namespace {

// Memory set aside at start-up and given back when an allocation fails, so that the message
// saying so (and what runs before the program ends) can be allocated: the memory a failed
// generation frees is not always at hand again for small blocks.
struct Reserve {
    static constexpr size_t bytes = size_t(4) << 20;
    char *block = new char[bytes];
    void release() {
        delete[] block;
        block = nullptr;
    }
};

Reserve &reserve() {
    static Reserve instance;
    return instance;
}

// Set aside before main runs, while memory is plentiful.
const bool reserved = (reserve(), true);

} // namespace

void release_reserve() { reserve().release(); }

uint64_t physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0)
        return 0;
    const uint64_t page_count = static_cast<uint64_t>(pages);
    const uint64_t page_bytes = static_cast<uint64_t>(page_size);
    if (page_count > std::numeric_limits<uint64_t>::max() / page_bytes)
        return std::numeric_limits<uint64_t>::max();
    return page_count * page_bytes;
}

void fail(const std::string &who, const std::string &what, uint64_t count, uint64_t bytes,
          const std::string &reason) {
    release_reserve();
    std::string message = "[" + who + "] Unable to allocate " + std::to_string(count) + " " + what;
    if (bytes != 0)
        message += " (" + std::to_string(bytes) + " bytes)";
    throw std::runtime_error(message + ": " + reason);
}

uint64_t address_space_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return static_cast<uint64_t>(limit.rlim_cur);
}

uint64_t checked_bytes(const std::string &who, const std::string &what, uint64_t count,
                       uint64_t item_bytes) {
    if (item_bytes != 0 && count > std::numeric_limits<uint64_t>::max() / item_bytes)
        fail(who, what, count, 0, "the size overflows");
    const uint64_t bytes = count * item_bytes;
    const uint64_t memory = physical_memory();
    if (memory != 0 && bytes > memory)
        fail(who, what, count, bytes,
             "more than the machine's memory of " + std::to_string(memory) + " bytes");
    const uint64_t limit = address_space_limit();
    if (limit != 0 && bytes > limit)
        fail(who, what, count, bytes,
             "more than the process's memory limit (ulimit -v) of " + std::to_string(limit) +
                 " bytes");
    return bytes;
}

} // namespace Allocation
