/*
 * Pins down the internal look record and its conversion into the parameter block. The record
 * doubles as a comparison key, so the tests look at its raw bytes: construction, copying and
 * equality must agree on padding as well as on fields. Public gamma and colour codes are
 * translated to internal ones, IPSToIParams merges a look with separately passed values, and the
 * payload functions remap codes by colour version. Output variables and blocks are filled with
 * marker values first, so that a field left unwritten shows up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "color/ImageProcessingSettingsInt.h"

using DUROVAV::DOZIPARAMS;
using DUROVAV::ImageProcessingSettingsInt;

namespace {

// Five x,y pairs on the diagonal, stored flat: even indices hold x and odd indices hold y.
constexpr float kIdentityCurve[10] = {0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1};

// Starts from the constructor's values and sets the fields a usable look needs, so each call
// returns a byte-identical record that a test can then change in one place.
ImageProcessingSettingsInt TypicalLook() {
    ImageProcessingSettingsInt look;
    look.gamma = DUROVAV::GammaIntDEDerove2;
    look.colorSpace = DUROVAV::ColorIntZERidoza2;
    look.kelvin = 5600;
    look.saturation = 1;
    look.gainRed = look.gainGreen = look.gainBlue = 1;
    look.blackLevel = 50;
    look.iso = 800;
    look.colorVersion = 3;
    return look;
}

}  // namespace

TEST(InternalLook, ConstructorValues) {
    ImageProcessingSettingsInt look;
    EXPECT_EQ(look.gamma, 255);
    EXPECT_EQ(look.colorSpace, 255);
    EXPECT_EQ(std::memcmp(look.lumaCurve, kIdentityCurve, sizeof(kIdentityCurve)), 0);
    EXPECT_EQ(std::memcmp(look.blueCurve, kIdentityCurve, sizeof(kIdentityCurve)), 0);
    EXPECT_EQ(look.applyColor, 1);
    EXPECT_EQ(look.pdlogBlack, 95u);
    EXPECT_EQ(look.pdlogWhite, 685u);
    EXPECT_EQ(look.pdlogGamma, 0.6f);
    const float lgg[9] = {0, 1, 1, 0, 1, 1, 0, 1, 1};
    EXPECT_EQ(std::memcmp(look.lgg, lgg, sizeof(lgg)), 0);
    EXPECT_EQ(look.kelvin, 0.0f);
    EXPECT_EQ(look.colorVersion, 0);
    EXPECT_EQ(look.videoRange, 0);
    EXPECT_EQ(look.rollOffSelect, 0);
    // Equality reads the padding too, so the constructor has to zero it; leftover bytes here would
    // make two looks with the same fields compare unequal.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&look);
    EXPECT_EQ(bytes[286], 0);
    EXPECT_EQ(bytes[287], 0);
}

// Bytewise means that -0.0f differs from 0.0f although the two are numerically equal, because the
// sign bit is set in one of them. Writing +0.0f over the existing zero changes no bit and stays
// equal.
TEST(InternalLook, KeyEqualityIsBytewise) {
    struct Case {
        const char* name;
        void (*change)(ImageProcessingSettingsInt&);
        bool equal;
    } cases[] = {
        {"no change", [](ImageProcessingSettingsInt&) {}, true},
        {"hdrBias", [](ImageProcessingSettingsInt& l) { l.hdrBias = 0.5f; }, false},
        {"hdrStopsOver", [](ImageProcessingSettingsInt& l) { l.hdrStopsOver = 2; }, false},
        {"drx", [](ImageProcessingSettingsInt& l) { l.drx = 0.1f; }, false},
        {"exposure -0.0", [](ImageProcessingSettingsInt& l) { l.exposure = -0.0f; }, false},
        {"exposure +0.0 again", [](ImageProcessingSettingsInt& l) { l.exposure = 0.0f; }, true},
        {"videoRange byte", [](ImageProcessingSettingsInt& l) { l.videoRange = 1; }, false},
        {"padding byte", [](ImageProcessingSettingsInt& l) { reinterpret_cast<unsigned char*>(&l)[287] = 1; }, false},
        {"last curve word", [](ImageProcessingSettingsInt& l) { l.blueCurve[9] = 0.999f; }, false},
    };
    // Only b is changed, and both operators are checked, so that != cannot drift away from ==.
    for (const auto& c : cases) {
        ImageProcessingSettingsInt a = TypicalLook();
        ImageProcessingSettingsInt b = TypicalLook();
        c.change(b);
        EXPECT_EQ(a == b, c.equal) << c.name;
        EXPECT_EQ(a != b, !c.equal) << c.name;
    }
}

// An ordinary float comparison would make a look holding a NaN unequal to itself, and such a key
// would never match.
TEST(InternalLook, NaNEqualsOnlyTheSameNaN) {
    ImageProcessingSettingsInt a = TypicalLook();
    ImageProcessingSettingsInt b = TypicalLook();
    a.tint = b.tint = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(a == b);
    // Still a quiet NaN, but with a different payload from the one in a; memcpy sets the exact
    // bits without a float conversion.
    uint32_t bits = 0x7FC00001u;
    std::memcpy(&b.tint, &bits, sizeof(bits));
    EXPECT_FALSE(a == b);
}

// A copy has to match its source as a key, so both assignment and copy construction must carry the
// whole record, padding included.
TEST(InternalLook, CopyKeepsEveryByte) {
    ImageProcessingSettingsInt a = TypicalLook();
    a.hdrBias = -0.25f;
    ImageProcessingSettingsInt b;
    b = a;
    ImageProcessingSettingsInt c(a);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
    EXPECT_EQ(std::memcmp(&a, &c, sizeof(a)), 0);
}

TEST(InternalLook, GammaAndColourTranslation) {
    // Indexed by the public value: 0 becomes -1, 9 becomes 30 and 10 becomes 34. Since -1 is a
    // legitimate result, callers must judge success by the returned bool and not by the code.
    const int32_t gamma[11] = {-1, 1, 8, 7, 5, 4, 6, 11, 2, 30, 34};
    for (int32_t v = 0; v <= 10; ++v) {
        int32_t code = 1000;
        ASSERT_TRUE(DUROVAV::PublicGammaToInternal(v, code));
        EXPECT_EQ(code, gamma[v]) << v;
    }
    const int32_t colour[7] = {9, 3, 11, 14, 1, 2, 19};
    for (int32_t v = 0; v <= 6; ++v) {
        int32_t code = 1000;
        ASSERT_TRUE(DUROVAV::PublicColorSpaceToInternal(v, code));
        EXPECT_EQ(code, colour[v]) << v;
    }
    // A rejected value leaves the output alone, so the 1000 set beforehand must survive. 11 is the
    // first value past the gamma table, as 7 is for the colour table below.
    for (int32_t bad : {-1, 11, 42}) {
        int32_t code = 1000;
        EXPECT_FALSE(DUROVAV::PublicGammaToInternal(bad, code));
        EXPECT_EQ(code, 1000);
    }
    for (int32_t bad : {-1, 7}) {
        int32_t code = 1000;
        EXPECT_FALSE(DUROVAV::PublicColorSpaceToInternal(bad, code));
        EXPECT_EQ(code, 1000);
    }
}

TEST(ParameterBlock, IPSToIParamsCopiesAndConverts) {
    ImageProcessingSettingsInt look = TypicalLook();
    look.tint = 3;
    look.exposure = 0.5f;
    look.contrast = 0.2f;
    look.brightness = -1;
    look.shadow = 0.25f;
    look.flut = 1.5f;
    look.sensorCode = 4;
    look.redCurve[3] = 0.3f;
    look.lgg[4] = 2;
    look.drx = 0.7f;
    look.hdrBias = 0.5f;
    DOZIPARAMS p;
    // A pattern that is neither zero nor one keeps a skipped field from passing by accident.
    std::memset(&p, 0xAB, sizeof(p));
    // The numbers and flags beside the look supply the input scale, the custom curve values and
    // the gamma and colour codes; the remaining settings come from the look itself.
    DUROVAV::IPSToIParams(look, 3, 95, 685, 50, true, true, 0.6f, 34, 19, p);
    EXPECT_EQ(p.applyColor, 1);
    EXPECT_EQ(p.kelvin, 5600);
    EXPECT_EQ(p.tint, 3);
    EXPECT_EQ(p.exposure, 0.5f);
    EXPECT_EQ(p.iso, 800);
    EXPECT_EQ(p.colorSpace, 19);
    EXPECT_EQ(p.blackLevel, 50.0f);
    EXPECT_EQ(p.shadow, 0.25f);
    EXPECT_EQ(p.inputScale, 3);
    EXPECT_EQ(p.contrast, 0.2f);
    EXPECT_EQ(p.brightness, -1);
    EXPECT_EQ(p.flut, 1.5f);
    // The flat curve array becomes points: index 2 * i is the x of point i and 2 * i + 1 its y, so
    // redCurve[3] lands in points[1].y.
    EXPECT_EQ(p.redCurve.points[1].y, 0.3f);
    EXPECT_EQ(p.redCurve.points[4].x, 1.0f);
    EXPECT_EQ(p.redCurve.min, 0.0f);
    EXPECT_EQ(p.redCurve.max, 1.0f);
    EXPECT_EQ(p.curvesEnabled, 1);
    EXPECT_EQ(p.customGamma, 0.6f);
    EXPECT_EQ(p.customBlack, 95);
    EXPECT_EQ(p.customWhite, 685);
    EXPECT_EQ(p.customBlackLevel, 50);
    EXPECT_EQ(p.gamma, 34);
    EXPECT_EQ(p.lggEnabled, 1);
    EXPECT_EQ(p.lgg[4], 2);
    EXPECT_EQ(p.rollOff, 0.75f);
    EXPECT_EQ(p.videoRange, 0);
    EXPECT_EQ(p.matrixExposure, 0);
    EXPECT_EQ(p.userMatrix1Enabled, 0);
    EXPECT_EQ(p.userMatrix2Enabled, 0);
    // Indices 0, 4 and 8 are the diagonal, so both user matrices are the identity even though they
    // are switched off.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(p.userMatrix1[i], i % 4 == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(p.userMatrix2[i], i % 4 == 0 ? 1.0f : 0.0f);
    }
    EXPECT_EQ(p.sensorCode, 4);
    EXPECT_EQ(p.colorVersion, 3);
}

// In these cases only selector 1 gives a roll-off of 0.25; 0, 2 and 255 give 0.75. A non-zero
// video range byte is reduced to 1, so 7 and 255 both arrive as 1.
TEST(ParameterBlock, RollOffAndVideoRangeRules) {
    struct Case {
        uint8_t rollOffSelect, videoRange;
        float rollOff;
        int32_t video;
    } cases[] = {{0, 0, 0.75f, 0}, {1, 1, 0.25f, 1}, {2, 7, 0.75f, 1}, {255, 255, 0.75f, 1}};
    for (const auto& c : cases) {
        ImageProcessingSettingsInt look;
        look.rollOffSelect = c.rollOffSelect;
        look.videoRange = c.videoRange;
        DOZIPARAMS p;
        DUROVAV::IPSToIParams(look, 3, 95, 685, 50, false, false, 1, 8, 11, p);
        EXPECT_EQ(p.rollOff, c.rollOff) << int(c.rollOffSelect);
        EXPECT_EQ(p.videoRange, c.video) << int(c.videoRange);
        // The look's constructor sets applyColor to 1, so this zero shows that a false argument is
        // enough to switch colour off.
        EXPECT_EQ(p.applyColor, 0);
        EXPECT_EQ(p.curvesEnabled, 0);
    }
}

// The defaults cover the block only up to matrixExposure, and the caller must fill in the rest.
// The function returns its argument, which for null means null.
TEST(ParameterBlock, DefaultsLeaveUnlistedFieldsAlone) {
    DOZIPARAMS p;
    std::memset(&p, 0xFF, sizeof(p));
    EXPECT_EQ(DUROVAV::DOZIPDefaults(&p), &p);
    EXPECT_EQ(p.applyColor, 1);
    EXPECT_EQ(p.kelvin, 5600);
    EXPECT_EQ(p.iso, 320);
    EXPECT_EQ(p.colorSpace, 14);
    EXPECT_EQ(p.blackLevel, 50);
    EXPECT_EQ(p.inputScale, 3);
    EXPECT_EQ(p.gamma, 11);
    EXPECT_EQ(p.lggEnabled, 0);
    EXPECT_EQ(p.rollOff, 0.75f);
    EXPECT_EQ(p.customGamma, 0.6f);
    EXPECT_EQ(p.lumaCurve.points[2].x, 0.5f);
    EXPECT_EQ(p.blueCurve.max, 1.0f);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&p);
    const size_t untouchedFrom = offsetof(DOZIPARAMS, matrixExposure);
    // Depends on the field order: a defaulted field placed at or behind matrixExposure would make
    // this loop fail.
    for (size_t i = untouchedFrom; i < sizeof(p); ++i) EXPECT_EQ(bytes[i], 0xFF) << i;
    EXPECT_EQ(DUROVAV::DOZIPDefaults(nullptr), nullptr);
}

// Gamma and colour are remapped independently from the same number: at version 2, code 19 stays 19
// as a gamma but becomes 11 as a colour, while 34 becomes gamma 8 and stays colour 34. Code 255
// turns into gamma 8 and colour 11 at either version, and codes without a rule, such as -1 or 254,
// pass through.
TEST(InternalLook, PayloadCodeRemapping) {
    struct Case {
        int32_t code, version, gamma, colour;
    } cases[] = {
        // Legacy science (version 2, also 0 and below).
        {34, 2, 8, 34},
        {30, 2, 7, 30},
        {33, 2, 6, 33},
        {11, 2, 8, 11},
        {255, 2, 8, 11},
        {19, 2, 19, 11},
        {14, 2, 14, 11},
        {1, 2, 1, 1},
        {-1, 2, -1, -1},
        {34, 0, 8, 34},
        {19, -3, 19, 11},
        // Version 3 keeps its codes, apart from "not set".
        {34, 3, 34, 34},
        {30, 3, 30, 30},
        {33, 3, 33, 33},
        {19, 3, 19, 19},
        {14, 3, 14, 14},
        {255, 3, 8, 11},
        {254, 3, 254, 254},
        {-2, 3, -2, -2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DUROVAV::PayloadGammaCode(c.code, c.version), c.gamma) << c.code << " v" << c.version;
        EXPECT_EQ(DUROVAV::PayloadColorCode(c.code, c.version), c.colour) << c.code << " v" << c.version;
    }
}
