#pragma once
// The graphic editor of the look's four user curves (luma, red, green, blue; five points each).
// It draws them over a dashed 10 x 10 grid and reports drags of the active curve's points; the
// dialog writes the record and has the view reload it.

#include <cstdint>
#include <vector>

#include <boost/function.hpp>

#include "DOZClip.h"
#include "moxui/ui/NodeManager.h"

namespace Dialog {

using ExchangeRef = KLN::InterfaceRef<TrevixSetupDialogDataExchange, KLN::KLNUnknown>;
using CurvePoint = moxcore::geom::PointT<float>;

class CurveEditorView : public moxui::ui::UI_SubView {
public:
    using DataChangingNotification = boost::function<void(uint32_t channel, int32_t pointIndex, CurvePoint point)>;

    explicit CurveEditorView(const ExchangeRef& exchange);
    bool UI_SupportsKalam() const override { return true; }
    void UI_Draw(moxui::kalam::Kalam& kalam) override;

    void SetDataChangingNotification(DataChangingNotification notification);
    // 0 luma, 1 red, 2 green, 3 blue; any other channel is ignored.
    void SetActiveCurveChannel(uint32_t channel);
    uint32_t GetActiveCurveChannel() const { return mActiveChannel; }
    // Reloads the four curves from the record and invalidates the view; the flag has no effect.
    void SynchronizeCurvePointsWithSDK(bool flag);
    // The record's five points of a channel (1 red, 2 green, 3 blue, else luma).
    void GetSDKCurveDataForColor(uint32_t channel, std::vector<CurvePoint>& points) const;
    const std::vector<std::vector<CurvePoint>>& GetDrawnCurves() const { return mCurves; }

    CurvePoint ConvertPointToUIPoint(CurvePoint point) const;
    CurvePoint ConvertPointToSDKPoint(CurvePoint point) const;
    // Whether a point of the active curve lies within 8 of the position, and the first such.
    bool MouseOverAPoint(CurvePoint position, int32_t& index) const;
    bool CustomMouseEventFunction(moxui::ui::UI_Node* node, const moxui::ui::MouseEvent& event, bool& handled);
    void UpdateWithCapturedMousePoint(CurvePoint position);
    void CaptureEnded();
    int32_t GetCapturedPointIndex() const { return mCapturedPointIndex; }

    void DrawGrid(moxui::kalam::Kalam& kalam);
    void DrawAllCurvesAndPoints(moxui::kalam::Kalam& kalam);
    void DrawCurve(moxui::kalam::Kalam& kalam, const std::vector<CurvePoint>& points,
                   const moxui::kalam::ColorRGBA& color, float width);
    void DrawPoints(moxui::kalam::Kalam& kalam, const std::vector<CurvePoint>& points,
                    const moxui::kalam::ColorRGBA& color);

private:
    ExchangeRef mExchange;
    uint32_t mActiveChannel = 0;
    std::vector<std::vector<CurvePoint>> mCurves;
    DataChangingNotification mNotification;
    int32_t mCapturedPointIndex = 0;
};

// Carries a drag of a curve point: every drag event becomes one step of the view.
class CurveEditorInputCapture : public moxui::ui::InputCapture {
public:
    CurveEditorInputCapture(boost::intrusive_ptr<moxui::ui::UI_Node> view, const moxui::ui::MouseEvent& event);
    void End() override;
    bool DoMouseEvent(const moxui::ui::MouseEvent& event) override;
    bool DoKeyboardEvent(const moxui::ui::KeyboardEvent&) override { return false; }
};

}  // namespace Dialog
