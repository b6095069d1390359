#pragma once
// Fixtures of the dialog's tests: the host and the importer's suite layer, the plug-in bundle of the
// build tree registered for its resources, a filled exchange, a recording decode callback, and a
// dialog whose members the tests may read.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DOZClip.h"
#include "Dialog/TrevixSetupDialog.h"
#include "ImporterFixtures.h"
#include "TempFiles.h"
#include "moxui/ui/UserDriver.h"

namespace dialogtest {

// A packed record's field by value, for the comparisons that take references.
template <class T>
T Val(T value) {
    return value;
}

// What the decode callback was called with, and how it answers.
struct DecodeCall {
    int trackCount;
    unsigned long long frame;
    moxcore::geom::RectT<int> source;
    moxcore::geom::RectT<int> destination;
    moxmediatypes::PixelAspectRatio aspect;
    const TrevixClient::ImportOptions_V10* options;
    TrevixClient::ImportOptions_V10 optionsCopy;
    uint32_t timecodePreferenceInOptions;
    std::string path;
    unsigned int fileID;
    int timecodePreference;
    std::thread::id thread;
};

struct DecodeScript {
    bool giveFrame = true;  // else null, with the text written
    bool fail = false;      // throws
    uint8_t blue = 40, green = 120, red = 200;
    std::string text = "01:00:00:05";
    int64_t maxFramePixels = int64_t{1} << 22;  // larger frames are not made (null)
    std::vector<DecodeCall> calls;
    std::mutex lock;  // the transmit worker decodes too

    // The calls so far, copied under the lock.
    std::vector<DecodeCall> Calls();
    // The calls made on another thread than this one (the transmit worker's).
    std::vector<DecodeCall> CallsOffThisThread();
    void Reset();
};

// The decode callback of the tests: frames of the destination size in one colour, made through the
// host's creator suite.
DecodeScript& Decodes();
Zpix** RecordingDecode(int trackCount, unsigned long long frame, moxcore::geom::RectT<int> source,
                       moxcore::geom::RectT<int> destination, moxmediatypes::PixelAspectRatio aspect,
                       const TrevixClient::ImportOptions_V10& options, const moxcore::utility::UTF16String& path,
                       unsigned int fileID, int timecodePreference, char** outPixels, char* outText);

// A small generated clip on disk ("v5", "hdrx", ...; trevix-test-clip's kinds), written once per
// process; the path of its first file.
const std::string& ClipOnDisk(const std::string& kind);

// The limits block of the SDK's own limits and lists, as a clip server answers it.
TrevixClient::LimitsBlock SDKLimits();

// An exchange for a 1920 x 1080 clip of 24 frames and one track, square pixels, with the callback,
// the SDK's limits, and As Shot (4300 K) and Default (5000 K) looks beside the record's (5600 K).
Dialog::ExchangeRef FilledExchange();

// What a stand-in clip server was sent and how it answers.
struct ServerScript {
    bool answer = true;  // false: the command fails
    CLIENTV3A::ImageProcessingSettings look{};
    std::vector<std::unique_ptr<TrevixClient::ClientCommandStruct>> commands;
};

// A dialog whose members the tests read, and whose clip commands go to a ServerScript (or, when it
// has none, to the real servers).
class ProbeDialog : public Dialog::TrevixSetupDialog {
public:
    using TrevixSetupDialog::TrevixSetupDialog;
    ServerScript* server = nullptr;
    bool SendClipCommand(const TrevixClient::ClientCommandStruct& command,
                         CLIENTV3A::ImageProcessingSettings* look) override;
    using TrevixSetupDialog::mBlueSlider;
    using TrevixSetupDialog::mChromaDenoisePopup;
    using TrevixSetupDialog::mColorSpacePopup;
    using TrevixSetupDialog::mColorVersionPopup;
    using TrevixSetupDialog::mCurveEditorRadioGroup;
    using TrevixSetupDialog::mCurveEditorView;
    using TrevixSetupDialog::mCustomSettings;
    using TrevixSetupDialog::mCustomSettingsFlag;
    using TrevixSetupDialog::mDataExchange;
    using TrevixSetupDialog::mDebayerPopup;
    using TrevixSetupDialog::mEnableRuvozaPopup;
    using TrevixSetupDialog::mGammaCurvePopup;
    using TrevixSetupDialog::mHighlightNumberTextControl;
    using TrevixSetupDialog::mHighlightSlider;
    using TrevixSetupDialog::mHistogramView;
    using TrevixSetupDialog::mHistogramView1;
    using TrevixSetupDialog::mHistogramView2;
    using TrevixSetupDialog::mHistogramView3;
    using TrevixSetupDialog::mImageCache;
    using TrevixSetupDialog::mISOPopup;
    using TrevixSetupDialog::mKelvinNumberTextControl;
    using TrevixSetupDialog::mKelvinSlider;
    using TrevixSetupDialog::mOLPFPopup;
    using TrevixSetupDialog::mPresetPopup;
    using TrevixSetupDialog::mPreviewFrame;
    using TrevixSetupDialog::mPreviewStaticControl;
    using TrevixSetupDialog::mPreviewSubView;
    using TrevixSetupDialog::mScrollView;
    using TrevixSetupDialog::mScrollViewContent;
    using TrevixSetupDialog::mScrubSlider;
    using TrevixSetupDialog::mSectionViews;
    using TrevixSetupDialog::mSliderNumberEditPairs;
    using TrevixSetupDialog::mSubViewBuilder;
    using TrevixSetupDialog::mTimecodePopup;
    using TrevixSetupDialog::mTimecodeStatic;
    using TrevixSetupDialog::mTrackBlendSlider;
    using TrevixSetupDialog::mTrackBlendTextControl;
    using TrevixSetupDialog::mTrackPopup;
    using TrevixSetupDialog::mTransmitExecutor;
    using TrevixSetupDialog::mTransmitInstance;
    using TrevixSetupDialog::mWhitePointActive;
    using TrevixSetupDialog::mWhitePointButton;
};

// The host and suite layer started, the bundle registered, the toolkit fresh, the user's folders
// in a temporary folder of their own.
class DialogTest : public SuiteLayerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the dialog of that layout under a hook; false when the script does not build.
    bool RunWith(ProbeDialog& dialog, const char* layout, std::function<void(moxui::ui::UserDriver&)> hook);
    // The scroll content's or main layout's node of that id as T, through the running driver.
    template <class T>
    static T* Node(moxui::ui::UserDriver& d, const std::string& id) {
        return dynamic_cast<T*>(d.Find(id));
    }

    std::unique_ptr<v3atest::TempDir> userFolder;

    // Builds and runs the layout of that name on the dialog under the installed driver.
    bool Run(ProbeDialog& dialog, const char* layout);
    // A dialog on the exchange, for the layout of that name ("TrevixSetup" or "TrevixSetupLarge").
    std::unique_ptr<ProbeDialog> MakeDialog(bool large);

    Dialog::ExchangeRef exchange;
};

}  // namespace dialogtest
