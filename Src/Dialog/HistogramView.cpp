/*
 * Counts how often each byte value occurs in the three color channels of a frame and draws the
 * counts as vertical bars. BuildHistogram fills a HistogramArrays with bins, maxima and means;
 * UI_Draw reads the view's own mArrays and picks by radio index between one channel and all three
 * overlaid. The overlay's mixed colors come from CreateMergedHistogram, which yields the part that
 * two sets of bins share. Bars are scaled by the maximum passed along with the bins, so both must
 * come from the same data or bars leave the view.
 */
#include "Dialog/HistogramView.h"

#include <algorithm>

#include "FrameRecord.h"
#include "moxui/ui/Theme.h"

namespace Dialog {

using moxui::kalam::ColorRGBA;

namespace {

// One bin for each value a byte can hold, so a pixel byte indexes the bins without a range check.
constexpr std::size_t kBins = 256;

uint64_t Largest(const std::vector<uint32_t>& bins) {
    uint64_t largest = 0;
    for (uint32_t v : bins) largest = std::max<uint64_t>(largest, v);
    return largest;
}

}  // namespace

HistogramArrays::HistogramArrays() { Reset(); }

// Leaves 256 zeroed bins per channel, not empty vectors, so byte indexing and the equal-size test
// in CreateMergedHistogram hold from construction on.
void HistogramArrays::Reset() {
    mRedBins.assign(kBins, 0);
    mGreenBins.assign(kBins, 0);
    mBlueBins.assign(kBins, 0);
    mRedMaximum = mGreenMaximum = mBlueMaximum = 0;
    mRedMean = mGreenMean = mBlueMean = 0.0;
    mPixelCount = 0;
}

// Results go to the argument, not to this object. The reset comes first, so a frame that can't be
// read leaves zero counts instead of those of an earlier frame.
void HistogramArrays::BuildHistogram(Zpix** frame, HistogramArrays& arrays) const {
    arrays.Reset();
    FrameExtent extent;
    if (!ReadFrameExtent(frame, extent)) return;
    uint64_t sums[3] = {0, 0, 0};
    for (int32_t row = 0; row < extent.rows; ++row) {
        // The offset is formed in 64 bits because row times row bytes can pass the 32-bit range.
        // Rows may be longer than their pixels, so each one starts from rowBytes again.
        const uint8_t* p = extent.firstRow + static_cast<int64_t>(row) * extent.rowBytes;
        for (int32_t column = 0; column < extent.columns; ++column, p += 4) {
            // The bytes lie as blue, green, red and a fourth that is skipped: 10, 20, 30 raises
            // blue bin 10, green bin 20 and red bin 30.
            ++arrays.mBlueBins[p[0]];
            ++arrays.mGreenBins[p[1]];
            ++arrays.mRedBins[p[2]];
            sums[0] += p[0];
            sums[1] += p[1];
            sums[2] += p[2];
        }
    }
    arrays.mPixelCount = static_cast<uint64_t>(extent.rows) * static_cast<uint64_t>(extent.columns);
    arrays.mRedMaximum = Largest(arrays.mRedBins);
    arrays.mGreenMaximum = Largest(arrays.mGreenBins);
    arrays.mBlueMaximum = Largest(arrays.mBlueBins);
    // ReadFrameExtent accepts 0 rows or 0 columns; returning here keeps the means at 0 instead of
    // dividing by zero.
    if (arrays.mPixelCount == 0) return;
    const auto count = static_cast<double>(arrays.mPixelCount);
    arrays.mBlueMean = static_cast<double>(sums[0]) / count;
    arrays.mGreenMean = static_cast<double>(sums[1]) / count;
    arrays.mRedMean = static_cast<double>(sums[2]) / count;
}

// Takes the smaller count of each bin: 5 and 3 give 3. The mean is the average count per bin, not
// an average level. The output is cleared before the inputs are read, so it must not be one of
// them; empty or unequal inputs leave 256 zeros and a maximum of 0.
void CreateMergedHistogram(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, std::vector<uint32_t>& out,
                           double& mean, uint64_t& maximum) {
    out.assign(kBins, 0);
    mean = 0.0;
    maximum = 0;
    if (a.empty() || b.empty() || a.size() != b.size()) return;
    out.resize(a.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        out[i] = a[i] < b[i] ? a[i] : b[i];
        sum += out[i];
    }
    mean = sum / static_cast<double>(a.size());
    maximum = Largest(out);
}

HistogramView::HistogramView(moxui::controls::UI_RadioGroup* radioGroup) : mRadioGroup(radioGroup) {}

void HistogramView::DrawHistogramLinearScaleFromMaxValue(moxui::kalam::Kalam& kalam, const ColorRGBA& color,
                                                         const std::vector<uint32_t>& bins, uint64_t maximum) {
    if (bins.empty() || maximum == 0) return;
    const auto rect = UI_GetLocalRectF(false);
    const float barWidth = rect.width / static_cast<float>(bins.size());
    for (std::size_t i = 0; i < bins.size(); ++i) {
        // With a maximum of 200 and a height of 100, a count of 50 gives a bar of 25. Counts too
        // small for a full unit are raised to 1 below, so a level that occurs at all stays
        // visible.
        float h = static_cast<float>(static_cast<double>(bins[i]) / static_cast<double>(maximum)) * rect.height;
        if (h > 0.0f && h < 1.0f) h = 1.0f;
        const float x = static_cast<float>(i) * barWidth;
        moxui::kalam::PathP path(kalam.GetSupplier());
        // The pen is as wide as the spacing of the bars, so neighboring strokes meet without gaps.
        moxui::kalam::PenP pen(kalam.GetSupplier(), color, barWidth);
        if (!path.Get() || !pen.Get()) return;
        path->MoveTo({x, rect.height});
        path->LineTo({x, rect.height - h});
        path->Close();
        kalam.GetSurface()->StrokePath(*path.Get(), *pen.Get());
    }
}

void HistogramView::UI_Draw(moxui::kalam::Kalam& kalam) {
    static const ColorRGBA kColorRed{1, 0, 0, 1};
    static const ColorRGBA kColorGreen{0, 1, 0, 1};
    static const ColorRGBA kColorBlue{0, 0, 1, 1};
    static const ColorRGBA kColorMagenta{1, 0, 1, 1};
    static const ColorRGBA kColorCyan{0, 1, 1, 1};
    static const ColorRGBA kColorYellow{1, 1, 0, 1};
    static const ColorRGBA kColorWhite{1, 1, 1, 1};
    const auto& theme = moxui::ui::Theme::Get();
    const auto rect = UI_GetLocalRectF(false);
    auto* surface = kalam.GetSurface();
    surface->SaveState();
    surface->PaintRect(rect, theme.GetColor(moxui::ui::Theme::kColorViewBackground));
    moxui::kalam::PathP frame(kalam.GetSupplier());
    if (frame.Get()) {
        frame->MoveTo({0, 0});
        frame->LineTo({rect.width, 0});
        frame->LineTo({rect.width, rect.height});
        frame->LineTo({0, rect.height});
        frame->LineTo({0, 0});
    }
    const HistogramArrays& a = mArrays;
    // Without a radio group the index is -1, and only the background and the border are drawn.
    switch (mRadioGroup ? mRadioGroup->GetIndex() : -1) {
    case 0: {
        DrawHistogramLinearScaleFromMaxValue(kalam, kColorRed, a.mRedBins, a.mRedMaximum);
        DrawHistogramLinearScaleFromMaxValue(kalam, kColorGreen, a.mGreenBins, a.mGreenMaximum);
        DrawHistogramLinearScaleFromMaxValue(kalam, kColorBlue, a.mBlueBins, a.mBlueMaximum);
        // Overlaps are painted over the single channels, pairs first and the three-way one last.
        // Counts of red 9, green 6 and blue 4 merge to magenta 4, cyan 4, yellow 6 and white 4.
        std::vector<uint32_t> merged;
        std::vector<uint32_t> redGreen;
        double mean = 0.0;
        uint64_t maximum = 0;
        CreateMergedHistogram(a.mRedBins, a.mBlueBins, merged, mean, maximum);
        DrawHistogramLinearScaleFromMaxValue(kalam, kColorMagenta, merged, maximum);
        CreateMergedHistogram(a.mBlueBins, a.mGreenBins, merged, mean, maximum);
        DrawHistogramLinearScaleFromMaxValue(kalam, kColorCyan, merged, maximum);
        // Red and green go to a vector of their own because it is the input of the white merge,
        // whose output is merged.
        CreateMergedHistogram(a.mRedBins, a.mGreenBins, redGreen, mean, maximum);
        DrawHistogramLinearScaleFromMaxValue(kalam, kColorYellow, redGreen, maximum);
        CreateMergedHistogram(redGreen, a.mBlueBins, merged, mean, maximum);
        DrawHistogramLinearScaleFromMaxValue(kalam, kColorWhite, merged, maximum);
        break;
    }
    case 1: DrawHistogramLinearScaleFromMaxValue(kalam, kColorRed, a.mRedBins, a.mRedMaximum); break;
    case 2: DrawHistogramLinearScaleFromMaxValue(kalam, kColorGreen, a.mGreenBins, a.mGreenMaximum); break;
    case 3: DrawHistogramLinearScaleFromMaxValue(kalam, kColorBlue, a.mBlueBins, a.mBlueMaximum); break;
    default: break;
    }
    moxui::kalam::PenP pen(kalam.GetSupplier(), theme.GetColor(moxui::ui::Theme::kColorFrame), 1.0f);
    // The border is stroked last so that the bars don't cover it.
    if (frame.Get() && pen.Get()) surface->StrokePath(*frame.Get(), *pen.Get());
    surface->RestoreState();
}

}  // namespace Dialog
