#pragma once
// The host's video-frame library: its own pixel formats, converted from the codes of the host's
// plug-in interface.

#include <cstdint>

#include "FrameworkExport.h"
#include "MR/ImageRenderer.h"
#include "moxmediatypes/MediaTypes.h"

namespace MF {

using BEPixelFormat = moxmediatypes::PixelFormat;

// A plug-in interface code ("BGrx" 0x78724742, "bgrx" 0x78726762) as the frame library's format;
// kPixelFormat_Invalid for any other code.
FRAMEWORK_API BEPixelFormat SDKToBEPixelFormat(uint32_t sdkPixelFormat);

// The image renderer's format of a frame library format; kMRPixelFormat_Invalid for an unknown one.
FRAMEWORK_API MRPixelFormat BEPixelFormatToMRPixelFormat(BEPixelFormat format);

}  // namespace MF
