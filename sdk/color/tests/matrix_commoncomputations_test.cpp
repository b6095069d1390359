// Version-3 matrix, gains and offsets of a parameter block, and the output tables built from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "color/CameraMatrix.h"
#include "color/ImageProcessingSettingsInt.h"
#include "color/VersionThreeTables.h"

namespace DUROVAV {
namespace {

// Checks how a version 3 parameter block becomes a 4x4 matrix, a table gain, a headroom, a pivot
// and an offset, and then the output tables built from the same block. Block fills a look,
// converts it with IPSToIParams and returns the result, which a test may alter before handing it
// to commonComputationsIP or DOZMatrix4x4Lutv3. Gains follow from the ISO relative to 320 and from
// the gamma. Scaling that keeps the matrix in range is made up for in the table gain, so matrix
// and tables are only correct as a pair.
DOZIPARAMS Block(std::int32_t gamma, std::int32_t iso, std::int32_t applyColor = 1) {
    ImageProcessingSettingsInt look;
    look.gamma = gamma;
    look.colorSpace = ColorIntZERidoza2;
    look.kelvin = 5600.0f;
    look.saturation = 1.0f;
    look.gainRed = look.gainGreen = look.gainBlue = 1.0f;
    look.iso = iso;
    look.blackLevel = 50;
    look.sensorCode = 1;
    look.colorVersion = 3;
    DOZIPARAMS p;
    IPSToIParams(look, 3, 95.0f, 685.0f, 50.0f, applyColor != 0, true, 1.0f, gamma, look.colorSpace, p);
    return p;
}

TEST(CommonComputationsTest, StopsAndTableGain) {
    struct Case {
        const char* name;
        std::int32_t gamma;
        std::int32_t iso;
        std::int32_t applyColor;
        float tableGain;
    };
    // The gain is 2^(log2(ISO / 320) + film offset). ISO 640 is one stop, giving 2; the two film
    // gammas add 0.7187139 stops, giving 3.2914286; ISO 160 is one stop down, giving 0.5.
    const Case cases[] = {
        {"ISO 640 linear", GammaIntLinear, 640, 1, 2.0f},
        {"ISO 320 linear", GammaIntLinear, 320, 1, 1.0f},
        {"ISO 640 DOZuruFilm", GammaIntDOZuruFilm, 640, 0, 3.2914286f},  // 2^1.7187139
        {"ISO 640 DEDerove2", GammaIntDEDerove2, 640, 0, 3.2914286f},
        {"ISO 160 Rec.709", GammaIntRec709, 160, 0, 0.5f},
    };
    for (const Case& c : cases) {
        DOZIPARAMS p = Block(c.gamma, c.iso, c.applyColor);
        CommonComputations out;
        commonComputationsIP(&p, out);
        EXPECT_NEAR(out.tableGain, c.tableGain, 1e-5f * c.tableGain) << c.name;
    }
}

TEST(CommonComputationsTest, HeadroomPivotAndOffset) {
    DOZIPARAMS p = Block(GammaIntRec709, 1280, 0);
    CommonComputations out;
    commonComputationsIP(&p, out);
    // ISO 1280 is two stops above 320 and the headroom equals those stops. Below 320 it stays at 0
    // instead of going negative, as the ISO 160 case shows.
    EXPECT_NEAR(out.headroom, 2.0f, 1e-6f);
    EXPECT_FLOAT_EQ(out.pivot, 50.0f / 4095.0f);
    EXPECT_FLOAT_EQ(out.offset, 50.0f / 4095.0f);

    p = Block(GammaIntRec709, 160, 0);
    commonComputationsIP(&p, out);
    EXPECT_EQ(out.headroom, 0.0f);

    // Shadow lifts the offset by 100 * shadow * sh, sh = 1 + |stops / 2| at or below 0 stops.
    p = Block(GammaIntRec709, 160, 0);
    p.shadow = 0.5f;
    commonComputationsIP(&p, out);
    // At -1 stop sh is 1.5, so the offset is (50 + 75) / 4095.
    EXPECT_FLOAT_EQ(out.offset, (50.0f + 100.0f * 0.5f * 1.5f) / 4095.0f);
    p = Block(GammaIntRec709, 1280, 0);
    p.shadow = 0.5f;
    commonComputationsIP(&p, out);
    // At +2 stops sh is 2, so the offset is (50 + 100) / 4095.
    EXPECT_FLOAT_EQ(out.offset, (50.0f + 100.0f * 0.5f * 2.0f) / 4095.0f);
}

TEST(CommonComputationsTest, MatrixOffsetsAroundTheBlackLevel) {
    struct Case {
        std::int32_t inputScale;
        float b, w;
    };
    // The black level of 50 in the units of each input scale: times 16, unchanged, divided by 4,
    // and divided by 4095. b is the input level and w the output level it must reach.
    for (const Case& c : {Case{3, 800.0f, 800.0f}, Case{2, 50.0f, 50.0f}, Case{1, 12.5f, 12.5f},
                          Case{0, 50.0f / 4095.0f, 50.0f / 4095.0f}}) {
        for (std::int32_t applyColor : {0, 1}) {
            DOZIPARAMS p = Block(GammaIntDEDerove2, 800, applyColor);
            p.inputScale = c.inputScale;
            CommonComputations out;
            commonComputationsIP(&p, out);
            for (int r = 0; r < 3; ++r) {
                const float* row = out.matrix + 4 * r;
                // A neutral input at the black level comes out at the pedestal.
                const float y = row[0] * c.b + row[1] * c.b + row[2] * c.b + row[3];
                EXPECT_NEAR(y, c.w, 2e-3f * c.w) << c.inputScale << " " << applyColor << " row " << r;
                if (applyColor == 0) {
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_EQ(row[k], r == k ? 1.0f : 0.0f);
                    }
                    EXPECT_FLOAT_EQ(row[3], c.w - c.b);
                }
            }
            EXPECT_EQ(out.matrix[12], 0.0f);
            EXPECT_EQ(out.matrix[15], 1.0f);
        }
    }
}

TEST(CommonComputationsTest, MatrixScalingMovesIntoTheTableGain) {
    for (float saturation : {1.0f, 2.5f, 4.0f}) {
        for (std::int32_t colorSpace : {ColorIntRec709, ColorIntZERidoza2, ColorIntCameraRGB}) {
            DOZIPARAMS p = Block(GammaIntDEDerove2, 800);
            p.saturation = saturation;
            p.colorSpace = colorSpace;
            p.gainBlue = 3.0f;
            CommonComputations out;
            commonComputationsIP(&p, out);
            float M[9];
            // M is taken from the block as commonComputationsIP leaves it. matrixExposure is then
            // 0, as checked below, so the ISO gain sits in g1 alone and is not counted twice.
            completeMatrixIP(M, p);
            // ISO 800 and the film offset of DEDerove2.
            const float g1 = static_cast<float>(std::exp2(std::log2(800.0 / 320.0) + 0.7187139));
            for (int r = 0; r < 3; ++r) {
                float sum = 0.0f;
                for (int k = 0; k < 3; ++k) {
                    const float coefficient = out.matrix[4 * r + k];
                    // Scaling the matrix by f divides the table gain by f, so the product is
                    // unchanged. Here g1 is 2.5 * 1.6457 = 4.114; an f of 0.5 would make the table
                    // gain 8.229.
                    EXPECT_NEAR(coefficient * out.tableGain, g1 * M[3 * r + k],
                                1e-4f * (1.0f + std::fabs(g1 * M[3 * r + k])));
                    EXPECT_LE(std::fabs(coefficient), 7.9f * 1.00001f);
                    sum += coefficient;
                }
                // The row sum is limited as well as the single coefficients, because it is what a
                // neutral input is multiplied by.
                EXPECT_LE(std::fabs(sum), 7.9f * 1.00001f);
            }
            EXPECT_EQ(p.matrixExposure, 0.0f);
        }
    }
}

TEST(VersionThreeTablesTest, IntegerTablesRoundTheFloatTables) {
    DOZIPARAMS p = Block(GammaIntDEDerove2, 800);
    std::vector<float> f[3];
    std::vector<std::uint32_t> u[3];
    for (int k = 0; k < 3; ++k) {
        // Both fill values lie outside the valid output, so an entry that was not written fails
        // the range check or the comparison below.
        f[k].assign(4096, -1.0f);
        u[k].assign(4096, 0xFFFFFFFFu);
    }
    float matrixF[16];
    float matrixU[16];
    float clipF[3];
    float clipU[3];
    ASSERT_TRUE(
        DOZMatrix4x4Lutv3(matrixF, f[0].data(), f[1].data(), f[2].data(), 4096, &clipF[0], &clipF[1], &clipF[2], p));
    ASSERT_TRUE(
        DOZMatrix4x4Lutv3(matrixU, u[0].data(), u[1].data(), u[2].data(), 4096, &clipU[0], &clipU[1], &clipU[2], p));
    for (int i = 0; i < 16; ++i) {
        // The element type of the tables must not affect the matrix or the clip levels, so
        // equality is exact.
        EXPECT_EQ(matrixF[i], matrixU[i]);
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(clipF[k], clipU[k]);
        for (int i = 0; i < 4096; ++i) {
            ASSERT_GE(f[k][i], 0.0f);
            ASSERT_LE(f[k][i], 1.0f);
            // Rounds to the nearest of 65535 steps: 0.5 gives 32767.5 + 0.5 = 32768.
            ASSERT_EQ(u[k][i], static_cast<std::uint32_t>(f[k][i] * 65535.0f + 0.5f)) << k << " " << i;
        }
    }
    // Guards against a constant table, which would pass each check above.
    EXPECT_LT(f[0][100], f[0][3000]);
}

}  // namespace
}  // namespace DUROVAV
