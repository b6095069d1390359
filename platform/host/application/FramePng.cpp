// Host frames as PNG pictures.

#include <cstring>
#include <stdexcept>

#include "HostState.h"
#include "VelstraHost/FramePictures.h"

namespace velstra {

namespace {

uint16_t To16(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 65535;
    return static_cast<uint16_t>(value * 65535.0f + 0.5f);
}

}  // namespace

mediafiles::RgbPicture FramePicture(Zpix** frame) {
    const VelsZpixSuite1* zpix = &detail::kZpixSuite;
    ZpixRect bounds{};
    SxPixelFormat format = 0;
    char* pixels = nullptr;
    int32_t rowBytes = 0;
    if (zpix->GetBounds(frame, &bounds) != 0 || zpix->GetPixelFormat(frame, &format) != 0 ||
        zpix->GetPixels(frame, kZpixAccess_Read, &pixels) != 0 || zpix->GetRowBytes(frame, &rowBytes) != 0) {
        throw std::runtime_error("the frame cannot be read");
    }
    mediafiles::RgbPicture picture;
    picture.width = static_cast<uint32_t>(bounds.right);
    picture.height = static_cast<uint32_t>(bounds.bottom);
    const bool floats = format == kSxPixelFormat_BGRX_32f;
    picture.bits = floats ? 16 : 8;
    picture.samples.reserve(uint64_t(picture.width) * picture.height * 3);
    for (uint32_t y = 0; y < picture.height; ++y) {
        const char* row = pixels + int64_t(picture.height - 1 - y) * rowBytes;
        for (uint32_t x = 0; x < picture.width; ++x) {
            for (const int channel : {2, 1, 0}) {  // BGRX to RGB
                if (floats) {
                    float value;
                    std::memcpy(&value, row + 16ull * x + 4 * channel, sizeof value);
                    picture.samples.push_back(To16(value));
                } else {
                    picture.samples.push_back(static_cast<uint8_t>(row[4ull * x + channel]));
                }
            }
        }
    }
    return picture;
}

void WriteFramePng(Zpix** frame, const std::string& path) { mediafiles::WritePng(path, FramePicture(frame)); }

}  // namespace velstra
