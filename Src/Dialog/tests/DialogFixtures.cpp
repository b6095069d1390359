/*
 * Supplies what the dialog tests run on: a scripted decode callback, a recorder for clip commands,
 * generated clips, an exchange with known values, and the fixture that sets them up.
 * FilledExchange points the exchange at RecordingDecode, which logs its calls into the
 * DecodeScript returned by Decodes and takes its answer from there. A test therefore sets the
 * script first, runs a dialog through RunWith, and reads the calls and the exchange inside the
 * hook or afterwards. The script outlives a single test, so SetUp has to reset it.
 */
#include "DialogFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "D3UZIRImageProcessing.h"
#include "DOZImport.h"
#include "ZulPlomeScriptLoader.h"
#include "moxcore/utility/Module.h"

namespace dialogtest {

// The function-local static gives one script per process, built on first use and shared by the
// test thread and the transmit worker.
DecodeScript& Decodes() {
    static DecodeScript script;
    return script;
}

std::vector<DecodeCall> DecodeScript::Calls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
}

// Calls are compared with the thread that asks, so ask from the thread that runs the dialog;
// asking from the worker would return the dialog's own calls instead.
std::vector<DecodeCall> DecodeScript::CallsOffThisThread() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<DecodeCall> out;
    for (const DecodeCall& call : calls) {
        if (call.thread != std::this_thread::get_id()) out.push_back(call);
    }
    return out;
}

// Restores the member initialisers field by field, because the mutex makes the struct
// unassignable. A new field or a changed default in the header must be repeated here, or one
// test's setting leaks into the next.
void DecodeScript::Reset() {
    std::lock_guard<std::mutex> guard(lock);
    giveFrame = true;
    fail = false;
    blue = 40;
    green = 120;
    red = 200;
    text = "01:00:00:05";
    maxFramePixels = int64_t{1} << 22;
    calls.clear();
}

// The command is stored before the answer is looked at, so refused commands are counted too. The
// look is written only on success, and a caller that wants none may pass null.
bool ProbeDialog::SendClipCommand(const TrevixClient::ClientCommandStruct& command,
                                  CLIENTV3A::ImageProcessingSettings* look) {
    if (!server) return TrevixSetupDialog::SendClipCommand(command, look);
    server->commands.push_back(std::make_unique<TrevixClient::ClientCommandStruct>(command));
    if (!server->answer) return false;
    if (look) *look = server->look;
    return true;
}

// Logs the call, then throws, returns null or returns a filled frame as the script says. The text
// is written before the frame is decided, so a null frame still comes with its timecode; outPixels
// is set only together with a frame.
Zpix** RecordingDecode(int trackCount, unsigned long long frame, moxcore::geom::RectT<int> source,
                       moxcore::geom::RectT<int> destination, moxmediatypes::PixelAspectRatio aspect,
                       const TrevixClient::ImportOptions_V10& options, const moxcore::utility::UTF16String& path,
                       unsigned int fileID, int timecodePreference, char** outPixels, char* outText) {
    DecodeScript& script = Decodes();
    bool give = false;
    {
        std::lock_guard<std::mutex> guard(script.lock);
        // The options are kept both as an address, which tells which object was passed, and as a
        // copy, which still holds the values of this moment if the caller changes them later.
        script.calls.push_back({trackCount, frame, source, destination, aspect, &options, options,
                                options.TimecodePreference, moxcore::utility::UTF16toStdString(path), fileID,
                                timecodePreference, std::this_thread::get_id()});
        if (script.fail) throw std::runtime_error("decode failed");
        // The caller's buffer must hold 256 bytes: strncpy pads a short text with zeros up to 255
        // bytes, and the last byte is set by hand because a longer text would be cut without a
        // terminator.
        std::strncpy(outText, script.text.c_str(), 255);
        outText[255] = 0;
        // Widening the width first makes the product 64-bit. With the default limit of 4194304
        // pixels, 1920 x 1080 (2073600) is given and 3840 x 2160 (8294400) is not.
        give = script.giveFrame && int64_t{destination.width} * destination.height <= script.maxFramePixels;
    }
    if (!give) return nullptr;
    Zpix** handle = nullptr;
    const VelsZpixCreator2Suite3* creator = Zul::ZpixCreator2Suite::Get();
    if (!creator || creator->CreateZpix(&handle, kZpixAccess_Write, kSxPixelFormat_BGRX_8u, destination.width,
                                        destination.height, 0, 0, aspect.numerator, aspect.denominator) != 0) {
        return nullptr;
    }
    Zpix* record = *handle;
    for (int y = 0; y < destination.height; ++y) {
        // Rows are stepped by the record's own rowBytes, since a row may be longer than four bytes
        // times the width.
        auto* row = reinterpret_cast<uint8_t*>(record->firstRow + static_cast<int64_t>(y) * record->rowBytes);
        for (int x = 0; x < destination.width; ++x) {
            row[4 * x] = script.blue;
            row[4 * x + 1] = script.green;
            row[4 * x + 2] = script.red;
            row[4 * x + 3] = 0;
        }
    }
    *outPixels = record->firstRow;
    return handle;
}

// Results are cached by kind, and an empty one is cached as well, so callers check for an empty
// path. The reference stays valid when other kinds are added, because a map does not move its
// entries.
const std::string& ClipOnDisk(const std::string& kind) {
    static v3atest::TempDir folder;
    static std::map<std::string, std::string> paths;
    auto found = paths.find(kind);
    if (found == paths.end()) {
        const std::string sub = (folder.Path() / kind).string();
        std::filesystem::create_directories(sub);
        std::string out;
        if (FILE* pipe = popen((std::string(TREVIX_TEST_CLIP) + " '" + sub + "' " + kind).c_str(), "r")) {
            char buffer[4096];
            while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
            // pclose waits for the tool to exit, so the clip is written before its path is handed
            // out.
            pclose(pipe);
        }
        while (!out.empty() && out.back() == '\n') out.pop_back();
        found = paths.emplace(kind, out).first;
    }
    return found->second;
}

TrevixClient::LimitsBlock SDKLimits() {
    using L = D3UZIR::ImageProcessingLimits;
    TrevixClient::LimitsBlock limits{};
    // Row k becomes Limits[k], Kelvin at 0 through LggGain at 12, so the order of the rows carries
    // meaning: swapping two gives each control the other's range.
    const TrevixClient::LimitTriple triples[TrevixClient::kLimitCount] = {
        {L::KelvinMin, L::KelvinMax, L::KelvinDefault},
        {L::TintMin, L::TintMax, L::TintDefault},
        {L::ExposureMin, L::ExposureMax, L::ExposureDefault},
        {L::GainsMin, L::GainsMax, L::GainsDefault},
        {L::SaturationMin, L::SaturationMax, L::SaturationDefault},
        {L::ContrastMin, L::ContrastMax, L::ContrastDefault},
        {L::BrightnessMin, L::BrightnessMax, L::BrightnessDefault},
        {L::DRXMin, L::DRXMax, L::DRXDefault},
        {L::ShadowMin, L::ShadowMax, L::ShadowDefault},
        {L::FLUTMin, L::FLUTMax, L::FLUTDefault},
        {L::LggLiftMin, L::LggLiftMax, L::LggLiftDefault},
        {L::LggGammaMin, L::LggGammaMax, L::LggGammaDefault},
        {L::LggGainMin, L::LggGainMax, L::LggGainDefault},
    };
    for (int k = 0; k < TrevixClient::kLimitCount; ++k) limits.Limits[k] = triples[k];
    limits.ISOCount = L::ISOCount;
    for (int i = 0; i < L::ISOCount; ++i) limits.ISOValues[i] = static_cast<uint32_t>(L::ISOList[i]);
    limits.GammaCurveCount = L::GammaCurveCount;
    for (int i = 0; i < L::GammaCurveCount; ++i) {
        // Copying at most one byte less than the field leaves the last byte at the zero that
        // limits{} put there, so a long label is cut but stays terminated.
        std::strncpy(limits.GammaCurveNames[i], L::GammaCurveLabels[i], TrevixClient::kLimitNameBytes - 1);
        limits.GammaCurveCodes[i] = static_cast<uint32_t>(L::GammaCurveMap[i]);
    }
    limits.ColorSpaceCount = L::ColorSpaceCount;
    for (int i = 0; i < L::ColorSpaceCount; ++i) {
        std::strncpy(limits.ColorSpaceNames[i], L::ColorSpaceLabels[i], TrevixClient::kLimitNameBytes - 1);
        limits.ColorSpaceCodes[i] = static_cast<uint32_t>(L::ColorSpaceMap[i]);
    }
    return limits;
}

// The three looks are copies that differ in Kelvin alone, so a test can tell from that number
// which one the dialog took.
Dialog::ExchangeRef FilledExchange() {
    Dialog::ExchangeRef exchange = TrevixSetupDialogDataExchange::Create();
    TrevixSetupDialogDataExchange& e = *exchange;
    e.mOptions.Version = TrevixClient::kImportOptionsVersion;
    e.mOptions.TimecodePreference = 1;
    CLIENTV3A::ImageProcessingSettings look{};
    look.ColorVersion = 2;
    look.Kelvin = 5600;
    look.GainRed = look.GainGreen = look.GainBlue = 1.0f;
    look.Saturation = 1.0f;
    look.ISO = 800;
    look.GammaCurve = 10;
    look.ColorSpace = 6;
    look.LggRed = look.LggGreen = look.LggBlue = {0.0f, 1.0f, 1.0f};
    look.LumaCurve = {0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1};
    // Read as x, y pairs, red runs from 0.1 to 0.9 while the other curves follow the diagonal, so
    // a mix-up of channels shows in the values.
    look.RedCurve = {0, 0.1f, 0.25f, 0.3f, 0.5f, 0.5f, 0.75f, 0.7f, 1, 0.9f};
    look.GreenCurve = look.LumaCurve;
    look.BlueCurve = look.LumaCurve;
    e.mOptions.ImageProcessing = look;
    e.mOptions.CustomLook = 1;
    e.mLimits = SDKLimits();
    e.mAsShotLook = look;
    e.mAsShotLook.Kelvin = 4300;
    e.mDefaultLook = look;
    e.mDefaultLook.Kelvin = 5000;
    TrevixClient::VelsR3FileClient& clip = e.mClipRecord;
    // 4294967301 does not fit in 32 bits; a field that cut it would hold 5, which the tests'
    // comparisons would catch.
    clip.FileID = (int64_t{1} << 32) + 5;
    std::strcpy(clip.Path, "/clips/A001_C002.v3a");
    clip.Width = 1920;
    clip.Height = 1080;
    clip.PixelAspectNumerator = 1;
    clip.PixelAspectDenominator = 1;
    clip.FrameCount = 24;
    clip.HDRxTrackCount = 1;
    clip.MinimumColorVersion = 1;
    clip.TicksPerFrame = 29400000;
    e.mDecodeCallback = &RecordingDecode;
    return exchange;
}

// The data folder variable is set before MakeUserFolders, so that folders looked up through it
// land in the temporary folder. The exchange comes last, once the suites are running.
void DialogTest::SetUp() {
    SuiteLayerTest::SetUp();
    moxui::ui::ResetToolkitState();
    moxcore::utility::RegisterModule(kDOZImporterBundleIdentifier, DOZ_IMPORTER_BUNDLE);
    Decodes().Reset();
    userFolder = std::make_unique<v3atest::TempDir>();
    setenv("XDG_DATA_HOME", userFolder->Path().c_str(), 1);
    host.MakeUserFolders();
    exchange = FilledExchange();
}

// The exchange is released while the suite layer is still up, and the variable is dropped before
// the folder it names is deleted.
void DialogTest::TearDown() {
    exchange.Reset();
    unsetenv("XDG_DATA_HOME");
    userFolder.reset();
    moxui::ui::ResetToolkitState();
    moxcore::utility::UnregisterModule(kDOZImporterBundleIdentifier);
    SuiteLayerTest::TearDown();
}

// False means either that the bundle has no script for the layout or that parsing it failed. A
// driver hook has to be installed beforehand.
bool DialogTest::Run(ProbeDialog& dialog, const char* layout) {
    const Zul::PlomeScriptLoader loader(kDOZImporterBundleIdentifier, moxcore::utility::AsciiToUTF16(layout));
    std::stringstream stream;
    if (!loader.GetStream(stream)) return false;
    return dialog.ParsePlomeScript(stream, false);
}

bool DialogTest::RunWith(ProbeDialog& dialog, const char* layout, std::function<void(moxui::ui::UserDriver&)> hook) {
    moxui::ui::InstallDriverHook(std::move(hook));
    return Run(dialog, layout);
}

// The dialog shares the fixture's exchange, so its edits are visible to the test. The large flag
// does not choose the script; the layout name passed to Run does.
std::unique_ptr<ProbeDialog> DialogTest::MakeDialog(bool large) {
    return std::make_unique<ProbeDialog>(moxcore::utility::AsciiToUTF16("TrevixSetup"),
                                         moxui::kalam::GetStandardSupplier(), nullptr, exchange, large);
}

}  // namespace dialogtest
