// What the board manager tells the user through the host's error suite, in the localizer's texts.

#include "DOZRuvozaQueue.h"
#include "PluginSuiteAccess.h"
#include "moxcore/config/Localizer.h"

namespace Ruvoza {

namespace {

using moxcore::utility::UTF16String;

// Builds localized messages and passes them to the host's error suite: an error when boards fail
// to open, a warning for a slow bus. The initialization report starts with a summary and adds one
// line for each board that did not succeed, whose status StatusText turns into words. Placeholders
// @0, @1 and so on are filled from a list in the order of its values, so texts and argument lists
// must change together. Nothing here keeps state between calls.
constexpr int32_t kEventWarning = 2;
constexpr int32_t kEventError = 3;

constexpr char kInitializationTitle[] =
    "$$$/Ostrel/Trevix/RuvozaInitializationWarningTitle=Ruvoza Initialization Failure";
// ReportInitializationFailure fills @0 with the boards to use, @1 with those opened and @2 with
// those present.
constexpr char kInitializationDescription[] =
    "$$$/Ostrel/Trevix/RuvozaInitializationWarningDescription=Unable to initialize the DOZRuvoza(s). @0 requested, "
    "@1 initialized. The SDK reports @2 should be available.";
constexpr char kDeviceLine[] = "$$$/Ostrel/Trevix/LaunchFailureWarningDescription=Device @0 returned status: @1";
constexpr char kPerformanceTitle[] = "$$$/Ostrel/Trevix/RuvozaPerformanceWarningTitle=Ruvoza Performance Warning";
constexpr char kPerformanceDescription[] =
    "$$$/Ostrel/Trevix/DeviceNotAtFullSpeed=Ruvoza not running in full speed PCI Express bus and will lead to lower "
    "performance";

// The status texts of 1 to 13.
constexpr const char* kStatusKeys[] = {
    "$$$/Ostrel/Trevix/RSResourceNotAvailable=Resource not available.",
    "$$$/Ostrel/Trevix/RSResourceInUse=Resource in use by another application.",
    "$$$/Ostrel/Trevix/RSResourceNotOpened=Resource not open.",
    "$$$/Ostrel/Trevix/RSUnknownError=Unknown error.",
    "$$$/Ostrel/Trevix/RSOutOfMemory=Out of memory.",
    "$$$/Ostrel/Trevix/RSInvalidParameter=Invalid parameter.",
    "$$$/Ostrel/Trevix/RSClipNotOpen=Clip not open.",
    "$$$/Ostrel/Trevix/RSOutputBufferInvalid=Output buffer invalid.",
    "$$$/Ostrel/Trevix/RSInvalidPixelType=Invalid pixel type.",
    "$$$/Ostrel/Trevix/RSPlatformNotSupported=Platform not supported.",
    "$$$/Ostrel/Trevix/RSCannotReadFromFile=Cannot read from file.",
    "$$$/Ostrel/Trevix/RSOldDriverFirmware=Old driver or firmware, driver available: @0 (@1 required), firmware "
    "available: @2 (@3 required).",
    "$$$/Ostrel/Trevix/RSIsDroppedFrame=Is dropped frame.",
};

UTF16String Localized(const char* key) { return moxcore::config::Localizer::Get().GetString(key); }

UTF16String Decimal(int64_t value) { return moxcore::utility::CoerceAsString(value); }

// The parameter is a reference to an array of exactly four parts, so a version array of another
// length does not compile.
UTF16String VersionText(const int32_t (&parts)[4]) {
    return Ruvoza::FormatVersion(parts[0], parts[1], parts[2], parts[3]);
}

void ReportEvent(int32_t kind, const UTF16String& title, const UTF16String& description) {
    const VelsErrorSuite3* errors = Zul::ErrorSuite::Get();
    // Without the host's suite the message is dropped silently; callers get no sign of it.
    if (!errors) return;
    errors->ReportEvent(kind, title.c_str(), description.c_str());
}

}  // namespace

// The parts are joined as plain decimals without padding, so 1, 2, 3, 4 reads 1.2.3.4.
UTF16String FormatVersion(int32_t a, int32_t b, int32_t c, int32_t d) {
    return moxcore::utility::ReplaceInString(moxcore::utility::AsciiToUTF16("@0.@1.@2.@3"),
                                             {Decimal(a), Decimal(b), Decimal(c), Decimal(d)});
}

UTF16String StatusText(D3UZIR::DozRuvozaStatus status, const D3UZIR::RuvozaInfo& info) {
    // The check keeps status - 1 inside the 13 entries of kStatusKeys: status 1 reads entry 0 and
    // status 13 entry 12. A new text needs both its place in the table and a wider bound here.
    if (status < 1 || status > 13) return {};
    const UTF16String text = Localized(kStatusKeys[status - 1]);
    // Only the driver and firmware text has placeholders, so info is read for that status alone.
    // The four versions go in as available driver, required driver, available firmware, required
    // firmware.
    if (status != D3UZIR::DozRuvozaStatus_OldDriverOrFirmware) return text;
    return moxcore::utility::ReplaceInString(
        text, {VersionText(info.DriverVersion), VersionText(info.MinimumDriverVersion),
               VersionText(info.FirmwareVersion), VersionText(info.MinimumFirmwareVersion)});
}

void ReportInitializationFailure(int32_t toUse, int32_t opened, int32_t present,
                                 const std::vector<LaunchResult>& results) {
    UTF16String description = moxcore::utility::ReplaceInString(Localized(kInitializationDescription),
                                                                {Decimal(toUse), Decimal(opened), Decimal(present)});
    // The number shown is the entry's position in results, and successes are skipped without
    // renumbering: if entry 0 succeeded and entry 1 failed, the only line names device 1. A
    // failure whose status has no text still gets its line, with nothing in place of @1.
    for (size_t board = 0; board < results.size(); ++board) {
        const auto& [status, info] = results[board];
        if (status == D3UZIR::DozRuvozaStatus_Success) continue;
        description += moxcore::utility::AsciiToUTF16("\n");
        description += moxcore::utility::ReplaceInString(Localized(kDeviceLine),
                                                         {Decimal(int64_t(board)), StatusText(status, info)});
    }
    // One event carries the summary and all device lines, so the user gets a single message
    // however many boards failed.
    ReportEvent(kEventError, Localized(kInitializationTitle), description);
}

void ReportSlowBus() { ReportEvent(kEventWarning, Localized(kPerformanceTitle), Localized(kPerformanceDescription)); }

}  // namespace Ruvoza
