#include "core/Pipeline.hpp"

#include <omp.h>

#include <atomic>
#include <exception>
#include <utility>

namespace Threads {

// One submission: its blocks are handed out by an atomic counter, so that a thread still busy
// with an earlier submission never takes a block of a later one.
struct Pipeline::Work {
    Work(std::size_t n, std::size_t grain, std::function<void(std::size_t)> body)
        : n(n), grain(grain), blocks((n + grain - 1) / grain), body(std::move(body)), failure(n),
          unfinished(blocks) {}
    const std::size_t n;
    const std::size_t grain;
    const std::size_t blocks;
    const std::function<void(std::size_t)> body;
    detail::FirstFailure failure;
    std::atomic<std::size_t> next{0};
    std::size_t unfinished;      ///< blocks not yet done; guarded by the mutex
    std::shared_ptr<Work> later; ///< the next submission; guarded by the mutex
};

Pipeline::Pipeline(Mode mode) : mode_(mode) {}

Pipeline::~Pipeline() { wait_quietly(); }

void Pipeline::submit(std::size_t n, std::size_t grain, std::function<void(std::size_t)> body) {
    if (grain == 0)
        grain = 1;
    if (mode_ == Mode::parallel) {
        if (earlier_) {
            wait_for(*earlier_);
            // A failure, also one of the latest seen so far, stops the handing over: wait()
            // rethrows the earliest once both have ended.
            if (earlier_->failure.failed_below(earlier_->n) ||
                latest_->failure.failed_below(latest_->n))
                wait();
            earlier_.reset();
        }
        auto work = std::make_shared<Work>(n, grain, std::move(body));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (work_)
                work_->later = work;
            work_ = work;
        }
        earlier_ = std::move(latest_);
        latest_ = std::move(work);
        submitted_.notify_all();
        return;
    }
    wait();
    body_ = std::move(body);
    if (mode_ == Mode::deferred) {
        deferred_ = Deferred{n, true};
        return;
    }
    failure_ = std::make_unique<detail::FirstFailure>(n);
    run(0, n, body_, *failure_);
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
        if (earlier_)
            wait_for(*earlier_);
        if (latest_)
            wait_for(*latest_);
        const std::shared_ptr<Work> earlier = std::move(earlier_);
        const std::shared_ptr<Work> latest = std::move(latest_);
        if (earlier)
            earlier->failure.rethrow();
        if (latest)
            latest->failure.rethrow();
        return;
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
    std::shared_ptr<Work> work; // the submission last helped with
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        std::shared_ptr<Work> next;
        submitted_.wait(lock, [&] {
            next = work ? work->later : work_;
            return next || closed_;
        });
        if (!next)
            return;
        work = std::move(next);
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
        run(begin, begin + work.grain < work.n ? begin + work.grain : work.n, work.body,
            work.failure);
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            last = --work.unfinished == 0;
        }
        if (last)
            finished_.notify_all();
    }
}

void Pipeline::wait_for(Work &work) {
    help(work);
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return work.unfinished == 0; });
}

void Pipeline::run(std::size_t begin, std::size_t end, const std::function<void(std::size_t)> &body,
                   detail::FirstFailure &failure) {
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

void pipeline(const std::function<void(Pipeline &)> &producer, bool overlap) {
    const int threads = count();
    const bool sequential = threads <= 1 || in_parallel();
    if (sequential || !overlap) {
        Pipeline own(sequential ? Pipeline::Mode::sequential : Pipeline::Mode::deferred);
        std::exception_ptr error;
        try {
            producer(own);
        } catch (...) {
            error = std::current_exception();
        }
        // What was submitted came before the producer's failure: its own failure wins.
        own.wait();
        if (error)
            std::rethrow_exception(error);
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
            } catch (...) {
                error = std::current_exception();
            }
            // What was submitted came before the producer's failure: its own failure wins.
            try {
                work.wait();
            } catch (...) {
                error = std::current_exception();
            }
            work.close();
        } else {
            work.serve();
        }
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace Threads
