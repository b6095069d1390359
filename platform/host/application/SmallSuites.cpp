// The small suites: application information, time, file manager and error reports.

#include <cstring>

#include "HostState.h"
#include "moxcore/utility/Strings.h"

namespace velstra::detail {

namespace {

// Answers small queries from the current configuration and stores reported events in the error
// log. Each query reads the configuration anew, so a changed setting shows at the next call.
// GetAppInfo knows only selector 0, for which the caller's buffer must hold 4 bytes.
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
    // The texts are converted into strings of the log's own, so the caller may free its buffers on
    // return.
    TheState().RecordError({kind, Text(title), Text(description)});
    return suiteError_NoError;
}

}  // namespace

const OstrelAppInfoSuite1 kAppInfoSuite = {GetAppInfo};
const VelsTimeSuite1 kTimeSuite = {GetTicksPerSecond};
const ImporterFileManagerSuite3 kFileManagerSuite = {FileManagerReserved};
const VelsErrorSuite3 kErrorSuite = {ReportEvent};

}  // namespace velstra::detail
