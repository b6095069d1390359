#pragma once
// The source settings dialog: a layout-script dialog of the host's toolkit that edits one clip's
// options record inside its data exchange.

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include "DOZClip.h"
#include "Dialog/CurveEditorView.h"
#include "Dialog/HistogramView.h"
#include "Dialog/PreviewSubView.h"
#include "Dialog/SubViewBuilder.h"
#include "VelstraSDK/Suites.h"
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

    TrevixSetupDialog(const moxcore::utility::UTF16String& dialogID, const moxui::kalam::SupplierInterface* supplier,
                      moxui::ui::UI_Node* parent, const ExchangeRef& exchange, bool large);
    // Gives the last preview frame back, waits for the transmit worker and ends its instance, then
    // releases every member in the reverse of their order.
    ~TrevixSetupDialog() noexcept(false) override;

    void Initialize() override;
    void SetupPostCloseCallback() override;

    // Response 1 (OK) clears the exchange's cancelled flag, 0 (Cancel) sets it; true for 1.
    bool OnHandlePostClose(moxui::ui::UI_DialogViewContainer::Response& response);
    // The dialog's image cache, made on first use.
    boost::shared_ptr<moxui::utility::KalamImageResourceCache> GetKalamImageCache();
    // The bundle's "png" resource of that name through the cache; null when there is none.
    boost::intrusive_ptr<moxui::kalam::ImageInterface> GetBitmapImageFromResources(
        boost::shared_ptr<moxui::utility::KalamImageResourceCache> cache, const moxcore::utility::UTF8String& name);
    // The white-point button's picture: the bundle's "Eyedropper".
    void GetEyedropperImage(moxui::controls::UI_PictureSupplyMessage* message);
    void WhitePointButtonChanged(moxui::controls::UI_ControlChangedMessage* message);
    // While the eyedropper is armed, any mouse event over the preview begins the pick capture.
    bool CustomMouseEventFunction(moxui::ui::UI_Node* node, const moxui::ui::MouseEvent& event, bool& handled);
    void SetupCallbacksForSectionViews();
    // Stacks the sections from the top, closed ones by their header, and sizes the content.
    void UI_SectionViewChanged(boost::intrusive_ptr<moxui::controls::UI_SectionView> section);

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
    // Steps 1 and 2 of the teardown: the preview frame and the transmit instance.
    void GiveBackFrameAndTransmit();
};

}  // namespace Dialog
