#pragma once
// The board path's thread primitives, on POSIX threads: a unit of work, a joinable thread that runs one, an
// auto-clearing sticky event, a plain mutex, a counting semaphore with a maximum, and a sleep to an absolute
// deadline.

#include <pthread.h>

#include <cstdint>
#include <memory>

namespace DUROVAV {

// One unit of work, run on a thread. A queue's consumer calls Startup once, DoWork per item and Shutdown once.
class Worker {
public:
    virtual ~Worker() = default;
    // May store a per-thread context; false ends the thread before any work.
    virtual bool Startup(void** context);
    virtual bool DoWork(void* context, void* item, bool* keepWaiting) = 0;
    virtual void Shutdown(void* context);
};

// A joinable thread (512 KiB stack) that calls its worker's DoWork once with null arguments; exceptions are
// dropped. A null worker, or a failure to start, leaves no thread. Destruction joins it.
class Thread {
public:
    explicit Thread(Worker* worker);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    bool Started() const { return started_; }

private:
    static void* ThreadFunc(void* self);
    Worker* worker_;
    pthread_t handle_{};
    bool started_ = false;
};

// Set by Signal until the next WaitOn, which clears it; several signals before a wait count as one.
class Event {
public:
    explicit Event(bool unused = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    int WaitOn();
    void Signal();

private:
    pthread_mutex_t mutex_;
    pthread_cond_t cond_;
    bool set_ = false;
};

class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    int Lock();
    int Unlock();

private:
    std::unique_ptr<pthread_mutex_t> mutex_;
};

class MutexLock {
public:
    explicit MutexLock(Mutex& m) : m_(m) { m_.Lock(); }
    ~MutexLock() { m_.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_;
};

// A count of available units with a maximum: Signal fails at the maximum; Wait waits without limit, or not
// at all, and reports a time-out apart from other failures.
class Semaphore {
public:
    static constexpr int kTimeout = -29296;

    // Null when the platform cannot make one.
    static std::unique_ptr<Semaphore> Create(uint32_t maximum);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    bool Signal();
    // 0 once a unit was taken, kTimeout when `forever` is false and none was there.
    int Wait(bool forever);

private:
    explicit Semaphore(uint32_t maximum) : maximum_(maximum) {}
    pthread_mutex_t mutex_;
    pthread_cond_t cond_;
    uint32_t count_ = 0;
    uint32_t maximum_;
};

// Blocks until `milliseconds` after the call (the deadline is fixed once, on the monotonic clock).
void CoreSleep(unsigned int milliseconds);

}  // namespace DUROVAV
