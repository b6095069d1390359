/*
 * Holds the drawing objects that surfaces consume, and the supplier that creates them. A path is
 * only a list of elements here; a surface interprets it later. Pixels come from a caller's buffer
 * or from PNG data, and both routes check the size, premultiply colour by alpha and end in the
 * same kind of read-only image with packed BGRA rows. A refused image is returned as null, and the
 * holder classes at the end stay empty when given no supplier.
 */
#include "moxui/kalam/Kalam.h"

#include <png.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace moxui::kalam {

void Pen::SetDashPattern(const float* lengths, std::size_t count) {
    dashes_.clear();
    // Null lengths leave the pattern empty, which means a solid line.
    if (!lengths) return;
    dashes_.assign(lengths, lengths + count);
}

void Path::MoveTo(PointT<float> p) { elements_.push_back({PathElement::kMove, {p.x, p.y}}); }
void Path::LineTo(PointT<float> p) { elements_.push_back({PathElement::kLine, {p.x, p.y}}); }
void Path::CubicTo(PointT<float> c1, PointT<float> c2, PointT<float> end) {
    elements_.push_back({PathElement::kCubic, {c1.x, c1.y, c2.x, c2.y, end.x, end.y}});
}
void Path::AddRect(const RectT<float>& r) { elements_.push_back({PathElement::kRect, {r.x, r.y, r.width, r.height}}); }
void Path::AddArc(PointT<float> centre, float radius, float startDegrees, float sweepDegrees) {
    // Surfaces read these slots by index, so the order centre, radius, start, sweep must not
    // change.
    elements_.push_back({PathElement::kArc, {centre.x, centre.y, radius, startDegrees, sweepDegrees}});
}
void Path::Close() { elements_.push_back({PathElement::kClose, {}}); }

// Hashes the pixel bytes in order, relying on unsigned 64-bit wraparound. Width and height are not
// mixed in: a 2 x 8 and a 4 x 4 image with equal bytes share a digest.
std::uint64_t ImageInterface::GetDigest() const {
    std::uint64_t h = 1469598103934665603ull;
    const std::uint8_t* p = GetPixels();
    const std::size_t bytes = static_cast<std::size_t>(GetWidth()) * static_cast<std::size_t>(GetHeight()) * 4;
    for (std::size_t i = 0; i < bytes; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

namespace {

constexpr int kMaxSide = 16384;
constexpr std::uint64_t kMaxPixels = 1ull << 26;

// Owns its pixels and never changes them. The vector must hold exactly width * height * 4 bytes,
// since readers get a bare pointer and work out the length from the size.
class PixelImage : public ImageInterface {
public:
    PixelImage(int width, int height, std::vector<std::uint8_t> pixels)
        : width_(width), height_(height), pixels_(std::move(pixels)) {}
    int GetWidth() const override { return width_; }
    int GetHeight() const override { return height_; }
    const std::uint8_t* GetPixels() const override { return pixels_.data(); }

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

// Both limits apply: 16384 x 4096 is exactly 2^26 pixels and passes, 16384 x 4097 does not. At 4
// bytes a pixel this caps an image at 256 MiB. The 64-bit parameters take PNG's unsigned 32-bit
// sizes without wrapping.
bool SizeAllowed(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
           static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= kMaxPixels;
}

// Divides by 255 with rounding: colour 200 at alpha 128 gives 25727 / 255 = 100. Alpha 255 leaves
// the colour unchanged.
std::uint8_t Premultiply(std::uint8_t c, std::uint8_t a) { return static_cast<std::uint8_t>((c * a + 127) / 255); }

boost::intrusive_ptr<ImageInterface> DecodePNG(const void* data, unsigned long size) {
    if (!data || size == 0) return nullptr;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return nullptr;
    // Only the header has been read so far, so an oversized image is refused before its pixel
    // buffer is allocated.
    if (!SizeAllowed(image.width, image.height)) {
        png_image_free(&image);
        return nullptr;
    }
    // Makes libpng convert palette, grey and 16-bit images to 8-bit BGRA, with opaque alpha where
    // the file has none.
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    // libpng delivers this format with straight alpha, while images here hold premultiplied
    // colour.
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const std::uint8_t a = pixels[i + 3];
        pixels[i] = Premultiply(pixels[i], a);
        pixels[i + 1] = Premultiply(pixels[i + 1], a);
        pixels[i + 2] = Premultiply(pixels[i + 2], a);
    }
    return new PixelImage(static_cast<int>(image.width), static_cast<int>(image.height), std::move(pixels));
}

class StandardSupplier : public SupplierInterface {
public:
    boost::intrusive_ptr<Pen> CreatePen(ColorRGBA color, float width) const override { return new Pen(color, width); }
    boost::intrusive_ptr<Brush> CreateBrush(ColorRGBA color) const override { return new Brush(color); }
    boost::intrusive_ptr<Path> CreatePath() const override { return new Path(); }

    boost::intrusive_ptr<ImageInterface> CreateImageFromBuffer(int width, int height, int rowBytes, int layout,
                                                               const void* data) const override {
        if (!data || !SizeAllowed(width, height)) return nullptr;
        if (layout != kPixelLayoutBGRX8 && layout != kPixelLayoutBGRA8) return nullptr;
        // Rows may be padded but not short, and a negative stride is refused. With width 3 and
        // rowBytes 16, the last 4 bytes of each row are skipped.
        if (static_cast<std::int64_t>(rowBytes) < 4 * static_cast<std::int64_t>(width)) return nullptr;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        const auto* source = static_cast<const std::uint8_t*>(data);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = source + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes);
            std::uint8_t* out = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
            for (int x = 0; x < width; ++x, row += 4, out += 4) {
                // The fourth byte of BGRX8 is ignored and the pixel made opaque.
                const std::uint8_t a = layout == kPixelLayoutBGRX8 ? 255 : row[3];
                out[0] = Premultiply(row[0], a);
                out[1] = Premultiply(row[1], a);
                out[2] = Premultiply(row[2], a);
                out[3] = a;
            }
        }
        return new PixelImage(width, height, std::move(pixels));
    }

    boost::intrusive_ptr<ImageInterface> CreateImageFromFile(ImageFileType type, const void* data,
                                                             unsigned long size) const override {
        if (type != kImageFileTypePNG) return nullptr;
        return DecodePNG(data, size);
    }
};

}  // namespace

const SupplierInterface* GetStandardSupplier() {
    // Built on the first call and shared by all callers, who must not delete it.
    static const StandardSupplier supplier;
    return &supplier;
}

PenP::PenP(const SupplierInterface* supplier, ColorRGBA color, float width) {
    if (supplier) pen_ = supplier->CreatePen(color, width);
}

BrushP::BrushP(const SupplierInterface* supplier, ColorRGBA color) {
    if (supplier) brush_ = supplier->CreateBrush(color);
}

PathP::PathP(const SupplierInterface* supplier) {
    if (supplier) path_ = supplier->CreatePath();
}

FileImageP::FileImageP(const SupplierInterface* supplier, ImageFileType type, const void* data, unsigned long size) {
    if (supplier) image_ = supplier->CreateImageFromFile(type, data, size);
}

}  // namespace moxui::kalam
