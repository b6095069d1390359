// End to end: the dialog entry on a filled exchange with the build tree's layouts and pictures.
#include <fstream>
#include <iterator>

#include "DialogFixtures.h"
#include "TempFiles.h"
#include "WorkspaceUtils.h"
#include "moxui/utility/MonitorInfo.h"

namespace {

using namespace moxui::controls;
using moxui::ui::UI_Node;
using moxui::ui::UserDriver;

// IsKind gives each value its meaning. SubView and Button stand for the plain class, so a more
// special node in that place counts as wrong.
enum class Kind {
    SubView,
    Button,
    PictureButton,
    Checkbox,
    Popup,
    Slider,
    Number,
    Radio,
    StaticText,
    StaticImage,
    Section
};

// Tests a node by its runtime class. A null node fails every case, because dynamic_cast of null
// gives null, so an id that is not found is reported the same way as one with the wrong class.
bool IsKind(UI_Node* node, Kind kind) {
    switch (kind) {
    // The second cast rejects a node that is also a control view, so a control standing where a
    // plain container belongs is noticed.
    case Kind::SubView: return dynamic_cast<moxui::ui::UI_SubView*>(node) && !dynamic_cast<UI_ControlView*>(node);
    // Without the exclusion a picture button that derives from UI_Button would pass as a plain
    // one, and the table could not tell the two apart.
    case Kind::Button: return dynamic_cast<UI_Button*>(node) && !dynamic_cast<UI_PictureButton*>(node);
    case Kind::PictureButton: return dynamic_cast<UI_PictureButton*>(node);
    case Kind::Checkbox: return dynamic_cast<UI_Checkbox*>(node);
    case Kind::Popup: return dynamic_cast<UI_Popup*>(node);
    case Kind::Slider: return dynamic_cast<UI_Slider*>(node);
    case Kind::Number: return dynamic_cast<UI_HotTextNumber*>(node);
    case Kind::Radio: return dynamic_cast<UI_RadioGroup*>(node);
    case Kind::StaticText: return dynamic_cast<UI_StaticText*>(node);
    case Kind::StaticImage: return dynamic_cast<UI_StaticImage*>(node);
    case Kind::Section: return dynamic_cast<UI_SectionView*>(node);
    }
    // Reached only with a value outside the enumerators, since each of them returns in the switch.
    return false;
}

// The ids of the dialog's control table with their kinds.
std::vector<std::pair<std::string, Kind>> ControlTable(bool large) {
    // These 32 ids follow no pattern. The loops below add 20 + 4 + 20 + 18 + 7, which makes 101
    // for the normal layout, and the large one has 6 more, 107.
    std::vector<std::pair<std::string, Kind>> table = {
        {"scrollAreaSubViewID", Kind::SubView},
        {"saveDMD", Kind::Button},
        {"kCurveEditorSubViewID", Kind::SubView},
        {"kCurveEditorRadioGroupID", Kind::Radio},
        {"cancelButton", Kind::Button},
        {"okButton", Kind::Button},
        {"reset", Kind::Button},
        {"savePresetButton", Kind::Button},
        {"presetPopup", Kind::Popup},
        {"TimecodePopup", Kind::Popup},
        {"scrubSlider", Kind::Slider},
        {"preview", Kind::StaticImage},
        {"timecodeStatic", Kind::StaticText},
        {"enableRuvoza", Kind::Popup},
        {"RuvozaStatic", Kind::StaticText},
        {"histogramRadioGroup", Kind::Radio},
        {"kHistogramAreaSubViewID", Kind::SubView},
        {"kUseCameraOrientationCheckbox", Kind::Checkbox},
        {"selectTrackPopup", Kind::Popup},
        {"BlendSlider", Kind::Slider},
        {"BlendNumberEdit", Kind::Number},
        {"debayerDetailPopup", Kind::Popup},
        {"chromaDenoisePopup", Kind::Popup},
        {"OLPFCompensationPopup", Kind::Popup},
        {"setWhitePointButton", Kind::PictureButton},
        {"colorVersionPopup", Kind::Popup},
        {"ISOPopup", Kind::Popup},
        {"gammaCurvePopup", Kind::Popup},
        {"colorspacePopup", Kind::Popup},
        {"kColorChannelPopupID", Kind::Popup},
        {"shadowLabel", Kind::StaticText},
        {"FLUTLabel", Kind::StaticText},
    };
    // Each name gives two ids: "kelvin" becomes kelvinScrubSlider and kelvinNumberEdit.
    for (const char* pair :
         {"kelvin", "tint", "saturation", "exposure", "red", "green", "blue", "brightness", "contrast", "highlight"}) {
        table.emplace_back(std::string(pair) + "ScrubSlider", Kind::Slider);
        table.emplace_back(std::string(pair) + "NumberEdit", Kind::Number);
    }
    // These two have plain sliders, shadowSlider and FLUTSlider, without the "Scrub" of the group
    // above, so they need a loop of their own.
    for (const char* pair : {"shadow", "FLUT"}) {
        table.emplace_back(std::string(pair) + "Slider", Kind::Slider);
        table.emplace_back(std::string(pair) + "NumberEdit", Kind::Number);
    }
    for (const char* point : {"Highlights", "Lights", "Midtones", "Darks", "Shadows"}) {
        for (const char* axis : {"X", "Y"}) {
            // The slider id has underscores and the number id has none: kHighlights_X_Slider goes
            // with kHighlightsXNumberEdit.
            table.emplace_back(std::string("k") + point + "_" + axis + "_Slider", Kind::Slider);
            table.emplace_back(std::string("k") + point + axis + "NumberEdit", Kind::Number);
        }
    }
    for (const char* what : {"Lift", "Gamma", "Gain"}) {
        for (const char* colour : {"Red", "Green", "Blue"}) {
            // Same scheme as the curve points: kLift_Red_Slider goes with kLiftRedNumberEdit.
            table.emplace_back(std::string("k") + what + "_" + colour + "_Slider", Kind::Slider);
            table.emplace_back(std::string("k") + what + colour + "NumberEdit", Kind::Number);
        }
    }
    for (const char* section :
         {"kDecodingGroupSectionViewID", "kWhiteBalanceSectionViewID", "kColorSettingsSectionViewID",
          "kCurveSettingsSectionViewID", "kLiftSettingsSectionViewID", "kGammaSettingsSectionViewID",
          "kGainSettingsSectionViewID"}) {
        table.emplace_back(section, Kind::Section);
    }
    // The first histogram keeps its unsuffixed ids in both layouts. With _1 to _3 the large one
    // reaches the four histograms that the test counts.
    if (large) {
        for (const char* suffix : {"_1", "_2", "_3"}) {
            table.emplace_back(std::string("histogramRadioGroup") + suffix, Kind::Radio);
            table.emplace_back(std::string("kHistogramAreaSubViewID") + suffix, Kind::SubView);
        }
    }
    return table;
}

// Walks the tree depth first and counts the node itself too, so histograms are found at whatever
// depth a layout puts them.
int CountHistograms(UI_Node& node) {
    int count = dynamic_cast<Dialog::HistogramView*>(&node) ? 1 : 0;
    for (std::size_t i = 0; i < node.UI_GetChildCount(); ++i) count += CountHistograms(*node.UI_GetChild(i));
    return count;
}

// One run: the monitor that decides the layout, the response the dialog is closed with, and the
// mCancelled value expected afterwards.
struct Opening {
    const char* name;
    moxcore::geom::RectT<int> monitor;
    bool large;
    int response;
    int cancelled;
};

class Entry : public dialogtest::DialogTest, public ::testing::WithParamInterface<Opening> {};

// Opens the dialog through its real entry. The hook works while the dialog is up and stores what
// it sees in locals; the checks after the call compare those and look for anything left behind.
TEST_P(Entry, OpensRunsAndClosesTheDialogOnTheExchange) {
    const Opening& c = GetParam();
    // Has to come before the entry call, which picks the layout from the monitor's size.
    moxui::utility::SetMonitorConfiguration({c.monitor});
    v3atest::TempDir dir;
    const std::string png = dir.File("dialog.png");
    UI_Node* window = Zul::GetTopLevelMenu();  // the host's own, made on first use
    ASSERT_TRUE(window);
    // Counted after the host window exists, or that window's node would look like one the dialog
    // left behind.
    const std::size_t nodesBefore = UI_Node::LiveCount();
    const uint32_t referencesBefore = exchange->GetRefCount();
    Zpix** shown = nullptr;
    std::vector<std::string> missing;
    int histograms = 0;
    float width = 0;
    // Only installed here; it runs inside the entry call below. It captures by reference, so the
    // locals it fills are declared above and outlive it.
    moxui::ui::InstallDriverHook([&](UserDriver& d) {
        for (const auto& [id, kind] : ControlTable(c.large)) {
            if (!IsKind(d.Find(id), kind)) missing.push_back(id);
        }
        histograms = CountHistograms(d.GetWindow());
        width = d.GetWindow().UI_GetLocalRectF(false).width;
        // A frame through the decode bridge into the preview, as the preview decode hands it.
        auto* preview = dynamic_cast<Dialog::PreviewSubView*>(d.Find("kPreviewSubView"));
        // A failing ASSERT in here leaves the hook, not the test.
        ASSERT_TRUE(preview);
        char* pixels = nullptr;
        char text[256] = {};
        shown = exchange->DecodeVideo(1, 3, {0, 0, 1920, 1080}, {0, 0, 480, 270}, exchange->mOptions, &pixels, text);
        ASSERT_TRUE(shown);
        // The preview shows the frame without taking it over: the handle is still alive after the
        // dialog has gone, and the test disposes it.
        preview->SetZpix(shown, pixels, 480, 270);
        // The picture has to be taken before Close, while the window is still there to draw.
        EXPECT_TRUE(d.Snapshot(png));
        EXPECT_TRUE(d.Close(c.response));
    });
    Dialog::HandleTrevixSetupDialog(Dialog::kTrevixSetupDialogID, exchange, Zul::GetDrawSupplier(), window);

    // Ids are gathered rather than checked one by one, so a broken layout gives one failure with a
    // count and the first id.
    EXPECT_TRUE(missing.empty()) << missing.size() << " ids, the first " << (missing.empty() ? "" : missing[0]);
    EXPECT_EQ(histograms, c.large ? 4 : 1);
    EXPECT_EQ(width, c.large ? 1290 : 1270);
    EXPECT_EQ(exchange->mCancelled, c.cancelled);
    // Nothing of the dialog is left: nodes, captures, its reference; only the test's frame is.
    EXPECT_EQ(UI_Node::LiveCount(), nodesBefore);
    EXPECT_EQ(moxui::ui::InputCapture::LiveCount(), 0u);
    EXPECT_EQ(exchange->GetRefCount(), referencesBefore);
    EXPECT_EQ(host.LiveFrameHandles(), 1);
    Zul::ZpixSuite::Get()->Dispose(shown);
    EXPECT_EQ(host.LiveFrameHandles(), 0);

    // The window as cairo drew it: the frame's colour in the preview, the window colour between the
    // parts.
    std::ifstream in(png, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    moxui::kalam::FileImageP image(moxui::kalam::GetStandardSupplier(), moxui::kalam::kImageFileTypePNG, bytes.data(),
                                   bytes.size());
    ASSERT_TRUE(image.Get());
    const int w = image.Get()->GetWidth();
    const auto pixel = [&](int x, int y) {
        // Rows are packed at 4 bytes a pixel. With w = 1000, pixel(436, 740) starts at byte (740 *
        // 1000 + 436) * 4 = 2961744. The first three bytes are returned in reverse order, to match
        // the colours written below.
        const std::uint8_t* p = image.Get()->GetPixels() + (static_cast<std::size_t>(y) * w + x) * 4;
        return std::vector<int>{p[2], p[1], p[0]};
    };
    // The same two points are used for all openings, so a layout change has to keep them inside
    // the preview and in a gap in both layouts.
    EXPECT_EQ(pixel(760, 180), (std::vector<int>{200, 120, 40}));  // inside the preview
    EXPECT_EQ(pixel(436, 740), (std::vector<int>{51, 51, 51}));    // the window between the parts
}

// 1280 x 800 leads to the normal layout, the other two to the large one. Response 7 is neither OK
// (1) nor Cancel (0) and leaves the flag at 0.
INSTANTIATE_TEST_SUITE_P(Layouts, Entry,
                         ::testing::Values(Opening{"NormalOK", {0, 0, 1280, 800}, false, 1, 0},
                                           Opening{"LargeCancel", {0, 0, 1920, 1200}, true, 0, 1},
                                           Opening{"LargeOtherResponse", {0, 0, 2560, 1440}, true, 7, 0}),
                         [](const ::testing::TestParamInfo<Opening>& info) { return std::string(info.param.name); });

}  // namespace
