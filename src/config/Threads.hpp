#ifndef VARSK_CONFIG_THREADS_HPP
#define VARSK_CONFIG_THREADS_HPP

// The number of threads of a run and the one parallel loop the simulator's per-organism work
// uses. Random draws never happen inside these loops, so a run's results are the same for
// every thread count; a loop whose bodies throw rethrows the exception of the lowest index,
// so that errors do not depend on the thread count either.

#include <atomic>
#include <cstddef>
#include <exception>
#include <string>

namespace Threads {

/// Largest thread count the command line accepts.
constexpr int max_count = 1024;

/// CPUs the process may run on (its CPU affinity, so a cluster job's allocation is
/// respected); at least 1.
int default_count();

/// Threads of parallel loops: default_count() until set_count is called.
int count();
/// Sets the thread count of the run, 1 to max_count.
void set_count(int threads);

/// Between parallel phases an OpenMP runtime's idle threads by default spin for a while; on a
/// shared machine that takes the cores the thread of the draws (and other users) need, which
/// measured as twice the CPU time and a longer run. Unless the user set OMP_WAIT_POLICY, this
/// sets it to passive and starts the program again (GCC's runtime reads it only when loaded);
/// call it first thing in main, with main's argv. The phases here last milliseconds, so
/// waking passive threads costs next to nothing.
void wait_passively(char *argv[]);

/// The value of the command-line word threads=N: a whole number from 1 to max_count.
int parse_count(const std::string &text);

/// Calls body(i) for every i in [0, n), on up to count() threads, in blocks of grain
/// consecutive indices. If bodies throw, every index below the lowest that threw has run and
/// that lowest index's exception is rethrown; indices above it may or may not have run.
template <class Body> void parallel_for(std::size_t n, std::size_t grain, const Body &body);

/// Calls body(begin, end) for consecutive ranges of at most block indices covering [0, n), on
/// up to count() threads; exceptions as in parallel_for (the range of lowest begin wins).
template <class Body> void parallel_ranges(std::size_t n, std::size_t block, const Body &body);

namespace detail {
// The lowest failing index of a parallel loop and its exception.
class FirstFailure {
public:
    explicit FirstFailure(std::size_t n) : lowest_(n) {}
    bool failed_below(std::size_t index) const {
        return lowest_.load(std::memory_order_relaxed) < index;
    }
    void record(std::size_t index, std::exception_ptr error);
    void rethrow() const {
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    std::atomic<std::size_t> lowest_;
    std::exception_ptr error_;
};
} // namespace detail

template <class Body> void parallel_for(std::size_t n, std::size_t grain, const Body &body) {
    if (grain == 0)
        grain = 1;
    // Every loop asks for the whole team, even with fewer blocks than threads: the OpenMP
    // runtime ends the threads a smaller team leaves over and starts them again for the next
    // larger one, which cost a dozen thread starts and exits per generation (and the system
    // time of their stacks and allocator caches). Idle members only wait at the barrier.
    const std::size_t block_count = (n + grain - 1) / grain;
    const int threads = block_count <= 1 ? 1 : count();
    if (threads <= 1) {
        for (std::size_t i = 0; i < n; ++i)
            body(i);
        return;
    }
    detail::FirstFailure failure(n);
    const long long blocks = static_cast<long long>(block_count);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (long long block = 0; block < blocks; ++block) {
        const std::size_t begin = static_cast<std::size_t>(block) * grain;
        const std::size_t end = begin + grain < n ? begin + grain : n;
        for (std::size_t i = begin; i < end; ++i) {
            if (failure.failed_below(i))
                break;
            try {
                body(i);
            } catch (...) {
                failure.record(i, std::current_exception());
                break;
            }
        }
    }
    failure.rethrow();
}

template <class Body> void parallel_ranges(std::size_t n, std::size_t block, const Body &body) {
    if (block == 0)
        block = 1;
    parallel_for((n + block - 1) / block, 1, [&](std::size_t b) {
        const std::size_t begin = b * block;
        body(begin, begin + block < n ? begin + block : n);
    });
}

} // namespace Threads

#endif
