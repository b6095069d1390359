// The dialog's popups filled in code, UpdateUI, the Custom mark, the board popup and closing.
#include <string>

#include "D3UZIRImageProcessing.h"
#include "DOZRuvoza.h"
#include "Dialog/TrevixSetupDialog.h"
#include "DialogLimits.h"
#include "DialogState.h"
#include "ImportOptions.h"
#include "RecordFields.h"
#include "color/NumericConvert.h"
#include "moxui/ui/NodeBuilder.h"

namespace Dialog {

using moxcore::utility::UTF16String;
using moxui::controls::UI_Popup;

namespace {

// Carries values both ways between the exchange record and the popups. The Init functions select
// the item that matches the record; the Changed handlers write the user's choice back and, for
// picture settings, also mark the preset as Custom and ask for a new preview. UpdateUI runs most
// of the Init functions again and refills the sliders, number edits and linked groups, so it is
// the call to make when the record has changed as a whole. CloseWithFlag stores the outcome and
// ends the dialog.
constexpr uint32_t kGammaCodeOfVersion1 = 7;       // not offered under colour version 1
constexpr uint32_t kColorSpaceCodeOfVersion1 = 3;  // not offered under colour version 1
constexpr uint32_t kFallbackCode = 2;              // shown in their place
constexpr int kAllBoardsItem = 2;                  // the board popup's item for every board
constexpr int32_t kMaxTracks = 2;

// 8-bit text from a clip server as UTF-16: UTF-8 when it is, else one unit per byte.
UTF16String EightBitText(const std::string& text) {
    UTF16String out;
    if (moxcore::utility::TryUTF8to16(text, out)) return out;
    out.clear();
    // The cast matters where char is signed: byte 0xE9 becomes unit 0x00E9 and not 0xFFE9.
    for (const char c : text) out.push_back(static_cast<unsigned char>(c));
    return out;
}

UTF16String Decimal(int64_t value) { return moxcore::utility::CoerceAsString(value); }

// The record's HDRx track count, taken as at most two tracks.
int32_t TrackCount(const TrevixClient::VelsR3FileClient& clip) {
    const int32_t n = static_cast<int32_t>(clip.HDRxTrackCount);
    return n > kMaxTracks ? kMaxTracks : n;
}

}  // namespace

// Shows the item for a record value. A value past the end, including a negative number cast to
// unsigned, takes the last item: with 3 items, 7 selects item 2. An empty popup is left alone,
// since count - 1 would be -1.
void TrevixSetupDialog::SelectClamped(UI_Popup& popup, uint32_t value) {
    const int count = popup.GetItemCount();
    if (count <= 0) return;
    popup.SetValue(value < static_cast<uint32_t>(count) ? static_cast<int>(value) : count - 1);
}

// ---- Colour version ----

void TrevixSetupDialog::InitColorVersionPopup() {
    const TrevixSetupDialogDataExchange& exchange = *mDataExchange;
    UI_Popup& popup = *mColorVersionPopup;
    const uint32_t limit = exchange.mClipRecord.MinimumColorVersion;
    const int count = popup.GetItemCount();
    // Item i stands for version i + 1, and versions below the clip's minimum are greyed: a minimum
    // of 3 greys items 0 and 1.
    for (int i = 0; i < count; ++i) popup.DisableItem(i, limit - 1u > static_cast<uint32_t>(i));
    const uint32_t v = exchange.mOptions.ImageProcessing.ColorVersion - 1u;
    if (v >= static_cast<uint32_t>(count)) {
        if (count > 0) popup.SetValue(count - 1);
        return;
    }
    popup.SetValue(static_cast<int>(v));
    // Version 1, which is v == 0, greys the shadow and FLUT controls. A label that the content
    // does not have is passed over.
    const bool disable = v == 0;
    const moxui::ui::NodeIDMap& ids = mSubViewBuilder->GetIDMap();
    const auto label = [&](const char* id) -> moxui::controls::UI_StaticText* {
        const auto it = ids.find(moxui::MakeU8(id));
        return it == ids.end() ? nullptr : dynamic_cast<moxui::controls::UI_StaticText*>(it->second);
    };
    mShadowSlider->SetDisabled(disable);
    if (auto* text = label("shadowLabel")) text->SetDisabled(disable);
    mFLUTSlider->SetDisabled(disable);
    if (auto* text = label("FLUTLabel")) text->SetDisabled(disable);
    mShadowNumberTextControl->SetDisabled(disable);
    mFLUTNumberTextControl->SetDisabled(disable);
}

void TrevixSetupDialog::ColorVersionPopupChanged(ChangedMessage*) {
    const int value = mColorVersionPopup->GetValue();
    if (value < 0) return;
    SettingChanged();
    mDataExchange->mOptions.ImageProcessing.ColorVersion = static_cast<uint32_t>(value) + 1u;
    UpdatePreview();
    // The version decides which gamma curve and colour space items can be chosen and whether
    // shadow and FLUT are enabled, so those controls are filled again after the record is written.
    UpdateUI();
}

// ---- ISO ----

void TrevixSetupDialog::InitISOPopup() {
    const TrevixSetupDialogDataExchange& exchange = *mDataExchange;
    const std::vector<uint32_t> values = ISOValues(exchange.mLimits);
    const uint32_t iso = exchange.mOptions.ImageProcessing.ISO;
    mISOPopup->DeleteAllItems();
    int selected = -1;
    for (size_t i = 0; i < values.size(); ++i) {
        mISOPopup->AddItem(Decimal(values[i]));
        if (values[i] == iso) selected = static_cast<int>(i);
    }
    if (selected >= 0) mISOPopup->SetValue(selected);
}

void TrevixSetupDialog::ISOPopupChanged(ChangedMessage*) {
    // The index is looked up in a list made again from the same limits, so InitISOPopup must add
    // the items in the order of ISOValues without skipping any.
    const std::vector<uint32_t> values = ISOValues(mDataExchange->mLimits);
    const int index = mISOPopup->GetValue();
    if (index < 0 || static_cast<size_t>(index) >= values.size()) return;
    SettingChanged();
    mDataExchange->mOptions.ImageProcessing.ISO = values[static_cast<size_t>(index)];
    UpdatePreview();
}

// ---- Gamma curve and colour space ----

void TrevixSetupDialog::InitCodeListPopup(UI_Popup& popup, bool gamma) {
    const TrevixSetupDialogDataExchange& exchange = *mDataExchange;
    const CodeList list = gamma ? GammaCurves(exchange.mLimits) : ColorSpaces(exchange.mLimits);
    const CLIENTV3A::ImageProcessingSettings& look = exchange.mOptions.ImageProcessing;
    const uint32_t current = gamma ? look.GammaCurve : look.ColorSpace;
    const uint32_t notInVersion1 = gamma ? kGammaCodeOfVersion1 : kColorSpaceCodeOfVersion1;
    const bool version1 = look.ColorVersion == 1;
    popup.DeleteAllItems();
    size_t fallback = 0;
    size_t selection = 0;
    for (size_t i = 0; i < list.codes.size(); ++i) {
        popup.AddItem(EightBitText(list.names[i]));
        if (version1 && list.codes[i] == notInVersion1) popup.DisableItem(static_cast<int>(i), true);
        if (list.codes[i] == kFallbackCode) fallback = i;
        if (list.codes[i] == current) selection = i;
    }
    if (list.codes.empty()) return;
    // Version 1 with gamma code 7 in the record shows the item of code 2, or the first item if the
    // list has no code 2. Only the display falls back; the record keeps its 7.
    const bool fallBack = version1 && list.codes[selection] == notInVersion1;
    popup.SetValue(static_cast<int>(fallBack ? fallback : selection));
}

void TrevixSetupDialog::CodeListPopupChanged(UI_Popup& popup, bool gamma) {
    const TrevixClient::LimitsBlock& limits = mDataExchange->mLimits;
    const CodeList list = gamma ? GammaCurves(limits) : ColorSpaces(limits);
    const int index = popup.GetValue();
    if (index < 0 || static_cast<size_t>(index) >= list.codes.size()) return;
    SettingChanged();
    CLIENTV3A::ImageProcessingSettings& look = mDataExchange->mOptions.ImageProcessing;
    (gamma ? look.GammaCurve : look.ColorSpace) = list.codes[static_cast<size_t>(index)];
    UpdatePreview();
}

void TrevixSetupDialog::InitGammaCurvePopup() { InitCodeListPopup(*mGammaCurvePopup, true); }
void TrevixSetupDialog::InitColorspacePopup() { InitCodeListPopup(*mColorSpacePopup, false); }
void TrevixSetupDialog::GammaCurvePopupChanged(ChangedMessage*) { CodeListPopupChanged(*mGammaCurvePopup, true); }
void TrevixSetupDialog::ColorspacePopupChanged(ChangedMessage*) { CodeListPopupChanged(*mColorSpacePopup, false); }

// ---- HDRx track and blend ----

void TrevixSetupDialog::InitTrackPopup() {
    const TrevixSetupDialogDataExchange& exchange = *mDataExchange;
    const int32_t n = TrackCount(exchange.mClipRecord);
    if (n > 1) {
        mTrackPopup->SetDisabled(false);
        // Appends without clearing, so it is for the first fill only. The items are labelled from
        // 1 while the record counts tracks from 0: the item labelled 1 stores track 0.
        for (int32_t k = 1; k <= n; ++k) mTrackPopup->AddItem(Decimal(k));
        const uint32_t track = exchange.mOptions.HDRxTrack;
        mTrackPopup->SetValue(track < static_cast<uint32_t>(mTrackPopup->GetItemCount()) ? static_cast<int>(track) : 0);
    } else {
        mTrackPopup->SetDisabled(true);
    }
    InitTrackBlend();
}

void TrevixSetupDialog::InitTrackBlend() {
    const TrevixSetupDialogDataExchange& exchange = *mDataExchange;
    // Blending needs two tracks and track 0 selected. Otherwise the controls are greyed and show
    // 0, while HDRxBias stays in the record and is shown again when track 0 returns.
    const bool blend = TrackCount(exchange.mClipRecord) >= 2 && exchange.mOptions.HDRxTrack == 0;
    const double value = blend ? static_cast<double>(exchange.mOptions.HDRxBias) : 0.0;
    mTrackBlendSlider->SetDisabled(!blend);
    mTrackBlendTextControl->SetDisabled(!blend);
    mTrackBlendSlider->SetValue(value);
    mTrackBlendTextControl->SetValue(value);
}

void TrevixSetupDialog::TrackPopupChanged(ChangedMessage*) {
    const int value = mTrackPopup->GetValue();
    if (value < 0) return;
    SettingChanged();
    mDataExchange->mOptions.HDRxTrack = static_cast<uint32_t>(value);
    // The track decides whether blending applies, so the blend controls follow as soon as
    // HDRxTrack is written.
    InitTrackBlend();
    UpdatePreview();
}

// ---- Debayer detail, chroma denoise, OLPF compensation ----

void TrevixSetupDialog::InitLayoutItemPopup(UI_Popup& popup, uint32_t value) {
    // A value out of range goes to item 0 here, where SelectClamped would take the last. The
    // layout's items must stand in the order of the record values, because the index is stored as
    // it is.
    popup.SetValue(value < static_cast<uint32_t>(popup.GetItemCount()) ? static_cast<int>(value) : 0);
}

void TrevixSetupDialog::LayoutItemPopupChanged(UI_Popup& popup, size_t recordOffset) {
    const int value = popup.GetValue();
    if (value < 0) return;
    SettingChanged();
    SetRecordValue<uint32_t>(mDataExchange->mOptions, recordOffset, static_cast<uint32_t>(value));
    UpdatePreview();
}

void TrevixSetupDialog::InitDebayerPopup() {
    InitLayoutItemPopup(*mDebayerPopup, mDataExchange->mOptions.ImageProcessing.Detail);
}
void TrevixSetupDialog::InitChromaDenoisePopup() {
    InitLayoutItemPopup(*mChromaDenoisePopup, mDataExchange->mOptions.ImageProcessing.Denoise);
}
void TrevixSetupDialog::InitOLPFPopup() {
    InitLayoutItemPopup(*mOLPFPopup, mDataExchange->mOptions.ImageProcessing.OLPFCompensation);
}
void TrevixSetupDialog::DebayerPopupChanged(ChangedMessage*) {
    LayoutItemPopupChanged(*mDebayerPopup, LookField(offsetof(Look, Detail)));
}
void TrevixSetupDialog::ChromaDenoisePopupChanged(ChangedMessage*) {
    LayoutItemPopupChanged(*mChromaDenoisePopup, LookField(offsetof(Look, Denoise)));
}
void TrevixSetupDialog::OLPFPopupChanged(ChangedMessage*) {
    LayoutItemPopupChanged(*mOLPFPopup, LookField(offsetof(Look, OLPFCompensation)));
}

// ---- Timecode ----

void TrevixSetupDialog::InitTimecodePopup() {
    SelectClamped(*mTimecodePopup, mDataExchange->mOptions.TimecodePreference);
}

void TrevixSetupDialog::TimecodePopupChanged(ChangedMessage*) {
    const int value = mTimecodePopup->GetValue();
    if (value < 0) return;
    // SettingChanged is not called here: the timecode choice leaves the preset mark as it is.
    mDataExchange->mOptions.TimecodePreference = static_cast<uint32_t>(value);
    UpdatePreview();
}

// ---- The whole record into the controls ----

void TrevixSetupDialog::UpdateUI() {
    const TrevixSetupDialogDataExchange& exchange = *mDataExchange;
    InitColorVersionPopup();
    InitISOPopup();
    InitGammaCurvePopup();
    InitColorspacePopup();
    InitDebayerPopup();
    InitChromaDenoisePopup();
    InitOLPFPopup();
    InitTimecodePopup();
    // The track popup keeps its items; only its selection follows the record.
    if (TrackCount(exchange.mClipRecord) > 1) {
        const uint32_t track = exchange.mOptions.HDRxTrack;
        mTrackPopup->SetValue(track < static_cast<uint32_t>(mTrackPopup->GetItemCount()) ? static_cast<int>(track) : 0);
    }

    const CLIENTV3A::ImageProcessingSettings& look = exchange.mOptions.ImageProcessing;
    const float kelvinMaximum = LimitRange(exchange.mLimits, TrevixClient::kLimitKelvin).maximum;
    mKelvinSlider->SetValue(look.Kelvin < kelvinMaximum ? look.Kelvin : kelvinMaximum);
    for (const Pair pair : {Pair::Tint, Pair::Saturation, Pair::Exposure, Pair::Brightness, Pair::Contrast,
                            Pair::Highlight, Pair::Shadow, Pair::FLUT, Pair::Blend}) {
        const PlainPair& p = PlainPairOf(pair);
        (this->*p.slider)->SetValue(RecordFloat(p.recordOffset));
    }
    // The number edits read back what the sliders hold, so they are filled in a second pass.
    // Kelvin stands apart because it is shown in whole numbers.
    mKelvinNumberTextControl->SetValue(DUROVAV::TruncToInt<uint32_t>(mKelvinSlider->GetValue()));
    for (const Pair pair : {Pair::Tint, Pair::Saturation, Pair::Exposure, Pair::Brightness, Pair::Contrast,
                            Pair::Highlight, Pair::Shadow, Pair::FLUT, Pair::Blend}) {
        const PlainPair& p = PlainPairOf(pair);
        (this->*p.numberEdit)->SetValue((this->*p.slider)->GetValue());
    }
    // Must follow the loops: they put the stored bias into the blend pair, and this call replaces
    // it with 0 and greys the pair when blending does not apply.
    InitTrackBlend();
    ScrollControl<moxui::controls::UI_Checkbox>(kUseCameraOrientationCheckbox)
        ->SetValue(exchange.mOptions.UseCameraOrientation != 0 ? 1 : 0);

    SynchronizeSDKColorCurveValuesWithSliders(true);
    SynchronizeSDKGainValuesWithSliders(true);
    SynchronizeSDKLGGValuesWithSliders(true);

    for (HistogramView* view : {mHistogramView, mHistogramView1, mHistogramView2, mHistogramView3}) {
        // In the normal layout only the first histogram view is redrawn; Initialize creates the
        // other three for the large layout alone.
        if (view && (view == mHistogramView || mLargeLayout)) view->UI_Invalidate();
    }
}

void TrevixSetupDialog::SettingChanged() {
    // With Custom already shown there is nothing to mark, so the popup and the preset name are
    // written only on the first change after another preset.
    if (mPresetPopup->GetValue() == kPresetItemCustom) return;
    mPresetPopup->SetValue(kPresetItemCustom);
    SetPresetName(mDataExchange->mOptions, kPresetCustom);
}

// ---- Boards ----

void TrevixSetupDialog::EnableBoardUnsupportedControls(bool enable) {
    mHighlightSlider->SetDisabled(!enable);
    mHighlightNumberTextControl->SetDisabled(!enable);
    mOLPFPopup->SetDisabled(!enable);
    mChromaDenoisePopup->SetDisabled(!enable);
    mDebayerPopup->SetDisabled(!enable);
}

void TrevixSetupDialog::RuvozaPopupChanged(ChangedMessage*) {
    const int item = mEnableRuvozaPopup->GetValue();
    if (item < 0) return;
    // Item 2 becomes -1 and other items are stored as their number; only choice 0 leaves the
    // controls below usable. The presence of a board is not tested again, since Initialize
    // disables the popup when there is none.
    const int32_t choice = item == kAllBoardsItem ? -1 : item;
    mDataExchange->mRuvozaChoice = choice;
    EnableBoardUnsupportedControls(choice == 0);
}

// ---- Closing ----

void TrevixSetupDialog::CloseWithFlag(uint8_t cancelled) {
    // The interface state and the flag are both stored before Close is called. OK passes 0 and
    // Cancel passes 1.
    SaveUIState();
    mDataExchange->mCancelled = cancelled;
    // A response other than the host's 0 and 1, so that the post-close function keeps the flag.
    auto* view = dynamic_cast<moxui::ui::UI_DialogViewContainer*>(GetView());
    MOX_INPUT_CONTRACT(view != NULL);
    view->Close(static_cast<moxui::ui::UI_DialogViewContainer::Response>(cancelled ? kClosedByCancel : kClosedByOK));
}

void TrevixSetupDialog::OKButtonChanged(ChangedMessage*) { CloseWithFlag(0); }
void TrevixSetupDialog::CancelButtonChanged(ChangedMessage*) { CloseWithFlag(1); }

}  // namespace Dialog
