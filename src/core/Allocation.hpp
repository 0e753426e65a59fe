#ifndef VARSK_CORE_ALLOCATION_HPP
#define VARSK_CORE_ALLOCATION_HPP

// Guards for the allocations whose size comes from a configuration or a file (population
// storage, genotype vectors): a request the machine cannot meet ends the run with a message
// naming what was being allocated, not with an unexplained std::bad_alloc or a run that
// swaps until the out-of-memory killer ends it.

#include <cstdint>
#include <string>

namespace Allocation {

/// The machine's physical memory in bytes; 0 when the system does not tell.
uint64_t physical_memory();

/// The process's address space limit (ulimit -v) in bytes; 0 when there is none.
uint64_t address_space_limit();

/// count * item_bytes; throws "[who] Unable to allocate <count> <what> ..." when the product
/// overflows or exceeds the machine's physical memory or the process's address space limit.
uint64_t checked_bytes(const std::string &who, const std::string &what, uint64_t count,
                       uint64_t item_bytes);

/// Gives back the memory set aside at start-up for the messages of a run that ran out of
/// memory; fail() does so first.
void release_reserve();

/// Throws "[who] Unable to allocate <count> <what> (<bytes> bytes)" with the reason; for the
/// handlers of std::bad_alloc and std::length_error at the allocation sites.
[[noreturn]] void fail(const std::string &who, const std::string &what, uint64_t count,
                       uint64_t bytes, const std::string &reason);

} // namespace Allocation

#endif
