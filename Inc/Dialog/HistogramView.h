#pragma once
// Histograms of the preview frame: three 256-bin counts with their maxima and means, and the view
// that draws them as bars.

#include <cstdint>
#include <vector>

#include "VelstraSDK/ImporterEntry.h"
#include "moxui/controls/Controls.h"

namespace Dialog {

struct HistogramArrays {
    HistogramArrays();
    // 256 zero counts per channel; maxima, means and pixel count 0.
    void Reset();
    // Fills arrays from the 8-bit BGRX frame (every pixel of its rows and columns); all zero for
    // no frame, negative bounds or rows shorter than their pixels.
    void BuildHistogram(Zpix** frame, HistogramArrays& arrays) const;

    std::vector<uint32_t> mRedBins;
    std::vector<uint32_t> mGreenBins;
    std::vector<uint32_t> mBlueBins;
    uint64_t mRedMaximum = 0;
    uint64_t mGreenMaximum = 0;
    uint64_t mBlueMaximum = 0;
    double mRedMean = 0.0;
    double mGreenMean = 0.0;
    double mBlueMean = 0.0;
    uint64_t mPixelCount = 0;
};

// The bin-wise minimum of a and b, its mean bin count and its largest bin; 256 zeros, 0 and 0 when
// either is empty or their sizes differ.
void CreateMergedHistogram(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, std::vector<uint32_t>& out,
                           double& mean, uint64_t& maximum);

class HistogramView : public moxui::ui::UI_SubView {
public:
    // Draws what the radio group's index chooses: 0 all channels, 1 red, 2 green, 3 blue.
    explicit HistogramView(moxui::controls::UI_RadioGroup* radioGroup);
    bool UI_SupportsKalam() const override { return true; }
    void UI_Draw(moxui::kalam::Kalam& kalam) override;
    // Copies the arrays; the caller invalidates the view.
    void SetHistogramArrays(const HistogramArrays& arrays) { mArrays = arrays; }
    const HistogramArrays& GetHistogramArrays() const { return mArrays; }
    // Bars of bins scaled so that maximum fills the view's height; none for a maximum of 0.
    void DrawHistogramLinearScaleFromMaxValue(moxui::kalam::Kalam& kalam, const moxui::kalam::ColorRGBA& color,
                                              const std::vector<uint32_t>& bins, uint64_t maximum);

private:
    moxui::controls::UI_RadioGroup* mRadioGroup;
    HistogramArrays mArrays;
};

}  // namespace Dialog
