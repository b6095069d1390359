// The dialog's initialisation: builds the scroll area, finds the controls and places the sub-views.
#include <string>

#include <boost/make_shared.hpp>

#include "Dialog/TrevixSetupDialog.h"
#include "DOZRuvoza.h"
#include "DialogState.h"
#include "RecordFields.h"
#include "color/NumericConvert.h"
#include "moxcore/utility/Module.h"
#include "moxui/ui/Messages.h"
#include "moxui/ui/NodeBuilder.h"

namespace Dialog {

using moxcore::utility::NonOptionalDynamicCast;
using moxui::controls::UI_HotTextNumber;
using moxui::controls::UI_Popup;
using moxui::controls::UI_RadioGroup;
using moxui::controls::UI_Slider;
using moxui::ui::UI_Container;
using moxui::ui::UI_Node;
using moxui::ui::UI_NodeBuilder;

namespace {

// Turns the loaded layouts into a working dialog. Initialize builds the scroll content from a
// module resource, finds the controls, binds their handlers, sets limits and copies in values from
// the exchange record. BindPlainPair does this for one slider with its number edit; the gains, the
// curve points and the lift, gamma and gain rows go through loops over tables instead. The steps
// depend on each other: a control must be found before anything fills or greys it, and the saved
// interface state comes last.
constexpr int kAllBoardsItem = 2;

// The container that holds a node.
UI_Container* ParentOf(UI_Node* node) {
    // A null node and a parent that is not a container both end as a null pointer, so the one
    // contract below covers both cases.
    auto* parent = node ? dynamic_cast<UI_Container*>(node->UI_GetParentNode()) : nullptr;
    MOX_INPUT_CONTRACT(parent != NULL);
    return parent;
}

}  // namespace

// Meant for one run per dialog, since a second run would insert a second scroll view, curve
// editor, histogram and preview. Controls of the main layout are looked up with GetUINodePtr,
// those of the scroll content with the builder's ID map; a control moved from one layout to the
// other needs the other lookup.
void TrevixSetupDialog::Initialize() {
    // 1. The dialog's view.
    UI_Node* dialog = GetView();
    MOX_INPUT_CONTRACT(dialog != NULL);

    // 2. The scroll area's layout.
    std::vector<char> contentBytes;
    moxcore::utility::GetBinaryFromModule(moxcore::utility::OS_GetCurrentModule(kModuleName.c_str()),
                                          kScrollViewContentID, moxcore::utility::AsciiToUTF16("xml"), contentBytes);

    // 3. The Custom look starts as the record's.
    TrevixSetupDialogDataExchange& exchange = *mDataExchange;
    const TrevixClient::ImportOptions_V10& options = exchange.mOptions;
    // Both members are taken before any control is bound or filled, so they start from the record
    // as it came in.
    mCustomSettings = options.ImageProcessing;
    mCustomSettingsFlag = options.CustomLook != 0;

    // 4. The placeholder that the scroll view replaces.
    auto* placeholder =
        NonOptionalDynamicCast<moxui::ui::UI_SubView*>(GetUINodePtr(std::string("scrollAreaSubViewID"), true));
    MOX_INPUT_CONTRACT(placeholder != NULL);
    UI_Container* scrollParent = ParentOf(placeholder);
    // The rectangle and the parent are read here because the scroll view takes over both in step
    // 6; the placeholder itself is only hidden.
    const moxcore::geom::RectT<float> scrollRect = placeholder->UI_GetLocalRectF(true);
    placeholder->UI_Show(false);

    // 5. The scroll content and its view.
    mSubViewBuilder = new SubViewBuilder(GetDrawSupplier(), contentBytes, moxui::ui::NodeFactory());
    const boost::intrusive_ptr<UI_Node> root = mSubViewBuilder->GetRoot();
    auto* content = dynamic_cast<moxui::ui::UI_SubView*>(root.get());
    if (!content) moxcore::utility::ThrowInvalidTypeConversion("the scroll content's root");
    mScrollViewContent = content;
    mScrollView = new moxui::controls::UI_ScrollView(moxui::controls::UI_ScrollView::kVertical, mScrollViewContent);
    SetupCallbacksForSectionViews();
    mScrollView->Update();
    const moxui::ui::NodeIDMap& ids = mSubViewBuilder->GetIDMap();

    // 6. The scroll view follows the Save DMD button in the placeholder's parent.
    auto* saveDMD = NonOptionalDynamicCast<moxui::controls::UI_Button*>(GetUINodePtr(std::string("saveDMD"), true));
    MOX_INPUT_CONTRACT(saveDMD != NULL);
    // The index is the button's place among its own siblings but is used in the placeholder's
    // parent, so the two must share a parent. A button at index 4 puts the scroll view at 5.
    scrollParent->ChildInsert(static_cast<std::size_t>(saveDMD->UI_GetIndex() + 1), mScrollView);
    mScrollView->UI_SetLocalRectF(scrollRect);
    mScrollView->UI_Show(true);

    const auto onChange = [this](moxui::controls::UI_ControlView& control,
                                 void (TrevixSetupDialog::*handler)(ChangedMessage*)) {
        // The handler is bound to this dialog object, which therefore has to outlive the
        // notifications. Popups, buttons, radio groups and the checkbox register through here;
        // sliders and number edits use NotifyWhenChangedInteractively instead.
        control.NotifyWhenChanged(moxui::ui::BindConstMessageFunction(this, handler));
    };
    const auto popup = [&](const char* id) { return UI_NodeBuilder::GetTypedControlForID<UI_Popup>(ids, id); };

    // 7. The camera-orientation checkbox.
    const auto orientation =
        UI_NodeBuilder::GetTypedControlForID<moxui::controls::UI_Checkbox>(ids, kUseCameraOrientationCheckbox);
    onChange(*orientation, &TrevixSetupDialog::UseCameraOrientationChanged);
    orientation->SetValue(options.UseCameraOrientation != 0 ? 1 : 0);

    // 8. The HDRx controls.
    mTrackPopup = popup("selectTrackPopup");
    MOX_INPUT_CONTRACT(mTrackPopup != NULL);
    onChange(*mTrackPopup, &TrevixSetupDialog::TrackPopupChanged);
    mTrackBlendSlider = UI_NodeBuilder::GetTypedControlForID<UI_Slider>(ids, "BlendSlider");
    MOX_INPUT_CONTRACT(mTrackBlendSlider != NULL);
    mTrackBlendSlider->NotifyWhenChangedInteractively(
        moxui::ui::BindConstMessageFunction(this, &TrevixSetupDialog::TrackBlendChanged));
    mTrackBlendTextControl = UI_NodeBuilder::GetTypedControlForID<UI_HotTextNumber>(ids, "BlendNumberEdit");
    MOX_INPUT_CONTRACT(mTrackBlendTextControl != NULL);
    mTrackBlendTextControl->NotifyWhenChangedInteractively(
        moxui::ui::BindConstMessageFunction(this, &TrevixSetupDialog::BlendNumberTextChanged));
    mTrackBlendTextControl->SetMinValue(-1.0);
    mTrackBlendTextControl->SetMaxValue(1.0);
    // Must follow the lookup of the blend slider and number edit: InitTrackPopup ends in
    // InitTrackBlend, which sets the state and value of both.
    InitTrackPopup();

    // 9. Debayer detail, chroma denoise, OLPF compensation.
    mDebayerPopup = popup("debayerDetailPopup");
    MOX_INPUT_CONTRACT(mDebayerPopup != NULL);
    onChange(*mDebayerPopup, &TrevixSetupDialog::DebayerPopupChanged);
    // The Init functions of these three popups only select an item, so the items must already be
    // in the layout. A record value past the last item shows item 0.
    InitDebayerPopup();
    mChromaDenoisePopup = popup("chromaDenoisePopup");
    MOX_INPUT_CONTRACT(mChromaDenoisePopup != NULL);
    onChange(*mChromaDenoisePopup, &TrevixSetupDialog::ChromaDenoisePopupChanged);
    InitChromaDenoisePopup();
    mOLPFPopup = popup("OLPFCompensationPopup");
    MOX_INPUT_CONTRACT(mOLPFPopup != NULL);
    onChange(*mOLPFPopup, &TrevixSetupDialog::OLPFPopupChanged);
    InitOLPFPopup();

    // 10. The white-point button.
    mWhitePointButton =
        UI_NodeBuilder::GetTypedControlForID<moxui::controls::UI_PictureButton>(ids, "setWhitePointButton");
    MOX_INPUT_CONTRACT(mWhitePointButton != NULL);
    mWhitePointButton->SetImageSupplyFunction(
        moxui::ui::BindConstMessageFunction(this, &TrevixSetupDialog::GetEyedropperImage));
    onChange(*mWhitePointButton, &TrevixSetupDialog::WhitePointButtonChanged);
    mWhitePointButton->SetSpringLoaded(false);
    mWhitePointButton->SetDisplayBorderAlways(true);

    // 11. Kelvin, tint, saturation.
    BindPlainPair(Pair::Kelvin, "kelvinScrubSlider", "kelvinNumberEdit", &TrevixSetupDialog::KelvinSliderChanged,
                  &TrevixSetupDialog::KelvinNumberTextChanged);
    BindPlainPair(Pair::Tint, "tintScrubSlider", "tintNumberEdit", &TrevixSetupDialog::TintSliderChanged,
                  &TrevixSetupDialog::TintNumberTextChanged);
    BindPlainPair(Pair::Saturation, "saturationScrubSlider", "saturationNumberEdit",
                  &TrevixSetupDialog::SaturationSliderChanged, &TrevixSetupDialog::SaturationNumberTextChanged);

    // 12. Colour version (filled in step 15) and ISO.
    mColorVersionPopup = popup("colorVersionPopup");
    MOX_INPUT_CONTRACT(mColorVersionPopup != NULL);
    onChange(*mColorVersionPopup, &TrevixSetupDialog::ColorVersionPopupChanged);
    mISOPopup = popup("ISOPopup");
    MOX_INPUT_CONTRACT(mISOPopup != NULL);
    onChange(*mISOPopup, &TrevixSetupDialog::ISOPopupChanged);
    InitISOPopup();

    // 13. Exposure, and the three gains linked to one record sync.
    BindPlainPair(Pair::Exposure, "exposureScrubSlider", "exposureNumberEdit",
                  &TrevixSetupDialog::ExposureSliderChanged, &TrevixSetupDialog::ExposureNumberTextChanged);
    // False is passed when the user moves a control, true where the record fills the controls, as
    // after the loop below and in UpdateUI.
    const SyncFunction gainSync = [this] { SynchronizeSDKGainValuesWithSliders(false); };
    const auto [gainMinimum, gainMaximum] = RangeOf(TrevixClient::kLimitGains);
    // One row per gain: the IDs to look up, the members that receive the controls, and the field's
    // offset in the record. A wrong member or offset in a row would join one colour's slider to
    // another colour's edit or value.
    const struct {
        const char* slider;
        const char* edit;
        Slider TrevixSetupDialog::*sliderMember;
        NumberEdit TrevixSetupDialog::*editMember;
        size_t recordOffset;
    } gains[] = {
        {"redScrubSlider", "redNumberEdit", &TrevixSetupDialog::mRedSlider, &TrevixSetupDialog::mRedNumberTextControl,
         LookField(offsetof(Look, GainRed))},
        {"greenScrubSlider", "greenNumberEdit", &TrevixSetupDialog::mGreenSlider,
         &TrevixSetupDialog::mGreenNumberTextControl, LookField(offsetof(Look, GainGreen))},
        {"blueScrubSlider", "blueNumberEdit", &TrevixSetupDialog::mBlueSlider,
         &TrevixSetupDialog::mBlueNumberTextControl, LookField(offsetof(Look, GainBlue))},
    };
    for (const auto& gain : gains) {
        Slider& slider = this->*gain.sliderMember;
        NumberEdit& edit = this->*gain.editMember;
        slider = UI_NodeBuilder::GetTypedControlForID<UI_Slider>(ids, gain.slider);
        MOX_INPUT_CONTRACT(slider != NULL);
        edit = UI_NodeBuilder::GetTypedControlForID<UI_HotTextNumber>(ids, gain.edit);
        MOX_INPUT_CONTRACT(edit != NULL);
        BindLinkedPair(*slider, *edit, gainSync);
        slider->SetRange(gainMinimum, gainMaximum);
        slider->SetValue(RecordFloat(gain.recordOffset));
        edit->SetMinValue(gainMinimum);
        edit->SetMaxValue(gainMaximum);
    }
    // The loop leaves the number edits with limits but no value, so this fill follows once all
    // three pairs exist.
    SynchronizeSDKGainValuesWithSliders(true);

    // 14. Brightness, contrast, highlight, shadow, FLUT.
    BindPlainPair(Pair::Brightness, "brightnessScrubSlider", "brightnessNumberEdit",
                  &TrevixSetupDialog::BrightnessSliderChanged, &TrevixSetupDialog::BrightnessNumberTextChanged);
    BindPlainPair(Pair::Contrast, "contrastScrubSlider", "contrastNumberEdit",
                  &TrevixSetupDialog::ContrastSliderChanged, &TrevixSetupDialog::ContrastNumberTextChanged);
    BindPlainPair(Pair::Highlight, "highlightScrubSlider", "highlightNumberEdit",
                  &TrevixSetupDialog::HighlightSliderChanged, &TrevixSetupDialog::HighlightNumberTextChanged);
    BindPlainPair(Pair::Shadow, "shadowSlider", "shadowNumberEdit", &TrevixSetupDialog::ShadowSliderChanged,
                  &TrevixSetupDialog::ShadowNumberTextChanged);
    BindPlainPair(Pair::FLUT, "FLUTSlider", "FLUTNumberEdit", &TrevixSetupDialog::FLUTSliderChanged,
                  &TrevixSetupDialog::FLUTNumberTextChanged);

    // 15. Gamma curve, colour space, then the colour version; the first stacking of the sections.
    mGammaCurvePopup = popup("gammaCurvePopup");
    MOX_INPUT_CONTRACT(mGammaCurvePopup != NULL);
    onChange(*mGammaCurvePopup, &TrevixSetupDialog::GammaCurvePopupChanged);
    InitGammaCurvePopup();
    mColorSpacePopup = popup("colorspacePopup");
    MOX_INPUT_CONTRACT(mColorSpacePopup != NULL);
    onChange(*mColorSpacePopup, &TrevixSetupDialog::ColorspacePopupChanged);
    InitColorspacePopup();
    // Has to come after step 14: InitColorVersionPopup greys the shadow and FLUT sliders and
    // number edits through their members, which must be set by then. The gamma curve and colour
    // space lists need not wait for it, since they read the version from the record.
    InitColorVersionPopup();
    UI_SectionViewChanged(nullptr);
    mScrollView->Update();

    // A view placed over a placeholder of the main layout: its rectangle, appended to its parent,
    // enabled and shown.
    const auto placeOver = [this](const boost::intrusive_ptr<UI_Node>& view, const std::string& id) {
        UI_Node* spot = GetUINodePtr(id, true);
        MOX_INPUT_CONTRACT(spot != NULL);
        // The copied rectangle fits because the view joins the same parent as the placeholder, so
        // both are placed in the same coordinates.
        view->UI_SetLocalRectF(spot->UI_GetLocalRectF(true));
        ParentOf(spot)->ChildPushBack(view);
        view->UI_SetDisabled(false);
        view->UI_Show(true);
    };

    // 16. The curve editor, its channel popup and radio group.
    const boost::intrusive_ptr<CurveEditorView> curveEditor(new CurveEditorView(mDataExchange));
    mCurveEditorView = curveEditor.get();
    mCurveEditorView->UI_SetNodeID(moxui::MakeU8("kCurveEditorView"));
    mCurveEditorView->SetActiveCurveChannel(0);
    // The path from the drawn curve to the sliders. The sliders and number edits get their own
    // handlers in step 17.
    mCurveEditorView->SetDataChangingNotification([this](uint32_t channel, int32_t index, CurvePoint point) {
        UpdateCurveSliderFromCurveEditor(channel, index, point);
    });
    placeOver(curveEditor, kCurveEditorSubViewID);
    const auto channelPopup = popup(kColorChannelPopupID);
    onChange(*channelPopup, &TrevixSetupDialog::ColorCurveTypePopupChanged);
    channelPopup->SetValue(0);
    mCurveEditorRadioGroup =
        NonOptionalDynamicCast<UI_RadioGroup*>(GetUINodePtr(std::string("kCurveEditorRadioGroupID"), true));
    MOX_INPUT_CONTRACT(mCurveEditorRadioGroup != NULL);
    onChange(*mCurveEditorRadioGroup, &TrevixSetupDialog::ColorCurveEditorRadioGroupChanged);
    // Read from the popup rather than written as 0, so that the popup and the radio group start on
    // the same channel as the editor.
    mCurveEditorRadioGroup->SetIndex(channelPopup->GetValue());

    // 17. The curve points: X ranges leave 0.001 between neighbours, Y ranges are 0 to 1.
    mSliderNumberEditPairs.clear();
    // The order of kCurveControlIDs matters: the loop below takes even rows as X and odd rows as
    // Y, two rows for each point, starting with the highlights.
    for (const auto& ids10 : kCurveControlIDs)
        mSliderNumberEditPairs.emplace_back(moxui::MakeU8(ids10[0]), moxui::MakeU8(ids10[1]));
    for (size_t i = 0; i < mSliderNumberEditPairs.size(); ++i) {
        const auto slider = UI_NodeBuilder::GetTypedControlForID<UI_Slider>(ids, mSliderNumberEditPairs[i].first);
        const auto edit = UI_NodeBuilder::GetTypedControlForID<UI_HotTextNumber>(ids, mSliderNumberEditPairs[i].second);
        float minimum = 0.0f;
        float maximum = 1.0f;
        if (i % 2 == 0) {
            const float point = static_cast<float>(i / 2);  // 0 highlights ... 4 shadows
            // Both limits fall by 0.001 per point. Point 0 runs from 0.004 to 1.0, point 1 (row 2)
            // from 0.003 to 0.999 and point 4 from 0 to 0.996. The formula is made for five
            // points: a sixth would get a minimum of -0.001.
            minimum = (4.0f - point) * 0.001f;
            maximum = 1.0f + point * -0.001f;
        }
        slider->SetRange(minimum, maximum);
        edit->SetMinValue(minimum);
        edit->SetMaxValue(maximum);
    }
    // Comes first because the next loop copies each slider's value into its number edit. The
    // handlers are bound only after this fill, so it cannot set them off.
    SynchronizeSDKColorCurveValuesWithSliders(true);
    for (const auto& [sliderID, editID] : mSliderNumberEditPairs) {
        const auto slider = UI_NodeBuilder::GetTypedControlForID<UI_Slider>(ids, sliderID);
        const auto edit = UI_NodeBuilder::GetTypedControlForID<UI_HotTextNumber>(ids, editID);
        // One handler serves every slider and another every number edit. The binding carries no
        // pair index, so the handlers have to find the pair by themselves.
        slider->NotifyWhenChangedInteractively(
            moxui::ui::BindConstMessageFunction(this, &TrevixSetupDialog::SliderNumberEditPairChanging));
        edit->NotifyWhenChangedInteractively(
            moxui::ui::BindConstMessageFunction(this, &TrevixSetupDialog::SliderNumberEditPairChanged));
        edit->SetValue(slider->GetValue());
    }

    // 18. Lift, gamma and gain.
    const struct {
        const char* slider;
        const char* edit;
        int limit;
        Slider TrevixSetupDialog::*sliderMember;
        NumberEdit TrevixSetupDialog::*editMember;
    } lgg[] = {
        {"kLift_Red_Slider", "kLiftRedNumberEdit", TrevixClient::kLimitLift, &TrevixSetupDialog::mLiftRedSlider,
         &TrevixSetupDialog::mLiftRedNumberTextControl},
        {"kLift_Green_Slider", "kLiftGreenNumberEdit", TrevixClient::kLimitLift, &TrevixSetupDialog::mLiftGreenSlider,
         &TrevixSetupDialog::mLiftGreenNumberTextControl},
        {"kLift_Blue_Slider", "kLiftBlueNumberEdit", TrevixClient::kLimitLift, &TrevixSetupDialog::mLiftBlueSlider,
         &TrevixSetupDialog::mLiftBlueNumberTextControl},
        {"kGamma_Red_Slider", "kGammaRedNumberEdit", TrevixClient::kLimitGamma, &TrevixSetupDialog::mGammaRedSlider,
         &TrevixSetupDialog::mGammaRedNumberTextControl},
        {"kGamma_Green_Slider", "kGammaGreenNumberEdit", TrevixClient::kLimitGamma,
         &TrevixSetupDialog::mGammaGreenSlider, &TrevixSetupDialog::mGammaGreenNumberTextControl},
        {"kGamma_Blue_Slider", "kGammaBlueNumberEdit", TrevixClient::kLimitGamma, &TrevixSetupDialog::mGammaBlueSlider,
         &TrevixSetupDialog::mGammaBlueNumberTextControl},
        {"kGain_Red_Slider", "kGainRedNumberEdit", TrevixClient::kLimitGain, &TrevixSetupDialog::mGainRedSlider,
         &TrevixSetupDialog::mGainRedNumberTextControl},
        {"kGain_Green_Slider", "kGainGreenNumberEdit", TrevixClient::kLimitGain, &TrevixSetupDialog::mGainGreenSlider,
         &TrevixSetupDialog::mGainGreenNumberTextControl},
        {"kGain_Blue_Slider", "kGainBlueNumberEdit", TrevixClient::kLimitGain, &TrevixSetupDialog::mGainBlueSlider,
         &TrevixSetupDialog::mGainBlueNumberTextControl},
    };
    for (const auto& row : lgg) {
        // The limit belongs to the kind, not the colour: red, green and blue of one kind share a
        // range, while lift, gamma and gain may differ.
        const auto [minimum, maximum] = RangeOf(row.limit);
        InitLGGSliderNumberEdit(moxui::MakeU8(row.slider), moxui::MakeU8(row.edit), minimum, maximum,
                                this->*row.sliderMember, this->*row.editMember);
    }
    SynchronizeSDKLGGValuesWithSliders(true);

    // 19. The buttons, the preset popup and the timecode popup.
    const auto button = [&](const char* id, Button& member, void (TrevixSetupDialog::*handler)(ChangedMessage*)) {
        // Stores the control and hands back its plain pointer with the handler, without binding,
        // so that the contract check stands between the lookup and onChange, which dereferences
        // the pointer.
        member = NonOptionalDynamicCast<moxui::controls::UI_Button*>(GetUINodePtr(std::string(id), true));
        return std::make_pair(member.get(), handler);
    };
    {
        auto [cancel, onCancel] = button("cancelButton", mCancelButton, &TrevixSetupDialog::CancelButtonChanged);
        MOX_INPUT_CONTRACT(mCancelButton != NULL);
        onChange(*cancel, onCancel);
        auto [ok, onOK] = button("okButton", mOkButton, &TrevixSetupDialog::OKButtonChanged);
        MOX_INPUT_CONTRACT(mOkButton != NULL);
        onChange(*ok, onOK);
        auto [save, onSave] = button("saveDMD", mSaveDMDButton, &TrevixSetupDialog::SaveDMDButtonChanged);
        MOX_INPUT_CONTRACT(mSaveDMDButton != NULL);
        onChange(*save, onSave);
        auto [reset, onReset] = button("reset", mResetButton, &TrevixSetupDialog::ResetButtonChanged);
        MOX_INPUT_CONTRACT(mResetButton != NULL);
        onChange(*reset, onReset);
        auto [preset, onPreset] =
            button("savePresetButton", mSavePresetButton, &TrevixSetupDialog::SavePresetButtonChanged);
        MOX_INPUT_CONTRACT(mSavePresetButton != NULL);
        onChange(*preset, onPreset);
    }
    // SettingChanged reads this popup without a null test, and handlers bound in the earlier steps
    // call it. None of them may therefore run before this point.
    mPresetPopup = NonOptionalDynamicCast<UI_Popup*>(GetUINodePtr(std::string("presetPopup"), true));
    MOX_INPUT_CONTRACT(mPresetPopup != NULL);
    onChange(*mPresetPopup, &TrevixSetupDialog::PresetPopupChanged);
    InitPresetPopup();
    mTimecodePopup = NonOptionalDynamicCast<UI_Popup*>(GetUINodePtr(std::string("TimecodePopup"), true));
    MOX_INPUT_CONTRACT(mTimecodePopup != NULL);
    onChange(*mTimecodePopup, &TrevixSetupDialog::TimecodePopupChanged);
    InitTimecodePopup();

    // 20. The scrub slider: frames 0 to count - 1 (0 to 0 for a clip without frames).
    mScrubSlider = NonOptionalDynamicCast<UI_Slider*>(GetUINodePtr(std::string("scrubSlider"), true));
    MOX_INPUT_CONTRACT(mScrubSlider != NULL);
    const uint32_t frames = exchange.mClipRecord.FrameCount;
    // The zero test comes before the subtraction because FrameCount is unsigned: 0 - 1 would give
    // 4294967295. A clip of 240 frames runs from 0 to 239.
    mScrubSlider->SetRange(0.0, static_cast<float>(frames == 0 ? 0u : frames - 1u));
    mScrubSlider->SetLineSize(1.0);
    mScrubSlider->SetSnapToIntegralValues(true);
    mScrubSlider->NotifyWhenChangedInteractively(
        moxui::ui::BindConstMessageFunction(this, &TrevixSetupDialog::ScrubSliderChanged));
    mPreviewStaticControl =
        NonOptionalDynamicCast<moxui::controls::UI_StaticImage*>(GetUINodePtr(std::string("preview"), true));
    MOX_INPUT_CONTRACT(mPreviewStaticControl != NULL);
    // Only the image control is hidden; step 24 still reads its rectangle and parent for the
    // sub-view that takes its place.
    mPreviewStaticControl->UI_Show(false);
    mTimecodeStatic =
        NonOptionalDynamicCast<moxui::controls::UI_StaticText*>(GetUINodePtr(std::string("timecodeStatic"), true));
    MOX_INPUT_CONTRACT(mTimecodeStatic != NULL);

    // 21. The board popup.
    mEnableRuvozaPopup = NonOptionalDynamicCast<UI_Popup*>(GetUINodePtr(std::string("enableRuvoza"), true));
    MOX_INPUT_CONTRACT(mEnableRuvozaPopup);
    auto* boardLabel =
        NonOptionalDynamicCast<moxui::controls::UI_StaticText*>(GetUINodePtr(std::string("RuvozaStatic"), true));
    // When boards are explicitly disabled, the popup and its label vanish, no handler is bound,
    // and the controls that EnableBoardUnsupportedControls governs keep the state they have.
    if (Ruvoza::IsExplicitlyDisabled()) {
        mEnableRuvozaPopup->UI_Show(false);
        if (boardLabel) boardLabel->UI_Show(false);
    } else {
        const int32_t choice = exchange.mRuvozaChoice;
        // The reverse of RuvozaPopupChanged, which stores -1 for item 2: a negative choice shows
        // item 2, and 0 or more is its own item number.
        const int index = choice >= 0 ? choice : kAllBoardsItem;
        const bool boards = Ruvoza::GetNumberAvailable() > 0;
        // The controls are greyed only when the choice is not item 0 and a board is present.
        // Choice -1 with one board gives item 2 and disables them; the same choice without a board
        // leaves them enabled, so a stored choice does not lock them where no board is found.
        EnableBoardUnsupportedControls(!(index != 0 && boards));
        SelectClamped(*mEnableRuvozaPopup, static_cast<uint32_t>(index));
        // Bound after the selection, so that showing the stored choice, which SelectClamped may
        // have moved to the last item, cannot write it back.
        onChange(*mEnableRuvozaPopup, &TrevixSetupDialog::RuvozaPopupChanged);
        mEnableRuvozaPopup->SetDisabled(!boards);
        if (boardLabel) boardLabel->SetDisabled(!boards);
    }

    // 22. The histograms: four with fixed channels in the large layout, one on its radio group else.
    const auto histogram = [&](const std::string& suffix, int index, bool normal) {
        auto* radio = NonOptionalDynamicCast<UI_RadioGroup*>(GetUINodePtr(kHistogramRadioGroupID + suffix, true));
        MOX_INPUT_CONTRACT(radio != NULL);
        if (normal) onChange(*radio, &TrevixSetupDialog::HistogramRadioGroupChanged);
        radio->SetIndex(index);
        radio->UI_Show(normal);
        const boost::intrusive_ptr<HistogramView> view(new HistogramView(radio));
        view->UI_SetNodeID(moxui::MakeU8("kHistogramView" + suffix));
        placeOver(view, kHistogramAreaSubViewID + suffix);
        return view.get();
    };
    if (mLargeLayout) {
        mHistogramView = histogram("", 0, false);
        mHistogramView1 = histogram("_1", 1, false);
        mHistogramView2 = histogram("_2", 2, false);
        mHistogramView3 = histogram("_3", 3, false);
    } else {
        mHistogramView = histogram("", 0, true);
    }

    // 23. The external transmit.
    InitTransmit();

    // 24. The preview sub-view over the "preview" image, with the eyedropper's mouse function.
    const moxcore::geom::RectT<float> previewRect = mPreviewStaticControl->UI_GetLocalRectF(true);
    const boost::intrusive_ptr<PreviewSubView> preview(new PreviewSubView(previewRect));
    preview->UI_SetNodeID(moxui::MakeU8("kPreviewSubView"));
    preview->UI_SetLocalRectF(previewRect);
    ParentOf(mPreviewStaticControl.get())->ChildPushBack(preview);
    mPreviewSubView = preview.get();
    UpdatePreview();
    // The lambda only forwards to the member function of the same name. It holds the dialog's this
    // pointer, so the sub-view must not receive mouse events after the dialog is gone.
    mPreviewSubView->UI_SetCustomMouseEventFunction(boost::make_shared<moxui::ui::CustomMouseEventFunction>(
        [this](UI_Node* node, const moxui::ui::MouseEvent& event, bool& handled) {
            return CustomMouseEventFunction(node, event, handled);
        }));
    mPreviewSubView->UI_SetDisabled(false);
    mPreviewSubView->UI_SetLocalRectF(previewRect);
    mPreviewSubView->UI_Show(true);

    // 25. The scrub slider takes the keyboard focus.
    mScrubSlider->UI_GainKeyboardFocus(3);

    // 26. The sections, curve channel and histogram channel of the last run.
    LoadUIState();
}

// Finds one slider and its number edit in the scroll content, stores them in the members named by
// the pair's PlainPair entry, then binds, limits and fills them. It needs mSubViewBuilder, so it
// can be called only after step 5 has made it. The value is read from the record by offset, which
// lets one function serve every plain quantity.
void TrevixSetupDialog::BindPlainPair(Pair pair, const char* sliderID, const char* numberEditID,
                                      void (TrevixSetupDialog::*sliderHandler)(ChangedMessage*),
                                      void (TrevixSetupDialog::*numberHandler)(ChangedMessage*)) {
    const PlainPair& p = PlainPairOf(pair);
    const moxui::ui::NodeIDMap& ids = mSubViewBuilder->GetIDMap();
    Slider& slider = this->*p.slider;
    NumberEdit& edit = this->*p.numberEdit;
    const auto [minimum, maximum] = RangeOf(p.limit);
    slider = UI_NodeBuilder::GetTypedControlForID<UI_Slider>(ids, sliderID);
    MOX_INPUT_CONTRACT(slider != NULL);
    slider->NotifyWhenChangedInteractively(moxui::ui::BindConstMessageFunction(this, sliderHandler));
    slider->SetRange(minimum, maximum);
    const float value = RecordFloat(p.recordOffset);
    // For a whole-number pair, a value that is not below the maximum is shown as the maximum; the
    // negated less-than also catches NaN. With a maximum of 100, both 120 and NaN give 100. Other
    // pairs pass the record's value on unchanged.
    slider->SetValue(p.wholeNumbers && !(value < maximum) ? maximum : value);
    edit = UI_NodeBuilder::GetTypedControlForID<UI_HotTextNumber>(ids, numberEditID);
    MOX_INPUT_CONTRACT(edit != NULL);
    edit->NotifyWhenChangedInteractively(moxui::ui::BindConstMessageFunction(this, numberHandler));
    edit->SetMinValue(minimum);
    edit->SetMaxValue(maximum);
    // A whole-number pair shows the record's value without its fraction, 5600.7 as 5600; the
    // others show what the slider holds after its SetValue, so edit and slider agree.
    edit->SetValue(p.wholeNumbers ? static_cast<double>(DUROVAV::TruncToInt<uint32_t>(value)) : slider->GetValue());
}

}  // namespace Dialog
