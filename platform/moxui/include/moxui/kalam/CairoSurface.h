// The cairo back end: draws into an ARGB image that can be written as PNG.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "moxui/kalam/Kalam.h"

namespace moxui::kalam {

class CairoSurface : public SurfaceInterface {
public:
    // A transparent image of the given size (each clamped to 1 ... 16384).
    CairoSurface(int width, int height);
    ~CairoSurface() override;
    CairoSurface(const CairoSurface&) = delete;
    CairoSurface& operator=(const CairoSurface&) = delete;

    int GetWidth() const;
    int GetHeight() const;
    // Straight-alpha colour of one pixel, 0 ... 255 per channel; transparent black outside.
    struct Pixel {
        std::uint8_t red, green, blue, alpha;
    };
    Pixel PixelAt(int x, int y);
    bool WritePNG(const std::string& path);

    void BeginNode(const std::string& id, const RectT<float>& windowRect, const RectT<float>& clipLocal) override;
    void EndNode() override;
    void SaveState() override;
    void RestoreState() override;
    void PaintRect(const RectT<float>& rect, const ColorRGBA& color) override;
    void FillPath(const Path& path, const Brush& brush, int fillMode) override;
    void StrokePath(const Path& path, const Pen& pen) override;
    void ClipPath(const Path& path, int clipMode) override;
    void SetAntialias(int mode) override;
    void ResetAntialias() override;
    void ConcatTransform(const Transform3& transform) override;
    void DrawImage(const ImageInterface& image, const RectT<float>& rect, int option, float opacity) override;
    void DrawText(const std::string& text, const RectT<float>& rect, const ColorRGBA& color, float size,
                  int align) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace moxui::kalam
