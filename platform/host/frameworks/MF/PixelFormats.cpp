/*
 * Translates pixel formats in two steps, from SDK code to BE format and from BE to MR format; a
 * format unknown to a step becomes that step's Invalid value.
 */
#include "MF/PixelFormats.h"

namespace MF {

BEPixelFormat SDKToBEPixelFormat(uint32_t sdkPixelFormat) {
    switch (sdkPixelFormat) {
    case 0x78724742u: return moxmediatypes::kPixelFormat_BGRX_4444_32f;  // "BGrx"
    case 0x78726762u: return moxmediatypes::kPixelFormat_BGRX_4444_8u;   // "bgrx"
    default: return moxmediatypes::kPixelFormat_Invalid;
    }
}

MRPixelFormat BEPixelFormatToMRPixelFormat(BEPixelFormat format) {
    switch (format) {
    case moxmediatypes::kPixelFormat_BGRX_4444_8u: return kMRPixelFormat_BGRX_8u;
    case moxmediatypes::kPixelFormat_BGRX_4444_32f: return kMRPixelFormat_BGRX_32f;
    default: return kMRPixelFormat_Invalid;
    }
}

}  // namespace MF
