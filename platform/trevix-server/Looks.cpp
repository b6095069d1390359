/*
 * Converts looks by copying their bytes, which works only while both structs have the same size
 * and layout; only the way to the client corrects values.
 */
#include "Looks.h"

#include <algorithm>
#include <cstring>

namespace TrevixServer {

namespace {

// Proves equal sizes only; a field moved in one struct would still compile and land in the wrong
// place.
static_assert(sizeof(D3UZIR::ImageProcessingSettings) == sizeof(CLIENTV3A::ImageProcessingSettings));

// The count is held to 0..25, so a negative count searches nothing.
bool Listed(int32_t code, const int32_t* map, int32_t count) {
    const int32_t* end = map + std::clamp(count, 0, 25);
    return std::find(map, end, code) != end;
}

}  // namespace

D3UZIR::ImageProcessingSettings SdkLook(const CLIENTV3A::ImageProcessingSettings& client) {
    D3UZIR::ImageProcessingSettings sdk;
    std::memcpy(static_cast<void*>(&sdk), &client, sizeof sdk);
    return sdk;
}

CLIENTV3A::ImageProcessingSettings ClientLook(D3UZIR::ImageProcessingSettings sdk) {
    using Limits = D3UZIR::ImageProcessingLimits;
    // Works on the by-value copy, so the caller's look stays as it was.
    sdk.CheckBounds();
    if (!Listed(sdk.GammaCurve, Limits::GammaCurveMap, Limits::GammaCurveCount)) {
        sdk.GammaCurve = static_cast<D3UZIR::ImageGammaCurve>(Limits::GammaCurveDefault);
    }
    if (!Listed(sdk.ColorSpace, Limits::ColorSpaceMap, Limits::ColorSpaceCount)) {
        sdk.ColorSpace = static_cast<D3UZIR::ImageColorSpace>(Limits::ColorSpaceDefault);
    }
    CLIENTV3A::ImageProcessingSettings client;
    std::memcpy(&client, &sdk, sizeof client);
    return client;
}

}  // namespace TrevixServer
