#ifndef VARSK_CORE_PIPELINE_HPP
#define VARSK_CORE_PIPELINE_HPP

// Work that one thread hands to the others while it goes on with its own: the thread of the
// draws submits the splicing of a batch of children and draws the next batch meanwhile. Up to
// two submissions run at a time, so that threads done with one go on with the next instead of
// waiting for the last blocks of the first; failures are reported as by the parallel loops of
// Threads, the earliest submission's first.

#include "core/Threads.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Threads {

class Pipeline;

/// Calls producer(pipeline) on this thread while the other count() - 1 threads run what it
/// submits; returns when both are done. With one thread, or inside a parallel phase,
/// submissions run at once, in order. An exception of producer is rethrown once all
/// submitted work has ended.
///
/// With overlap false, a submission instead waits for the producer's next submit or wait,
/// or its end, and then runs on every thread while the producer waits: for producers that
/// submit once, which nothing could overlap. The other threads then wake once, for the work,
/// instead of once to start serving and again when the work comes. Results are the same.
void pipeline(const std::function<void(Pipeline &)> &producer, bool overlap = true);

class Pipeline {
public:
    /// How submissions run: at once on the calling thread, on the other threads while the
    /// producer goes on, or at the producer's next wait on every thread.
    enum class Mode { sequential, parallel, deferred };

    explicit Pipeline(Mode mode);
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;
    /// Waits for every submission; failures are dropped.
    ~Pipeline();

    /// Waits for the submission before the previous one, or in the sequential and deferred
    /// modes for the previous one (rethrowing a failure, see wait(), before anything more is
    /// handed over), then has body(i) run for every i in [0, n) in blocks of grain
    /// consecutive indices (deferred, in shares: see parallel_for_shares); returns at once
    /// unless the pipeline has one thread. So once it returns, only the last two submissions
    /// may still be running, and only the last one in the other modes.
    void submit(std::size_t n, std::size_t grain, std::function<void(std::size_t)> body);

    /// Waits for all submitted work, taking blocks of it meanwhile. If bodies threw, the
    /// earliest submission that failed is reported: every index below its lowest that threw
    /// has run and that index's exception is rethrown.
    void wait();

    /// Whether submissions run on the other threads while the producer goes on.
    bool overlapping() const { return mode_ == Mode::parallel; }

    /// wait() that swallows the failure: for paths that already carry an error.
    void wait_quietly();

    /// On the other threads of the team: takes blocks of every submission until close().
    void serve();

    /// Lets the serving threads return once nothing more is submitted.
    void close();

private:
    struct Work;

    // A deferred submission not yet run.
    struct Deferred {
        std::size_t n = 0;
        bool pending = false;
    };

    void help(Work &work);
    void wait_for(Work &work);
    static void run(std::size_t begin, std::size_t end,
                    const std::function<void(std::size_t)> &body, detail::FirstFailure &failure);

    Mode mode_;
    // Sequential and deferred: the latest submission.
    Deferred deferred_;
    std::function<void(std::size_t)> body_;
    std::unique_ptr<detail::FirstFailure> failure_;
    // Parallel: the submissions not yet waited for, known to the producer only.
    std::shared_ptr<Work> earlier_;
    std::shared_ptr<Work> latest_;
    std::mutex mutex_;
    std::condition_variable submitted_;
    std::condition_variable finished_;
    std::shared_ptr<Work> work_; ///< the latest submission, which links to the next
    bool closed_ = false;
};

} // namespace Threads

#endif
