/*
 * Renders lookup tables with the legacy generator and compares them with formulas or spline
 * references evaluated in double precision. A Look holds the settings a test varies, Render turns
 * it into a table, and Input gives the x value that belongs to an entry. Tolerances differ by
 * case, because some curves are computed directly while others go through sampled splines or
 * stepped inputs. The last test covers the end cases of the table size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "FlutTestSupport.h"
#include "color/ImageProcessingSettingsInt.h"
#include "color/LegacyRenderLut.h"
#include "color/TransferFunctions.h"

using namespace DUROVAV;

namespace {

constexpr int32_t kSize = 4096;
constexpr curvePoint kDiag[5] = {{0, 0}, {0.25f, 0.25f}, {0.5f, 0.5f}, {0.75f, 0.75f}, {1, 1}};

// The defaults form a neutral look: linear output, unit gain, no contrast, brightness or shadow,
// and the user curve off. The curve pointer is not owned and must point to five points that
// outlive the call to Render.
struct Look {
    float gain = 1, pivot = 0, customGamma = 1, knee = 0.001f, black = 95, white = 685, blackLevel = 50;
    int32_t gamma = GammaIntLinear;
    float contrast = 0, brightness = 0, shadow = 0;
    const curvePoint* curve = kDiag;
    int32_t curveEnabled = 0;
};

std::vector<float> Render(const Look& l, int32_t size = kSize) {
    // The -9 fill lies outside the expected output range, so an entry the generator skips is
    // noticed.
    std::vector<float> lut(size, -9.0f);
    EXPECT_TRUE(generateRenderLutEV(lut.data(), l.gain, 0.0f, l.pivot, l.customGamma, l.knee, l.black, l.white,
                                    l.blackLevel, l.gamma, l.contrast, 2.0f, l.brightness, 0.5f, l.shadow, l.curve[0],
                                    l.curve[1], l.curve[2], l.curve[3], l.curve[4], 2.2f, l.curveEnabled, size));
    return lut;
}

// Dividing by kSize - 1 puts the last entry at exactly 1. It fits only tables rendered at the
// default size.
double Input(int i) { return i / static_cast<double>(kSize - 1); }

// Reference curve through the nine-point form, evaluated in double.
std::vector<std::pair<double, double>> NinePointReference(const curvePoint* p) {
    // Both end points are doubled and backed by an extra point 0.001 further out at the same
    // height. A B-spline does not pass through its control points in general, and the repetition
    // pulls it to the ends of the user curve.
    return colortest::ReferenceBSpline(
        {{p[0].x - 0.001f, p[0].y}, p[0], p[0], p[1], p[2], p[3], p[4], p[4], {p[4].x + 0.001f, p[4].y}});
}

// Interpolates linearly between the samples around x. The samples must be sorted by x, and there
// must be at least two; an x outside their range is extrapolated from the nearest segment.
double ReferenceAt(const std::vector<std::pair<double, double>>& ref, double x) {
    size_t i = 1;
    while (i + 1 < ref.size() && ref[i].first < x) ++i;
    const auto& a = ref[i - 1];
    const auto& b = ref[i];
    // Repeated samples have no width, and dividing by it would give NaN or infinity.
    if (b.first <= a.first) return a.second;
    return a.second + (x - a.first) / (b.first - a.first) * (b.second - a.second);
}

}  // namespace

// The identity code bypasses the rest of the look, so gain, contrast, brightness, shadow and the
// user curve are all set to values that would otherwise bend the ramp.
TEST(LegacyRenderLut, IdentityCodeIsARampForAnyLook) {
    Look l;
    l.gamma = GammaIntIdentity;
    l.gain = 3;
    l.contrast = 0.7f;
    l.brightness = -4;
    l.shadow = 0.3f;
    l.curveEnabled = 1;
    const auto lut = Render(l);
    for (int i = 0; i < kSize; ++i) ASSERT_EQ(lut[i], static_cast<float>(i) / (kSize - 1)) << i;
}

TEST(LegacyRenderLut, NeutralLinearLookIsTheInput) {
    const auto lut = Render(Look{});
    for (int i = 0; i < kSize; ++i) ASSERT_NEAR(lut[i], Input(i), 2e-6) << i;
    // The diagonal user curve gives the same table up to its sampling: segments next to the doubled
    // end points get only 32 samples, and an entry that does not advance the cursor takes the next
    // sample's value.
    Look curved;
    curved.curveEnabled = 1;
    const auto withCurve = Render(curved);
    for (int i = 0; i < kSize; ++i) ASSERT_NEAR(withCurve[i], lut[i], 1e-2) << i;
    for (int i = 0; i < 3 * kSize / 4; ++i) ASSERT_NEAR(withCurve[i], lut[i], 2e-3) << i;
}

TEST(LegacyRenderLut, OutputCurvesByCode) {
    struct Case {
        int32_t code;
        float customGamma;
        std::function<double(double)> expected;
        double tol;
    } cases[] = {
        {GammaIntRec709, 1, [](double x) { return x < 0.018f ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099; }, 2e-5},
        {GammaIntSRGB, 1, [](double x) { return x < 0.0031308f ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055; },
         2e-5},
        {GammaIntPower, 2.2f,
         [](double x) { return x < 0.001 ? x / 0.001 * std::pow(0.001, 1 / 2.2) : std::pow(x, 1 / 2.2); }, 2e-4},
        {GammaIntPDlog685, 1, [](double x) { return static_cast<double>(TzPDLog685(static_cast<float>(x))); }, 2e-5},
        {GammaIntPDlog985, 1, [](double x) { return static_cast<double>(TzPDLog985(static_cast<float>(x))); }, 2e-5},
        {GammaIntDOZuru, 1,
         [](double x) {
             // The input is first cut down to a whole 16-bit code, so the curve rises in steps; a
             // is about 99.55 / 65534, or 0.00152.
             const double a = std::pow(10.0, 1023.0 / 512) / 65534;
             return std::log10(a * std::trunc(x * 65535) + 1) / std::log10(65534 * a + 1);
         },
         2e-3},
        {GammaIntLog, 512,
         [](double x) { return static_cast<double>(gammaFunctionLog(static_cast<float>(x), 1, 512)); }, 2e-3},
    };
    for (const auto& c : cases) {
        Look l;
        l.gamma = c.code;
        l.customGamma = c.customGamma;
        const auto lut = Render(l);
        for (int i = 0; i < kSize; i += 7) {
            ASSERT_NEAR(lut[i], c.expected(Input(i)), c.tol) << "code " << c.code << " entry " << i;
        }
    }
    // Codes the legacy science does not list render as linear.
    Look unknown;
    unknown.gamma = 42;
    EXPECT_EQ(Render(unknown), Render(Look{}));
}

// Turning i / (kSize - 1) back into an index can round down to the entry below, so either
// neighbour is accepted. An interpolated value would normally equal neither and fail. The loop
// starts at 1 because it reads i - 1.
TEST(LegacyRenderLut, ZERidaruUsesTheEntryBelowWithoutInterpolation) {
    std::vector<float> table(kSize);
    ASSERT_TRUE(generateGammaZERidaru(table.data(), kSize));
    Look l;
    l.gamma = GammaIntZERidaru;
    const auto lut = Render(l);
    for (int i = 1; i < kSize; ++i) {
        ASSERT_TRUE(lut[i] == table[i] || lut[i] == table[i - 1]) << i;
    }
    // The legacy ZERidaru curve: its nine-point B-spline in a 2.2 power domain, then clamped Rec.709.
    const curvePoint pts[5] = {{0, 0}, {0.24f, 0.2f}, {0.5f, 0.76f}, {0.75f, 0.96f}, {1, 1}};
    const auto ref = NinePointReference(pts);
    for (int i = 0; i < kSize; i += 5) {
        // The spline works on x to the power 1 / 2.2, and its result is raised to 2.2 to return to
        // linear before the Rec.709 step.
        const double v = std::pow(ReferenceAt(ref, std::pow(Input(i), 1 / 2.2)), 2.2);
        const double e = v <= 0 ? 0 : (v < 0.018 ? 4.5 * v : 1.099 * std::pow(v, 0.45) - 0.099);
        ASSERT_NEAR(table[i], std::min(e, 1.0), 3e-3) << i;
    }
    EXPECT_NEAR(table[0], 0.0f, 1e-6);
    EXPECT_NEAR(table[kSize - 1], 1.0f, 1e-4);
}

TEST(LegacyRenderLut, UserCurveMatchesItsReference) {
    // Ends at 0.05 and 0.95 show that the table follows the heights of the points and is not
    // stretched to 0..1.
    const curvePoint pts[5] = {{0, 0.05f}, {0.2f, 0.35f}, {0.5f, 0.6f}, {0.8f, 0.85f}, {1, 0.95f}};
    std::vector<float> lut(kSize);
    ASSERT_TRUE(generateCurveLut(lut.data(), pts[0], pts[1], pts[2], pts[3], pts[4], kSize));
    const auto ref = NinePointReference(pts);
    // Within a sample spacing of the sparse end segments; closely in the middle.
    for (int i = 0; i < kSize; i += 3) ASSERT_NEAR(lut[i], ReferenceAt(ref, Input(i)), 4e-3) << i;
    for (int i = kSize / 4; i < 3 * kSize / 4; i += 3) ASSERT_NEAR(lut[i], ReferenceAt(ref, Input(i)), 2e-4) << i;
    EXPECT_NEAR(lut[0], 0.05f, 1e-3);
    EXPECT_NEAR(lut[kSize - 1], 0.95f, 1e-3);
}

TEST(LegacyRenderLut, GainShadowAndSmallSizes) {
    Look l;
    l.gain = 2;
    const auto gained = Render(l);
    // Gain is applied before the limit: an input of 0.25 gives 0.5, and everything from 0.5
    // upwards stays at 1.
    for (int i = 0; i < kSize; i += 11) ASSERT_NEAR(gained[i], std::min(1.0, 2 * Input(i)), 2e-6) << i;

    Look s;
    s.shadow = 0.5f;
    const auto shadowed = Render(s);
    // A shadow of 0.5 cuts off the lower half and stretches the rest as (x - 0.5) / 0.5. Entry
    // 2047 is still just below the cut at 0.4999, and an input of 0.75 comes out at 0.5.
    for (int i = 0; i < kSize / 2; ++i) ASSERT_EQ(shadowed[i], 0.0f) << i;
    EXPECT_NEAR(shadowed[kSize - 1], 1.0f, 1e-5);
    EXPECT_NEAR(shadowed[3 * (kSize - 1) / 4], 0.5f, 1e-3);

    // A size of zero counts as success and writes nothing.
    std::vector<float> untouched(2, -9.0f);
    EXPECT_TRUE(generateRenderLutEV(untouched.data(), 1, 0, 0, 1, 0.001f, 95, 685, 50, GammaIntLinear, 0, 2, 0, 0.5f, 0,
                                    kDiag[0], kDiag[1], kDiag[2], kDiag[3], kDiag[4], 2.2f, 0, 0));
    EXPECT_EQ(untouched[0], -9.0f);
    // With a single entry the divisor size - 1 is zero, and the result must still be 0 and not
    // NaN.
    const auto one = Render(Look{}, 1);
    EXPECT_EQ(one[0], 0.0f);
}
