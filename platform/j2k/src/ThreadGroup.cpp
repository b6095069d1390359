/*
 * Runs numbered jobs from several queues on a shared set of threads. addJobs only raises a
 * counter; workers pick queues in turn and call the handler with the next index. A thread in
 * JobQueue::wait also runs jobs of its own queue, so work completes even in a group without
 * workers. One mutex in the group guards the queue list and all counters, and it is released while
 * a handler runs.
 */
#include "j2k/ThreadGroup.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace j2k {

// Jobs exist only as counters: those from nextIndex up to added are still queued. Indices continue
// across batches, so after 4 jobs a batch of 3 gets 4, 5 and 6.
struct JobQueue::State {
    JobHandler* handler = nullptr;
    std::uint64_t nextIndex = 0;  // index of the next job to hand out
    std::uint64_t added = 0;      // jobs added over the queue's life
    std::uint32_t running = 0;
    bool failed = false;

    bool pending() const { return nextIndex < added; }
    bool idle() const { return !pending() && running == 0; }
};

struct ThreadGroup::Impl {
    std::mutex mutex;
    std::condition_variable work;  // workers wait here for jobs
    std::condition_variable done;  // waiters wait here for running jobs to end
    std::vector<JobQueue::State*> queues;
    std::size_t nextQueue = 0;
    std::vector<std::thread> threads;
    bool stopping = false;

    // Picks a queue with a queued job, round robin. Caller holds the mutex.
    JobQueue::State* pick() {
        const std::size_t n = queues.size();
        for (std::size_t i = 0; i < n; ++i) {
            JobQueue::State* q = queues[(nextQueue + i) % n];
            if (q->pending()) {
                // The next search starts behind the chosen queue, so a long queue cannot starve
                // the others.
                nextQueue = (nextQueue + i + 1) % n;
                return q;
            }
        }
        return nullptr;
    }

    // Runs the next job of q with the mutex released. Caller holds the lock.
    void runOne(JobQueue::State* q, std::unique_lock<std::mutex>& lock) {
        // Index and running count change before the mutex is released, so no other thread takes
        // the same job or sees the queue as idle.
        const std::uint64_t index = q->nextIndex++;
        ++q->running;
        lock.unlock();
        bool ok = true;
        // An exception must not leave a worker thread, which would end the process; it is reduced
        // to the failed flag.
        try {
            q->handler->runJob(index);
        } catch (...) {
            ok = false;
        }
        lock.lock();
        if (!ok) q->failed = true;
        --q->running;
        if (q->idle()) done.notify_all();
    }

    void workerLoop() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (JobQueue::State* q = pick()) {
                runOne(q, lock);
                continue;
            }
            // Tested only when no job is queued, so workers finish the queued work before they
            // exit.
            if (stopping) return;
            work.wait(lock);
        }
    }
};

ThreadGroup::ThreadGroup() : impl_(std::make_unique<Impl>()) {}

ThreadGroup::ThreadGroup(unsigned workers) : ThreadGroup() {
    for (unsigned i = 0; i < workers; ++i) {
        if (!addThread()) break;
    }
}

ThreadGroup::~ThreadGroup() { terminate(); }

bool ThreadGroup::addThread() noexcept {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->stopping) return false;
    try {
        impl_->threads.emplace_back([impl = impl_.get()] { impl->workerLoop(); });
    } catch (...) {
        return false;
    }
    return true;
}

unsigned ThreadGroup::threadCount() const noexcept {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return static_cast<unsigned>(impl_->threads.size());
}

void ThreadGroup::terminate() noexcept {
    std::vector<std::thread> threads;
    {
        // The threads are moved out under the mutex but joined without it, because workers need it
        // to finish. A second call finds an empty list.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
        threads.swap(impl_->threads);
    }
    impl_->work.notify_all();
    for (std::thread& t : threads) t.join();
}

unsigned ThreadGroup::processorCount() noexcept {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (n < 1) n = static_cast<long>(std::thread::hardware_concurrency());
    return n < 1 ? 1u : static_cast<unsigned>(n);
}

// Handler and group are held by reference or pointer, so both must outlive the queue.
JobQueue::JobQueue(ThreadGroup& group, JobHandler& handler, std::string name)
    : group_(*group.impl_), state_(std::make_unique<State>()), name_(std::move(name)) {
    state_->handler = &handler;
    std::lock_guard<std::mutex> lock(group_.mutex);
    group_.queues.push_back(state_.get());
}

JobQueue::~JobQueue() {
    // Jobs must have ended before the state leaves the list, since workers hold a raw pointer to
    // it.
    wait();
    std::lock_guard<std::mutex> lock(group_.mutex);
    auto& qs = group_.queues;
    qs.erase(std::remove(qs.begin(), qs.end(), state_.get()), qs.end());
    group_.nextQueue = 0;
}

void JobQueue::addJobs(std::uint32_t count) {
    if (count == 0) return;
    {
        std::lock_guard<std::mutex> lock(group_.mutex);
        state_->added += count;
    }
    if (count == 1) {
        group_.work.notify_one();
    } else {
        group_.work.notify_all();
    }
}

bool JobQueue::wait() noexcept {
    std::unique_lock<std::mutex> lock(group_.mutex);
    State* q = state_.get();
    while (!q->idle()) {
        if (q->pending()) {
            group_.runOne(q, lock);
        } else {
            group_.done.wait(lock);
        }
    }
    const bool ok = !q->failed;
    // Clearing the flag makes each result cover only the jobs since the previous wait.
    q->failed = false;
    return ok;
}

std::uint64_t JobQueue::jobsAdded() const noexcept {
    std::lock_guard<std::mutex> lock(group_.mutex);
    return state_->added;
}

}  // namespace j2k
