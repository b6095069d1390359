// Thread groups as a plain job pool: consecutive job indexes over a queue's life, the waiting
// thread takes part, failures are reported by wait() without stopping the other jobs.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "j2k/ThreadGroup.h"

namespace {

// Records what a thread group does with its jobs: which indexes ran, on which threads, and how
// many at once. The tests attach a Recorder to a JobQueue, add jobs, call wait() and then read the
// records. Jobs run concurrently, so the containers are guarded by the mutex and the counters are
// atomic; the tests read them without the lock once wait() has returned.
struct Recorder final : j2k::JobHandler {
    std::mutex m;
    std::vector<std::uint64_t> indexes;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    // The largest 64-bit value, an index these tests do not reach, so by default no job throws.
    std::uint64_t throwAt = ~std::uint64_t{0};

    void runJob(std::uint64_t index) override {
        const int now = ++running;
        int seen = maxRunning.load();
        // Raises the maximum without a lock. A failed exchange reloads seen, and the loop ends
        // once another thread has stored a value at least as large.
        while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
        }
        // Keeps the job running long enough for others to overlap with it.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        {
            std::lock_guard<std::mutex> lock(m);
            indexes.push_back(index);
            threads.insert(std::this_thread::get_id());
        }
        --running;
        // Thrown last, after the job is recorded and running is lowered, so a failing job still
        // counts among the indexes.
        if (index == throwAt) throw std::runtime_error("job failed");
    }
};

TEST(ThreadGroup, BatchesAreNumberedConsecutivelyOverTheQueueLife) {
    j2k::ThreadGroup group(3);
    EXPECT_EQ(group.threadCount(), 3u);
    Recorder r;
    // Declared after the recorder and therefore destroyed before it, so the handler outlives the
    // queue.
    j2k::JobQueue queue(group, r, "test queue");
    EXPECT_EQ(queue.name(), "test queue");
    for (int batch = 0; batch < 3; ++batch) {
        queue.addJobs(4);
        EXPECT_TRUE(queue.wait());
    }
    EXPECT_EQ(queue.jobsAdded(), 12u);
    // Sorting removes the unpredictable order of threads, and a multiset, unlike a set, would show
    // an index that ran twice.
    std::multiset<std::uint64_t> got(r.indexes.begin(), r.indexes.end());
    std::multiset<std::uint64_t> want;
    for (std::uint64_t i = 0; i < 12; ++i) want.insert(i);
    EXPECT_EQ(got, want);
    EXPECT_LE(r.maxRunning.load(), 4) << "three workers plus the waiting thread";
}

TEST(ThreadGroup, WithoutWorkersTheWaitingThreadRunsEveryJob) {
    j2k::ThreadGroup group;
    Recorder r;
    j2k::JobQueue queue(group, r);
    queue.addJobs(5);
    EXPECT_TRUE(queue.wait());
    EXPECT_EQ(r.indexes.size(), 5u);
    EXPECT_EQ(r.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(ThreadGroup, AFailingJobIsReportedAndTheOthersStillRun) {
    j2k::ThreadGroup group(2);
    Recorder r;
    r.throwAt = 2;
    j2k::JobQueue queue(group, r);
    queue.addJobs(6);
    EXPECT_FALSE(queue.wait());
    EXPECT_EQ(r.indexes.size(), 6u);
    // These jobs get indexes 6 and 7, so throwAt = 2 does not match again.
    queue.addJobs(2);
    EXPECT_TRUE(queue.wait()) << "the failure is reported once";
}

TEST(ThreadGroup, QueuesOfOneGroupAreIndependent) {
    j2k::ThreadGroup group(2);
    Recorder a, b;
    j2k::JobQueue qa(group, a), qb(group, b);
    qa.addJobs(20);
    qb.addJobs(7);
    // Waits for the queue filled last first; its result must not depend on the other queue being
    // waited for.
    EXPECT_TRUE(qb.wait());
    EXPECT_TRUE(qa.wait());
    EXPECT_EQ(a.indexes.size(), 20u);
    EXPECT_EQ(b.indexes.size(), 7u);
}

TEST(ThreadGroup, AfterTerminateTheWaitingThreadDoesTheWork) {
    j2k::ThreadGroup group(2);
    Recorder r;
    j2k::JobQueue queue(group, r);
    group.terminate();
    EXPECT_EQ(group.threadCount(), 0u);
    EXPECT_FALSE(group.addThread());
    // Jobs can still be added without workers; wait() then runs them on this thread.
    queue.addJobs(3);
    EXPECT_TRUE(queue.wait());
    EXPECT_EQ(r.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_GE(j2k::ThreadGroup::processorCount(), 1u);
}

}  // namespace
