#pragma once
// A gate: threads pass while it is open and wait while it is closed.

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <cstdint>

#include "FrameworkExport.h"

namespace moxcore::threads {

class FRAMEWORK_API Gate {
public:
    explicit Gate(bool open = false);
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    void Open();  // wakes every waiter
    void Close();
    bool IsOpen() const;

    // Waits until the gate is open: for at most timeoutMilliseconds, or without limit when it is
    // negative. True when the gate was open.
    bool PassThrough(int32_t timeoutMilliseconds);

private:
    mutable boost::mutex mLock;
    boost::condition_variable_any mOpened;
    bool mOpen;
};

}  // namespace moxcore::threads
