/*
 * Starts HDR settings as an unbiased simple blend, and a decode job with no buffer, sizes or
 * settings.
 */
#include "D3UZIRTypes.h"

namespace D3UZIR {

HdrProcessingSettings::HdrProcessingSettings() : BlendType(HDRx_SIMPLE_BLEND), Bias(0.0f) {}

VideoDecodeJob::VideoDecodeJob()
    : Mode(0),
      PixelType(0),
      OutputBuffer(nullptr),
      RowBytes(0),
      OutputBufferSize(0),
      ImageProcessing(nullptr),
      HdrProcessing(nullptr) {}

}  // namespace D3UZIR
