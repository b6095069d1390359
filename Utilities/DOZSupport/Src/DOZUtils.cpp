/*
 * Converts looks between the SDK's struct and the client's by copying memory, which works only
 * while both share one layout. On the way to the client the look is first brought within the SDK's
 * limits; on the way back it is copied unchecked. The two partial copies overwrite just their own
 * group of words in a client look the caller already holds. The remaining functions are arithmetic
 * or formatting on their arguments, and nothing keeps state between calls.
 */
#include "DOZUtils.h"

#include <cstdio>
#include <cstring>

namespace DOZUtils {

namespace {

static_assert(sizeof(D3UZIR::ImageProcessingSettings) == sizeof(CLIENTV3A::ImageProcessingSettings));

// CopyWords uses one offset for both structs, so the asserts below tie the SDK's offsets to these.
// Each group must stay in one unbroken run from its first field.
constexpr size_t kUserCurvesOffset = offsetof(CLIENTV3A::ImageProcessingSettings, RedCurve);
constexpr size_t kUserCurvesBytes = 30 * 4;
constexpr size_t kLggOffset = offsetof(CLIENTV3A::ImageProcessingSettings, LggRed);
constexpr size_t kLggBytes = 9 * 4;
static_assert(offsetof(D3UZIR::ImageProcessingSettings, RedCurve) == kUserCurvesOffset);
static_assert(offsetof(D3UZIR::ImageProcessingSettings, LggRed) == kLggOffset);

// True when code is one of the first min(count, 25) entries of the list.
bool Listed(int32_t code, const int32_t* list, int32_t count) {
    // A count of 0 or less gives no passes and so false; a count of 30 looks at 25 entries.
    const int32_t entries = count < 25 ? count : 25;
    for (int32_t i = 0; i < entries; ++i) {
        if (list[i] == code) return true;
    }
    return false;
}

void CopyWords(const void* from, void* to, size_t offset, size_t bytes) {
    std::memcpy(static_cast<char*>(to) + offset, static_cast<const char*>(from) + offset, bytes);
}

}  // namespace

CLIENTV3A::ImageProcessingSettings TranslateImageProcessingSettingsToClient(D3UZIR::ImageProcessingSettings& settings) {
    using Limits = D3UZIR::ImageProcessingLimits;
    // Clamping comes first, so the lookups below test the codes that will be copied. The
    // corrections also stay in the caller's settings.
    settings.CheckBounds();
    if (Limits::GammaCurveCount <= 0 || !Listed(settings.GammaCurve, Limits::GammaCurveMap, Limits::GammaCurveCount)) {
        settings.GammaCurve = static_cast<D3UZIR::ImageGammaCurve>(Limits::GammaCurveDefault);
    }
    if (Limits::ColorSpaceCount <= 0 || !Listed(settings.ColorSpace, Limits::ColorSpaceMap, Limits::ColorSpaceCount)) {
        settings.ColorSpace = static_cast<D3UZIR::ImageColorSpace>(Limits::ColorSpaceDefault);
    }
    CLIENTV3A::ImageProcessingSettings client;
    std::memcpy(&client, &settings, sizeof client);
    return client;
}

D3UZIR::ImageProcessingSettings TranslateImageProcessingSettingsToServer(
    const CLIENTV3A::ImageProcessingSettings& settings) {
    D3UZIR::ImageProcessingSettings server;
    std::memcpy(static_cast<void*>(&server), &settings, sizeof settings);
    return server;
}

void TranslateLGGProcessingSettingsToClient(const D3UZIR::ImageProcessingSettings& settings,
                                            CLIENTV3A::ImageProcessingSettings& client) {
    CopyWords(&settings, &client, kLggOffset, kLggBytes);
}

void TranslateUserCurveProcessingSettingsToClient(const D3UZIR::ImageProcessingSettings& settings,
                                                  CLIENTV3A::ImageProcessingSettings& client) {
    CopyWords(&settings, &client, kUserCurvesOffset, kUserCurvesBytes);
}

uint32_t GetBytesPerPixel(uint32_t pixelType) { return pixelType == CLIENTV3A::PixelType_32Bit_Float_BGRA ? 16 : 4; }

uint32_t GetFrameSizeInBytes(uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
    // Width 100 becomes 7 groups, or 112 pixels a row. The sum is done in 64 bits so that 32768 x
    // 32768 at 4 bytes, exactly 2^32, is seen as too big and gives 0.
    const uint64_t size = (uint64_t{width} + 15) / 16 * height * bytesPerPixel * 16;
    return size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
}

uint32_t GetFrameSizeInBytes(uint32_t width, uint32_t height, CLIENTV3A::VideoPixelType pixelType) {
    return GetFrameSizeInBytes(width, height, GetBytesPerPixel(pixelType));
}

uint32_t ImageWidthToDecodeMode(bool premium, int32_t clipWidth, int32_t requestedWidth) {
    if (requestedWidth == clipWidth) return CLIENTV3A::DecodeFullResPremium;
    if (requestedWidth == clipWidth / 2) {
        return premium ? CLIENTV3A::DecodeHalfResPremium : CLIENTV3A::DecodeHalfResGood;
    }
    if (requestedWidth == clipWidth / 4) return CLIENTV3A::DecodeQuarterResGood;
    if (requestedWidth == clipWidth / 8) return CLIENTV3A::DecodeEighthResGood;
    if (requestedWidth == clipWidth / 16) return CLIENTV3A::DecodeSixteenthResGood;
    return CLIENTV3A::DecodeFullResPremium;
}

char* _itoa(int32_t value, char* buffer) {
    // The longest value, -2147483648, takes 11 characters and a terminator, which fills the 12
    // bytes.
    std::snprintf(buffer, 12, "%d", value);
    return buffer;
}

}  // namespace DOZUtils
