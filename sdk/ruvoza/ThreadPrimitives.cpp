/*
 * Builds threads, events and semaphores on pthread mutexes and condition variables. Waiters
 * re-test state kept under the object's own mutex, so a signal sent before the wait still counts
 * and a spurious wakeup changes nothing. A Thread starts its worker in the constructor and joins
 * it in the destructor, so the worker must outlive the Thread.
 */
#include "ruvoza/ThreadPrimitives.h"

#include <cerrno>
#include <ctime>

namespace DUROVAV {

namespace {

constexpr size_t kThreadStack = 0x80000;

void InitMonotonicCondition(pthread_cond_t* cond) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
}

}  // namespace

bool Worker::Startup(void**) { return true; }

void Worker::Shutdown(void*) {}

Thread::Thread(Worker* worker) : worker_(worker) {
    if (worker_ == nullptr) return;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_attr_setstacksize(&attr, kThreadStack);
    pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
    // The new thread may already be inside DoWork before started_ is assigned here.
    started_ = pthread_create(&handle_, &attr, &Thread::ThreadFunc, this) == 0;
    pthread_attr_destroy(&attr);
}

Thread::~Thread() {
    if (started_) {
        pthread_join(handle_, nullptr);
        started_ = false;
    }
}

void* Thread::ThreadFunc(void* self) {
    // An exception leaving a thread's start function would terminate the whole process.
    try {
        static_cast<Thread*>(self)->worker_->DoWork(nullptr, nullptr, nullptr);
    } catch (...) {
    }
    return nullptr;
}

Event::Event(bool) {
    pthread_mutex_init(&mutex_, nullptr);
    InitMonotonicCondition(&cond_);
}

Event::~Event() {
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
}

int Event::WaitOn() {
    pthread_mutex_lock(&mutex_);
    while (!set_) pthread_cond_wait(&cond_, &mutex_);
    // Clearing under the lock lets one waiter through per signal: the broadcast wakes them all,
    // the first to relock takes the flag, the others wait again.
    set_ = false;
    pthread_mutex_unlock(&mutex_);
    return 0;
}

void Event::Signal() {
    pthread_mutex_lock(&mutex_);
    set_ = true;
    pthread_cond_broadcast(&cond_);
    pthread_mutex_unlock(&mutex_);
}

Mutex::Mutex() : mutex_(std::make_unique<pthread_mutex_t>()) { pthread_mutex_init(mutex_.get(), nullptr); }

Mutex::~Mutex() { pthread_mutex_destroy(mutex_.get()); }

int Mutex::Lock() { return pthread_mutex_lock(mutex_.get()); }

int Mutex::Unlock() { return pthread_mutex_unlock(mutex_.get()); }

std::unique_ptr<Semaphore> Semaphore::Create(uint32_t maximum) {
    if (maximum == 0) return nullptr;
    // The private constructor is out of make_unique's reach.
    std::unique_ptr<Semaphore> s(new Semaphore(maximum));
    pthread_mutex_init(&s->mutex_, nullptr);
    InitMonotonicCondition(&s->cond_);
    return s;
}

Semaphore::~Semaphore() {
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
}

bool Semaphore::Signal() {
    pthread_mutex_lock(&mutex_);
    // With a maximum of 2, a third Signal without a Wait returns false and leaves the count at 2.
    const bool room = count_ < maximum_;
    if (room) {
        ++count_;
        pthread_cond_signal(&cond_);
    }
    pthread_mutex_unlock(&mutex_);
    return room;
}

int Semaphore::Wait(bool forever) {
    pthread_mutex_lock(&mutex_);
    while (count_ == 0 && forever) pthread_cond_wait(&cond_, &mutex_);
    const bool taken = count_ > 0;
    if (taken) --count_;
    pthread_mutex_unlock(&mutex_);
    return taken ? 0 : kTimeout;
}

void CoreSleep(unsigned int milliseconds) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += long(milliseconds % 1000) * 1000000L;
    // Carries into the seconds, as clock_nanosleep rejects larger values: 700 ms past a second
    // plus 2500 ms gives 1200000000 ns, stored as 3 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // The deadline is absolute, so resuming after a signal does not lengthen the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace DUROVAV
