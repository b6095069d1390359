// The HDRx table payload of a look.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "PayloadTestSupport.h"
#include "color/FLUTTables.h"
#include "color/HalfFloat.h"
#include "color/ImageProcessingSettingsInt.h"
#include "color/RenderPayloads.h"

namespace DUROVAV {
namespace {

using payloadtest::Look;

// Builds HDRx payloads from version 3 looks, and one from a legacy look, and compares their tables
// byte for byte. HdrLook supplies the common settings, Build turns them into a payload and records
// a failed build as a test failure, and SameBlend and IsIdentity reduce the tables to yes or no.
// The tests vary one group of settings at a time to show which tables depend on it and which must
// stay the same.
std::unique_ptr<IPPointersHDR> Build(const ImageProcessingSettingsInt& look) {
    bool ok = false;
    auto p = payloadtest::Built<IPPointersHDR>(look, &ok);
    EXPECT_TRUE(ok);
    return p;
}

// Fixes the stops over at 3 and the bias at 0, so a test that needs other values sets them on the
// returned look.
ImageProcessingSettingsInt HdrLook(std::int32_t gamma, std::int32_t iso, float exposure, float flut) {
    ImageProcessingSettingsInt look = Look(3, gamma, ColorIntZERidoza2);
    look.iso = iso;
    look.exposure = exposure;
    look.flut = flut;
    look.hdrStopsOver = 3.0f;
    look.hdrBias = 0.0f;
    return look;
}

bool SameBlend(const IPPointersHDR& a, const IPPointersHDR& b) {
    return std::memcmp(a.blendTable, b.blendTable, sizeof(a.blendTable)) == 0 &&
           std::memcmp(a.blendCurve, b.blendCurve, sizeof(a.blendCurve)) == 0;
}

bool IsIdentity(const std::uint16_t* table) {
    // The counter is wider than the table's 16-bit values on purpose: a uint16_t would wrap from
    // 65535 to 0 and the loop would never end.
    for (std::int32_t c = 0; c < 65536; ++c) {
        if (table[c] != c) {
            return false;
        }
    }
    return true;
}

// Exposure and FLUT count as stops on top of the ISO, so the effective value is iso * 2^(exposure
// + flut). ISO 400 with one stop of each gives 400 * 4 = 1600 and must match the reference bit for
// bit, while ISO 800 alone must not.
TEST(HDRxPayload, BlendTablesFollowTheEffectiveISO) {
    const auto reference = Build(HdrLook(GammaIntDEDerove2, 1600, 0.0f, 0.0f));
    struct Case {
        const char* name;
        std::int32_t iso;
        float exposure;
        float flut;
        bool same;
    };
    const Case cases[] = {
        {"ISO 800 and one stop of exposure", 800, 1.0f, 0.0f, true},
        {"ISO 800 and one stop of FLUT", 800, 0.0f, 1.0f, true},
        {"ISO 400, one stop each", 400, 1.0f, 1.0f, true},
        {"ISO 800 alone", 800, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SameBlend(*reference, *Build(HdrLook(GammaIntDEDerove2, c.iso, c.exposure, c.flut))), c.same);
    }
    ImageProcessingSettingsInt moreStops = HdrLook(GammaIntDEDerove2, 1600, 0.0f, 0.0f);
    moreStops.hdrStopsOver = 4.0f;
    EXPECT_FALSE(SameBlend(*reference, *Build(moreStops)));
}

TEST(HDRxPayload, LinearHalfFloatLeavesTheOtherTablesReadable) {
    const ImageProcessingSettingsInt look = HdrLook(GammaIntHalfFloatOutput, 800, 0.0f, 0.0f);
    const auto linear = Build(look);
    // The blend tables match those of another gamma code at the same ISO, so the output curve has
    // no part in them.
    EXPECT_TRUE(SameBlend(*linear, *Build(HdrLook(GammaIntDEDerove2, 800, 0.0f, 0.0f))));
    EXPECT_TRUE(IsIdentity(linear->highlightTable));
    EXPECT_TRUE(IsIdentity(linear->redTable));
    EXPECT_TRUE(IsIdentity(linear->greenTable));
    EXPECT_TRUE(IsIdentity(linear->blueTable));
    std::vector<std::uint16_t> shortTable(65536);
    FLUTInitializeShort(shortTable.data());
    EXPECT_EQ(0, std::memcmp(linear->halfTo16Table, shortTable.data(), sizeof(linear->halfTo16Table)));
}

// Bias 1 leaves the highlight table as the identity, and a value just below 1 already produces a
// real curve. Index 0x3C00 is 1.0 as a half float.
TEST(HDRxPayload, BiasShapesOnlyTheHighlightTable) {
    ImageProcessingSettingsInt look = HdrLook(GammaIntRec709, 800, 0.0f, 0.0f);
    look.hdrBias = 1.0f;
    const auto followA = Build(look);
    EXPECT_TRUE(IsIdentity(followA->highlightTable)) << "unused at bias 1, still readable";
    look.hdrBias = 0.999f;
    const auto nearlyA = Build(look);
    EXPECT_FALSE(IsIdentity(nearlyA->highlightTable));
    EXPECT_LT(nearlyA->highlightTable[0x3C00], 0x3C00) << "1.0 is compressed";
    // One compare covers three table lengths starting at redTable, so it reaches green and blue
    // only while they directly follow red in the struct.
    EXPECT_EQ(0, std::memcmp(followA->redTable, nearlyA->redTable, 3 * sizeof(followA->redTable)));
    EXPECT_TRUE(SameBlend(*followA, *nearlyA));
}

TEST(HDRxPayload, LegacyLooksUseTheVersionThreeMachineryWithTheirStandInCodes) {
    ImageProcessingSettingsInt legacy = HdrLook(GammaIntDEDerove2, 800, 0.0f, 0.0f);
    legacy.colorVersion = 2;
    // The copy is taken after the version is set, so both looks are version 2 and differ only in
    // their gamma code.
    ImageProcessingSettingsInt standIn = legacy;
    standIn.gamma = GammaIntZERidaru;
    const auto a = Build(legacy);
    const auto b = Build(standIn);
    EXPECT_EQ(0, std::memcmp(a.get(), b.get(), sizeof(IPPointersHDR)));
}

}  // namespace
}  // namespace DUROVAV
