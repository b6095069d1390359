// Selector 12: a text about the clip's metadata.

#include <cstring>
#include <string>

#include "DOZImport.h"
#include "TrevixClient.h"

namespace {

using TrevixClient::VelsR3FileClient;

// Reported as the needed size when the host calls without a buffer; the text itself is cut to
// whatever size the host then passes.
constexpr int32_t kAnalysisBytes = 8192;

// The array size N bounds the read, so a field filled to its last byte without a terminator still
// yields a string of at most N characters.
template <size_t N>
std::string Text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

std::string AnalysisText(const VelsR3FileClient& clip) {
    std::string out = "\nRed V3A Details:\n\n";
    const auto line = [&](const char* label, const std::string& value) { out += label + value + "\n"; };
    // Text fields left empty by the clip get no line at all, label included, while the numeric
    // lines below go through `line` and appear even when zero.
    const auto textLine = [&](const char* label, const std::string& value) {
        if (!value.empty()) line(label, value);
    };
    textLine("Camera Firmware Version: ", Text(clip.CameraFirmwareVersion));
    line("Minimum Color Version: ", std::to_string(uint32_t{clip.MinimumColorVersion}));
    line("Resolution: ", std::to_string(int32_t{clip.Width}) + "x" + std::to_string(int32_t{clip.Height}));
    line("FrameRate Num: ", std::to_string(uint32_t{clip.TimeScale}));
    line("FrameRate Den: ", std::to_string(uint32_t{clip.FrameDuration}));
    textLine("Reel ID: ", Text(clip.ReelID));
    // Zero reads as Edge, and any other value as Absolute.
    line("Timecode Preference: ", clip.TimecodePreference != 0 ? "Absolute" : "Edge");
    textLine("Edge Timecode: ", Text(clip.EdgeTimecode));
    textLine("Absolute Timecode: ", Text(clip.AbsoluteTimecode));
    textLine("Camera ID: ", Text(clip.CameraID));
    textLine("Clip ID: ", Text(clip.ClipID));
    textLine("Brightness: ", Text(clip.Brightness));
    textLine("Contrast: ", Text(clip.Contrast));
    textLine("Digital Gain Blue: ", Text(clip.DigitalGainBlue));
    textLine("Digital Gain Green: ", Text(clip.DigitalGainGreen));
    textLine("Digital Gain Red: ", Text(clip.DigitalGainRed));
    textLine("Exposure Compensation: ", Text(clip.ExposureCompensation));
    textLine("Exposure Time: ", Text(clip.ExposureTime));
    textLine("GenLock Setting: ", Text(clip.GenlockSetting));
    textLine("GMT Date: ", Text(clip.GMTDate));
    textLine("GMT Time: ", Text(clip.GMTTime));
    textLine("ISO: ", Text(clip.ISO));
    textLine("Jam Sync Setting: ", Text(clip.JamSyncSetting));
    textLine("Local Date: ", Text(clip.LocalDate));
    textLine("Local Time: ", Text(clip.LocalTime));
    // An empty field gives no line, the text "0" gives the first label, and any other text gives
    // the second.
    const std::string monitor = Text(clip.MonitorColorSpace);
    if (!monitor.empty()) line("Monitor Color Space: ", monitor == "0" ? "Rec. 709" : "ZERIdaru");
    textLine("Saturation: ", Text(clip.Saturation));
    textLine("Shadow: ", Text(clip.Shadow));
    textLine("Shutter Degrees: ", Text(clip.ShutterDegrees));
    textLine("Shutter Fractions: ", Text(clip.ShutterFractions));
    textLine("Shutter Phase Offset: ", Text(clip.ShutterPhaseOffset));
    textLine("White Balance Kelvin: ", Text(clip.WhiteBalanceKelvin));
    textLine("White Balance Tint: ", Text(clip.WhiteBalanceTint));
    return out;
}

}  // namespace

// Works in two calls: with a null buffer it only reports the size, and with a buffer it writes the
// text. A missing record or clip is a failure in either case.
int32_t ImporterAnalysis(intptr_t param2) {
    auto* record = reinterpret_cast<imAnalysisRec*>(param2);
    if (!record || !record->privateData) return imServerFailure;
    if (!record->buffer) {
        record->buffersize = kAnalysisBytes;
        return imNoErr;
    }
    // Without this test a size of 0 would wrap to a huge value in the subtraction below.
    if (record->buffersize <= 0) return imNoErr;
    const std::string text = AnalysisText(*static_cast<const VelsR3FileClient*>(record->privateData));
    // One byte is kept back for the terminator: with a size of 8192, at most 8191 characters are
    // copied and the zero lands at index 8191 or earlier. Longer text is cut without an error.
    const size_t n = std::min(text.size(), static_cast<size_t>(record->buffersize) - 1);
    std::memcpy(record->buffer, text.data(), n);
    record->buffer[n] = 0;
    return imNoErr;
}
