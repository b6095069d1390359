/*
 * Checks the scalar functions behind the tone curves, one input at a time, against
 * double-precision formulas written here or taken from the reference header. Sweeps cover the
 * ordinary range, and single values then pin down the edges: clamping, NaN, zero or negative
 * gamma, and inputs outside 0 to 1. For Rec. 709 and sRGB the plain function stops at 1 while its
 * FR variant carries on above. The later tests cover look adjustments, gain with its inverse, and
 * spline interpolation. No test depends on another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TransferReference.h"
#include "color/TransferFunctions.h"

using namespace DUROVAV;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ITU-R BT.709 opto-electronic transfer function; the break point is compared in single precision, as
// the code under test holds it.
double Rec709(double x) { return x < static_cast<double>(0.018f) ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099; }

// IEC 61966-2-1 sRGB encoding.
double SRGB(double x) {
    // The break point is widened from single precision here too. An input of exactly 0.0031308f is
    // then not below it and takes the power branch.
    return x < static_cast<double>(0.0031308f) ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
}

void ExpectNear(double got, double expected, double relative, const char* what, double x) {
    // The tolerance is absolute up to a magnitude of 1 and relative above it, so 2e-6 allows
    // 1.6e-5 for an expected 8.
    const double tolerance = relative * std::max(1.0, std::fabs(expected));
    EXPECT_NEAR(got, expected, tolerance) << what << " at " << x;
}

}  // namespace

TEST(TransferFunctions, Rec709AgainstTheStandard) {
    for (int i = 0; i <= 4000; ++i) {
        const float x = static_cast<float>(i) / 4000.0f;
        ExpectNear(gammaFunction709(x), Rec709(x), 2e-6, "709", x);
        ExpectNear(gammaFunction709FR(x), Rec709(x), 2e-6, "709FR", x);
    }
    // Only the FR variant is compared outside 0 to 1, since the plain one clamps. Negative inputs
    // stay on the linear branch, so -1 gives -4.5 and the power never sees a negative base.
    for (float x : {-1.0f, -0.01f, 1.5f, 4.0f, 100.0f}) ExpectNear(gammaFunction709FR(x), Rec709(x), 2e-6, "709FR", x);
    EXPECT_EQ(gammaFunction709(0.0f), 0.0f);
    EXPECT_EQ(gammaFunction709(1.5f), 1.0f);
    // NaN comes out as 1, the upper limit, not as NaN.
    EXPECT_EQ(gammaFunction709(kNaN), 1.0f);
    EXPECT_GT(gammaFunction709FR(2.0f), 1.0f);
}

TEST(TransferFunctions, SRGBAgainstTheStandard) {
    for (int i = 0; i <= 4000; ++i) {
        const float x = static_cast<float>(i) / 4000.0f;
        ExpectNear(gammaFunctionsRGB(x), SRGB(x), 2e-6, "sRGB", x);
        ExpectNear(gammaFunctionsRGBFR(x), SRGB(x), 2e-6, "sRGBFR", x);
    }
    for (float x : {-0.5f, 0.003f, 1.5f, 10.0f}) ExpectNear(gammaFunctionsRGBFR(x), SRGB(x), 2e-6, "sRGBFR", x);
    EXPECT_EQ(gammaFunctionsRGB(1.5f), 1.0f);
    EXPECT_GT(gammaFunctionsRGBFR(1.5f), 1.0f);
}

TEST(TransferFunctions, PowerCurve) {
    EXPECT_FLOAT_EQ(gammaFunction(2.2f, 0.0f, 0.25f), static_cast<float>(std::pow(0.25, 1.0 / 2.2)));
    const float atKnee = static_cast<float>(std::pow(0.1, 1.0 / 2.2));
    for (float x : {0.0f, 0.02f, 0.05f, 0.099f}) {
        // Below the knee the curve is a straight line from 0 to its own value at the knee. For x =
        // 0.05 that is half of 0.1^(1/2.2), about 0.176.
        EXPECT_NEAR(gammaFunction(2.2f, 0.1f, x), x / 0.1f * atKnee, 1e-6) << x;
    }
    EXPECT_NEAR(gammaFunction(2.2f, 0.1f, 0.1f), atKnee, 1e-6);
    EXPECT_EQ(gammaFunction(2.2f, 0.1f, 1.5f), 1.0f);
    EXPECT_EQ(gammaFunction(-1.0f, 0.0f, 0.3f), 1.0f);  // negative gamma: exponent 0
    // The value comes first and the gamma second here, the reverse of gammaFunction: 4^(1/2) = 2.
    EXPECT_FLOAT_EQ(gammaFunctionFR(4.0f, 2.0f), 2.0f);
    EXPECT_EQ(gammaLinearFR(-3.5f), -3.5f);
}

TEST(TransferFunctions, LogCurves) {
    // Normalised legacy log: 1023·log10(a·N + 1)/log10(65534·a + 1) over 1023.
    const double a = std::pow(10.0, 1023.0 / 512.0) / 65534.0;
    for (int i = 0; i <= 100; ++i) {
        const float x = static_cast<float>(i) / 100.0f;
        // The curve works on whole 16-bit codes, so the fraction is cut off: 0.5 becomes 32767.5
        // and then 32767.
        const double n = std::trunc(static_cast<double>(x * 65535.0f));
        // The scale is set for code 65534, so code 65535 at x = 1 would land slightly above 1
        // without the minimum.
        const double expected = std::min(1.0, std::log10(a * n + 1.0) / std::log10(65534.0 * a + 1.0));
        EXPECT_NEAR(gammaFunctionLog(x, 1, 512.0f), expected, 2e-6) << x;
    }
    EXPECT_EQ(gammaFunctionLog(-0.5f, 1, 512.0f), 0.0f);
    EXPECT_EQ(gammaFunctionLog(kNaN, 1, 512.0f), 0.0f);
    EXPECT_EQ(gammaFunctionLog(0.5f, 1, 0.0f), 0.0f);  // degenerate gamma gives NaN inside, then 0

    EXPECT_FLOAT_EQ(gammaFunctionDozUruFR(1.0f, 0.5f), 1.0f);
    // The curve is odd: 0.5 * log10(99 + 1) = 1, and a negative input mirrors it to -1.
    EXPECT_FLOAT_EQ(gammaFunctionDozUruFR(-1.0f, 0.5f), -1.0f);
    EXPECT_EQ(gammaFunctionDozUruFR(0.0f, 0.5f), 0.0f);
    EXPECT_NEAR(gammaFunctionDozUruFR(0.18f, 0.5f), 0.5 * std::log10(99 * 0.18 + 1), 1e-6);
}

TEST(TransferFunctions, PDLog) {
    EXPECT_NEAR(TzPDLog685(50.0f / 4095.0f), 85.0 / 1023.0, 1e-6);
    EXPECT_NEAR(TzPDLog985(50.0f / 4095.0f), 85.0 / 1023.0, 1e-6);
    EXPECT_NEAR(TzPDLog(50.0f / 4095.0f, 0.6f, 95, 685, 50), 95.0 / 1023.0, 1e-6);
    // White is reached where v = 1.
    const float whiteInput = 1.0f - 0.01f + 50.0f * 0.00024420026f;
    // The constant 0.00024420026 is 1 / 4095, so whiteInput is about 0.99 + 0.0122 = 1.0022.
    EXPECT_NEAR(TzPDLog685(whiteInput), 685.0 / 1023.0, 2e-6);
    struct Preset {
        float (*curve)(float);
        double white;
    };
    // The FR presets share the bounds check below: for this curve they too stay within 0 and 1.
    const Preset presets[] = {{TzPDLog685, 685}, {TzPDLog985, 985}, {TzPDLog685FR, 685}, {TzPDLog985FR, 985}};
    for (int i = -100; i <= 2000; ++i) {
        const float x = static_cast<float>(i) / 100.0f;
        for (const Preset& p : presets) {
            const float y = p.curve(x);
            EXPECT_GE(y, 0.0f) << x;
            EXPECT_LE(y, 1.0f) << x;
            EXPECT_NEAR(y, colortest::PDLog(x, 0.6, 85, p.white, 50), 2e-6) << p.white << " at " << x;
        }
    }
    EXPECT_EQ(TzPDLog685(1000.0f), 1.0f);
}

TEST(TransferFunctions, PDLogGammaZeroTakesTheLimit) {
    // Gamma 0 (the custom curve's minimum) gives the curve's value for gamma -> 0, not NaN.
    for (int i = -10; i <= 200; ++i) {
        const float x = static_cast<float>(i) / 100.0f;
        // -0.0 compares equal to 0.0, but its reciprocal is minus infinity, so both signs are
        // tried.
        for (float gamma : {0.0f, -0.0f}) {
            const float y = TzPDLog(x, gamma, 95, 685, 50);
            ASSERT_FALSE(std::isnan(y)) << x;
            EXPECT_EQ(y, TzPDLog(x, 1e-4f, 95, 685, 50)) << x;
            EXPECT_EQ(TzPDLogFR(x, gamma, 0, 1023, 50), TzPDLogFR(x, 1e-4f, 0, 1023, 50)) << x;
        }
        EXPECT_FALSE(std::isnan(TzPDLog(x, 1e-40f, 95, 685, 50))) << x;  // 1/gamma overflows
    }
}

TEST(TransferFunctions, Cineon) {
    // Black and white are 10-bit codes: input 0 gives 95 / 1023, about 0.093, and input 1 gives
    // 685 / 1023, about 0.670.
    EXPECT_NEAR(gammaFunctionCineonFull(0.0f, 95, 685, 0.6f), 95.0 / 1023.0, 1e-6);
    EXPECT_NEAR(gammaFunctionCineonFull(1.0f, 95, 685, 0.6f), 685.0 / 1023.0, 1e-6);
    EXPECT_EQ(gammaFunctionCineon(0.5f), gammaFunctionCineonFull(0.5f, 95, 685, 0.6f));
    EXPECT_GT(gammaFunctionCineon(2.0f), 685.0f / 1023.0f);  // no clamp
    // v <= 0: the input comes back unchanged.
    EXPECT_EQ(gammaFunctionCineonFull(-1.0f, 95, 685, 0.6f), -1.0f);
    EXPECT_EQ(gammaFunctionCineonFull(-1.0f, 95, 685, 0.0f), -1.0f);
    EXPECT_FALSE(std::isnan(gammaFunctionCineonFull(0.5f, 95, 685, 0.0f)));
}

TEST(TransferFunctions, LookPrimitives) {
    for (float x : {0.1f, 0.3f, 0.77f}) {
        // Brightness amounts this close to zero return the input exactly, which is why no
        // tolerance is used.
        EXPECT_EQ(brightnessFunction(0.001f, 0.5f, x), x);
        EXPECT_EQ(brightnessFunction(-0.0005f, 0.5f, x), x);
        EXPECT_NEAR(contrastFunction(0.0f, 2.0f, x), x, 1e-6);
        EXPECT_EQ(NBSpreFunction(0.0f, x), x);
    }
    EXPECT_EQ(contrastFunction(0.5f, 2.0f, -0.1f), 0.0f);
    EXPECT_EQ(contrastFunction(0.5f, 2.0f, kNaN), 0.0f);
    EXPECT_EQ(contrastFunction(0.5f, 2.0f, 1.0f), 1.0f);
    EXPECT_EQ(contrastFunction(5.0f, 2.0f, 0.5f), contrastFunction(1.0f, 2.0f, 0.5f));  // contrast capped at 1
    // Brightness keeps 0 and 1 and lifts the middle for positive values.
    EXPECT_NEAR(brightnessFunction(2.0f, 0.5f, 1.0f), 1.0f, 1e-6);
    EXPECT_NEAR(brightnessFunction(2.0f, 0.5f, 0.0f), 0.0f, 1e-6);
    EXPECT_GT(brightnessFunction(2.0f, 0.5f, 0.25f), 0.25f);
    EXPECT_LT(brightnessFunction(-2.0f, 0.5f, 0.25f), 0.25f);
    // The expected value uses 2.718f and not the exact e. With the exact constant the result would
    // move by about 1e-5, more than the 1e-6 allowed.
    const double e = static_cast<double>(2.718f);
    EXPECT_NEAR(NBSpreFunction(1.0f, 0.5f), (1 - std::pow(e, -0.5)) / (1 - std::pow(e, -1.0)), 1e-6);
    EXPECT_NEAR(NBShighlightCompressionFunction(3.0f, 0.25f), 0.75 * 3 + 0.25 * 0.5 * std::log10(4.0), 1e-6);
    EXPECT_EQ(NBShighlightCompressionFunction(3.0f, 0.0f), 3.0f);

    EXPECT_EQ(shadowFunction(0.0f, 0.4f), 0.4f);
    // The amount is subtracted and the rest is stretched back to reach 1: (0.6 - 0.2) / (1 - 0.2)
    // = 0.5. Inputs below the amount give 0.
    EXPECT_FLOAT_EQ(shadowFunction(0.2f, 0.6f), 0.5f);
    EXPECT_EQ(shadowFunction(0.2f, 0.1f), 0.0f);
    EXPECT_EQ(shadowFunction(0.2f, kNaN), 0.0f);
    EXPECT_EQ(shadowFunction(1.2f, 0.998f), shadowFunction(1.0f, 0.998f));
    // The amount stops at 0.995, which keeps the divisor above zero: 0.003 / 0.005 is about 0.6.
    EXPECT_NEAR(shadowFunction(1.2f, 0.998f), (0.998 - 0.995) / 0.004999995, 1e-3);

    EXPECT_FLOAT_EQ(simpleKneeFunction(1.0f, 0.3f), 1.0f);
    EXPECT_FLOAT_EQ(simpleKneeFunction(0.0f, 0.3f), 0.7f);
    // One stop doubles the distance from 0.1, giving 0.1 + 0.2 * 2 = 0.5. The gain version below
    // takes the factor itself: 0.1 + 0.2 * 3 = 0.7.
    EXPECT_FLOAT_EQ(offsetISO(0.3f, 1.0f, 0.1f), 0.5f);
    EXPECT_FLOAT_EQ(offsetGain(0.3f, 3.0f, 0.1f), 0.7f);
}

TEST(TransferFunctions, FLUTGainAndInverse) {
    // Above the pivot 0.1 the distance is multiplied and the offset 0.05 is then taken off: 0.4 *
    // 2 + 0.1 - 0.05 = 0.85.
    EXPECT_FLOAT_EQ(FLUTGain(0.5f, 2.0f, 0.1f, 0.05f), 0.85f);
    EXPECT_FLOAT_EQ(FLUTGain(0.05f, 2.0f, 0.1f, 0.05f), 0.0f);  // slope 1 below the pivot
    for (float v : {0.2f, 0.5f, 3.0f}) {
        EXPECT_NEAR(FLUTGainInverse(FLUTGain(v, 2.0f, 0.1f, 0.05f), 2.0f, 0.1f, 0.05f), v, 1e-6) << v;
    }
    // This value lies below the pivot, where the slope is 1, so the inverse only adds the offset
    // back.
    EXPECT_FLOAT_EQ(FLUTGainInverse(-0.2f, 2.0f, 0.1f, 0.05f), -0.15f);
}

TEST(TransferFunctions, LiftGammaGain) {
    const float neutral[3] = {0, 1, 1};
    EXPECT_EQ(LGGFunction(0.37f, neutral), 0.37f);
    const float gammaZero[3] = {0, 0, 1};
    // A gamma of 0 acts as 0.1, which gives the exponent 10 and avoids a division by zero.
    EXPECT_FLOAT_EQ(LGGFunction(0.5f, gammaZero), static_cast<float>(std::pow(0.5, 10.0)));
    const float gamma2[3] = {0.1f, 2, 2};
    EXPECT_FLOAT_EQ(LGGFunction(0.2f, gamma2), static_cast<float>(std::sqrt(0.5)));
    // The sign is taken after lift and gain: -0.3 * 2 + 0.1 = -0.5, whose magnitude goes through
    // the square root before the sign is put back.
    EXPECT_FLOAT_EQ(LGGFunction(-0.3f, gamma2), -static_cast<float>(std::sqrt(0.5)));  // odd extension
}

TEST(TransferFunctions, SplinePrimitives) {
    const curvePoint p0{0, 0}, p1{1, 2}, p2{2, 1}, p3{3, 3};
    const curvePoint at0 = BSplineInterpolate(p0, p1, p2, p3, 0.0f);
    // At t = 0 the weights are 1, 4 and 1 over 6, so the curve only passes near p1: y is 9 / 6 =
    // 1.5, not 2.
    EXPECT_NEAR(at0.x, (0 + 4 * 1 + 2) / 6.0, 1e-6);
    EXPECT_NEAR(at0.y, (0 + 4 * 2 + 1) / 6.0, 1e-6);
    const curvePoint at1 = BSplineInterpolate(p0, p1, p2, p3, 1.0f);
    EXPECT_NEAR(at1.x, (1 + 4 * 2 + 3) / 6.0, 1e-6);
    // Collinear equally spaced control points give a point on the line.
    const curvePoint line = BSplineInterpolate({0, 0}, {1, 1}, {2, 2}, {3, 3}, 0.37f);
    EXPECT_NEAR(line.x, line.y, 1e-6);
    EXPECT_NEAR(line.x, 1.37, 1e-6);

    // The arguments alternate point and tangent. At t = 0 and t = 1 the tangents carry no weight,
    // so the end points must come back exactly.
    const curvePoint h0 = HermiteSplineInterpolate({0, 0}, {1.5f, 1}, {1, 1}, {1.5f, 1}, 0.0f);
    const curvePoint h1 = HermiteSplineInterpolate({0, 0}, {1.5f, 1}, {1, 1}, {1.5f, 1}, 1.0f);
    EXPECT_EQ(h0.x, 0.0f);
    EXPECT_EQ(h0.y, 0.0f);
    EXPECT_EQ(h1.x, 1.0f);
    EXPECT_EQ(h1.y, 1.0f);
    // Tangents equal to the step between the points make the curve a straight line on which x
    // equals t.
    const curvePoint hm = HermiteSplineInterpolate({0, 0}, {1, 1}, {1, 1}, {1, 1}, 0.25f);
    EXPECT_NEAR(hm.x, 0.25, 1e-6);
    EXPECT_NEAR(hm.y, 0.25, 1e-6);

    // The range of 5 to -5 is deliberately odd: only the points decide whether a curve counts as
    // linear.
    DOZCURVESET set = {{{0, 0}, {0.25f, 0.25f}, {0.5f, 0.5f}, {0.75f, 0.75f}, {1, 1}}, 5, -5};
    EXPECT_TRUE(TzCurveIsLinear(set));
    // The check has no tolerance, so a difference of about 1e-7 already makes the curve
    // non-linear. NaN equals nothing and fails as well.
    set.points[3].y = 0.7500001f;
    EXPECT_FALSE(TzCurveIsLinear(set));
    set.points[3].y = kNaN;
    EXPECT_FALSE(TzCurveIsLinear(set));
}
