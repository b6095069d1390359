#pragma once
// One decode of one video frame: the plane size the wavelet decoder delivers, the components and layers to
// decode, the render payloads held from the payload caches, the debayer options, the colour-science version,
// the highlight-reconstruction amount and the output buffer with its pixel type.
//
// A job holds at most one software and one board payload and gives them back to their caches when it is
// destroyed. It may be zero-filled field by field after construction (the board path does so); a job whose
// payload fields are null touches no cache.

#include "decode/PixelType.h"

#include <cstdint>

namespace DUROVAV {

struct IPPointers;
struct IPPointersRuvoza;
struct ImageProcessingSettingsInt;

struct ImageProcessingJob {
    ImageProcessingJob();
    ~ImageProcessingJob();
    ImageProcessingJob(const ImageProcessingJob&) = delete;
    ImageProcessingJob& operator=(const ImageProcessingJob&) = delete;

    // Fetch the payload of the look from its process-wide cache into the job and answer it; null when the
    // cache cannot build it. A payload already held in the same field is given back after the new fetch.
    IPPointers* GetLUTAndMatrix(const ImageProcessingSettingsInt& look);
    IPPointersRuvoza* GetRuvozaLUTAndMatrix(const ImageProcessingSettingsInt& look);

    std::uint32_t planeWidth = 0;  // width of the decoded component planes, in component samples
    std::uint32_t planeHeight = 0;
    std::uint32_t layerMode = 0;               // 0: every quality layer; else min(layers - 1, 4) when layers > 1
    std::uint32_t componentCount = 0;          // components decoded from component 0 on; 0 refuses the frame
    IPPointers* softwarePayload = nullptr;     // held from the software cache, or null
    IPPointersRuvoza* boardPayload = nullptr;  // held from the board cache, or null
    std::uint32_t detail = 2;                  // debayer detail code (DetailFactor)
    std::uint32_t denoise = 0;                 // chroma noise-reduction level 0..6
    std::uint32_t sharpen = 0;                 // sharpen level 0, 1, 3 or 5
    std::int32_t colorVersion = 3;             // above 2: f32 samples and the 16-bit input table; else i16 samples
    float drxAmount = 0.0f;                    // highlight reconstruction 0..1, applied when above 0
    void* outputBuffer = nullptr;              // the caller's pixels; not owned
    std::uint32_t rowStride = 0;               // bytes (0: packed rows); a processor rewrites it into row units after
                                               // taking the row distance from it (ConvertRowStride)
    PixelType pixelType = PixelTypeNone;
};

// True when the decoder delivers 32-bit float samples for this job (16-bit fixed point otherwise).
inline bool UsesFloatSamples(const ImageProcessingJob& job) { return job.colorVersion > 2; }

// Debayer detail factor of a detail code: 1 gives 5.0, 2 gives 10.0, every other code 1.0.
float DetailFactor(std::uint32_t detailCode);

// Rewrites the job's row stride in place from bytes into row units (units of 2 bytes for the planar type 10,
// of 4 bytes for every other type) and answers the distance in bytes between the output rows (of one plane for
// type 10): the stride as given in bytes, or a row of `width` pixels of the job's type (RowBytesOf) when that
// is larger. Rows are placed at exactly this distance, also where it is no whole number of pixels or units.
std::uint64_t ConvertRowStride(ImageProcessingJob& job, std::uint32_t width);

}  // namespace DUROVAV
