// Value synchronisation: sliders, number edits, the record and the curve editor kept in step.
#include <cmath>

#include <boost/make_shared.hpp>

#include "Dialog/TrevixSetupDialog.h"
#include "DialogLimits.h"
#include "DialogState.h"
#include "RecordFields.h"
#include "color/NumericConvert.h"
#include "moxui/ui/NodeBuilder.h"

namespace Dialog {

using moxui::controls::UI_HotTextNumber;
using moxui::controls::UI_Popup;
using moxui::controls::UI_Slider;

namespace {

constexpr float kBlendMinimum = -1.0f;
constexpr float kBlendMaximum = 1.0f;
// Takes the place of a limit index in the pair table and makes RangeOf answer with the fixed range
// of -1 to 1 instead of asking the clip's limits.
constexpr int kFixedBlendRange = -1;
// The gap left between neighbouring X sliders when one pushes another aside.
constexpr float kCurveStep = 0.0001f;

// The lift, gamma and gain words of the look, in the order of the sliders (lift red first).
constexpr size_t kLggOffsets[9] = {
    LookField(offsetof(Look, LggRed.Lift)),    LookField(offsetof(Look, LggGreen.Lift)),
    LookField(offsetof(Look, LggBlue.Lift)),   LookField(offsetof(Look, LggRed.Gamma)),
    LookField(offsetof(Look, LggGreen.Gamma)), LookField(offsetof(Look, LggBlue.Gamma)),
    LookField(offsetof(Look, LggRed.Gain)),    LookField(offsetof(Look, LggGreen.Gain)),
    LookField(offsetof(Look, LggBlue.Gain)),
};

// The curve slider's neighbours: lower ones nearest first, upper ones nearest first (X sliders
// only; a Y slider has none).
struct Neighbours {
    std::vector<const char*> lower;
    std::vector<const char*> upper;
};

// For kMidtones_X_Slider the lower list is Darks, Shadows and the upper one Lights, Highlights.
// The nearest comes first because ValidateColorControlValues spaces the pushed sliders outwards in
// list order. An ID that is not in kX leaves both lists empty.
Neighbours NeighboursOf(const std::string& id) {
    static constexpr const char* kX[5] = {"kShadows_X_Slider", "kDarks_X_Slider", "kMidtones_X_Slider",
                                          "kLights_X_Slider", "kHighlights_X_Slider"};
    Neighbours n;
    for (int i = 0; i < 5; ++i) {
        if (id != kX[i]) continue;
        for (int j = i - 1; j >= 0; --j) n.lower.push_back(kX[j]);
        for (int j = i + 1; j < 5; ++j) n.upper.push_back(kX[j]);
    }
    return n;
}

}  // namespace

std::pair<float, float> TrevixSetupDialog::RangeOf(int limit) {
    if (limit == kFixedBlendRange) return {kBlendMinimum, kBlendMaximum};
    const SettingRange range = LimitRange(mDataExchange->mLimits, limit);
    return {range.minimum, range.maximum};
}

// Offsets are in bytes from the start of the whole import record, not of the look inside it.
// Fields of the look therefore go through LookField, while HDRxBias uses its plain offsetof.
float TrevixSetupDialog::RecordFloat(size_t offset) { return RecordValue<float>(mDataExchange->mOptions, offset); }

void TrevixSetupDialog::SetRecordFloat(size_t offset, float value) {
    SetRecordValue<float>(mDataExchange->mOptions, offset, value);
}

// ---- Plain pairs ----

const TrevixSetupDialog::PlainPair& TrevixSetupDialog::PlainPairOf(Pair pair) {
    using D = TrevixSetupDialog;
    // The rows are indexed by the value of Pair, so their order must match the enumerators. They
    // hold pointers to members rather than controls, which lets one static table serve whichever
    // dialog asks. The last column marks whole numbers and is set for Kelvin alone.
    static const PlainPair kPairs[] = {
        {&D::mKelvinSlider, &D::mKelvinNumberTextControl, LookField(offsetof(Look, Kelvin)), TrevixClient::kLimitKelvin,
         true},
        {&D::mTintSlider, &D::mTintNumberTextControl, LookField(offsetof(Look, Tint)), TrevixClient::kLimitTint, false},
        {&D::mExposureSlider, &D::mExposureNumberTextControl, LookField(offsetof(Look, ExposureCompensation)),
         TrevixClient::kLimitExposure, false},
        {&D::mSaturationSlider, &D::mSaturationNumberTextControl, LookField(offsetof(Look, Saturation)),
         TrevixClient::kLimitSaturation, false},
        {&D::mContrastSlider, &D::mContrastNumberTextControl, LookField(offsetof(Look, Contrast)),
         TrevixClient::kLimitContrast, false},
        {&D::mBrightnessSlider, &D::mBrightnessNumberTextControl, LookField(offsetof(Look, Brightness)),
         TrevixClient::kLimitBrightness, false},
        {&D::mHighlightSlider, &D::mHighlightNumberTextControl, LookField(offsetof(Look, DRX)), TrevixClient::kLimitDRX,
         false},
        {&D::mShadowSlider, &D::mShadowNumberTextControl, LookField(offsetof(Look, Shadow)), TrevixClient::kLimitShadow,
         false},
        {&D::mFLUTSlider, &D::mFLUTNumberTextControl, LookField(offsetof(Look, FLUT)), TrevixClient::kLimitFLUT, false},
        {&D::mTrackBlendSlider, &D::mTrackBlendTextControl, offsetof(TrevixClient::ImportOptions_V10, HDRxBias),
         kFixedBlendRange, false},
    };
    return kPairs[static_cast<int>(pair)];
}

// The typed value is clamped, given to the slider, written back to the edit if clamping altered
// it, and then recorded. The preview comes last because it decodes from the record.
void TrevixSetupDialog::PlainNumberChanged(Pair pair) {
    const PlainPair& p = PlainPairOf(pair);
    UI_Slider& slider = *(this->*p.slider);
    UI_HotTextNumber& edit = *(this->*p.numberEdit);
    const bool blend = pair == Pair::Blend;
    if (!blend) (void)*mDataExchange;
    const auto [minimum, maximum] = RangeOf(p.limit);
    const float v = static_cast<float>(edit.GetValue());
    // For the blend range of -1 to 1, a typed 1.7 becomes 1 and -3 becomes -1. The comparison is
    // false for NaN, so NaN ends up as the maximum.
    float c = v < maximum ? v : maximum;
    c = c > minimum ? c : minimum;
    slider.SetValue(c);
    const float shown = static_cast<float>(edit.GetValue());
    // The edit is rewritten only if it shows something other than the clamped value, which leaves
    // an accepted entry undisturbed while it is being typed. The negated equality also holds for
    // NaN, so that is replaced too.
    if (!(shown == c)) {
        edit.SetValue(p.wholeNumbers ? static_cast<double>(DUROVAV::TruncToInt<uint32_t>(c)) : static_cast<double>(c));
    }
    // Kelvin and blend are recorded from the edit, the others from the slider. Both are read again
    // here, after the clamped value has been set.
    const double recorded = p.wholeNumbers || blend ? edit.GetValue() : slider.GetValue();
    SetRecordFloat(p.recordOffset, static_cast<float>(recorded));
    UpdatePreview();
}

// The reverse of PlainNumberChanged: the slider leads and its edit follows. No clamping is done
// here, as the value comes from the slider itself.
void TrevixSetupDialog::PlainSliderChanged(Pair pair) {
    const PlainPair& p = PlainPairOf(pair);
    UI_Slider& slider = *(this->*p.slider);
    UI_HotTextNumber& edit = *(this->*p.numberEdit);
    SettingChanged();
    const double value = slider.GetValue();
    if (p.wholeNumbers) {
        // The Kelvin edit shows the value cut to a whole number while the record below takes the
        // slider's own: at 5600.7 the edit shows 5600 and the record gets 5600.7.
        edit.SetValue(DUROVAV::TruncToInt<uint32_t>(value));
    } else if (pair == Pair::Blend) {
        // Rounding to float first makes the edit show the same value that the record will hold.
        edit.SetValue(static_cast<double>(static_cast<float>(value)));
    } else {
        edit.SetValue(value);
    }
    SetRecordFloat(p.recordOffset, static_cast<float>(slider.GetValue()));
    UpdatePreview();
}

// These handlers only name their pair; the work is done by the two functions above, driven by the
// pair table. A new plain setting needs a row there, an enumerator in the same place and two
// handlers like these.
void TrevixSetupDialog::KelvinSliderChanged(ChangedMessage*) { PlainSliderChanged(Pair::Kelvin); }
void TrevixSetupDialog::KelvinNumberTextChanged(ChangedMessage*) { PlainNumberChanged(Pair::Kelvin); }
void TrevixSetupDialog::TintSliderChanged(ChangedMessage*) { PlainSliderChanged(Pair::Tint); }
void TrevixSetupDialog::TintNumberTextChanged(ChangedMessage*) { PlainNumberChanged(Pair::Tint); }
void TrevixSetupDialog::ExposureSliderChanged(ChangedMessage*) { PlainSliderChanged(Pair::Exposure); }
void TrevixSetupDialog::ExposureNumberTextChanged(ChangedMessage*) { PlainNumberChanged(Pair::Exposure); }
void TrevixSetupDialog::SaturationSliderChanged(ChangedMessage*) { PlainSliderChanged(Pair::Saturation); }
void TrevixSetupDialog::SaturationNumberTextChanged(ChangedMessage*) { PlainNumberChanged(Pair::Saturation); }
void TrevixSetupDialog::ContrastSliderChanged(ChangedMessage*) { PlainSliderChanged(Pair::Contrast); }
void TrevixSetupDialog::ContrastNumberTextChanged(ChangedMessage*) { PlainNumberChanged(Pair::Contrast); }
void TrevixSetupDialog::BrightnessSliderChanged(ChangedMessage*) { PlainSliderChanged(Pair::Brightness); }
void TrevixSetupDialog::BrightnessNumberTextChanged(ChangedMessage*) { PlainNumberChanged(Pair::Brightness); }
void TrevixSetupDialog::HighlightSliderChanged(ChangedMessage*) { PlainSliderChanged(Pair::Highlight); }
void TrevixSetupDialog::HighlightNumberTextChanged(ChangedMessage*) { PlainNumberChanged(Pair::Highlight); }
void TrevixSetupDialog::ShadowSliderChanged(ChangedMessage*) { PlainSliderChanged(Pair::Shadow); }
void TrevixSetupDialog::ShadowNumberTextChanged(ChangedMessage*) { PlainNumberChanged(Pair::Shadow); }
void TrevixSetupDialog::FLUTSliderChanged(ChangedMessage*) { PlainSliderChanged(Pair::FLUT); }
void TrevixSetupDialog::FLUTNumberTextChanged(ChangedMessage*) { PlainNumberChanged(Pair::FLUT); }
void TrevixSetupDialog::TrackBlendChanged(ChangedMessage*) { PlainSliderChanged(Pair::Blend); }
void TrevixSetupDialog::BlendNumberTextChanged(ChangedMessage*) { PlainNumberChanged(Pair::Blend); }

// Scrubbing picks another frame and changes no setting, so the record is left alone.
void TrevixSetupDialog::ScrubSliderChanged(ChangedMessage*) { UpdatePreview(); }

// ---- Linked pairs ----

void TrevixSetupDialog::LinkedSliderChanged(ChangedMessage* message, UI_HotTextNumber* partner,
                                            const SyncFunction& sync) {
    SettingChanged();
    MOX_INPUT_CONTRACT(message != NULL);
    // The sender is looked up again by its node ID, so one handler body serves all linked sliders;
    // the partner was fixed when the pair was bound.
    const auto slider = ScrollControl<UI_Slider>(moxui::ToStd(message->GetControl()->UI_GetNodeID()).c_str());
    partner->SetValue(slider->GetValue());
    // The sync callback copies the sliders of its group into the record, so it has to run before
    // the preview, which decodes from that record.
    sync();
    UpdatePreview();
}

void TrevixSetupDialog::LinkedNumberChanged(ChangedMessage* message, UI_Slider* partner, const SyncFunction& sync) {
    SettingChanged();
    MOX_INPUT_CONTRACT(message != NULL);
    const auto edit = ScrollControl<UI_HotTextNumber>(moxui::ToStd(message->GetControl()->UI_GetNodeID()).c_str());
    // The slider must have the new value before sync runs. The gain and lift, gamma, gain
    // functions read the sliders and not the edits, so in the other order the record would keep
    // the old value.
    partner->SetValue(edit->GetValue());
    sync();
    UpdatePreview();
}

void TrevixSetupDialog::InitLGGSliderNumberEdit(const moxcore::utility::UTF8String& sliderID,
                                                const moxcore::utility::UTF8String& numberEditID, float minimum,
                                                float maximum, Slider& outSlider, NumberEdit& outHotTextNumber) {
    // The controls are found through the builder's ID map, so the sub-view must have been built
    // before this is called.
    const moxui::ui::NodeIDMap& ids = mSubViewBuilder->GetIDMap();
    outSlider = moxui::ui::UI_NodeBuilder::GetTypedControlForID<UI_Slider>(ids, sliderID);
    MOX_INPUT_CONTRACT(outSlider != NULL);
    outSlider->SetRange(minimum, maximum);
    outHotTextNumber = moxui::ui::UI_NodeBuilder::GetTypedControlForID<UI_HotTextNumber>(ids, numberEditID);
    MOX_INPUT_CONTRACT(outHotTextNumber != NULL);
    // The edit gets the same range as the slider, so a number accepted in one is also within the
    // range of the other.
    outHotTextNumber->SetMinValue(minimum);
    outHotTextNumber->SetMaxValue(maximum);
    // False means from the controls to the record. The callback stores all nine lift, gamma and
    // gain values, not just the one that moved.
    const SyncFunction sync = [this] { SynchronizeSDKLGGValuesWithSliders(false); };
    BindLinkedPair(*outSlider, *outHotTextNumber, sync);
}

void TrevixSetupDialog::BindLinkedPair(UI_Slider& slider, UI_HotTextNumber& edit, const SyncFunction& sync) {
    // The partners are held by the tree, not by the handlers, so that no handler keeps a node alive.
    UI_Slider* partnerSlider = &slider;
    UI_HotTextNumber* partnerEdit = &edit;
    // The sync function is captured by value, because the handlers go on being called after this
    // function has returned.
    slider.NotifyWhenChangedInteractively(
        boost::make_shared<moxui::ui::MessageFunction>([this, partnerEdit, sync](moxui::ui::NodeMessage* m) {
            LinkedSliderChanged(moxui::ui::MessageCast<ChangedMessage>(m), partnerEdit, sync);
        }));
    edit.NotifyWhenChangedInteractively(
        boost::make_shared<moxui::ui::MessageFunction>([this, partnerSlider, sync](moxui::ui::NodeMessage* m) {
            LinkedNumberChanged(moxui::ui::MessageCast<ChangedMessage>(m), partnerSlider, sync);
        }));
}

// With toControls false the three sliders are stored in the record; with true the record is shown
// in the sliders and edits. Passing the wrong direction overwrites the newer side with the older
// one.
void TrevixSetupDialog::SynchronizeSDKGainValuesWithSliders(bool toControls) {
    TrevixSetupDialogDataExchange& exchange = *mDataExchange;
    CLIENTV3A::ImageProcessingSettings& look = exchange.mOptions.ImageProcessing;
    if (!toControls) {
        look.GainRed = static_cast<float>(mRedSlider->GetValue());
        look.GainGreen = static_cast<float>(mGreenSlider->GetValue());
        look.GainBlue = static_cast<float>(mBlueSlider->GetValue());
        return;
    }
    mRedSlider->SetValue(look.GainRed);
    mGreenSlider->SetValue(look.GainGreen);
    mBlueSlider->SetValue(look.GainBlue);
    // The edits take their values from the sliders and not from the record, so each pair agrees
    // even if a slider has adjusted what it was given.
    mRedNumberTextControl->SetValue(mRedSlider->GetValue());
    mGreenNumberTextControl->SetValue(mGreenSlider->GetValue());
    mBlueNumberTextControl->SetValue(mBlueSlider->GetValue());
}

void TrevixSetupDialog::SynchronizeSDKLGGValuesWithSliders(bool toControls) {
    (void)*mDataExchange;
    // The order must match kLggOffsets, since both are walked with the same index: entry 3 is the
    // red gamma in each.
    const std::pair<Slider*, NumberEdit*> pairs[9] = {
        {&mLiftRedSlider, &mLiftRedNumberTextControl},       {&mLiftGreenSlider, &mLiftGreenNumberTextControl},
        {&mLiftBlueSlider, &mLiftBlueNumberTextControl},     {&mGammaRedSlider, &mGammaRedNumberTextControl},
        {&mGammaGreenSlider, &mGammaGreenNumberTextControl}, {&mGammaBlueSlider, &mGammaBlueNumberTextControl},
        {&mGainRedSlider, &mGainRedNumberTextControl},       {&mGainGreenSlider, &mGainGreenNumberTextControl},
        {&mGainBlueSlider, &mGainBlueNumberTextControl},
    };
    for (int i = 0; i < 9; ++i) {
        UI_Slider& slider = **pairs[i].first;
        if (toControls) {
            slider.SetValue(RecordFloat(kLggOffsets[i]));
        } else {
            SetRecordFloat(kLggOffsets[i], static_cast<float>(slider.GetValue()));
        }
    }
    if (!toControls) return;
    // The edits are refreshed only when the record was copied to the controls. In the other
    // direction, LinkedSliderChanged or LinkedNumberChanged has already matched the one pair that
    // moved.
    for (const auto& [slider, edit] : pairs) (*edit)->SetValue((*slider)->GetValue());
}

// ---- Curves ----

UI_Slider* TrevixSetupDialog::CurveSlider(int index) const {
    // The index runs from 0 to 9, with the X slider of point p at 2p and its Y slider at 2p + 1.
    // The caller gets a plain pointer that does not keep the control alive.
    return ScrollControl<UI_Slider>(kCurveSliderOrder[index]).get();
}

// The popup alone decides which curve the ten sliders stand for. Value 0 and anything unexpected,
// such as -1 for no selection, mean the luma curve.
size_t TrevixSetupDialog::SelectedCurveOffset() const {
    switch (ScrollControl<UI_Popup>(kColorChannelPopupID)->GetValue()) {
    case 1: return LookField(offsetof(Look, RedCurve));
    case 2: return LookField(offsetof(Look, GreenCurve));
    case 3: return LookField(offsetof(Look, BlueCurve));
    default: return LookField(offsetof(Look, LumaCurve));
    }
}

void TrevixSetupDialog::SynchronizeSDKColorCurveValuesWithSliders(bool toControls) {
    (void)*mDataExchange;
    const size_t curve = SelectedCurveOffset();
    for (int i = 0; i < 10; ++i) {
        UI_Slider* slider = CurveSlider(i);
        // A curve is ten floats in a row, in the order of the sliders. Index 7, the Y of point 3,
        // lies 28 bytes from the start of the curve.
        const size_t offset = curve + sizeof(float) * static_cast<size_t>(i);
        if (toControls) {
            slider->SetValue(RecordFloat(offset));
        } else {
            SetRecordFloat(offset, static_cast<float>(slider->GetValue()));
        }
    }
    // This pass runs in both directions, so the edits also follow sliders that
    // ValidateColorControlValues has pushed aside.
    for (const auto& [sliderID, editID] : mSliderNumberEditPairs) {
        const auto slider = ScrollControl<UI_Slider>(moxui::ToStd(sliderID).c_str());
        const auto edit = ScrollControl<UI_HotTextNumber>(moxui::ToStd(editID).c_str());
        // An edit that already shows its slider's value is left alone: setting it would end the
        // typing that brought the value here, and the next keystroke would start a new number.
        if (edit->GetValue() != slider->GetValue()) edit->SetValue(slider->GetValue());
    }
    // The curve editor is told last, once the record and the sliders agree; it may not exist yet
    // while the dialog is being built.
    if (mCurveEditorView) mCurveEditorView->SynchronizeCurvePointsWithSDK(true);
}

// Handles a moving curve slider: the sender's ID is matched against the slider half of the pairs,
// its edit is updated, and validation stores the result.
void TrevixSetupDialog::SliderNumberEditPairChanging(ChangedMessage* message) {
    MOX_INPUT_CONTRACT(message != NULL);
    const moxcore::utility::UTF8String& id = message->GetControl()->UI_GetNodeID();
    const auto slider = ScrollControl<UI_Slider>(moxui::ToStd(id).c_str());
    for (const auto& [sliderID, editID] : mSliderNumberEditPairs) {
        if (sliderID != id) continue;
        ScrollControl<UI_HotTextNumber>(moxui::ToStd(editID).c_str())->SetValue(slider->GetValue());
        ValidateColorControlValues(slider.get());
        break;
    }
    // This also covers a slider that is in no pair; for a paired one, validation has already
    // refreshed the preview.
    UpdatePreview();
}

// The counterpart for typed numbers: here the sender is matched against the edit half of the
// pairs. The slider takes the number first, because validation works on sliders alone.
void TrevixSetupDialog::SliderNumberEditPairChanged(ChangedMessage* message) {
    MOX_INPUT_CONTRACT(message != NULL);
    const moxcore::utility::UTF8String& id = message->GetControl()->UI_GetNodeID();
    const auto edit = ScrollControl<UI_HotTextNumber>(moxui::ToStd(id).c_str());
    for (const auto& [sliderID, editID] : mSliderNumberEditPairs) {
        if (editID != id) continue;
        const auto slider = ScrollControl<UI_Slider>(moxui::ToStd(sliderID).c_str());
        slider->SetValue(edit->GetValue());
        ValidateColorControlValues(slider.get());
        break;
    }
}

// Shared end of the ways to move a curve point: slider, typed number and curve editor. It brings
// the slider within its range, pushes X neighbours aside so that the points stay in order, stores
// the curve and refreshes the preview.
void TrevixSetupDialog::ValidateColorControlValues(UI_Slider* slider) {
    if (slider->GetValue() > slider->GetMaxValue()) slider->SetValue(slider->GetMaxValue());
    if (slider->GetValue() < slider->GetMinValue()) slider->SetValue(slider->GetMinValue());
    const double v = slider->GetValue();
    // For a Y slider both lists are empty, so the two loops below do nothing.
    const Neighbours neighbours = NeighboursOf(moxui::ToStd(slider->UI_GetNodeID()));
    int k = 1;
    for (const char* id : neighbours.lower) {
        const auto s = ScrollControl<UI_Slider>(id);
        // Say Midtones moves to 0.2 while Darks is at 0.3 and Shadows at 0.25. Darks goes to
        // 0.1999 and Shadows to 0.1998, since k grows with each slider moved. A neighbour at
        // exactly 0.2 is not above it and stays.
        if (s->GetValue() > v) {
            s->SetValue(v + static_cast<double>(static_cast<float>(k) * -kCurveStep));
            ++k;
        }
    }
    k = 1;
    for (const char* id : neighbours.upper) {
        const auto s = ScrollControl<UI_Slider>(id);
        // The mirror case: with the moved slider at 0.8, upper neighbours at 0.7 and 0.75 go to
        // 0.8001 and 0.8002.
        if (s->GetValue() < v) {
            s->SetValue(v + static_cast<double>(static_cast<float>(k) * kCurveStep));
            ++k;
        }
    }
    // All ten sliders are stored, which takes in the neighbours just moved. It must come before
    // UpdatePreview, or the decode would use the old curve.
    SynchronizeSDKColorCurveValuesWithSliders(false);
    SettingChanged();
    UpdatePreview();
}

// The channel argument is not used: the values go to the curve chosen in the channel popup. Points
// run from 0 to 4, and another index is ignored because it would reach past the ten sliders.
void TrevixSetupDialog::UpdateCurveSliderFromCurveEditor(uint32_t, int32_t pointIndex, CurvePoint point) {
    if (pointIndex < 0 || pointIndex > 4) return;
    UI_Slider* x = CurveSlider(2 * pointIndex);
    UI_Slider* y = CurveSlider(2 * pointIndex + 1);
    y->SetValue(point.y);
    y->UI_Invalidate();
    x->SetValue(point.x);
    x->UI_Invalidate();
    // Y is set before this call because validation stores all ten sliders at once. Validating X is
    // enough to keep the order of the points, as Y has no neighbours to push.
    ValidateColorControlValues(x);
}

// The popup and the radio group show the same choice, and whichever the user changed is copied to
// the other. They must agree before ColorCurveTypeChanged runs, since it finds the curve through
// the popup and the editor's channel through the radio group.
void TrevixSetupDialog::ColorCurveTypePopupChanged(ChangedMessage*) {
    mCurveEditorRadioGroup->SetIndex(ScrollControl<UI_Popup>(kColorChannelPopupID)->GetValue());
    ColorCurveTypeChanged();
}

void TrevixSetupDialog::ColorCurveEditorRadioGroupChanged(ChangedMessage*) {
    ScrollControl<UI_Popup>(kColorChannelPopupID)->SetValue(mCurveEditorRadioGroup->GetIndex());
    ColorCurveTypeChanged();
}

void TrevixSetupDialog::ColorCurveTypeChanged() {
    // The direction matters: true loads the newly chosen curve into the sliders. With false, the
    // positions left from the previous channel would be written over the new channel's curve.
    SynchronizeSDKColorCurveValuesWithSliders(true);
    const int index = mCurveEditorRadioGroup->GetIndex();
    // With no button chosen the index is -1, which would turn into 4294967295 as an unsigned
    // channel, so the editor keeps its current one. The record does not change here, so no new
    // preview is needed.
    if (index >= 0) mCurveEditorView->SetActiveCurveChannel(static_cast<uint32_t>(index));
    mCurveEditorView->UI_Invalidate();
}

}  // namespace Dialog
