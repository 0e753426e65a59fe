#include "core/Threads.hpp"

#include "core/StartupAffinity.hpp"

#include <omp.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::atomic<int> threads_of_run{0}; // 0: not set, the default applies

std::mutex failure_mutex;

} // namespace

namespace Threads {

namespace {

// The CPUs this thread may run on, and where the OpenMP runtime binds threads, all those the
// process may run on: with OMP_PROC_BIND (or OMP_PLACES) set, it binds this first thread to
// the first of its places as it starts, which leaves the thread the CPUs of that place alone,
// while the places were made from all the CPUs the process was started with.
bool process_cpus(cpu_set_t &set) {
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return false;
    if (omp_get_proc_bind() != omp_proc_bind_false) {
        cpu_set_t starting;
        if (StartupAffinity::starting_cpus(starting))
            CPU_OR(&set, &set, &starting);
        for (int place = 0; place < omp_get_num_places(); ++place) {
            std::vector<int> cpus(static_cast<size_t>(std::max(0, omp_get_place_num_procs(place))));
            omp_get_place_proc_ids(place, cpus.data());
            for (int cpu : cpus)
                if (cpu >= 0 && cpu < CPU_SETSIZE)
                    CPU_SET(cpu, &set);
        }
    }
    return true;
}

} // namespace

void restore_process_cpus() {
    cpu_set_t set;
    if (process_cpus(set))
        sched_setaffinity(0, sizeof set, &set);
}

int default_count() {
    // The usual way to tell an OpenMP program how many threads a job may use (its first
    // value: further ones are for nested levels). A value that threads=N would refuse is
    // ignored, as the runtime ignores it.
    if (const char *wanted = getenv("OMP_NUM_THREADS")) {
        const char *value = wanted + strspn(wanted, " \t");
        try {
            return parse_count(std::string(value, strcspn(value, ",")));
        } catch (const std::runtime_error &) {
        }
    }
    cpu_set_t set;
    if (!process_cpus(set))
        return 1;
    const int cpus = CPU_COUNT(&set);
    if (cpus < 1)
        return 1;
    return cpus < max_count ? cpus : max_count;
}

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
    const long value = digits ? std::stol(text) : 0;
    if (value < 1 || value > max_count)
        throw std::runtime_error("[Threads] Invalid threads=" + text +
                                 " on the command line: allowed is a whole number from 1 to " +
                                 std::to_string(max_count) + ".");
    return static_cast<int>(value);
}

bool in_parallel() { return omp_in_parallel() != 0; }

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
    if (index < lowest_.load(std::memory_order_relaxed)) {
        lowest_.store(index, std::memory_order_relaxed);
        error_ = std::move(error);
    }
}

void run_blocks(std::size_t blocks, int threads, const std::function<void(std::size_t)> &block) {
    const long long count = static_cast<long long>(blocks);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (long long b = 0; b < count; ++b)
        block(static_cast<std::size_t>(b));
}

} // namespace detail

namespace {

// A thread's share of a parallel_for_shares loop: the indices [begin, end) not yet taken, in
// one word, so that its owner taking from the front and others from the back never both get
// an index. On a cache line of its own.
struct alignas(64) Share {
    std::atomic<std::uint64_t> range{0};
};

constexpr std::uint64_t pack(std::uint64_t begin, std::uint64_t end) { return begin | end << 32; }
constexpr std::uint64_t begin_of(std::uint64_t range) { return range & 0xffffffffu; }
constexpr std::uint64_t end_of(std::uint64_t range) { return range >> 32; }

// Takes up to step indices from the front of the share; false when it is empty.
bool take_front(Share &share, std::uint64_t step, std::uint64_t &begin, std::uint64_t &end) {
    std::uint64_t range = share.range.load(std::memory_order_acquire);
    while (true) {
        begin = begin_of(range);
        const std::uint64_t last = end_of(range);
        if (begin >= last)
            return false;
        end = std::min(last, begin + step);
        if (share.range.compare_exchange_weak(range, pack(end, last), std::memory_order_acq_rel))
            return true;
    }
}

// Takes the back half (rounded up) of what is left of the share; false when it is empty.
bool take_back(Share &share, std::uint64_t &begin, std::uint64_t &end) {
    std::uint64_t range = share.range.load(std::memory_order_acquire);
    while (true) {
        const std::uint64_t first = begin_of(range);
        end = end_of(range);
        if (first >= end)
            return false;
        begin = end - (end - first + 1) / 2;
        if (share.range.compare_exchange_weak(range, pack(first, begin), std::memory_order_acq_rel))
            return true;
    }
}

} // namespace

void parallel_for_shares(std::size_t n, std::size_t step,
                         const std::function<void(std::size_t)> &body) {
    if (step == 0)
        step = 1;
    const int threads = n <= 1 ? 1 : count();
    // (Indices are kept in 32 bits; loops longer than that are run in blocks.)
    if (threads <= 1 || in_parallel() || n > 0xffffffffu) {
        parallel_for(n, std::max<std::size_t>(step, 64), body);
        return;
    }
    const std::size_t share_count = std::min<std::size_t>(static_cast<std::size_t>(threads), n);
    std::unique_ptr<Share[]> shares(new Share[share_count]);
    for (std::size_t t = 0; t < share_count; ++t)
        shares[t].range.store(pack(n * t / share_count, n * (t + 1) / share_count),
                              std::memory_order_relaxed);
    detail::FirstFailure failure(n);
    const auto run = [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t i = begin; i < end; ++i) {
            if (failure.failed_below(i))
                return;
            try {
                body(static_cast<std::size_t>(i));
            } catch (...) {
                failure.record(static_cast<std::size_t>(i), std::current_exception());
                return;
            }
        }
    };
    // The whole team even for fewer shares (see parallel_for): the threads without one only
    // take over from the others, as they do where the runtime gives fewer threads than asked.
#pragma omp parallel num_threads(threads)
    {
        const std::size_t self = static_cast<std::size_t>(omp_get_thread_num());
        Share *own = self < share_count ? &shares[self] : nullptr;
        std::uint64_t begin = 0, end = 0;
        while (true) {
            if (own)
                while (take_front(*own, step, begin, end))
                    run(begin, end);
            // Of the largest share left, the back half becomes this thread's own.
            std::size_t largest = share_count;
            std::uint64_t most = 0;
            for (std::size_t t = 0; t < share_count; ++t) {
                const std::uint64_t range = shares[t].range.load(std::memory_order_relaxed);
                const std::uint64_t left =
                    end_of(range) > begin_of(range) ? end_of(range) - begin_of(range) : 0;
                if (left > most) {
                    most = left;
                    largest = t;
                }
            }
            if (largest == share_count)
                break;
            if (!take_back(shares[largest], begin, end))
                continue;
            if (!own) {
                run(begin, end);
                continue;
            }
            // Its own share is empty, so nobody takes from it while it is set.
            own->range.store(pack(begin, end), std::memory_order_release);
        }
    }
    failure.rethrow();
}

} // namespace Threads
