// The recording back end: every call becomes one entry, kept as data and as a text line.
#pragma once

#include <string>
#include <vector>

#include "moxui/kalam/Kalam.h"

namespace moxui::kalam {

struct RecordedCall {
    std::string node;               // id of the node being drawn ("" outside any)
    std::string op;                 // "node", "end", "save", "restore", "paint", "fill", "stroke", "clip",
                                    // "antialias", "antialias-reset", "transform", "image", "text"
    std::vector<float> args;        // the call's numbers, in the order of its text line
    std::vector<PathElement> path;  // fill, stroke, clip
    std::vector<float> dash;        // stroke
    std::string text;               // text, or an image's digest
};

class RecordingSurface : public SurfaceInterface {
public:
    const std::vector<RecordedCall>& Calls() const { return calls_; }
    // One line per call; floats with %.9g.
    std::vector<std::string> Lines() const;
    std::string Text() const;
    bool WriteFile(const std::string& path) const;
    void Clear() { calls_.clear(); }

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
    RecordedCall& Add(const char* op);
    std::vector<RecordedCall> calls_;
    std::vector<std::string> nodes_;
};

// The text line of one call.
std::string FormatCall(const RecordedCall& call);

}  // namespace moxui::kalam
