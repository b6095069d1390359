// kalam, the drawing library: pens, brushes, paths and images made by a draw supplier, drawn on a
// surface. A surface is a back end: the recording (RecordingSurface.h) or cairo (CairoSurface.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "moxui/Base.h"

namespace moxui::kalam {

using moxcore::geom::PointT;
using moxcore::geom::RectT;

struct ColorRGBA {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 1.0f;
    bool operator==(const ColorRGBA&) const = default;
};

// A 3 x 3 transform acting on row vectors: (x, y, 1) * m.
struct Transform3 {
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    PointT<float> Apply(PointT<float> p) const {
        return {p.x * m[0][0] + p.y * m[1][0] + m[2][0], p.x * m[0][1] + p.y * m[1][1] + m[2][1]};
    }
};

enum ImageFileType : int { kImageFileTypeUnknown = 0, kImageFileTypePNG = 1 };

// Pixel layouts of images made from buffers.
enum PixelLayout : int {
    kPixelLayoutBGRA8 = 5,  // 8-bit blue, green, red, alpha (straight alpha)
    kPixelLayoutBGRX8 = 6,  // 8-bit blue, green, red, unused byte
};

enum FillMode : int { kFillEvenOdd = 0, kFillWinding = 1 };
enum ClipMode : int { kClipReplace = 0, kClipIntersect = 1 };
enum LineJoin : int { kJoinMiter = 0, kJoinBevel = 1, kJoinRound = 2 };
enum Antialias : int { kAntialiasNone = 0, kAntialiasFast = 1, kAntialiasSmooth = 2 };

class Pen : public moxcore::utility::RefCountedObject {
public:
    Pen(ColorRGBA color, float width) : color_(color), width_(width) {}
    const ColorRGBA& GetColor() const { return color_; }
    float GetWidth() const { return width_; }
    // Alternating on and off lengths; fewer than one entry, or any entry not above 0 in
    // total, draws solid.
    void SetDashPattern(const float* lengths, std::size_t count);
    const std::vector<float>& GetDashPattern() const { return dashes_; }
    void SetLineJoin(int join) { join_ = join; }
    int GetLineJoin() const { return join_; }

private:
    ColorRGBA color_;
    float width_;
    std::vector<float> dashes_;
    int join_ = kJoinMiter;
};

class Brush : public moxcore::utility::RefCountedObject {
public:
    explicit Brush(ColorRGBA color) : color_(color) {}
    const ColorRGBA& GetColor() const { return color_; }

private:
    ColorRGBA color_;
};

struct PathElement {
    enum Kind { kMove, kLine, kCubic, kRect, kArc, kClose };
    Kind kind;
    // kMove, kLine: x y; kCubic: c1x c1y c2x c2y x y; kRect: x y w h;
    // kArc: cx cy radius start sweep (degrees).
    float v[6];
};

class Path : public moxcore::utility::RefCountedObject {
public:
    void MoveTo(PointT<float> p);
    void LineTo(PointT<float> p);
    void CubicTo(PointT<float> control1, PointT<float> control2, PointT<float> end);
    void AddRect(const RectT<float>& r);
    // A circular arc; angles in degrees, sweep positive clockwise on screen (y down).
    void AddArc(PointT<float> centre, float radius, float startDegrees, float sweepDegrees);
    void Close();
    const std::vector<PathElement>& GetElements() const { return elements_; }

private:
    std::vector<PathElement> elements_;
};

// Pixels as premultiplied 8-bit blue, green, red, alpha, rows of 4 * width bytes.
class ImageInterface : public moxcore::utility::RefCountedObject {
public:
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual const std::uint8_t* GetPixels() const = 0;
    // FNV-1a over every pixel's blue, green, red and alpha bytes, rows in order.
    std::uint64_t GetDigest() const;
};

class SupplierInterface {
public:
    virtual ~SupplierInterface() = default;
    virtual boost::intrusive_ptr<Pen> CreatePen(ColorRGBA color, float width) const = 0;
    virtual boost::intrusive_ptr<Brush> CreateBrush(ColorRGBA color) const = 0;
    virtual boost::intrusive_ptr<Path> CreatePath() const = 0;
    // An image copied from a pixel buffer; null for a layout it does not know, a size outside
    // 1 ... 16384, or row bytes below the row's pixels.
    virtual boost::intrusive_ptr<ImageInterface> CreateImageFromBuffer(int width, int height, int rowBytes, int layout,
                                                                       const void* data) const = 0;
    // An image decoded from encoded file data; null when the data does not decode.
    virtual boost::intrusive_ptr<ImageInterface> CreateImageFromFile(ImageFileType type, const void* data,
                                                                     unsigned long size) const = 0;
};

// The process's draw supplier.
const SupplierInterface* GetStandardSupplier();

// Holders of what a supplier makes; a null supplier makes nothing.
class PenP {
public:
    PenP(const SupplierInterface* supplier, ColorRGBA color, float width);
    Pen* operator->() const { return pen_.get(); }
    Pen* Get() const { return pen_.get(); }

private:
    boost::intrusive_ptr<Pen> pen_;
};

class BrushP {
public:
    BrushP(const SupplierInterface* supplier, ColorRGBA color);
    Brush* operator->() const { return brush_.get(); }
    Brush* Get() const { return brush_.get(); }

private:
    boost::intrusive_ptr<Brush> brush_;
};

class PathP {
public:
    explicit PathP(const SupplierInterface* supplier);
    Path* operator->() const { return path_.get(); }
    Path* Get() const { return path_.get(); }

private:
    boost::intrusive_ptr<Path> path_;
};

class FileImageP {
public:
    FileImageP(const SupplierInterface* supplier, ImageFileType type, const void* data, unsigned long size);
    const boost::intrusive_ptr<ImageInterface>& Get() const { return image_; }

private:
    boost::intrusive_ptr<ImageInterface> image_;
};

// A drawing back end. Coordinates are those of the node being drawn (BeginNode places them);
// ConcatTransform applies on top within the node's state.
class SurfaceInterface {
public:
    virtual ~SurfaceInterface() = default;
    // Opens a node: origin at windowRect's corner, drawing clipped to clipLocal.
    virtual void BeginNode(const std::string& id, const RectT<float>& windowRect, const RectT<float>& clipLocal) = 0;
    virtual void EndNode() = 0;

    virtual void SaveState() = 0;
    virtual void RestoreState() = 0;
    virtual void PaintRect(const RectT<float>& rect, const ColorRGBA& color) = 0;
    virtual void FillPath(const Path& path, const Brush& brush, int fillMode) = 0;
    virtual void StrokePath(const Path& path, const Pen& pen) = 0;
    virtual void ClipPath(const Path& path, int clipMode) = 0;
    virtual void SetAntialias(int mode) = 0;
    // Back to the surface's default antialiasing.
    virtual void ResetAntialias() = 0;
    virtual void ConcatTransform(const Transform3& transform) = 0;
    // option 0 scales the image to the rectangle.
    virtual void DrawImage(const ImageInterface& image, const RectT<float>& rect, int option, float opacity) = 0;
    // UTF-8 text with its baseline near the rectangle's vertical middle; align 0 left, 1 centre.
    virtual void DrawText(const std::string& text, const RectT<float>& rect, const ColorRGBA& color, float size,
                          int align) = 0;
};

// The drawing context handed to a view's UI_Draw.
class Kalam {
public:
    Kalam(const SupplierInterface* supplier, SurfaceInterface* surface) : supplier_(supplier), surface_(surface) {}
    const SupplierInterface* GetSupplier() const { return supplier_; }
    SurfaceInterface* GetSurface() const { return surface_; }

private:
    const SupplierInterface* supplier_;
    SurfaceInterface* surface_;
};

}  // namespace moxui::kalam
