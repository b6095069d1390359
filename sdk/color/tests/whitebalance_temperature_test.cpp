// Kelvin/tint <-> chromaticity, Robertson's method and the Bradford adaptation.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "color/ColourSpaces.h"
#include "color/ColourTemperature.h"
#include "color/MatrixMath.h"

namespace DUROVAV {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Scales the colour to Y = 1, so y must not be 0. For D65, x = 0.312713 and y = 0.329016 give X =
// 0.95045 and Z = 1.08892.
XYZ_colour FromXy(double x, double y) {
    return XYZ_colour{static_cast<float>(x / y), 1.0f, static_cast<float>((1.0 - x - y) / y)};
}

// Goes from XYZ through xy to CIE 1960 u and v, the plane in which Robertson's lines are
// tabulated. D65 gives u = 0.1978 and v = 0.3122. Doubles keep rounding well below the small
// distances measured in the tests.
void Uv(XYZ_colour c, double* u, double* v) {
    const double s = double(c.X) + c.Y + c.Z;
    const double x = c.X / s;
    const double y = c.Y / s;
    const double d = -2.0 * x + 12.0 * y + 3.0;
    *u = 4.0 * x / d;
    *v = 6.0 * y / d;
}

// Algebraic inverse of Uv up to brightness, which FromXy sets to Y = 1. It lets a test place a
// colour at a chosen spot beside the locus.
XYZ_colour FromUv(double u, double v) {
    const double d = 2.0 * u - 8.0 * v + 4.0;
    return FromXy(3.0 * u / d, 2.0 * v / d);
}

TEST(ColourTemperatureTest, TableIsRobertsonsIsotemperatureLines) {
    // Robertson's isotemperature lines as published: reciprocal megakelvin, u, v and slope of each line.
    struct Line {
        float mired, u, v, slope;
    };
    // The lines are 10 mired apart up to 100 and 25 apart from there to 600, 31 in all. Row 0
    // stands for an infinite temperature and the last for 1666.7 K, and these two ends explain the
    // clamping expected further down.
    const Line published[] = {
        {0, 0.18006f, 0.26352f, -0.24341f},   {10, 0.18066f, 0.26589f, -0.25479f},
        {20, 0.18133f, 0.26846f, -0.26876f},  {30, 0.18208f, 0.27119f, -0.28539f},
        {40, 0.18293f, 0.27407f, -0.30470f},  {50, 0.18388f, 0.27709f, -0.32675f},
        {60, 0.18494f, 0.28021f, -0.35156f},  {70, 0.18611f, 0.28342f, -0.37915f},
        {80, 0.18740f, 0.28668f, -0.40955f},  {90, 0.18880f, 0.28997f, -0.44278f},
        {100, 0.19032f, 0.29326f, -0.47888f}, {125, 0.19462f, 0.30141f, -0.58204f},
        {150, 0.19962f, 0.30921f, -0.70471f}, {175, 0.20525f, 0.31647f, -0.84901f},
        {200, 0.21142f, 0.32312f, -1.0182f},  {225, 0.21807f, 0.32909f, -1.2168f},
        {250, 0.22511f, 0.33439f, -1.4512f},  {275, 0.23247f, 0.33904f, -1.7298f},
        {300, 0.24010f, 0.34308f, -2.0637f},  {325, 0.24792f, 0.34655f, -2.4681f},
        {350, 0.25591f, 0.34951f, -2.9641f},  {375, 0.26400f, 0.35200f, -3.5814f},
        {400, 0.27218f, 0.35407f, -4.3633f},  {425, 0.28039f, 0.35577f, -5.3762f},
        {450, 0.28863f, 0.35714f, -6.7262f},  {475, 0.29685f, 0.35823f, -8.5955f},
        {500, 0.30505f, 0.35907f, -11.324f},  {525, 0.31320f, 0.35968f, -15.628f},
        {550, 0.32129f, 0.36011f, -23.325f},  {575, 0.32931f, 0.36038f, -40.77f},
        {600, 0.33724f, 0.36051f, -116.45f},
    };
    // Stops the build if the table's row count changes, so the loop below cannot run past the
    // published list.
    static_assert(std::size(published) == kCctRows);
    for (int i = 0; i < kCctRows; ++i) {
        EXPECT_EQ(cctData_Range[i][0], published[i].mired) << i;
        EXPECT_EQ(cctData_Range[i][1], published[i].u) << published[i].mired;
        EXPECT_EQ(cctData_Range[i][2], published[i].v) << published[i].mired;
        EXPECT_EQ(cctData_Range[i][3], published[i].slope) << published[i].mired;
    }
}

// Published correlated colour temperatures of the CIE illuminants.
TEST(ColourTemperatureTest, KnownIlluminants) {
    struct Case {
        const char* name;
        XYZ_colour xyz;
        float kelvin;
        float kelvinTolerance;
    };
    // The tolerance grows with temperature because the same error in mired spans more Kelvin
    // there. The last row has Y = 72.06, which shows that the lookup depends on chromaticity and
    // not on brightness.
    const Case cases[] = {
        {"D65", FromXy(0.312713, 0.329016), 6503.5f, 1.5f},
        {"D50", FromXy(0.34567, 0.35850), 5003.0f, 2.0f},
        {"D55", FromXy(0.33242, 0.34743), 5503.0f, 2.0f},
        {"D75", FromXy(0.29902, 0.31485), 7504.0f, 3.0f},
        {"A", FromXy(0.44757, 0.40745), 2856.0f, 1.5f},
        {"calibration illuminant 1", XYZ_colour{78.91f, 72.06f, 24.86f}, 2856.0f, 1.5f},
    };
    for (const Case& c : cases) {
        float kelvin = 0;
        float tint = 0;
        const float mired = XYZcorrelatedColourTemperature(c.xyz, &kelvin, &tint);
        EXPECT_NEAR(kelvin, c.kelvin, c.kelvinTolerance) << c.name;
        // The returned mired and the written Kelvin describe the same answer: 2856 K goes with
        // about 350.1 mired.
        EXPECT_NEAR(mired, 1e6f / kelvin, 1e-3f) << c.name;
    }
    float kelvin = 0;
    float tint = 0;
    XYZcorrelatedColourTemperature(FromXy(0.312713, 0.329016), &kelvin, &tint);
    // D65 lies slightly off the Planckian locus, on its negative side. Tint is 1000 times the
    // distance in uv, so -3.3 means about 0.0033.
    EXPECT_NEAR(tint, -3.3f, 0.1f);
}

TEST(ColourTemperatureTest, TintSignFollowsSideOfLocus) {
    // Planckian point near 5000 K (Robertson line at 200 mired); move along v.
    const double u = 0.21142;
    const double v = 0.32312;
    struct Case {
        double dv;
        bool negative;
    };
    // Larger v lies above the locus, where tint is negative. A step of 0.004 along v is not
    // parallel to the isotemperature line, so the tint is smaller than the full 4: with a slope
    // near -1 it is about 2.9, inside the bounds of 2 and 4 checked below.
    for (const Case& c : {Case{+0.004, true}, Case{-0.004, false}}) {
        float kelvin = 0;
        float tint = 0;
        XYZcorrelatedColourTemperature(FromUv(u, v + c.dv), &kelvin, &tint);
        EXPECT_EQ(tint < 0, c.negative) << c.dv;
        // The distance to the locus is at most the step and, with the line's slope near -1, well above half of it.
        EXPECT_LE(std::fabs(tint), 1000.0 * std::fabs(c.dv) + 1e-3);
        EXPECT_GE(std::fabs(tint), 500.0 * std::fabs(c.dv));
    }
}

TEST(ColourTemperatureTest, OutsideTheTableGivesTheDefault) {
    const XYZ_colour cases[] = {
        FromUv(0.10, 0.20),   // far on the negative side of every line
        FromUv(0.50, 0.30),   // far on the positive side of every line
        XYZ_colour{0, 0, 0},  // no chromaticity
        XYZ_colour{kNaN, 1, 1},
    };
    // Without two neighbouring lines that enclose the colour there is nothing to interpolate, and
    // the lookup answers a fixed default. All three results must agree on it: 6502 K corresponds
    // to about 153.8 mired.
    for (const XYZ_colour& c : cases) {
        float kelvin = 0;
        float tint = 0;
        const float mired = XYZcorrelatedColourTemperature(c, &kelvin, &tint);
        EXPECT_EQ(kelvin, 6502.0f);
        EXPECT_EQ(tint, -2.3f);
        EXPECT_EQ(mired, (1.0f / 6502.0f) * 1e6f);
    }
}

TEST(ColourTemperatureTest, KelvinAndTintRoundTrip) {
    for (float tint : {-30.0f, -10.0f, 0.0f, 10.0f, 30.0f}) {
        // Steps of one percent give about 410 temperatures for each tint, so the spans between
        // table rows are sampled inside as well as near the rows.
        for (double k = 1700.0; k <= 100000.0 * 1.0001; k *= 1.01) {
            const float kelvin = static_cast<float>(std::fmin(k, 100000.0));
            const XYZ_colour c = XYZFromKelvinAndTintColour(kelvin, tint);
            EXPECT_EQ(c.Y, 1.0f);
            float outKelvin = 0;
            float outTint = 0;
            const float mired = XYZcorrelatedColourTemperature(c, &outKelvin, &outTint);
            // Both directions interpolate linearly in mired; they agree exactly on the locus and drift a little
            // with the distance from it.
            EXPECT_NEAR(mired, 1e6 / kelvin, 0.02 + 0.015 * std::fabs(tint)) << kelvin << " " << tint;
            EXPECT_NEAR(outTint, tint, 0.005) << kelvin << " " << tint;
        }
    }
}

TEST(ColourTemperatureTest, TintStepsAlongTheIsotemperatureLine) {
    const XYZ_colour on = XYZFromKelvinAndTintColour(5600.0f, 0.0f);
    const XYZ_colour off = XYZFromKelvinAndTintColour(5600.0f, 10.0f);
    double u0, v0, u1, v1;
    Uv(on, &u0, &v0);
    Uv(off, &u1, &v1);
    // One unit of tint is 0.001 in uv, so tint 10 has to move the colour by 0.01 whatever the
    // direction of the line.
    EXPECT_NEAR(std::hypot(u1 - u0, v1 - v0), 0.01, 2e-5);
    // Positive tint is below the locus: u up, v down.
    EXPECT_GT(u1, u0);
    EXPECT_LT(v1, v0);
    float kelvin = 0;
    float tint = 0;
    XYZcorrelatedColourTemperature(on, &kelvin, &tint);
    // 5600 K is 178.57 mired, about a seventh of the way from row 175 to row 200, so this checks
    // interpolation and not just a stored row.
    EXPECT_NEAR(kelvin, 5600.0f, 0.5f);
    EXPECT_NEAR(tint, 0.0f, 0.01f);
}

// Kelvin values without a bracket in the table are held to its ends instead of reading past it.
TEST(ColourTemperatureTest, LocusClampsTheMiredToTheTable) {
    const XYZ_colour hottest = XYZFromKelvinAndTintColour(1e6f, 0.0f);  // 1 mired
    const XYZ_colour row0 = XYZFromKelvinAndTintColour(kInf, 0.0f);     // 0 mired
    const XYZ_colour coolest = XYZFromKelvinAndTintColour(1e6f / 600.0f, 0.0f);
    struct Case {
        float kelvin;
        XYZ_colour expected;
        float tolerance;
    };
    // Zero, negative and NaN Kelvin go to the hot end, although 1 K and 1e-30 K go to the cool
    // one. This agrees with tempKelvinToMirek, which answers -1 for such input, below the table's
    // first row. 1e9 K is 0.001 mired and so only close to row 0, hence its tolerance, while 1666
    // K is 600.24 mired, just past the last row.
    const Case cases[] = {
        {0.0f, row0, 0.0f},     {-5.0f, row0, 0.0f},      {kNaN, row0, 0.0f},        {-kInf, row0, 0.0f},
        {1e9f, row0, 1e-4f},    {1e6f, hottest, 0.0f},    {1666.0f, coolest, 1e-6f}, {1000.0f, coolest, 1e-6f},
        {1.0f, coolest, 1e-6f}, {1e-30f, coolest, 1e-6f},
    };
    for (const Case& c : cases) {
        const XYZ_colour got = XYZFromKelvinAndTintColour(c.kelvin, 0.0f);
        EXPECT_NEAR(got.X, c.expected.X, c.tolerance) << c.kelvin;
        EXPECT_EQ(got.Y, 1.0f) << c.kelvin;
        EXPECT_NEAR(got.Z, c.expected.Z, c.tolerance) << c.kelvin;
    }
    // The comparisons above only relate results to each other; these tie both ends to the u and v
    // of the published first and last rows.
    double u, v;
    Uv(row0, &u, &v);
    EXPECT_NEAR(u, 0.18006, 1e-6);
    EXPECT_NEAR(v, 0.26352, 1e-6);
    Uv(coolest, &u, &v);
    EXPECT_NEAR(u, 0.33724, 1e-6);
    EXPECT_NEAR(v, 0.36051, 1e-6);
}

TEST(ColourTemperatureTest, UVClampKeepsTheLookupRegion) {
    struct Case {
        float u, v, expectedU, expectedV;
    };
    // u is held to 0.135 to 0.45 and v to at least 0.25. The upper limit of v depends on u: 0.396
    // at u = 0.30 and 0.384 at u = 0.45 fit v = 0.42 - 0.08 u, which would give 0.404 at u = 0.20,
    // where the flat limit of 0.40 applies instead.
    const Case cases[] = {
        {0.20f, 0.30f, 0.20f, 0.30f},  {0.10f, 0.30f, 0.135f, 0.30f},  {0.50f, 0.30f, 0.45f, 0.30f},
        {0.45f, 0.39f, 0.45f, 0.384f}, {0.20f, 0.20f, 0.20f, 0.25f},   {0.20f, 0.40f, 0.20f, 0.40f},
        {0.20f, 0.45f, 0.20f, 0.40f},  {0.30f, 0.399f, 0.30f, 0.396f},
    };
    for (const Case& c : cases) {
        float u = c.u;
        float v = c.v;
        UVClamp(&u, &v);
        EXPECT_FLOAT_EQ(u, c.expectedU);
        EXPECT_FLOAT_EQ(v, c.expectedV);
    }
}

TEST(ColourTemperatureTest, KelvinAndMired) {
    EXPECT_FLOAT_EQ(tempKelvinToMirek(5000.0f), 200.0f);
    // A real mired value is never negative, so -1 can mark a Kelvin that has none.
    EXPECT_EQ(tempKelvinToMirek(0.0f), -1.0f);
    EXPECT_EQ(tempKelvinToMirek(-10.0f), -1.0f);
    EXPECT_EQ(tempKelvinToMirek(kNaN), -1.0f);
    EXPECT_FLOAT_EQ(mirekToTempKelvin(200.0f), 5000.0f);
}

TEST(ColourTemperatureTest, DeadZoneInterpolation) {
    struct Case {
        float a, dz, expected;
    };
    // The second number is the whole dead width, half of it at each end, and the rest is stretched
    // to fill 0 to 1. For 0.5 and 0.1 that is (0.5 - 0.05) / 0.9 = 0.5, while 0.05 and 0.95 land
    // on 0 and 1. A width of 0 changes nothing, and NaN gives 0 so that it cannot spread into a
    // blend.
    const Case cases[] = {
        {0.0f, 0.1f, 0.0f}, {0.05f, 0.1f, 0.0f}, {0.5f, 0.1f, 0.5f},  {0.95f, 0.1f, 1.0f},
        {1.0f, 0.1f, 1.0f}, {0.3f, 0.0f, 0.3f},  {-2.0f, 0.1f, 0.0f}, {kNaN, 0.1f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(deadZoneInterpolation(c.a, c.dz), c.expected) << c.a << " " << c.dz;
    }
}

void ExpectMatrixNear(const float* got, const double* expected, double tolerance) {
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(got[i], expected[i], tolerance) << "coefficient " << i;
    }
}

TEST(BradfordTest, SameWhiteGivesIdentity) {
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (xy_colour w : {WhitePointE(), WhitePointD50(), WhitePointD60(), WhitePointD65()}) {
        float m[9];
        const XYZ_colour xyz = XYZfrom_xyColour(w);
        // Equal whites make every cone ratio 1, so what remains is the cone matrix times its
        // inverse.
        whiteBalanceMatrixFromXYZ(m, xyz, xyz);
        ExpectMatrixNear(m, identity, 2e-4);
    }
}

TEST(BradfordTest, PublishedInverseInvertsTheCone) {
    // The forward cone matrix and the published inverse, multiplied through the adaptation of a white to itself.
    const float forward[9] = {0.8951f, 0.2664f, -0.1614f, -0.7502f, 1.7135f, 0.0367f, 0.0389f, -0.0685f, 1.0296f};
    float inverse[9];
    // The output comes first and the input second. The tolerance of 1e-5 below is one unit in the
    // last published digit.
    ASSERT_TRUE(matrixInverse3x3(inverse, forward));
    const double published[9] = {0.98699, -0.14705, 0.15996, 0.43231, 0.51836, 0.04929, -0.00853, 0.04004, 0.96849};
    ExpectMatrixNear(inverse, published, 1e-5);
}

TEST(BradfordTest, D65ToD50MatchesThePublishedMatrix) {
    // Lindbloom's Bradford matrix between his tabulated D65 and D50 whites.
    float m[9];
    // The source white comes before the destination. The first published row shows the effect:
    // 1.04781 * 0.95047 + 0.02289 - 0.05013 * 1.08883 = 0.96422, the X of D50.
    whiteBalanceMatrixFromXYZ(m, XYZ_colour{0.95047f, 1.0f, 1.08883f}, XYZ_colour{0.96422f, 1.0f, 0.82521f});
    const double published[9] = {1.0478112,  0.0228866,  -0.0501270, 0.0295424, 0.9904844,
                                 -0.0170491, -0.0092345, 0.0150436,  0.7521316};
    ExpectMatrixNear(m, published, 2e-4);
}

TEST(BradfordTest, MapsSourceWhiteToDestinationWhite) {
    // The last two whites lie off the locus on opposite sides and at distant temperatures, so
    // strong adaptations are covered in both directions, along with each white mapped to itself.
    const XYZ_colour whites[] = {XYZfrom_xyColour(WhitePointE()), XYZfrom_xyColour(WhitePointD50()),
                                 XYZfrom_xyColour(WhitePointD65()), XYZFromKelvinAndTintColour(2000.0f, 20.0f),
                                 XYZFromKelvinAndTintColour(20000.0f, -20.0f)};
    for (const XYZ_colour& src : whites) {
        for (const XYZ_colour& dst : whites) {
            float m[9];
            whiteBalanceMatrixFromXYZ(m, src, dst);
            XYZ_colour out;
            matrixMultiply1x3_3x3(&out, &src, m);
            EXPECT_NEAR(out.X, dst.X, 2e-4 * dst.X);
            EXPECT_NEAR(out.Y, dst.Y, 2e-4);
            // Warm whites have a small Z, so a purely relative bound would become very tight; the
            // added 1e-5 leaves room for float rounding.
            EXPECT_NEAR(out.Z, dst.Z, 2e-4 * dst.Z + 1e-5);
        }
    }
}

}  // namespace
}  // namespace DUROVAV
