#pragma once
// The host's image renderer: cross-dissolve and vertical flip of BGRX images. Row bytes are signed:
// a negative value walks up through memory from the first row.

#include <cstdint>

#include "FrameworkExport.h"

enum MRPixelFormat : int32_t {
    kMRPixelFormat_Invalid = 0,
    kMRPixelFormat_BGRX_8u = 1,
    kMRPixelFormat_BGRX_32f = 2,
};

// Result codes of the renderer.
enum MRResult : int32_t {
    kMRNoError = 0,
    kMRBadParameter = 1,
};

// out = a * (1 - amount) + b * amount for every value of the width x height pixels, in float;
// 8-bit results are rounded to the nearest value. The three images must share one format and
// channels must be 4 (every value of a pixel). Refuses (kMRBadParameter, nothing written) an
// invalid format, a null image, a size of 0, an amount outside 0..1 and row bytes whose magnitude
// is below one row.
FRAMEWORK_API int32_t MR_CrossDissolve(const void* a, int32_t aRowBytes, MRPixelFormat aFormat, const void* b,
                                       int32_t bRowBytes, MRPixelFormat bFormat, void* out, int32_t outRowBytes,
                                       MRPixelFormat outFormat, uint16_t width, uint16_t height, float amount,
                                       int32_t channels);

// Exchanges row i with row height - 1 - i; refuses what MR_CrossDissolve refuses.
FRAMEWORK_API int32_t MR_FlipInPlace(void* firstRow, int32_t rowBytes, int32_t width, int32_t height,
                                     MRPixelFormat format);
