// Output colour spaces, white points and camera matrices against matrices derived from published primaries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "color/CameraCalibration.h"
#include "color/ColourSpaces.h"
#include "color/ColourTemperature.h"
#include "color/MatrixMath.h"

namespace DUROVAV {
namespace {

// Compares the colour-space matrices, white points and camera matrices with values worked out here
// in double precision. Chromaticities go through XYZtoRGBFromPrimaries, and through Bradford where
// the white changes, to give an expected matrix that the library's must approach. The same library
// matrices must also equal the published digits exactly, which catches a mistyped coefficient too
// small for the derivation to notice. Later tests cover the choice of output matrix by code and
// version, and the camera calibrations with their fallbacks for sensors that have none.
struct Xy {
    double x, y;
};

// Adjugate divided by the determinant. m must be non-singular, as there is no check for a zero
// determinant, and out must be a different array because m is read until the last line.
void Invert(const double* m, double* out) {
    const double det =
        m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
    out[0] = (m[4] * m[8] - m[5] * m[7]) / det;
    out[1] = (m[2] * m[7] - m[1] * m[8]) / det;
    out[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    out[3] = (m[5] * m[6] - m[3] * m[8]) / det;
    out[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    out[5] = (m[2] * m[3] - m[0] * m[5]) / det;
    out[6] = (m[3] * m[7] - m[4] * m[6]) / det;
    out[7] = (m[1] * m[6] - m[0] * m[7]) / det;
    out[8] = (m[0] * m[4] - m[1] * m[3]) / det;
}

// XYZ-to-RGB of an RGB space whose primaries are r, g, b and whose RGB (1, 1, 1) is the white w (Y = 1).
void XYZtoRGBFromPrimaries(Xy r, Xy g, Xy b, Xy w, double* out) {
    const Xy p[3] = {r, g, b};
    double P[9];
    for (int c = 0; c < 3; ++c) {
        // Each column is the XYZ of one primary scaled to Y = 1. Rec.709 red (0.64, 0.33) gives
        // (1.9394, 1, 0.0909). A primary with y = 0 cannot be expressed this way.
        P[0 * 3 + c] = p[c].x / p[c].y;
        P[1 * 3 + c] = 1.0;
        P[2 * 3 + c] = (1.0 - p[c].x - p[c].y) / p[c].y;
    }
    double Pinv[9];
    Invert(P, Pinv);
    const double W[3] = {w.x / w.y, 1.0, (1.0 - w.x - w.y) / w.y};
    double S[3];
    for (int i = 0; i < 3; ++i) {
        // Solves P * S = W for the amount of each primary that together make the white. The middle
        // row of P is all ones, so the three add up to 1; for Rec.709 they are about 0.2126,
        // 0.7152 and 0.0722.
        S[i] = Pinv[i * 3] * W[0] + Pinv[i * 3 + 1] * W[1] + Pinv[i * 3 + 2] * W[2];
    }
    double RGBtoXYZ[9];
    for (int i = 0; i < 9; ++i) {
        // Scales column i % 3 by the share of its primary, after which RGB (1, 1, 1) lands on W.
        RGBtoXYZ[i] = P[i] * S[i % 3];
    }
    Invert(RGBtoXYZ, out);
}

// out must not be A or B, since both are still read after the first elements are written.
void Multiply(const double* A, const double* B, double* out) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[r * 3 + c] = A[r * 3] * B[c] + A[r * 3 + 1] * B[3 + c] + A[r * 3 + 2] * B[6 + c];
        }
    }
}

// Linear Bradford adaptation between two whites (Y = 1), with the exact inverse of the cone matrix.
void Bradford(Xy src, Xy dst, double* out) {
    const double B[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    double Bi[9];
    Invert(B, Bi);
    const double s[3] = {src.x / src.y, 1.0, (1.0 - src.x - src.y) / src.y};
    const double d[3] = {dst.x / dst.y, 1.0, (1.0 - dst.x - dst.y) / dst.y};
    double D[9] = {};
    for (int i = 0; i < 3; ++i) {
        const double cs = B[i * 3] * s[0] + B[i * 3 + 1] * s[1] + B[i * 3 + 2] * s[2];
        const double cd = B[i * 3] * d[0] + B[i * 3 + 1] * d[1] + B[i * 3 + 2] * d[2];
        // Index i * 4 walks the diagonal. The ratio of cone responses carries one white to the
        // other; with equal whites it is 1 and the whole adaptation reduces to the identity, apart
        // from rounding.
        D[i * 4] = cd / cs;
    }
    double DB[9];
    Multiply(D, B, DB);
    // Read from the right: into cone responses, scale, and back to XYZ.
    Multiply(Bi, DB, out);
}

// The XYZ-to-RGB matrices as published, every digit.
constexpr float kPublished709[9] = {3.240479f, -1.53715f, -0.498535f, -0.969256f, 1.875992f,
                                    0.041556f, 0.055648f, -0.204043f, 1.057311f};
constexpr float kPublishedSRGB[9] = {3.24071f, -1.5372f, -0.4986f, -0.9689f, 1.87599f,
                                     0.0415f,  0.0557f,  -0.204f,  1.05707f};
constexpr float kPublished1998[9] = {2.04159f, -0.56501f, -0.34473f, -0.96924f, 1.87597f,
                                     0.04156f, 0.01344f,  -0.11836f, 1.01517f};
// Each row sums to 1 within rounding, since white E is XYZ (1, 1, 1) and has to give RGB (1, 1,
// 1).
constexpr float kPublishedE709[9] = {3.146504f,  -1.66633f,   -0.4801741f, -0.9955021f, 1.955734f,
                                     0.0397682f, 0.06359842f, -0.214597f,  1.150999f};
// Has no derivation from primaries below. It is held by the exact comparison for code 11 and by
// the test that D65 maps to equal RGB.
constexpr float kPublishedDOZ709[9] = {2.151054f, -0.818824f, -0.207379f, -0.536487f, 1.360392f,
                                       0.137404f, 0.154984f,  -0.042982f, 0.823121f};

constexpr Xy k709Red{0.64, 0.33}, k709Green{0.30, 0.60}, k709Blue{0.15, 0.06};
// The only primary in which this space differs from Rec.709.
constexpr Xy k1998Green{0.21, 0.71};
constexpr Xy kD65{0.3127, 0.3290}, kE{1.0 / 3.0, 1.0 / 3.0};

TEST(ColourSpaceMatrixTest, MatchMatricesDerivedFromPrimaries) {
    // The published coefficients are rounded; the derivation holds them to 2e-3.
    struct Case {
        const char* name;
        void (*matrix)(float*);
        const float* published;
        Xy red, green, blue, white;
        Xy adaptedFrom;  // the white whose XYZ is first adapted to `white`
        double tolerance;
    };
    const Case cases[] = {
        {"Rec.709", XYZto709, kPublished709, k709Red, k709Green, k709Blue, kD65, kD65, 2e-3},
        {"sRGB", XYZtosRGB, kPublishedSRGB, k709Red, k709Green, k709Blue, kD65, kD65, 2e-3},
        {"RGB 1998", XYZtoCorvane1998, kPublished1998, k709Red, k1998Green, k709Blue, kD65, kD65, 2e-3},
        // Rec.709 reached from E through a Bradford adaptation to D65.
        {"Rec.709 primaries, white E", XYZEto709, kPublishedE709, k709Red, k709Green, k709Blue, kD65, kE, 2e-3},
    };
    for (const Case& c : cases) {
        double toRGB[9];
        XYZtoRGBFromPrimaries(c.red, c.green, c.blue, c.white, toRGB);
        double adapt[9];
        Bradford(c.adaptedFrom, c.white, adapt);
        double expected[9];
        // The adaptation is the right factor because it must act on XYZ before the matrix that
        // assumes the adapted white.
        Multiply(toRGB, adapt, expected);
        float got[9];
        c.matrix(got);
        for (int i = 0; i < 9; ++i) {
            // Exact equality is possible because both sides are the same decimal constants rounded
            // to float.
            EXPECT_EQ(got[i], c.published[i]) << c.name << " coefficient " << i;
            EXPECT_NEAR(got[i], expected[i], c.tolerance) << c.name << " coefficient " << i;
        }
    }
}

TEST(ColourSpaceMatrixTest, EachSpaceMapsItsWhiteToEqualRGB) {
    struct Case {
        const char* name;
        void (*matrix)(float*);
        xy_colour white;
    };
    const Case cases[] = {
        {"Rec.709", XYZto709, WhitePointD65()},          {"sRGB", XYZtosRGB, WhitePointD65()},
        {"RGB 1998", XYZtoCorvane1998, WhitePointD65()}, {"Rec.709 at E", XYZEto709, WhitePointE()},
        {"ZERidoza", XYZtoZERIDOZA, WhitePointE()},      {"ZERidoza2", XYZtoZERIDOZA2, WhitePointE()},
        {"ZERidaru", XYZtoDOZ709, WhitePointD65()},
    };
    for (const Case& c : cases) {
        float m[9];
        c.matrix(m);
        // The white is scaled to Y = 1: D65 gives (0.95045, 1, 1.08892). The first Rec.709 row
        // then yields 3.0799 - 1.5372 - 0.5429 = 0.9999, which shows why the tolerance has to
        // allow for rounded coefficients.
        const XYZ_colour white = XYZfrom_xyColour(c.white);
        XYZ_colour rgb;
        matrixMultiply1x3_3x3(&rgb, &white, m);
        EXPECT_NEAR(rgb.X, 1.0f, 2e-3f) << c.name;
        EXPECT_NEAR(rgb.Y, 1.0f, 2e-3f) << c.name;
        EXPECT_NEAR(rgb.Z, 1.0f, 2e-3f) << c.name;
    }
}

TEST(ColourSpaceMatrixTest, ZERidozaSpacesDesaturateRec709AtE) {
    // Each is the Rec.709-at-E matrix followed by a desaturation about equal weights (0.9 and 0.72).
    struct Case {
        void (*matrix)(float*);
        float saturation;
    };
    for (const Case& c : {Case{XYZtoZERIDOZA, 0.9f}, Case{XYZtoZERIDOZA2, 0.72f}}) {
        float desaturate[9];
        // The function takes an offset from 1, so 0.9 becomes -0.1. With equal weights the
        // diagonal is 0.9 + 0.1 / 3 = 0.9333 and the other elements are 0.0333.
        saturationMatrix(desaturate, c.saturation - 1.0f);
        float e709[9];
        XYZEto709(e709);
        float expected[9];
        // The desaturation stands on the left because it works on the RGB that the Rec.709 matrix
        // produces.
        matrixMultiply3x3(expected, desaturate, e709);
        float got[9];
        c.matrix(got);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(got[i], expected[i], 1e-5f) << c.saturation << " " << i;
        }
    }
}

TEST(ColourSpaceMatrixTest, WhitePoints) {
    struct Case {
        xy_colour got;
        float x, y;
    };
    const Case cases[] = {
        {WhitePointE(), 0.33333f, 0.33333f},     {WhitePointCameraRGB(), 0.33333f, 0.33333f},
        {WhitePointD50(), 0.34567f, 0.3585f},    {WhitePointD60(), 0.32168f, 0.33767f},
        {WhitePointD65(), 0.312713f, 0.329016f},
    };
    for (const Case& c : cases) {
        // The stored digits are part of the contract: E is 0.33333 rather than one third, and D65
        // has six decimals, unlike the four-decimal kD65 used in the derivations.
        EXPECT_EQ(c.got.x, c.x);
        EXPECT_EQ(c.got.y, c.y);
    }
}

// Bitwise tolerance would hide a wrong choice between similar matrices, so elements must compare
// equal. A NaN on either side makes the result false.
bool Same(const float* a, const float* b) {
    for (int i = 0; i < 9; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

TEST(GetMatrixForRGBOutTest, ChoosesMatrixAndWhiteByCodeAndVersion) {
    float identity[9], zeridoza[9], zeridoza2[9];
    IdentityMatrix(identity);
    XYZtoZERIDOZA(zeridoza);
    XYZtoZERIDOZA2(zeridoza2);
    struct Case {
        std::int32_t code;
        std::int32_t version;
        const float* matrix;
        xy_colour white;
    };
    // The version matters for code 3: version 3 pairs the matrix for white E with E, while
    // versions 0 and 2 pair the D65 matrix with D65. Matrix and white must change together, or
    // neutrals would pick up a tint.
    const Case cases[] = {
        {0, 2, identity, WhitePointD50()},
        {0, 3, identity, WhitePointD50()},
        {1, 3, kPublishedSRGB, WhitePointD65()},
        {2, 2, kPublished1998, WhitePointD65()},
        {3, 3, kPublishedE709, WhitePointE()},
        {3, 2, kPublished709, WhitePointD65()},
        {3, 0, kPublished709, WhitePointD65()},
        {11, 2, kPublishedDOZ709, WhitePointD65()},
        {11, 3, kPublishedDOZ709, WhitePointD65()},
        {14, 3, zeridoza, WhitePointE()},
        {19, 3, zeridoza2, WhitePointE()},
        {19, 2, zeridoza2, WhitePointE()},
        // Codes outside the list give the identity and E rather than leaving the output unwritten.
        {4, 3, identity, WhitePointE()},
        {-1, 3, identity, WhitePointE()},
        {255, 2, identity, WhitePointE()},
    };
    for (const Case& c : cases) {
        float out[9];
        for (float& v : out) {
            // No expected matrix contains 99 and no white contains 9, so an output that was left
            // unwritten fails the comparison.
            v = 99.0f;
        }
        xy_colour white{9, 9};
        getMatrixForRGBOut(out, &white, c.code, 0, c.version, 5600.0f, 0.0f);
        EXPECT_TRUE(Same(out, c.matrix)) << "code " << c.code << " version " << c.version;
        EXPECT_EQ(white.x, c.white.x) << "code " << c.code;
        EXPECT_EQ(white.y, c.white.y) << "code " << c.code;
    }
}

TEST(GetMatrixForRGBOutTest, CameraRGBInvertsTheCameraMatrix) {
    struct Case {
        std::int32_t sensor;
        std::int32_t version;
        float kelvin;
    };
    for (const Case& c :
         {Case{0, 2, 5600.0f}, Case{3, 2, 3200.0f}, Case{0, 3, 3000.0f}, Case{5, 3, 6500.0f}, Case{7, 3, 12000.0f}}) {
        float O[9];
        xy_colour white{0, 0};
        getMatrixForRGBOut(O, &white, 9, c.sensor, c.version, c.kelvin, 3.0f);
        float N[9];
        DOZtoXYZ(N, c.sensor, c.version, c.kelvin, 3.0f);
        float product[9];
        // Both calls have to use the same sensor, version, kelvin and tint; only then do output
        // and camera matrix cancel to the identity.
        matrixMultiply3x3(product, O, N);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(product[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-5f) << c.sensor << " " << c.version << " " << i;
        }
        EXPECT_EQ(white.x, WhitePointE().x);
    }
}

TEST(GetMatrixForRGBOutTest, ZERidaruOfTheFirstVersionIsSaturatedCameraRGB) {
    float out[9];
    xy_colour white{0, 0};
    // Version 1 treats code 11 differently from the versions in the table above: the result
    // depends on the camera matrix and its white is E.
    getMatrixForRGBOut(out, &white, 11, 0, 1, 5600.0f, 0.0f);
    float L[9];
    LegacyCameraToXYZ(L);
    // out * L is the saturation matrix of 1.2 about the luminance row of L.
    float product[9];
    matrixMultiply3x3(product, out, L);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // A saturation of 1.2 is the offset 0.2, so a row is 1.2 times the unit row minus 0.2
            // times the luminance row of L. Multiplying by L beforehand removed the inverse
            // contained in out.
            const float expected = (r == c ? 1.2f : 0.0f) - 0.2f * L[3 + c];
            EXPECT_NEAR(product[r * 3 + c], expected, 1e-5f) << r << " " << c;
        }
    }
    EXPECT_EQ(white.x, WhitePointE().x);
}

TEST(CameraMatrixTest, LegacyCameraMapsEqualRGBToE) {
    float L[9];
    LegacyCameraToXYZ(L);
    const XYZ_colour one{1, 1, 1};
    XYZ_colour xyz;
    matrixMultiply1x3_3x3(&xyz, &one, L);
    EXPECT_NEAR(xyz.X, 1.0f, 1e-5f);
    EXPECT_NEAR(xyz.Y, 1.0f, 1e-5f);
    EXPECT_NEAR(xyz.Z, 1.0f, 1e-5f);

    float N[9];
    for (std::int32_t version : {0, 1, 2}) {
        // Versions 0 to 2 share one fixed camera matrix, so sensor 4, 3000 K and a tint of 10 must
        // make no difference.
        DOZtoXYZ(N, 4, version, 3000.0f, 10.0f);
        EXPECT_TRUE(Same(N, L)) << version;
    }
}

TEST(CameraMatrixTest, EveryCalibrationMapsWhiteToWhite) {
    // White-balanced camera white (1, 1, 1) lands on E for every illuminant of every table.
    for (std::int32_t sensor = 0; sensor < 8; ++sensor) {
        const float* table = CalibrationForSensor(sensor);
        // The offsets below are added to this pointer, so a missing table has to end the test
        // here.
        ASSERT_NE(table, nullptr);
        for (int k = 0; k < 3; ++k) {
            // A table holds three 3x3 matrices one after another, one per illuminant, and three
            // groups of R, G, B gains.
            const float* M = table + kCalibrationMatrices + 9 * k;
            for (int r = 0; r < 3; ++r) {
                EXPECT_NEAR(M[r * 3] + M[r * 3 + 1] + M[r * 3 + 2], 1.0f, 5e-5f)
                    << "sensor " << sensor << " illuminant " << k + 1 << " row " << r;
            }
            // Green is the reference channel, so its gain is exactly 1 and only red and blue carry
            // the balance.
            EXPECT_EQ(table[kCalibrationGains + 3 * k + 1], 1.0f);
        }
        // ...and so does every interpolated matrix.
        for (float kelvin : {2000.0f, 3000.0f, 4000.0f, 5000.0f, 6000.0f, 9000.0f}) {
            float N[9];
            DOZtoXYZ(N, sensor, 3, kelvin, 0.0f);
            for (int r = 0; r < 3; ++r) {
                // A row sum of 1 survives any blend whose weights add up to 1, so interpolation
                // between illuminants must not disturb the white.
                EXPECT_NEAR(N[r * 3] + N[r * 3 + 1] + N[r * 3 + 2], 1.0f, 5e-5f) << sensor << " " << kelvin;
            }
        }
    }
}

TEST(CameraMatrixTest, UncalibratedSensorFallsBackToIdentity) {
    // Calibrated sensors are 0 to 7, so these values lie just below, just above and far beyond
    // that range.
    for (std::int32_t sensor : {-1, 8, 100}) {
        float N[9];
        float Ninv[9];
        float gains[9];
        for (int i = 0; i < 9; ++i) {
            // The value 5 appears in no expected result, so each of the three functions must write
            // all nine elements, even for an unknown sensor.
            N[i] = Ninv[i] = gains[i] = 5.0f;
        }
        DOZtoXYZ(N, sensor, 3, 5600.0f, 0.0f);
        XYZtoDOZ(Ninv, sensor, 3, 5600.0f, 0.0f);
        CAM_RGBtoCalibratedKelvin(gains, 0, sensor, 3, 5600.0f, 0.0f);
        for (int i = 0; i < 9; ++i) {
            const float expected = i % 4 == 0 ? 1.0f : 0.0f;
            EXPECT_EQ(N[i], expected) << sensor;
            EXPECT_EQ(Ninv[i], expected) << sensor;
            EXPECT_EQ(gains[i], expected) << sensor;
        }
    }
}

TEST(CameraMatrixTest, WhiteBalanceGains) {
    struct Case {
        std::int32_t sensor;
        std::int32_t version;
        float r, b;
    };
    // For versions 1 and 2 sensor 0 has its own pair of gains, and the other sensors tested share
    // 1.205 and 1.485, even the out-of-range -4. Version 3 differs there: an unknown sensor gets
    // the identity, as the test above shows.
    const Case cases[] = {
        {0, 2, 1.1004071f, 0.69664395f},
        {0, 1, 1.1004071f, 0.69664395f},
        {1, 2, 1.205f, 1.485f},
        {7, 2, 1.205f, 1.485f},
        {-4, 2, 1.205f, 1.485f},
        // Version 3 at the warmest illuminant's temperature: that illuminant's gains.
        {0, 3, 0.98626375f, 0.9307434f},
        {1, 3, 1.2732072f, 1.5592717f},
    };
    for (const Case& c : cases) {
        float m[9];
        CAM_RGBtoCalibratedKelvin(m, 0, c.sensor, c.version, 2000.0f, 0.0f);
        EXPECT_EQ(m[0], c.r) << c.sensor << " " << c.version;
        EXPECT_EQ(m[4], 1.0f);
        EXPECT_EQ(m[8], c.b) << c.sensor << " " << c.version;
        // The gains form a pure diagonal: no channel may leak into another at this stage.
        for (int i : {1, 2, 3, 5, 6, 7}) {
            EXPECT_EQ(m[i], 0.0f);
        }
    }
}

}  // namespace
}  // namespace DUROVAV
