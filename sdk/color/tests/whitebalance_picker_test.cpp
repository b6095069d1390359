// Camera calibration interpolation and the white-balance picker.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "CameraTestSupport.h"
#include "color/CameraCalibration.h"
#include "color/ColourSpaces.h"
#include "color/ColourTemperature.h"
#include "color/MatrixMath.h"
#include "color/WhiteBalance.h"

namespace DUROVAV {
namespace {

// One sensor's three calibration illuminants, index 0 being the warmest. The pointers refer into
// the table that CalibrationForSensor returns and own nothing; the mired values are computed.
struct Table {
    const float* gains[3];
    const float* matrices[3];
    float mired[3];
};

// The sensor must be 0 to 7: for other codes CalibrationForSensor answers null, and offsets are
// taken from its result here.
Table Illuminants(std::int32_t sensor) {
    const float* t = CalibrationForSensor(sensor);
    Table out{};
    for (int k = 0; k < 3; ++k) {
        // Gains and illuminants are packed three floats apiece and matrices nine, so for k = 2 the
        // gains start 6 floats and the matrix 18 floats into their sections.
        out.gains[k] = t + kCalibrationGains + 3 * k;
        out.matrices[k] = t + kCalibrationMatrices + 9 * k;
        const float* xyz = t + kCalibrationIlluminants + 3 * k;
        float kelvin, tint;
        // The illuminant's position is derived from its XYZ, and the mired is the return value.
        // Kelvin and tint are needed only as output arguments.
        out.mired[k] = XYZcorrelatedColourTemperature(XYZ_colour{xyz[0], xyz[1], xyz[2]}, &kelvin, &tint);
    }
    return out;
}

void ExpectEqual(const float* got, const float* expected, int n, const char* what) {
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(got[i], expected[i]) << what << " " << i;
    }
}

TEST(CalibrationTest, SensorCodesSelectTheirTables) {
    // Codes and table names do not run in step: code 2 selects C5, and codes 3 and 4 select C3 and
    // C4. The comparison is between pointers, so a copy with equal contents would not pass.
    const float* expected[8] = {C1, C2, C5, C3, C4, C6, C7, C8};
    for (std::int32_t s = 0; s < 8; ++s) {
        EXPECT_EQ(CalibrationForSensor(s), expected[s]) << s;
    }
    EXPECT_EQ(CalibrationForSensor(-1), nullptr);
    EXPECT_EQ(CalibrationForSensor(8), nullptr);
}

TEST(CalibrationTest, IlluminantsRunFromWarmToCool) {
    for (std::int32_t s = 0; s < 8; ++s) {
        const Table t = Illuminants(s);
        EXPECT_NEAR(1e6f / t.mired[0], 2860.0f, 15.0f) << s;
        // Mired falls as Kelvin rises, so warm to cool means strictly descending mired.
        // matrixMirek depends on this order and otherwise uses the middle illuminant for
        // everything.
        EXPECT_GT(t.mired[0], t.mired[1]) << s;
        EXPECT_GT(t.mired[1], t.mired[2]) << s;
    }
}

TEST(CalibrationTest, HoldsEachIlluminantInsideItsDeadZone) {
    for (std::int32_t s = 0; s < 8; ++s) {
        const Table t = Illuminants(s);
        // The two spans differ in length, so the dead zone around the middle illuminant is wider
        // on one side than on the other when measured in mired.
        const float below = t.mired[1] - t.mired[2];
        const float above = t.mired[0] - t.mired[1];
        struct Case {
            float mired;
            int illuminant;
        };
        // The dead zone takes 0.05 of a span at each end, so 0.04 of a span away from an
        // illuminant still gives that illuminant unmixed. The +50 and -30 rows lie beyond the
        // warmest and coolest ones, where the end illuminant is held instead of extrapolated.
        const Case cases[] = {
            {t.mired[1], 1}, {t.mired[1] - 0.04f * below, 1}, {t.mired[1] + 0.04f * above, 1},
            {t.mired[0], 0}, {t.mired[0] + 50.0f, 0},         {t.mired[0] - 0.04f * above, 0},
            {t.mired[2], 2}, {t.mired[2] - 30.0f, 2},         {t.mired[2] + 0.04f * below, 2},
        };
        for (const Case& c : cases) {
            float matrix[9];
            float gains[3];
            ASSERT_TRUE(GetCalibration(s, 3, 1e6f / c.mired, 0.0f, matrix, gains));
            // Exact equality is possible because inside a dead zone the blending weight is exactly
            // 0 or 1; any leftover share of a neighbour would show here.
            ExpectEqual(gains, t.gains[c.illuminant], 3, "gains");
            ExpectEqual(matrix, t.matrices[c.illuminant], 9, "matrix");
        }
    }
}

TEST(CalibrationTest, InterpolatesBetweenIlluminants) {
    const Table t = Illuminants(0);
    // Halfway in mired between illuminants 2 and 1: equal weights, whatever the dead zone.
    const float mid = 0.5f * (t.mired[0] + t.mired[1]);
    float matrix[9];
    float gains[3];
    // The expected blend is formed from mired alone, so the tint of 25 must have no influence on
    // the result.
    ASSERT_TRUE(GetCalibration(0, 3, 1e6f / mid, 25.0f, matrix, gains));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(gains[i], 0.5f * (t.gains[0][i] + t.gains[1][i]), 1e-4f);
    }
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(matrix[i], 0.5f * (t.matrices[0][i] + t.matrices[1][i]), 1e-4f);
    }
    // Three quarters of the way from illuminant 3 to 2: a = 0.75, a' = (0.75 - 0.05) / 0.9.
    const float m = t.mired[2] + 0.75f * (t.mired[1] - t.mired[2]);
    ASSERT_TRUE(GetCalibration(0, 3, 1e6f / m, 0.0f, matrix, gains));
    // This comes to about 0.778, so the middle illuminant weighs 0.778 and the coolest 0.222,
    // where a plain linear blend would give 0.75 and 0.25.
    const float a = (0.75f - 0.05f) / 0.9f;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(gains[i], a * t.gains[1][i] + (1 - a) * t.gains[2][i], 1e-4f);
    }
}

TEST(CalibrationTest, RefusesOtherVersionsAndSensors) {
    struct Case {
        std::int32_t sensor;
        std::int32_t version;
    };
    // Sensor 0 is valid, so its three rows fail on the version; the last two have the accepted
    // version 3 and fail on the sensor.
    for (const Case& c : {Case{0, 2}, Case{0, 0}, Case{0, 4}, Case{8, 3}, Case{-1, 3}}) {
        float matrix[9];
        float gains[3];
        // Filling the outputs beforehand shows that a refused call leaves them untouched, not
        // zeroed or partly written.
        for (float& v : matrix) {
            v = 3.0f;
        }
        for (float& v : gains) {
            v = 3.0f;
        }
        EXPECT_FALSE(GetCalibration(c.sensor, c.version, 5600.0f, 0.0f, matrix, gains));
        for (float v : matrix) {
            EXPECT_EQ(v, 3.0f);
        }
        for (float v : gains) {
            EXPECT_EQ(v, 3.0f);
        }
    }
}

TEST(CalibrationTest, MisorderedIlluminantsUseTheMiddleOne) {
    // Everything belonging to illuminant n holds the value n, so one element is enough to tell
    // which illuminant was used, and a blend would show up as a fraction.
    const float g[3][3] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    float M[3][9];
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 9; ++i) {
            M[k][i] = float(k + 1);
        }
    }
    struct Case {
        float mired, m1, m2, m3;
        float expected;
    };
    // The order must be strictly descending: equal m1 and m2 leave a span of zero length and are
    // treated like reversed ones. A NaN mired also ends at the middle illuminant, while 400 and 50
    // lie outside 300 to 100 and take the nearest end.
    const Case cases[] = {
        {200, 100, 200, 300, 2},  // reversed
        {200, 300, 300, 100, 2},  // two equal
        {std::numeric_limits<float>::quiet_NaN(), 300, 200, 100, 2},
        {400, 300, 200, 100, 1},
        {50, 300, 200, 100, 3},
    };
    for (const Case& c : cases) {
        float gains[3];
        float matrix[9];
        matrixMirek(c.mired, c.m1, c.m2, c.m3, g[0], g[1], g[2], M[0], M[1], M[2], gains, matrix, 0.1f);
        EXPECT_EQ(gains[0], c.expected) << c.mired;
        EXPECT_EQ(matrix[4], c.expected) << c.mired;
    }
}

TEST(WBPickerTest, FindsTheWhiteOfACameraResponse) {
    struct Case {
        std::int32_t version;
        double miredTolerance;
        double tintTolerance;
    };
    // The picker refines with a narrower dead zone than the rendering uses, hence the looser version-3 bound.
    for (const Case& c : {Case{2, 0.2, 0.002}, Case{3, 2.0, 0.4}}) {
        for (std::int32_t sensor = 0; sensor < 8; ++sensor) {
            for (float kelvin : {1900.0f, 2856.0f, 3200.0f, 4300.0f, 5600.0f, 6500.0f, 8000.0f, 15000.0f}) {
                for (float tint : {-20.0f, 0.0f, 20.0f}) {
                    // X, Y and Z carry the red, green and blue response here, not tristimulus
                    // values.
                    const XYZ_colour raw = CameraResponse(sensor, c.version, kelvin, tint);
                    // Exposure scales all three channels alike and must cancel out. 0.05 is dim,
                    // yet still above the 0.02 patch that the picker rejects as noise further
                    // down.
                    for (float exposure : {0.05f, 1.0f}) {
                        float k = 0;
                        float t = 0;
                        WBPicker(raw.X * exposure, raw.Y * exposure, raw.Z * exposure, &k, &t, sensor, c.version);
                        EXPECT_NEAR(1e6 / k, 1e6 / kelvin, c.miredTolerance)
                            << "version " << c.version << " sensor " << sensor << " " << kelvin << " " << tint;
                        EXPECT_NEAR(t, tint, c.tintTolerance)
                            << "version " << c.version << " sensor " << sensor << " " << kelvin << " " << tint;
                    }
                }
            }
        }
    }
}

// Camera responses worked out by hand from the published camera models: rgb = gains^-1 matrix^-1 white, so the
// picker must answer the white's correlated colour temperature and tint (Robertson's method on the published
// table, worked in double precision). The round trips above take both sides from the SDK's own tables; these
// take the models from their published values.
TEST(WBPickerTest, CameraResponsesWorkedByHand) {
    constexpr float kLegacy[9] = {0.4702351f,    0.3200079f,   0.209757f,   0.107486f, 0.8924727f,
                                  4.129734e-05f, -0.04630276f, -0.4048597f, 1.451162f};
    struct Case {
        const char* name;
        std::int32_t sensor, version;
        float gains[3];
        float matrix[9];  // camera to XYZ
        XYZ_colour white;
        double kelvin, tint;
    };
    // Version 2 rows leave the matrix empty because the loop puts kLegacy in its place. The
    // version 3 whites are calibration illuminants themselves, so the dead zone holds one matrix
    // and one set of gains and a single hand inversion is enough. Their Y of 54.09 and 72.06
    // instead of 1 does not matter, as scale drops out.
    const Case cases[] = {
        {"legacy, sensor 0, D65",
         0,
         2,
         {1.1004071f, 1, 0.69664395f},
         {},
         {0.95044922f, 1, 1.08891665f},
         6502.878,
         -3.25854},
        {"legacy, sensor 3, illuminant A",
         3,
         2,
         {1.205f, 1, 1.485f},
         {},
         {1.09846607f, 1, 0.3558228f},
         2855.755,
         -0.00267},
        {"C1, second illuminant",
         0,
         3,
         {0.9934367f, 1, 0.798904f},
         {0.45056537f, 0.29696962f, 0.25246513f, 0.14182943f, 0.81629646f, 0.041874185f, -0.044284742f, -0.36306643f,
          1.407381f},
         {50.93f, 54.09f, 46.4f},
         5349.901,
         -6.50494},
        {"C5 (sensor 2), first illuminant",
         2,
         3,
         {1.0447054f, 1, 1.608962f},
         {0.37558928f, 0.3415421f, 0.2828686f, 0.010959728f, 0.9416912f, 0.047349058f, -0.1639738f, -0.8403692f,
          2.004373f},
         {78.91f, 72.06f, 24.86f},
         2856.030,
         -0.77930},
    };
    for (const Case& c : cases) {
        float matrix[9];
        std::copy_n(c.version == 3 ? c.matrix : kLegacy, 9, matrix);
        float inverse[9];
        ASSERT_TRUE(matrixInverse3x3(inverse, matrix));
        XYZ_colour balanced;
        matrixMultiply1x3_3x3(&balanced, &c.white, inverse);
        float k = 0;
        float t = 0;
        // The picker multiplies by the gains and then applies the matrix, so the response is built
        // backwards: inverse matrix first, then division by the gains.
        WBPicker(balanced.X / c.gains[0], balanced.Y / c.gains[1], balanced.Z / c.gains[2], &k, &t, c.sensor,
                 c.version);
        EXPECT_NEAR(k, c.kelvin, 0.01) << c.name;
        EXPECT_NEAR(t, c.tint, 0.001) << c.name;
    }
}

TEST(WBPickerTest, DegenerateAndUncalibratedPatches) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float r, g, b;
        std::int32_t sensor, version;
        float kelvin, tint;
    };
    // Two different fallbacks are told apart. A patch without a usable colour gets 6502 K and tint
    // -2.3, the same default that the temperature lookup gives outside its table, while a sensor
    // without calibration gets 1800 K, the low end of the picker's range, and tint 0.
    const Case cases[] = {
        {"black", 0, 0, 0, 0, 3, 6502.0f, -2.3f},
        {"below the noise floor", 0.02f, 0.02f, 0.02f, 0, 3, 6502.0f, -2.3f},
        {"one channel empty", 0.5f, 0.5f, 0.0f, 1, 2, 6502.0f, -2.3f},
        {"NaN", nan, 0.5f, 0.5f, 1, 3, 6502.0f, -2.3f},
        {"uncalibrated sensor", 0.5f, 0.5f, 0.5f, 8, 3, 1800.0f, 0.0f},
        {"negative sensor code", 0.5f, 0.5f, 0.5f, -1, 3, 1800.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // Starting from 1, which no row expects, reveals an output that was never written.
        float k = 1;
        float t = 1;
        WBPicker(c.r, c.g, c.b, &k, &t, c.sensor, c.version);
        EXPECT_EQ(k, c.kelvin) << c.name;
        EXPECT_EQ(t, c.tint) << c.name;
    }
    WBPicker(0.5f, 0.5f, 0.5f, nullptr, nullptr, 0, 3);  // no effect, no crash
}

TEST(WBPickerTest, StaysWithinTheClampedRanges) {
    // The lowest level lies above the 0.02 noise patch, so the colours are really evaluated.
    // Channel ratios reach about 3300 to 1, far from any plausible white, which pushes the answers
    // towards the clamps.
    const float levels[] = {0.03f, 0.1f, 0.4f, 1.0f, 3.0f, 100.0f};
    for (std::int32_t version : {2, 3}) {
        for (std::int32_t sensor = 0; sensor < 8; ++sensor) {
            for (float r : levels) {
                for (float g : levels) {
                    for (float b : levels) {
                        float k = 0;
                        float t = 0;
                        DOZCorrelatedColourTemperatureFromUncorrectedRGB(r, g, b, &k, &t, sensor, version);
                        // Written as a range test in this direction so that a NaN fails it too.
                        EXPECT_TRUE(k >= 1800.0f && k <= 100000.0f) << r << " " << g << " " << b << ": " << k;
                        EXPECT_TRUE(t >= -50.0f && t <= 50.0f) << r << " " << g << " " << b << ": " << t;
                    }
                }
            }
        }
    }
}

TEST(WBPickerTest, ClampsOnlyThePickerResult) {
    // A very warm legacy patch: the unclamped answer lies below 1800 K, the picker's is 1800 K.
    const XYZ_colour raw = CameraResponse(0, 2, 1700.0f, 0.0f);
    float k = 0;
    float t = 0;
    XYZcorrelatedColourTemperatureFromUncorrectedRGB(raw, &k, &t, 0, 0, 2);
    EXPECT_NEAR(k, 1700.0f, 2.0f);
    WBPicker(raw.X, raw.Y, raw.Z, &k, &t, 0, 2);
    EXPECT_EQ(k, 1800.0f);
}

TEST(WhiteBalanceTest, CalibrationAndRGBAnswersTheMired) {
    const float gains[3] = {1.0f, 1.0f, 1.0f};
    float identity[9];
    IdentityMatrix(identity);
    // With unit gains and an identity matrix the RGB values are already XYZ, so D65 goes in as it
    // is and its known temperature must come out.
    const XYZ_colour d65 = XYZfrom_xyColour(WhitePointD65());
    float k = 0;
    float t = 0;
    const float mired = XYZcorrelatedColourTemperatureFromCalibrationAndRGB(d65, gains, identity, &k, &t);
    EXPECT_NEAR(k, 6503.0f, 1.5f);
    EXPECT_FLOAT_EQ(mired, (1.0f / k) * 1e6f);
    // Gains act before the matrix.
    const float doubled[3] = {2.0f, 2.0f, 2.0f};
    float k2 = 0;
    float t2 = 0;
    XYZcorrelatedColourTemperatureFromCalibrationAndRGB(d65, doubled, identity, &k2, &t2);
    EXPECT_FLOAT_EQ(k2, k);
    // Through the identity matrix a larger third channel means more Z, a bluer white and so a
    // higher Kelvin.
    const float blueish[3] = {1.0f, 1.0f, 1.5f};
    XYZcorrelatedColourTemperatureFromCalibrationAndRGB(d65, blueish, identity, &k2, &t2);
    EXPECT_GT(k2, k);
}

}  // namespace
}  // namespace DUROVAV
