/*
 * Handles the dialog's teardown, its close result, its images, the stacking of its sections and
 * the white-point pick mode. The pick button only toggles mWhitePointActive; the next event to
 * reach CustomMouseEventFunction starts a MouseCapture, which takes input until a left press,
 * Space or Escape disarms it. A press inside the image goes on to PickWhitePoint. The capture
 * refers to the dialog by plain pointer, which is why teardown begins by ending it.
 */
#include "Dialog/TrevixSetupDialog.h"

#include <exception>

#include <boost/make_shared.hpp>

#include "DialogState.h"
#include "moxcore/utility/Module.h"
#include "moxui/ui/NodeBuilder.h"

namespace Dialog {

using moxui::controls::kButtonOff;
using moxui::controls::kButtonOn;
using moxui::ui::UI_NodeManager;

TrevixSetupDialog::TrevixSetupDialog(const moxcore::utility::UTF16String& dialogID,
                                     const moxui::kalam::SupplierInterface* supplier, moxui::ui::UI_Node* parent,
                                     const ExchangeRef& exchange, bool large)
    : UI_Plome(dialogID, supplier, parent), mDataExchange(exchange), mLargeLayout(large), mParent(parent) {}

// Destructors are noexcept by default, so without noexcept(false) the rethrow below would end the
// program.
TrevixSetupDialog::~TrevixSetupDialog() noexcept(false) {
    try {
        GiveBackFrameAndTransmit();
    } catch (...) {
        // The members go either way; the exception leaves unless another one is already on its way.
        if (std::uncaught_exceptions() == 0) throw;
    }
}

void TrevixSetupDialog::GiveBackFrameAndTransmit() {
    // A pick capture holds a plain pointer to this dialog: it ends first.
    UI_NodeManager* manager = UI_NodeManager::Get(false);
    // The cast gives null for no capture or one of another type, and the dialog test leaves alone
    // a capture that belongs to a different dialog.
    if (auto* capture = dynamic_cast<MouseCapture*>(manager->GetActiveCapture());
        capture && capture->GetDialog() == this) {
        manager->EndInputCapture(false);
    }
    if (mPreviewFrame) {
        if (const VelsZpixSuite1* suite = Zul::ZpixSuite::Get()) suite->Dispose(mPreviewFrame);
        mPreviewFrame = nullptr;
    }
    if (mTransmitExecutor) {
        {
            // The frame number is reset under the lock, which is released before Wait so that a
            // job needing the same lock can still finish. Unregistering comes after Wait, when no
            // job is left to use the instance.
            KLN::CriticalSectionLock lock(sTransmitCriticalSection);
            sTransmitFrameNumber = -1;
        }
        mTransmitExecutor->Wait();
        if (const OstrelTransmitInvocationSuite1* suite = TransmitInvocationSuite::Get()) {
            suite->Unregister(&mTransmitInstance);
        }
    }
}

// Does nothing unless the view is a UI_PlomeDialog, so it has to run once the view exists. The
// callback captures this and must not be called after the dialog is gone.
void TrevixSetupDialog::SetupPostCloseCallback() {
    auto* dialog = dynamic_cast<moxplome::UI_PlomeDialog*>(GetView());
    if (!dialog) return;
    dialog->SetOnHandlePostClosedFnx(boost::make_shared<moxplome::UI_PlomeDialog::PostClosedFunction>(
        [this](moxui::ui::UI_DialogViewContainer::Response& response) { return OnHandlePostClose(response); }));
}

// Stores the outcome in the shared exchange, where it outlasts this dialog's own members. Only OK
// returns true; a response other than OK or Cancel leaves mCancelled as it was.
bool TrevixSetupDialog::OnHandlePostClose(moxui::ui::UI_DialogViewContainer::Response& response) {
    if (response == moxui::ui::UI_DialogViewContainer::kResponseOK) {
        mDataExchange->mCancelled = 0;
        return true;
    }
    if (response == moxui::ui::UI_DialogViewContainer::kResponseCancel) mDataExchange->mCancelled = 1;
    return false;
}

// Created on first use and then shared by later calls.
boost::shared_ptr<moxui::utility::KalamImageResourceCache> TrevixSetupDialog::GetKalamImageCache() {
    if (!mImageCache) mImageCache.reset(new moxui::utility::KalamImageResourceCache());
    return mImageCache;
}

// Looks in the cache first and otherwise decodes the PNG resource from the module and caches it. A
// missing resource returns null without caching anything, so the next call searches again.
boost::intrusive_ptr<moxui::kalam::ImageInterface> TrevixSetupDialog::GetBitmapImageFromResources(
    boost::shared_ptr<moxui::utility::KalamImageResourceCache> cache, const moxcore::utility::UTF8String& name) {
    const moxui::kalam::SupplierInterface* supplier = GetDrawSupplier();
    if (auto image = cache->FindImage(supplier, name, moxui::kalam::kImageFileTypePNG)) return image;
    const moxcore::utility::OSModuleRef module = moxcore::utility::OS_GetCurrentModule(kModuleName.c_str());
    std::vector<char> bytes;
    if (!moxcore::utility::GetBinaryFromModule(module, moxcore::utility::UTF8to16(name),
                                               moxcore::utility::AsciiToUTF16("png"), bytes)) {
        return nullptr;
    }
    const moxui::kalam::FileImageP file(supplier, moxui::kalam::kImageFileTypePNG, bytes.data(), bytes.size());
    boost::intrusive_ptr<moxui::kalam::ImageInterface> image = file.Get();
    cache->CacheImage(supplier, name, moxui::kalam::kImageFileTypePNG, image);
    return image;
}

void TrevixSetupDialog::GetEyedropperImage(moxui::controls::UI_PictureSupplyMessage* message) {
    const boost::shared_ptr<moxui::utility::KalamImageResourceCache> cache = GetKalamImageCache();
    const boost::intrusive_ptr<moxui::kalam::ImageInterface> image =
        GetBitmapImageFromResources(cache, moxui::MakeU8("Eyedropper"));
    message->SetImage(image.get());
}

// A toggle: pressing the button again before a capture starts calls the pick off.
void TrevixSetupDialog::WhitePointButtonChanged(moxui::controls::UI_ControlChangedMessage*) {
    mWhitePointActive = !mWhitePointActive;
}

bool TrevixSetupDialog::CustomMouseEventFunction(moxui::ui::UI_Node*, const moxui::ui::MouseEvent& event,
                                                 bool& handled) {
    if (!mWhitePointActive) return false;
    if (mWhitePointButton) mWhitePointButton->SetValue(kButtonOn);
    // The capture is built from a press event, whatever kind of event arrived, so a new one is
    // made with the same button, position and modifiers.
    const moxui::ui::MouseEvent initial(moxui::ui::MouseEvent::kPress, event.GetButton(), event.GetClickCount(),
                                        event.GetPosition(), event.GetModKey(), event.GetOSEvent(), 0, 1, 0.0f, 0.0f);
    boost::intrusive_ptr<moxui::ui::UI_Node> node(mPreviewSubView);
    boost::intrusive_ptr<moxui::ui::InputCapture> capture(new MouseCapture(this, node, initial));
    node.reset();
    UI_NodeManager::Get(false)->BeginInputCapture(capture);
    capture.reset();
    handled = true;
    return true;
}

// Needs mSubViewBuilder to be built already. The order of kSectionViewIDs becomes the order of
// mSectionViews, and with it the order in which the sections are stacked. All sections share one
// callback.
void TrevixSetupDialog::SetupCallbacksForSectionViews() {
    const auto callback = boost::make_shared<moxui::controls::SectionStateFunction>(
        [this](boost::intrusive_ptr<moxui::controls::UI_SectionView> section) { UI_SectionViewChanged(section); });
    for (const char* id : kSectionViewIDs) {
        auto section = moxui::ui::UI_NodeBuilder::GetTypedControlForID<moxui::controls::UI_SectionView>(
            mSubViewBuilder->GetIDMap(), id);
        mSectionViews.push_back(section);
        section->AddOpenedStateChangedCallback(callback);
    }
}

// Restacks all sections whichever one changed, as opening one moves those below it. With an open
// section 100 high and then a closed one with a header of 20, they start at 4 and 108, and the
// content height is 132.
void TrevixSetupDialog::UI_SectionViewChanged(boost::intrusive_ptr<moxui::controls::UI_SectionView>) {
    MOX_INPUT_CONTRACT(mScrollView != NULL);
    const float viewable = mScrollView->GetViewableRectF().width;
    const float width = viewable < 0.0f ? 0.0f : viewable;
    float y = 4.0f;
    for (const auto& section : mSectionViews) {
        moxcore::geom::RectT<float> r = section->UI_GetLocalRectF(true);
        const float h = section->GetOpened() ? section->UI_GetLocalRectF(false).height : section->GetHeaderHeight();
        r.y = y;
        section->UI_SetLocalRectF(r);
        y = y + (h + 4.0f);
    }
    mScrollView->SetContentRectF({0.0f, 0.0f, width, y});
    mScrollView->Update();
}

TrevixSetupDialog::MouseCapture::MouseCapture(TrevixSetupDialog* dialog, boost::intrusive_ptr<moxui::ui::UI_Node> node,
                                              const moxui::ui::MouseEvent& event)
    : InputCapture(std::move(node), event), mDialog(dialog) {}

TrevixSetupDialog::MouseCapture::~MouseCapture() = default;

// Switches the pick mode off as a whole: capture, button and flag go together, so the button can't
// stay on with no capture behind it.
void TrevixSetupDialog::MouseCapture::Disarm() {
    UI_NodeManager::Get(false)->EndInputCapture(false);
    if (mDialog->mWhitePointButton) mDialog->mWhitePointButton->SetValue(kButtonOff);
    mDialog->mWhitePointActive = false;
}

bool TrevixSetupDialog::MouseCapture::DoMouseEvent(const moxui::ui::MouseEvent& event) {
    TrevixSetupDialog* dialog = mDialog;
    // Worked out before Disarm, which ends the capture and clears mWhitePointActive.
    const bool inside = dialog->mPreviewSubView && dialog->mPreviewSubView->IsInsideImage(event.GetPosition());
    UI_NodeManager::Get(false)->GetResourceManager()->SetCursor(dialog->mWhitePointActive && inside ? 21 : 0);
    // Moves and other buttons are consumed without ending the mode.
    if (!event.IsLeftButtonSingleDown() || !dialog->mWhitePointActive) return true;
    Disarm();
    // Only a press inside the image picks; the capture is over either way.
    if (inside) dialog->PickWhitePoint(event.GetPosition());
    return true;
}

bool TrevixSetupDialog::MouseCapture::DoKeyboardEvent(const moxui::ui::KeyboardEvent& event) {
    // Space and Escape cancel without picking; other keys are consumed too, so they have no effect
    // elsewhere during a pick.
    if (event.GetType() == moxui::ui::KeyboardEvent::kKeyDown &&
        (event.GetOSCode() == moxui::ui::KeyboardEvent::kSpace ||
         event.GetOSCode() == moxui::ui::KeyboardEvent::kEscape)) {
        Disarm();
    }
    return true;
}

}  // namespace Dialog
