/*
 * Keeps the run's thread count in one atomic that set_count writes and count fills in from the CPU
 * affinity at first use. The parallel loops of the header and prepare_team both size their teams
 * from count, and loop bodies that throw meet in FirstFailure::record, which keeps one exception
 * for the caller's thread.
 */
#include "config/Threads.hpp"

#include <omp.h>
#include <sched.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace {

std::atomic<int> threads_of_run{0}; // 0: not set, the default applies

std::mutex failure_mutex;

} // namespace

namespace Threads {

int default_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int cpus = CPU_COUNT(&set);
    if (cpus < 1)
        return 1;
    return cpus < max_count ? cpus : max_count;
}

// Threads racing through the first call at worst each compute the default and store it, so relaxed
// order is enough. Once stored, later changes of the affinity have no effect.
int count() {
    int threads = threads_of_run.load(std::memory_order_relaxed);
    if (threads == 0) {
        threads = default_count();
        threads_of_run.store(threads, std::memory_order_relaxed);
    }
    return threads;
}

void set_count(int threads) {
    if (threads < 1 || threads > max_count)
        throw std::runtime_error("[Threads] Invalid thread count: " + std::to_string(threads) +
                                 " (allowed: 1 to " + std::to_string(max_count) + ")");
    threads_of_run.store(threads, std::memory_order_relaxed);
}

int parse_count(const std::string &text) {
    // Digits only (no sign, no blanks), and few enough that the number cannot overflow.
    const bool digits = !text.empty() && text.size() <= 9 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    // Text that is not all digits becomes 0, which the range check below refuses along with a real
    // 0: "+4" and "2048" both throw, "0012" gives 12.
    const long value = digits ? std::stol(text) : 0;
    if (value < 1 || value > max_count)
        throw std::runtime_error("[Threads] Invalid threads=" + text +
                                 " on the command line: allowed is a whole number from 1 to " +
                                 std::to_string(max_count) + ".");
    return static_cast<int>(value);
}

// Returns true only if it changed the environment. A second call, or a program started again with
// that environment, finds the variable and gets false.
bool ask_passive_waiting() {
    if (getenv("OMP_WAIT_POLICY"))
        return false;
    setenv("OMP_WAIT_POLICY", "passive", 1);
    return true;
}

bool in_parallel() { return omp_in_parallel() != 0; }

// Runs prepare once on every member of a team as large as the one parallel_for asks for. It must
// bear concurrent calls and let no exception out, since OpenMP does not carry one across the
// region's end.
void prepare_team(const std::function<void()> &prepare) {
    const int threads = count();
    if (threads <= 1) {
        prepare();
        return;
    }
#pragma omp parallel num_threads(threads)
    prepare();
}

namespace detail {

void FirstFailure::record(std::size_t index, std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(failure_mutex);
    // lowest_ starts at n, so the first failure is taken. Comparing and storing under the lock
    // keeps index and exception a pair: after 7, a record of 3 replaces it and one of 9 is
    // dropped.
    if (index < lowest_.load(std::memory_order_relaxed)) {
        lowest_.store(index, std::memory_order_relaxed);
        error_ = std::move(error);
    }
}

} // namespace detail

} // namespace Threads
