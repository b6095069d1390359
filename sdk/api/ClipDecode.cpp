/*
 * Decodes frames into a caller's buffer, blends the two tracks of an HDRx clip into one picture,
 * and picks a white balance from a point in a frame. The frame decodes let
 * CheckAndTransferSettings turn the public job into an OutputJob and an override holding the look,
 * then hand both to DozClip. The HDRx decode does this once and runs the resulting job twice, once
 * per track, before it blends the two pictures with or without cached tables. The white-balance
 * pick builds its own job with a neutral look and averages a small window of samples.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "api/ClipState.h"
#include "color/ColorVersion.h"
#include "color/HDRxBlend.h"
#include "color/HighlightReconstruction.h"
#include "color/ImageProcessingSettingsInt.h"
#include "color/PayloadCaches.h"
#include "color/RenderPayloads.h"
#include "color/WhiteBalance.h"
#include "core/Buffer.h"
#include "decode/PixelType.h"

namespace D3UZIR {

namespace {

using DUROVAV::BufferImageOverride;
using DUROVAV::OutputJob;

// Versions other than 1 and 2 give 0. Both callers pass the result through ConformVersionClip,
// together with the clip's version field, before they use it.
int32_t InternalVersionOf(ColorVersion version) {
    return version == ColorVersion1 ? DUROVAV::kColorVersionLegacy
                                    : (version == ColorVersion2 ? DUROVAV::kColorVersion3 : 0);
}

bool IsPremium(const VideoDecodeJob& job) { return job.Mode == DECODE_HALF_RES_PREMIUM; }

}  // namespace

// Pixel types that are not listed have no blend form. The HDRx decode then refuses the request
// before it allocates or decodes anything, and output keeps its old value.
bool BlendOutputOf(uint32_t pixelType, DUROVAV::BlendOutput& output) {
    switch (pixelType) {
    case PixelType_HalfFloat_RGB_Interleaved: output = DUROVAV::BlendRGBHalfFloat; return true;
    case PixelType_16Bit_RGB_Interleaved: output = DUROVAV::BlendRGB16; return true;
    case PixelType_8Bit_BGR: output = DUROVAV::BlendBGR8; return true;
    case PixelType_8Bit_BGRA: output = DUROVAV::BlendBGRA8; return true;
    case PixelType_10Bit_DPX_RGB: output = DUROVAV::BlendDPX10; return true;
    case PixelType_12Bit_RGB_Packed: output = DUROVAV::Blend12Bit; return true;
    }
    return false;
}

namespace {

// Runs blend(out, A, X, width, height, output) so that the caller's rows (of the caller's layout) come out
// whole. The blends take the picture as one line of pixels, which suits every output but two: a layout of whole
// pairs (the 12-bit output) at an odd width (each row is blended alone, its last pixel dropped as the packers
// drop it), and the 8-bit BGR output of an odd pixel count, whose last pixel the blend leaves (it is blended
// alone).
template <typename Blend>
void BlendPicture(uint8_t* out, const uint16_t* A, const uint16_t* X, int32_t width, int32_t height,
                  DUROVAV::BlendOutput output, const DUROVAV::PixelLayout& layout, uint64_t tightRow, Blend&& blend) {
    if (layout.wholePairs && width % 2 != 0) {
        for (int32_t y = 0; y < height; ++y) {
            // Input rows keep their full odd width: at width 5, row 2 starts at sample 2 * 5 * 3 =
            // 30, although only 4 of its pixels are blended.
            const size_t in = size_t(y) * size_t(width) * 3;
            blend(reinterpret_cast<uint16_t*>(out + uint64_t(y) * tightRow), A + in, X + in, width - 1, 1, output);
        }
        return;
    }
    blend(reinterpret_cast<uint16_t*>(out), A, X, width, height, output);
    const uint64_t count = uint64_t(width) * uint64_t(height);
    if (output == DUROVAV::BlendBGR8 && count % 2 != 0) {
        // The same values as the four-byte form, whose first three bytes are B, G, R.
        const size_t last = size_t(count - 1);
        // The four-byte form needs four bytes to write to. Blending into this local and copying
        // three of them keeps the fourth from landing behind the caller's last pixel. In a 3 by 3
        // picture the pixel is number 8, and its input starts at sample 24.
        uint16_t pixel[2];
        blend(pixel, A + 3 * last, X + 3 * last, 1, 1, DUROVAV::BlendBGRA8);
        std::memcpy(out + layout.PixelBytes() * last, pixel, 3);
    }
}

// 16-byte aligned owned memory of at least `size` bytes; empty when it cannot be had.
std::unique_ptr<DUROVAV::Buffer> Allocate(uint64_t size) {
    // Rounds up to a multiple of 16, so 100 becomes 112. A size of 0 stays 0 and is refused below,
    // as is a size that does not fit the 32 bits Buffer is given.
    const uint64_t rounded = (size + 15) / 16 * 16;
    if (rounded == 0 || rounded > std::numeric_limits<uint32_t>::max()) return nullptr;
    auto buffer = std::make_unique<DUROVAV::Buffer>(static_cast<uint32_t>(rounded));
    if (!buffer->GetDataPointer()) return nullptr;
    return buffer;
}

void CopyCurve(const UserCurve& c, float* out) {
    // Points run from black to white, x before y; out must have room for ten floats.
    const float words[10] = {c.BlackX, c.BlackY, c.ToeX, c.ToeY, c.MidX, c.MidY, c.KneeX, c.KneeY, c.WhiteX, c.WhiteY};
    std::memcpy(out, words, sizeof words);
}

}  // namespace

// Fills the key with which HDRxPayloadCache is asked for blend tables. It joins the look, the
// clip's sensor data, the bias and the stops. It returns false when the look's gamma or colour
// space has no internal code, and the key may then be partly written and must not be used.
bool HdrTableLook(const ImageProcessingSettings& look, const DUROVAV::DozClip& clip, bool halfFloatOutput, float bias,
                  float stops, DUROVAV::ImageProcessingSettingsInt& key) {
    if (!DUROVAV::InternalGammaCode(static_cast<uint32_t>(look.GammaCurve), key.gamma) ||
        !DUROVAV::InternalColourSpaceCode(static_cast<uint32_t>(look.ColorSpace), key.colorSpace)) {
        return false;
    }
    bool colour = false;
    int32_t sensor = 0, versionField = 0;
    // BL returns the black level and also fills in the colour flag, the sensor and the version
    // field, so it has to run before the lines that use them.
    key.blackLevel = static_cast<int32_t>(clip.BL(colour, sensor, versionField));
    key.sensorCode = sensor;
    key.colorVersion = DUROVAV::ConformVersionClip(InternalVersionOf(look.ColorVersion), versionField);
    key.contrast = look.Contrast;
    key.brightness = look.Brightness;
    CopyCurve(look.LumaCurve, key.lumaCurve);
    CopyCurve(look.RedCurve, key.redCurve);
    CopyCurve(look.GreenCurve, key.greenCurve);
    CopyCurve(look.BlueCurve, key.blueCurve);
    key.drx = look.DRX;
    key.exposure = look.ExposureCompensation;
    key.gainRed = look.GainRed;
    key.gainGreen = look.GainGreen;
    key.gainBlue = look.GainBlue;
    key.iso = look.ISO;
    key.kelvin = look.Kelvin;
    key.tint = look.Tint;
    key.saturation = look.Saturation;
    key.pdlogBlack = look.CustomPDLogBlackPoint;
    key.pdlogWhite = look.CustomPDLogWhitePoint;
    key.pdlogGamma = look.CustomPDLogGamma;
    key.shadow = look.Shadow;
    key.flut = look.FLUT;
    const Lgg* lgg[3] = {&look.LggRed, &look.LggGreen, &look.LggBlue};
    // Nine values, channel by channel: lift, gamma, gain. Green's gain is at 3 * 1 + 2 = 5.
    for (int c = 0; c < 3; ++c) {
        key.lgg[3 * c] = lgg[c]->Lift;
        key.lgg[3 * c + 1] = lgg[c]->Gamma;
        key.lgg[3 * c + 2] = lgg[c]->Gain;
    }
    key.applyColor = 1;
    // Half-float output replaces the look's gamma and colour version. This has to come after both
    // were filled in above and before the version test below, which must see the final version.
    if (halfFloatOutput) {
        key.gamma = DUROVAV::kGammaLinearHalfFloat;
        key.colorVersion = DUROVAV::kColorVersion3;
    }
    // Below version 3, with the colour flag off, the look's ISO is turned into an exposure offset
    // and the key's ISO is fixed at 320. The exposure must be computed first, because the next
    // line overwrites the ISO it is computed from.
    if (key.colorVersion < 3 && !colour) {
        key.exposure += DUROVAV::TzISOtoExposure(320, key.iso);
        key.iso = 320;
    }
    key.hdrBias = bias;
    key.hdrStopsOver = stops;
    return true;
}

namespace {

// Holds an HDRx table payload from its cache.
class HdrTables {
public:
    // Takes one item from the cache for the lifetime of this object, and the destructor gives it
    // back. The cache may answer null, so Get has to be checked before use.
    explicit HdrTables(const DUROVAV::ImageProcessingSettingsInt& key)
        : payload_(DUROVAV::HDRxPayloadCache::Instance().GetItemFor(key)) {}
    ~HdrTables() {
        if (payload_) DUROVAV::HDRxPayloadCache::Instance().ReleaseItem(payload_);
    }
    // A copy would release the same cache item a second time.
    HdrTables(const HdrTables&) = delete;
    HdrTables& operator=(const HdrTables&) = delete;
    const DUROVAV::IPPointersHDR* Get() const { return payload_; }

private:
    DUROVAV::IPPointersHDR* payload_;
};

}  // namespace

// ----------------------------------------------------------------------------------------------------
// One-track decodes.

DecodeResult Clip::DecodeVideoFrame(uint64_t frame, const VideoDecodeJob& job) {
    // A job with HDR settings takes the two-track path, whatever else it asks for.
    if (job.HdrProcessing) return DecodeHDRxVideoFrame(frame, job);
    DUROVAV::DozClip* clip = OpenClip();
    if (!clip) return DSNoClipOpen;
    if (frame >= uint64_t(clip->GetNumberOfVideoFrames())) return DSOutOfRange;

    // The job is copied because its look pointer may be replaced below, and the caller's job is
    // const.
    VideoDecodeJob request = job;
    ImageProcessingSettings openLook;
    ColorVersion version = ColorVersion2;
    if (request.ImageProcessing) {
        version = request.ImageProcessing->ColorVersion;
    } else {
        // A private copy: the open look itself is never clamped.
        openLook = state_->openLook;
        request.ImageProcessing = &openLook;
    }
    OutputJob target;
    std::unique_ptr<BufferImageOverride> override;
    const DecodeResult checked =
        CheckAndTransferSettings(request, clip->GetWidth(), clip->GetHeight(), state_->cameraLook.GammaCurve,
                                 state_->cameraLook.ColorSpace, target, &override, version);
    if (checked != DSDecodeOK) return checked;
    // The first argument chooses the track: true decodes track A, false track X. The override is
    // owned here and stays alive until the decode returns.
    return clip->DecodeVideoFrame(true, frame, target, IsPremium(job), override.get());
}

// Track 0 is the ordinary decode, and HDR settings go there too, so the rest of this method deals
// with track 1 alone. That is why only this path has to check that the clip has a second track.
DecodeResult Clip::VideoTrackDecodeFrame(uint64_t track, uint64_t frame, const VideoDecodeJob& job) {
    if (track == 0 || job.HdrProcessing) return DecodeVideoFrame(frame, job);
    if (track > 1) return DSRequestInvalid;
    DUROVAV::DozClip* clip = OpenClip();
    if (!clip) return DSNoClipOpen;
    if (frame >= uint64_t(clip->GetNumberOfVideoFrames())) return DSOutOfRange;
    if (clip->GetItemAsInt("hdr_mode") != 2) return DSNotAnHDRxClip;

    // Without a look the X track renders with the camera metadata.
    const ColorVersion version = job.ImageProcessing ? job.ImageProcessing->ColorVersion : ColorVersion2;
    OutputJob target;
    std::unique_ptr<BufferImageOverride> override;
    const DecodeResult checked =
        CheckAndTransferSettings(job, clip->GetWidth(), clip->GetHeight(), state_->cameraLook.GammaCurve,
                                 state_->cameraLook.ColorSpace, target, &override, version);
    if (checked != DSDecodeOK) return checked;
    return clip->DecodeVideoFrame(false, frame, target, IsPremium(job), override.get());
}

// ----------------------------------------------------------------------------------------------------
// HDRx decodes: both tracks into 16-bit intermediates, then blended into the caller's buffer.

DecodeResult Clip::DecodeHDRxVideoFrame(uint64_t frame, const VideoDecodeJob& job) {
    DUROVAV::DozClip* clip = OpenClip();
    if (!clip) return DSNoClipOpen;
    HdrProcessingSettings* hdr = job.HdrProcessing;
    if (!hdr) return DSRequestInvalid;
    // The negated comparison also catches NaN, which becomes -1. The clamped value is written back
    // into the caller's settings, so a bias of 1.5 reads 1 after the call.
    if (!(hdr->Bias >= -1.0f)) {
        hdr->Bias = -1.0f;
    } else if (hdr->Bias > 1.0f) {
        hdr->Bias = 1.0f;
    }
    if (clip->GetItemAsInt("hdr_mode") != 2) return DSNotAnHDRxClip;
    DUROVAV::BlendOutput output = DUROVAV::BlendRGB16;
    if (!BlendOutputOf(job.PixelType, output)) return DSRequestInvalid;
    if (job.ImageProcessing && job.ImageProcessing->ColorVersion == ColorVersion1) return DSRequestInvalid;
    if (frame >= uint64_t(clip->GetNumberOfVideoFrames())) return DSOutOfRange;
    const float stops = clip->GetItemAsFloat("hdr_stops_over");
    // Written so that NaN is refused as well; 1.0 passes and 0.5 does not.
    if (!(stops > 0.99f)) return DSNoClipOpen;

    // Without a look from the caller, a private copy of the open look is used, so nothing done to
    // it during the decode reaches the clip's state.
    ImageProcessingSettings openLook;
    ImageProcessingSettings* look = job.ImageProcessing;
    if (!look) {
        openLook = state_->openLook;
        look = &openLook;
    }
    const ColorVersion version = look->ColorVersion;
    const bool tables = hdr->BlendType == HDRx_MAGIC_MOTION;
    const bool halfFloatOutput = job.PixelType == PixelType_HalfFloat_RGB_Interleaved;
    // The table blend takes half-float input whatever the output is; the simple blend needs it
    // only for half-float output and otherwise works on 16-bit samples.
    const uint32_t intermediateType =
        halfFloatOutput || tables ? PixelType_HalfFloat_RGB_Interleaved : PixelType_16Bit_RGB_Interleaved;

    // The caller's request, checked as given: buffer, row bytes, mode and the look's codes.
    DUROVAV::PixelType callerType = DUROVAV::PixelTypeNone;
    {
        // This check runs before any allocation, because the one further down may see only track
        // A's own buffer and would miss a fault in the caller's. Of the result only the internal
        // pixel type is kept, for the layout of the output rows.
        OutputJob callerTarget;
        std::unique_ptr<BufferImageOverride> unused;
        VideoDecodeJob caller = job;
        caller.ImageProcessing = look;
        caller.HdrProcessing = nullptr;
        const DecodeResult checked =
            CheckAndTransferSettings(caller, clip->GetWidth(), clip->GetHeight(), state_->cameraLook.GammaCurve,
                                     state_->cameraLook.ColorSpace, callerTarget, &unused, version);
        if (checked != DSDecodeOK) return checked;
        callerType = callerTarget.pixelType;
    }

    // The shift halves the size once per step: with a shift of 1, a width of 4096 becomes 2048.
    uint32_t shift = 0;
    DUROVAV::DecodeModeShift(job.Mode, shift);
    const uint64_t width = uint64_t(clip->GetWidth()) >> shift;
    const uint64_t height = uint64_t(clip->GetHeight()) >> shift;
    // The caller's rows as the decode writes them.
    const uint64_t tightRow = DUROVAV::RowBytesOf(callerType, width);
    const bool packedRows = job.RowBytes == tightRow;
    // Track A goes straight into the caller's buffer when the caller asked for the intermediate form itself
    // with packed rows; otherwise every picture has a buffer of its own.
    const bool direct = packedRows && job.PixelType == intermediateType;
    const uint64_t intermediateRow = DUROVAV::RowBytesOf(DUROVAV::InternalPixelType(intermediateType), width);
    const uint64_t intermediateSize = intermediateRow * height;

    std::unique_ptr<DUROVAV::Buffer> trackA;
    // A direct decode has packed rows, so whenever the rows are not packed trackA exists. The
    // blend and the row copy at the end rely on that.
    if (!direct) {
        trackA = Allocate(intermediateSize);
        if (!trackA) return DSOutOfMemory;
    }
    // The same request with its output side exchanged for the intermediate. The HDR settings are
    // cleared because each track is decoded as an ordinary picture.
    VideoDecodeJob intermediate = job;
    intermediate.PixelType = intermediateType;
    intermediate.OutputBuffer = direct ? job.OutputBuffer : trackA->GetDataPointer();
    intermediate.RowBytes = static_cast<uint32_t>(intermediateRow);
    intermediate.OutputBufferSize = static_cast<uint32_t>(direct ? job.OutputBufferSize : trackA->GetBufferSize());
    intermediate.ImageProcessing = look;
    intermediate.HdrProcessing = nullptr;

    OutputJob target;
    std::unique_ptr<BufferImageOverride> override;
    const DecodeResult checked =
        CheckAndTransferSettings(intermediate, clip->GetWidth(), clip->GetHeight(), state_->cameraLook.GammaCurve,
                                 state_->cameraLook.ColorSpace, target, &override, version);
    if (checked != DSDecodeOK) return checked;
    // The table blend gets the look's ISO, exposure and FLUT through the table key instead. Only
    // the override is changed here; the look keeps its values for HdrTableLook.
    if (tables) {
        override->iso = 800;
        override->exposure = 0.0f;
        override->flut = 0.0f;
    }

    DecodeResult decoded = clip->DecodeVideoFrame(true, frame, target, IsPremium(job), override.get());
    if (decoded != DSDecodeOK) return decoded;
    // Allocated only after track A has been decoded, so a failed first decode does not cost a
    // second picture's memory.
    std::unique_ptr<DUROVAV::Buffer> trackX = Allocate(intermediateSize);
    if (!trackX) return DSOutOfMemory;
    // Track A's address has to be saved before the next line points the shared job at track X's
    // buffer.
    const auto* pixelsA = static_cast<const uint16_t*>(target.buffer);
    target.buffer = trackX->GetDataPointer();
    decoded = clip->DecodeVideoFrame(false, frame, target, IsPremium(job), override.get());
    override.reset();
    if (decoded != DSDecodeOK) return decoded;
    const auto* pixelsX = reinterpret_cast<const uint16_t*>(trackX->GetDataPointer());

    // The blend writes packed rows: into the caller's buffer, or into track A's memory and then row by
    // row to the caller's row distance.
    uint8_t* blended = packedRows ? static_cast<uint8_t*>(job.OutputBuffer) : trackA->GetDataPointer();
    const auto w = static_cast<int32_t>(width);
    const auto h = static_cast<int32_t>(height);
    // The blend may write into the memory that track A is read from. An output form must therefore
    // take no more than the intermediate's six bytes per pixel, or it would overwrite samples that
    // are still to be read.
    const float bias = hdr->Bias;
    if (tables) {
        DUROVAV::ImageProcessingSettingsInt key;
        if (!HdrTableLook(*look, *clip, halfFloatOutput, bias, stops, key)) return DSRequestInvalid;
        // The holder must live until BlendPicture returns, since the blend reads the tables
        // through t.
        const HdrTables payload(key);
        const DUROVAV::IPPointersHDR* t = payload.Get();
        if (!t) return DSOutOfMemory;
        BlendPicture(blended, pixelsA, pixelsX, w, h, output, DUROVAV::LayoutOf(callerType), tightRow,
                     [&](uint16_t* out, const uint16_t* a, const uint16_t* x, int32_t bw, int32_t bh,
                         DUROVAV::BlendOutput form) {
                         DUROVAV::HDRxBlend(out, a, x, bw, bh, form, bias, t->blendCurve, t->blendTable,
                                            t->highlightTable, t->halfTo16Table, t->redTable, t->greenTable,
                                            t->blueTable);
                     });
    } else {
        BlendPicture(blended, pixelsA, pixelsX, w, h, output, DUROVAV::LayoutOf(callerType), tightRow,
                     [&](uint16_t* out, const uint16_t* a, const uint16_t* x, int32_t bw, int32_t bh,
                         DUROVAV::BlendOutput form) { DUROVAV::HDRxSimpleBlend(out, a, x, bw, bh, form, bias); });
    }
    if (!packedRows) {
        const uint8_t* from = blended;
        auto* to = static_cast<uint8_t*>(job.OutputBuffer);
        for (uint64_t row = 0; row < height; ++row) {
            // With a tight row of 5760 bytes and a row distance of 6000, row 2 moves from offset
            // 11520 to 12000. The caller's bytes between the rows are not written.
            std::memmove(to + row * job.RowBytes, from + row * tightRow, tightRow);
        }
    }
    return DSDecodeOK;
}

// ----------------------------------------------------------------------------------------------------
// White-balance picking.

DecodeResult Clip::GetWhitebalance(ImageProcessingSettings& settings, uint64_t frame, float x, float y) {
    // Decodes the frame at a quarter of its width and height, averages the samples around the
    // point (x, y), given as fractions of the picture, and lets WBPicker turn the averages into
    // Kelvin and tint. Of the caller's settings only the colour version is read, and only those
    // two results are written.
    DUROVAV::DozClip* clip = OpenClip();
    if (!clip) return DSNoClipOpen;
    if (frame >= uint64_t(clip->GetNumberOfVideoFrames())) return DSOutOfRange;
    // NaN fails the negated comparisons; a plain x < 0 would let it through to the conversion to
    // an integer below.
    if (!(x >= 0.0f) || x > 1.0f || !(y >= 0.0f) || y > 1.0f) return DSOutOfRange;
    const uint32_t w = clip->GetWidth() / 4;
    const uint32_t h = clip->GetHeight() / 4;
    // A picture without pixels has no window to average.
    if (w == 0 || h == 0) return DSOutOfRange;
    const uint64_t planeSamples = uint64_t(w) * h;
    const uint64_t rowBytes = DUROVAV::RowBytesOf(DUROVAV::PixelTypeRGBDegasPlanar, w);
    std::unique_ptr<DUROVAV::Buffer> buffer =
        Allocate(DUROVAV::OutputBytesOf(DUROVAV::PixelTypeRGBDegasPlanar, rowBytes, h) + 16);
    if (!buffer) return DSOutOfMemory;

    // The job is filled in by hand, without CheckAndTransferSettings, because nothing in it comes
    // from a caller's request except the colour version.
    OutputJob target;
    target.width = w;
    target.height = h;
    target.rowBytes = static_cast<uint32_t>(rowBytes);
    target.buffer = buffer->GetDataPointer();
    target.pixelType = DUROVAV::PixelTypeRGBDegasPlanar;
    target.layerMode = 0;
    target.detail = 2;
    target.denoise = 0;
    target.sharpen = 0;
    target.gammaCode = -1;
    target.colourSpaceCode = 9;
    target.applyColour = 0;
    // The science of the picker's conversion.
    target.colourScienceVersion = settings.ColorVersion == ColorVersion1 ? 2 : 3;

    // Unit gains, straight curves and zero lift keep any look out of the samples. The caller's own
    // Kelvin, tint and gains therefore do not influence the averages.
    BufferImageOverride neutral{};
    const UserCurve identity = {0.0f, 0.0f, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1.0f, 1.0f};
    neutral.kelvin = 5600.0f;
    neutral.redGain = neutral.greenGain = neutral.blueGain = 1.0f;
    neutral.saturation = 1.0f;
    neutral.iso = 320;
    neutral.lumaCurve = neutral.redCurve = neutral.greenCurve = neutral.blueCurve = identity;
    neutral.lggRed = neutral.lggGreen = neutral.lggBlue = Lgg{0.0f, 1.0f, 1.0f};

    const DecodeResult decoded = clip->DecodeVideoFrame(true, frame, target, false, &neutral);
    if (decoded != DSDecodeOK) return decoded;

    // Adding 0.5 rounds to the nearest pixel: at w = 1024, x = 0.5 gives 512 and x = 1 gives 1023,
    // the last column.
    const auto px = static_cast<int64_t>(static_cast<float>(w - 1) * x + 0.5f);
    const auto py = static_cast<int64_t>(static_cast<float>(h - 1) * y + 0.5f);
    // The window reaches 4 pixels to each side, and its upper ends are exclusive: px = 512 covers
    // columns 508 to 516. At the edges it is cut, so a corner averages 5 by 5 samples. The picked
    // pixel itself is inside, so count is at least 1.
    const int64_t x0 = std::max<int64_t>(px - 4, 0), x1 = std::min<int64_t>(w, px + 5);
    const int64_t y0 = std::max<int64_t>(py - 4, 0), y1 = std::min<int64_t>(h, py + 5);
    const auto* planes = reinterpret_cast<const uint16_t*>(buffer->GetDataPointer());
    // 32 bits are enough: 81 samples of at most 65535 add up to 5308335.
    uint32_t sums[3] = {0, 0, 0};
    uint32_t count = 0;
    for (int64_t row = y0; row < y1; ++row) {
        for (int64_t col = x0; col < x1; ++col) {
            const uint64_t at = uint64_t(row) * w + uint64_t(col);
            // The three planes lie one behind the other. In a 1024 by 540 picture each has 552960
            // samples, so the first pixel's second channel is at index 552960.
            for (int c = 0; c < 3; ++c) sums[c] += planes[uint64_t(c) * planeSamples + at];
            ++count;
        }
    }
    bool colour = false;
    int32_t sensor = 0, versionField = 0;
    // Four bits of shift bring the black level to the scale of the 16-bit samples: 256 becomes
    // 4096.
    const auto black = static_cast<float>(static_cast<uint16_t>(clip->BL(colour, sensor, versionField) << 4));
    float means[3];
    for (int c = 0; c < 3; ++c) {
        means[c] = static_cast<float>(sums[c]) / static_cast<float>(count) - black;
        // An average below the black level counts as zero, so the picker gets no negative channel.
        if (means[c] < 0.0f) means[c] = 0.0f;
    }
    // The version field was filled in by the BL call above, so this cannot move ahead of it.
    const int32_t pickerVersion = DUROVAV::ConformVersionClip(InternalVersionOf(settings.ColorVersion), versionField);
    // The results go straight into the caller's settings. Every failure returns before this point
    // and leaves them as they were.
    DUROVAV::WBPicker(means[0], means[1], means[2], &settings.Kelvin, &settings.Tint, sensor, pickerVersion);
    return DSDecodeOK;
}

}  // namespace D3UZIR
