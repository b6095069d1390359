// Host frames as PNG pictures.

#include <stdexcept>

#include "BgrPictures.h"
#include "HostState.h"
#include "VelstraHost/FramePictures.h"

namespace velstra {

// Reads the frame through the same suite that plug-ins get. The calls run in order and the first
// failure ends in the exception, so no value is used before it was filled in.
mediafiles::RgbPicture FramePicture(Zpix** frame) {
    const VelsZpixSuite1* zpix = &detail::kZpixSuite;
    ZpixRect bounds{};
    SxPixelFormat format = 0;
    char* pixels = nullptr;
    int32_t rowBytes = 0;
    if (zpix->GetBounds(frame, &bounds) != 0 || zpix->GetPixelFormat(frame, &format) != 0 ||
        zpix->GetPixels(frame, kZpixAccess_Read, &pixels) != 0 || zpix->GetRowBytes(frame, &rowBytes) != 0 ||
        rowBytes <= 0 || bounds.right < 0 || bounds.bottom < 0) {
        throw std::runtime_error("the frame cannot be read");
    }
    const bool floats = format == kSxPixelFormat_BGRX_32f;
    mediafiles::BgrRows rows;
    rows.data = reinterpret_cast<const uint8_t*>(pixels);
    rows.rowBytes = static_cast<uint64_t>(rowBytes);
    // Each pixel keeps its fourth channel in the stride: 4 floats or 4 bytes. Float frames become
    // 16-bit pictures, the others 8-bit.
    rows.pixelBytes = floats ? 16 : 4;  // B, G, R, X
    rows.floats = floats;
    // The first row in memory is the bottom row of the picture.
    rows.bottomUp = true;
    return mediafiles::PictureFromBgr(rows, static_cast<uint32_t>(bounds.right), static_cast<uint32_t>(bounds.bottom),
                                      floats ? 16 : 8);
}

void WriteFramePng(Zpix** frame, const std::string& path) { mediafiles::WritePng(path, FramePicture(frame)); }

}  // namespace velstra
