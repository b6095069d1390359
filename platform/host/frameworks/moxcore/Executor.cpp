/*
 * Runs posted tasks on threads, either in a pool with its own workers or in a sub-executor that
 * borrows its parent's threads up to a limit. Pool workers take tasks in posting order from one
 * shared queue; a sub-executor keeps a queue of its own and posts pumps to the parent that drain
 * it. Both swallow exceptions from tasks, and both count running tasks so that Wait covers work
 * already taken off the queue.
 */
#include "moxcore/threads/Executor.h"

#include <algorithm>
#include <utility>

#include "moxcore/utility/CPUCount.h"

namespace moxcore::threads {

Executor::~Executor() = default;

// Owned jointly by the executor and its workers, so a worker that outlives the executor still has
// a valid lock and queue.
struct AsyncThreadedExecutor::Queue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Task> tasks;
    int running = 0;
    bool stopping = false;
};

AsyncThreadedExecutor::AsyncThreadedExecutor(int workers) : mQueue(std::make_shared<Queue>()) {
    const int count = std::max(1, workers);
    mWorkers.reserve(count);
    // Captures the queue and not this, because a detached worker goes on after the executor is
    // gone.
    for (int i = 0; i < count; ++i) mWorkers.emplace_back([queue = mQueue] { Work(queue); });
}

AsyncThreadedExecutor::~AsyncThreadedExecutor() {
    {
        std::lock_guard<std::mutex> lock(mQueue->lock);
        // Workers leave only once the queue is empty, so tasks already posted still run before the
        // joins finish.
        mQueue->stopping = true;
    }
    mQueue->changed.notify_all();
    const std::thread::id self = std::this_thread::get_id();
    for (std::thread& worker : mWorkers) {
        // The last reference can be dropped by a task on one of these workers. A thread cannot
        // join itself, so that one is detached and ends on its own.
        if (worker.get_id() == self)
            worker.detach();
        else
            worker.join();
    }
}

void AsyncThreadedExecutor::Post(Task task) {
    {
        std::lock_guard<std::mutex> lock(mQueue->lock);
        mQueue->tasks.push_back(std::move(task));
    }
    // Workers and callers of Wait share this condition variable; waking just one could pick a
    // waiter and leave the task lying.
    mQueue->changed.notify_all();
}

void AsyncThreadedExecutor::Wait() {
    std::unique_lock<std::mutex> lock(mQueue->lock);
    // A task must not call this on its own pool: it counts as running itself, so the wait would
    // not end.
    mQueue->changed.wait(lock, [this] { return mQueue->tasks.empty() && mQueue->running == 0; });
}

void AsyncThreadedExecutor::Work(const std::shared_ptr<Queue>& queue) {
    std::unique_lock<std::mutex> lock(queue->lock);
    for (;;) {
        queue->changed.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
        if (queue->tasks.empty()) return;  // stopping, and everything queued has run
        Task task = std::move(queue->tasks.front());
        queue->tasks.pop_front();
        ++queue->running;
        lock.unlock();
        try {
            task();
        } catch (...) {
        }
        task.clear();  // may drop the last reference to the executor itself
        lock.lock();
        --queue->running;
        queue->changed.notify_all();
    }
}

namespace {

// The state of a sub-executor, shared with the pumps it has posted to its parent.
struct SubExecutorState : std::enable_shared_from_this<SubExecutorState> {
    SubExecutorState(ExecutorPtr parentExecutor, int limit)
        : parent(std::move(parentExecutor)), maxConcurrent(std::max(1, limit)) {}

    void Post(Task task) {
        bool startPump = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            tasks.push_back(std::move(task));
            // At most maxConcurrent pumps exist. With a limit of 2, three quick posts start two
            // pumps, and the third task waits for one of them.
            if (pumps < maxConcurrent) {
                ++pumps;
                startPump = true;
            }
        }
        // The pump holds a reference to the state, so queued tasks still run after the SubExecutor
        // is destroyed. The lock is already released, so a parent that ran the pump at once would
        // not deadlock.
        if (startPump) parent->Post([self = shared_from_this()] { self->Pump(); });
    }

    // Runs queued tasks one after another until none is left.
    void Pump() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!tasks.empty()) {
            Task task = std::move(tasks.front());
            tasks.pop_front();
            ++running;
            lock.unlock();
            try {
                task();
            } catch (...) {
            }
            task.clear();
            lock.lock();
            --running;
        }
        // Done under the same lock hold that found the queue empty, so a later Post sees the free
        // slot and starts a new pump; no task is stranded.
        --pumps;
        changed.notify_all();
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return tasks.empty() && running == 0 && pumps == 0; });
    }

    ExecutorPtr parent;
    int maxConcurrent;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Task> tasks;
    int running = 0;
    int pumps = 0;
};

class SubExecutor : public Executor {
public:
    SubExecutor(ExecutorPtr parent, int maxConcurrent)
        : mState(std::make_shared<SubExecutorState>(std::move(parent), maxConcurrent)) {}
    void Post(Task task) override { mState->Post(std::move(task)); }
    void Wait() override { mState->Wait(); }

private:
    std::shared_ptr<SubExecutorState> mState;
};

// The process-wide pools live as long as the process: their workers may still be waiting when
// static objects are destroyed.
ExecutorPtr MakePool(int workers) { return ExecutorPtr(new AsyncThreadedExecutor(workers)); }

}  // namespace

ExecutorPtr CreateCPUBoundExecutor() {
    // Sized on the first call; a later SetCPUCount does not change the pool.
    static const ExecutorPtr* pool = new ExecutorPtr(MakePool(utility::CPUCount()));
    return *pool;
}

ExecutorPtr CreateIOBoundExecutor() {
    // Twice the CPU count but at least 4: one CPU gives 4 workers, eight give 16.
    static const ExecutorPtr* pool = new ExecutorPtr(MakePool(std::max(4, 2 * utility::CPUCount())));
    return *pool;
}

ExecutorPtr CreateSubExecutor(const ExecutorPtr& parent, int maxConcurrent) {
    if (!parent) return nullptr;
    return std::make_shared<SubExecutor>(parent, maxConcurrent);
}

}  // namespace moxcore::threads
