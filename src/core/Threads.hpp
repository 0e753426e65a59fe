#ifndef VARSK_CORE_THREADS_HPP
#define VARSK_CORE_THREADS_HPP

// The number of threads of a run and the parallel loops of the simulator's per-organism work.
// Random draws never happen inside these loops, so a run's results are the same for every
// thread count; a loop whose bodies throw rethrows the exception of the lowest index, so that
// errors do not depend on the thread count either.

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <string>

namespace Threads {

/// Largest thread count the command line accepts.
constexpr int max_count = 1024;

/// The first value of OMP_NUM_THREADS where that is a whole number from 1 to max_count, else
/// the CPUs the process may run on (its CPU affinity, so a cluster job's allocation is
/// respected, including where the OpenMP runtime has bound the calling thread to one of its
/// places, as OMP_PROC_BIND has it do); at least 1.
int default_count();
/// Gives the calling thread back every CPU the process may run on, where the OpenMP runtime
/// bound it to one place: a program it starts (exec keeps the affinity) then starts with all.
void restore_process_cpus();

/// Threads of parallel loops: default_count() until set_count is called.
int count();
/// Sets the thread count of the run, 1 to max_count.
void set_count(int threads);
/// The value of the command-line word threads=N: a whole number from 1 to max_count.
int parse_count(const std::string &text);

/// Whether the calling thread runs inside a parallel phase.
bool in_parallel();

/// Runs prepare once on every thread of the team that parallel work will use, so that each
/// sets up what it keeps per thread (its allocator's caches, thread-local buffers) now, while
/// memory is plentiful: a thread that first does so when memory has run out may not survive
/// it (the allocator's own set-up can fail). Call it once the thread count is set.
void prepare_team(const std::function<void()> &prepare);

/// Calls body(i) for every i in [0, n), on up to count() threads, in blocks of grain
/// consecutive indices. If bodies throw, every index below the lowest that threw has run and
/// that lowest index's exception is rethrown; indices above it may or may not have run.
/// Inside a parallel phase it runs on the calling thread.
template <class Body> void parallel_for(std::size_t n, std::size_t grain, const Body &body);

/// Calls body(begin, end) for consecutive ranges of at most block indices covering [0, n), on
/// up to count() threads; exceptions as in parallel_for (the range of lowest begin wins).
template <class Body> void parallel_ranges(std::size_t n, std::size_t block, const Body &body);

/// Calls body(i) for every i in [0, n) on up to count() threads, each of which starts on a
/// consecutive share of the indices, takes them from its front in steps of at most step, and
/// once its share is done takes the back half of what is left of the largest other share.
/// So every thread works until nearly all is done, however late it started, while each
/// mostly works on indices next to each other (writes by index rarely share a cache line
/// with another thread's). Exceptions as in parallel_for.
void parallel_for_shares(std::size_t n, std::size_t step,
                         const std::function<void(std::size_t)> &body);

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

// Calls block(b) for every b in [0, blocks) on a team of threads, handing the blocks out one
// at a time as threads become free.
void run_blocks(std::size_t blocks, int threads, const std::function<void(std::size_t)> &block);

} // namespace detail

template <class Body> void parallel_for(std::size_t n, std::size_t grain, const Body &body) {
    if (grain == 0)
        grain = 1;
    // Every loop of more than one block asks for the whole team, so that the runtime keeps its
    // threads between loops instead of ending some and starting them again.
    const std::size_t block_count = (n + grain - 1) / grain;
    const int threads = block_count <= 1 ? 1 : count();
    // A nested region would only allocate a team of one, which can fail when memory has run
    // out.
    if (threads <= 1 || in_parallel()) {
        for (std::size_t i = 0; i < n; ++i)
            body(i);
        return;
    }
    detail::FirstFailure failure(n);
    detail::run_blocks(block_count, threads, [&](std::size_t block) {
        const std::size_t begin = block * grain;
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
    });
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
