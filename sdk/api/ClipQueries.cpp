/*
 * Answers questions about the open clip of a handle: metadata, size, rates, timecodes and audio.
 * Each query first asks OpenClip() for the clip and falls back to a neutral value or an error
 * status when there is none. The audio decoders validate the caller's buffer, let the clip decode
 * into it or into a temporary one, then reorder the bytes if the clip reports the other byte
 * order. The channel count and the timecode choice come from the shared state_, the rest from the
 * clip itself.
 */
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "api/ClipState.h"

namespace D3UZIR {

namespace {

// Applies to the address and the size of audio buffers alike, and is the step to which block sizes
// are rounded up.
constexpr uint64_t kAudioAlignment = 512;

bool Aligned(const void* p, uint64_t alignment) { return reinterpret_cast<uintptr_t>(p) % alignment == 0; }

// Each whole 32-bit word b0 b1 b2 b3 becomes b3 b2 b1 0: samples stored in the other byte order.
void RewriteAudioWords(void* buffer, uint64_t words) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (uint64_t i = 0; i < words; ++i, p += 4) {
        // All three bytes are read before the first write, since the swap is done in place and
        // p[1] and p[3] are overwritten. Bytes 10 20 30 40 become 40 30 20 00; the first one is
        // dropped.
        const uint8_t b1 = p[1], b2 = p[2], b3 = p[3];
        p[0] = b3;
        p[1] = b2;
        p[2] = b1;
        p[3] = 0;
    }
}

}  // namespace

// ----------------------------------------------------------------------------------------------------
// Metadata.

uint32_t Clip::MetadataCount() const {
    const DUROVAV::DozClip* clip = OpenClip();
    // Zero is also the answer when no clip is open, so it alone does not prove that an open clip
    // lacks metadata.
    return clip ? clip->ItemCount() : 0;
}

bool Clip::MetadataExists(const char* key) const {
    const DUROVAV::DozClip* clip = OpenClip();
    return clip ? clip->ItemExists(key) : false;
}

std::string Clip::MetadataItemKey(uint32_t position) const {
    const DUROVAV::DozClip* clip = OpenClip();
    return clip ? clip->GetItemKey(position) : std::string();
}

uint32_t Clip::MetadataItemType(const char* key) const {
    const DUROVAV::DozClip* clip = OpenClip();
    return clip ? clip->GetItemType(key) : 0;
}

uint32_t Clip::MetadataItemType(uint32_t position) const {
    const DUROVAV::DozClip* clip = OpenClip();
    return clip ? clip->GetItemType(position) : 0;
}

int32_t Clip::MetadataItemAsInt(const char* key) const {
    const DUROVAV::DozClip* clip = OpenClip();
    return clip ? static_cast<int32_t>(clip->GetItemAsInt(key)) : 0;
}

int32_t Clip::MetadataItemAsInt(uint32_t position) const {
    const DUROVAV::DozClip* clip = OpenClip();
    return clip ? static_cast<int32_t>(clip->GetItemAsInt(position)) : 0;
}

float Clip::MetadataItemAsFloat(const char* key) const {
    const DUROVAV::DozClip* clip = OpenClip();
    return clip ? clip->GetItemAsFloat(key) : 0.0f;
}

float Clip::MetadataItemAsFloat(uint32_t position) const {
    const DUROVAV::DozClip* clip = OpenClip();
    return clip ? clip->GetItemAsFloat(position) : 0.0f;
}

std::string Clip::MetadataItemAsString(const char* key) const {
    const DUROVAV::DozClip* clip = OpenClip();
    return clip ? clip->GetItemAsString(key) : std::string();
}

std::string Clip::MetadataItemAsString(uint32_t position) const {
    const DUROVAV::DozClip* clip = OpenClip();
    return clip ? clip->GetItemAsString(position) : std::string();
}

// ----------------------------------------------------------------------------------------------------
// Size, tracks and rates.

uint32_t Clip::Width() const {
    const DUROVAV::DozClip* clip = OpenClip();
    return clip ? clip->GetWidth() : 0;
}

uint32_t Clip::Height() const {
    const DUROVAV::DozClip* clip = OpenClip();
    return clip ? clip->GetHeight() : 0;
}

uint32_t Clip::VideoFrameCount() const {
    const DUROVAV::DozClip* clip = OpenClip();
    return clip ? static_cast<uint32_t>(clip->GetNumberOfVideoFrames()) : 0;
}

uint32_t Clip::VideoTrackCount() const {
    const DUROVAV::DozClip* clip = OpenClip();
    // Three outcomes: 0 without a clip, 2 when hdr_mode is 2, and 1 for every other mode.
    return clip ? clip->GetItemAsInt("hdr_mode") == 2 ? 2 : 1 : 0;
}

double Clip::VideoAudioFramerate() const {
    const DUROVAV::DozClip* clip = OpenClip();
    return clip ? clip->GetFramerate() : 0.0;
}

double Clip::TimecodeFramerate() const {
    const DUROVAV::DozClip* clip = OpenClip();
    if (!clip) return 0.0;
    const float rate = clip->GetFramerate();
    // Rates above 30 are halved once: 48 gives 24 and 120 gives 60, while exactly 30 stays 30.
    return rate > 30.0f ? rate / 2.0f : rate;
}

ColorVersion Clip::MinimumColorVersion() const {
    const DUROVAV::DozClip* clip = OpenClip();
    if (!clip) return ColorVersion2;
    bool colour = false;
    int32_t sensor = 0, versionField = 0;
    clip->BL(colour, sensor, versionField);
    // A field of 2 or less gives ColorVersion1, 3 or more gives ColorVersion2, which is also the
    // answer with no clip open.
    return versionField < 3 ? ColorVersion1 : ColorVersion2;
}

bool Clip::Uuid(uint8_t* uuid) const {
    const DUROVAV::DozClip* clip = OpenClip();
    return clip ? clip->GetUuid(uuid) : false;
}

// ----------------------------------------------------------------------------------------------------
// Timecodes: copies, so that callers on other threads cannot overwrite them.

std::string Clip::AbsoluteTimecode(uint64_t frame) const {
    DUROVAV::DozClip* clip = OpenClip();
    return clip ? clip->GetAbsoluteTimecode(frame) : std::string();
}

std::string Clip::EdgeTimecode(uint64_t frame) const {
    DUROVAV::DozClip* clip = OpenClip();
    return clip ? clip->GetEdgeTimecode(frame) : std::string();
}

std::string Clip::Timecode(uint64_t frame) const {
    if (!OpenClip()) return {};
    return state_->edgeTimecode ? EdgeTimecode(frame) : AbsoluteTimecode(frame);
}

// ----------------------------------------------------------------------------------------------------
// Audio.

uint32_t Clip::AudioChannelCount() const { return OpenClip() ? state_->audioChannelCount : 0; }

// Returns the number of blocks and stores a buffer size that DecodeAudioBlock() accepts: the
// largest block rounded up to a multiple of 512. A maximum of 1000 gives 1511 / 512 = 2 steps, so
// 1024; 1024 stays 1024. The sum is done in 64 bits so that it cannot wrap. Without a clip or a
// place for the size the answer is 0 and nothing is stored.
uint32_t Clip::AudioBlockCountAndSize(uint64_t* blockSize) const {
    const DUROVAV::DozClip* clip = OpenClip();
    if (!clip) return 0;
    if (!blockSize) return 0;
    *blockSize = (uint64_t(clip->GetMaximumAudioBlockSize()) + kAudioAlignment - 1) / kAudioAlignment * kAudioAlignment;
    return clip->GetNumberOfAudioFrames();
}

uint64_t Clip::AudioSampleCount() const {
    const DUROVAV::DozClip* clip = OpenClip();
    return clip ? clip->GetNumberOfAudioSamples() : 0;
}

// On entry *size is the buffer's capacity, on success the number of bytes decoded; failures leave
// it as it was. A caller reusing the variable for the next block must set the capacity again, as
// the byte count need not be a multiple of 512.
DecodeResult Clip::DecodeAudioBlock(uint32_t block, void* buffer, uint64_t* size) {
    DUROVAV::DozClip* clip = OpenClip();
    if (!clip) return DSNoClipOpen;
    if (!buffer || !size || *size % kAudioAlignment != 0) return DSOutputBufferInvalid;
    if (block >= clip->GetNumberOfAudioFrames()) return DSOutOfRange;
    if (!Aligned(buffer, kAudioAlignment)) return DSOutputBufferInvalid;
    bool otherByteOrder = false;
    const uint32_t bytes = clip->DecodeAudioBlock(block, buffer, *size, &otherByteOrder);
    if (bytes == 0) return DSDecodeFailed;
    *size = bytes;
    // Only whole words are reordered: 1022 bytes make 255 words, and the last 2 bytes stay as
    // decoded.
    if (otherByteOrder && bytes >= 4) RewriteAudioWords(buffer, bytes / 4);
    return DSDecodeOK;
}

DecodeResult Clip::DecodeAudio(uint64_t firstSample, uint64_t* sampleCount, void* buffer, uint64_t bufferSize) {
    if (!sampleCount) return DSRequestInvalid;
    // Saved before the count is zeroed, so that every later failure return leaves the caller with
    // 0 samples.
    const uint64_t requested = *sampleCount;
    *sampleCount = 0;
    DUROVAV::DozClip* clip = OpenClip();
    if (!clip) return DSNoClipOpen;
    if (!buffer || bufferSize % kAudioAlignment != 0) return DSOutputBufferInvalid;
    // A request for no samples counts as out of range. Only the start is checked against the
    // clip's length; the number really decoded comes back in *sampleCount.
    if (firstSample >= clip->GetNumberOfAudioSamples() || requested == 0) return DSOutOfRange;
    if (!Aligned(buffer, kAudioAlignment)) return DSOutputBufferInvalid;
    // The caller gets the channels the handle reports, the first of those stored; the blocks are read
    // in their stored layout, which may hold more.
    const uint64_t delivered = state_->audioChannelCount;
    const uint64_t stored = clip->GetAudioChannelCount();
    uint64_t needed = 0;
    // A sample takes 4 bytes per delivered channel: 1000 samples of 2 channels need 8000 bytes,
    // hence at least 8192 in steps of 512. The checked multiplication stops a huge request from
    // wrapping to a small size.
    if (__builtin_mul_overflow(requested, delivered * 4, &needed) || bufferSize < needed) return DSOutputBufferInvalid;
    // With more delivered than stored channels, the copy below would read past the end of each
    // stored sample.
    if (delivered == 0 || delivered > stored) return DSDecodeFailed;
    bool otherByteOrder = false;
    uint32_t samples = 0;
    if (delivered == stored) {
        samples = clip->DecodeAudio(firstSample, requested, buffer, bufferSize, &otherByteOrder);
    } else {
        // The decoded count is held in 32 bits, so one call asks for no more than that can
        // express.
        const uint64_t count = std::min<uint64_t>(requested, std::numeric_limits<uint32_t>::max());
        uint64_t storedBytes = 0;
        if (__builtin_mul_overflow(count, stored * 4, &storedBytes)) return DSOutOfMemory;
        std::vector<uint8_t> layout;
        try {
            layout.resize(storedBytes);
        } catch (const std::bad_alloc&) {
            return DSOutOfMemory;
        }
        samples = clip->DecodeAudio(firstSample, count, layout.data(), layout.size(), &otherByteOrder);
        auto* out = static_cast<uint8_t*>(buffer);
        for (uint64_t s = 0; s < samples; ++s) {
            // Packs the leading channels together. With 4 stored and 2 delivered channels, sample
            // 3 is copied from offset 48 to offset 24, 8 bytes long.
            std::memcpy(out + s * delivered * 4, layout.data() + s * stored * 4, delivered * 4);
        }
    }
    if (samples == 0) return DSDecodeFailed;
    *sampleCount = samples;
    // Done after packing, so only delivered words are rewritten and the buffer beyond them is left
    // alone.
    if (otherByteOrder) RewriteAudioWords(buffer, uint64_t(samples) * delivered);
    return DSDecodeOK;
}

}  // namespace D3UZIR
