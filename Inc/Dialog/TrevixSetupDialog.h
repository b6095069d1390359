#pragma once
// The source settings dialog: a layout-script dialog of the host's toolkit that edits one clip's
// options record inside its data exchange.

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/function.hpp>
#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include "DOZClip.h"
#include "Dialog/CurveEditorView.h"
#include "Dialog/HistogramView.h"
#include "Dialog/PreviewSubView.h"
#include "Dialog/SubViewBuilder.h"
#include "VelstraSDK/Suites.h"
#include "moxcore/debug/Contract.h"
#include "moxcore/threads/Executor.h"
#include "moxplome/UI_Plome.h"
#include "moxui/controls/Controls.h"
#include "moxui/utility/KalamImageResourceCache.h"

namespace Dialog {

// The window identifier of the dialog, the only one the entry accepts.
extern const moxcore::utility::UTF16String kTrevixSetupDialogID;

// Opens the source settings dialog on the exchange, modally, in the normal or the large layout
// chosen by the first monitor that reports its size; returns once it has closed.
void HandleTrevixSetupDialog(const moxcore::utility::UTF16String& inDialogID, const ExchangeRef& exchange,
                             const moxui::kalam::SupplierInterface* supplier, moxui::ui::UI_Node* parent);

class TrevixSetupDialog : public moxplome::UI_Plome {
public:
    using Slider = boost::intrusive_ptr<moxui::controls::UI_Slider>;
    using NumberEdit = boost::intrusive_ptr<moxui::controls::UI_HotTextNumber>;
    using Popup = boost::intrusive_ptr<moxui::controls::UI_Popup>;
    using Button = boost::intrusive_ptr<moxui::controls::UI_Button>;
    using ChangedMessage = moxui::controls::UI_ControlChangedMessage;
    // A record sync bound to a linked pair: copies the controls into the record.
    using SyncFunction = boost::function<void()>;

    TrevixSetupDialog(const moxcore::utility::UTF16String& dialogID, const moxui::kalam::SupplierInterface* supplier,
                      moxui::ui::UI_Node* parent, const ExchangeRef& exchange, bool large);
    // Gives the last preview frame back, waits for the transmit worker and ends its instance, then
    // releases every member in the reverse of their order.
    ~TrevixSetupDialog() noexcept(false) override;

    // Builds the scroll area, finds and binds every control, places the views, fills the popups,
    // renders the first preview and restores the UI state.
    void Initialize() override;
    void SetupPostCloseCallback() override;

    // The popups filled in code, through their slots.
    virtual void InitISOPopup();
    virtual void InitGammaCurvePopup();
    virtual void InitColorspacePopup();
    virtual void InitPresetPopup();
    virtual void SetSelectedPreset();
    virtual void InitColorVersionPopup();
    virtual void InitDebayerPopup();
    virtual void InitTrackPopup();
    virtual void InitTrackBlend();
    virtual void InitChromaDenoisePopup();
    virtual void InitOLPFPopup();
    virtual void InitTimecodePopup();

    // Response 1 (OK) clears the exchange's cancelled flag, 0 (Cancel) sets it; true for 1.
    bool OnHandlePostClose(moxui::ui::UI_DialogViewContainer::Response& response);
    // The dialog's image cache, made on first use.
    boost::shared_ptr<moxui::utility::KalamImageResourceCache> GetKalamImageCache();
    // The bundle's "png" resource of that name through the cache; null when there is none.
    boost::intrusive_ptr<moxui::kalam::ImageInterface> GetBitmapImageFromResources(
        boost::shared_ptr<moxui::utility::KalamImageResourceCache> cache, const moxcore::utility::UTF8String& name);
    // The white-point button's picture: the bundle's "Eyedropper".
    void GetEyedropperImage(moxui::controls::UI_PictureSupplyMessage* message);
    void WhitePointButtonChanged(ChangedMessage* message);
    // While the eyedropper is armed, any mouse event over the preview begins the pick capture.
    bool CustomMouseEventFunction(moxui::ui::UI_Node* node, const moxui::ui::MouseEvent& event, bool& handled);
    void SetupCallbacksForSectionViews();
    // Stacks the sections from the top, closed ones by their header, and sizes the content.
    void UI_SectionViewChanged(boost::intrusive_ptr<moxui::controls::UI_SectionView> section);

    // Pushes the options record into every control.
    void UpdateUI();
    // Marks the look as "Custom" (preset popup item 2 and the record's preset name).
    void SettingChanged();

    // Popup handlers.
    void ColorVersionPopupChanged(ChangedMessage* message);
    void ISOPopupChanged(ChangedMessage* message);
    void GammaCurvePopupChanged(ChangedMessage* message);
    void ColorspacePopupChanged(ChangedMessage* message);
    void TrackPopupChanged(ChangedMessage* message);
    void DebayerPopupChanged(ChangedMessage* message);
    void ChromaDenoisePopupChanged(ChangedMessage* message);
    void OLPFPopupChanged(ChangedMessage* message);
    void TimecodePopupChanged(ChangedMessage* message);
    void RuvozaPopupChanged(ChangedMessage* message);
    void OKButtonChanged(ChangedMessage* message);
    void CancelButtonChanged(ChangedMessage* message);

    // Presets.
    // Writes the options record as a preset file at the path (asking before it replaces one); true
    // when the file was written whole.
    bool SavePreset(const moxcore::utility::UTF16String& path);
    // Whether the file is a valid preset; unless validateOnly, also applies it and refreshes.
    bool LoadPreset(const moxcore::utility::UTF16String& path, bool validateOnly);
    void PresetPopupChanged(ChangedMessage* message);
    void SavePresetButtonChanged(ChangedMessage* message);

    // Preview and transmit.
    void UpdatePreview();
    void HistogramRadioGroupChanged(ChangedMessage* message);
    // Registers with the host's transmit suite and makes the worker; 0, or the suite's error.
    int32_t InitTransmit();
    // The transmit suite's change callback; the context is the dialog.
    static void TransmitChanged(void* context);

    // Commands on the clip.
    void SaveDMDButtonChanged(ChangedMessage* message);
    void ResetButtonChanged(ChangedMessage* message);
    void UseCameraOrientationChanged(ChangedMessage* message);
    // The white-balance pick at a position of the preview sub-view (inside its image): the look a
    // clip server answers replaces the record's.
    void PickWhitePoint(const moxcore::geom::PointT<float>& position);

    // The UI-state file.
    void SaveUIState();
    void LoadUIState();

    // Value synchronisation: plain pairs.
    void KelvinSliderChanged(ChangedMessage* message);
    void KelvinNumberTextChanged(ChangedMessage* message);
    void TintSliderChanged(ChangedMessage* message);
    void TintNumberTextChanged(ChangedMessage* message);
    void ExposureSliderChanged(ChangedMessage* message);
    void ExposureNumberTextChanged(ChangedMessage* message);
    void SaturationSliderChanged(ChangedMessage* message);
    void SaturationNumberTextChanged(ChangedMessage* message);
    void ContrastSliderChanged(ChangedMessage* message);
    void ContrastNumberTextChanged(ChangedMessage* message);
    void BrightnessSliderChanged(ChangedMessage* message);
    void BrightnessNumberTextChanged(ChangedMessage* message);
    void HighlightSliderChanged(ChangedMessage* message);
    void HighlightNumberTextChanged(ChangedMessage* message);
    void ShadowSliderChanged(ChangedMessage* message);
    void ShadowNumberTextChanged(ChangedMessage* message);
    void FLUTSliderChanged(ChangedMessage* message);
    void FLUTNumberTextChanged(ChangedMessage* message);
    void TrackBlendChanged(ChangedMessage* message);
    void BlendNumberTextChanged(ChangedMessage* message);
    void ScrubSliderChanged(ChangedMessage* message);
    // Linked pairs: the message's control changed; its partner and the record sync are bound in.
    void LinkedSliderChanged(ChangedMessage* message, moxui::controls::UI_HotTextNumber* partner,
                             const SyncFunction& sync);
    void LinkedNumberChanged(ChangedMessage* message, moxui::controls::UI_Slider* partner, const SyncFunction& sync);
    void InitLGGSliderNumberEdit(const moxcore::utility::UTF8String& sliderID,
                                 const moxcore::utility::UTF8String& numberEditID, float minimum, float maximum,
                                 Slider& outSlider, NumberEdit& outHotTextNumber);
    // true: record into the controls; false: controls into the record.
    void SynchronizeSDKGainValuesWithSliders(bool toControls);
    void SynchronizeSDKLGGValuesWithSliders(bool toControls);
    void SynchronizeSDKColorCurveValuesWithSliders(bool toControls);
    // Curve points.
    void SliderNumberEditPairChanging(ChangedMessage* message);
    void SliderNumberEditPairChanged(ChangedMessage* message);
    void ValidateColorControlValues(moxui::controls::UI_Slider* slider);
    void UpdateCurveSliderFromCurveEditor(uint32_t channel, int32_t pointIndex, CurvePoint point);
    void ColorCurveTypePopupChanged(ChangedMessage* message);
    void ColorCurveEditorRadioGroupChanged(ChangedMessage* message);
    void ColorCurveTypeChanged();

    // The input capture of a white-balance pick over the preview.
    class MouseCapture : public moxui::ui::InputCapture {
    public:
        MouseCapture(TrevixSetupDialog* dialog, boost::intrusive_ptr<moxui::ui::UI_Node> node,
                     const moxui::ui::MouseEvent& event);
        ~MouseCapture() override;
        void Begin() override {}
        void End() override {}
        bool DoMouseEvent(const moxui::ui::MouseEvent& event) override;
        bool DoKeyboardEvent(const moxui::ui::KeyboardEvent& event) override;
        bool DoCursor(const moxcore::geom::PointT<float>&, moxcore::utility::Flags<unsigned char>) override {
            return true;
        }
        bool DoTimerNotify(int) override { return true; }
        TrevixSetupDialog* GetDialog() const { return mDialog; }

    private:
        // Ends the capture and disarms the eyedropper.
        void Disarm();
        TrevixSetupDialog* mDialog;
    };

protected:
    // Sends a command about the clip to a clip server leased for it; true when the server answered
    // status 0, with the reply's look when one is asked for. No queue or no server counts as a
    // failure.
    virtual bool SendClipCommand(const TrevixClient::ClientCommandStruct& command,
                                 CLIENTV3A::ImageProcessingSettings* look);

    ExchangeRef mDataExchange;
    boost::intrusive_ptr<moxui::controls::UI_ScrollView> mScrollView;
    boost::intrusive_ptr<moxui::ui::UI_SubView> mScrollViewContent;
    boost::intrusive_ptr<SubViewBuilder> mSubViewBuilder;
    std::vector<boost::intrusive_ptr<moxui::controls::UI_SectionView>> mSectionViews;
    std::vector<std::pair<moxcore::utility::UTF8String, moxcore::utility::UTF8String>> mSliderNumberEditPairs;
    HistogramView* mHistogramView = nullptr;
    HistogramArrays mHistogramArrays;
    HistogramView* mHistogramView1 = nullptr;
    HistogramView* mHistogramView2 = nullptr;
    HistogramView* mHistogramView3 = nullptr;
    boost::intrusive_ptr<moxui::controls::UI_RadioGroup> mCurveEditorRadioGroup;
    CurveEditorView* mCurveEditorView = nullptr;
    bool mLargeLayout;
    Slider mScrubSlider;
    Button mSaveDMDButton;
    Button mResetButton;
    Button mSavePresetButton;
    Popup mISOPopup;
    Popup mGammaCurvePopup;
    Popup mColorSpacePopup;
    Popup mPresetPopup;
    Popup mColorVersionPopup;
    Popup mDebayerPopup;
    Popup mChromaDenoisePopup;
    Popup mOLPFPopup;
    Popup mTimecodePopup;
    Popup mTrackPopup;
    Slider mTrackBlendSlider;
    NumberEdit mTrackBlendTextControl;
    bool mWhitePointActive = false;
    boost::intrusive_ptr<moxui::controls::UI_PictureButton> mWhitePointButton;
    Slider mKelvinSlider;
    NumberEdit mKelvinNumberTextControl;
    Slider mTintSlider;
    NumberEdit mTintNumberTextControl;
    Slider mSaturationSlider;
    NumberEdit mSaturationNumberTextControl;
    Slider mExposureSlider;
    NumberEdit mExposureNumberTextControl;
    Slider mRedSlider;
    NumberEdit mRedNumberTextControl;
    Slider mGreenSlider;
    NumberEdit mGreenNumberTextControl;
    Slider mBlueSlider;
    NumberEdit mBlueNumberTextControl;
    Slider mBrightnessSlider;
    NumberEdit mBrightnessNumberTextControl;
    Slider mContrastSlider;
    NumberEdit mContrastNumberTextControl;
    Slider mHighlightSlider;
    NumberEdit mHighlightNumberTextControl;
    Slider mShadowSlider;
    NumberEdit mShadowNumberTextControl;
    Slider mFLUTSlider;
    NumberEdit mFLUTNumberTextControl;
    Slider mLiftRedSlider;
    NumberEdit mLiftRedNumberTextControl;
    Slider mLiftGreenSlider;
    NumberEdit mLiftGreenNumberTextControl;
    Slider mLiftBlueSlider;
    NumberEdit mLiftBlueNumberTextControl;
    Slider mGammaRedSlider;
    NumberEdit mGammaRedNumberTextControl;
    Slider mGammaGreenSlider;
    NumberEdit mGammaGreenNumberTextControl;
    Slider mGammaBlueSlider;
    NumberEdit mGammaBlueNumberTextControl;
    Slider mGainRedSlider;
    NumberEdit mGainRedNumberTextControl;
    Slider mGainGreenSlider;
    NumberEdit mGainGreenNumberTextControl;
    Slider mGainBlueSlider;
    NumberEdit mGainBlueNumberTextControl;
    Popup mEnableRuvozaPopup;
    Button mCancelButton;
    Button mOkButton;
    boost::intrusive_ptr<moxui::controls::UI_StaticImage> mPreviewStaticControl;
    boost::intrusive_ptr<moxui::controls::UI_StaticText> mTimecodeStatic;
    CLIENTV3A::ImageProcessingSettings mCustomSettings{};
    bool mCustomSettingsFlag = false;
    Zpix** mPreviewFrame = nullptr;
    PreviewSubView* mPreviewSubView = nullptr;
    moxui::ui::UI_Node* mParent;
    tmInstance mTransmitInstance{};
    moxcore::threads::ExecutorPtr mTransmitExecutor;
    boost::shared_ptr<moxui::utility::KalamImageResourceCache> mImageCache;

private:
    // A plain pair: slider, number edit, the record's float and its limit triple (-1: the fixed
    // blend range).
    struct PlainPair {
        Slider TrevixSetupDialog::*slider;
        NumberEdit TrevixSetupDialog::*numberEdit;
        size_t recordOffset;
        int limit;
        bool wholeNumbers;  // Kelvin: its number edit shows the integer part
    };
    enum class Pair { Kelvin, Tint, Exposure, Saturation, Contrast, Brightness, Highlight, Shadow, FLUT, Blend };
    static const PlainPair& PlainPairOf(Pair pair);
    void PlainSliderChanged(Pair pair);
    void PlainNumberChanged(Pair pair);
    // The record's float at an offset of the options record, and setting it.
    float RecordFloat(size_t offset);
    void SetRecordFloat(size_t offset, float value);
    // Binds and sets up a plain pair (Initialize).
    void BindPlainPair(Pair pair, const char* sliderID, const char* numberEditID,
                       void (TrevixSetupDialog::*sliderHandler)(ChangedMessage*),
                       void (TrevixSetupDialog::*numberHandler)(ChangedMessage*));
    // The range of a limit triple, a bad one replaced by the SDK's own.
    std::pair<float, float> RangeOf(int limit);
    // The scroll content's control of that kind and id (the invalid-type-conversion error otherwise).
    template <class Control>
    boost::intrusive_ptr<Control> ScrollControl(const char* id) const {
        MOX_INPUT_CONTRACT(mSubViewBuilder != NULL);
        return moxui::ui::UI_NodeBuilder::GetTypedControlForID<Control>(mSubViewBuilder->GetIDMap(), id);
    }
    // Binds a linked pair to each other and to the record sync.
    void BindLinkedPair(moxui::controls::UI_Slider& slider, moxui::controls::UI_HotTextNumber& edit,
                        const SyncFunction& sync);
    // The curve slider of a fixed index (0 shadows x ... 9 highlights y) and the record's curve.
    moxui::controls::UI_Slider* CurveSlider(int index) const;
    size_t SelectedCurveOffset() const;
    // Selects a popup item, the last one for a value past it.
    static void SelectClamped(moxui::controls::UI_Popup& popup, uint32_t value);
    // Fills a popup from a code list of the limits block (gamma curves or colour spaces).
    void InitCodeListPopup(moxui::controls::UI_Popup& popup, bool gamma);
    void CodeListPopupChanged(moxui::controls::UI_Popup& popup, bool gamma);
    void InitLayoutItemPopup(moxui::controls::UI_Popup& popup, uint32_t value);
    void LayoutItemPopupChanged(moxui::controls::UI_Popup& popup, size_t recordOffset);
    // Enables or disables the controls the board path does not honour.
    void EnableBoardUnsupportedControls(bool enable);
    // Closes the view with the button's own response (not 0 or 1), after saving the UI state.
    void CloseWithFlag(uint8_t cancelled);
    // The presets folder with a trailing separator, empty when there is none.
    moxcore::utility::UTF16String PresetsFolder() const;

    // Steps 1 and 2 of the teardown: the preview frame and the transmit instance.
    void GiveBackFrameAndTransmit();
};

// The transmit worker's task: decodes the pending frame at full size and delivers it to the host.
void TransmitVideoExternally(tmInstance* instance, const ExchangeRef& exchange, const moxcore::geom::RectT<int>& rect);

// The host's documents folder (with a trailing separator) and the UI-state file in it; both empty
// when the host names no documents folder.
void GetDOZUIStateDataFilePath(moxcore::utility::UTF16String& folder, moxcore::utility::UTF16String& path);

}  // namespace Dialog
