// The dialog's initialisation: builds the scroll area, finds the controls and places the sub-views.
#include <string>

#include <boost/make_shared.hpp>

#include "Dialog/TrevixSetupDialog.h"
#include "DialogState.h"
#include "moxcore/utility/Module.h"
#include "moxui/ui/Messages.h"
#include "moxui/ui/NodeBuilder.h"

namespace Dialog {

using moxcore::utility::NonOptionalDynamicCast;
using moxui::controls::UI_Popup;
using moxui::controls::UI_RadioGroup;
using moxui::ui::UI_Container;
using moxui::ui::UI_Node;
using moxui::ui::UI_NodeBuilder;

namespace {

// The container that holds a node.
UI_Container* ParentOf(UI_Node* node) {
    auto* parent = node ? dynamic_cast<UI_Container*>(node->UI_GetParentNode()) : nullptr;
    MOX_INPUT_CONTRACT(parent != NULL);
    return parent;
}

}  // namespace

void TrevixSetupDialog::Initialize() {
    // 1. The dialog's view.
    UI_Node* dialog = GetView();
    MOX_INPUT_CONTRACT(dialog != NULL);

    // 2. The scroll area's layout.
    std::vector<char> contentBytes;
    moxcore::utility::GetBinaryFromModule(moxcore::utility::OS_GetCurrentModule(kModuleName.c_str()),
                                          kScrollViewContentID, moxcore::utility::AsciiToUTF16("xml"), contentBytes);

    // 3. The Custom look starts as the record's.
    const TrevixClient::ImportOptions_V10& options = mDataExchange->mOptions;
    mCustomSettings = options.ImageProcessing;
    mCustomSettingsFlag = options.CustomLook != 0;

    // 4. The placeholder that the scroll view replaces.
    auto* placeholder = NonOptionalDynamicCast<moxui::ui::UI_SubView*>(GetUINodePtr(std::string("scrollAreaSubViewID"), true));
    MOX_INPUT_CONTRACT(placeholder != NULL);
    UI_Container* scrollParent = ParentOf(placeholder);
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
    scrollParent->ChildInsert(static_cast<std::size_t>(saveDMD->UI_GetIndex() + 1), mScrollView);
    mScrollView->UI_SetLocalRectF(scrollRect);
    mScrollView->UI_Show(true);

    // 10. The white-point button.
    mWhitePointButton = UI_NodeBuilder::GetTypedControlForID<moxui::controls::UI_PictureButton>(ids, "setWhitePointButton");
    MOX_INPUT_CONTRACT(mWhitePointButton != NULL);
    mWhitePointButton->SetImageSupplyFunction(
        moxui::ui::BindConstMessageFunction(this, &TrevixSetupDialog::GetEyedropperImage));
    mWhitePointButton->NotifyWhenChanged(moxui::ui::BindConstMessageFunction(this, &TrevixSetupDialog::WhitePointButtonChanged));
    mWhitePointButton->SetSpringLoaded(false);
    mWhitePointButton->SetDisplayBorderAlways(true);

    // 15. The first stacking of the sections.
    UI_SectionViewChanged(nullptr);
    mScrollView->Update();

    // A view placed over a placeholder of the main layout: its rectangle, appended to its parent,
    // enabled and shown.
    const auto placeOver = [this](const boost::intrusive_ptr<UI_Node>& view, const std::string& id) {
        UI_Node* spot = GetUINodePtr(id, true);
        MOX_INPUT_CONTRACT(spot != NULL);
        view->UI_SetLocalRectF(spot->UI_GetLocalRectF(true));
        ParentOf(spot)->ChildPushBack(view);
        view->UI_SetDisabled(false);
        view->UI_Show(true);
    };

    // 16. The curve editor.
    const boost::intrusive_ptr<CurveEditorView> curveEditor(new CurveEditorView(mDataExchange));
    mCurveEditorView = curveEditor.get();
    mCurveEditorView->UI_SetNodeID(moxui::MakeU8("kCurveEditorView"));
    mCurveEditorView->SetActiveCurveChannel(0);
    placeOver(curveEditor, "kCurveEditorSubViewID");
    const auto channelPopup = UI_NodeBuilder::GetTypedControlForID<UI_Popup>(ids, "kColorChannelPopupID");
    channelPopup->SetValue(0);
    mCurveEditorRadioGroup = NonOptionalDynamicCast<UI_RadioGroup*>(GetUINodePtr(std::string("kCurveEditorRadioGroupID"), true));
    MOX_INPUT_CONTRACT(mCurveEditorRadioGroup != NULL);
    mCurveEditorRadioGroup->SetIndex(channelPopup->GetValue());

    // 22. The histograms: four with fixed channels in the large layout, one on its radio group else.
    const auto histogram = [&](const std::string& suffix, int index, bool showRadioGroup) {
        auto* radio = NonOptionalDynamicCast<UI_RadioGroup*>(GetUINodePtr("histogramRadioGroup" + suffix, true));
        MOX_INPUT_CONTRACT(radio != NULL);
        radio->SetIndex(index);
        radio->UI_Show(showRadioGroup);
        const boost::intrusive_ptr<HistogramView> view(new HistogramView(radio));
        view->UI_SetNodeID(moxui::MakeU8("kHistogramView" + suffix));
        placeOver(view, "kHistogramAreaSubViewID" + suffix);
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

    // 24. The preview sub-view over the "preview" image, with the eyedropper's mouse function.
    mPreviewStaticControl =
        NonOptionalDynamicCast<moxui::controls::UI_StaticImage*>(GetUINodePtr(std::string("preview"), true));
    MOX_INPUT_CONTRACT(mPreviewStaticControl != NULL);
    const moxcore::geom::RectT<float> previewRect = mPreviewStaticControl->UI_GetLocalRectF(true);
    const boost::intrusive_ptr<PreviewSubView> preview(new PreviewSubView(previewRect));
    mPreviewSubView = preview.get();
    mPreviewSubView->UI_SetNodeID(moxui::MakeU8("kPreviewSubView"));
    mPreviewSubView->UI_SetLocalRectF(previewRect);
    ParentOf(mPreviewStaticControl.get())->ChildPushBack(preview);
    mPreviewSubView->UI_SetCustomMouseEventFunction(boost::make_shared<moxui::ui::CustomMouseEventFunction>(
        [this](UI_Node* node, const moxui::ui::MouseEvent& event, bool& handled) {
            return CustomMouseEventFunction(node, event, handled);
        }));
    mPreviewSubView->UI_SetDisabled(false);
    mPreviewSubView->UI_SetLocalRectF(previewRect);
    mPreviewSubView->UI_Show(true);
}

}  // namespace Dialog
