// Camera-to-output matrices of both colour sciences and the clip levels.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "CameraTestSupport.h"
#include "color/CameraMatrix.h"
#include "color/ColourSpaces.h"
#include "color/ColourTemperature.h"
#include "color/ImageProcessingSettingsInt.h"
#include "color/MatrixMath.h"

namespace DUROVAV {
namespace {

// Checks the 3x3 matrices that take raw camera RGB to an output colour space, and the per-channel
// clip levels that go with them. completeMatrix5 and clipValues take separate arguments while
// completeMatrixIP and clipValuesIP take a parameter block, so two tests run both forms on the
// same settings and compare them. NormalisedGains rebuilds the white-balance diagonal from smaller
// library steps, and Block supplies a neutral version 3 block for a test to alter. Matrices are
// nine floats in row order acting on column vectors, so the factor nearest the camera stands on
// the right.
const std::int32_t kOutputCodes[] = {1, 2, 3, 9, 11, 14, 19};

void Identity(float* m) { IdentityMatrix(m); }

// The camera's white-balance gains normalised to the scene white: diag(k_r g / r, k_g, k_b g / b) with (r, g, b)
// the camera's response to the white at kelvin and tint.
void NormalisedGains(std::int32_t sensor, std::int32_t version, float kelvin, float tint, float* K) {
    float Ninv[9];
    XYZtoDOZ(Ninv, sensor, version, kelvin, tint);
    float gains[9];
    CAM_RGBtoCalibratedKelvin(gains, 0, sensor, version, kelvin, tint);
    const XYZ_colour white = XYZFromKelvinAndTintColour(kelvin, tint);
    XYZ_colour response;
    matrixMultiply1x3_3x3(&response, &white, Ninv);
    K[0] = gains[0] * response.Y / response.X;
    // Green is the reference, so its own ratio g / g drops out. With calibrated gains of 1, a
    // response of (0.5, 1, 0.8) gives K = (2, 1, 1.25), which brings that response to (1, 1, 1).
    K[1] = gains[4];
    K[2] = gains[8] * response.Y / response.Z;
}

DOZIPARAMS Block(float kelvin, float tint, std::int32_t colorSpace, std::int32_t sensor) {
    DOZIPARAMS p;
    // Zeroing first gives a known value to any field DOZIPDefaults leaves alone. The overrides
    // have to follow, since the memset would wipe them.
    std::memset(&p, 0, sizeof p);
    DOZIPDefaults(&p);
    p.kelvin = kelvin;
    p.tint = tint;
    p.colorSpace = colorSpace;
    p.sensorCode = sensor;
    p.colorVersion = 3;
    p.matrixExposure = 0.0f;
    Identity(p.userMatrix1);
    Identity(p.userMatrix2);
    return p;
}

TEST(CompleteMatrixTest, SceneWhiteRendersNeutral) {
    float identity[9];
    Identity(identity);
    for (std::int32_t version : {2, 3}) {
        for (std::int32_t sensor : {0, 1, 5}) {
            for (std::int32_t code : kOutputCodes) {
                for (float kelvin : {2200.0f, 3200.0f, 5600.0f, 9000.0f}) {
                    for (float tint : {-15.0f, 0.0f, 15.0f}) {
                        for (float saturation : {0.0f, 1.0f, 2.0f}) {
                            // completeMatrix5 takes saturation as an offset from 1: -1 removes all
                            // colour, 0 leaves it as it is, and 1 doubles the distance from grey.
                            float M[9];
                            completeMatrix5(M, identity, kelvin, tint, saturation - 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                            code, 0, sensor, version);
                            const XYZ_colour raw = CameraResponse(sensor, version, kelvin, tint);
                            XYZ_colour rgb;
                            matrixMultiply1x3_3x3(&rgb, &raw, M);
                            // Only ratios to green are compared, so the overall level of the
                            // matrix plays no part in this test.
                            EXPECT_NEAR(rgb.X / rgb.Y, 1.0f, 3e-3f) << version << " " << code << " " << kelvin;
                            EXPECT_NEAR(rgb.Z / rgb.Y, 1.0f, 3e-3f) << version << " " << code << " " << kelvin;
                        }
                    }
                }
            }
        }
    }
}

TEST(CompleteMatrixTest, CameraRGBReducesToTheWhiteBalanceGains) {
    float identity[9];
    Identity(identity);
    for (std::int32_t version : {2, 3}) {
        const float kelvin = 4300.0f;
        const float tint = 6.0f;
        float M[9];
        // Code 9 selects camera RGB, whose output matrix is the inverse of the camera matrix. The
        // two cancel and leave the diagonal of white-balance gains.
        completeMatrix5(M, identity, kelvin, tint, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 9, 0, 2, version);
        float K[3];
        NormalisedGains(2, version, kelvin, tint, K);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(M[r * 3 + c], r == c ? K[r] : 0.0f, 2e-5f) << version << " " << r << " " << c;
            }
        }
        float clip[3];
        clipValues(&clip[0], &clip[1], &clip[2], kelvin, tint, 0, 0, 0, 0, 0, 0, 9, 0, 2, version);
        // A channel with gain k reaches full output at raw level 1 / k, and dividing by the
        // largest puts the last channel to clip at 1. Gains (2, 1, 1.6) give levels (0.5, 1,
        // 0.625).
        const float largest = std::fmax(1 / K[0], std::fmax(1 / K[1], 1 / K[2]));
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(clip[i], (1 / K[i]) / largest, 2e-5f) << version << " " << i;
        }
    }
}

TEST(CompleteMatrixTest, ExposureGainsAndUserMatrix) {
    float identity[9];
    Identity(identity);
    float base[9];
    // Reference with neutral controls: saturation offset 0, exposure 0 and all four gains 1. Each
    // matrix below changes one group of arguments against it.
    completeMatrix5(base, identity, 5600.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 3, 0, 0, 2);

    float M[9];
    completeMatrix5(M, identity, 5600.0f, 0.0f, 0.0f, 1.5f, 1.0f, 1.0f, 1.0f, 1.0f, 3, 0, 0, 2);
    for (int i = 0; i < 9; ++i) {
        // Exposure counts in stops, so 1.5 multiplies each coefficient by 2^1.5 = 2.828427.
        EXPECT_NEAR(M[i], base[i] * 2.828427f, 1e-5f) << "exposure " << i;
    }
    // Without saturation the RGB gains scale the output rows, the master gain all of them.
    completeMatrix5(M, identity, 5600.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.5f, 1.0f, 3.0f, 3, 0, 0, 2);
    // Master gain 2 times the RGB gains 0.5, 1 and 3; i / 3 is the row of coefficient i.
    const float rowScale[3] = {1.0f, 2.0f, 6.0f};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(M[i], base[i] * rowScale[i / 3], 1e-5f) << "gains " << i;
    }
    // The user matrix acts on output RGB, before the gains.
    const float swap[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    completeMatrix5(M, swap, 5600.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 3, 0, 0, 2);
    for (int c = 0; c < 3; ++c) {
        // A swap multiplied from the left exchanges rows, so output red takes the green row of
        // base. Applied on the raw side it would exchange columns instead.
        EXPECT_FLOAT_EQ(M[0 * 3 + c], base[1 * 3 + c]);
        EXPECT_FLOAT_EQ(M[1 * 3 + c], base[0 * 3 + c]);
        EXPECT_FLOAT_EQ(M[2 * 3 + c], base[2 * 3 + c]);
    }
}

TEST(CompleteMatrixTest, UnlistedColourCodeRendersThroughIdentity) {
    float identity[9];
    Identity(identity);
    float M[9];
    float xyz[9];
    completeMatrix5(M, identity, 5600.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 77, 0, 0, 2);
    // Identity output matrix with white E: the same as XYZ without its adaptation to D50.
    const XYZ_colour raw = CameraResponse(0, 2, 5600.0f, 0.0f);
    XYZ_colour out;
    matrixMultiply1x3_3x3(&out, &raw, M);
    EXPECT_NEAR(out.X / out.Y, 1.0f, 1e-3f);
    EXPECT_NEAR(out.Z / out.Y, 1.0f, 1e-3f);
    completeMatrix5(xyz, identity, 5600.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0, 0, 0, 2);
    matrixMultiply1x3_3x3(&out, &raw, xyz);
    // XYZ scaled to Y = 1: D50 (0.34567, 0.3585) gives X = 0.9642 and Z = 0.8252. Code 0 adapts
    // the scene white to this point, so XYZ output is not equal-valued for a neutral.
    const XYZ_colour d50 = XYZfrom_xyColour(WhitePointD50());
    EXPECT_NEAR(out.X / out.Y, d50.X, 1e-3f);
    EXPECT_NEAR(out.Z / out.Y, d50.Z, 1e-3f);
}

TEST(CompleteMatrixIPTest, MatchesTheLegacyChainWithoutUserMatrices) {
    float identity[9];
    Identity(identity);
    for (std::int32_t code : kOutputCodes) {
        for (std::int32_t sensor : {0, 3, 7}) {
            DOZIPARAMS p = Block(3900.0f, -7.0f, code, sensor);
            // The block holds saturation as a factor, so 1.4 here corresponds to the offset 1.4f -
            // 1.0f in the legacy call.
            p.saturation = 1.4f;
            p.gainRed = 1.1f;
            p.gainGreen = 0.9f;
            p.gainBlue = 1.3f;
            p.matrixExposure = 0.5f;
            float ip[9];
            completeMatrixIP(ip, p);
            float legacy[9];
            completeMatrix5(legacy, identity, 3900.0f, -7.0f, 1.4f - 1.0f, 0.5f, 1.0f, 1.1f, 0.9f, 1.3f, code, 0,
                            sensor, 3);
            for (int i = 0; i < 9; ++i) {
                // The tolerance grows with the coefficient: 1e-5 near zero, 1.1e-4 for a
                // coefficient of 10.
                EXPECT_NEAR(ip[i], legacy[i], 1e-5f * (1.0f + std::fabs(legacy[i]))) << code << " " << i;
            }
        }
    }
}

TEST(CompleteMatrixIPTest, UserMatricesActWhereTheyBelong) {
    const DOZIPARAMS plain = Block(5600.0f, 0.0f, 19, 1);
    float base[9];
    completeMatrixIP(base, plain);

    // The second user matrix acts on raw camera RGB: a channel swap there swaps the columns.
    DOZIPARAMS p = plain;
    const float swap[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    std::memcpy(p.userMatrix2, swap, sizeof swap);
    float M[9];
    completeMatrixIP(M, p);
    for (int r = 0; r < 3; ++r) {
        // Filling in the matrix is not enough: until its flag is set the result stays that of the
        // plain block.
        EXPECT_FLOAT_EQ(M[r * 3 + 0], base[r * 3 + 0]) << "not enabled";
    }
    p.userMatrix2Enabled = 1;
    completeMatrixIP(M, p);
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(M[r * 3 + 0], base[r * 3 + 2], 1e-6f);
        EXPECT_NEAR(M[r * 3 + 2], base[r * 3 + 0], 1e-6f);
    }

    // The first acts in XYZ, between the camera matrix with its gains (C = N K) and the adaptation to the
    // output's white: M = base C^-1 A C. A shear commutes with none of the neighbours, and sRGB's white (D65)
    // makes the adaptation more than the identity.
    const DOZIPARAMS srgb = Block(5600.0f, 0.0f, 1, 1);
    completeMatrixIP(base, srgb);
    // Starting again from srgb drops the channel swap and its flag, so only the first user matrix
    // acts below.
    p = srgb;
    const float shear[9] = {1.0f, 0.2f, 0.0f, 0.0f, 1.0f, 0.0f, 0.1f, 0.0f, 0.9f};
    std::memcpy(p.userMatrix1, shear, sizeof shear);
    p.userMatrix1Enabled = 1;
    completeMatrixIP(M, p);
    float N[9];
    DOZtoXYZ(N, 1, 3, 5600.0f, 0.0f);
    float K[3];
    NormalisedGains(1, 3, 5600.0f, 0.0f, K);
    float C[9];
    for (int i = 0; i < 9; ++i) {
        // Multiplying by a diagonal from the right scales columns, hence i % 3: elements 0, 3 and
        // 6 take K[0].
        C[i] = N[i] * K[i % 3];
    }
    float Cinv[9];
    // A failed inverse leaves Cinv unwritten, so the test has to stop here rather than multiply by
    // it.
    ASSERT_TRUE(matrixInverse3x3(Cinv, C));
    float expected[9];
    // The temporary array lives until the end of this statement, which covers the call that reads
    // its pointers.
    matrixMultiplyMany(expected, std::array<const float*, 4>{base, Cinv, shear, C}.data(), 4);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(M[i], expected[i], 1e-5f * (1.0f + std::fabs(expected[i]))) << i;
    }
}

TEST(ClipValuesTest, LargestLevelIsOneAndNeutralLooksAgree) {
    for (std::int32_t version : {2, 3}) {
        for (std::int32_t code : kOutputCodes) {
            for (float kelvin : {2000.0f, 3200.0f, 5600.0f, 10000.0f}) {
                float clip[3];
                // The six 9s must not influence the levels: for version 3 the same result is
                // expected from clipValuesIP, which has no such arguments.
                clipValues(&clip[0], &clip[1], &clip[2], kelvin, 5.0f, 9, 9, 9, 9, 9, 9, code, 0, 4, version);
                const float largest = std::fmax(clip[0], std::fmax(clip[1], clip[2]));
                EXPECT_FLOAT_EQ(largest, 1.0f) << version << " " << code << " " << kelvin;
                for (float c : clip) {
                    EXPECT_GT(c, 0.0f);
                }
                if (version == 3) {
                    DOZIPARAMS p = Block(kelvin, 5.0f, code, 4);
                    // These look controls are far from neutral, yet the levels must match those of
                    // the plain call: clipping follows the neutral matrix, not the look.
                    p.saturation = 3.0f;
                    p.gainRed = 4.0f;
                    p.matrixExposure = 2.0f;
                    float ip[3] = {-1, -1, -1};
                    clipValuesIP(&ip[0], &ip[1], &ip[2], p);
                    for (int i = 0; i < 3; ++i) {
                        EXPECT_NEAR(ip[i], clip[i], 1e-5f) << code << " " << kelvin << " " << i;
                    }
                    float only = -1;
                    // A null pointer skips that channel, and the remaining one must come out
                    // exactly as in the full call.
                    clipValuesIP(nullptr, &only, nullptr, p);
                    EXPECT_EQ(only, ip[1]);
                }
            }
        }
    }
}

TEST(ClipValuesTest, SingularMatrixLeavesChannelsUnclipped) {
    // A user matrix of zeros makes the neutral matrix singular: every channel is left at 1 instead of reading
    // an unwritten inverse.
    DOZIPARAMS p = Block(5600.0f, 0.0f, 3, 0);
    std::memset(p.userMatrix2, 0, sizeof p.userMatrix2);
    p.userMatrix2Enabled = 1;
    // Valid levels are positive, so -1 would expose a channel that was never written.
    float clip[3] = {-1, -1, -1};
    clipValuesIP(&clip[0], &clip[1], &clip[2], p);
    for (float c : clip) {
        EXPECT_EQ(c, 1.0f);
    }
}

}  // namespace
}  // namespace DUROVAV
