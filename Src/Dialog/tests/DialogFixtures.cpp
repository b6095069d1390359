#include "DialogFixtures.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "DOZImport.h"
#include "ZulPlomeScriptLoader.h"
#include "moxcore/utility/Module.h"

namespace dialogtest {

DecodeScript& Decodes() {
    static DecodeScript script;
    return script;
}

Zpix** RecordingDecode(int trackCount, unsigned long long frame, moxcore::geom::RectT<int> source,
                       moxcore::geom::RectT<int> destination, moxmediatypes::PixelAspectRatio aspect,
                       const TrevixClient::ImportOptions_V10& options, const moxcore::utility::UTF16String& path,
                       unsigned int fileID, int timecodePreference, char** outPixels, char* outText) {
    DecodeScript& script = Decodes();
    script.calls.push_back({trackCount, frame, source, destination, aspect, &options, options.TimecodePreference,
                            moxcore::utility::UTF16toStdString(path), fileID, timecodePreference});
    if (script.fail) throw std::runtime_error("decode failed");
    std::strncpy(outText, script.text.c_str(), 255);
    outText[255] = 0;
    if (!script.giveFrame) return nullptr;
    Zpix** handle = nullptr;
    const VelsZpixCreator2Suite3* creator = Zul::ZpixCreator2Suite::Get();
    if (!creator || creator->CreateZpix(&handle, kZpixAccess_Write, kSxPixelFormat_BGRX_8u, destination.width,
                                        destination.height, 0, 0, aspect.numerator, aspect.denominator) != 0) {
        return nullptr;
    }
    Zpix* record = *handle;
    for (int y = 0; y < destination.height; ++y) {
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

Dialog::ExchangeRef FilledExchange() {
    Dialog::ExchangeRef exchange = TrevixSetupDialogDataExchange::Create();
    TrevixSetupDialogDataExchange& e = *exchange;
    e.mOptions.Version = TrevixClient::kImportOptionsVersion;
    e.mOptions.TimecodePreference = 1;
    CLIENTV3A::ImageProcessingSettings look{};
    look.ColorVersion = 2;
    look.Kelvin = 5600;
    look.LumaCurve = {0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1};
    look.RedCurve = {0, 0.1f, 0.25f, 0.3f, 0.5f, 0.5f, 0.75f, 0.7f, 1, 0.9f};
    look.GreenCurve = look.LumaCurve;
    look.BlueCurve = look.LumaCurve;
    e.mOptions.ImageProcessing = look;
    e.mOptions.CustomLook = 1;
    TrevixClient::VelsR3FileClient& clip = e.mClipRecord;
    clip.FileID = (int64_t{1} << 32) + 5;
    std::strcpy(clip.Path, "/clips/A001_C002.v3a");
    clip.Width = 1920;
    clip.Height = 1080;
    clip.PixelAspectNumerator = 1;
    clip.PixelAspectDenominator = 1;
    clip.FrameCount = 24;
    clip.HDRxTrackCount = 1;
    e.mDecodeCallback = &RecordingDecode;
    return exchange;
}

void DialogTest::SetUp() {
    SuiteLayerTest::SetUp();
    moxui::ui::ResetToolkitState();
    moxcore::utility::RegisterModule(kDOZImporterBundleIdentifier, DOZ_IMPORTER_BUNDLE);
    Decodes() = DecodeScript{};
    exchange = FilledExchange();
}

void DialogTest::TearDown() {
    exchange.Reset();
    moxui::ui::ResetToolkitState();
    moxcore::utility::UnregisterModule(kDOZImporterBundleIdentifier);
    SuiteLayerTest::TearDown();
}

bool DialogTest::Run(ProbeDialog& dialog, const char* layout) {
    const Zul::PlomeScriptLoader loader(kDOZImporterBundleIdentifier, moxcore::utility::AsciiToUTF16(layout));
    std::stringstream stream;
    if (!loader.GetStream(stream)) return false;
    return dialog.ParsePlomeScript(stream, false);
}

std::unique_ptr<ProbeDialog> DialogTest::MakeDialog(bool large) {
    return std::make_unique<ProbeDialog>(moxcore::utility::AsciiToUTF16("TrevixSetup"),
                                         moxui::kalam::GetStandardSupplier(), nullptr, exchange, large);
}

}  // namespace dialogtest
