#pragma once
// Fixtures of the dialog's tests: the host and the importer's suite layer, the plug-in bundle of the
// build tree registered for its resources, a filled exchange, a recording decode callback, and a
// dialog whose members the tests may read.

#include <functional>
#include <string>
#include <vector>

#include "DOZClip.h"
#include "Dialog/TrevixSetupDialog.h"
#include "ImporterFixtures.h"
#include "moxui/ui/UserDriver.h"

namespace dialogtest {

// What the decode callback was called with, and how it answers.
struct DecodeCall {
    int trackCount;
    unsigned long long frame;
    moxcore::geom::RectT<int> source;
    moxcore::geom::RectT<int> destination;
    moxmediatypes::PixelAspectRatio aspect;
    const TrevixClient::ImportOptions_V10* options;
    uint32_t timecodePreferenceInOptions;
    std::string path;
    unsigned int fileID;
    int timecodePreference;
};

struct DecodeScript {
    bool giveFrame = true;   // else null, with the text written
    bool fail = false;       // throws
    uint8_t blue = 40, green = 120, red = 200;
    std::string text = "01:00:00:05";
    std::vector<DecodeCall> calls;
};

// The decode callback of the tests: frames of the destination size in one colour, made through the
// host's creator suite.
DecodeScript& Decodes();
Zpix** RecordingDecode(int trackCount, unsigned long long frame, moxcore::geom::RectT<int> source,
                       moxcore::geom::RectT<int> destination, moxmediatypes::PixelAspectRatio aspect,
                       const TrevixClient::ImportOptions_V10& options, const moxcore::utility::UTF16String& path,
                       unsigned int fileID, int timecodePreference, char** outPixels, char* outText);

// An exchange for a 1920 x 1080 clip of 24 frames and one track, square pixels, with the callback.
Dialog::ExchangeRef FilledExchange();

// A dialog whose members the tests read.
class ProbeDialog : public Dialog::TrevixSetupDialog {
public:
    using TrevixSetupDialog::TrevixSetupDialog;
    using TrevixSetupDialog::mCurveEditorRadioGroup;
    using TrevixSetupDialog::mCurveEditorView;
    using TrevixSetupDialog::mDataExchange;
    using TrevixSetupDialog::mHistogramView;
    using TrevixSetupDialog::mHistogramView1;
    using TrevixSetupDialog::mHistogramView2;
    using TrevixSetupDialog::mHistogramView3;
    using TrevixSetupDialog::mImageCache;
    using TrevixSetupDialog::mPreviewFrame;
    using TrevixSetupDialog::mPreviewStaticControl;
    using TrevixSetupDialog::mPreviewSubView;
    using TrevixSetupDialog::mScrollView;
    using TrevixSetupDialog::mScrollViewContent;
    using TrevixSetupDialog::mSectionViews;
    using TrevixSetupDialog::mSubViewBuilder;
    using TrevixSetupDialog::mTransmitExecutor;
    using TrevixSetupDialog::mTransmitInstance;
    using TrevixSetupDialog::mWhitePointActive;
    using TrevixSetupDialog::mWhitePointButton;
};

// The host and suite layer started, the bundle registered, the toolkit fresh.
class DialogTest : public SuiteLayerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds and runs the layout of that name on the dialog under the installed driver.
    bool Run(ProbeDialog& dialog, const char* layout);
    // A dialog on the exchange, for the layout of that name ("TrevixSetup" or "TrevixSetupLarge").
    std::unique_ptr<ProbeDialog> MakeDialog(bool large);

    Dialog::ExchangeRef exchange;
};

}  // namespace dialogtest
