#ifndef VARSK_CORE_THREADS_HPP
#define VARSK_CORE_THREADS_HPP

// The number of threads of a run and the one parallel loop the simulator's per-organism work
// uses. Random draws never happen inside these loops, so a run's results are the same for
// every thread count; a loop whose bodies throw rethrows the exception of the lowest index,
// so that errors do not depend on the thread count either.

#include <omp.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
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

/// Between parallel phases an OpenMP runtime's idle threads by default spin for a while; on a
/// shared machine that takes the cores the thread of the draws (and other users) need, which
/// measured as twice the CPU time and a longer run. Unless the user set OMP_WAIT_POLICY, this
/// sets it to passive and returns true: the program must then start again, since GCC's
/// runtime reads it only when loaded (main does so first thing). Waking passive threads costs
/// a phase about 150 us, little against the phases of large populations; short spins instead
/// were faster on an idle machine but more than twice as slow on one half busy with other
/// work.
bool ask_passive_waiting();

/// The value of the command-line word threads=N: a whole number from 1 to max_count.
int parse_count(const std::string &text);

/// Runs prepare once on every thread of the team that parallel work will use, so that each
/// sets up what it keeps per thread (its allocator's caches, thread-local buffers) now, while
/// memory is plentiful: a thread that first does so when memory has run out may not survive
/// it (the allocator's own set-up can fail). Call it once the thread count is set.
void prepare_team(const std::function<void()> &prepare);
/// Calls body(i) for every i in [0, n), on up to count() threads, in blocks of grain
/// consecutive indices. If bodies throw, every index below the lowest that threw has run and
/// that lowest index's exception is rethrown; indices above it may or may not have run.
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

/// Work that one thread hands to the others while it goes on with its own (see pipeline()):
/// the thread of the draws submits the splicing of a batch of children and draws the next
/// batch meanwhile. One submission runs at a time.
class Pipeline;
/// Calls producer(pipeline) on this thread while the other count() - 1 threads run what it
/// submits; returns when both are done. With one thread, submissions run at once, in order.
/// An exception of producer is rethrown once all submitted work has ended.
///
/// With overlap false, a submission instead waits for the producer's next submit or wait,
/// or its end, and then runs on every thread while the producer waits: for producers that
/// submit once, which nothing could overlap. The other threads then wake once, for the work,
/// instead of once to start serving and again when the work comes. Results are the same.
template <class Producer> void pipeline(const Producer &producer, bool overlap = true);

/// Whether the calling thread runs inside a parallel phase.
bool in_parallel();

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
    // Inside a parallel phase (a splice pipeline releasing what it made) the loop runs on the
    // calling thread: a nested region would only allocate a team of one, which can fail and
    // end the program when memory has run out.
    if (threads <= 1 || in_parallel()) {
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

class Pipeline {
public:
    /// How submissions run: at once on the calling thread, on the other threads while the
    /// producer goes on, or at the producer's next wait on every thread.
    enum class Mode { sequential, parallel, deferred };

    explicit Pipeline(Mode mode) : mode_(mode) {}
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;
    ~Pipeline() { wait_quietly(); }

    /// Waits for the previous submission (rethrowing its failure, see wait()), then has
    /// body(i) run for every i in [0, n) in blocks of grain consecutive indices (deferred, in
    /// shares: see parallel_for_shares); returns at once unless the pipeline has one thread.
    void submit(std::size_t n, std::size_t grain, std::function<void(std::size_t)> body) {
        wait();
        if (grain == 0)
            grain = 1;
        body_ = std::move(body);
        if (mode_ == Mode::deferred) {
            deferred_ = Deferred{n, true};
            return;
        }
        failure_ = std::make_unique<detail::FirstFailure>(n);
        if (mode_ == Mode::sequential) {
            run(0, n);
            return;
        }
        auto work = std::make_shared<Work>(n, grain);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            work_ = std::move(work);
            ++submission_;
        }
        submitted_.notify_all();
    }

    /// Waits for the submitted work, taking blocks of it meanwhile. If bodies threw, every
    /// index below the lowest that threw has run and that index's exception is rethrown.
    void wait() {
        if (deferred_.pending) {
            deferred_.pending = false;
            // Its threads wake one by one: shares let the early ones take over the work of
            // the late ones, index by index, where blocks would leave some with two.
            parallel_for_shares(deferred_.n, 1, body_);
            return;
        }
        if (mode_ == Mode::parallel) {
            std::shared_ptr<Work> work;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                work = work_;
            }
            if (work) {
                help(*work);
                std::unique_lock<std::mutex> lock(mutex_);
                finished_.wait(lock, [&] { return work->unfinished == 0; });
            }
        }
        std::unique_ptr<detail::FirstFailure> failure = std::move(failure_);
        if (failure)
            failure->rethrow();
    }

    /// wait() that swallows the failure: for paths that already carry an error.
    void wait_quietly() {
        try {
            wait();
        } catch (...) {
        }
    }

    /// On the other threads of the team: takes blocks of every submission until close().
    void serve() {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            submitted_.wait(lock, [&] { return submission_ != seen || closed_; });
            if (submission_ == seen)
                return;
            seen = submission_;
            std::shared_ptr<Work> work = work_;
            lock.unlock();
            help(*work);
            lock.lock();
        }
    }

    /// Lets the serving threads return once nothing more is submitted.
    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        submitted_.notify_all();
    }

private:
    // One submission: its blocks are handed out by an atomic counter, so that a thread still
    // busy with an earlier submission never takes a block of a later one.
    struct Work {
        Work(std::size_t n, std::size_t grain)
            : n(n), grain(grain), blocks((n + grain - 1) / grain), unfinished(blocks) {}
        const std::size_t n;
        const std::size_t grain;
        const std::size_t blocks;
        std::atomic<std::size_t> next{0};
        std::size_t unfinished; ///< blocks not yet done; guarded by the mutex
    };

    void help(Work &work) {
        while (true) {
            const std::size_t block = work.next.fetch_add(1, std::memory_order_relaxed);
            if (block >= work.blocks)
                return;
            const std::size_t begin = block * work.grain;
            run(begin, begin + work.grain < work.n ? begin + work.grain : work.n);
            bool last = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                last = --work.unfinished == 0;
            }
            if (last)
                finished_.notify_all();
        }
    }

    void run(std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (failure_->failed_below(i))
                break;
            try {
                body_(i);
            } catch (...) {
                failure_->record(i, std::current_exception());
                break;
            }
        }
    }

    // A deferred submission not yet run.
    struct Deferred {
        std::size_t n = 0;
        bool pending = false;
    };

    Mode mode_;
    Deferred deferred_;
    std::function<void(std::size_t)> body_;
    std::unique_ptr<detail::FirstFailure> failure_;
    std::mutex mutex_;
    std::condition_variable submitted_;
    std::condition_variable finished_;
    std::shared_ptr<Work> work_; ///< the latest submission
    std::uint64_t submission_ = 0;
    bool closed_ = false;
};

template <class Producer> void pipeline(const Producer &producer, bool overlap) {
    const int threads = count();
    const bool sequential = threads <= 1 || in_parallel();
    if (sequential || !overlap) {
        // (A producer that throws leaves its last submission to the destructor's wait.)
        Pipeline own(sequential ? Pipeline::Mode::sequential : Pipeline::Mode::deferred);
        producer(own);
        own.wait();
        return;
    }
    std::exception_ptr error;
    Pipeline work(Pipeline::Mode::parallel);
    // The producer runs on the calling thread, the team's first; the others serve it. Should
    // the runtime give fewer threads, the producer's waits do the work themselves.
#pragma omp parallel num_threads(threads)
    {
        if (omp_get_thread_num() == 0) {
            try {
                producer(work);
                work.wait();
            } catch (...) {
                error = std::current_exception();
            }
            work.wait_quietly();
            work.close();
        } else {
            work.serve();
        }
    }
    if (error)
        std::rethrow_exception(error);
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
