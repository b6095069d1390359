// The transmit suite: instances registered with their change callbacks, the host's output state,
// and delivered frames taken over, written as PNG when asked, and disposed.

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HostState.h"
#include "VelstraHost/FramePictures.h"

namespace velstra::detail {

namespace {

// The callback may be null; such an instance counts as registered but is told nothing.
struct Registration {
    TransmitChangedCallback callback;
    void* context;
};

// `lock` guards every other field. `changed` is signalled when `hold` is set or cleared and when
// `held` rises, the two things the waits in this file depend on.
struct Transmit {
    std::mutex lock;
    std::condition_variable changed;
    std::map<const tmInstance*, Registration> instances;
    int32_t output = 0;
    // Anything but zero makes TransmitRegister return this value without adding the instance.
    int32_t registerResult = 0;
    bool callbackInRegister = false;
    std::string folder;
    // The number last put into a file name; it counts names handed out, not files that were really
    // written.
    int64_t written = 0;
    bool hold = false;
    int32_t held = 0;  // deliveries waiting on the hold
};

// Created on first use and never destroyed, so a thread still delivering while the process exits
// finds a working lock.
Transmit& TheTransmit() {
    static Transmit* transmit = new Transmit;
    return *transmit;
}

// Takes the lock itself, so it must not be called by code that already holds it: the mutex is not
// recursive.
bool Registered(Transmit& transmit, const tmInstance* instance) {
    std::lock_guard<std::mutex> lock(transmit.lock);
    return transmit.instances.count(instance) != 0;
}

// The configured result is checked before the duplicate test, so a forced failure neither adds the
// instance nor records misuse.
int32_t TransmitRegister(tmInstance* instance, TransmitChangedCallback callback, void* context) {
    if (!instance) return suiteError_InvalidParameter;
    Transmit& transmit = TheTransmit();
    bool callNow = false;
    {
        std::lock_guard<std::mutex> lock(transmit.lock);
        if (transmit.registerResult != 0) return transmit.registerResult;
        // emplace leaves an existing entry alone, so a refused second registration keeps the first
        // callback and context.
        if (!transmit.instances.emplace(instance, Registration{callback, context}).second) {
            TheState().RecordMisuse("transmit instance registered twice");
            return suiteError_InvalidParameter;
        }
        callNow = transmit.callbackInRegister && callback;
    }
    // Called only after the lock is released, because a callback that asks TransmitQuery for the
    // output state would otherwise deadlock on the same mutex.
    if (callNow) callback(context);
    return suiteError_NoError;
}

// A null instance ends up here as an unknown one, since TransmitRegister never lets null into the
// map.
int32_t TransmitUnregister(tmInstance* instance) {
    Transmit& transmit = TheTransmit();
    std::lock_guard<std::mutex> lock(transmit.lock);
    if (transmit.instances.erase(instance) == 0) {
        TheState().RecordMisuse("unregistration of an unknown transmit instance");
        return suiteError_InvalidParameter;
    }
    return suiteError_NoError;
}

// The output value is passed on exactly as SetTransmitOutput stored it, not reduced to 0 or 1. A
// null `outEnabled` is refused like an unknown instance.
int32_t TransmitQuery(tmInstance* instance, int32_t* outEnabled) {
    Transmit& transmit = TheTransmit();
    std::lock_guard<std::mutex> lock(transmit.lock);
    if (!outEnabled || transmit.instances.count(instance) == 0) {
        TheState().RecordMisuse("transmit query of an unknown instance");
        return suiteError_InvalidParameter;
    }
    *outEnabled = transmit.output;
    return suiteError_NoError;
}

// The next file of the transmit folder, or empty when none is set.
std::string NextPngPath(Transmit& transmit) {
    std::lock_guard<std::mutex> lock(transmit.lock);
    if (transmit.folder.empty()) return {};
    char name[32];
    // Counting up before use makes the first file transmit-0001.png. Four digits are a minimum, so
    // number 10000 gives transmit-10000.png.
    std::snprintf(name, sizeof name, "/transmit-%04lld.png", static_cast<long long>(++transmit.written));
    return transmit.folder + name;
}

// The delivery counts itself in `held` and signals before it sleeps, which is what lets
// WaitForHeldTransmitDelivery see it. The wait gives up the lock, so the hold can be lifted
// meanwhile.
void WaitWhileHeld(Transmit& transmit) {
    std::unique_lock<std::mutex> lock(transmit.lock);
    if (!transmit.hold) return;
    ++transmit.held;
    transmit.changed.notify_all();
    transmit.changed.wait(lock, [&] { return !transmit.hold; });
    --transmit.held;
}

// Exactly one frame is accepted. The list must end with a null entry, so `frames` needs room for
// two pointers even though `frameCount` is 1.
bool SoundRecord(const tmFrameRecord* record) {
    return record && record->reserved0 == -1 && record->reserved1 == -1 && record->reserved2 == 0 &&
           record->reserved3 == 3 && record->frameCount == 1 && record->frames && record->frames[0] &&
           !record->frames[1];
}

// A refused delivery returns before Dispose and leaves the frame with the caller. Once past the
// checks, the frame is disposed whether or not a PNG could be written.
int32_t TransmitDeliver(tmInstance* instance, tmFrameRecord* record) {
    Transmit& transmit = TheTransmit();
    if (!Registered(transmit, instance)) {
        TheState().RecordMisuse("transmit delivery for an unknown instance");
        return suiteError_InvalidParameter;
    }
    if (!SoundRecord(record)) {
        TheState().RecordMisuse("transmit delivery of a malformed frame record");
        return suiteError_InvalidParameter;
    }
    Zpix** frame = record->frames[0];
    // Retained before the wait because a hold can last any length of time and the size and format
    // are read only after it. ReleaseRecord below is the counterpart.
    FrameRecord* frameRecord = RetainRecordOf(frame, "transmit delivery of a dead frame handle");
    if (!frameRecord) return suiteError_InvalidParameter;
    WaitWhileHeld(transmit);
    DeliveredFrame delivered{RecordWidth(frameRecord), RecordHeight(frameRecord), RecordFormat(frameRecord), {}};
    if (const std::string path = NextPngPath(transmit); !path.empty()) {
        try {
            WriteFramePng(frame, path);
            delivered.png = path;
        } catch (const std::exception& error) {
            // A failed write does not fail the delivery: it is noted as misuse, and the delivery
            // is recorded with `png` left empty.
            TheState().RecordMisuse(std::string("transmit PNG not written: ") + error.what());
        }
    }
    TheState().RecordDelivery(delivered);
    ReleaseRecord(frameRecord);
    return kZpixSuite.Dispose(frame);  // the host takes the frame over
}

}  // namespace

const OstrelTransmitInvocationSuite1 kTransmitSuite = {TransmitRegister, TransmitUnregister, TransmitQuery,
                                                       TransmitDeliver};

// `held` is deliberately not reset: each waiting delivery wakes, sees the hold gone and lowers the
// count itself, so zeroing it here would drive it negative.
void ForgetTransmitInstances() {
    Transmit& transmit = TheTransmit();
    std::lock_guard<std::mutex> lock(transmit.lock);
    transmit.instances.clear();
    transmit.output = 0;
    transmit.registerResult = 0;
    transmit.callbackInRegister = false;
    transmit.folder.clear();
    transmit.written = 0;
    transmit.hold = false;
    transmit.changed.notify_all();
}

// Only a change between zero and non-zero is announced: going from 0 to 1 calls the callbacks,
// going from 1 to 2 just stores the new value.
void SetTransmitOutput(int32_t enabled) {
    Transmit& transmit = TheTransmit();
    std::vector<Registration> toTell;
    {
        std::lock_guard<std::mutex> lock(transmit.lock);
        if ((transmit.output != 0) != (enabled != 0)) {
            for (const auto& [instance, registration] : transmit.instances) {
                if (registration.callback) toTell.push_back(registration);
            }
        }
        transmit.output = enabled;
    }
    // The callbacks run on copies and without the lock, so they may query, register or unregister;
    // a query already sees the new output.
    for (const Registration& registration : toTell) registration.callback(registration.context);
}

void ConfigureTransmit(int32_t registerResult, bool callbackInRegister) {
    Transmit& transmit = TheTransmit();
    std::lock_guard<std::mutex> lock(transmit.lock);
    transmit.registerResult = registerResult;
    transmit.callbackInRegister = callbackInRegister;
}

// The counter carries on across folders; only ForgetTransmitInstances starts the numbering again.
void SetTransmitFolder(const std::string& folder) {
    Transmit& transmit = TheTransmit();
    std::lock_guard<std::mutex> lock(transmit.lock);
    transmit.folder = folder;
}

void HoldTransmitDeliveries(bool hold) {
    Transmit& transmit = TheTransmit();
    std::lock_guard<std::mutex> lock(transmit.lock);
    transmit.hold = hold;
    transmit.changed.notify_all();
}

void WaitForHeldTransmitDelivery() {
    Transmit& transmit = TheTransmit();
    std::unique_lock<std::mutex> lock(transmit.lock);
    // Without a hold no delivery would ever stop, so a missing or lifted hold also ends the wait.
    transmit.changed.wait(lock, [&] { return transmit.held > 0 || !transmit.hold; });
}

int32_t TransmitInstances() {
    Transmit& transmit = TheTransmit();
    std::lock_guard<std::mutex> lock(transmit.lock);
    return static_cast<int32_t>(transmit.instances.size());
}

}  // namespace velstra::detail
