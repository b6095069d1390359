/*
 * Checks tone curves stored as tables of 65536 floats, one entry per 16-bit half-float code. A
 * builder fills a table, At reads the entry for a single input, and the two Expect helpers walk
 * the finite codes in ascending value order, against a double-precision formula or for
 * monotonicity. The tests climb from spline sampling through the named, user, gamma and roll-off
 * curves to the full chain that yields one table per channel. Settings start from NeutralParams,
 * and a test changes fields before it calls the builder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "FlutTestSupport.h"
#include "TransferReference.h"
#include "color/CurveGenerators.h"
#include "color/SplineSamples.h"
#include "color/ToneFLUT.h"
#include "color/TransferFunctions.h"

using namespace DUROVAV;
using colortest::At;
using colortest::Flut;
using colortest::FlutOf;
using colortest::IdentityFlut;

namespace {

// The size check comes first so that memcmp cannot read past the shorter table. Comparing bytes
// lets NaN entries match when their bits agree, which float equality would never allow, and it
// tells 0.0 from -0.0.
bool SameBits(const Flut& a, const Flut& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Only the gamma code varies between callers. Tests that need custom gamma, black, white or
// lift/gamma/gain values write them into the returned copy.
DOZIPARAMS NeutralParams(int32_t gamma) {
    ImageProcessingSettingsInt look;
    look.colorVersion = 3;
    DOZIPARAMS p;
    IPSToIParams(look, 3, 95, 685, 50, true, true, 1.0f, gamma, ColorIntZERidoza2, p);
    return p;
}

// Every finite code of f within tol of g(x) (relative above 1).
void ExpectFlutNear(const Flut& f, const std::function<double(double)>& g, double tol, const char* what,
                    float lo = -INFINITY, float hi = INFINITY) {
    // At most five mismatches are printed per call, so a wholly wrong table does not flood the log
    // with tens of thousands of lines.
    int reported = 0;
    ForEachFiniteCodeAscending([&](uint16_t c, float x) {
        if (x < lo || x > hi) return;
        const double expected = g(x);
        // The allowance is absolute up to a magnitude of 1 and grows with the expected value
        // beyond it: a tol of 2e-6 permits 2e-4 at an expected 100.
        const double allowed = tol * std::max(1.0, std::fabs(expected));
        if (std::fabs(f[c] - expected) > allowed && reported++ < 5) {
            ADD_FAILURE() << what << " at x=" << x << ": " << f[c] << " vs " << expected;
        }
    });
}

void ExpectNonDecreasing(const Flut& f, float lo, float hi, const char* what) {
    // Starting from minus infinity lets the first code in range pass whatever its entry is.
    float previous = -INFINITY;
    int reported = 0;
    ForEachFiniteCodeAscending([&](uint16_t c, float x) {
        if (x < lo || x > hi) return;
        if (f[c] < previous && reported++ < 5) ADD_FAILURE() << what << " decreases at " << x;
        // Updated after a failure too, so each entry is judged against its direct neighbour and
        // not against the highest one so far: 1, 3, 2, 2.5 reports a single drop, at 2.
        previous = f[c];
    });
}

// Interpolates the dense reference curve at x (reference points are sorted by x for these curves).
double ReferenceAt(const std::vector<std::pair<double, double>>& ref, double x) {
    // Starting at 1 guarantees a left neighbour, and the loop stops at the last segment. An x
    // outside the points is therefore extrapolated along the first or last segment. At least two
    // points are required.
    size_t i = 1;
    while (i + 1 < ref.size() && ref[i].first < x) ++i;
    const auto& a = ref[i - 1];
    const auto& b = ref[i];
    // Two points at the same x would make the division below divide by zero, so the left one's y
    // is returned.
    if (b.first <= a.first) return a.second;
    return a.second + (x - a.first) / (b.first - a.first) * (b.second - a.second);
}

}  // namespace

TEST(BSplineCurve, SegmentSampleCounts) {
    struct Case {
        float d;
        int32_t fr, legacy4096;
    } cases[] = {
        {0.0f, 32, 32},      {1.0f, 32, 4097}, {2.5f, 32, 10242}, {0.5f, 2049, 2048},
        {0.25f, 1025, 1024}, {0.001f, 32, 32}, {-3.0f, 32, 32},   {NAN, 32, 32},
    };
    // The expected legacy counts equal d * 4097 cut to a whole number, so 2.5 gives 10242. Zero,
    // negative, NaN and very small distances get 32 samples from both functions, and the FR
    // variant also returns 32 for the distances of 1 and above listed here.
    for (const auto& c : cases) {
        EXPECT_EQ(BSplineSegmentSamplesFR(c.d, 0), c.fr) << c.d;
        EXPECT_EQ(BSplineSegmentSamplesLegacy(c.d, 4096), c.legacy4096) << c.d;
    }
    const curvePoint p[4] = {{0, 0}, {0.5f, 0.5f}, {1.5f, 1.5f}, {2, 2}};
    const SplineSamples s = SampleBSpline(p, 4, BSplineSegmentSamplesFR, 0);
    ASSERT_TRUE(s.ok());
    // The x gaps of 0.5, 1 and 0.5 give 2049, 32 and 2049 samples. The outer 32s come from one
    // extra segment at each end, making five segments for four points.
    EXPECT_EQ(s.count, 32 + 2049 + 32 + 2049 + 32);
    // One point does not describe a curve, so sampling has to report failure.
    EXPECT_FALSE(SampleBSpline(p, 1, BSplineSegmentSamplesFR, 0).ok());
}

TEST(BSplineCurve, MatchesReferenceAndExtendsLinearly) {
    const std::vector<curvePoint> pts = {{0, 0}, {0.25f, 0.09f}, {0.5f, 0.3f}, {0.75f, 0.75f}, {1, 1}};
    Flut f(65536);
    ASSERT_TRUE(generateCurveLutTangentGeneralFR(f.data(), 5, pts.data()));
    const auto ref = colortest::ReferenceBSpline(pts);
    ExpectFlutNear(
        f, [&](double x) { return ReferenceAt(ref, x); }, 2e-4, "B-spline", 0.0f, 1.0f);
    EXPECT_NEAR(At(f, 0.0f), 0.0f, 1e-6);
    EXPECT_NEAR(At(f, 1.0f), 1.0f, 1e-6);
    // Outside the points: straight lines with the end slopes.
    const float slope0 = 0.09f / 0.25f;
    // The slopes are those of the first and last pairs of control points, 0.36 and 1. An input of
    // -2 therefore maps to -0.72, and 3 maps to 1 + 2 * 1 = 3.
    const float slopeN = 0.25f / 0.25f;
    EXPECT_FLOAT_EQ(At(f, -2.0f), -2.0f * slope0);
    EXPECT_FLOAT_EQ(At(f, 3.0f), 1.0f + 2.0f * slopeN);
    ExpectNonDecreasing(f, -65504.0f, 65504.0f, "B-spline");
    // Infinity and NaN codes keep the identity.
    EXPECT_TRUE(std::isinf(f[0x7C00]));
    // 0x7C00 is the half-float code of positive infinity, and 0xFE00 is a NaN with the sign bit
    // set.
    EXPECT_TRUE(std::isnan(f[0xFE00]));
}

TEST(BSplineCurve, DiagonalPointsGiveIdentityAndTinyEndSegmentsAreWidened) {
    const curvePoint diag[5] = {{0, 0}, {0.1f, 0.1f}, {0.4f, 0.4f}, {0.9f, 0.9f}, {2, 2}};
    Flut f(65536);
    ASSERT_TRUE(generateCurveLutTangentGeneralFR(f.data(), 5, diag));
    ExpectFlutNear(
        f, [](double x) { return x; }, 1e-5, "diagonal");

    // The first two points share x = 0, so their slope has no finite value. The expected result
    // uses a width of 1e-5 in place of the zero gap, which turns -1 into -0.1.
    const curvePoint steep[3] = {{0, 0}, {0, 1e-6f}, {1, 1}};
    ASSERT_TRUE(generateCurveLutTangentGeneralFR(f.data(), 3, steep));
    EXPECT_NEAR(At(f, -1.0f), -0.1f, 1e-6);  // slope 1e-6 / 1e-5
}

TEST(HermiteCurve, ContrastCurves) {
    Flut f(65536);
    ContrastFloat(f.data(), 0.0f);
    ExpectFlutNear(
        f, [](double x) { return x; }, 1e-5, "contrast 0");

    // Positive contrast bends the curve into an S: 0 and 1 stay put, 0.25 is pushed down and 0.75
    // is pushed up.
    ContrastFloat(f.data(), 0.3f);
    EXPECT_NEAR(At(f, 0.0f), 0.0f, 1e-6);
    EXPECT_NEAR(At(f, 1.0f), 1.0f, 1e-5);
    EXPECT_LT(At(f, 0.25f), 0.25f);
    EXPECT_GT(At(f, 0.75f), 0.75f);
    // Linear outside with slope 1 - c/1.5.
    EXPECT_FLOAT_EQ(At(f, 2.0f), 1.0f + 1.0f * 1.2f / 1.5f);
    // With c = 0.3 the outer slope is 1 - 0.2 = 0.8, so -1 maps to -0.8 and 2 maps to 1.8.
    EXPECT_FLOAT_EQ(At(f, -1.0f), -1.0f * 1.2f / 1.5f);
    ExpectNonDecreasing(f, -100.0f, 100.0f, "contrast 0.3");
}

TEST(NamedCurves, FollowTheirDefinitions) {
    const std::vector<curvePoint> dedErove = {{0, 0}, {0.25f, 0.09f}, {0.5f, 0.3f}, {0.75f, 0.75f}, {1, 1}};
    const std::vector<curvePoint> dedErove2 = {{0, 0}, {0.25f, 0.12f}, {0.5f, 0.46f}, {0.75f, 0.96f}, {1, 1}};
    const std::vector<curvePoint> zeridaru = {{0, 0}, {0.24f, 0.2f}, {0.5f, 0.74f}, {0.75f, 0.95f}, {1, 1}};
    const auto refDE = colortest::ReferenceBSpline(dedErove);
    const auto refDE2 = colortest::ReferenceBSpline(dedErove2);
    const auto refZ = colortest::ReferenceBSpline(zeridaru);

    Flut f(65536);
    // The input passes through 0.5 * log10(99x + 1) before the spline. That maps 0 to 0 and 1 to
    // log10(100) / 2 = 1, so the unit range covers exactly the span of the control points.
    ASSERT_TRUE(DedEroveStandard(f.data()));
    ExpectFlutNear(
        f, [&](double x) { return ReferenceAt(refDE, 0.5 * std::log10(99 * x + 1)); }, 2e-3, "DEDerove", 0.0f, 1.0f);
    EXPECT_NEAR(At(f, 1.0f), 1.0f, 1e-4);
    ExpectNonDecreasing(f, -1.0f, 16.0f, "DEDerove");

    // Here the stage ahead of the spline is the Cineon curve, with the input lowered by 50 / 4095,
    // about 0.0122. The comparison starts at 0.02, above that offset.
    ASSERT_TRUE(DedErove2(f.data()));
    ExpectFlutNear(
        f, [&](double x) { return ReferenceAt(refDE2, colortest::CineonFull(x - 50.0 / 4095.0, 95, 685, 0.6)); }, 2e-3,
        "DEDerove2", 0.02f, 1.0f);
    // Below about 0.0013 the Cineon stage has no logarithm and passes its input through.
    ExpectNonDecreasing(f, 0.01f, 16.0f, "DEDerove2");

    ASSERT_TRUE(GammaCurveZERidaruFR(f.data()));
    ExpectFlutNear(
        f,
        [&](double x) {
            // The spline works on 1/2.2-encoded values. Its result is raised to 2.2 again and then
            // given the Rec. 709 encoding, so an input of 1 stays 1 through all three steps: 1.099
            // - 0.099.
            const double v = std::pow(ReferenceAt(refZ, std::pow(x, 1 / 2.2)), 2.2);
            return v < 0.018 ? 4.5 * v : 1.099 * std::pow(v, 0.45) - 0.099;
        },
        2e-3, "ZERidaru", 0.0f, 1.0f);
    EXPECT_NEAR(At(f, 1.0f), 1.0f, 1e-4);
    EXPECT_LT(At(f, -0.5f), 0.0f);  // odd extension below 0
    ExpectNonDecreasing(f, -1.0f, 4.0f, "ZERidaru");
}

TEST(UserCurve, IdentityResultAndPlacement) {
    // Filling with 9 makes the identity checks meaningful: they pass only if the call really wrote
    // the table, even when there is no curve to build.
    Flut f(65536, 9.0f);
    DOZCURVESET diag = {{{0, 0}, {0.25f, 0.25f}, {0.5f, 0.5f}, {0.75f, 0.75f}, {1, 1}}, 0, 1};
    EXPECT_EQ(MakeUserCurveFromCurveset(f.data(), diag, 1), 1);
    EXPECT_TRUE(SameBits(f, IdentityFlut()));

    DOZCURVESET bent = {{{0, 0}, {0.25f, 0.4f}, {0.5f, 0.6f}, {0.75f, 0.8f}, {1, 1}}, 0, 1};
    std::fill(f.begin(), f.end(), 9.0f);
    // A third argument of 0 switches the curve off. The bent points are ignored and the identity
    // is written, with the same return value of 1 as for diagonal points.
    EXPECT_EQ(MakeUserCurveFromCurveset(f.data(), bent, 0), 1);
    EXPECT_TRUE(SameBits(f, IdentityFlut()));

    bool ok = false;
    // A return of 0 means that the table holds a real curve, not that the call failed; success is
    // reported separately through ok.
    EXPECT_EQ(MakeUserCurveFromCurveset(f.data(), bent, 1, &ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_GT(At(f, 0.25f), 0.3f);
    EXPECT_NEAR(At(f, 1.0f), 1.0f, 1e-5);

    // Points are placed at min + |max - min| * x.
    DOZCURVESET shifted = bent;
    shifted.min = 0.5f;
    shifted.max = 1.5f;
    // Only the x positions move: the points at 0 and 1 now sit at 0.5 and 1.5, while their y
    // values stay 0 and 1.
    EXPECT_EQ(MakeUserCurveFromCurveset(f.data(), shifted, 1), 0);
    EXPECT_NEAR(At(f, 0.5f), 0.0f, 1e-5);
    EXPECT_NEAR(At(f, 1.5f), 1.0f, 1e-5);
    // 0.25 lies 0.25 below the first point, and the first segment has slope 0.4 / 0.25 = 1.6,
    // which gives -0.4.
    EXPECT_NEAR(At(f, 0.25f), -0.25f * 0.4f / 0.25f, 1e-5);  // linear extension below
}

TEST(GammaStage, EveryCode) {
    struct Case {
        int32_t code;
        std::function<double(double)> expected;
        float lo, hi;
    } cases[] = {
        {GammaIntLinear, [](double x) { return x; }, -65504, 65504},
        {GammaIntPower, [](double x) { return std::sqrt(x); }, 0, 65504},
        {GammaIntRec709, [](double x) { return x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099; }, -10, 100},
        {GammaIntSRGB, [](double x) { return x < 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055; }, -10,
         100},
        {GammaIntDOZuru, [](double x) { return (x < 0 ? -0.5 : 0.5) * std::log10(99 * std::fabs(x) + 1); }, -100, 100},
        {GammaIntDOZuruFilm, [](double x) { return colortest::CineonFull(x - 0.012210013f, 95, 685, 0.6); }, 0.01f,
         100},
        {GammaIntPDlog685, [](double x) { return colortest::PDLog(x, 0.6, 85, 685, 50); }, -1, 100},
        {GammaIntPDlog985, [](double x) { return colortest::PDLog(x, 0.6, 85, 985, 50); }, -1, 100},
        {GammaIntLinearHalfFloat, [](double x) { return x; }, -65504, 65504},
        {GammaIntHalfFloatOutput, [](double x) { return x; }, -65504, 65504},
        {99, [](double x) { return x; }, -65504, 65504},
    };
    for (const auto& c : cases) {
        DOZIPARAMS p = NeutralParams(c.code);
        // Of the references in the table only the power row depends on this value: a gamma of 2
        // means the exponent 1/2, a square root. Code 99 stands for an unlisted gamma and must
        // behave as linear.
        p.customGamma = 2.0f;
        Flut f(65536);
        bool ok = false;
        // The return value is the white found for the curve. It is 1 for each gamma code in this
        // table, unlike the custom film curve tested below.
        EXPECT_EQ(MakeGammaFLUT(p, f.data(), &ok), 1.0f) << c.code;
        EXPECT_TRUE(ok);
        ExpectFlutNear(f, c.expected, 2e-6, std::to_string(c.code).c_str(), c.lo, c.hi);
        EXPECT_TRUE(std::isinf(f[0xFC00])) << c.code;
    }
}

TEST(GammaStage, PDlogPointsAndCustomLogFilmWhite) {
    DOZIPARAMS p = NeutralParams(GammaIntPDlog685);
    Flut f(65536);
    MakeGammaFLUT(p, f.data());
    EXPECT_NEAR(At(f, 50.0f / 4095.0f), 85.0f / 1023.0f, 2e-3);  // input quantised to a half code

    p = NeutralParams(GammaIntCustomPDlog);
    p.customGamma = 0.0f;  // the custom gamma's minimum
    MakeGammaFLUT(p, f.data());
    ForEachFiniteCodeAscending([&](uint16_t c, float) { ASSERT_FALSE(std::isnan(f[c])); });

    p = NeutralParams(GammaIntCustomLogFilm);
    p.customGamma = 0.5f;
    p.customBlack = 120.0f;
    p.customWhite = 700.0f;
    const float white = MakeGammaFLUT(p, f.data());
    // The first half value, in ascending order, at which the custom film curve exceeds 1 (the negative values
    // stay below it): codes 0..0x7BFF ascend, their values m 2^(e - 25) with m = 1024 + the low ten bits.
    double expectedWhite = 1.0;
    // The loop begins at 1024, the first normal half value, because the formula adds an implicit
    // leading 1024 that subnormal codes lack. Code 0x3C00, for example, has exponent 15 and low
    // bits 0, giving 1024 * 2^-10 = 1.
    for (uint32_t code = 1024; code < 0x7C00; ++code) {
        const double x = std::ldexp(1024.0 + (code & 1023), static_cast<int>(code >> 10) - 25);
        if (colortest::CineonFull(x - 0.012210013f, 120, 700, 0.5) > 1.0) {
            expectedWhite = x;
            break;
        }
    }
    // Exact equality is fair because both sides are the same half-float input, not a computed
    // curve value.
    EXPECT_EQ(white, expectedWhite);
    EXPECT_GT(white, 1.0f);
}

TEST(GammaStage, WhiteSearchWalksInValueOrder) {
    Flut f(65536, 0.0f);
    f[0x4000] = 2.0f;  // at +2
    f[0xC000] = 2.0f;  // at -2: smaller value, larger code
    // The search returns the input at which the table first exceeds 1, not the entry found there:
    // both entries are 2, yet the answer is -2.
    EXPECT_EQ(TzFLUTRolloffFromFLUT(f.data()), -2.0f);
    f[0xC000] = 0.5f;
    EXPECT_EQ(TzFLUTRolloffFromFLUT(f.data()), 2.0f);
    std::fill(f.begin(), f.end(), 1.0f);
    // The comparison is strict. A table flat at 1 never exceeds it, so the result is the default 1
    // and not the lowest input.
    EXPECT_EQ(TzFLUTRolloffFromFLUT(f.data()), 1.0f);
}

// The result says whether the gamma belongs to the list for that kind, and some kinds also change
// the value. Kind 4 replaces it with 13.539062, while kinds 6 and 0 add 0.7187139. The differing
// start values tell the two apart: 1, 0 and -1 become 1.7187139, 0.7187139 and -0.2812861. Where
// the result is 0 the value must stay as it was.
TEST(ExceptionList, KindsAndCodes) {
    struct Case {
        int32_t kind, gamma, result;
        float before, after;
    } cases[] = {
        {1, -1, 1, 5, 5},          {1, 8, 0, 5, 5},
        {4, 30, 1, 1, 13.539062f}, {4, 34, 1, 1, 13.539062f},
        {4, 33, 0, 1, 1},          {5, 33, 1, 5, 5},
        {5, 30, 0, 5, 5},          {6, 30, 1, 1, 1.7187139f},
        {6, 33, 1, 0, 0.7187139f}, {6, 34, 1, -1, -0.2812861f},
        {0, 34, 1, 0, 0.7187139f}, {6, 8, 0, 1, 1},
        {3, 30, 0, 0.75f, 0.75f},  {7, 34, 0, 0.05f, 0.05f},
        {2, -1, 0, 5, 5},          {99, 30, 0, 5, 5},
    };
    for (const auto& c : cases) {
        DOZIPARAMS p = NeutralParams(c.gamma);
        float v = c.before;
        EXPECT_EQ(FLUTExceptionList(p, c.kind, &v), c.result) << c.kind << "/" << c.gamma;
        EXPECT_FLOAT_EQ(v, c.after) << c.kind << "/" << c.gamma;
    }
}

TEST(ExceptionList, RollOffGammaSelector) {
    struct Case {
        int32_t gamma;
        float white, stops;
    } cases[] = {{8, 1, 2}, {30, 13.539062f, 2.7187139f}, {34, 13.539062f, 2.7187139f}, {33, 3.5f, 2.7187139f}};
    for (const auto& c : cases) {
        DOZIPARAMS p = NeutralParams(c.gamma);
        // White starts at 99 so that a value left unwritten would show.
        float r = 0.75f, white = 99, stops = 2;
        // The last argument is a measured white, used for gamma 33 only. Gammas 30 and 34 take the
        // fixed 13.539062, and gamma 8 takes 1. The three film gammas raise the stops from 2 to
        // 2.7187139, and the first value passes through untouched.
        RollOffGammaSelector(p, &r, &white, &stops, 3.5f);
        EXPECT_EQ(r, 0.75f);
        EXPECT_FLOAT_EQ(white, c.white) << c.gamma;
        EXPECT_FLOAT_EQ(stops, c.stops) << c.gamma;
    }
}

TEST(RollOff, IdentityWithoutHeadroomAndCompressionWithIt) {
    Flut f(65536);
    // Zero or negative stops give a maximum of 2^0 = 1 or less, which leaves no highlights to
    // compress.
    for (float stops : {0.0f, -1.0f}) {
        ASSERT_TRUE(RollOffCurveFloat(f.data(), stops, 0.75f, 1.0f, 0.05f));
        ExpectFlutNear(
            f, [](double x) { return x; }, 1e-5, "roll-off without headroom");
    }
    ASSERT_TRUE(RollOffCurveFloat(f.data(), 2.0f, 0.75f, 1.0f, 0.05f));
    EXPECT_NEAR(At(f, 4.0f), 1.0f, 1e-3);  // M = 4 maps to the white
    EXPECT_NEAR(At(f, 0.1f), 0.1f, 1e-3);  // well below the bend: on the diagonal
    // An input of 2 lies between the bend and the maximum of 4, so it must come out compressed but
    // not yet at white.
    EXPECT_LT(At(f, 2.0f), 1.0f);
    EXPECT_GT(At(f, 2.0f), 0.75f);
    EXPECT_GT(At(f, 8.0f), 1.0f);  // straight on past M
    ExpectNonDecreasing(f, 0.0f, 16.0f, "roll-off");
}

TEST(ToneChain, CombineOrderAndSkips) {
    // The stage tables are chosen so that their order shows in the result: doubling and then
    // adding 0.5 turns 1 into 2.5, while adding first gives 3. All the values looked up are exact
    // in half precision, so the checks can use plain equality.
    const Flut rolloff = FlutOf([](float x) { return 2 * x; });
    const Flut gamma = FlutOf([](float x) { return x + 0.5f; });
    const Flut contrast = IdentityFlut();
    const Flut luma = FlutOf([](float x) { return x * 4; });
    const Flut red = FlutOf([](float x) { return x + 1; });
    const Flut green = FlutOf([](float x) { return x + 2; });
    const Flut blue = FlutOf([](float x) { return x + 3; });
    Flut r(65536), g(65536), b(65536);

    // The gamma code in the parameters decides whether the gamma or the roll-off table is applied
    // first. The four 1s skip the luma and channel tables, so the channels agree.
    DOZIPARAMS p = NeutralParams(GammaIntZERidaru);
    MakeFLUTCombine(r.data(), g.data(), b.data(), rolloff.data(), gamma.data(), contrast.data(), luma.data(),
                    red.data(), green.data(), blue.data(), 1, 1, 1, 1, p);
    EXPECT_EQ(At(r, 1.0f), 2.5f);  // gamma after roll-off
    EXPECT_EQ(At(g, 1.0f), 2.5f);
    EXPECT_EQ(At(b, 1.0f), 2.5f);

    p = NeutralParams(GammaIntLinear);
    MakeFLUTCombine(r.data(), g.data(), b.data(), rolloff.data(), gamma.data(), contrast.data(), luma.data(),
                    red.data(), green.data(), blue.data(), 0, 0, 0, 0, p);
    EXPECT_EQ(At(r, 1.0f), 13.0f);  // roll-off after gamma: 2 * 1.5 = 3, luma 12, red + 1
    EXPECT_EQ(At(g, 1.0f), 14.0f);
    EXPECT_EQ(At(b, 1.0f), 15.0f);

    // The flags stand for luma, red, green and blue, and 1 means skip. From the common value 3,
    // red becomes 3 + 1, green stays 3 and blue becomes 3 + 3.
    MakeFLUTCombine(r.data(), g.data(), b.data(), rolloff.data(), gamma.data(), contrast.data(), luma.data(),
                    red.data(), green.data(), blue.data(), 1, 0, 1, 0, p);
    EXPECT_EQ(At(r, 1.0f), 4.0f);
    EXPECT_EQ(At(g, 1.0f), 3.0f);
    EXPECT_EQ(At(b, 1.0f), 6.0f);
    EXPECT_TRUE(std::isnan(r[0x7E00]));
}

TEST(ToneChain, NeutralLinearLookIsIdentity) {
    // Neighbouring normal half values differ by at most 1/1024 of their size, so a tolerance of
    // 4e-3 leaves room for about four steps.
    DOZIPARAMS p = NeutralParams(GammaIntLinear);
    Flut r(65536), g(65536), b(65536);
    ASSERT_TRUE(MakeFLUTLGG(r.data(), g.data(), b.data(), p, 0.0f));
    // Each chained lookup may land one code low; allow a few half-float steps.
    for (const Flut* f : {&r, &g, &b})
        ExpectFlutNear(
            *f, [](double x) { return x; }, 4e-3, "neutral", -1e4f, 1e4f);
}

TEST(ToneChain, LiftGammaGainAppliedPerChannel) {
    // Every channel has lift, gamma and gain of its own, so settings read from the wrong channel or in the
    // wrong order show: (0.25 * gain + lift)^(1 / gamma).
    DOZIPARAMS p = NeutralParams(GammaIntLinear);
    // Each row holds lift, gamma, gain. For an input of 0.25, red is 0.25 * 1.8 + 0.05 = 0.5
    // before the power, green is 0.5 + 0.1 = 0.6 and blue is 0.15 - 0.05 = 0.1.
    const float lgg[9] = {0.05f,  2.0f, 1.8f,   // red: 0.5^(1/2)
                          0.1f,   0.5f, 2.0f,   // green: 0.6^2
                          -0.05f, 1.0f, 0.6f};  // blue: 0.1
    std::copy(std::begin(lgg), std::end(lgg), p.lgg);
    Flut r(65536), g(65536), b(65536);
    ASSERT_TRUE(MakeFLUTLGG(r.data(), g.data(), b.data(), p, 0.0f));
    EXPECT_NEAR(At(r, 0.25f), 0.70710678f, 2e-3);
    EXPECT_NEAR(At(g, 0.25f), 0.36f, 2e-3);
    EXPECT_NEAR(At(b, 0.25f), 0.1f, 2e-3);
    // The nine values stay in the parameters, so the return to 0.25 comes from the switch alone.
    p.lggEnabled = 0;
    ASSERT_TRUE(MakeFLUTLGG(r.data(), g.data(), b.data(), p, 0.0f));
    EXPECT_NEAR(At(r, 0.25f), 0.25f, 1e-3);
}

TEST(ToneChain, FilmCurvesUseTheirRollOffWhite) {
    // DOZuruFilm: white 13.539062 and +0.7187139 stops of headroom; the highlights stay finite and
    // increasing well past 1.
    DOZIPARAMS p = NeutralParams(GammaIntDOZuruFilm);
    Flut r(65536), g(65536), b(65536);
    ASSERT_TRUE(MakeFLUTLGG(r.data(), g.data(), b.data(), p, 3.0f));
    ExpectNonDecreasing(r, 0.01f, 16.0f, "DOZuruFilm chain");
    EXPECT_GT(At(r, 8.0f), At(r, 1.0f));
    // User curves enabled but on the diagonal are skipped: all channels equal.
    for (int32_t i = 0; i < kFLUTFiniteCodes; i += 97) {
        // A stride of 97 samples the whole finite range cheaply. The equality below is exact and
        // would also fail on a NaN entry.
        const uint16_t c = FLUTIteratorConversion(i);
        ASSERT_EQ(r[c], g[c]);
        ASSERT_EQ(r[c], b[c]);
    }
}
