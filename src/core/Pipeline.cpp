#include "core/Pipeline.hpp"

#include <omp.h>

#include <atomic>
#include <exception>
#include <utility>

namespace Threads {

// One submission: its blocks are handed out by an atomic counter, so that a thread still busy
// with an earlier submission never takes a block of a later one.
struct Pipeline::Work {
    Work(std::size_t n, std::size_t grain)
        : n(n), grain(grain), blocks((n + grain - 1) / grain), unfinished(blocks) {}
    const std::size_t n;
    const std::size_t grain;
    const std::size_t blocks;
    std::atomic<std::size_t> next{0};
    std::size_t unfinished; ///< blocks not yet done; guarded by the mutex
};

Pipeline::Pipeline(Mode mode) : mode_(mode) {}

Pipeline::~Pipeline() { wait_quietly(); }

void Pipeline::submit(std::size_t n, std::size_t grain, std::function<void(std::size_t)> body) {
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

void Pipeline::wait() {
    if (deferred_.pending) {
        deferred_.pending = false;
        // Its threads wake one by one: shares let the early ones take over the work of the
        // late ones, index by index, where blocks would leave some with two.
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

void Pipeline::wait_quietly() {
    try {
        wait();
    } catch (...) {
    }
}

void Pipeline::serve() {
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

void Pipeline::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    submitted_.notify_all();
}

void Pipeline::help(Work &work) {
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

void Pipeline::run(std::size_t begin, std::size_t end) {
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

void pipeline(const std::function<void(Pipeline &)> &producer, bool overlap) {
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

} // namespace Threads
