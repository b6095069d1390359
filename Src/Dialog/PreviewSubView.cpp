/*
 * Shows a host frame scaled to fit a view of fixed size, centered and with its proportions kept.
 * SetZpix takes the frame and its pixel aspect ratio, Fit turns them into a draw size and offsets,
 * and UI_Draw paints with these. IsInsideImage tests points against the same rectangle, so hit
 * testing and drawing agree only while both rely on what Fit stored.
 */
#include "Dialog/PreviewSubView.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "FrameRecord.h"
#include "PluginSuiteAccess.h"
#include "color/NumericConvert.h"

namespace Dialog {

namespace {

// Truncates, with negative values becoming 0; callers add 0.5 to round, so 99.6 becomes 100.
int32_t Whole(float v) { return DUROVAV::TruncClamp<int32_t>(v, 0, INT32_MAX); }

}  // namespace

PreviewSubView::PreviewSubView(const moxcore::geom::RectT<float>& rect)
    : mViewWidth(Whole(rect.width + 0.5f)), mViewHeight(Whole(rect.height + 0.5f)) {}

// The frame is kept by pointer and read later by UI_Draw, so it must stay valid until another call
// replaces it. A null frame zeroes the size whatever was passed.
void PreviewSubView::SetZpix(Zpix** frame, char* pixels, uint32_t width, uint32_t height) {
    mFrame = frame;
    mPixels = pixels;
    float ratio = 0.0f;
    if (frame) {
        uint32_t numerator = 0;
        uint32_t denominator = 0;
        const VelsZpixSuite1* suite = Zul::ZpixSuite::Get();
        if (suite && suite->GetPixelAspectRatio(frame, &numerator, &denominator) == 0 && denominator != 0) {
            // If the ratio can't be had it stays 0, which makes Fit compute a draw width of 0, and
            // no image is drawn.
            ratio = static_cast<float>(numerator) / static_cast<float>(denominator);
        }
    } else {
        width = 0;
        height = 0;
    }
    if (!std::isfinite(ratio)) ratio = 0.0f;
    if (width != mFrameWidth || height != mFrameHeight || ratio != mPixelAspectRatio) {
        mFrameWidth = width;
        mFrameHeight = height;
        mPixelAspectRatio = ratio;
        Fit();
    }
    // Repaints even when the size is unchanged, since the pixels may be new.
    UI_Invalidate();
    UI_UpdateNow(~0u);
}

void PreviewSubView::Fit() {
    mDrawWidth = mDrawHeight = mXOffset = mYOffset = 0;
    if (mFrameWidth == 0 || mFrameHeight == 0 || mViewWidth == 0 || mViewHeight == 0) return;
    const float viewWidth = static_cast<float>(mViewWidth);
    const float viewHeight = static_cast<float>(mViewHeight);
    const float height = static_cast<float>(mFrameHeight);
    const float displayWidth = static_cast<float>(mFrameWidth) * mPixelAspectRatio;
    const float frameAspect = displayWidth / height;
    const float viewAspect = viewWidth / viewHeight;
    // A 1920x1080 frame with square pixels in a 400x300 view has aspect 1.78 against 1.33: it
    // takes the full width of 400, a height of 225 and a top offset of 75 / 2 = 37. A frame
    // narrower than the view is fitted to the height in the same way.
    if (frameAspect > viewAspect) {
        mDrawWidth = mViewWidth;
        mXOffset = 0;
        mDrawHeight = Whole(((viewWidth * height) / (displayWidth * viewHeight)) * viewHeight + 0.5f);
        mYOffset = (mViewHeight - mDrawHeight) / 2;
    } else if (viewAspect > frameAspect) {
        mDrawWidth = Whole(((displayWidth * viewHeight) / (height * viewWidth)) * viewWidth + 0.5f);
        mXOffset = (mViewWidth - mDrawWidth) / 2;
        mDrawHeight = mViewHeight;
        mYOffset = 0;
    } else {
        mDrawWidth = mViewWidth;
        mDrawHeight = mViewHeight;
    }
}

// The right and bottom edges are outside: with height 225 at offset 37, y from 37 up to but not
// including 262 counts. With no fitted image every point is outside.
bool PreviewSubView::IsInsideImage(const moxcore::geom::PointT<float>& p) const {
    const auto w = static_cast<float>(mDrawWidth);
    const auto h = static_cast<float>(mDrawHeight);
    const auto x = static_cast<float>(mXOffset);
    const auto y = static_cast<float>(mYOffset);
    return w > 0 && h > 0 && p.x >= x && p.y >= y && p.x < x + w && p.y < y + h;
}

void PreviewSubView::UI_Draw(moxui::kalam::Kalam& kalam) {
    if (!mFrame) return;
    FrameExtent extent;
    // The frame's own rows and columns bound what is read, whatever size it was handed with.
    const bool readable = ReadFrameExtent(mFrame, extent) && mPixels;
    const int64_t columns = std::min<int64_t>(mFrameWidth, readable ? extent.columns : 0);
    const int64_t rows = std::min<int64_t>(mFrameHeight, readable ? extent.rows : 0);
    auto* surface = kalam.GetSurface();
    const auto rect = UI_GetLocalRectF(false);
    surface->SaveState();
    // Black is needed only where the image leaves bars; a full fit covers the view.
    if (mDrawWidth != mViewWidth || mDrawHeight != mViewHeight) surface->PaintRect(rect, {0, 0, 0, 1});
    // Maps y to rect.height - y, so the image drawn below is mirrored top to bottom.
    moxui::kalam::Transform3 flip;
    flip.m[1][1] = -1.0f;
    flip.m[2][1] = rect.height;
    surface->ConcatTransform(flip);
    boost::intrusive_ptr<moxui::kalam::ImageInterface> image;
    if (kalam.GetSupplier() && columns > 0 && rows > 0 && mDrawWidth > 0 && mDrawHeight > 0) {
        image = kalam.GetSupplier()->CreateImageFromBuffer(static_cast<int>(columns), static_cast<int>(rows),
                                                           extent.rowBytes, moxui::kalam::kPixelLayoutBGRX8,
                                                           extent.firstRow);
    }
    if (image) {
        surface->DrawImage(*image,
                           {static_cast<float>(mXOffset), static_cast<float>(mYOffset), static_cast<float>(mDrawWidth),
                            static_cast<float>(mDrawHeight)},
                           0, 1.0f);
    }
    surface->RestoreState();
}

}  // namespace Dialog
