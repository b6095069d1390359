// The small suites: application information, time, file manager, error reports and transmit.

#include <cstring>
#include <mutex>
#include <set>

#include "HostState.h"
#include "moxcore/utility/Strings.h"

namespace velstra::detail {

namespace {

int32_t GetAppInfo(int32_t selector, void* out) {
    if (selector != 0 || !out) return suiteError_InvalidParameter;
    const uint32_t code = TheState().Config().applicationCode;
    std::memcpy(out, &code, sizeof code);
    return suiteError_NoError;
}

int32_t GetTicksPerSecond(int64_t* out) {
    if (!out) return suiteError_InvalidParameter;
    *out = TheState().Config().ticksPerSecond;
    return suiteError_NoError;
}

int32_t FileManagerReserved() { return suiteError_NoError; }

// A zero-terminated UTF-16 text as UTF-8; malformed units become '?'.
std::string Text(const uint16_t* units) {
    if (!units) return {};
    size_t length = 0;
    while (units[length] != 0) ++length;
    std::string out;
    if (moxcore::utility::TryUTF16to8(units, length, out)) return out;
    out.clear();
    for (size_t i = 0; i < length; ++i) out.push_back(units[i] < 0x80 ? static_cast<char>(units[i]) : '?');
    return out;
}

int32_t ReportEvent(int32_t kind, const uint16_t* title, const uint16_t* description) {
    TheState().RecordError({kind, Text(title), Text(description)});
    return suiteError_NoError;
}

struct Transmit {
    std::mutex lock;
    std::set<const tmInstance*> instances;
};

Transmit& TheTransmit() {
    static Transmit* transmit = new Transmit;
    return *transmit;
}

bool Registered(const tmInstance* instance) {
    Transmit& transmit = TheTransmit();
    std::lock_guard<std::mutex> lock(transmit.lock);
    return transmit.instances.count(instance) != 0;
}

int32_t TransmitRegister(tmInstance* instance, TransmitChangedCallback, void*) {
    if (!instance) return suiteError_InvalidParameter;
    Transmit& transmit = TheTransmit();
    std::lock_guard<std::mutex> lock(transmit.lock);
    transmit.instances.insert(instance);
    return suiteError_NoError;
}

int32_t TransmitUnregister(tmInstance* instance) {
    Transmit& transmit = TheTransmit();
    std::lock_guard<std::mutex> lock(transmit.lock);
    if (transmit.instances.erase(instance) == 0) {
        TheState().RecordMisuse("unregistration of an unknown transmit instance");
        return suiteError_InvalidParameter;
    }
    return suiteError_NoError;
}

int32_t TransmitQuery(tmInstance* instance, int32_t* outEnabled) {
    if (!outEnabled || !Registered(instance)) {
        TheState().RecordMisuse("transmit query of an unknown instance");
        return suiteError_InvalidParameter;
    }
    *outEnabled = TheState().Config().transmitQueryAnswer;
    return suiteError_NoError;
}

int32_t TransmitDeliver(tmInstance* instance, tmFrameRecord* record) {
    if (!Registered(instance) || !record || record->frameCount != 1 || !record->frames ||
        !record->frames[0] || record->frames[1]) {
        TheState().RecordMisuse("transmit delivery refused");
        return suiteError_InvalidParameter;
    }
    Zpix** frame = record->frames[0];
    FrameRecord* frameRecord = RetainRecordOf(frame, "transmit delivery of a dead frame handle");
    if (!frameRecord) return suiteError_InvalidParameter;
    TheState().RecordDelivery({RecordWidth(frameRecord), RecordHeight(frameRecord), RecordFormat(frameRecord)});
    ReleaseRecord(frameRecord);
    return kZpixSuite.Dispose(frame);  // the host takes the frame over
}

}  // namespace

void ForgetTransmitInstances() {
    Transmit& transmit = TheTransmit();
    std::lock_guard<std::mutex> lock(transmit.lock);
    transmit.instances.clear();
}

const OstrelAppInfoSuite1 kAppInfoSuite = {GetAppInfo};
const VelsTimeSuite1 kTimeSuite = {GetTicksPerSecond};
const ImporterFileManagerSuite3 kFileManagerSuite = {FileManagerReserved};
const VelsErrorSuite3 kErrorSuite = {ReportEvent};
const OstrelTransmitInvocationSuite1 kTransmitSuite = {TransmitRegister, TransmitUnregister,
                                                       TransmitQuery, TransmitDeliver};

}  // namespace velstra::detail
