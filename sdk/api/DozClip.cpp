/*
 * Opens a clip through its loader, keeps the metadata record, and serves compressed frames,
 * decoded pictures, audio and timecodes from it. A picture decode turns the record, the caller's
 * target and an optional override into one internal look, fetches the compressed frame into a
 * buffer kept with the clip, and runs the decoder with a line processor chosen by output size.
 * Opening, frame and audio reads and decodes share one process-wide mutex, while timecodes use a
 * mutex of the clip. Failures, including exceptions caught around the loader and decoder calls,
 * come back as zero, empty or an error code.
 */
#include "api/DozClip.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "color/HighlightReconstruction.h"
#include "color/ImageProcessingSettingsInt.h"
#include "core/DozFileVideoProcessor.h"
#include "decode/CodecMessages.h"
#include "decode/ImageProcessingJob.h"
#include "decode/PixelType.h"
#include "decode/ProcessorRCPR.h"
#include "decode/ProcessorRCPRFull.h"
#include "decode/ProcessorRCPRHalf.h"
#include "decode/WaveletDecoder.h"

namespace DUROVAV {

namespace {

constexpr uint16_t kCameraR1 = 0x5231;

// Saturates instead of wrapping: a plain cast would turn a size of 4294967296 into 0.
uint32_t Clamp32(uint64_t size) {
    return size > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                       : static_cast<uint32_t>(size);
}

// Codes 1 to 7 pass unchanged; anything else becomes 0.
int32_t SensorCodeOf(const MetadataStore& record) {
    const uint32_t code = record.sensor.sensorCode;
    return code >= 1 && code <= 7 ? static_cast<int32_t>(code) : 0;
}

// The output must have room for ten floats, x before y for each point from black to white.
void CopyCurve(const D3UZIR::UserCurve& curve, float* out) {
    const float words[10] = {curve.BlackX, curve.BlackY, curve.ToeX,  curve.ToeY,   curve.MidX,
                             curve.MidY,   curve.KneeX,  curve.KneeY, curve.WhiteX, curve.WhiteY};
    std::copy(std::begin(words), std::end(words), out);
}

// Writes nine floats grouped by channel: lift, gamma and gain of red, then of green, then of blue.
void CopyLgg(const D3UZIR::Lgg& red, const D3UZIR::Lgg& green, const D3UZIR::Lgg& blue, float* out) {
    const float words[9] = {red.Lift,   red.Gamma, red.Gain,   green.Lift, green.Gamma,
                            green.Gain, blue.Lift, blue.Gamma, blue.Gain};
    std::copy(std::begin(words), std::end(words), out);
}

// The internal look of a decode (the target's codes, the override's look or the camera's).
ImageProcessingSettingsInt DecodeLook(const MetadataStore& record, const OutputJob& target,
                                      const BufferImageOverride* o) {
    ImageProcessingSettingsInt look;
    look.applyColor = target.applyColour;
    // A record of version 3 forces 3 whatever the target asks for. Otherwise only a requested 2
    // gives 2: a version 2 record with a target of 1 still decodes as 3.
    if (record.imageSettings.colourScienceVersion == 3) {
        look.colorVersion = 3;
    } else {
        look.colorVersion = target.colourScienceVersion == 2 ? 2 : 3;
    }
    look.sensorCode = SensorCodeOf(record);
    look.blackLevel = record.imageSettings.blackLevel;
    // An override replaces the camera's look as a whole; the two are not merged field by field. It
    // must therefore arrive completely filled in. Sensor code and black level come from the record
    // in both cases.
    if (o) {
        look.kelvin = o->kelvin;
        look.tint = o->tint;
        look.iso = o->iso;
        look.exposure = o->exposure;
        look.gainRed = o->redGain;
        look.gainGreen = o->greenGain;
        look.gainBlue = o->blueGain;
        look.saturation = o->saturation;
        look.contrast = o->contrast;
        look.brightness = o->brightness;
        CopyCurve(o->lumaCurve, look.lumaCurve);
        CopyCurve(o->redCurve, look.redCurve);
        CopyCurve(o->greenCurve, look.greenCurve);
        CopyCurve(o->blueCurve, look.blueCurve);
        look.drx = o->drx;
        look.shadow = o->shadow;
        look.flut = o->flut;
        CopyLgg(o->lggRed, o->lggGreen, o->lggBlue, look.lgg);
    } else {
        const MetadataImageSettings& s = record.imageSettings;
        look.kelvin = s.kelvin;
        look.tint = s.tint;
        look.iso = s.iso;
        look.exposure = s.exposure;
        look.gainRed = s.redGain;
        look.gainGreen = s.greenGain;
        look.gainBlue = s.blueGain;
        look.saturation = s.saturation;
        look.contrast = s.contrast;
        look.brightness = s.brightness;
        // The record supplies only the luma curve here. The red, green and blue curves, drx,
        // shadow, flut and the lift, gamma and gain words keep the defaults of
        // ImageProcessingSettingsInt.
        std::copy(std::begin(s.userCurve), std::end(s.userCurve), look.lumaCurve);
    }
    look.gamma = target.gammaCode;
    look.colorSpace = target.colourSpaceCode;
    look.pdlogBlack = target.pdlogBlackPoint;
    look.pdlogWhite = target.pdlogWhitePoint;
    look.pdlogGamma = target.pdlogGamma;
    // For such clips the ISO is moved into the exposure and then pinned to 320, whether it came
    // from the camera or from an override. The exposure line must run first, because it still
    // needs the old ISO; after the assignment both arguments would be 320.
    if (look.colorVersion == 2 && record.priv.colourFlag == 0) {
        look.exposure += TzISOtoExposure(320, look.iso);
        look.iso = 320;
    }
    return look;
}

}  // namespace

// ----------------------------------------------------------------------------------------------------
// The process-wide lock.

DOZ& DOZ::Instance() {
    // The instance is never deleted, so its mutex stays usable for code that still runs while
    // static objects are being destroyed.
    static DOZ* instance = new DOZ;
    return *instance;
}

std::unique_ptr<DozClip> DOZ::LoadClip(const char* path) {
    auto clip = std::make_unique<DozClip>(path);
    // The constructor reports a failed open only through the clip's state, so it is tested here. A
    // clip that opens but has no video frames is also refused.
    if (!clip->IsValidClip(false)) return nullptr;
    return clip;
}

// ----------------------------------------------------------------------------------------------------
// Clip data and the three decode paths.

DozClipData::DozClipData() : decoder(&WaveletDecoder::Instance()) {}

DozClipData::~DozClipData() = default;

D3UZIR::DecodeResult DozClipData::DecodePath(Path path, const OutputJob& target, const Buffer& frame,
                                             uint32_t rowStride, const ImageProcessingSettingsInt* look) {
    // The caller must hold the process-wide mutex, as DecodeVideoFrame does; nothing is locked
    // here. A null look skips the colour tables and leaves the job's colour version and drx amount
    // at their defaults.
    ImageProcessingJob job;
    job.detail = target.detail;
    job.denoise = target.denoise;
    job.sharpen = target.sharpen;
    job.outputBuffer = target.buffer;
    job.pixelType = target.pixelType;
    job.rowStride = rowStride;
    switch (path) {
    case Path::Full:
        // Full and Half decode four planes of half the clip's size. For a 4096x2160 clip, Full
        // halves its 4096x2160 target to 2048x1080, while Half takes its 2048x1080 target
        // unchanged.
        job.planeWidth = target.width / 2;
        job.planeHeight = target.height / 2;
        job.componentCount = 4;
        job.layerMode = 0;
        break;
    case Path::Half:
        job.planeWidth = target.width;
        job.planeHeight = target.height;
        job.componentCount = 4;
        job.layerMode = 0;
        break;
    case Path::Small:
        job.planeWidth = target.width;
        job.planeHeight = target.height;
        job.componentCount = 3;
        // Only layer modes 1 and 2 are passed on; any other request falls back to 0.
        job.layerMode = target.layerMode == 1 || target.layerMode == 2 ? target.layerMode : 0;
        break;
    }
    if (look) {
        // A failure to build the tables is reported as lack of memory, apart from the decode
        // failures below.
        if (!job.GetLUTAndMatrix(*look)) return D3UZIR::DSOutOfMemory;
        job.colorVersion = look->colorVersion;
        job.drxAmount = look->drx;
    }

    // The processor is created last because its constructor receives the job, which has to be
    // complete by then.
    std::unique_ptr<LineProcessor> processor;
    switch (path) {
    case Path::Full: processor = std::make_unique<ProcessorRCPRFull>(job, true); break;
    case Path::Half: processor = std::make_unique<ProcessorRCPRHalf>(job, true); break;
    case Path::Small: processor = std::make_unique<ProcessorRCPR>(job); break;
    }
    bool done = false;
    try {
        done = decoder->Decode(frame, *processor, job);
        // The debayering pass writes the pixels: a pass that fails leaves the output incomplete.
        if (done && path != Path::Small) done = processor->Debayer();
    } catch (...) {
        // Needed even after a successful Decode: if Debayer throws, done is still true from the
        // line before.
        done = false;
    }
    return done ? D3UZIR::DSDecodeOK : D3UZIR::DSDecodeFailed;
}

// ----------------------------------------------------------------------------------------------------
// The internal clip.

DozClip::DozClip(const char* path) {
    // A null path leaves the clip without data, which the other methods treat as not open.
    if (!path) return;
    defaultGammaCode_ = 0;
    defaultColourSpaceCode_ = 0;
    // Held to the end of the constructor. The mutex is not recursive, so a clip must not be
    // constructed by a thread that already holds it.
    std::lock_guard<std::mutex> lock(DOZ::Instance().Mutex());
    try {
        data_ = std::make_unique<DozClipData>();
        // After a failed open data_ remains allocated, so a non-null data_ alone does not mean an
        // open clip; that is why the validity checks also look at loaded.
        if (data_->loader.OpenClip(path, &data_->record, &GetMutableMetastore()) != 0) return;
    } catch (...) {
        return;
    }
    data_->loaded = 1;
    const MetadataStore& r = data_->record;
    int32_t gamma = 0;
    int32_t colour = 0;
    // With a colour flag of 0 the look code is ignored and the pair is fixed.
    if (r.priv.colourFlag == 0) {
        gamma = 1, colour = 9;
    } else {
        switch (r.clipSettings.lookCode) {
        case 0: gamma = 1, colour = 3; break;
        case 1: gamma = 8, colour = 11; break;
        case 2: gamma = 11, colour = 14; break;
        case 3: gamma = 34, colour = 19; break;
        case 4: gamma = 30, colour = 19; break;
        default:
            // Look codes outside 0 to 4 fall back on the colour science version: version 3 gives
            // the same pair as look code 2, version 2 the same as look code 1.
            if (r.imageSettings.colourScienceVersion > 2) {
                gamma = 11, colour = 14;
            } else {
                gamma = 8, colour = 11;
            }
            break;
        }
    }
    defaultGammaCode_ = gamma;
    defaultColourSpaceCode_ = colour;
}

DozClip::~DozClip() {
    if (!data_) return;
    // The loader lives inside data_, so it is closed before data_ is released. Exceptions stop
    // here because one that left a destructor would end the process.
    try {
        data_->loader.CloseClip();
        data_.reset();
    } catch (...) {
    }
}

bool DozClip::IsValidClip(bool requireR1) const {
    // Zero frames counts as invalid even when the open succeeded. The camera type matters only
    // when the caller asks for it.
    if (!data_ || !data_->loaded || data_->loader.GetNumberOfVideoFrames() == 0) return false;
    return !requireR1 || data_->record.camera.cameraType == kCameraR1;
}

// The first file version to answer true is 0x500. Unlike IsValidClip, this does not look at the
// frame count.
bool DozClip::IsDsmc() const { return data_ && data_->loaded && data_->record.priv.fileVersion > 0x4FF; }

void DozClip::CloseFileHandles() {
    if (!data_) return;
    // Reads of other threads use the same handles.
    std::lock_guard<std::mutex> lock(DOZ::Instance().Mutex());
    try {
        data_->loader.CloseHandles();
    } catch (...) {
    }
}

int32_t DozClip::GetNumberOfVideoFrames() const {
    if (!Valid()) return 0;
    // The cap keeps the cast from going negative. It also guarantees that a frame index below this
    // count, plus one, fits the loader's 32-bit frame number.
    return static_cast<int32_t>(std::min<uint32_t>(data_->loader.GetNumberOfVideoFrames(), INT32_MAX));
}

uint32_t DozClip::GetWidth() const { return Valid() ? data_->record.clipSettings.imageWidth : 0; }

uint32_t DozClip::GetHeight() const { return Valid() ? data_->record.clipSettings.imageHeight : 0; }

float DozClip::GetFramerate() const { return Valid() ? data_->record.clipSettings.frameRate : 0.0f; }

uint32_t DozClip::GetMaximumVideoBlockSize() const {
    if (!data_) return 0;
    // Rounds up to a multiple of 16 in 64 bits so that the addition cannot wrap: 1000 becomes
    // 1008.
    const uint64_t rounded = (uint64_t(data_->loader.GetMaximumVideoBlockSize()) + 15) / 16 * 16;
    // Clamping can break the multiple of 16, so it is restored downwards: 4294967295 rounds up to
    // 4294967296, is clamped to 4294967295 and ends as 4294967280.
    return Clamp32(rounded) / 16 * 16;
}

uint32_t DozClip::BL(bool& colour, int32_t& sensorCode, int32_t& versionField) const {
    // Without data only the colour flag is set and 50 is returned; sensorCode and versionField
    // keep what the caller put there, so they need initial values.
    if (!data_) {
        colour = true;
        return 50;
    }
    const MetadataStore& r = data_->record;
    colour = r.priv.colourFlag != 0;
    versionField = r.imageSettings.colourScienceVersion;
    sensorCode = SensorCodeOf(r);
    return r.imageSettings.blackLevel;
}

bool DozClip::GetUuid(uint8_t* uuid) const {
    if (!Valid() || !uuid) return false;
    // No length is passed, so the caller's buffer must be as large as the record's clipUUID field.
    std::memcpy(uuid, data_->record.clipSettings.clipUUID, sizeof data_->record.clipSettings.clipUUID);
    return true;
}

// Points into the clip's own data; it must not be used after the clip is destroyed.
const MetadataStore* DozClip::Record() const { return Valid() ? &data_->record : nullptr; }

uint32_t DozClip::GetVideoFrame(bool trackA, uint64_t frame, void* buffer, uint64_t size, bool style2) {
    // Everything is checked before the lock is taken. A return of 0 covers bad arguments as well
    // as failed reads.
    if (!Valid() || frame >= uint64_t(GetNumberOfVideoFrames()) || !buffer || size == 0) return 0;
    std::lock_guard<std::mutex> lock(DOZ::Instance().Mutex());
    try {
        Buffer target(buffer, Clamp32(size));
        // Callers count frames from 0, the loader from 1: frame 0 is asked for as 1.
        return data_->loader.GetVideoFrameData(trackA, static_cast<uint32_t>(frame + 1), &target,
                                               style2 ? CsStyleBoardHalf : CsStyleBoard);
    } catch (...) {
        return 0;
    }
}

uint32_t DozClip::GetVideoBlock(bool trackA, uint64_t frame, void* buffer, uint64_t size) {
    // Same argument rules and frame numbering as GetVideoFrame, but no style is chosen for the
    // data.
    if (!Valid() || frame >= uint64_t(GetNumberOfVideoFrames()) || !buffer || size == 0) return 0;
    std::lock_guard<std::mutex> lock(DOZ::Instance().Mutex());
    try {
        Buffer target(buffer, Clamp32(size));
        return data_->loader.GetVideoBlock(trackA, static_cast<uint32_t>(frame + 1), &target);
    } catch (...) {
        return 0;
    }
}

D3UZIR::DecodeResult DozClip::DecodeVideoFrame(bool trackA, uint64_t frame, const OutputJob& target, bool premium,
                                               const BufferImageOverride* override) {
    // Targets larger than the clip in either direction are refused, so a decode never enlarges.
    // Sharpen runs from 0 to 5.
    if (!Valid() || frame >= uint64_t(GetNumberOfVideoFrames()) || !target.buffer || target.width == 0 ||
        target.height == 0 || target.width > GetWidth() || target.height > GetHeight() || target.sharpen > 5) {
        return D3UZIR::DSDecodeFailed;
    }
    // Row bytes that cannot hold a row would put the rows further apart than the caller's buffer allows.
    const uint64_t ownRow = RowBytesOf(target.pixelType, target.width);
    // Row bytes of 0 skip this check and are handed on as 0.
    if (target.rowBytes != 0 && target.rowBytes < ownRow) return D3UZIR::DSDecodeFailed;
    InstallCodecMessageSinks();
    const ImageProcessingSettingsInt look = DecodeLook(data_->record, target, override);

    std::lock_guard<std::mutex> lock(DOZ::Instance().Mutex());
    try {
        DozClipData& d = *data_;
        // Allocated by the first decode and reused by later ones, which is one reason why the lock
        // must be held until the decode ends.
        if (!d.frameBuffer) {
            // Room for any converted frame: the loader's own output buffer is no larger.
            const uint64_t size =
                std::max<uint64_t>(d.loader.GetMaximumVideoBlockSize(), d.loader.GetMaximumAudioBlockSize()) + 4096;
            if (size > std::numeric_limits<uint32_t>::max()) return D3UZIR::DSDecodeFailed;
            auto buffer = std::make_unique<Buffer>(static_cast<uint32_t>(size));
            // Stored in the clip only after this check, so a failed allocation leaves frameBuffer
            // null and the next decode tries again.
            if (!buffer->GetDataPointer()) return D3UZIR::DSOutOfMemory;
            d.frameBuffer = std::move(buffer);
        }
        const uint32_t length =
            d.loader.GetVideoFrameData(trackA, static_cast<uint32_t>(frame + 1), d.frameBuffer.get(), CsStyleProcessor);
        if (length == 0) return D3UZIR::DSDecodeFailed;
        // Covers just the bytes filled for this frame, so the decoder does not see leftovers of a
        // longer earlier frame.
        const Buffer payload(d.frameBuffer->GetDataPointer(), length);

        // Size selects the path. For a 4096x2160 clip, 4096x2160 takes Full with or without
        // premium, 2048x1080 takes Half only with premium and Small without it, and any other size
        // takes Small.
        DozClipData::Path path = DozClipData::Path::Small;
        if (target.width == GetWidth() && target.height == GetHeight()) {
            path = DozClipData::Path::Full;
        } else if (target.width == GetWidth() / 2 && target.height == GetHeight() / 2 && premium) {
            path = DozClipData::Path::Half;
        }
        // Rows land at the caller's row bytes; the processors place them in bytes.
        return d.DecodePath(path, target, payload, target.rowBytes, &look);
    } catch (...) {
        // Also catches what DecodePath throws outside its own try block, such as a failed
        // allocation of the processor.
        return D3UZIR::DSDecodeFailed;
    }
}

std::string DozClip::GetAbsoluteTimecode(uint64_t frame) {
    // Must come before the lock, because the mutex itself lives in data_.
    if (!Valid() || frame >= uint64_t(GetNumberOfVideoFrames())) return {};
    std::lock_guard<std::mutex> lock(data_->timecodeMutex);
    const char* text = data_->loader.GetAbsoluteTimecode(static_cast<uint32_t>(frame + 1));
    // The text is copied while the lock is still held, so the result does not depend on the
    // loader's pointer afterwards. Null becomes an empty string.
    return text ? std::string(text) : std::string();
}

std::string DozClip::GetEdgeTimecode(uint64_t frame) {
    if (!Valid() || frame >= uint64_t(GetNumberOfVideoFrames())) return {};
    // Shares the mutex with GetAbsoluteTimecode, so the two kinds of timecode read never overlap
    // on one clip.
    std::lock_guard<std::mutex> lock(data_->timecodeMutex);
    const char* text = data_->loader.GetEdgeTimecode(static_cast<uint32_t>(frame + 1));
    return text ? std::string(text) : std::string();
}

uint32_t DozClip::GetNumberOfAudioFrames() const { return Valid() ? data_->loader.GetNumberOfAudioBlocks() : 0; }

uint32_t DozClip::GetMaximumAudioBlockSize() const { return Valid() ? data_->loader.GetMaximumAudioBlockSize() : 0; }

uint64_t DozClip::GetNumberOfAudioSamples() const { return Valid() ? data_->loader.GetNumberOfAudioSamples() : 0; }

uint32_t DozClip::GetAudioChannelCount() const { return Valid() ? data_->record.priv.audioChannelCount : 0; }

uint32_t DozClip::DecodeAudioBlock(uint64_t block, void* buffer, uint64_t size, bool* byteOrderFlag) {
    // The buffer must hold the largest block of the clip, whichever block is asked for, since the
    // loader call below gets no size.
    if (!Valid() || !buffer || block >= GetNumberOfAudioFrames() || size < GetMaximumAudioBlockSize()) return 0;
    // Set before the read, so it can be filled in even when the call then returns 0; rejected
    // arguments leave it untouched.
    if (byteOrderFlag) *byteOrderFlag = data_->record.priv.audioByteOrderFlag != 0;
    std::lock_guard<std::mutex> lock(DOZ::Instance().Mutex());
    try {
        return data_->loader.GetAudioBlockData(static_cast<uint32_t>(block + 1), buffer);
    } catch (...) {
        return 0;
    }
}

uint32_t DozClip::DecodeAudio(uint64_t firstSample, uint64_t count, void* buffer, uint64_t size, bool* byteOrderFlag) {
    if (!Valid() || !buffer || count == 0) return 0;
    const uint32_t channels = GetAudioChannelCount();
    // Counts beyond 32 bits are shortened to 4294967295 samples, not refused.
    const uint32_t samples = Clamp32(count);
    uint64_t needed = 0;
    // Each sample takes four bytes per channel: 48000 samples of 2 channels need 384000 bytes. The
    // product can exceed 64 bits with extreme counts, and a wrapped value would let a small buffer
    // pass.
    if (__builtin_mul_overflow(uint64_t(samples), uint64_t(channels) * 4, &needed) || size < needed) return 0;
    if (byteOrderFlag) *byteOrderFlag = data_->record.priv.audioByteOrderFlag != 0;
    std::lock_guard<std::mutex> lock(DOZ::Instance().Mutex());
    try {
        // The first sample is passed on as given, without the plus one used for frames and blocks,
        // and its range is not checked here.
        return data_->loader.GetAudioSamples(firstSample, samples, buffer, channels);
    } catch (...) {
        return 0;
    }
}

}  // namespace DUROVAV
