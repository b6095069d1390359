#pragma once
// Re-entrant critical sections and scoped locks of the host's foundation library.

#include <mutex>

#include "FrameworkExport.h"

namespace KLN {

// A lock that the thread holding it may take again; it is free once every Enter has its Leave.
class FRAMEWORK_API CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { mMutex.lock(); }
    bool TryEnter() { return mMutex.try_lock(); }
    void Leave() { mMutex.unlock(); }

    // For std::unique_lock and the condition variables that take any lock.
    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex mMutex;
};

// Holds a critical section from construction to destruction.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& section) : mSection(section) { mSection.Enter(); }
    ~CriticalSectionLock() { mSection.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& mSection;
};

}  // namespace KLN
