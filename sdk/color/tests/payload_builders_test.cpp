// Software and board render payloads of both colour sciences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "PayloadTestSupport.h"
#include "color/HalfFloat.h"
#include "color/ImageProcessingSettingsInt.h"
#include "color/NumericConvert.h"
#include "color/RenderPayloads.h"
#include "color/VersionThreeTables.h"

namespace DUROVAV {
namespace {

using payloadtest::Built;
using payloadtest::Look;

// Builds looks into the software payload (IPPointers) and the board payload (IPPointersRuvoza) and
// checks their matrices and tables. Look makes settings from a version, a gamma code and a colour
// code; a test adjusts a few fields, and Built turns the settings into a payload. ReadParts
// flattens a payload to bytes so that two builds can be compared whole, while the matrix and table
// tests compute the expected numbers themselves. Version 2 looks serve one short table to all
// three channels, and version 3 looks have a table per channel except for half-float output.
constexpr std::int32_t kLegacy = 2;
constexpr std::int32_t kV3 = 3;

// The parts of a software payload that a reader of the look's case uses, as bytes.
std::vector<unsigned char> ReadParts(const IPPointers& p, const ImageProcessingSettingsInt& look) {
    std::vector<unsigned char> bytes;
    auto add = [&](const void* data, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), b, b + n);
    };
    add(p.matrix, sizeof(p.matrix));
    add(p.clipLevels, sizeof(p.clipLevels));
    add(p.clipInverses, sizeof(p.clipInverses));
    // Legacy looks use only the first kLegacyTableEntries floats of tables[0]; the rest of the
    // table memory is not compared.
    if (look.colorVersion <= 2) {
        add(p.tables[0], kLegacyTableEntries * sizeof(float));
    } else if (look.gamma == GammaIntHalfFloatOutput) {
        // Half-float output stores 16-bit codes in the memory of tables[0], so the size is counted
        // in uint16_t and not in float.
        add(p.tables[0], kSoftwareTableEntries * sizeof(std::uint16_t));
    } else {
        add(p.tables, sizeof(p.tables));
    }
    return bytes;
}

// Takes the whole struct, including the fourth table, so any byte that a build leaves unwritten
// can show up as a difference.
std::vector<unsigned char> ReadParts(const IPPointersRuvoza& p) {
    std::vector<unsigned char> bytes(sizeof(IPPointersRuvoza));
    std::memcpy(bytes.data(), &p, sizeof(IPPointersRuvoza));
    return bytes;
}

// Output of row r of a 4x4 render matrix for an input pixel.
float Apply(const float* m, int r, float in0, float in1, float in2) {
    return ((m[4 * r] * in0 + m[4 * r + 1] * in1) + m[4 * r + 2] * in2) + m[4 * r + 3];
}

TEST(PayloadCodePreparation, LegacyCodesRenderAsTheirStandIns) {
    struct Case {
        const char* name;
        std::int32_t version;
        std::int32_t gamma;
        std::int32_t color;
        std::int32_t asGamma;
        std::int32_t asColor;
    };
    const Case cases[] = {
        {"v2 DEDerove2 as ZERidaru", kLegacy, GammaIntDEDerove2, ColorIntRec709, GammaIntZERidaru, ColorIntRec709},
        {"v2 DEDerove as ZERidaru", kLegacy, GammaIntDEDerove, ColorIntRec709, GammaIntZERidaru, ColorIntRec709},
        {"v2 DOZuruFilm as DOZuru", kLegacy, GammaIntDOZuruFilm, ColorIntRec709, GammaIntDOZuru, ColorIntRec709},
        {"v2 log film as custom PDlog", kLegacy, GammaIntCustomLogFilm, ColorIntRec709, GammaIntCustomPDlog,
         ColorIntRec709},
        {"v2 ZERidoza2 as ZERidaru", kLegacy, GammaIntRec709, ColorIntZERidoza2, GammaIntRec709, ColorIntZERidaru},
        {"v2 ZERidoza as ZERidaru", kLegacy, GammaIntRec709, ColorIntZERidoza, GammaIntRec709, ColorIntZERidaru},
        {"v2 unset codes", kLegacy, GammaIntNotSet, ColorIntNotSet, GammaIntZERidaru, ColorIntZERidaru},
        {"v3 unset codes", kV3, GammaIntNotSet, ColorIntNotSet, GammaIntZERidaru, ColorIntZERidaru},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageProcessingSettingsInt look = Look(c.version, c.gamma, c.color);
        ImageProcessingSettingsInt standIn = Look(c.version, c.asGamma, c.asColor);
        // Both looks get the same pdlogGamma, so a difference in the payloads can come only from
        // the codes.
        look.pdlogGamma = standIn.pdlogGamma = 0.8f;
        const auto a = Built<IPPointers>(look);
        const auto b = Built<IPPointers>(standIn);
        EXPECT_TRUE(ReadParts(*a, standIn) == ReadParts(*b, standIn));
        const auto ba = Built<IPPointersRuvoza>(look);
        const auto bb = Built<IPPointersRuvoza>(standIn);
        EXPECT_TRUE(ReadParts(*ba) == ReadParts(*bb));
    }
}

// Counterpart of the test above: the pairs that collapse in version 2 must stay distinct in
// version 3. Each row changes either the gamma or the colour code, so the difference is due to
// that one code. None of the rows uses half-float output, so both sides are read through the same
// branch of ReadParts.
TEST(PayloadCodePreparation, VersionThreeKeepsItsCodes) {
    struct Case {
        const char* name;
        std::int32_t gamma;
        std::int32_t color;
        std::int32_t otherGamma;
        std::int32_t otherColor;
    };
    const Case cases[] = {
        {"DEDerove2", GammaIntDEDerove2, ColorIntRec709, GammaIntZERidaru, ColorIntRec709},
        {"DOZuruFilm", GammaIntDOZuruFilm, ColorIntRec709, GammaIntDOZuru, ColorIntRec709},
        {"ZERidoza2", GammaIntRec709, ColorIntZERidoza2, GammaIntRec709, ColorIntZERidaru},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageProcessingSettingsInt look = Look(kV3, c.gamma, c.color);
        const ImageProcessingSettingsInt other = Look(kV3, c.otherGamma, c.otherColor);
        EXPECT_FALSE(ReadParts(*Built<IPPointers>(look), look) == ReadParts(*Built<IPPointers>(other), other));
    }
}

// A grey input at 800 must come out at 800 in each row, whatever the white balance and saturation
// do to the coefficients. This ties the offset to the row sum s as 800 * (1 - s): a row that sums
// to 1.5 needs an offset of -400, since 1200 - 400 = 800.
TEST(PayloadMatrix, NeutralBlackLevelComesOutAtThePedestal) {
    struct Case {
        const char* name;
        std::int32_t version;
        std::int32_t color;
    };
    const Case cases[] = {
        {"v3 ZERidoza2", kV3, ColorIntZERidoza2}, {"v3 Rec.709", kV3, ColorIntRec709},
        {"v3 CameraRGB", kV3, ColorIntCameraRGB}, {"v2 ZERidaru", kLegacy, ColorIntZERidaru},
        {"v2 sRGB", kLegacy, ColorIntSRGB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageProcessingSettingsInt look = Look(c.version, GammaIntRec709, c.color);
        // Kelvin and saturation are set explicitly so that the colour part of the matrix has work
        // to do before the neutral is checked.
        look.kelvin = 3200.0f;
        look.saturation = 1.7f;
        const auto soft = Built<IPPointers>(look);
        const auto board = Built<IPPointersRuvoza>(look);
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(Apply(soft->matrix, r, 800.0f, 800.0f, 800.0f), 800.0f, 0.01f) << "row " << r;
            EXPECT_NEAR(Apply(board->matrix, r, 800.0f, 800.0f, 800.0f), 800.0f, 0.01f) << "row " << r;
        }
        const float lastRow[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // The last row is compared bit for bit, so even a -0.0 in place of 0.0 would fail.
        EXPECT_EQ(0, std::memcmp(&soft->matrix[12], lastRow, sizeof(lastRow)));
        EXPECT_EQ(0, std::memcmp(&board->matrix[12], lastRow, sizeof(lastRow)));
    }
}

// With applyColor at 0 the channels must not mix, so the off-diagonal terms are zero and the
// diagonal shows where the stop of exposure went: 1 in version 3, 2 in version 2.
TEST(PayloadMatrix, WithoutColourOnlyExposureAndOffsetsRemain) {
    // Black level 100 (b = 1600) and pedestal 800; ISO 640 is one stop.
    struct Case {
        const char* name;
        std::int32_t version;
        float diagonal;
    };
    const Case cases[] = {
        {"v3: exposure lives in the tables", kV3, 1.0f},
        {"v2: exposure in the matrix", kLegacy, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageProcessingSettingsInt look = Look(c.version, GammaIntRec709, ColorIntZERidaru);
        look.applyColor = 0;
        look.iso = 640;
        look.blackLevel = 100;
        const auto soft = Built<IPPointers>(look);
        const auto board = Built<IPPointersRuvoza>(look);
        for (const float* m : {soft->matrix, board->matrix}) {
            for (int r = 0; r < 3; ++r) {
                for (int k = 0; k < 3; ++k) {
                    EXPECT_FLOAT_EQ(m[4 * r + k], r == k ? c.diagonal : 0.0f) << r << "," << k;
                }
                // The offset moves the scaled black level onto the pedestal. Version 3 gives 800 -
                // 1600 = -800 and version 2 gives 800 - 3200 = -2400, so an input of 1600 comes
                // out at 800 in both.
                EXPECT_FLOAT_EQ(m[4 * r + 3], 800.0f - 1600.0f * c.diagonal) << "row " << r;
            }
        }
    }
}

// The board matrix is the software matrix times one factor, and the board table makes up for it
// with a slope of 1/factor. The two halves belong together: changing the scaling of one without
// the other would change the rendered result.
TEST(PayloadMatrix, BoardMatrixStaysInRangeWithTheScalingInItsTables) {
    // A look whose legacy matrix exceeds the board's coefficient range.
    ImageProcessingSettingsInt look = Look(kLegacy, GammaIntLinear, ColorIntRec709);
    look.saturation = 4.0f;
    look.gainRed = 10.0f;
    look.exposure = 2.0f;
    const auto soft = Built<IPPointers>(look);
    const auto board = Built<IPPointersRuvoza>(look);

    // The limit applies to the row sums as well as to the single coefficients, so a row of
    // moderate terms with the same sign can be the one that decides the factor.
    float largest = 0.0f;
    for (int r = 0; r < 3; ++r) {
        const float sum = board->matrix[4 * r] + board->matrix[4 * r + 1] + board->matrix[4 * r + 2];
        largest = std::fmax(largest, std::fabs(sum));
        for (int k = 0; k < 3; ++k) {
            largest = std::fmax(largest, std::fabs(board->matrix[4 * r + k]));
        }
    }
    EXPECT_NEAR(largest, 7.9f, 1e-4f);

    // One factor for the whole matrix.
    const float factor = board->matrix[0] / soft->matrix[0];
    ASSERT_LT(factor, 1.0f);
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            // The tolerance is relative to the software coefficient, with a small absolute part so
            // that coefficients near zero can still pass.
            EXPECT_NEAR(board->matrix[4 * r + k], soft->matrix[4 * r + k] * factor,
                        1e-5f * std::fabs(soft->matrix[4 * r + k]) + 1e-6f);
        }
    }
    // Linear output: the software table is the ramp, the board's is steeper by 1/factor about the pedestal
    // (within the quantisation of the render table's curve stage) and clips at the top.
    const float pivot = 50.0f / 4095.0f;
    for (int i : {0, 50, 60, 80, 100}) {
        const float x = static_cast<float>(i) / 4095.0f;
        const float expected = std::fmax(0.0f, (x - pivot) / factor + pivot);
        EXPECT_NEAR(soft->tables[0][i], x, 1e-3f) << i;
        EXPECT_NEAR(static_cast<float>(board->tables[0][i]) / 65535.0f, expected, 1e-3f) << i;
    }
    // Equal values at entries 400 and 4095 show that the steep board curve has already reached its
    // top there. That top is the last software entry as a rounded 16-bit code.
    EXPECT_EQ(board->tables[0][400], board->tables[0][4095]);
    EXPECT_EQ(board->tables[0][4095], static_cast<std::uint32_t>(soft->tables[0][4095] * 65535.0f + 0.5f));
}

// The identity code must give a straight ramp over the whole table. In software entry i is i /
// 65535, so entry 32768 is 0.5000076.
TEST(PayloadTables, IdentityCodeGivesRamps) {
    const ImageProcessingSettingsInt look = Look(kV3, GammaIntIdentity, ColorIntZERidoza2);
    const auto soft = Built<IPPointers>(look);
    for (const float* t : {soft->redTable, soft->greenTable, soft->blueTable}) {
        EXPECT_EQ(t[65535], 1.0f);
        EXPECT_EQ(t[32768], 0.5000076f);
        EXPECT_EQ(t[0], 0.0f);
    }
    // Version 3 has separate storage per channel even when the three curves are equal; legacy
    // looks share one table instead.
    EXPECT_NE(soft->redTable, soft->greenTable);
    EXPECT_NE(soft->greenTable, soft->blueTable);

    const auto board = Built<IPPointersRuvoza>(look);
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(board->tables[t][4095], 65535u);
        // The 4096 board entries span 0 to 65535, a step of 65535 / 4095 = 16.004, so entry 1
        // rounds to 16.
        EXPECT_EQ(board->tables[t][1], 16u);
        EXPECT_EQ(board->tables[t][0], 0u);
        for (int i = 1; i < kBoardTableEntries; ++i) {
            // The ramp must rise strictly, so no two neighbouring entries may share a code.
            ASSERT_LT(board->tables[t][i - 1], board->tables[t][i]) << i;
        }
    }

    // Legacy: the render table's own ramp, once in each form.
    const ImageProcessingSettingsInt legacy = Look(kLegacy, GammaIntIdentity, ColorIntZERidaru);
    const auto legacySoft = Built<IPPointers>(legacy);
    const auto legacyBoard = Built<IPPointersRuvoza>(legacy);
    EXPECT_EQ(legacySoft->tables[0][4095], 1.0f);
    EXPECT_EQ(legacyBoard->tables[0][4095], 65535u);
    EXPECT_EQ(legacyBoard->tables[0][0], 0u);
}

// The legacy curve is held once in software, with the three channel pointers on tables[0], but
// three times on the board. Each board entry is the software float times 65535, rounded half up:
// 0.5 gives 32767.5 + 0.5 = 32768.
TEST(PayloadTables, BoardLegacyTablesRoundTheSoftwareTable) {
    const std::int32_t gammas[] = {GammaIntZERidaru, GammaIntRec709, GammaIntPDlog685, GammaIntDOZuru};
    for (std::int32_t gamma : gammas) {
        SCOPED_TRACE(gamma);
        ImageProcessingSettingsInt look = Look(kLegacy, gamma, ColorIntZERidaru);
        look.contrast = 0.3f;
        look.brightness = 1.0f;
        const auto soft = Built<IPPointers>(look);
        const auto board = Built<IPPointersRuvoza>(look);
        EXPECT_EQ(soft->redTable, soft->tables[0]);
        EXPECT_EQ(soft->greenTable, soft->tables[0]);
        EXPECT_EQ(soft->blueTable, soft->tables[0]);
        for (int i = 0; i < kLegacyTableEntries; ++i) {
            const std::uint32_t expected = static_cast<std::uint32_t>(soft->tables[0][i] * 65535.0f + 0.5f);
            ASSERT_EQ(board->tables[0][i], expected) << i;
            ASSERT_EQ(board->tables[1][i], expected) << i;
            ASSERT_EQ(board->tables[2][i], expected) << i;
        }
    }
}

// Linear output stores signed half-float codes in one table shared by the three channels. The
// expected end values come from the pivot and gain that the SDK's own parameter steps compute for
// an ordinary gamma code, so the test follows changes in those steps.
TEST(PayloadTables, LinearHalfFloatOutput) {
    ImageProcessingSettingsInt look = Look(kV3, GammaIntHalfFloatOutput, ColorIntZERidoza2);
    look.shadow = 1.0f;  // not used by linear output
    const auto soft = Built<IPPointers>(look);
    EXPECT_EQ(soft->redTable, soft->tables[0]);
    EXPECT_EQ(soft->greenTable, soft->tables[0]);
    EXPECT_EQ(soft->blueTable, soft->tables[0]);

    // Gain and pivot of the look's parameter block (the gain is that of any non-linear, non-film curve).
    ImageProcessingSettingsInt reference = look;
    reference.gamma = GammaIntZERidaru;
    DOZIPARAMS p;
    // Order matters: IPSToIParams fills the parameter block, and commonComputationsIP then derives
    // the pivot and table gain from it.
    IPSToIParams(reference, 3, 95.0f, 685.0f, 50.0f, true, true, 1.0f, reference.gamma, reference.colorSpace, p);
    CommonComputations common;
    commonComputationsIP(&p, common);
    // Replacing the gamma code must leave the matrix untouched, bit for bit; otherwise the
    // reference's pivot and gain would not describe this look.
    EXPECT_EQ(0, std::memcmp(soft->matrix, Built<IPPointers>(reference)->matrix, sizeof(soft->matrix)));

    const std::uint16_t* codes = soft->halfFloatCodes();
    // The two ends are not scaled alike: code 0 is the bare negative pivot, while code 65535 is
    // the distance from pivot to 1 times the gain.
    EXPECT_EQ(codes[0], FloatToHalf(-common.pivot));  // below the black level the values go negative
    EXPECT_EQ(codes[65535], FloatToHalf((1.0f - common.pivot) * (1.6457143f * common.tableGain)));
    // Negative below the black level, positive above it.
    const std::int32_t below = static_cast<std::int32_t>(std::floor(common.pivot * 65535.0f));
    ASSERT_GT(below, 0);
    EXPECT_NE(codes[below] & 0x8000, 0);
    EXPECT_EQ(codes[below + 1] & 0x8000, 0);
    for (int i = 1; i < 65536; ++i) {
        // The codes are decoded before comparing, since as integers negative halves sort above
        // positive ones: -1.0 is 0xBC00 and 1.0 is 0x3C00. Equal neighbours are allowed because a
        // half float can be coarser than a table step.
        ASSERT_LE(HalfToFloat(codes[i - 1]), HalfToFloat(codes[i])) << i;
    }

    const auto board = Built<IPPointersRuvoza>(look);
    for (int t = 0; t < 3; ++t) {
        // The board table has fewer entries but covers the same range, so its first and last
        // entries hold the first and last software codes.
        EXPECT_EQ(board->tables[t][0], codes[0]);
        EXPECT_EQ(board->tables[t][4095], codes[65535]);
        EXPECT_EQ(0, std::memcmp(board->tables[t], board->tables[0], sizeof(board->tables[0])));
    }
}

// Video range maps a finished full-range value v to v * 0.8588236 + 0.0627451. Black becomes
// 0.0627451 and a clipped white 0.9215687, which are 4112 and 60395 as 16-bit codes on the board.
TEST(PayloadTables, VideoRangeScalesTheVersionThreeTables) {
    ImageProcessingSettingsInt full = Look(kV3, GammaIntRec709, ColorIntZERidoza2);
    full.exposure = 3.0f;  // the top of the tables clips at 1
    ImageProcessingSettingsInt video = full;
    video.videoRange = 1;

    const auto f = Built<IPPointers>(full);
    const auto v = Built<IPPointers>(video);
    EXPECT_EQ(f->redTable[0], 0.0f);
    EXPECT_EQ(f->redTable[65535], 1.0f);
    EXPECT_EQ(v->redTable[0], 0.0627451f);
    EXPECT_EQ(v->redTable[65535], 0.8588236f + 0.0627451f);
    for (int t = 0; t < 3; ++t) {
        for (int i = 0; i < 65536; ++i) {
            // Exact equality holds only if the scaling is applied last, to the already clipped
            // float. Scaling before the clip would let the top entries run past the video white.
            ASSERT_EQ(v->tables[t][i], f->tables[t][i] * 0.8588236f + 0.0627451f) << t << "," << i;
        }
    }

    const auto fb = Built<IPPointersRuvoza>(full);
    const auto vb = Built<IPPointersRuvoza>(video);
    EXPECT_EQ(fb->tables[0][0], 0u);
    EXPECT_EQ(fb->tables[0][4095], 65535u);
    EXPECT_EQ(vb->tables[0][0], 4112u);
    EXPECT_EQ(vb->tables[0][4095], 60395u);
    for (int t = 0; t < 3; ++t) {
        // Between the ends the board entries are checked only against the limits, not against a
        // formula.
        for (int i = 0; i < kBoardTableEntries; ++i) {
            ASSERT_GE(vb->tables[t][i], 4112u);
            ASSERT_LE(vb->tables[t][i], 60395u);
        }
    }

    // The legacy science has no video range.
    ImageProcessingSettingsInt legacy = Look(kLegacy, GammaIntRec709, ColorIntZERidaru);
    ImageProcessingSettingsInt legacyVideo = legacy;
    legacyVideo.videoRange = 1;
    // The flag must change nothing in a version 2 look, so both payloads are compared byte for
    // byte.
    EXPECT_TRUE(ReadParts(*Built<IPPointers>(legacy), legacy) == ReadParts(*Built<IPPointers>(legacyVideo), legacy));
    EXPECT_TRUE(ReadParts(*Built<IPPointersRuvoza>(legacy)) == ReadParts(*Built<IPPointersRuvoza>(legacyVideo)));
}

// Reused memory: every part a reader uses is written, whatever the memory held before.
TEST(PayloadTables, BuildsOverwriteEverythingTheyServe) {
    struct Case {
        const char* name;
        std::int32_t version;
        std::int32_t gamma;
    };
    // The rows reach all three table layouts that ReadParts knows: full version 3 tables,
    // half-float codes and the single legacy table.
    const Case cases[] = {
        {"v3 DEDerove2", kV3, GammaIntDEDerove2},        {"v3 linear", kV3, GammaIntLinear},
        {"v3 half float", kV3, GammaIntHalfFloatOutput}, {"v3 identity", kV3, GammaIntIdentity},
        {"v2 ZERidaru", kLegacy, GammaIntZERidaru},      {"v2 custom PDlog", kLegacy, GammaIntCustomPDlog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageProcessingSettingsInt look = Look(c.version, c.gamma, ColorIntZERidoza2);
        bool ok = false;
        // As floats, the fills are zero, NaN (0xFFFFFFFF) and a huge number near 3.4e38
        // (0x7F7F7F7F). A skipped field that happens to look right over zeroed memory is therefore
        // caught by another fill.
        for (unsigned char fill : {0x00, 0xFF, 0x7F}) {
            auto soft = payloadtest::Memory<IPPointers>(fill);
            auto board = payloadtest::Memory<IPPointersRuvoza>(fill);
            ASSERT_TRUE(ImageProcessingSettingsInt::InitPayload(soft.get(), look));
            ASSERT_TRUE(ImageProcessingSettingsInt::InitPayload(board.get(), look));
            const auto reference = Built<IPPointers>(look, &ok);
            EXPECT_TRUE(ReadParts(*soft, look) == ReadParts(*reference, look)) << int(fill);
            EXPECT_TRUE(ReadParts(*board) == ReadParts(*Built<IPPointersRuvoza>(look))) << int(fill);
            for (int k = 0; k < 3; ++k) {
                // A clip level must lie above 0 and at most at 1, which keeps its inverse finite
                // and at least 1. The inverse is stored as the plain float quotient, so it is
                // compared exactly.
                EXPECT_GT(soft->clipLevels[k], 0.0f);
                EXPECT_LE(soft->clipLevels[k], 1.0f);
                EXPECT_EQ(soft->clipInverses[k], 1.0f / soft->clipLevels[k]);
            }
            for (int i = 0; i < kBoardTableEntries; ++i) {
                ASSERT_EQ(board->tables[3][i], 0u) << "the fourth board table is zero";
                ASSERT_LE(board->tables[0][i], 65535u);
            }
        }
    }
}

}  // namespace
}  // namespace DUROVAV
