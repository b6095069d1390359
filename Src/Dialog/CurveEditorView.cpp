/*
 * Draws the luma, red, green and blue curves and lets the user drag the points of the active one.
 * Curve values lie in a unit square with y pointing up, while the view's y points down, and two
 * converters map between them. A left press on a point starts an input capture, whose drags become
 * clamped positions passed to the notification. Nothing here stores them: hit tests read the
 * exchange's options and drawing reads mCurves, so after the options change,
 * SynchronizeCurvePointsWithSDK has to run before the curves on screen follow.
 */
#include "Dialog/CurveEditorView.h"

#include <algorithm>
#include <cmath>

#include <boost/make_shared.hpp>

#include "moxui/ui/Theme.h"

namespace Dialog {

using moxui::kalam::ColorRGBA;

namespace {

constexpr int kCurvePoints = 5;
// Wider than the drawn radius, so a press just outside a dot still catches it.
constexpr float kHitDistance = 8.0f;
constexpr float kPointRadius = 3.0f;

ColorRGBA ChannelColor(uint32_t channel, float alpha) {
    switch (channel) {
    case 0: return {1, 1, 1, alpha};
    case 1: return {1, 0, 0, alpha};
    case 2: return {0, 1, 0, alpha};
    case 3: return {0, 0, 1, alpha};
    default: return {0, 0, 0, alpha};
    }
}

CurvePoint Plus(CurvePoint a, CurvePoint b) { return {a.x + b.x, a.y + b.y}; }
CurvePoint Times(float k, CurvePoint a) { return {k * a.x, k * a.y}; }

}  // namespace

// Each curve starts with five zero points, so drawing has full arrays before the first
// synchronization.
CurveEditorView::CurveEditorView(const ExchangeRef& exchange)
    : mExchange(exchange), mCurves(4, std::vector<CurvePoint>(kCurvePoints, CurvePoint{0.0f, 0.0f})) {
    // The handler keeps a bare this and must not run after the view is gone.
    UI_SetCustomMouseEventFunction(boost::make_shared<moxui::ui::CustomMouseEventFunction>(
        [this](moxui::ui::UI_Node* node, const moxui::ui::MouseEvent& event, bool& handled) {
            return CustomMouseEventFunction(node, event, handled);
        }));
}

void CurveEditorView::SetDataChangingNotification(DataChangingNotification notification) {
    mNotification = std::move(notification);
}

void CurveEditorView::SetActiveCurveChannel(uint32_t channel) {
    // A larger number would index past the four curves in mCurves.
    if (channel > 3) return;
    mActiveChannel = channel;
    UI_Invalidate();
}

void CurveEditorView::SynchronizeCurvePointsWithSDK(bool) {
    for (uint32_t channel = 0; channel < 4; ++channel) GetSDKCurveDataForColor(channel, mCurves[channel]);
    UI_Invalidate();
}

// Channels 1 to 3 select red, green and blue, everything else luma. The order from black to white
// fixes the index that hit testing and the notification use.
void CurveEditorView::GetSDKCurveDataForColor(uint32_t channel, std::vector<CurvePoint>& points) const {
    const CLIENTV3A::ImageProcessingSettings& look = mExchange->mOptions.ImageProcessing;
    const CLIENTV3A::UserCurve curve = channel == 1   ? look.RedCurve
                                       : channel == 2 ? look.GreenCurve
                                       : channel == 3 ? look.BlueCurve
                                                      : look.LumaCurve;
    if (points.size() < kCurvePoints) points.resize(kCurvePoints);
    points[0] = {curve.BlackX, curve.BlackY};
    points[1] = {curve.ToeX, curve.ToeY};
    points[2] = {curve.MidX, curve.MidY};
    points[3] = {curve.KneeX, curve.KneeY};
    points[4] = {curve.WhiteX, curve.WhiteY};
}

// Scales to the view and flips y: in a 200 by 100 view, {0.25, 0.25} becomes {50, 75}.
CurvePoint CurveEditorView::ConvertPointToUIPoint(CurvePoint p) const {
    const auto r = UI_GetLocalRectF(false);
    return {p.x * r.width, r.height - p.y * r.height};
}

// The inverse: {50, 75} gives back {0.25, 0.25}. It needs a view of nonzero size and does not
// clamp.
CurvePoint CurveEditorView::ConvertPointToSDKPoint(CurvePoint p) const {
    const auto r = UI_GetLocalRectF(false);
    return {p.x / r.width, 1.0f - p.y / r.height};
}

// Takes the first point within 8 units, so where dots overlap the lower index wins; index is -1 on
// a miss. Offsets of 5 and 6 give a distance of about 7.8 and hit, 6 and 6 give about 8.5 and
// miss.
bool CurveEditorView::MouseOverAPoint(CurvePoint position, int32_t& index) const {
    std::vector<CurvePoint> points(kCurvePoints);
    GetSDKCurveDataForColor(mActiveChannel, points);
    for (int32_t i = 0; i < kCurvePoints; ++i) {
        const CurvePoint v = ConvertPointToUIPoint(points[static_cast<std::size_t>(i)]);
        const float dx = v.x - position.x;
        const float dy = v.y - position.y;
        if (std::sqrt(dx * dx + dy * dy) <= kHitDistance) {
            index = i;
            return true;
        }
    }
    index = -1;
    return false;
}

bool CurveEditorView::CustomMouseEventFunction(moxui::ui::UI_Node*, const moxui::ui::MouseEvent& event, bool&) {
    int32_t index = -1;
    if (!MouseOverAPoint(event.GetPosition(), index) || !event.IsLeftButtonSingleDown()) return false;
    // The capture holds a counted reference to the view, which keeps it alive during the drag.
    boost::intrusive_ptr<moxui::ui::InputCapture> capture(
        new CurveEditorInputCapture(boost::intrusive_ptr<moxui::ui::UI_Node>(this), event));
    // Set before the capture begins, because the drags report this index to the notification.
    mCapturedPointIndex = index;
    moxui::ui::UI_NodeManager::Get(false)->BeginInputCapture(capture);
    UI_Invalidate();
    return true;
}

void CurveEditorView::UpdateWithCapturedMousePoint(CurvePoint position) {
    const auto r = UI_GetLocalRectF(false);
    // Clamping pins a point dragged outside the view to its edge: x of 250 in a view 200 wide
    // gives 1.25 and becomes 1.
    const float x = std::min(1.0f, std::max(0.0f, position.x / r.width));
    const float y = std::min(1.0f, std::max(0.0f, 1.0f - position.y / r.height));
    if (mNotification) mNotification(mActiveChannel, mCapturedPointIndex, {x, y});
    UI_Invalidate();
}

void CurveEditorView::CaptureEnded() { UI_Invalidate(); }

void CurveEditorView::UI_Draw(moxui::kalam::Kalam& kalam) {
    auto* surface = kalam.GetSurface();
    const auto r = UI_GetLocalRectF(false);
    // The clip set below lasts until RestoreState, so the two calls must stay paired.
    surface->SaveState();
    surface->PaintRect(r, {0, 0, 0, 1});
    moxui::kalam::PathP frame(kalam.GetSupplier());
    moxui::kalam::PathP clip(kalam.GetSupplier());
    if (frame.Get() && clip.Get()) {
        frame->MoveTo({0, 0});
        frame->LineTo({r.width, 0});
        frame->LineTo({r.width, r.height});
        frame->LineTo({0, r.height});
        frame->LineTo({0, 0});
        clip->AddRect(r);
        surface->ClipPath(*clip.Get(), moxui::kalam::kClipIntersect);
    }
    DrawGrid(kalam);
    DrawAllCurvesAndPoints(kalam);
    // Stroked last, so the frame lies over the grid and the curves.
    moxui::kalam::PenP pen(kalam.GetSupplier(), moxui::ui::Theme::Get().GetColor(moxui::ui::Theme::kColorFrame), 1.0f);
    if (frame.Get() && pen.Get()) surface->StrokePath(*frame.Get(), *pen.Get());
    surface->RestoreState();
}

void CurveEditorView::DrawGrid(moxui::kalam::Kalam& kalam) {
    const auto r = UI_GetLocalRectF(false);
    const auto x0 = static_cast<float>(static_cast<int>(r.x));
    const auto y0 = static_cast<float>(static_cast<int>(r.y));
    const auto w = static_cast<float>(static_cast<int>(r.width));
    const auto h = static_cast<float>(static_cast<int>(r.height));
    const float sx = w / 10.0f;
    const float sy = h / 10.0f;
    moxui::kalam::PathP path(kalam.GetSupplier());
    moxui::kalam::PenP pen(kalam.GetSupplier(), {0.6f, 0.6f, 0.6f, 1.0f}, 1.0f);
    if (!path.Get() || !pen.Get()) return;
    for (int i = 1; i <= 9; ++i) {
        // Rounds to a whole pixel and adds a half, so a line one unit wide covers one pixel
        // column. A width of 205 gives steps of 20.5, and the first line lands at 21.5.
        const float x = std::floor(static_cast<float>(i) * sx + x0 + 0.5f) + 0.5f;
        path->MoveTo({x, y0 + 0.5f});
        path->LineTo({x, y0 + h - 1.0f + 0.5f});
    }
    for (int i = 1; i <= 9; ++i) {
        const float y = std::floor(static_cast<float>(i) * sy + y0 + 0.5f) + 0.5f;
        path->MoveTo({x0 + 0.5f, y});
        path->LineTo({x0 + w - 1.0f + 0.5f, y});
    }
    pen->SetLineJoin(moxui::kalam::kJoinRound);
    const float dashPattern[] = {1.0f, 1.0f};
    pen->SetDashPattern(dashPattern, 2);
    kalam.GetSurface()->StrokePath(*path.Get(), *pen.Get());
}

// Draws the other channels first so that the active curve lies on top, thicker and opaque; it
// alone shows its points.
void CurveEditorView::DrawAllCurvesAndPoints(moxui::kalam::Kalam& kalam) {
    for (uint32_t channel = 0; channel < 4; ++channel) {
        if (channel != mActiveChannel) DrawCurve(kalam, mCurves[channel], ChannelColor(channel, 0.85f), 1.0f);
    }
    const std::vector<CurvePoint>& active = mCurves[mActiveChannel];
    DrawCurve(kalam, active, ChannelColor(mActiveChannel, 1.0f), 2.0f);
    DrawPoints(kalam, active, {1, 1, 1, 1});
}

// Strokes a smooth curve that starts and ends on the outer points but is merely pulled toward the
// inner three, so their dots may lie off the line. With y values 0, 0.5 and 0.8 the first inner
// knot is (0 + 2 + 0.8) / 6, about 0.47 rather than 0.5.
void CurveEditorView::DrawCurve(moxui::kalam::Kalam& kalam, const std::vector<CurvePoint>& P, const ColorRGBA& color,
                                float width) {
    if (P.size() < kCurvePoints) return;
    const float third = 0.333333f;
    const float twoThirds = 0.666667f;
    // Knots of the uniform cubic B-spline over P0 ... P4 with a phantom point at each end, and the
    // Bezier control points of its four segments.
    const auto knot = [&](int k) {
        // k must stay within 1 to 3, since both neighbours are read.
        const CurvePoint sum = Plus(Plus(P[k - 1], Times(4.0f, P[k])), P[k + 1]);
        return CurvePoint{sum.x / 6.0f, sum.y / 6.0f};
    };
    // A phantom point of 2 * P0 - P1 makes the knot formula give P0 itself, so the outer knot
    // needs no computing; the same holds at P4.
    const CurvePoint B[4] = {P[0], knot(1), knot(2), knot(3)};
    CurvePoint A[4];
    CurvePoint C[4];
    for (int k = 0; k < 4; ++k) {
        A[k] = Plus(Times(twoThirds, P[k]), Times(third, P[k + 1]));
        C[k] = Plus(Times(third, P[k]), Times(twoThirds, P[k + 1]));
    }
    const auto ui = [&](CurvePoint p) { return ConvertPointToUIPoint(p); };
    const auto r = UI_GetLocalRectF(false);
    moxui::kalam::PathP path(kalam.GetSupplier());
    moxui::kalam::PenP pen(kalam.GetSupplier(), color, width);
    if (!path.Get() || !pen.Get()) return;
    const CurvePoint end = ui(P[4]);
    const CurvePoint start = ui(P[0]);
    // The path runs from right to left, so each segment takes its C before its A. Flat pieces at
    // both ends carry the outer points' y to the view's edges.
    path->MoveTo({r.x + r.width, end.y});
    path->LineTo(end);
    path->CubicTo(ui(C[3]), ui(A[3]), ui(B[3]));
    path->CubicTo(ui(C[2]), ui(A[2]), ui(B[2]));
    path->CubicTo(ui(C[1]), ui(A[1]), ui(B[1]));
    path->CubicTo(ui(C[0]), ui(A[0]), start);
    path->LineTo({r.x, start.y});
    pen->SetLineJoin(moxui::kalam::kJoinRound);
    kalam.GetSurface()->ResetAntialias();
    kalam.GetSurface()->SetAntialias(moxui::kalam::kAntialiasSmooth);
    kalam.GetSurface()->StrokePath(*path.Get(), *pen.Get());
}

void CurveEditorView::DrawPoints(moxui::kalam::Kalam& kalam, const std::vector<CurvePoint>& points,
                                 const ColorRGBA& color) {
    moxui::kalam::BrushP brush(kalam.GetSupplier(), color);
    if (!brush.Get()) return;
    for (const CurvePoint& p : points) {
        moxui::kalam::PathP path(kalam.GetSupplier());
        if (!path.Get()) return;
        path->AddArc(ConvertPointToUIPoint(p), kPointRadius, 0.0f, 360.0f);
        path->Close();
        kalam.GetSurface()->SetAntialias(moxui::kalam::kAntialiasSmooth);
        kalam.GetSurface()->FillPath(*path.Get(), *brush.Get(), moxui::kalam::kFillWinding);
    }
}

CurveEditorInputCapture::CurveEditorInputCapture(boost::intrusive_ptr<moxui::ui::UI_Node> view,
                                                 const moxui::ui::MouseEvent& event)
    : InputCapture(std::move(view), event) {}

void CurveEditorInputCapture::End() {
    if (auto* view = dynamic_cast<CurveEditorView*>(GetNode().get())) view->CaptureEnded();
}

// Drags alone move the point; other mouse events are declined with false.
bool CurveEditorInputCapture::DoMouseEvent(const moxui::ui::MouseEvent& event) {
    if (!event.IsAction(moxui::ui::MouseEvent::kDrag)) return false;
    if (auto* view = dynamic_cast<CurveEditorView*>(GetNode().get()))
        view->UpdateWithCapturedMousePoint(event.GetPosition());
    return true;
}

}  // namespace Dialog
