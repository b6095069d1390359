/*
 * Turns a public decode request into the internal target that the decode works from. Small tables
 * map public codes to internal ones, and lookup functions refuse a code outside its table. The
 * check runs in stages: buffer, pixel type, mode, sizes, colour codes, then the optional look. It
 * builds its results in locals and hands them over only at the end, so a refused request leaves
 * the target and the override slot as they were.
 */
#include "api/DecodeRequest.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace DUROVAV {

namespace {

// One decode mode and the number of times it halves each side of the clip.
struct DecodeModeInfo {
    uint32_t code;
    uint32_t shift;
};

constexpr DecodeModeInfo kDecodeModes[] = {
    {D3UZIR::DECODE_FULL_RES_PREMIUM, 0}, {D3UZIR::DECODE_HALF_RES_PREMIUM, 1}, {D3UZIR::DECODE_HALF_RES_GOOD, 1},
    {D3UZIR::DECODE_QUARTER_RES_GOOD, 2}, {D3UZIR::DECODE_EIGHTH_RES_GOOD, 3},  {D3UZIR::DECODE_SIXTEENTH_RES_GOOD, 4},
};

// Indexed by the public code.
constexpr int32_t kGammaCodes[] = {-1, 1, 8, 7, 5, 4, 6, 11, 2, 30, 34};
// Also indexed by the public code, so the order of the entries is part of the mapping: public code
// 2 gives 11.
constexpr int32_t kColourSpaceCodes[] = {9, 3, 11, 14, 1, 2, 19};

// OLPF compensation 0..3 to sharpen codes.
constexpr uint32_t kSharpenCodes[] = {0, 1, 3, 5};

constexpr uint32_t kMaxDetail = 2;
constexpr uint32_t kMaxDenoise = 6;

}  // namespace

// Linear search, since the public mode codes need not be consecutive. On failure shift keeps its
// old value.
bool DecodeModeShift(uint32_t mode, uint32_t& shift) {
    for (const DecodeModeInfo& info : kDecodeModes) {
        if (info.code == mode) {
            shift = info.shift;
            return true;
        }
    }
    return false;
}

// The range check comes before the indexing. Public code 3 gives 7, while code 0 succeeds and
// gives -1, so success does not mean a positive code.
bool InternalGammaCode(uint32_t gammaCurve, int32_t& code) {
    if (gammaCurve >= std::size(kGammaCodes)) return false;
    code = kGammaCodes[gammaCurve];
    return true;
}

bool InternalColourSpaceCode(uint32_t colourSpace, int32_t& code) {
    if (colourSpace >= std::size(kColourSpaceCodes)) return false;
    code = kColourSpaceCodes[colourSpace];
    return true;
}

}  // namespace DUROVAV

namespace D3UZIR {

namespace {

using DUROVAV::BufferImageOverride;

// Copies without checking anything, so the caller must clamp the look first.
void CopyLook(const ImageProcessingSettings& look, BufferImageOverride& o) {
    o.kelvin = look.Kelvin;
    o.tint = look.Tint;
    o.exposure = look.ExposureCompensation;
    o.redGain = look.GainRed;
    o.greenGain = look.GainGreen;
    o.blueGain = look.GainBlue;
    o.saturation = look.Saturation;
    o.contrast = look.Contrast;
    o.brightness = look.Brightness;
    o.drx = look.DRX;
    o.iso = look.ISO;
    o.lumaCurve = look.LumaCurve;
    o.redCurve = look.RedCurve;
    o.greenCurve = look.GreenCurve;
    o.blueCurve = look.BlueCurve;
    o.shadow = look.Shadow;
    o.flut = look.FLUT;
    o.lggRed = look.LggRed;
    o.lggGreen = look.LggGreen;
    o.lggBlue = look.LggBlue;
}

}  // namespace

DecodeResult CheckAndTransferSettings(const VideoDecodeJob& job, uint64_t clipWidth, uint64_t clipHeight,
                                      ImageGammaCurve defaultGamma, ImageColorSpace defaultColourSpace,
                                      DUROVAV::OutputJob& target, std::unique_ptr<BufferImageOverride>* overrideSlot,
                                      ColorVersion version) {
    // An occupied slot is refused, so an override from an earlier call is not replaced.
    if (!overrideSlot || *overrideSlot) return DSRequestInvalid;
    // The buffer must start on a 16-byte boundary: an address ending in hex 10 passes, one ending
    // in 18 does not.
    if (!job.OutputBuffer || reinterpret_cast<uintptr_t>(job.OutputBuffer) % 16 != 0) return DSOutputBufferInvalid;

    DUROVAV::OutputJob out;
    // ColorVersion1 gives 2, ColorVersion2 gives 3 and any other value 0; the half-float case
    // below may still replace it.
    out.colourScienceVersion = version == ColorVersion1 ? 2 : (version == ColorVersion2 ? 3 : 0);

    const DUROVAV::PixelType type = DUROVAV::InternalPixelType(job.PixelType);
    if (!DUROVAV::HasLayout(type)) return DSRequestInvalid;
    out.pixelType = type;

    uint32_t shift = 0;
    if (!DUROVAV::DecodeModeShift(job.Mode, shift)) return DSRequestInvalid;
    // The shift rounds down: a clip width of 4097 at half resolution gives 2048.
    const uint64_t width = clipWidth >> shift;
    const uint64_t height = clipHeight >> shift;
    out.buffer = job.OutputBuffer;
    out.rowBytes = job.RowBytes;
    out.layerMode = 0;

    // The bytes the decode writes into each row (the width held where no product can overflow; clip widths
    // are 32-bit anyway), and into the whole buffer.
    if (job.RowBytes < DUROVAV::RowBytesOf(type, std::min<uint64_t>(width, UINT32_MAX))) return DSInvalidRowBytes;
    if (job.OutputBufferSize < DUROVAV::OutputBytesOf(type, job.RowBytes, height)) return DSOutputBufferInvalid;
    // Clip sizes are 32-bit. An empty target passes: the decode refuses it (6) without writing.
    out.width = static_cast<uint32_t>(width);
    out.height = static_cast<uint32_t>(height);

    ImageProcessingSettings* look = job.ImageProcessing;
    // A negative code becomes a very large unsigned number here, so the single upper-bound check
    // in the lookup refuses it too.
    const uint32_t gamma = static_cast<uint32_t>(look ? look->GammaCurve : defaultGamma);
    const uint32_t colourSpace = static_cast<uint32_t>(look ? look->ColorSpace : defaultColourSpace);
    if (!DUROVAV::InternalGammaCode(gamma, out.gammaCode)) return DSRequestInvalid;
    out.applyColour = 1;
    if (!DUROVAV::InternalColourSpaceCode(colourSpace, out.colourSpaceCode)) return DSRequestInvalid;

    std::unique_ptr<BufferImageOverride> override;
    if (look) {
        // Clamps the caller's own settings, and the copies below must follow it to pick up the
        // clamped values. A refusal further down still leaves the caller's look clamped.
        look->CheckBounds();
        out.pdlogBlackPoint = look->CustomPDLogBlackPoint;
        out.pdlogWhitePoint = look->CustomPDLogWhitePoint;
        out.pdlogGamma = look->CustomPDLogGamma;
        const uint32_t detail = static_cast<uint32_t>(look->Detail);
        const uint32_t olpf = static_cast<uint32_t>(look->OLPFCompensation);
        const uint32_t denoise = static_cast<uint32_t>(look->Denoise);
        if (detail > DUROVAV::kMaxDetail) return DSRequestInvalid;
        out.detail = detail;
        // The compensation is an index, not the sharpen code itself: 2 becomes 3, and 4 is
        // refused.
        if (olpf >= std::size(DUROVAV::kSharpenCodes)) return DSRequestInvalid;
        out.sharpen = DUROVAV::kSharpenCodes[olpf];
        if (denoise > DUROVAV::kMaxDenoise) return DSRequestInvalid;
        out.denoise = denoise;

        // The local pointer owns the override until the end. The nothrow form turns a failed
        // allocation into a result code instead of an exception.
        override.reset(new (std::nothrow) BufferImageOverride{});
        if (!override) return DSOutOfMemory;
        CopyLook(*look, *override);
    } else {
        out.pdlogBlackPoint = ImageProcessingLimits::CustomPDLogBlackPointDefault;
        out.pdlogWhitePoint = ImageProcessingLimits::CustomPDLogWhitePointDefault;
        out.pdlogGamma = ImageProcessingLimits::CustomPDLogGammaDefault;
        out.denoise = 0;
        out.detail = 2;
        out.sharpen = 0;
    }

    // This pixel type replaces whatever gamma and colour science were chosen above, so it must
    // stay after them. The requested gamma code still has to pass its lookup.
    if (job.PixelType == PixelType_HalfFloat_RGB_Interleaved) {
        out.gammaCode = DUROVAV::kGammaLinearHalfFloat;
        out.colourScienceVersion = 3;
    }

    // Nothing can fail from here on, so the target and the slot change together.
    target = out;
    *overrideSlot = std::move(override);
    return DSDecodeOK;
}

}  // namespace D3UZIR
