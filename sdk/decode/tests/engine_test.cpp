// The threading engine: every part runs exactly once per distribution, failures stay inside their part,
// and a distribution waits for the one before it.
#include "decode/ThreadingEngine.h"

#include "core/PAL.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace DUROVAV {
namespace {

// Counts the calls of each part and remembers every (part, parts) pair it was given.
class CountingJob : public ThreadJob {
public:
    void Job(std::int32_t part, std::int32_t parts) override {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back({part, parts});
        threads_.push_back(std::this_thread::get_id());
    }

    // Calls per part number 0..parts-1; a call with any other part, or another parts value, fails the test.
    std::vector<int> CallsPerPart(std::int32_t parts) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int> counts(static_cast<std::size_t>(parts), 0);
        for (const auto& [part, given] : calls_) {
            EXPECT_EQ(given, parts);
            EXPECT_GE(part, 0);
            EXPECT_LT(part, parts);
            if (part >= 0 && part < parts) {
                ++counts[static_cast<std::size_t>(part)];
            }
        }
        return counts;
    }

    std::vector<std::thread::id> Threads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::int32_t, std::int32_t>> calls_;
    std::vector<std::thread::id> threads_;
};

TEST(ThreadingEngine, EveryPartRunsOncePerDistribution) {
    for (std::uint32_t parts : {1u, 2u, 4u, 7u}) {
        ThreadingEngine engine(parts);
        EXPECT_EQ(engine.Parts(), parts);
        EXPECT_LE(engine.WorkerThreads(), parts);
        for (int distribution = 0; distribution < 3; ++distribution) {
            CountingJob job;
            EXPECT_TRUE(engine.Distribute(job));
            EXPECT_EQ(job.CallsPerPart(static_cast<std::int32_t>(parts)), std::vector<int>(parts, 1))
                << parts << " parts, distribution " << distribution;
        }
    }
}

TEST(ThreadingEngine, OnePartRunsOnTheCallerOrTheSingleWorker) {
    ThreadingEngine engine(1);
    EXPECT_EQ(engine.WorkerThreads(), 1u);
    CountingJob job;
    engine.Distribute(job);
    ASSERT_EQ(job.CallsPerPart(1), std::vector<int>{1});
}

TEST(ThreadingEngine, ZeroPartsCountsAsOne) {
    ThreadingEngine engine(0);
    EXPECT_EQ(engine.Parts(), 1u);
    CountingJob job;
    engine.Distribute(job);
    EXPECT_EQ(job.CallsPerPart(1), std::vector<int>{1});
}

class ThrowingJob : public CountingJob {
public:
    explicit ThrowingJob(std::int32_t failing) : failing_(failing) {}
    void Job(std::int32_t part, std::int32_t parts) override {
        if (part == failing_) {
            throw std::runtime_error("part failed");
        }
        CountingJob::Job(part, parts);
    }

private:
    std::int32_t failing_;
};

TEST(ThreadingEngine, APartThatThrowsIsAbandonedAlone) {
    ThreadingEngine engine(4);
    ThrowingJob job(2);
    EXPECT_NO_THROW(engine.Distribute(job));
    EXPECT_EQ(job.CallsPerPart(4), (std::vector<int>{1, 1, 0, 1}));

    // The engine is still whole afterwards.
    CountingJob next;
    engine.Distribute(next);
    EXPECT_EQ(next.CallsPerPart(4), std::vector<int>(4, 1));
}

// Parts that finish slowly, counting how many have finished.
class SlowJob : public ThreadJob {
public:
    void Job(std::int32_t, std::int32_t) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished.fetch_add(1);
    }
    std::atomic<int> finished{0};
};

// Records how many parts of an earlier job had finished when each of its own parts started.
class ObservingJob : public ThreadJob {
public:
    explicit ObservingJob(const SlowJob& earlier) : earlier_(earlier) {}
    void Job(std::int32_t, std::int32_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        seen.push_back(earlier_.finished.load());
    }
    std::vector<int> seen;

private:
    const SlowJob& earlier_;
    std::mutex mutex_;
};

TEST(ThreadingEngine, ADistributionWaitsForTheOneBefore) {
    ThreadingEngine engine(3);
    SlowJob earlier;
    engine.ExecuteJob(&earlier);  // returns without waiting
    ObservingJob later(earlier);
    engine.Distribute(later);
    EXPECT_EQ(later.seen, std::vector<int>(3, 3));

    SlowJob last;
    engine.ExecuteJob(&last);
    engine.WaitOnJobsToFinish();
    EXPECT_EQ(last.finished.load(), 3);
}

TEST(ThreadingEngine, TheProcessEngineHasOnePartPerProcessor) {
    ThreadingEngine& engine = ThreadingEngine::Instance();
    EXPECT_EQ(&engine, &ThreadingEngine::Instance());
    const std::uint32_t processors = PAL::GetNumberOfProcessors();
    EXPECT_EQ(engine.Parts(), processors);
    EXPECT_LE(engine.WorkerThreads(), processors);

    CountingJob job;
    EXPECT_TRUE(job.DistributeTillDone());
    EXPECT_EQ(job.CallsPerPart(static_cast<std::int32_t>(processors)), std::vector<int>(processors, 1));
}

}  // namespace
}  // namespace DUROVAV
