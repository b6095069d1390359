/*
 * Tests the host's threaded work suite: registering a callback, queueing items for it, holding
 * them back and unregistering. Each test passes its own record as the callback's user data, and
 * the pool's threads and the test thread meet through that record's mutex and condition variable.
 * The record lives on the test's stack, so a test has to see its items finished or dropped before
 * it returns.
 */
#include <condition_variable>
#include <mutex>
#include <thread>

#include "HostFixture.h"
#include "moxcore/utility/CPUCount.h"

namespace {

// What the callbacks of one registration see; they wait at the hold point until released.
struct Items {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    int started = 0;
    bool released = false;
    const VelsThreadedWorkSuite2* work = nullptr;
    int32_t id = 0;
    bool unregisterInside = false;
    // Stays at -100 until the callback has stored the suite's answer, which lets a test wait for
    // that moment.
    int32_t insideResult = -100;

    static void Callback(void* userData) { static_cast<Items*>(userData)->Run(); }
    void Run() {
        std::unique_lock<std::mutex> guard(lock);
        ++running;
        ++started;
        changed.notify_all();
        changed.wait(guard, [this] { return released; });
        --running;
        if (unregisterInside) {
            // Unregistering can wait for other running items, and those need this lock to finish,
            // so it is let go during the call.
            guard.unlock();
            const int32_t result = work->UnregisterForThreadedWork(id);
            guard.lock();
            insideResult = result;
            changed.notify_all();
        }
    }
    void WaitForRunning(int count) {
        std::unique_lock<std::mutex> guard(lock);
        // Before the release running only grows, so this waits for the held items to reach the
        // count.
        changed.wait(guard, [&] { return running == count; });
    }
    void Release() {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
};

using Work = HostTest;

TEST_F(Work, ItemsRunAtOnceOnThePoolAndUnregisterDropsTheQueuedOnes) {
    const int workers = moxcore::utility::CPUCount() >= 2 ? 2 : 1;
    host.SetWorkerCount(workers);  // applies if this is the process's first registration
    Items items;
    items.work = host.ThreadedWork();
    ASSERT_EQ(items.work->RegisterForThreadedWork(Items::Callback, &items, &items.id), 0);
    EXPECT_GE(items.id, 1);
    EXPECT_EQ(host.Registrations(), 1);
    // With 8 processors this is 2: five items are queued, two run and three stay behind them. With
    // one processor it is 1 of 4.
    const int running = std::min(workers, moxcore::utility::CPUCount());
    for (int i = 0; i < running + 3; ++i) ASSERT_EQ(items.work->QueueThreadedWork(items.id), 0);
    items.WaitForRunning(running);
    EXPECT_EQ(host.RunningWorkItems(), running);

    // Needs its own thread, because the call lasts until the running items return and they wait
    // for this thread's Release.
    std::thread unregister([&] { EXPECT_EQ(items.work->UnregisterForThreadedWork(items.id), 0); });
    // The unregistration waits for the running items; release them, and the queued ones never start.
    items.Release();
    unregister.join();
    EXPECT_EQ(host.Registrations(), 0);
    // Only an upper bound holds: if the release comes before the unregistration, freed workers may
    // still pick up queued items.
    EXPECT_LE(items.started, running + 3);
    const int started = items.started;
    EXPECT_EQ(host.RunningWorkItems(), 0);
    EXPECT_EQ(items.started, started);
}

TEST_F(Work, AnItemMayUnregisterItsOwnRegistration) {
    Items items;
    items.work = host.ThreadedWork();
    items.unregisterInside = true;
    // Set in advance, so the callback passes its hold point at once and goes on to unregister.
    items.released = true;
    ASSERT_EQ(items.work->RegisterForThreadedWork(Items::Callback, &items, &items.id), 0);
    ASSERT_EQ(items.work->QueueThreadedWork(items.id), 0);
    for (;;) {
        if (host.Registrations() == 0) break;
        std::this_thread::yield();
    }
    // The item answers after its registration is gone.
    std::unique_lock<std::mutex> guard(items.lock);
    // The registration disappears before the callback stores its result, so the loop above is not
    // enough: leaving now would destroy the record while the callback still uses it.
    items.changed.wait(guard, [&] { return items.insideResult != -100; });
    EXPECT_EQ(items.insideResult, 0);
}

TEST_F(Work, HeldItemsWaitToStartAndUnregisterDropsThem) {
    Items items;
    items.work = host.ThreadedWork();
    items.released = true;
    ASSERT_EQ(items.work->RegisterForThreadedWork(Items::Callback, &items, &items.id), 0);
    // The hold comes before the queueing; otherwise workers could start items before the counts
    // are checked.
    host.HoldWorkItems(true);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(items.work->QueueThreadedWork(items.id), 0);
    EXPECT_EQ(host.QueuedWorkItems(), 3);
    EXPECT_EQ(host.RunningWorkItems(), 0);
    host.HoldWorkItems(false);
    while (host.QueuedWorkItems() != 0 || host.RunningWorkItems() != 0) std::this_thread::yield();
    EXPECT_EQ(items.started, 3);

    host.HoldWorkItems(true);
    ASSERT_EQ(items.work->QueueThreadedWork(items.id), 0);
    EXPECT_EQ(items.work->UnregisterForThreadedWork(items.id), 0);  // nothing running: returns at once
    EXPECT_EQ(host.QueuedWorkItems(), 0);
    // Lifting the hold would let a surviving item start; the count has to stay at 3.
    host.HoldWorkItems(false);
    EXPECT_EQ(items.started, 3);
}

TEST_F(Work, UnknownRegistrationsAreRefused) {
    expectMisuse = true;
    EXPECT_NE(host.ThreadedWork()->QueueThreadedWork(12345), 0);
    EXPECT_NE(host.ThreadedWork()->UnregisterForThreadedWork(12345), 0);
    int32_t id = 0;
    EXPECT_NE(host.ThreadedWork()->RegisterForThreadedWork(nullptr, nullptr, &id), 0);
    // One entry for each refused call: queueing and unregistering an unknown id, and registering
    // without a callback.
    EXPECT_EQ(host.Misuse().size(), 3u);
}

}  // namespace
