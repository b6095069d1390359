// The dialog's state as Initialize leaves it: popups over records and clips, board states, ranges,
// both layouts; closing; and a layout without one of its controls.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "DOZImport.h"
#include "DialogFixtures.h"
#include "moxcore/utility/Module.h"
#include "moxcore/debug/DebugDatabase.h"

namespace {

using dialogtest::ProbeDialog;
using dialogtest::Val;
using moxui::controls::UI_Checkbox;
using moxui::controls::UI_ControlView;
using moxui::controls::UI_HotTextNumber;
using moxui::controls::UI_Popup;
using moxui::controls::UI_RadioGroup;
using moxui::controls::UI_Slider;
using moxui::ui::UserDriver;
using Exchange = TrevixSetupDialogDataExchange;

// Stands in for a limit that can't be ordered. Comparisons such as NaN > 100 are false, so a check
// of minimum above maximum alone would let a triple holding it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Base of the fixtures in these tests. A test first changes the exchange it gets from DialogTest,
// then calls Open, and its check runs on the live dialog. The exchange outlives the dialog, so a
// test can also look at it after Open returns.
class State : public dialogtest::DialogTest {
protected:
    void TearDown() override {
        // The debug database is one instance for the whole process. An entry set by a Boards case
        // would otherwise still hide the popup in later tests, so it is removed after each test,
        // including those that never set it.
        moxcore::debug::DebugDatabase::Instance().RemoveEntry("DOZRuvozaCompletelyDisabled");
        dialogtest::DialogTest::TearDown();
    }
    // Opens the normal layout on the exchange and runs the check while it is open.
    void Open(const std::function<void(ProbeDialog&, UserDriver&)>& check, bool large = false) {
        // Builds a new dialog per call, so a loop may call Open repeatedly on one exchange; what
        // one run leaves in the exchange is what the next starts from. The flag has to match the
        // layout name passed below.
        auto dialog = MakeDialog(large);
        // A failed ASSERT returns from Open only. The test is marked as failed, but the statements
        // after the call still run.
        ASSERT_TRUE(
            RunWith(*dialog, large ? "TrevixSetupLarge" : "TrevixSetup", [&](UserDriver& d) { check(*dialog, d); }));
    }
};

// Gives origin and size, not four corner points. As a vector, two rectangles compare exactly and a
// mismatch prints all the numbers.
std::vector<float> Corners(const moxcore::geom::RectT<float>& r) { return {r.x, r.y, r.width, r.height}; }

// Null when the id is missing or belongs to another kind of control. The callers use the result
// directly, so the id must name a popup of the open layout.
UI_Popup* PopupOf(UserDriver& d, const char* id) { return dynamic_cast<UI_Popup*>(d.Find(id)); }
// An id that isn't found gives false as well, so only a true result also shows that the control
// exists.
bool Disabled(UserDriver& d, const char* id) { return d.Find(id) && d.Find(id)->UI_IsDisabled(); }

// One flag per item in item order, so comparing the result with a literal vector checks the number
// of items as well as their states.
std::vector<bool> ItemsEnabled(const UI_Popup& popup) {
    std::vector<bool> enabled;
    for (int i = 0; i < popup.GetItemCount(); ++i) enabled.push_back(popup.IsItemEnabled(i));
    return enabled;
}

// One row of the popup table. The setup runs on the exchange before the dialog is built, the check
// while the dialog is open. The name becomes part of the test's name.
struct PopupCase {
    const char* name;
    std::function<void(Exchange&)> setup;
    std::function<void(ProbeDialog&, UserDriver&, Exchange&)> check;
};

// The gamma-curve list of the SDK: code 7 at index 1, code 2 at index 8.
constexpr int kGammaCode7 = 1;
// Used both as an item index in the popup and as an index into GammaCurveCodes, because the popup
// lists the curves in the order of that array.
constexpr int kGammaCode2 = 8;

const std::vector<PopupCase> kPopupCases = {
    {"ColourVersionLimitTwoDisablesVersionOne", [](Exchange& e) { e.mClipRecord.MinimumColorVersion = 2; },
     [](ProbeDialog&, UserDriver& d, Exchange&) {
         // Item 0 is version 1 and item 1 is version 2, so a minimum of 2 leaves just the second
         // item enabled.
         EXPECT_EQ(ItemsEnabled(*PopupOf(d, "colorVersionPopup")), (std::vector<bool>{false, true}));
     }},
    {"ColourVersionLimitOneEnablesAll", [](Exchange& e) { e.mClipRecord.MinimumColorVersion = 1; },
     [](ProbeDialog&, UserDriver& d, Exchange&) {
         EXPECT_EQ(ItemsEnabled(*PopupOf(d, "colorVersionPopup")), (std::vector<bool>{true, true}));
     }},
    {"ColourVersionLimitZeroDisablesAll", [](Exchange& e) { e.mClipRecord.MinimumColorVersion = 0; },
     [](ProbeDialog&, UserDriver& d, Exchange&) {
         // Zero is not read as "no limit". A plain test of version >= minimum would enable both
         // items here, yet both are expected to be off.
         EXPECT_EQ(ItemsEnabled(*PopupOf(d, "colorVersionPopup")), (std::vector<bool>{false, false}));
     }},
    {"ColourVersionZeroShowsTheLastItemAndLeavesShadowAlone",
     [](Exchange& e) { e.mOptions.ImageProcessing.ColorVersion = 0; },
     [](ProbeDialog&, UserDriver& d, Exchange& e) {
         // Version 0 matches neither item, so the popup falls back to its last one, index 1. The
         // record keeps its 0, and the shadow and FLUT controls stay usable because it is version
         // 1 that disables them.
         EXPECT_EQ(PopupOf(d, "colorVersionPopup")->GetValue(), 1);
         EXPECT_EQ(Val(e.mOptions.ImageProcessing.ColorVersion), 0u);
         for (const char* id :
              {"shadowSlider", "shadowLabel", "FLUTSlider", "FLUTLabel", "shadowNumberEdit", "FLUTNumberEdit"}) {
             EXPECT_FALSE(Disabled(d, id)) << id;
         }
     }},
    {"ColourVersionOneDisablesShadowAndFLUT", [](Exchange& e) { e.mOptions.ImageProcessing.ColorVersion = 1; },
     [](ProbeDialog&, UserDriver& d, Exchange&) {
         // Version 1 sits at index 0; the item index is one less than the version.
         EXPECT_EQ(PopupOf(d, "colorVersionPopup")->GetValue(), 0);
         for (const char* id :
              {"shadowSlider", "shadowLabel", "FLUTSlider", "FLUTLabel", "shadowNumberEdit", "FLUTNumberEdit"}) {
             EXPECT_TRUE(Disabled(d, id)) << id;
         }
         // Version 2 enables them again and re-offers the version-1 gamma item.
         d.Choose("colorVersionPopup", 1);
         EXPECT_FALSE(Disabled(d, "shadowSlider"));
         EXPECT_FALSE(Disabled(d, "FLUTLabel"));
     }},
    {"UnderVersionOneGammaSevenShowsTheCodeTwoItem",
     [](Exchange& e) {
         e.mOptions.ImageProcessing.ColorVersion = 1;
         e.mOptions.ImageProcessing.GammaCurve = 7;
         e.mOptions.ImageProcessing.ColorSpace = 3;
     },
     [](ProbeDialog&, UserDriver& d, Exchange& e) {
         UI_Popup* gamma = PopupOf(d, "gammaCurvePopup");
         // Curve 7 is not offered under version 1, so the popup moves from index 1 to the item
         // whose code is 2, at index 8.
         EXPECT_EQ(gamma->GetValue(), kGammaCode2);
         EXPECT_FALSE(gamma->IsItemEnabled(kGammaCode7));
         EXPECT_EQ(Val(e.mOptions.ImageProcessing.GammaCurve), 7u);  // only the selection falls back
         EXPECT_EQ(PopupOf(d, "colorspacePopup")->GetValue(), 6);    // ZERidaru, code 2
         // Because the record still holds 7, going back to version 2 can find the original curve
         // again. Had the fall-back been written to the record, index 8 would stay selected.
         d.Choose("colorVersionPopup", 1);
         EXPECT_TRUE(gamma->IsItemEnabled(kGammaCode7));
         EXPECT_EQ(gamma->GetValue(), kGammaCode7);
     }},
    {"UnderVersionOneWithoutACodeTwoEntryItemZero",
     [](Exchange& e) {
         e.mOptions.ImageProcessing.ColorVersion = 1;
         e.mOptions.ImageProcessing.GammaCurve = 7;
         // Overwrites the code at index 8, so the search for code 2 finds nothing and the second
         // fall-back, item 0, is reached.
         e.mLimits.GammaCurveCodes[kGammaCode2] = 99;
     },
     [](ProbeDialog&, UserDriver& d, Exchange&) { EXPECT_EQ(PopupOf(d, "gammaCurvePopup")->GetValue(), 0); }},
    {"AnISOOutsideTheListSelectsNothing", [](Exchange& e) { e.mOptions.ImageProcessing.ISO = 333; },
     [](ProbeDialog&, UserDriver& d, Exchange&) {
         EXPECT_EQ(PopupOf(d, "ISOPopup")->GetItemCount(), 22);
         // An unknown ISO is not moved to a neighbouring value: the 22 items stay as they are and
         // -1 means no selection.
         EXPECT_EQ(PopupOf(d, "ISOPopup")->GetValue(), -1);
     }},
    {"HandlersOfPopupsShowingNoListItemChangeNothing",
     [](Exchange& e) {
         e.mOptions.ImageProcessing.ISO = 333;  // not in the list: nothing selected
         // With counts of zero these two popups have no items at all, a different way to have no
         // selection than the ISO that isn't in its list.
         e.mLimits.GammaCurveCount = 0;
         e.mLimits.ColorSpaceCount = 0;
     },
     [](ProbeDialog& dialog, UserDriver& d, Exchange& e) {
         EXPECT_EQ(PopupOf(d, "ISOPopup")->GetValue(), -1);
         EXPECT_EQ(PopupOf(d, "gammaCurvePopup")->GetItemCount(), 0);
         // A copy of all the options, compared byte by byte below, so that a write to any field
         // shows up and not just one to the three fields these popups edit.
         const TrevixClient::ImportOptions_V10 before = e.mOptions;
         const int preset = dialog.mPresetPopup->GetValue();
         const size_t decodes = dialogtest::Decodes().Calls().size();
         // There is no valid item to choose, so the handlers are called directly. The argument is
         // null, which means they have to work from the popup's own state.
         dialog.ISOPopupChanged(nullptr);
         dialog.GammaCurvePopupChanged(nullptr);
         dialog.ColorspacePopupChanged(nullptr);
         EXPECT_EQ(std::memcmp(&before, &e.mOptions, sizeof before), 0);
         EXPECT_EQ(dialog.mPresetPopup->GetValue(), preset);
         EXPECT_EQ(dialogtest::Decodes().Calls().size(), decodes);
     }},
    {"ListCountsFromTheServerAreBounded",
     [](Exchange& e) {
         // The largest 32-bit count, which is -1 when read as a signed number. A bound applied
         // after such a conversion would see a small value and let it pass.
         e.mLimits.ISOCount = 0xFFFFFFFFu;
         e.mLimits.GammaCurveCount = 0xFFFFFFFFu;
         // One more than the 25 entries expected below, so this checks the edge of the bound,
         // while the two counts above check its extreme.
         e.mLimits.ColorSpaceCount = 26;
         std::memset(e.mLimits.GammaCurveNames[0], 'g', sizeof e.mLimits.GammaCurveNames[0]);  // unterminated
     },
     [](ProbeDialog&, UserDriver& d, Exchange&) {
         EXPECT_EQ(PopupOf(d, "ISOPopup")->GetItemCount(), 26);
         EXPECT_EQ(PopupOf(d, "gammaCurvePopup")->GetItemCount(), 25);
         EXPECT_EQ(PopupOf(d, "colorspacePopup")->GetItemCount(), 25);
         // The name has no terminator, so the text has to end with the array, after 256
         // characters, rather than run on into the next name.
         EXPECT_EQ(PopupOf(d, "gammaCurvePopup")->GetItemText(0).size(), 256u);
     }},
    {"OneTrackDisablesTrackAndBlend",
     [](Exchange& e) {
         e.mClipRecord.HDRxTrackCount = 1;
         // With one track there is nothing to blend, so the controls are expected to show 0
         // although the record holds 0.5.
         e.mOptions.HDRxBias = 0.5f;
     },
     [](ProbeDialog&, UserDriver& d, Exchange&) {
         EXPECT_TRUE(Disabled(d, "selectTrackPopup"));
         EXPECT_EQ(PopupOf(d, "selectTrackPopup")->GetItemCount(), 1);
         EXPECT_TRUE(Disabled(d, "BlendSlider"));
         EXPECT_TRUE(Disabled(d, "BlendNumberEdit"));
         EXPECT_EQ(dynamic_cast<UI_Slider*>(d.Find("BlendSlider"))->GetValue(), 0.0);
         EXPECT_EQ(dynamic_cast<UI_HotTextNumber*>(d.Find("BlendNumberEdit"))->GetValue(), 0.0);
     }},
    {"TwoTracksBlendingShowTheBias",
     [](Exchange& e) {
         e.mClipRecord.HDRxTrackCount = 2;
         e.mOptions.HDRxTrack = 0;
         e.mOptions.HDRxBias = 0.25f;
     },
     [](ProbeDialog&, UserDriver& d, Exchange& e) {
         UI_Popup* tracks = PopupOf(d, "selectTrackPopup");
         // Item 0 is the blend and the tracks follow it, so two tracks make three items and a
         // track's number equals its index.
         EXPECT_EQ(tracks->GetItemCount(), 3);
         EXPECT_EQ(moxui::TextOf(tracks->GetItemText(2)), "2");
         EXPECT_EQ(tracks->GetValue(), 0);
         EXPECT_FALSE(Disabled(d, "BlendSlider"));
         EXPECT_EQ(dynamic_cast<UI_HotTextNumber*>(d.Find("BlendNumberEdit"))->GetValue(), 0.25);
         // Choosing a single track ends the blending: the record takes the index 2 unchanged, and
         // the blend slider goes back to 0 and is disabled.
         d.Choose("selectTrackPopup", 2);
         EXPECT_EQ(Val(e.mOptions.HDRxTrack), 2u);
         EXPECT_TRUE(Disabled(d, "BlendSlider"));
         EXPECT_EQ(dynamic_cast<UI_Slider*>(d.Find("BlendSlider"))->GetValue(), 0.0);
         EXPECT_EQ(tracks->GetItemCount(), 3);  // items are appended once
     }},
    {"ATrackCountAboveTwoCountsAsTwoAndATrackPastTheItemsShowsItemZero",
     [](Exchange& e) {
         // The count is held to two, giving 1 + 2 = 3 items. Without that limit the dialog would
         // try to append about two billion.
         e.mClipRecord.HDRxTrackCount = 0x7FFFFFFF;
         e.mOptions.HDRxTrack = 9;
     },
     [](ProbeDialog&, UserDriver& d, Exchange& e) {
         EXPECT_EQ(PopupOf(d, "selectTrackPopup")->GetItemCount(), 3);
         EXPECT_EQ(PopupOf(d, "selectTrackPopup")->GetValue(), 0);
         // The fall-back to item 0 concerns the display; the record's 9 must survive opening the
         // dialog.
         EXPECT_EQ(Val(e.mOptions.HDRxTrack), 9u);
     }},
    {"LayoutPopupValuesPastTheirItemsShowItemZero",
     [](Exchange& e) {
         e.mOptions.ImageProcessing.Detail = 3;             // the item count
         // A check for values at or above the item count, made on the signed value, would miss
         // this one, so values below zero have to be caught too.
         e.mOptions.ImageProcessing.Denoise = 0x80000000u;  // negative as a signed value
         e.mOptions.ImageProcessing.OLPFCompensation = 2;
     },
     [](ProbeDialog&, UserDriver& d, Exchange& e) {
         EXPECT_EQ(PopupOf(d, "debayerDetailPopup")->GetValue(), 0);
         EXPECT_EQ(PopupOf(d, "chromaDenoisePopup")->GetValue(), 0);
         // The counterpart to the two cases above: 2 is within the items and is shown as it is.
         EXPECT_EQ(PopupOf(d, "OLPFCompensationPopup")->GetValue(), 2);
         EXPECT_EQ(Val(e.mOptions.ImageProcessing.Denoise), 0x80000000u);
     }},
    {"ATimecodePreferencePastTheItemsShowsTheLast", [](Exchange& e) { e.mOptions.TimecodePreference = 5; },
     [](ProbeDialog&, UserDriver& d, Exchange& e) {
         // This popup falls back to its last item, unlike the detail and denoise popups, which go
         // to item 0. The record's 5 is left alone.
         EXPECT_EQ(PopupOf(d, "TimecodePopup")->GetValue(), 2);
         EXPECT_EQ(Val(e.mOptions.TimecodePreference), 5u);
     }},
    {"CameraOrientationFromTheRecord", [](Exchange& e) { e.mOptions.UseCameraOrientation = 1; },
     [](ProbeDialog&, UserDriver& d, Exchange&) {
         EXPECT_EQ(dynamic_cast<UI_Checkbox*>(d.Find("kUseCameraOrientationCheckbox"))->GetValue(), 1);
     }},
};

class Popups : public State, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(Popups, FollowTheRecordAndTheClip) {
    // Has to come before Open, since the dialog reads the exchange while it initializes. The check
    // gets the same exchange and can tell what is shown from what is stored.
    GetParam().setup(*exchange);
    Open([&](ProbeDialog& dialog, UserDriver& d) { GetParam().check(dialog, d, *exchange); });
}

// The row names are used as test name suffixes, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Popups, ::testing::ValuesIn(kPopupCases),
                         [](const ::testing::TestParamInfo<PopupCase>& info) { return std::string(info.param.name); });

// One row of the board table: the key and the choice go in, the visibility and the selected item
// are expected. The value in shown is not looked at when the popup is hidden.
struct BoardCase {
    const char* name;
    bool disabledByKey;
    int32_t choice;
    bool hidden;
    int shown;
};

class Boards : public State, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(Boards, ThePopupFollowsTheChoiceAndTheBoardsPresent) {
    const BoardCase& c = GetParam();
    // Set before the dialog opens, because it decides whether the popup is shown at all. TearDown
    // takes the entry out again.
    if (c.disabledByKey) moxcore::debug::DebugDatabase::Instance().SetEntry("DOZRuvozaCompletelyDisabled", "true");
    exchange->mRuvozaChoice = c.choice;
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        UI_Popup& popup = *dialog.mEnableRuvozaPopup;
        EXPECT_EQ(popup.UI_IsShown(), !c.hidden);
        EXPECT_EQ(d.Find("RuvozaStatic")->UI_IsShown(), !c.hidden);
        // No board here: the controls the boards do not honour stay usable.
        for (const char* id : {"highlightScrubSlider", "highlightNumberEdit", "OLPFCompensationPopup",
                               "chromaDenoisePopup", "debayerDetailPopup"}) {
            EXPECT_FALSE(Disabled(d, id)) << id;
        }
        if (c.hidden) {
            popup.Choose(1);  // no handler is bound
            EXPECT_EQ(Val(exchange->mRuvozaChoice), c.choice);
            // The rest needs a visible popup with a bound handler, so the hidden case ends here.
            return;
        }
        EXPECT_EQ(popup.GetValue(), c.shown);
        // With no board present the popup still shows the stored choice but can't be operated by a
        // user.
        EXPECT_TRUE(popup.UI_IsDisabled());
        EXPECT_TRUE(d.Find("RuvozaStatic")->UI_IsDisabled());
        // The handler: item 2 asks for every board and disables the five, item 0 enables them.
        ASSERT_TRUE(popup.Choose(2));
        // Index and stored value differ for this item: index 2 is stored as -1, while index 0 is
        // stored as 0.
        EXPECT_EQ(Val(exchange->mRuvozaChoice), -1);
        EXPECT_TRUE(dialog.mHighlightSlider->UI_IsDisabled());
        EXPECT_TRUE(dialog.mDebayerPopup->UI_IsDisabled());
        ASSERT_TRUE(popup.Choose(0));
        EXPECT_EQ(Val(exchange->mRuvozaChoice), 0);
        EXPECT_FALSE(dialog.mOLPFPopup->UI_IsDisabled());
        EXPECT_FALSE(dialog.mChromaDenoisePopup->UI_IsDisabled());
    });
}

// The stored choice maps to an item as follows: -1 to 2, 0 to 0, 1 to 1, and 7, which is past the
// items, to the last one, 2.
INSTANTIATE_TEST_SUITE_P(Table, Boards,
                         ::testing::Values(BoardCase{"ExplicitlyDisabled", true, 1, true, 0},
                                           BoardCase{"AllBoards", false, -1, false, 2},
                                           BoardCase{"None", false, 0, false, 0}, BoardCase{"One", false, 1, false, 1},
                                           BoardCase{"PastTheItems", false, 7, false, 2}),
                         [](const ::testing::TestParamInfo<BoardCase>& info) { return std::string(info.param.name); });

TEST_F(State, RangesComeFromTheLimitsAndBadTriplesFromTheSDK) {
    // One bad member discards the whole triple. The maximum of 100 is not combined with a default
    // minimum; both bounds come from the SDK's range, -100 to 100.
    exchange->mLimits.Limits[TrevixClient::kLimitTint] = {kNaN, 100.0f, 0.0f};
    exchange->mLimits.Limits[TrevixClient::kLimitExposure] = {5.0f, -5.0f, 0.0f};  // minimum above maximum
    // A valid triple, narrower than the default, to show that usable limits are taken over: the
    // contrast slider must run from -0.5 to 0.5.
    exchange->mLimits.Limits[TrevixClient::kLimitContrast] = {-0.5f, 0.5f, 0.0f};
    // An infinite maximum passes a minimum-above-maximum check, so it needs a test for finite
    // values. The gain ranges expected below are 0 to 2 and 0 to 10, both finite.
    exchange->mLimits.Limits[TrevixClient::kLimitGain] = {0.0f, std::numeric_limits<float>::infinity(), 0.0f};
    exchange->mLimits.Limits[TrevixClient::kLimitDRX] = {0.0f, 3.0f, 0.0f};
    exchange->mOptions.ImageProcessing.Kelvin = 123456.75f;  // above the Kelvin maximum
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        // Handles both kinds of control, trying the slider first and then the number edit. The id
        // must belong to one of them, as the second cast is not checked.
        const auto range = [&](const char* id) {
            if (auto* s = dynamic_cast<UI_Slider*>(d.Find(id)))
                return std::vector<double>{s->GetMinValue(), s->GetMaxValue()};
            auto* n = dynamic_cast<UI_HotTextNumber*>(d.Find(id));
            return std::vector<double>{n->GetMinValue(), n->GetMaxValue()};
        };
        // The five X ranges leave 0.001 for each point on either side. Shadows has four points
        // above it and runs from 0 to 1 - 0.004, highlights has four below it and runs from 0.004
        // to 1.
        const struct {
            const char* id;
            // The comparison is exact. Bounds written as float arithmetic are widened to double
            // here, and 0.004f widened is not the same number as 0.004, so the suffixes matter.
            std::vector<double> range;
        } cases[] = {
            {"tintScrubSlider", {-100, 100}},
            {"tintNumberEdit", {-100, 100}},
            {"exposureScrubSlider", {-7, 7}},
            {"exposureNumberEdit", {-7, 7}},
            {"contrastScrubSlider", {-0.5, 0.5}},
            {"highlightNumberEdit", {0, 3}},
            {"kGain_Green_Slider", {0, 2}},
            {"kGainBlueNumberEdit", {0, 2}},
            {"kLift_Red_Slider", {-1, 1}},
            {"redNumberEdit", {0, 10}},
            {"BlendNumberEdit", {-1, 1}},
            {"BlendSlider", {-1, 1}},
            {"kHighlights_X_Slider", {0.004f, 1.0f}},
            {"kLightsXNumberEdit", {0.003f, 1.0f - 0.001f}},
            {"kMidtones_X_Slider", {0.002f, 1.0f - 0.002f}},
            {"kDarks_X_Slider", {0.001f, 1.0f - 0.003f}},
            {"kShadowsXNumberEdit", {0.0f, 1.0f - 0.004f}},
            {"kShadows_Y_Slider", {0, 1}},
            {"scrubSlider", {0, 23}},
        };
        for (const auto& c : cases) EXPECT_EQ(range(c.id), c.range) << c.id;
        // The same Kelvin value appears in three forms. The slider clamps it to 100000, the number
        // edit drops the fraction without rounding or clamping, and the record keeps 123456.75.
        EXPECT_EQ(dialog.mKelvinSlider->GetValue(), 100000.0);
        EXPECT_EQ(dialog.mKelvinNumberTextControl->GetValue(), 123456.0);
        EXPECT_EQ(Val(exchange->mOptions.ImageProcessing.Kelvin), 123456.75f);
        // The slider picks a frame, so it may rest on whole numbers only, and one line step moves
        // by one frame.
        EXPECT_TRUE(dialog.mScrubSlider->GetSnapToIntegralValues());
        EXPECT_EQ(dialog.mScrubSlider->GetLineSize(), 1.0);
    });
}

TEST_F(State, TheScrubRangeOfClipsWithoutFramesOrWithOne) {
    // The maximum is the index of the last frame, 0 for a single frame. For an empty clip, 0 - 1
    // in unsigned arithmetic would wrap to 4294967295, so that case needs its own handling.
    for (const uint32_t frames : {0u, 1u}) {
        exchange->mClipRecord.FrameCount = frames;
        Open([&](ProbeDialog& dialog, UserDriver&) {
            EXPECT_EQ(dialog.mScrubSlider->GetMinValue(), 0.0) << frames;
            EXPECT_EQ(dialog.mScrubSlider->GetMaxValue(), 0.0) << frames;
        });
    }
}

TEST_F(State, BothLayoutsPlaceTheirHistograms) {
    for (const bool large : {false, true}) {
        Open(
            [&](ProbeDialog& dialog, UserDriver& d) {
                EXPECT_TRUE(dialog.mScrubSlider->UI_HasKeyboardFocus());
                int views = 0;
                for (const char* suffix : {"", "_1", "_2", "_3"}) {
                    auto* view = d.Find(std::string("kHistogramView") + suffix);
                    // The normal layout has just the view without a suffix, so a missing view is
                    // skipped here and the count after the loop decides whether the right number
                    // was found.
                    if (!view) continue;
                    ++views;
                    // Each histogram view must cover exactly the placeholder area with the same
                    // suffix.
                    EXPECT_EQ(Corners(view->UI_GetLocalRectF(true)),
                              Corners(d.Find(std::string("kHistogramAreaSubViewID") + suffix)->UI_GetLocalRectF(true)));
                }
                EXPECT_EQ(views, large ? 4 : 1);
                auto* radio =
                    dynamic_cast<UI_RadioGroup*>(dialog.GetUINodePtr(std::string("histogramRadioGroup"), true));
                // In the large layout the four histograms are visible at once, so the group that
                // switches between them is hidden, yet it still exists and holds an index.
                EXPECT_EQ(radio->UI_IsShown(), !large);
                EXPECT_EQ(radio->GetIndex(), 0);
                if (large) {
                    for (int i = 1; i <= 3; ++i) {
                        auto* other = dynamic_cast<UI_RadioGroup*>(
                            dialog.GetUINodePtr("histogramRadioGroup_" + std::to_string(i), true));
                        // The suffix number is also the fixed index, so the four views show
                        // histograms 0 to 3 without any choice by the user.
                        EXPECT_EQ(other->GetIndex(), i);
                        EXPECT_FALSE(other->UI_IsShown());
                    }
                } else {
                    const unsigned repaints = dialog.mHistogramView->UI_GetRepaintCount();
                    d.Radio("histogramRadioGroup", 2);
                    // Exactly one more repaint: none would leave the old histogram on screen, and
                    // two would mean that the change is handled twice.
                    EXPECT_EQ(dialog.mHistogramView->UI_GetRepaintCount(), repaints + 1);
                }
                // The scroll view follows the Save DMD button among its parent's children.
                EXPECT_EQ(dialog.mScrollView->UI_GetIndex(), d.Find("saveDMD")->UI_GetIndex() + 1);
            },
            large);
    }
}

TEST_F(State, OKCancelAndTheHostsCloseSetTheFlag) {
    const struct {
        const char* action;
        // Used when the host closes the dialog; the button rows carry -1 and don't read it.
        int response;
        // In the first four rows this is the opposite of the expected flag, so a dialog that never
        // writes the flag fails them. In the last row response 5 must not clear the flag the way
        // response 1 does.
        uint8_t before;
        uint8_t flag;
    } cases[] = {
        {"okButton", -1, 1, 0}, {"cancelButton", -1, 0, 1}, {nullptr, 1, 1, 0}, {nullptr, 0, 0, 1}, {nullptr, 5, 1, 1},
    };
    for (const auto& c : cases) {
        exchange->mCancelled = c.before;
        Open([&](ProbeDialog& dialog, UserDriver& d) {
            if (c.action) {
                EXPECT_TRUE(d.Click(c.action));
                // A button has to close the view itself, whereas in the other branch the host does
                // the closing.
                EXPECT_TRUE(dynamic_cast<moxui::ui::UI_DialogViewContainer*>(dialog.GetView())->IsClosed());
            } else {
                EXPECT_TRUE(d.Close(c.response));
            }
        });
        EXPECT_EQ(Val(exchange->mCancelled), c.flag) << (c.action ? c.action : "host") << " " << c.response;
    }
}

TEST_F(State, ALayoutWithoutOneOfItsControlsFailsCleanly) {
    // A bundle of our own whose scroll content lacks the ISO popup.
    v3atest::TempDir dir;
    const std::string bundle = (dir.Path() / "Broken.bundle").string();
    // Copying a directory creates the last folder of the target path but not its parents, so
    // Contents has to exist first.
    std::filesystem::create_directories(bundle + "/Contents");
    // Works on a copy, so the real bundle stays intact. Without the recursive option, the files
    // directly in the folder are copied but not those in deeper folders.
    std::filesystem::copy(std::string(DOZ_IMPORTER_BUNDLE) + "/Contents/Resources", bundle + "/Contents/Resources");
    const std::string content = bundle + "/Contents/Resources/ScrollViewContent.xml";
    std::string text;
    {
        // The inner block closes the file before it is opened again for writing below.
        std::ifstream in(content);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t at = text.find("<popup id=\"ISOPopup\"");
    // Stops here if the markup has changed. Erasing at npos would throw, and without the removal
    // the test would prove nothing.
    ASSERT_NE(at, std::string::npos);
    // Removes the element including its closing mark: with the start at 100 and "/>" at 150, that
    // is 150 + 2 - 100 = 52 characters. This relies on the popup being written as a self-closing
    // element.
    text.erase(at, text.find("/>", at) + 2 - at);
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // the dialog loads it.
    std::ofstream(content, std::ios::trunc) << text;
    // The identifier is first released and then bound to the altered copy, so the dialog finds its
    // resources there.
    moxcore::utility::UnregisterModule(kDOZImporterBundleIdentifier);
    moxcore::utility::RegisterModule(kDOZImporterBundleIdentifier, bundle);

    // Both counts are taken before the dialog exists, as the baseline for the leak checks below.
    const std::size_t nodes = moxui::ui::UI_Node::LiveCount();
    const uint32_t references = exchange->GetRefCount();
    {
        // The inner block destroys the dialog before the counts are compared; while it lives, it
        // may hold nodes and a reference to the exchange.
        auto dialog = MakeDialog(false);
        EXPECT_THROW(Run(*dialog, "TrevixSetup"), moxcore::config::Error);
    }
    EXPECT_EQ(moxui::ui::UI_Node::LiveCount(), nodes);
    EXPECT_EQ(exchange->GetRefCount(), references);
    EXPECT_EQ(host.LiveFrameHandles(), 0);
    // Puts the real bundle back for the tests that follow. The checks above are EXPECTs, which
    // carry on after a failure, so these lines are still reached.
    moxcore::utility::UnregisterModule(kDOZImporterBundleIdentifier);
    moxcore::utility::RegisterModule(kDOZImporterBundleIdentifier, DOZ_IMPORTER_BUNDLE);
}

}  // namespace
