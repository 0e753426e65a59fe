// The thread facility: the default thread count follows the CPU affinity, the command-line
// value is a whole number in range, and a parallel loop visits every index once and reports
// the error of the lowest failing index whatever the thread count; a pipeline runs its
// producer on one thread while the others run what it submits.

#include "app/CommandLine.hpp"
#include "core/Pipeline.hpp"
#include "core/Threads.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sets a thread count for one test and restores the previous one.
class ThreadCount {
public:
    explicit ThreadCount(int threads) : previous_(Threads::count()) { Threads::set_count(threads); }
    ~ThreadCount() { Threads::set_count(previous_); }

private:
    int previous_;
};

// Sets or unsets an environment variable for one test and restores it.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const char *value) : name_(name) {
        if (const char *old = getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    std::optional<std::string> old_;
};

TEST(ThreadsTest, DefaultCountIsTheCpusOfTheAffinity) {
    const ScopedVariable unset("OMP_NUM_THREADS", nullptr);
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(Threads::default_count(), CPU_COUNT(&original));

    // Restricted to one allowed CPU (as a job scheduler would), the default follows.
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &original)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int restricted = Threads::default_count();
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(restricted, 1);
}

// Run by the next test in a process of its own, with OMP_PROC_BIND set before the OpenMP
// runtime starts.
TEST(ThreadsTest, DISABLED_ReportsTheCpusUnderBinding) {
    const int count = Threads::default_count();
    Threads::restore_process_cpus();
    cpu_set_t restored;
    CPU_ZERO(&restored);
    ASSERT_EQ(sched_getaffinity(0, sizeof restored, &restored), 0);
    std::printf("default=%d restored=%d\n", count, CPU_COUNT(&restored));
}

TEST(ThreadsTest, DefaultCountKeepsEveryCpuWhereTheRuntimeBindsThreads) {
    // The runtime binds its first thread to one place as it starts; the default must still
    // be every CPU of the process, and a program it starts again must get them all back.
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    for (const std::string binding : {"true", "spread", "close"}) {
        const std::string command = "env -u OMP_NUM_THREADS OMP_PROC_BIND=" + binding + " '" + self +
                                    "' --gtest_also_run_disabled_tests"
                                    " --gtest_filter=ThreadsTest.DISABLED_ReportsTheCpusUnderBinding";
        FILE *child = popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        int count = 0, restored = 0;
        char line[512];
        while (fgets(line, sizeof line, child))
            std::sscanf(line, "default=%d restored=%d", &count, &restored);
        EXPECT_EQ(pclose(child), 0) << binding;
        EXPECT_EQ(count, CPU_COUNT(&original)) << "OMP_PROC_BIND=" << binding;
        EXPECT_EQ(restored, CPU_COUNT(&original)) << "OMP_PROC_BIND=" << binding;
    }
}

TEST(ThreadsTest, DefaultCountIsTheFirstValueOfOmpNumThreads) {
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    const int cpus = CPU_COUNT(&original);
    // 0: the CPUs of the affinity (a value OpenMP would not take either).
    for (const auto &[value, expected] : std::vector<std::pair<std::string, int>>{
             {"3", 3}, {"1", 1}, {"4,2", 4}, {" 7", 7}, {"1024", 1024}, {"0", 0}, {"", 0},
             {"-2", 0}, {"two", 0}, {"2.5", 0}, {"1025", 0}, {"99999999999", 0}}) {
        const ScopedVariable variable("OMP_NUM_THREADS", value.c_str());
        EXPECT_EQ(Threads::default_count(), expected == 0 ? cpus : expected)
            << "OMP_NUM_THREADS=" << value;
    }
}

TEST(ThreadsTest, ParsesTheCommandLineValue) {
    for (const auto &[text, expected] :
         std::vector<std::pair<std::string, int>>{{"1", 1}, {"5", 5}, {"0016", 16}, {"1024", 1024}})
        EXPECT_EQ(Threads::parse_count(text), expected) << text;

    for (const std::string text : {"0", "-2", "+3", "abc", "", " 4", "4 ", "2.5", "1e3", "1025",
                                   "99999999999", "18446744073709551617"}) {
        try {
            Threads::parse_count(text);
            ADD_FAILURE() << "accepted threads=" << text;
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()),
                      "[Threads] Invalid threads=" + text +
                          " on the command line: allowed is a whole number from 1 to 1024.");
        }
    }
    EXPECT_THROW(Threads::set_count(0), std::runtime_error);
    EXPECT_THROW(Threads::set_count(Threads::max_count + 1), std::runtime_error);
}

TEST(ThreadsTest, TellsTheThreadCountACommandLineAsksFor) {
    // 0 stands for the default count, -1 for no run (a malformed or informational command).
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        {{"varsk", "run.txt", "threads=1"}, 1},
        {{"varsk", "run.txt", "seed=3", "threads=7", "output_directory=out"}, 7},
        {{"varsk", "run.txt", "threads=2", "threads=1"}, 2},
        {{"varsk", "run.txt"}, 0},
        {{"varsk", "run.txt", "threads=0"}, -1},
        {{"varsk", "run.txt", "threads=one"}, -1},
        {{"varsk", "run.txt", "--threads=1"}, -1},
        {{"varsk", "--help"}, -1},
        {{"varsk"}, -1},
    };
    for (const auto &[words, expected] : cases) {
        std::vector<std::string> copies = words;
        std::vector<char *> argv;
        for (std::string &word : copies)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const int want = expected == 0 ? Threads::default_count() : expected == -1 ? 0 : expected;
        EXPECT_EQ(requested_thread_count(static_cast<int>(words.size()), argv.data()), want)
            << words.back();
    }
}

TEST(ThreadsTest, ParallelForVisitsEveryIndexOnce) {
    for (int threads : {1, 2, 5, 16}) {
        ThreadCount count(threads);
        for (size_t n : {0, 1, 7, 1000}) {
            std::vector<std::atomic<int>> visits(n);
            Threads::parallel_for(n, 3, [&](size_t i) { visits[i].fetch_add(1); });
            for (size_t i = 0; i < n; ++i)
                EXPECT_EQ(visits[i].load(), 1) << threads << " threads, n " << n << ", i " << i;
        }
    }
}

TEST(ThreadsTest, LoopsRethrowTheLowestFailingIndex) {
    using Loop = std::function<void(size_t, const std::function<void(size_t)> &)>;
    const std::vector<std::pair<std::string, Loop>> loops = {
        {"parallel_for", [](size_t n, const auto &body) { Threads::parallel_for(n, 4, body); }},
        {"parallel_for_shares",
         [](size_t n, const auto &body) { Threads::parallel_for_shares(n, 1, body); }}};
    const std::set<size_t> failing = {37, 38, 500, 999};
    for (const auto &[name, loop] : loops)
        for (int threads : {1, 2, 5, 16}) {
            ThreadCount count(threads);
            std::vector<std::atomic<int>> visits(1000);
            try {
                loop(1000, [&](size_t i) {
                    visits[i].fetch_add(1);
                    if (failing.count(i))
                        throw std::runtime_error("failed at " + std::to_string(i));
                });
                ADD_FAILURE() << name << ": no exception with " << threads << " threads";
            } catch (const std::runtime_error &e) {
                EXPECT_EQ(std::string(e.what()), "failed at 37") << name << ", " << threads;
            }
            for (size_t i = 0; i <= 37; ++i)
                EXPECT_EQ(visits[i].load(), 1) << name << ", " << threads << " threads, " << i;
        }
}

TEST(ThreadsTest, SharesVisitEveryIndexOnce) {
    for (int threads : {1, 2, 5, 16}) {
        ThreadCount count(threads);
        for (size_t n : {0, 1, 3, 7, 1000}) {
            for (size_t step : {1, 4}) {
                // Indices of the first share are slow, so that the other threads take them over.
                std::vector<std::atomic<int>> visits(n);
                Threads::parallel_for_shares(n, step, [&](size_t i) {
                    if (i < n / static_cast<size_t>(threads))
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                    visits[i].fetch_add(1);
                });
                for (size_t i = 0; i < n; ++i)
                    EXPECT_EQ(visits[i].load(), 1)
                        << threads << " threads, n " << n << ", step " << step << ", i " << i;
            }
        }
    }
}

TEST(ThreadsTest, PipelineRunsTheProducerOnOneThreadBesideItsSubmissions) {
    // Overlapping, and deferred to the producer's next wait: the same results.
    for (bool overlap : {true, false})
        for (int threads : {1, 2, 5}) {
            ThreadCount count(threads);
            SCOPED_TRACE(overlap ? "overlapping" : "deferred");
            // The producer fills batch b + 1 while batch b is worked on: the batches it submits
            // stay as they were when submitted, whatever the thread count.
            std::vector<std::vector<int>> batches(20, std::vector<int>(100));
            std::vector<std::atomic<int>> sums(20);
            std::vector<int> producer_order;
            Threads::pipeline(
                [&](Threads::Pipeline &pipeline) {
                    for (int b = 0; b < 20; ++b) {
                        producer_order.push_back(b);
                        for (int i = 0; i < 100; ++i)
                            batches[b][i] = b * 1000 + i;
                        pipeline.submit(100, 7,
                                        [&, b](size_t i) { sums[b].fetch_add(batches[b][i]); });
                    }
                },
                overlap);
            for (int b = 0; b < 20; ++b) {
                EXPECT_EQ(producer_order[b], b);
                EXPECT_EQ(sums[b].load(), b * 100000 + 4950) << threads << " threads, batch " << b;
            }
        }
}

TEST(ThreadsTest, PipelineReportsTheEarliestFailure) {
    // Overlapping, and deferred to the producer's next wait: the same results.
    for (bool overlap : {true, false})
        for (int threads : {1, 2, 5}) {
            ThreadCount count(threads);
            SCOPED_TRACE(overlap ? "overlapping" : "deferred");
            // A failing submission is reported with its lowest failing index, before the
            // producer's own later error; in the sequential and deferred modes by the next
            // submit, before anything more is handed over.
            std::atomic<int> later_runs{0};
            try {
                Threads::pipeline(
                    [&](Threads::Pipeline &pipeline) {
                        pipeline.submit(200, 3, [&](size_t i) {
                            if (i == 150 || i == 40)
                                throw std::runtime_error("splice " + std::to_string(i));
                        });
                        pipeline.submit(10, 1, [&](size_t) { later_runs.fetch_add(1); });
                        throw std::runtime_error("producer");
                    },
                    overlap);
                ADD_FAILURE() << "no exception with " << threads << " threads";
            } catch (const std::runtime_error &e) {
                EXPECT_EQ(std::string(e.what()), "splice 40") << threads << " threads";
            }
            if (!overlap || threads == 1) {
                EXPECT_EQ(later_runs.load(), 0) << threads << " threads";
            }

            // Of two failing submissions that run at once, the earlier is reported, whichever
            // fails first; a third is then not handed over.
            for (int round = 0; round < 20; ++round) {
                std::atomic<int> third_runs{0};
                try {
                    Threads::pipeline(
                        [&](Threads::Pipeline &pipeline) {
                            pipeline.submit(64, 1, [&](size_t i) {
                                if (i == 60)
                                    throw std::runtime_error("first " + std::to_string(i));
                            });
                            pipeline.submit(8, 1, [&](size_t i) {
                                throw std::runtime_error("second " + std::to_string(i));
                            });
                            pipeline.submit(8, 1, [&](size_t) { third_runs.fetch_add(1); });
                        },
                        overlap);
                    ADD_FAILURE() << "no exception with " << threads << " threads";
                } catch (const std::runtime_error &e) {
                    EXPECT_EQ(std::string(e.what()), "first 60") << threads << " threads";
                }
                EXPECT_EQ(third_runs.load(), 0) << threads << " threads";
            }

            // Without a failing submission the producer's error comes out, after its work ran.
            std::atomic<int> runs{0};
            try {
                Threads::pipeline(
                    [&](Threads::Pipeline &pipeline) {
                        pipeline.submit(50, 4, [&](size_t) { runs.fetch_add(1); });
                        throw std::runtime_error("producer");
                    },
                    overlap);
                ADD_FAILURE() << "no exception with " << threads << " threads";
            } catch (const std::runtime_error &e) {
                EXPECT_EQ(std::string(e.what()), "producer") << threads << " threads";
            }
            EXPECT_EQ(runs.load(), 50) << threads << " threads";
        }
}

} // namespace
