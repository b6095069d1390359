// Commands that act on the clip: the white-balance pick and Save DMD through a clip server, Reset to
// the clip's own look in process, and the camera-orientation checkbox.
#include <algorithm>
#include <cstring>
#include <memory>

#include "Mac/ClientIPC_Mac.h"
#include "D3UZIRClip.h"
#include "DOZDecodeQueue.h"
#include "DOZServerCommand.h"
#include "DOZUtils.h"
#include "Dialog/TrevixSetupDialog.h"
#include "DialogState.h"
#include "ImportOptions.h"
#include "Mac/ReplyReaders.h"
#include "color/NumericConvert.h"

namespace Dialog {

namespace {

using TrevixClient::ClientCommandStruct;

// A command about the exchange's clip: its path (read within its field) and file id in the
// parameters, and the look.
std::unique_ptr<ClientCommandStruct> ClipCommand(uint32_t code, const TrevixSetupDialogDataExchange& exchange) {
    std::unique_ptr<ClientCommandStruct> command = NewServerCommand(code);
    const std::string path = exchange.ClipPath();
    // Copies at most one byte less than the field holds, so a long path is cut and the last byte
    // stays as NewServerCommand left it.
    std::memcpy(command->Parameters.Path, path.data(), std::min(path.size(), sizeof command->Parameters.Path - 1));
    command->Parameters.FileID = exchange.mClipRecord.FileID;
    command->Parameters.ImageProcessing = exchange.mOptions.ImageProcessing;
    return command;
}

}  // namespace

// The look is written only when the caller passes a pointer and a reply is read; otherwise it
// keeps its old value. Callers should use it only after a true result.
bool TrevixSetupDialog::SendClipCommand(const ClientCommandStruct& command, CLIENTV3A::ImageProcessingSettings* look) {
    const TrevixSetupDialogDataExchange& exchange = *mDataExchange;
    try {
        return SendServerCommand(exchange.mClipRecord.FileID, ClipPathOf(exchange.mClipRecord), command,
                                 [&](const TrevixClient::DataReturnStruct& reply) {
                                     if (look) *look = ClientIPC::ReadOptions(reply).ImageProcessing;
                                 });
    } catch (const KLN::NullInterfaceException&) {
        return false;  // no decode queue: no server to ask
    }
}

// Expects a position inside the image, as MouseCapture has checked. That also guarantees a draw
// width and height above 0 for the divisions below.
void TrevixSetupDialog::PickWhitePoint(const moxcore::geom::PointT<float>& position) {
    TrevixSetupDialogDataExchange& exchange = *mDataExchange;
    const float w = static_cast<float>(mPreviewSubView->GetDrawWidth());
    const float h = static_cast<float>(mPreviewSubView->GetDrawHeight());
    const float x = static_cast<float>(mPreviewSubView->GetXOffset());
    const float y = static_cast<float>(mPreviewSubView->GetYOffset());
    const std::unique_ptr<ClientCommandStruct> command = ClipCommand(TrevixClient::kCommandWhiteBalancePick, exchange);
    // The slider value is cut to a whole frame number, so 12.9 asks for frame 12.
    command->Pick.FrameNumber = DUROVAV::TruncToInt<uint32_t>(mScrubSlider->GetValue());
    // The position is sent as a fraction of the drawn image, independent of the preview's size:
    // with height 225 at offset 37, y 82 gives 45 / 225 = 0.2.
    command->Pick.X = (position.x - x) / w;
    command->Pick.Y = (position.y - y) / h;
    CLIENTV3A::ImageProcessingSettings look{};
    // On failure the options and the display stay as they were. On success the look is stored
    // first, because the updates below are to show it.
    if (!SendClipCommand(*command, &look)) return;
    exchange.mOptions.ImageProcessing = look;
    UpdateUI();
    UpdatePreview();
    SettingChanged();
}

void TrevixSetupDialog::SaveDMDButtonChanged(ChangedMessage*) {
    const TrevixSetupDialogDataExchange& exchange = *mDataExchange;
    const std::unique_ptr<ClientCommandStruct> command = ClipCommand(TrevixClient::kCommandSaveLook, exchange);
    // This command also carries the whole clip record besides the path and look set by
    // ClipCommand. The null pointer below means no look is taken from the reply, so the options
    // don't change.
    std::memcpy(static_cast<void*>(&command->Clip), &exchange.mClipRecord, sizeof exchange.mClipRecord);
    SendClipCommand(*command, nullptr);
}

void TrevixSetupDialog::ResetButtonChanged(ChangedMessage*) {
    TrevixSetupDialogDataExchange& exchange = *mDataExchange;
    const D3UZIR::Clip clip(exchange.ClipPath().c_str());
    // A clip that can't be opened leaves look, preset name and popup untouched.
    if (clip.Status() != 0) return;
    D3UZIR::ImageProcessingSettings settings;
    clip.GetDefaultImageProcessingSettings(settings);
    const CLIENTV3A::ImageProcessingSettings look = DOZUtils::TranslateImageProcessingSettingsToClient(settings);
    exchange.mOptions.ImageProcessing = look;
    // The as-shot copy, preset name, popup and CustomLook flag are all set along with the look, so
    // that they describe the same state.
    exchange.mAsShotLook = look;
    SetPresetName(exchange.mOptions, kPresetAsShot);
    mPresetPopup->SetValue(kPresetItemAsShot);
    exchange.mOptions.CustomLook = 0;
    UpdateUI();
    UpdatePreview();
}

void TrevixSetupDialog::UseCameraOrientationChanged(ChangedMessage*) {
    const auto checkbox = ScrollControl<moxui::controls::UI_Checkbox>(kUseCameraOrientationCheckbox);
    // Any nonzero checkbox value is stored as 1, so the record holds just 0 or 1.
    mDataExchange->mOptions.UseCameraOrientation = checkbox->GetValue() != 0 ? 1 : 0;
    SettingChanged();
    UpdatePreview();
    UpdateUI();
}

}  // namespace Dialog
