/*
 * Opens a clip and keeps what later calls need in one ClipState: the loaded clip, its status, the
 * sidecar path and two looks. LoadFrom fills that state, and the methods that use the clip or its
 * sidecar first require the status CLIP_LOADED. The camera look comes from the clip's metadata
 * alone; the open look is a copy of it with the sidecar's settings laid over it at load time.
 * Looks, HDR settings and XMP text can be saved to the sidecar, but saving does not refresh the
 * open look.
 */
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "api/ClipState.h"
#include "api/DmdPath.h"
#include "api/DmdSidecar.h"

namespace D3UZIR {

namespace {

// A code without a case of its own gets the default curve instead of an error, so a clip with an
// unlisted code still opens.
ImageGammaCurve PublicGammaOf(int32_t code) {
    switch (code) {
    case 1: return ImageGammaRec709;
    case 11: return ImageGammaDEDerove;
    case 30: return ImageGammaDOZuruFilm;
    case 34: return ImageGammaDEDerove2;
    default: return ImageGammaZERidaru;
    }
}

ImageColorSpace PublicColourSpaceOf(int32_t code) {
    switch (code) {
    case 3: return ImageColorRec709;
    case 9: return ImageColorCameraRGB;
    case 14: return ImageColorZERidoza;
    case 19: return ImageColorZERidoza2;
    default: return ImageColorZERidaru;
    }
}

}  // namespace

// Reads the look from the clip's metadata without touching the sidecar. Shadow and the luma curve
// are read only when the clip has them and otherwise keep the values a new ImageProcessingSettings
// starts with.
ImageProcessingSettings CameraLookOf(const DUROVAV::DozClip& clip) {
    ImageProcessingSettings look;
    look.Brightness = clip.GetItemAsFloat("brightness");
    look.Contrast = clip.GetItemAsFloat("contrast");
    look.ExposureCompensation = clip.GetItemAsFloat("exposure_compensation");
    look.GainBlue = clip.GetItemAsFloat("digital_gain_blue");
    look.GainGreen = clip.GetItemAsFloat("digital_gain_green");
    look.GainRed = clip.GetItemAsFloat("digital_gain_red");
    look.ISO = static_cast<int32_t>(clip.GetItemAsInt("iso"));
    look.Kelvin = clip.GetItemAsFloat("white_balance_kelvin");
    look.Tint = clip.GetItemAsFloat("white_balance_tint");
    look.Saturation =
        clip.ItemExists("saturation") ? clip.GetItemAsFloat("saturation") : ImageProcessingLimits::SaturationDefault;
    if (clip.ItemExists("shadow")) look.Shadow = clip.GetItemAsFloat("shadow");
    // This one item decides for all ten curve values. The metadata's "low" and "high" points
    // become the look's toe and knee.
    if (clip.ItemExists("user_curve_black_x")) {
        UserCurve& c = look.LumaCurve;
        c.BlackX = clip.GetItemAsFloat("user_curve_black_x");
        c.BlackY = clip.GetItemAsFloat("user_curve_black_y");
        c.ToeX = clip.GetItemAsFloat("user_curve_low_x");
        c.ToeY = clip.GetItemAsFloat("user_curve_low_y");
        c.MidX = clip.GetItemAsFloat("user_curve_mid_x");
        c.MidY = clip.GetItemAsFloat("user_curve_mid_y");
        c.KneeX = clip.GetItemAsFloat("user_curve_high_x");
        c.KneeY = clip.GetItemAsFloat("user_curve_high_y");
        c.WhiteX = clip.GetItemAsFloat("user_curve_white_x");
        c.WhiteY = clip.GetItemAsFloat("user_curve_white_y");
    }
    look.GammaCurve = PublicGammaOf(clip.DefaultGammaCode());
    look.ColorSpace = PublicColourSpaceOf(clip.DefaultColourSpaceCode());
    look.FLUT = clip.GetItemAsFloat("flut_control");
    return look;
}

// The allocation does not throw, so state_ can be null; that is why methods test it first and
// Status answers CLIP_INVALID_HANDLE.
Clip::Clip() : state_(new (std::nothrow) ClipState) {}

// A failed load is not reported from here; the caller has to ask Status.
Clip::Clip(const char* path) : Clip() { LoadFrom(path); }

Clip::~Clip() {
    if (!state_) return;
    state_->sidecarPath.reset();
    try {
        state_->clip.reset();
    } catch (...) {
    }
}

ClipOpenStatus Clip::LoadFrom(const char* path) {
    if (!state_) return CLIP_INVALID_HANDLE;
    // Closing first means a failed load leaves no clip open, not the previous one.
    Close();
    ClipState& s = *state_;
    try {
        std::shared_ptr<DUROVAV::DozClip> clip = DUROVAV::DOZ::Instance().LoadClip(path);
        if (!clip) {
            s.status = CLIP_LOAD_FAILED;
            return s.status;
        }
        s.edgeTimecode = clip->GetItemAsInt("user_timecode_preference") == 0;
        // Counts the channels set in the low four bits: a mask of 0x13 is cut to 0x3 and gives 2.
        s.audioChannelCount = static_cast<uint32_t>(std::popcount(clip->GetItemAsInt("channel_mask") & 0xFu));
        s.cameraLook = CameraLookOf(*clip);
        s.sidecarPath = DUROVAV::DmdPathForClip(path);
        // The sidecar's settings go over a copy of the camera look, which itself stays as the
        // metadata gave it. The result of the load is not looked at, so a false answer does not
        // stop the clip from opening.
        s.openLook = s.cameraLook;
        LoadDmdImageProcessingSettings(s.sidecarPath->c_str(), s.openLook);
        // The clip and the status are set last, once all the steps that can throw are done.
        s.clip = std::move(clip);
        s.status = CLIP_LOADED;
    } catch (...) {
        // The sidecar path may already be set when a later step throws, so it is cleared together
        // with the clip.
        s.clip.reset();
        s.sidecarPath.reset();
        s.status = CLIP_LOAD_FAILED;
    }
    return s.status;
}

ClipOpenStatus Clip::Status() const { return state_ ? state_->status : CLIP_INVALID_HANDLE; }

DUROVAV::DozClip* Clip::OpenClip() const { return Status() == CLIP_LOADED ? state_->clip.get() : nullptr; }

void Clip::Close() {
    if (!state_) return;
    state_->sidecarPath.reset();
    try {
        state_->clip.reset();
    } catch (...) {
    }
    state_->status = CLIP_NOT_LOADED;
}

// Only the file handles are closed; the clip stays loaded and the status does not change.
void Clip::CloseFileHandles() {
    if (DUROVAV::DozClip* clip = OpenClip()) clip->CloseFileHandles();
}

// ----------------------------------------------------------------------------------------------------
// Looks and the sidecar file.

namespace {

// The sidecar path of an open clip; null otherwise.
const char* SidecarOf(const Clip& clip, const std::optional<std::string>& path) {
    return clip.Status() == CLIP_LOADED && path ? path->c_str() : nullptr;
}

}  // namespace

bool Clip::CreateOrUpdateDmd(const ImageProcessingSettings& settings) {
    if (!state_) return false;
    const char* path = SidecarOf(*this, state_->sidecarPath);
    return path && SaveDmdImageProcessingSettings(path, settings);
}

// Saves the HDR choice, for clips whose hdr_mode is 2 only. The last argument of the save tells
// the modes apart: -1 stands for a blend, 0 or more for the single track to show.
// GetDmdHdrProcessingSettings reads the same numbers back.
bool Clip::CreateOrUpdateDmd(HdrMode mode, const HdrProcessingSettings& settings, uint64_t track) {
    if (!state_) return false;
    const char* path = SidecarOf(*this, state_->sidecarPath);
    if (!path || MetadataItemAsInt("hdr_mode") != 2) return false;
    switch (mode) {
    case HDR_MODE_BLEND:
        if (settings.BlendType != HDRx_MAGIC_MOTION && settings.BlendType != HDRx_SIMPLE_BLEND) return false;
        // Written as a negated range so that NaN is refused too.
        if (!(settings.Bias >= -1.0f && settings.Bias <= 1.0f)) return false;
        return SaveDmdHdrProcessingSettings(path, settings, -1);
    case HDR_MODE_SINGLE_TRACK:
        if (track >= VideoTrackCount()) return false;
        return SaveDmdHdrProcessingSettings(path, settings, static_cast<int>(track));
    }
    return false;
}

HdrMode Clip::GetDmdHdrProcessingSettings(HdrProcessingSettings& settings, uint64_t& track) const {
    const char* path = state_ ? SidecarOf(*this, state_->sidecarPath) : nullptr;
    // With no open clip the answer is -2, which ends as single track 0, like any answer other than
    // -1, 0 and 1. For a blend, track is left untouched.
    const int answer = path ? LoadDmdHdrProcessingSettings(path, settings) : -2;
    if (answer == -1) return HDR_MODE_BLEND;
    track = answer == 0 || answer == 1 ? static_cast<uint64_t>(answer) : 0;
    return HDR_MODE_SINGLE_TRACK;
}

bool Clip::CreateOrUpdateDmd(const char* xmp) {
    if (!state_ || !xmp || !*xmp) return false;
    const char* path = SidecarOf(*this, state_->sidecarPath);
    return path && SaveDmdUserData(path, "XMP", xmp);
}

bool Clip::GetDmdXmp(std::string& xmp) const {
    const char* path = state_ ? SidecarOf(*this, state_->sidecarPath) : nullptr;
    return path && LoadDmdUserData(path, "XMP", xmp);
}

// Reads the sidecar anew on each call, so it shows settings saved since the clip was opened. The
// work is done on a copy, and the caller's settings stay untouched when no clip is loaded.
void Clip::GetDefaultImageProcessingSettings(ImageProcessingSettings& settings) const {
    if (Status() != CLIP_LOADED) return;
    ImageProcessingSettings look = state_->cameraLook;
    if (state_->sidecarPath) LoadDmdImageProcessingSettings(state_->sidecarPath->c_str(), look);
    settings = look;
}

void Clip::GetClipImageProcessingSettings(ImageProcessingSettings& settings) const {
    if (Status() == CLIP_LOADED) settings = state_->cameraLook;
}

// Gives the look as it was at load time; settings saved to the sidecar afterwards do not appear
// here.
void Clip::GetCachedImageProcessingSettings(ImageProcessingSettings& settings) const {
    if (Status() == CLIP_LOADED) settings = state_->openLook;
}

}  // namespace D3UZIR

namespace DUROVAV {

// Returns a share in the clip, so the caller can go on using it after the Clip object is closed or
// destroyed.
std::shared_ptr<DozClip> ClipAccess::InternalClip(const D3UZIR::Clip& clip) {
    if (clip.Status() != D3UZIR::CLIP_LOADED) return nullptr;
    return clip.state_->clip;
}

}  // namespace DUROVAV
