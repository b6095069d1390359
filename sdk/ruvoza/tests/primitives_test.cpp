// Thread primitives and the work queue.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ruvoza/ConsumerProducer.h"
#include "ruvoza/ThreadPrimitives.h"

namespace {

using namespace DUROVAV;

// Exercises the event, the semaphore, the consumer queue and the one-shot thread. Recorder and
// Completed stand at the two ends of the queue: a consumer passes an item to DoWork, and the
// result then goes to Completed, which stores it in Results. Recorder's two events let a test hold
// a consumer inside an item, so that the queue's fill level is known. Where the queue is destroyed
// first, its results are read without a lock; while it is still alive, the lock is needed.
TEST(Primitives, EventIsStickyAndClearsOnWait) {
    Event event;
    event.Signal();
    event.Signal();
    EXPECT_EQ(event.WaitOn(), 0);  // two signals release one wait
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        event.WaitOn();
        woke = true;
    });
    // The next wait blocks until a new signal.
    EXPECT_FALSE(woke.load());
    // The signal is kept until someone waits, so it does not matter whether the thread has reached
    // WaitOn yet.
    event.Signal();
    waiter.join();
    EXPECT_TRUE(woke.load());
}

TEST(Primitives, SemaphoreSignalFailsAtItsMaximumAndAZeroWaitTimesOut) {
    // The semaphore starts empty with a maximum of 2, so the count runs 0, 1, 2, the third signal
    // is refused, and two waits bring it back to 0.
    auto s = Semaphore::Create(2);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Wait(false), Semaphore::kTimeout);
    EXPECT_TRUE(s->Signal());
    EXPECT_TRUE(s->Signal());
    EXPECT_FALSE(s->Signal());
    EXPECT_EQ(s->Wait(true), 0);
    EXPECT_EQ(s->Wait(false), 0);
    EXPECT_EQ(s->Wait(false), Semaphore::kTimeout);
    // A maximum of zero yields no semaphore at all.
    EXPECT_FALSE(Semaphore::Create(0));
}

// Items are ints; the worker records them and can be made to wait, fail or throw.
struct Recorder : Worker {
    // Guards worked, which several consumers may append to at once.
    std::mutex mutex;
    std::vector<int> worked;
    std::atomic<int> startups{0}, shutdowns{0};
    std::atomic<bool> failStartupOnce{false};
    Event gate;
    Event entered;
    std::atomic<bool> gated{false};

    bool Startup(void** context) override {
        // Counts refused startups too, which is why a test can see three startups but only two
        // shutdowns.
        ++startups;
        bool expected = true;
        // The exchange lets exactly one consumer turn the flag from true to false, even when
        // several start together; that one refuses and the rest go on.
        if (failStartupOnce.compare_exchange_strong(expected, false)) return false;
        *context = this;
        return true;
    }
    // The result follows the value: even items succeed, odd ones fail, and negative ones are
    // recorded and then throw.
    bool DoWork(void* context, void* item, bool*) override {
        EXPECT_EQ(context, this);
        const int v = *static_cast<int*>(item);
        // Signalled before the gate, so a test that waits on entered knows the item has left the
        // queue and is being worked on.
        entered.Signal();
        if (gated) gate.WaitOn();
        {
            std::lock_guard<std::mutex> lock(mutex);
            worked.push_back(v);
        }
        if (v < 0) throw std::runtime_error("bad item");
        return v % 2 == 0;
    }
    void Shutdown(void* context) override {
        EXPECT_EQ(context, this);
        ++shutdowns;
    }
};

struct Results {
    std::mutex mutex;
    std::vector<std::pair<int, bool>> completed;
};

// The entry is stored before the throw, so item 13 still appears in the results although its
// completion fails.
void Completed(int* item, Results* results, bool ok) {
    std::lock_guard<std::mutex> lock(results->mutex);
    results->completed.emplace_back(*item, ok);
    if (*item == 13) throw std::runtime_error("completion");
}

using Queue = ConsumerProducer<int, Results>;

TEST(WorkQueue, UnusableConfigurationsHaveNoThreads) {
    Recorder worker;
    Results results;
    // The rows are a missing worker, no item slots, no threads, more threads than items (5 against
    // 4) and a missing completion.
    struct Case {
        Worker* worker;
        unsigned long items, threads;
        Queue::Completion completion;
    } cases[] = {{nullptr, 16, 1, &Completed},
                 {&worker, 0, 1, &Completed},
                 {&worker, 16, 0, &Completed},
                 {&worker, 4, 5, &Completed},
                 {&worker, 16, 1, nullptr}};
    for (const Case& c : cases) {
        Queue q(c.worker, &results, c.items, c.threads, c.completion);
        EXPECT_EQ(q.ThreadCount(), 0u);
        int item = 1;
        EXPECT_FALSE(q.AddItem(&item, true));  // refused at once, never waits
    }
    EXPECT_EQ(worker.startups.load(), 0);
}

TEST(WorkQueue, NineteenItemsWaitThenAddingBlocksUntilOneIsTaken) {
    Recorder worker;
    // Set before the queue exists, so the consumer is sure to stop at the gate with its first
    // item.
    worker.gated = true;
    Results results;
    std::vector<int> items(22);
    for (int i = 0; i < 22; ++i) items[size_t(i)] = i;
    {
        Queue q(&worker, &results, 16, 1, &Completed);
        ASSERT_EQ(q.ThreadCount(), 1u);
        ASSERT_TRUE(q.AddItem(&items[0], false));
        worker.entered.WaitOn();  // the consumer took item 0 and waits inside it: nineteen more fit
        for (int i = 1; i <= 19; ++i) EXPECT_TRUE(q.AddItem(&items[size_t(i)], false)) << i;
        EXPECT_FALSE(q.AddItem(&items[20], false));
        std::atomic<bool> added{false};
        // The same item was refused just now without waiting; with waiting allowed, the call
        // returns once the consumer has taken item 1.
        std::thread producer([&] { added = q.AddItem(&items[20], true); });
        worker.gate.Signal();  // one item finishes; the consumer takes the next and makes room
        producer.join();
        EXPECT_TRUE(added.load());
        // The flag is cleared before the signal. The other way round, the consumer could finish
        // item 1 and then get stuck at the gate with item 2.
        worker.gated = false;
        worker.gate.Signal();
    }  // destruction works off every queued item first
    std::vector<int> order;
    for (const auto& [item, ok] : results.completed) order.push_back(item);
    // Items 0 to 20 must come out in the order they were added, which holds because a single
    // consumer serves the queue.
    std::vector<int> expected(21);
    for (int i = 0; i <= 20; ++i) expected[size_t(i)] = i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(worker.shutdowns.load(), 1);
}

TEST(WorkQueue, FailuresExceptionsAndStartupRefusals) {
    Recorder worker;
    worker.failStartupOnce = true;  // one consumer ends at once; the others serve the queue
    Results results;
    // 2 and 6 succeed, 3 is odd and fails, -4 is even but throws in DoWork, and 13 fails and also
    // throws in its completion.
    std::vector<int> items = {2, 3, -4, 13, 6};
    {
        Queue q(&worker, &results, 16, 3, &Completed);
        // The consumer that refuses its startup still counts as a thread.
        ASSERT_EQ(q.ThreadCount(), 3u);
        for (int& i : items) ASSERT_TRUE(q.AddItem(&i, true));
    }
    EXPECT_EQ(worker.startups.load(), 3);
    EXPECT_EQ(worker.shutdowns.load(), 2);
    // Two consumers finish items in no fixed order, so the results are looked up by item.
    std::map<int, bool> byItem(results.completed.begin(), results.completed.end());
    EXPECT_EQ(byItem.size(), 5u);
    EXPECT_TRUE(byItem[2]);
    EXPECT_FALSE(byItem[3]);
    EXPECT_FALSE(byItem[-4]);  // a throwing item counts as failed and is still completed
    EXPECT_FALSE(byItem[13]);  // a throwing completion is dropped
    EXPECT_TRUE(byItem[6]);
}

TEST(WorkQueue, AStopMarkerStopsOneConsumerAfterTheItemsBeforeIt) {
    Recorder worker;
    Results results;
    std::vector<int> items = {10, 12, 14};
    Queue q(&worker, &results, 16, 2, &Completed);
    for (int& i : items) ASSERT_TRUE(q.AddItem(&i, true));
    // A null item is the stop marker; it waits its turn behind the three items.
    ASSERT_TRUE(q.AddItem(nullptr, true));
    while (worker.shutdowns.load() == 0) std::this_thread::yield();
    int more = 16;
    ASSERT_TRUE(q.AddItem(&more, true));  // the other consumer still serves
    // The lock is released on each pass so that the consumer can store its result; the loop ends
    // with 10, 12, 14 and 16 completed.
    while (true) {
        std::lock_guard<std::mutex> lock(results.mutex);
        if (results.completed.size() == 4) break;
    }
    EXPECT_EQ(worker.shutdowns.load(), 1);
}

// The thread hands its worker null for all three arguments, unlike the queue, and the run is
// counted before the throw.
struct Runner : Worker {
    std::atomic<int> runs{0};
    bool DoWork(void* context, void* item, bool* flag) override {
        EXPECT_EQ(context, nullptr);
        EXPECT_EQ(item, nullptr);
        EXPECT_EQ(flag, nullptr);
        ++runs;
        throw std::runtime_error("dropped");
    }
};

TEST(Primitives, ThreadRunsItsWorkerOnceAndDropsExceptions) {
    Runner runner;
    {
        // The inner scope ends the thread object before the count is read, so the one run has
        // finished by then.
        Thread t(&runner);
        EXPECT_TRUE(t.Started());
    }
    EXPECT_EQ(runner.runs.load(), 1);
    Thread none(nullptr);
    EXPECT_FALSE(none.Started());
}

}  // namespace
