/*
 * Lets threads wait until a flag is set. PassThrough blocks while mOpen is false, Open wakes all
 * waiters, and the gate then stays open until Close; mLock guards the flag throughout.
 */
#include "moxcore/threads/Gate.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/locks.hpp>

namespace moxcore::threads {

Gate::Gate(bool open) : mOpen(open) {}

void Gate::Open() {
    {
        boost::unique_lock<boost::mutex> lock(mLock);
        mOpen = true;
    }
    mOpened.notify_all();
}

void Gate::Close() {
    boost::unique_lock<boost::mutex> lock(mLock);
    mOpen = false;
}

bool Gate::IsOpen() const {
    boost::unique_lock<boost::mutex> lock(mLock);
    return mOpen;
}

bool Gate::PassThrough(int32_t timeoutMilliseconds) {
    boost::unique_lock<boost::mutex> lock(mLock);
    if (timeoutMilliseconds < 0) {
        while (!mOpen) mOpened.wait(lock);
        return true;
    }
    // One fixed deadline, so repeated wakeups do not lengthen the total wait.
    const boost::posix_time::ptime deadline =
        boost::posix_time::microsec_clock::universal_time() + boost::posix_time::milliseconds(timeoutMilliseconds);
    while (!mOpen) {
        // The gate may have opened just as time ran out, so the flag decides.
        if (!mOpened.timed_wait(lock, deadline)) return mOpen;
    }
    return true;
}

}  // namespace moxcore::threads
