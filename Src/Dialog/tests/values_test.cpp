// The controls, the record and the preview kept in step: plain and linked pairs, curve points and
// the curve editor, the popups' handlers, the Custom mark, and values set from code.
#include <cstring>

#include "DialogFixtures.h"
#include "ImportOptions.h"

namespace {

using dialogtest::Decodes;
using dialogtest::ProbeDialog;
using dialogtest::Val;
using moxui::controls::UI_HotTextNumber;
using moxui::controls::UI_Popup;
using moxui::controls::UI_Slider;
using moxui::ui::UserDriver;
using Look = CLIENTV3A::ImageProcessingSettings;

// Tests built on this open the normal layout, operate a control through the driver and then
// compare three places: the control's partner, the options in the exchange and the count of
// decodes, which shows whether the preview was rendered again.
class Values : public dialogtest::DialogTest {
protected:
    void SetUp() override {
        dialogtest::DialogTest::SetUp();
        SetPresetName(exchange->mOptions, kPresetAsShot);  // the popup starts away from Custom
    }
    void Open(const std::function<void(ProbeDialog&, UserDriver&)>& check) {
        auto dialog = MakeDialog(false);
        ASSERT_TRUE(RunWith(*dialog, "TrevixSetup", [&](UserDriver& d) { check(*dialog, d); }));
    }
    // Reads up to the first zero unit and keeps the low byte of each, which is enough for the
    // plain ASCII preset names compared here.
    std::string PresetName() {
        const ::PresetName name = GetPresetName(exchange->mOptions);
        std::string text;
        for (uint16_t unit : name) {
            if (unit == 0) break;
            text.push_back(static_cast<char>(unit));
        }
        return text;
    }
    // A reference into the exchange, not a copy: assigning through it changes the record while a
    // dialog is open, without any control noticing.
    Look& look() { return exchange->mOptions.ImageProcessing; }
    // The luma curve's ten floats, in the record's order.
    std::vector<float> LumaFloats() {
        const CLIENTV3A::UserCurve luma = look().LumaCurve;
        // Five x, y pairs from shadows to highlights, so the darks point is at indexes 2 and 3.
        // The vector has room for ten floats, and the curve copied into it must not be larger.
        std::vector<float> floats(10);
        std::memcpy(floats.data(), &luma, sizeof luma);
        return floats;
    }
};

double SliderValue(UserDriver& d, const char* id) { return dynamic_cast<UI_Slider*>(d.Find(id))->GetValue(); }
double EditValue(UserDriver& d, const char* id) { return dynamic_cast<UI_HotTextNumber*>(d.Find(id))->GetValue(); }

// A float of the record as the record holds it.
float Word(const Look& look, size_t offset) {
    float v;
    // Copying the bytes works at any offset, whether or not the field is aligned for a float.
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&look) + offset, sizeof v);
    return v;
}

// The last three members are the expected results in the slider, in the number edit and in the
// record; the record's value is a float, the other two are doubles.
struct TypingCase {
    const char* name;
    const char* edit;
    const char* slider;
    const char* typed;
    size_t recordOffset;  // in the look; SIZE_MAX for the blend bias
    double slide;
    double shown;
    float recorded;
};

// The bias is stored in the options, outside the look, so it has no offset there. SIZE_MAX can't
// be a real offset and serves as the mark for it.
constexpr size_t kBias = SIZE_MAX;

class Typing : public Values, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(Typing, APlainNumberEditClampsMovesItsSliderAndStaysOffCustom) {
    const TypingCase& c = GetParam();
    // With one track the blend controls are disabled and the "BlendPastOne" row could not type
    // anything.
    exchange->mClipRecord.HDRxTrackCount = 2;
    exchange->mLimits.Limits[TrevixClient::kLimitContrast] = {-1.0f, 1.0f, 0.0f};
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        // Taken once the dialog is open, so that decodes made while opening are not counted.
        const size_t decodes = Decodes().Calls().size();
        ASSERT_TRUE(d.Type(c.edit, c.typed));
        ASSERT_TRUE(d.Key(36));
        EXPECT_EQ(SliderValue(d, c.slider), c.slide);
        EXPECT_EQ(EditValue(d, c.edit), c.shown);
        const float recorded =
            c.recordOffset == kBias ? Val(exchange->mOptions.HDRxBias) : Word(look(), c.recordOffset);
        EXPECT_EQ(recorded, c.recorded);
        EXPECT_GT(Decodes().Calls().size(), decodes);  // every step renders
        // Typing in a plain edit leaves the preset at item 0, whereas dragging a slider, or typing
        // in a linked edit, marks the look as Custom.
        EXPECT_EQ(dialog.mPresetPopup->GetValue(), 0);
        EXPECT_EQ(PresetName(), "As Shot");
    });
}

// A typed 5 ends as 1 in the slider, the edit and the record alike. The fractions 3200.5 and
// -12.25 are exact in binary, so the float and the doubles can be compared without a tolerance.
INSTANTIATE_TEST_SUITE_P(Table, Typing,
                         ::testing::Values(TypingCase{"ContrastAboveItsMaximum", "contrastNumberEdit",
                                                      "contrastScrubSlider", "5", offsetof(Look, Contrast), 1, 1, 1},
                                           TypingCase{"KelvinAboveItsMaximum", "kelvinNumberEdit", "kelvinScrubSlider",
                                                      "123456", offsetof(Look, Kelvin), 100000, 100000, 100000},
                                           TypingCase{"KelvinWithAFraction", "kelvinNumberEdit", "kelvinScrubSlider",
                                                      "3200.5", offsetof(Look, Kelvin), 3200.5, 3200.5, 3200.5f},
                                           TypingCase{"BlendPastOne", "BlendNumberEdit", "BlendSlider", "1.5", kBias, 1,
                                                      1, 1},
                                           TypingCase{"TintWithinItsRange", "tintNumberEdit", "tintScrubSlider",
                                                      "-12.25", offsetof(Look, Tint), -12.25, -12.25, -12.25f}),
                         [](const ::testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.name); });

TEST_F(Values, MovingASliderWritesTheRecordAndMarksCustomOnce) {
    exchange->mClipRecord.HDRxTrackCount = 2;
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        ASSERT_TRUE(d.Drag("kelvinScrubSlider", 3200.7, 3));
        EXPECT_EQ(EditValue(d, "kelvinNumberEdit"), 3200.0);  // whole numbers while dragging
        // The edit drops the fraction but the record does not, so the record is written from the
        // slider and not from the number shown.
        EXPECT_EQ(Val(look().Kelvin), 3200.7f);
        // Item 2 of the preset popup is Custom; item 0 is As Shot and item 1 Default.
        EXPECT_EQ(dialog.mPresetPopup->GetValue(), 2);
        EXPECT_EQ(PresetName(), "Custom");
        // A second edit while Custom shows leaves the name alone.
        SetPresetName(exchange->mOptions, kPresetDefault);
        ASSERT_TRUE(d.Drag("saturationScrubSlider", 2.5));
        EXPECT_EQ(EditValue(d, "saturationNumberEdit"), 2.5);
        EXPECT_EQ(Val(look().Saturation), 2.5f);
        EXPECT_EQ(PresetName(), "Default");
        ASSERT_TRUE(d.Drag("BlendSlider", 0.3));
        // The bias edit shows the value after a trip through the record's float, so 0.3 comes back
        // as 0.3f widened. For 2.5 above there is no difference.
        EXPECT_EQ(EditValue(d, "BlendNumberEdit"), static_cast<double>(0.3f));
        EXPECT_EQ(Val(exchange->mOptions.HDRxBias), 0.3f);
        ASSERT_TRUE(d.Drag("FLUTSlider", -2));
        EXPECT_EQ(Val(look().FLUT), -2.0f);
    });
}

TEST_F(Values, LinkedPairsWriteTheirWholeGroupFromTheSliders) {
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        // The record changes behind the sliders' backs; a linked edit syncs all three from the sliders.
        look().GainBlue = 7.0f;
        ASSERT_TRUE(d.Type("redNumberEdit", "2.5"));
        ASSERT_TRUE(d.Key(36));
        EXPECT_EQ(SliderValue(d, "redScrubSlider"), 2.5);
        EXPECT_EQ(Val(look().GainRed), 2.5f);
        EXPECT_EQ(Val(look().GainBlue), 1.0f);
        EXPECT_EQ(dialog.mPresetPopup->GetValue(), 2);
        ASSERT_TRUE(d.Drag("kLift_Green_Slider", 0.2));
        // The exact double 0.2 is expected here, so this edit takes its number from the slider and
        // not from the record's float.
        EXPECT_EQ(EditValue(d, "kLiftGreenNumberEdit"), 0.2);
        EXPECT_EQ(Val(look().LggGreen.Lift), 0.2f);
        ASSERT_TRUE(d.Type("kGainBlueNumberEdit", "1.5"));
        ASSERT_TRUE(d.Key(36));
        EXPECT_EQ(SliderValue(d, "kGain_Blue_Slider"), 1.5);
        EXPECT_EQ(Val(look().LggBlue.Gain), 1.5f);
        // The blue gain edit writes its group from the sliders, and green's lift survives because
        // its slider already stands at 0.2.
        EXPECT_EQ(Val(look().LggGreen.Lift), 0.2f);
    });
}

// One slider move and the whole curve expected after it, so neighbours that were pushed, and those
// that must stay put, are both checked.
struct CurveCase {
    const char* name;
    const char* slider;
    double to;
    std::vector<float> luma;  // the luma curve's ten floats afterwards
};

class CurvePoints : public Values, public ::testing::WithParamInterface<CurveCase> {};

TEST_P(CurvePoints, KeepTheirXOrder) {
    const CurveCase& c = GetParam();
    Open([&](ProbeDialog&, UserDriver& d) {
        ASSERT_TRUE(d.Drag(c.slider, c.to));
        EXPECT_EQ(LumaFloats(), c.luma);
        // The number edits show the sliders, the editor the record.
        EXPECT_EQ(EditValue(d, "kLightsXNumberEdit"), SliderValue(d, "kLights_X_Slider"));
        EXPECT_EQ(EditValue(d, "kDarksXNumberEdit"), SliderValue(d, "kDarks_X_Slider"));
    });
}

// The gap kept between a moved point and a neighbour it pushes downwards. The product is formed in
// float to give the same bits as the expected result.
const float kDown = static_cast<float>(1) * -0.0001f;

// Midtones at 0.9 pass lights at 0.75, which is pushed to 0.9001, while highlights stay at 1.
// Highlights at 0.2 push lights, midtones and darks to 0.1999, 0.1998 and 0.1997. The offsets are
// floats added in double and then narrowed, because the comparison is exact.
INSTANTIATE_TEST_SUITE_P(
    Table, CurvePoints,
    ::testing::Values(
        CurveCase{
            "MidtonesPastLights",
            "kMidtones_X_Slider",
            0.9,
            {0, 0, 0.25f, 0.25f, 0.9f, 0.5f, static_cast<float>(0.9 + static_cast<double>(0.0001f)), 0.75f, 1, 1}},
        CurveCase{"HighlightsBelowThreeOthers",
                  "kHighlights_X_Slider",
                  0.2,
                  {0, 0, static_cast<float>(0.2 + static_cast<double>(3.0f * -0.0001f)), 0.25f,
                   static_cast<float>(0.2 + static_cast<double>(2.0f * -0.0001f)), 0.5f,
                   static_cast<float>(0.2 + static_cast<double>(kDown)), 0.75f, 0.2f, 1}},
        CurveCase{"AYPointMovesAlone", "kDarks_Y_Slider", 0.9, {0, 0, 0.25f, 0.9f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1}}),
    [](const ::testing::TestParamInfo<CurveCase>& info) { return std::string(info.param.name); });

// Like CurveCase, but the value is typed as text, so the intermediate numbers of the typing pass
// through the curve as well.
struct TypedPointCase {
    const char* name;
    const char* edit;
    const char* typed;
    std::vector<float> luma;  // the luma curve's ten floats afterwards
};

class TypedPoints : public Values, public ::testing::WithParamInterface<TypedPointCase> {};

// Every keystroke that parses moves the point; the text typed so far is kept, so the whole number
// arrives.
TEST_P(TypedPoints, TakeTheWholeNumberTyped) {
    const TypedPointCase& c = GetParam();
    Open([&](ProbeDialog&, UserDriver& d) {
        ASSERT_TRUE(d.Type(c.edit, c.typed));
        ASSERT_TRUE(d.Key(36));
        EXPECT_EQ(LumaFloats(), c.luma);
    });
}

// Shadows typed to 0.25 land exactly on the darks point's x and don't push it: equal x values are
// accepted, and only passing a neighbour moves it.
INSTANTIATE_TEST_SUITE_P(
    Table, TypedPoints,
    ::testing::Values(
        TypedPointCase{
            "ShadowsX", "kShadowsXNumberEdit", "0.25", {0.25f, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1}},
        TypedPointCase{"LightsY", "kLightsYNumberEdit", "0.65", {0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.65f, 1, 1}}),
    [](const ::testing::TestParamInfo<TypedPointCase>& info) { return std::string(info.param.name); });

TEST_F(Values, DraggingAPointInTheEditorMovesItsSliders) {
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        // The darks point (0.25, 0.25) of a 256 x 256 editor sits at (64, 192).
        const size_t decodes = Decodes().Calls().size();
        ASSERT_TRUE(d.Mouse("kCurveEditorView", 1, 64, 192));
        // The new position is 96 / 256 = 0.375 across. The editor counts y downwards, so 128 gives
        // (256 - 128) / 256 = 0.5. Both are exact in float, so the checks need no tolerance.
        ASSERT_TRUE(d.Mouse("kCurveEditorView", 3, 96, 128));
        ASSERT_TRUE(d.Mouse("kCurveEditorView", 2, 96, 128));
        EXPECT_EQ(SliderValue(d, "kDarks_X_Slider"), 0.375);
        EXPECT_EQ(SliderValue(d, "kDarks_Y_Slider"), 0.5);
        EXPECT_EQ(EditValue(d, "kDarksYNumberEdit"), 0.5);
        EXPECT_EQ(Val(look().LumaCurve.ToeX), 0.375f);
        EXPECT_EQ(Val(look().LumaCurve.ToeY), 0.5f);
        // Curve 0 is luma and point 1 is darks, so the editor's drawing has to follow the record
        // as well as the sliders.
        EXPECT_EQ(dialog.mCurveEditorView->GetDrawnCurves()[0][1].x, 0.375f);
        EXPECT_GT(Decodes().Calls().size(), decodes);
        EXPECT_EQ(dialog.mPresetPopup->GetValue(), 2);
    });
}

TEST_F(Values, SwitchingTheCurveChannelShowsItAndWritesNothing) {
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        // Compared byte by byte after the switch. Reloading the point controls for another curve
        // must not run their handlers, which would write to the options.
        const TrevixClient::ImportOptions_V10 before = exchange->mOptions;
        ASSERT_TRUE(d.Choose("kColorChannelPopupID", 1));
        // Popup, radio group and editor all stand for the same channel: changing the popup here,
        // or the radio group below, has to move the others.
        EXPECT_EQ(dialog.mCurveEditorRadioGroup->GetIndex(), 1);
        EXPECT_EQ(dialog.mCurveEditorView->GetActiveCurveChannel(), 1u);
        EXPECT_EQ(SliderValue(d, "kDarks_Y_Slider"), static_cast<double>(0.3f));
        EXPECT_EQ(EditValue(d, "kHighlightsYNumberEdit"), static_cast<double>(0.9f));
        EXPECT_EQ(std::memcmp(&before, &exchange->mOptions, sizeof before), 0);
        ASSERT_TRUE(d.Radio("kCurveEditorRadioGroupID", 0));
        EXPECT_EQ(dynamic_cast<UI_Popup*>(d.Find("kColorChannelPopupID"))->GetValue(), 0);
        EXPECT_EQ(SliderValue(d, "kDarks_Y_Slider"), 0.25);
        // A slider now edits the red curve.
        ASSERT_TRUE(d.Choose("kColorChannelPopupID", 1));
        ASSERT_TRUE(d.Drag("kMidtones_Y_Slider", 0.6));
        EXPECT_EQ(Val(look().RedCurve.MidY), 0.6f);
        // The same slider was loaded from luma earlier, so this makes sure that the edit goes to
        // the channel selected now and leaves the luma curve at 0.5.
        EXPECT_EQ(Val(look().LumaCurve.MidY), 0.5f);
    });
}

// The act operates one control and returns whether the driver managed it; the check sees the
// options afterwards. The last member tells whether the edit belongs to the look and so must turn
// the preset to Custom.
struct HandlerCase {
    const char* name;
    std::function<bool(UserDriver&)> act;
    std::function<void(const TrevixClient::ImportOptions_V10&)> check;
    bool custom;
};

class Handlers : public Values, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(Handlers, WriteTheRecordAndRenderAgain) {
    const HandlerCase& c = GetParam();
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        const size_t decodes = Decodes().Calls().size();
        ASSERT_TRUE(c.act(d));
        c.check(exchange->mOptions);
        // Each row has to render again, even the two that leave the preset alone.
        EXPECT_GT(Decodes().Calls().size(), decodes);
        EXPECT_EQ(dialog.mPresetPopup->GetValue(), c.custom ? 2 : 0);
        EXPECT_EQ(PresetName(), c.custom ? "Custom" : "As Shot");
    });
}

// Some popups store a value from their list: ISO item 3 stores 125, gamma item 3 stores code 0,
// colour space item 2 stores code 1. Debayer, denoise and OLPF store the index itself. The scrub
// row checks that the timecode preference is still 1, since scrubbing has no option of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, Handlers,
    ::testing::Values(HandlerCase{"ISO", [](UserDriver& d) { return d.Choose("ISOPopup", 3); },
                                  [](const auto& o) { EXPECT_EQ(Val(o.ImageProcessing.ISO), 125u); }, true},
                      HandlerCase{"GammaCurve", [](UserDriver& d) { return d.Choose("gammaCurvePopup", 3); },
                                  [](const auto& o) { EXPECT_EQ(Val(o.ImageProcessing.GammaCurve), 0u); }, true},
                      HandlerCase{"ColourSpace", [](UserDriver& d) { return d.Choose("colorspacePopup", 2); },
                                  [](const auto& o) { EXPECT_EQ(Val(o.ImageProcessing.ColorSpace), 1u); }, true},
                      HandlerCase{"Debayer", [](UserDriver& d) { return d.Choose("debayerDetailPopup", 2); },
                                  [](const auto& o) { EXPECT_EQ(Val(o.ImageProcessing.Detail), 2u); }, true},
                      HandlerCase{"ChromaDenoise", [](UserDriver& d) { return d.Choose("chromaDenoisePopup", 4); },
                                  [](const auto& o) { EXPECT_EQ(Val(o.ImageProcessing.Denoise), 4u); }, true},
                      HandlerCase{"OLPF", [](UserDriver& d) { return d.Choose("OLPFCompensationPopup", 3); },
                                  [](const auto& o) { EXPECT_EQ(Val(o.ImageProcessing.OLPFCompensation), 3u); }, true},
                      HandlerCase{"ColourVersion", [](UserDriver& d) { return d.Choose("colorVersionPopup", 0); },
                                  [](const auto& o) { EXPECT_EQ(Val(o.ImageProcessing.ColorVersion), 1u); }, true},
                      HandlerCase{"CameraOrientation",
                                  [](UserDriver& d) { return d.Toggle("kUseCameraOrientationCheckbox"); },
                                  [](const auto& o) { EXPECT_EQ(Val(o.UseCameraOrientation), 1); }, true},
                      HandlerCase{"TimecodeIsNotPartOfTheLook",
                                  [](UserDriver& d) { return d.Choose("TimecodePopup", 0); },
                                  [](const auto& o) { EXPECT_EQ(Val(o.TimecodePreference), 0u); }, false},
                      HandlerCase{"ScrubRendersOnly", [](UserDriver& d) { return d.Drag("scrubSlider", 7); },
                                  [](const auto& o) { EXPECT_EQ(Val(o.TimecodePreference), 1u); }, false}),
    [](const ::testing::TestParamInfo<HandlerCase>& info) { return std::string(info.param.name); });

TEST_F(Values, ValuesSetFromCodeRunNoHandler) {
    Open([&](ProbeDialog& dialog, UserDriver& d) {
        // Default replaces the look and reloads every control; no control's handler may run, or the
        // look would turn Custom and render more than once.
        const size_t decodes = Decodes().Calls().size();
        ASSERT_TRUE(d.Choose("presetPopup", 1));
        // Exactly one more, unlike the looser checks elsewhere, because a handler running during
        // the reload would add a decode of its own.
        EXPECT_EQ(Decodes().Calls().size(), decodes + 1);
        EXPECT_EQ(PresetName(), "Default");
        EXPECT_EQ(dialog.mPresetPopup->GetValue(), 1);
        EXPECT_EQ(Val(look().Kelvin), 5000.0f);
        EXPECT_EQ(dialog.mKelvinSlider->GetValue(), 5000.0);
        EXPECT_EQ(dialog.mKelvinNumberTextControl->GetValue(), 5000.0);
        // Reloading the controls alone must neither render nor rename the look, so the count and
        // the name stay as the preset left them.
        dialog.UpdateUI();
        EXPECT_EQ(Decodes().Calls().size(), decodes + 1);
        EXPECT_EQ(PresetName(), "Default");
    });
}

}  // namespace
