#pragma once
// Conversions between the SDK's look and the client look, client frame sizes and the decode mode
// for a requested width.

#include <cstdint>

#include "D3UZIRImageProcessing.h"
#include "TrevixClient.h"

namespace DOZUtils {

// Clamps the SDK look in place to the SDK's limits, replaces a gamma-curve or colour-space code that
// the limits do not list by the default, and answers the 71 words as a client look.
CLIENTV3A::ImageProcessingSettings TranslateImageProcessingSettingsToClient(D3UZIR::ImageProcessingSettings& settings);

// A default SDK look whose 71 words are then the client's.
D3UZIR::ImageProcessingSettings TranslateImageProcessingSettingsToServer(
    const CLIENTV3A::ImageProcessingSettings& settings);

// Copies only the nine lift/gamma/gain words, or only the thirty user-curve words.
void TranslateLGGProcessingSettingsToClient(const D3UZIR::ImageProcessingSettings& settings,
                                            CLIENTV3A::ImageProcessingSettings& client);
void TranslateUserCurveProcessingSettingsToClient(const D3UZIR::ImageProcessingSettings& settings,
                                                  CLIENTV3A::ImageProcessingSettings& client);

// 16 for 'BRFB', 4 for anything else.
uint32_t GetBytesPerPixel(uint32_t pixelType);

// ((width + 15) / 16) x height x bytes per pixel x 16: rows of whole 16-pixel groups. 0 when the
// size does not fit in 32 bits.
uint32_t GetFrameSizeInBytes(uint32_t width, uint32_t height, uint32_t bytesPerPixel);
uint32_t GetFrameSizeInBytes(uint32_t width, uint32_t height, CLIENTV3A::VideoPixelType pixelType);

// The decode mode whose output is the requested width: full, half (premium or good), quarter,
// eighth, sixteenth of the clip width (divisions truncating), else full.
uint32_t ImageWidthToDecodeMode(bool premium, int32_t clipWidth, int32_t requestedWidth);

// Writes the value in decimal into buffer, which holds at least 12 bytes, and answers it.
char* _itoa(int32_t value, char* buffer);

}  // namespace DOZUtils
