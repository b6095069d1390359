// Threaded work: registered callbacks run as queued items on a pool of host worker threads.
// Unregistering drops a registration's queued items and waits for its running ones, except the
// caller's own when it is one of them.

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "HostState.h"
#include "moxcore/threads/Executor.h"
#include "moxcore/utility/CPUCount.h"

namespace velstra::detail {

namespace {

// Runs plug-in callbacks on a shared pool and keeps count of them per registration. Queue raises
// the count and posts an item that carries only the id; RunItem looks the id up again, moves the
// item from queued to running and calls back without the lock. Unregister clears the queued count
// and waits on finished until the running set has drained. All of this state is in Work, under its
// one lock.
struct Registration {
    ThreadedWorkCallback callback;
    void* userData;
    int64_t queued = 0;
    std::multiset<std::thread::id> running;
};

struct Work {
    std::mutex lock;
    std::condition_variable finished;
    std::condition_variable released;
    bool held = false;  // queued items wait to start while set
    std::map<int32_t, Registration> registrations;
    int32_t nextID = 1;
    std::unique_ptr<moxcore::threads::AsyncThreadedExecutor> pool;  // made at the first registration
};

// Never deleted, so the pool is not torn down at exit while workers may still be waiting inside
// it.
Work& TheWork() {
    static Work* work = new Work;
    return *work;
}

thread_local bool tInWorkItem = false;

void RunItem(int32_t id) {
    Work& work = TheWork();
    std::unique_lock<std::mutex> lock(work.lock);
    work.released.wait(lock, [&] { return !work.held; });
    auto found = work.registrations.find(id);
    // Unregister cannot take posted items back out of the pool, so they still arrive here and end
    // without a call.
    if (found == work.registrations.end() || found->second.queued == 0) return;  // dropped
    Registration& registration = found->second;
    --registration.queued;
    const auto me = registration.running.insert(std::this_thread::get_id());
    // Copied because the callback may unregister itself, which erases the registration while it
    // runs.
    const ThreadedWorkCallback callback = registration.callback;
    void* const userData = registration.userData;
    // The callback may queue or unregister work, and both take this lock.
    lock.unlock();
    tInWorkItem = true;
    try {
        callback(userData);
    } catch (...) {
        TheState().RecordMisuse("an exception left a threaded-work callback");
    }
    tInWorkItem = false;
    lock.lock();
    // Looked up again because the entry may be gone by now. Ids count upwards, so the same id
    // cannot name a later registration.
    found = work.registrations.find(id);
    if (found != work.registrations.end()) found->second.running.erase(me);
    // Wakes all waiters, since threads unregistering different ids share this condition.
    work.finished.notify_all();
}

int32_t Register(ThreadedWorkCallback callback, void* userData, int32_t* outID) {
    if (!callback || !outID) {
        TheState().RecordMisuse("threaded-work registration without a callback or out pointer");
        return suiteError_InvalidParameter;
    }
    Work& work = TheWork();
    std::lock_guard<std::mutex> lock(work.lock);
    if (!work.pool) {
        const int32_t configured = TheState().Config().workerCount;
        work.pool = std::make_unique<moxcore::threads::AsyncThreadedExecutor>(
            configured > 0 ? configured : moxcore::utility::CPUCount());
    }
    const int32_t id = work.nextID++;
    work.registrations[id] = {callback, userData, 0, {}};
    *outID = id;
    return suiteError_NoError;
}

int32_t Queue(int32_t id) {
    Work& work = TheWork();
    {
        std::lock_guard<std::mutex> lock(work.lock);
        const auto found = work.registrations.find(id);
        if (found == work.registrations.end()) {
            TheState().RecordMisuse("work queued for unknown registration " + std::to_string(id));
            return suiteError_InvalidParameter;
        }
        // Counted before posting; otherwise a fast worker could see 0 and drop the item.
        ++found->second.queued;
    }
    // Posted after the lock is released, because RunItem takes the same lock.
    work.pool->Post([id] { RunItem(id); });
    return suiteError_NoError;
}

int32_t Unregister(int32_t id) {
    Work& work = TheWork();
    std::unique_lock<std::mutex> lock(work.lock);
    const auto found = work.registrations.find(id);
    if (found == work.registrations.end()) {
        TheState().RecordMisuse("unregistration of unknown registration " + std::to_string(id));
        return suiteError_InvalidParameter;
    }
    Registration& registration = found->second;
    registration.queued = 0;
    // A callback that unregisters its own registration must not wait for itself: with three
    // running, one of them the caller, the wait ends when the size falls to 1.
    const size_t mine = registration.running.count(std::this_thread::get_id());
    work.finished.wait(lock, [&] { return registration.running.size() == mine; });
    work.registrations.erase(id);
    return suiteError_NoError;
}

}  // namespace

bool InWorkItem() { return tInWorkItem; }

int32_t Registrations() {
    Work& work = TheWork();
    std::lock_guard<std::mutex> lock(work.lock);
    return static_cast<int32_t>(work.registrations.size());
}

void HoldWorkItems(bool held) {
    Work& work = TheWork();
    std::lock_guard<std::mutex> lock(work.lock);
    // Holding affects only items that have not started. Workers that pick up such items block in
    // RunItem, and the items still count as queued.
    work.held = held;
    if (!held) work.released.notify_all();
}

int64_t QueuedWorkItems() {
    Work& work = TheWork();
    std::lock_guard<std::mutex> lock(work.lock);
    int64_t queued = 0;
    for (const auto& [id, registration] : work.registrations) queued += registration.queued;
    return queued;
}

int32_t RunningWorkItems() {
    Work& work = TheWork();
    std::lock_guard<std::mutex> lock(work.lock);
    size_t running = 0;
    for (const auto& [id, registration] : work.registrations) running += registration.running.size();
    return static_cast<int32_t>(running);
}

const VelsThreadedWorkSuite2 kThreadedWorkSuite = {Register, Queue, Unregister};

}  // namespace velstra::detail
