/*
 * Exercises the gate, the executors and process launching of moxcore. The executor limit test
 * leans on a hold point: tasks block inside it until the test thread has seen enough of them
 * running, releases them, and reads the counters once the executor has drained. Waiting for the
 * executor before the release would never end. The launching test starts real child processes and
 * judges them by exit status.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "moxcore/threads/Executor.h"
#include "moxcore/threads/Gate.h"
#include "moxcore/utility/LaunchProcess.h"

namespace {

using moxcore::utility::AsciiToUTF16;

TEST(Gate, WaitersPassOnlyWhileOpen) {
    moxcore::threads::Gate gate;
    EXPECT_FALSE(gate.IsOpen());
    EXPECT_FALSE(gate.PassThrough(0));
    EXPECT_FALSE(gate.PassThrough(5));
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            // With -1 the call has to last until the gate opens. The threads may arrive before or
            // after Open, and either order must add up to 3.
            if (gate.PassThrough(-1)) ++passed;
        });
    }
    gate.Open();
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(passed, 3);
    EXPECT_TRUE(gate.PassThrough(0));
    gate.Close();
    EXPECT_FALSE(gate.PassThrough(0));
}

// Holds tasks until released, and records how many ran at once.
struct HoldPoint {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    // The highest value running has reached, so even a brief overrun of the limit still shows
    // after the tasks end.
    int most = 0;
    int finished = 0;
    bool released = false;

    void Run() {
        std::unique_lock<std::mutex> guard(lock);
        ++running;
        most = std::max(most, running);
        changed.notify_all();
        // Waiting gives up the lock, which lets further tasks enter and be counted. Tasks that
        // start after the release pass straight through.
        changed.wait(guard, [this] { return released; });
        --running;
        ++finished;
    }
    void WaitForRunning(int count) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return running >= count; });
    }
    void Release() {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
};

TEST(Executors, ASubExecutorRunsAtMostItsLimitOnItsParent) {
    for (const int limit : {1, 2}) {
        // Four workers exceed both limits, so a peak of 1 or 2 comes from the sub-executor and not
        // from a lack of threads.
        auto parent = std::make_shared<moxcore::threads::AsyncThreadedExecutor>(4);
        moxcore::threads::ExecutorPtr sub = moxcore::threads::CreateSubExecutor(parent, limit);
        HoldPoint hold;
        for (int i = 0; i < 6; ++i) sub->Post([&] { hold.Run(); });
        hold.WaitForRunning(limit);
        hold.Release();
        sub->Wait();
        EXPECT_EQ(hold.finished, 6) << limit;
        EXPECT_EQ(hold.most, limit) << limit;
    }
}

TEST(Executors, AnExecutorsLastReferenceMayGoInsideOneOfItsTasks) {
    // The sub-executor's pump holds the sub-executor, which holds its parent: when the caller lets
    // go of both first, the parent is destroyed on its own worker.
    for (int round = 0; round < 20; ++round) {
        // A weak pointer sees the destruction without delaying it. Which thread drops the last
        // reference depends on timing, so several rounds are run.
        std::weak_ptr<moxcore::threads::Executor> watched;
        {
            auto parent = std::make_shared<moxcore::threads::AsyncThreadedExecutor>(2);
            watched = parent;
            moxcore::threads::ExecutorPtr sub = moxcore::threads::CreateSubExecutor(parent, 1);
            sub->Post([] {});
            sub->Wait();
        }
        while (!watched.expired()) std::this_thread::yield();
    }
}

TEST(Executors, PoolsRunTasksOnOtherThreadsAndSurviveThrowingTasks) {
    const std::thread::id caller = std::this_thread::get_id();
    for (const moxcore::threads::ExecutorPtr& pool :
         {moxcore::threads::CreateCPUBoundExecutor(), moxcore::threads::CreateIOBoundExecutor()}) {
        std::atomic<int> elsewhere{0};
        // An int is no std::exception, so a worker catching only that type would let it escape.
        // The 16 tasks after it must still run.
        pool->Post([] { throw 1; });
        for (int i = 0; i < 16; ++i) {
            pool->Post([&] {
                if (std::this_thread::get_id() != caller) ++elsewhere;
            });
        }
        pool->Wait();
        EXPECT_EQ(elsewhere, 16);
    }
    EXPECT_EQ(moxcore::threads::CreateCPUBoundExecutor(), moxcore::threads::CreateCPUBoundExecutor());
}

TEST(LaunchProcess, StartsWithArgumentsAndReportsTheOutcome) {
    EXPECT_TRUE(
        moxcore::utility::LaunchProcess(AsciiToUTF16("/bin/sh"), {AsciiToUTF16("-c"), AsciiToUTF16("exit 0")}, false));
    EXPECT_FALSE(
        moxcore::utility::LaunchProcess(AsciiToUTF16("/bin/sh"), {AsciiToUTF16("-c"), AsciiToUTF16("exit 3")}, false));
    EXPECT_FALSE(moxcore::utility::LaunchProcess(AsciiToUTF16("/nonexistent/program"), {}, true));

    pid_t pid = 0;
    // sh takes the first operand after the -c string as $0, so 7 becomes the exit status. With
    // true the child is left for the caller to reap.
    ASSERT_TRUE(moxcore::utility::LaunchProcess(
        AsciiToUTF16("/bin/sh"), {AsciiToUTF16("-c"), AsciiToUTF16("exit \"$0\""), AsciiToUTF16("7")}, true, &pid));
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);  // the arguments arrive unchanged, without a shell of ours
}

}  // namespace
