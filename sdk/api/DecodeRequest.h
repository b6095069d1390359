#pragma once
// Decode requests: the tables of decode modes, the internal decode target, the look override, and the check
// that turns a public request into them (pixel types and their sizes: decode/PixelType.h).

#include <cstdint>
#include <memory>

#include "D3UZIRImageProcessing.h"
#include "D3UZIRTypes.h"
#include "decode/PixelType.h"

namespace DUROVAV {

// The internal decode target.
struct OutputJob {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowBytes = 0;
    void* buffer = nullptr;
    PixelType pixelType = PixelTypeNone;
    uint32_t layerMode = 0;
    uint32_t detail = 0;
    uint32_t denoise = 0;
    uint32_t sharpen = 0;
    int32_t gammaCode = 0;        // internal gamma code
    int32_t colourSpaceCode = 0;  // internal colour-space code
    uint8_t applyColour = 0;
    int32_t colourScienceVersion = 0;  // 2 legacy, 3 current, 0 unset
    uint32_t pdlogBlackPoint = 0;
    uint32_t pdlogWhitePoint = 0;
    float pdlogGamma = 0.0f;
};

// The look of a request, replacing the camera metadata in the decode.
struct BufferImageOverride {
    float kelvin;
    float tint;
    float exposure;
    float redGain;
    float greenGain;
    float blueGain;
    float saturation;
    float contrast;
    float brightness;
    float drx;
    int32_t iso;
    D3UZIR::UserCurve lumaCurve;
    D3UZIR::UserCurve redCurve;
    D3UZIR::UserCurve greenCurve;
    D3UZIR::UserCurve blueCurve;
    float shadow;
    float flut;
    D3UZIR::Lgg lggRed;
    D3UZIR::Lgg lggGreen;
    D3UZIR::Lgg lggBlue;
};

static_assert(sizeof(BufferImageOverride) == 62 * 4);

// Internal gamma code of the linear half-float rendering.
constexpr int32_t kGammaLinearHalfFloat = 254;

// The right shift of the clip size for the decode mode; false for a code outside the table.
bool DecodeModeShift(uint32_t mode, uint32_t& shift);

// Public gamma-curve and colour-space codes to internal codes; false when out of range.
bool InternalGammaCode(uint32_t gammaCurve, int32_t& code);
bool InternalColourSpaceCode(uint32_t colourSpace, int32_t& code);

}  // namespace DUROVAV

namespace D3UZIR {

// Checks the request against the clip's size and fills the decode target and, when the request
// carries a look, a new override. The slot must be given and empty. The request's look is clamped in
// place once the codes before it have passed.
DecodeResult CheckAndTransferSettings(const VideoDecodeJob& job, uint64_t clipWidth, uint64_t clipHeight,
                                      ImageGammaCurve defaultGamma, ImageColorSpace defaultColourSpace,
                                      DUROVAV::OutputJob& target,
                                      std::unique_ptr<DUROVAV::BufferImageOverride>* overrideSlot,
                                      ColorVersion version);

}  // namespace D3UZIR
