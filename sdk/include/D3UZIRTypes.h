#pragma once
// Decode requests of the SDK's clip interface: decode modes, output pixel types, result codes,
// the HDRx settings record and the decode job.

#include <cstddef>
#include <cstdint>

#include "D3UZIRExport.h"
#include "D3UZIRImageProcessing.h"

namespace D3UZIR {

// A four-character code, first character in the most significant byte.
constexpr uint32_t FourCharCode(const char (&text)[5]) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

// Output size (the clip size shifted right, width and height alike) and debayer quality.
enum VideoDecodeMode : uint32_t {
    DECODE_FULL_RES_PREMIUM = FourCharCode("DFRP"),    // full size
    DECODE_HALF_RES_PREMIUM = FourCharCode("DHRP"),    // half size, half-resolution debayer
    DECODE_HALF_RES_GOOD = FourCharCode("DHRG"),       // half size, reduced decode
    DECODE_QUARTER_RES_GOOD = FourCharCode("DQRG"),    // quarter size
    DECODE_EIGHTH_RES_GOOD = FourCharCode("DERG"),     // eighth size
    DECODE_SIXTEENTH_RES_GOOD = FourCharCode("DSRG"),  // sixteenth size
};

// Output pixel layouts.
enum VideoPixelType : uint32_t {
    PixelType_16Bit_RGB_Planar = FourCharCode("RB6P"),           // three 16-bit planes, red, green, blue
    PixelType_16Bit_RGB_Interleaved = FourCharCode("RB6I"),      // 16-bit RGB
    PixelType_HalfFloat_RGB_Interleaved = FourCharCode("RBHF"),  // half-float RGB
    PixelType_32Bit_Float_BGRA = FourCharCode("BRFB"),           // 32-bit float BGRA
    PixelType_10Bit_DPX_RGB = FourCharCode("DP0B"),              // 10-bit RGB in one 32-bit word
    PixelType_8Bit_BGR = FourCharCode("BGR8"),                   // 8-bit BGR
    PixelType_8Bit_BGRA = FourCharCode("BRA8"),                  // 8-bit BGRA
    PixelType_8Bit_BGRA_Board = FourCharCode("BR8B"),            // 8-bit BGRA, the board packing
    PixelType_12Bit_RGB_Packed = FourCharCode("BR12"),           // 12-bit RGB, two pixels in 9 bytes
};

// Result codes of the decode, audio and picking operations.
enum DecodeResult : uint32_t {
    DSDecodeOK = 0,
    DSOutputBufferInvalid = 1,  // null, misaligned or too small; audio sizes not multiples of 512
    DSInvalidRowBytes = 2,      // row bytes smaller than one output row
    DSOutOfRange = 3,           // frame, block, sample or picking position out of range
    DSRequestInvalid = 4,       // mode, pixel type, look codes or HDRx request not allowed
    DSDecodeFailed = 6,         // the decode or the read failed
    DSOutOfMemory = 7,
    DSNoClipOpen = 9,
    DSNotAnHDRxClip = 12,
};

// Blend of the two tracks of an HDRx clip.
enum HdrBlendAlgorithm : uint32_t {
    HDRx_SIMPLE_BLEND = FourCharCode("HDRS"),
    HDRx_MAGIC_MOTION = FourCharCode("HDRM"),  // through look-dependent tables
};

// The HDRx choice stored with a clip: one track, or a blend of both.
enum HdrMode : int32_t {
    HDR_MODE_SINGLE_TRACK = 0,
    HDR_MODE_BLEND = 1,
};

struct D3UZIR_EXPORT HdrProcessingSettings {
    HdrProcessingSettings();

    uint32_t BlendType;  // HdrBlendAlgorithm
    float Bias;          // -1 .. 1; 0 weighs both tracks equally
};

static_assert(sizeof(HdrProcessingSettings) == 8);
static_assert(offsetof(HdrProcessingSettings, Bias) == 4);

// One frame request. The output buffer belongs to the caller and must be 16-byte aligned; row bytes
// are the distance between the starts of two rows (of one plane for the planar type).
struct D3UZIR_EXPORT VideoDecodeJob {
    VideoDecodeJob();

    uint32_t Mode;       // VideoDecodeMode
    uint32_t PixelType;  // VideoPixelType
    void* OutputBuffer;
    uint32_t RowBytes;
    uint32_t OutputBufferSize;
    // Null: the clip's open look. Clamped in place by the request check.
    ImageProcessingSettings* ImageProcessing;
    // Null: one track; otherwise a blend of the two tracks of an HDRx clip.
    HdrProcessingSettings* HdrProcessing;
};

static_assert(offsetof(VideoDecodeJob, PixelType) == 4);
static_assert(offsetof(VideoDecodeJob, OutputBuffer) == 8);
static_assert(offsetof(VideoDecodeJob, RowBytes) == 8 + sizeof(void*));
static_assert(offsetof(VideoDecodeJob, OutputBufferSize) == 12 + sizeof(void*));
static_assert(offsetof(VideoDecodeJob, ImageProcessing) == 16 + sizeof(void*));
static_assert(offsetof(VideoDecodeJob, HdrProcessing) == 16 + 2 * sizeof(void*));
static_assert(sizeof(VideoDecodeJob) == 16 + 3 * sizeof(void*));

}  // namespace D3UZIR
