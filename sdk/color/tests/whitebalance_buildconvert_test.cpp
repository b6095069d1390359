// Conversion of colour temperatures recorded by older camera firmware.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "color/ColourSpaces.h"
#include "color/ColourTemperature.h"
#include "color/MatrixMath.h"
#include "color/WhiteBalance.h"

namespace DUROVAV {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Pair {
    float kelvin;
    float tint;
};

// ConvertBuildColorTemp rewrites both values in place, so it gets a copy here and the caller's
// inputs stay available for comparison.
Pair Convert(std::int32_t build, float kelvin, float tint, std::int32_t sensor) {
    Pair p{kelvin, tint};
    ConvertBuildColorTemp(build, &p.kelvin, &p.tint, sensor);
    return p;
}

TEST(ConvertBuildColorTempTest, LeavesValuesAloneWhenNothingToConvert) {
    struct Case {
        const char* why;
        std::int32_t build;
        float kelvin;
        float tint;
    };
    // Build 5 is old enough to convert, so the rows that use it isolate a reason lying in the
    // values themselves. A preset is recognised by its Kelvin whatever the tint: 3200.9 and 5599.1
    // lie less than 1 K from 3200 and 5600 and stay, while the next test expects 3201 and 5599 to
    // be converted.
    const Case cases[] = {
        {"build 20", 20, 4500.0f, 3.0f},
        {"later build", 21, 4500.0f, 3.0f},
        {"largest build", INT32_MAX, 4500.0f, 3.0f},
        {"tungsten preset", 5, 3200.0f, 0.0f},
        {"tungsten preset, off by a little", 5, 3200.9f, 7.0f},
        {"daylight preset", 5, 5600.0f, 0.0f},
        {"daylight preset, off by a little", 5, 5599.1f, -7.0f},
        // Values from metadata that have no place on the locus.
        {"zero", 5, 0.0f, 0.0f},
        {"negative", 5, -3000.0f, 0.0f},
        {"below the table", 5, 1000.0f, 0.0f},
        {"just below the looks' range", 5, 1699.9f, 0.0f},
        {"above the looks' range", 5, 100001.0f, 0.0f},
        {"NaN", 5, kNaN, 0.0f},
        {"infinite", 5, kInf, 0.0f},
        {"negative infinity", 5, -kInf, 0.0f},
        {"NaN tint", 5, 4500.0f, kNaN},
        {"infinite tint", 5, 4500.0f, -kInf},
    };
    for (const Case& c : cases) {
        for (std::int32_t sensor : {0, 1, 5}) {
            const Pair p = Convert(c.build, c.kelvin, c.tint, sensor);
            EXPECT_TRUE(SameBits(p.kelvin, c.kelvin)) << c.why << ", sensor " << sensor;
            EXPECT_TRUE(SameBits(p.tint, c.tint)) << c.why << ", sensor " << sensor;
        }
    }
    ConvertBuildColorTemp(5, nullptr, nullptr, 0);  // no effect, no crash
}

TEST(ConvertBuildColorTempTest, ConvertsEverythingElseBeforeBuild20) {
    // The preset windows are open intervals, and the looks' range is inclusive.
    for (float kelvin : {1700.0f, 3199.0f, 3201.0f, 4500.0f, 5599.0f, 5601.0f, 9000.0f}) {
        // 19 is the last build that converts, since build 20 is left alone above, and a negative
        // build counts as an old one.
        for (std::int32_t build : {-1, 0, 19}) {
            const Pair p = Convert(build, kelvin, 0.0f, 0);
            // Either value alone may come back unchanged; the conversion counts as skipped when
            // both keep their bits.
            EXPECT_FALSE(SameBits(p.kelvin, kelvin) && SameBits(p.tint, 0.0f)) << kelvin << " build " << build;
            EXPECT_TRUE(std::isfinite(p.kelvin) && std::isfinite(p.tint)) << kelvin;
        }
    }
    const Pair top = Convert(19, 100000.0f, 0.0f, 0);
    EXPECT_TRUE(std::isfinite(top.kelvin));
}

TEST(ConvertBuildColorTempTest, SensorCodesOtherThanZeroShareTheLegacyGains) {
    for (float kelvin : {2500.0f, 4500.0f, 6500.0f}) {
        const Pair one = Convert(19, kelvin, 5.0f, 1);
        // 9 and -1 have no calibration table, yet this conversion accepts them like any other
        // non-zero code. Exact equality is fair because the same inputs must take the same
        // arithmetic path.
        for (std::int32_t sensor : {2, 3, 4, 5, 9, -1}) {
            const Pair other = Convert(19, kelvin, 5.0f, sensor);
            EXPECT_EQ(other.kelvin, one.kelvin) << kelvin << " sensor " << sensor;
            EXPECT_EQ(other.tint, one.tint) << kelvin << " sensor " << sensor;
        }
        const Pair zero = Convert(19, kelvin, 5.0f, 0);
        // Without this check the equalities above would also hold if the sensor code were ignored
        // altogether.
        EXPECT_NE(zero.kelvin, one.kelvin) << kelvin;
    }
}

// The converted Kelvin and tint name the white that the old model's camera response to the recorded white
// has under the new model (computed here in double precision from the two models).
TEST(ConvertBuildColorTempTest, ConvertedWhiteIsTheOldResponseSeenByTheNewModel) {
    // Row-major, camera to XYZ. Each row sums to 1 within 0.0001, so equal balanced channels give
    // nearly equal X, Y and Z.
    const double oldM[9] = {0.6375, 0.0406, 0.3219, 0.1787, 0.9568, -0.1355, 0.0264, -0.7749, 1.7486};
    const double oldGains[3] = {1.0, 1.0, 0.92};
    struct Case {
        float kelvin;
        float tint;
        std::int32_t sensor;
    };
    const Case cases[] = {
        {2000.0f, 0.0f, 0},  {3000.0f, 5.0f, 0}, {4500.0f, -5.0f, 0}, {6500.0f, 0.0f, 0},
        {9000.0f, 10.0f, 0}, {2000.0f, 0.0f, 1}, {3000.0f, 0.0f, 1},  {4500.0f, 0.0f, 1},
    };
    for (const Case& c : cases) {
        const XYZ_colour white = XYZFromKelvinAndTintColour(c.kelvin, c.tint);
        float newMf[9];
        LegacyCameraToXYZ(newMf);
        float newGains[3];
        LegacyCameraGains(c.sensor, newGains);

        // inverse(oldM) * white by Cramer's rule in double.
        const double* m = oldM;
        // Expansion along the first row; the value is about 0.934, so dividing by it below loses
        // no meaningful precision.
        const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                           m[2] * (m[3] * m[7] - m[4] * m[6]);
        const double inv[9] = {
            (m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
            (m[5] * m[6] - m[3] * m[8]) / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
            (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
        const double w[3] = {white.X, white.Y, white.Z};
        double cam[3];
        for (int r = 0; r < 3; ++r) {
            // Gains act in camera space, between the two matrices. Dividing by the old gain
            // recovers the response before balancing, and multiplying by the new gain balances it
            // the way the new model does. Blue, for example, is scaled by newGains[2] / 0.92.
            cam[r] = (inv[r * 3] * w[0] + inv[r * 3 + 1] * w[1] + inv[r * 3 + 2] * w[2]) * newGains[r] / oldGains[r];
        }
        double xyz[3];
        for (int r = 0; r < 3; ++r) {
            xyz[r] = newMf[r * 3] * cam[0] + newMf[r * 3 + 1] * cam[1] + newMf[r * 3 + 2] * cam[2];
        }
        const double sum = xyz[0] + xyz[1] + xyz[2];

        const Pair p = Convert(19, c.kelvin, c.tint, c.sensor);
        const XYZ_colour named = XYZFromKelvinAndTintColour(p.kelvin, p.tint);
        // Only chromaticity can be compared, because Kelvin and tint carry no brightness. Dividing
        // by the sum removes the scale, and x and y are enough since z is 1 - x - y.
        const double namedSum = double(named.X) + named.Y + named.Z;
        EXPECT_NEAR(named.X / namedSum, xyz[0] / sum, 3e-4) << c.kelvin << " sensor " << c.sensor;
        EXPECT_NEAR(named.Y / namedSum, xyz[1] / sum, 3e-4) << c.kelvin << " sensor " << c.sensor;
    }
}

TEST(ConvertColorTemperaturesTest, SameModelKeepsTheWhite) {
    float M[9];
    LegacyCameraToXYZ(M);
    // Unequal gains would shift the white if they were applied on one side only, so a correct
    // result shows that both sides cancel.
    const float gains[3] = {1.2f, 1.0f, 1.4f};
    for (float kelvin : {1700.0f, 2800.0f, 4300.0f, 6500.0f, 12000.0f, 50000.0f}) {
        for (float tint : {-20.0f, 0.0f, 20.0f}) {
            float k = kelvin;
            float t = tint;
            convertColorTemperatures(&k, &t, M, gains, M, gains);
            // The error is bounded in mired because a fixed Kelvin bound would not suit the whole
            // range. At tint 20 the bound is 0.32 mired, which is about 13.5 K at 6500 K but 800 K
            // at 50000 K.
            EXPECT_NEAR(1e6f / k, 1e6f / kelvin, 0.02f + 0.015f * std::fabs(tint)) << kelvin << " " << tint;
            EXPECT_NEAR(t, tint, 0.01f) << kelvin << " " << tint;
        }
    }
}

TEST(ConvertColorTemperaturesTest, SingularOldModelFallsBackToIdentity) {
    // The second row is twice the first, so the determinant is 0 and no inverse exists. With an
    // identity new model and unit gains, substituting the identity for the old one must return the
    // input white.
    const float singular[9] = {1, 2, 3, 2, 4, 6, 1, 1, 1};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float gains[3] = {1, 1, 1};
    float k = 4000.0f;
    float t = 0.0f;
    convertColorTemperatures(&k, &t, singular, gains, identity, gains);
    EXPECT_NEAR(k, 4000.0f, 1.0f);
    EXPECT_NEAR(t, 0.0f, 0.01f);
}

}  // namespace
}  // namespace DUROVAV
