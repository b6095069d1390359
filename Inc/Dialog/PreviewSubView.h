#pragma once
// Shows the preview frame fitted into the view with its pixel aspect ratio, centred, with black bars
// where the aspects differ, and flipped vertically.

#include <cstdint>

#include "VelstraSDK/ImporterEntry.h"
#include "moxui/ui/Node.h"

namespace Dialog {

class PreviewSubView : public moxui::ui::UI_SubView {
public:
    // The view's size is the rectangle's, rounded, fixed from now on.
    explicit PreviewSubView(const moxcore::geom::RectT<float>& rect);
    bool UI_SupportsKalam() const override { return true; }
    void UI_Draw(moxui::kalam::Kalam& kalam) override;

    // Takes the frame (not owned; valid until the next call) and repaints at once; no frame
    // clears the view.
    void SetZpix(Zpix** frame, char* pixels, uint32_t width, uint32_t height);

    // The frame it shows, or null.
    Zpix** GetZpix() const { return mFrame; }

    // The image rectangle in view pixels.
    int32_t GetDrawWidth() const { return mDrawWidth; }
    int32_t GetDrawHeight() const { return mDrawHeight; }
    int32_t GetXOffset() const { return mXOffset; }
    int32_t GetYOffset() const { return mYOffset; }
    float GetPixelAspectRatio() const { return mPixelAspectRatio; }
    // Whether a point in the view's coordinates lies in the image rectangle.
    bool IsInsideImage(const moxcore::geom::PointT<float>& p) const;

private:
    void Fit();

    int32_t mDrawWidth = 0;
    int32_t mDrawHeight = 0;
    int32_t mXOffset = 0;
    int32_t mYOffset = 0;
    Zpix** mFrame = nullptr;
    char* mPixels = nullptr;
    uint32_t mFrameWidth = 0;
    uint32_t mFrameHeight = 0;
    float mPixelAspectRatio = 0.0f;
    int32_t mViewWidth = 0;
    int32_t mViewHeight = 0;
};

}  // namespace Dialog
