/*
 * Mixes two frames of one pixel format into a third by a cross dissolve. Pixels, row bytes, format
 * and bounds of all three are gathered first, and the renderer is called only once they agree. The
 * first frame sets the size and format for the whole operation.
 */
#include "DOZBlendTwoFrames.h"

#include <algorithm>
#include <cmath>

#include "MF/PixelFormats.h"
#include "MR/ImageRenderer.h"
#include "PluginSuiteAccess.h"

namespace {

// The renderer call takes sides as uint16_t, and 65535 is the largest value that survives the
// cast.
constexpr int32_t kLargestSide = 65535;

struct FrameView {
    char* pixels = nullptr;
    int32_t rowBytes = 0;
    SxPixelFormat format = 0;
    ZpixRect bounds{};
};

// Reads a frame's pixels (with the access mode), row bytes, format and bounds; false when any fails.
bool View(const VelsZpixSuite1& zpix, Zpix** frame, int32_t access, FrameView& view) {
    return zpix.GetPixels(frame, access, &view.pixels) == 0 && view.pixels &&
           zpix.GetRowBytes(frame, &view.rowBytes) == 0 && zpix.GetPixelFormat(frame, &view.format) == 0 &&
           zpix.GetBounds(frame, &view.bounds) == 0;
}

// Larger frames are accepted; only the area of the first frame is blended.
bool Holds(const ZpixRect& bounds, int32_t width, int32_t height) {
    return bounds.right >= width && bounds.bottom >= height;
}

}  // namespace

bool BlendTwoFrames(Zpix**& a, Zpix**& b, float bias, Zpix**& output) {
    const VelsZpixSuite1* zpix = Zul::ZpixSuite::Get();
    // A NaN bias would pass through std::clamp unchanged, so it is rejected here.
    if (!a || !b || !output || !zpix || !std::isfinite(bias)) return false;
    FrameView viewA, viewB, viewOut;
    if (!View(*zpix, a, kZpixAccess_Read, viewA) || !View(*zpix, b, kZpixAccess_Read, viewB) ||
        !View(*zpix, output, kZpixAccess_Write, viewOut)) {
        return false;
    }
    const int32_t width = viewA.bounds.right;
    const int32_t height = viewA.bounds.bottom;
    if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) return false;
    if (viewB.format != viewA.format || viewOut.format != viewA.format) return false;
    if (!Holds(viewB.bounds, width, height) || !Holds(viewOut.bounds, width, height)) return false;
    const MRPixelFormat format = MF::BEPixelFormatToMRPixelFormat(MF::SDKToBEPixelFormat(viewA.format));
    if (format == kMRPixelFormat_Invalid) return false;
    // Maps the bias from -1..1 to 0..1: -1 gives 0, 0 gives 0.5 and 0.5 gives 0.75. Values outside
    // the range are clamped to its ends.
    const float amount = std::clamp(bias, -1.0f, 1.0f) * 0.5f + 0.5f;
    return MR_CrossDissolve(viewA.pixels, viewA.rowBytes, format, viewB.pixels, viewB.rowBytes, format, viewOut.pixels,
                            viewOut.rowBytes, format, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                            amount, 4) == kMRNoError;
}
