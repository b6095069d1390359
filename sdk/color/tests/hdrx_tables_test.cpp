// The HDRx blend tables: blend curve and table, highlight compression and the look's colour tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "PayloadTestSupport.h"
#include "color/FLUTTables.h"
#include "color/HDRxTables.h"
#include "color/HalfFloat.h"
#include "color/ImageProcessingSettingsInt.h"
#include "color/VersionThreeTables.h"

namespace DUROVAV {
namespace {

using Codes = std::vector<std::uint16_t>;
using Floats = std::vector<float>;

// Marks table entries that no builder has written.
constexpr std::uint16_t kSentinel = 0x5A5A;

// Makes render parameters for a look at ISO 800, the value the neutral rendering below also uses.
// Gamma and colour space go in twice, once through the settings and once as direct arguments.
DOZIPARAMS Look(std::int32_t gamma, std::int32_t colorSpace) {
    ImageProcessingSettingsInt look = payloadtest::Look(3, gamma, colorSpace);
    look.iso = 800;
    DOZIPARAMS p;
    IPSToIParams(look, 3, 95.0f, 685.0f, 50.0f, true, true, 1.0f, gamma, colorSpace, p);
    return p;
}

// The neutral linear rendering through which the colour tables are indexed, every field stated: Kelvin, tint,
// the matrix exposure, the user matrices, the sensor and the colour version are the look's, the rest fixed.
DOZIPARAMS NeutralRendering(const DOZIPARAMS& look) {
    // Five points on the diagonal, so the curve leaves its input as it is.
    const DOZCURVESET identity = {{{0, 0}, {0.25f, 0.25f}, {0.5f, 0.5f}, {0.75f, 0.75f}, {1, 1}}, 0.0f, 1.0f};
    DOZIPARAMS n{.applyColor = 1,
                 .kelvin = look.kelvin,
                 .tint = look.tint,
                 .saturation = 1,
                 .exposure = 0,
                 .iso = 800,
                 .gainRed = 1,
                 .gainGreen = 1,
                 .gainBlue = 1,
                 .colorSpace = ColorIntZERidoza,
                 .blackLevel = 50,
                 .shadow = 0,
                 .inputScale = 3,
                 .contrast = 0,
                 .brightness = 0,
                 .flut = 0,
                 .lumaCurve = identity,
                 .redCurve = identity,
                 .greenCurve = identity,
                 .blueCurve = identity,
                 .curvesEnabled = 0,
                 .customGamma = 0.6f,
                 .customBlack = 95,
                 .customWhite = 685,
                 .customBlackLevel = 50,
                 .gamma = GammaIntLinearHalfFloat,
                 .lggEnabled = 0,
                 .lgg = {0, 1, 1, 0, 1, 1, 0, 1, 1},
                 .rollOff = 0.75f,
                 .videoRange = 0,
                 .matrixExposure = look.matrixExposure,
                 .userMatrix1Enabled = look.userMatrix1Enabled,
                 .userMatrix1 = {},
                 .userMatrix2Enabled = look.userMatrix2Enabled,
                 .userMatrix2 = {},
                 .sensorCode = look.sensorCode,
                 .colorVersion = look.colorVersion};
    // An array cannot be initialised from another array, so the two matrices start as zeros above
    // and are copied here.
    std::copy(std::begin(look.userMatrix1), std::end(look.userMatrix1), n.userMatrix1);
    std::copy(std::begin(look.userMatrix2), std::end(look.userMatrix2), n.userMatrix2);
    return n;
}

// One complete set of outputs for DOZIPHDRx. The fills, -7 for the curve and the sentinel
// elsewhere, let a test see which tables a build left alone.
struct HdrTables {
    Floats curve = Floats(kFLUTEntries, -7.0f);
    Codes blend = Codes(kFLUTEntries, kSentinel);
    Codes highlight = Codes(kFLUTEntries, kSentinel);
    Codes to16 = Codes(kFLUTEntries, kSentinel);
    Codes red = Codes(kFLUTEntries, kSentinel);
    Codes green = Codes(kFLUTEntries, kSentinel);
    Codes blue = Codes(kFLUTEntries, kSentinel);

    // p is a non-const reference, so a test that needs the look afterwards takes its copy before
    // the call.
    bool Build(DOZIPARAMS& p, float iso, float stopsOver, float bias) {
        return DOZIPHDRx(curve.data(), blend.data(), highlight.data(), to16.data(), red.data(), green.data(),
                         blue.data(), iso, stopsOver, bias, p);
    }
};

bool Untouched(const Codes& t) {
    for (std::uint16_t v : t) {
        if (v != kSentinel) {
            return false;
        }
    }
    return true;
}

TEST(HdrBlendLutsTest, BlendCurveIsTheTracksResponse) {
    Floats curve(kFLUTEntries);
    Codes blend(kFLUTEntries);
    ASSERT_TRUE(MakeHdrBlendLuts(curve.data(), blend.data(), 800.0f, 3.0f));
    struct Case {
        float x;
        float y;
    };
    // 0.7910361 (1 - 2.718^-x): 0 at 0, 0.5 at 1, approaching 0.791 for bright values.
    for (const Case& c :
         {Case{0.0f, 0.0f}, Case{1.0f, 0.5f}, Case{-1.0f, -1.359f}, Case{0.25f, 0.174963f}, Case{20.0f, 0.7910361f}}) {
        // These inputs are exact half values, so narrowing them adds no error. At -1 the same
        // formula gives 0.7910361 * (1 - 2.718) = -1.359, so negative values are not clamped.
        EXPECT_NEAR(curve[FloatToHalf(c.x)], c.y, 2e-5f) << c.x;
    }
    // From 32768 on the sign bit is set, which includes -0, negative infinity and the negative
    // NaNs.
    for (std::int32_t c = 32768; c < kFLUTEntries; ++c) {
        ASSERT_EQ(blend[c], c) << "negative codes map to themselves";
    }
}

TEST(HdrBlendLutsTest, BlendTableRecoversTheSceneValue) {
    Floats curve(kFLUTEntries);
    Codes blend(kFLUTEntries);
    Codes atIso800(kFLUTEntries);
    for (float stopsOver : {0.0f, 1.0f, 3.0f, 6.0f}) {
        // Track A sees the scene value, track X the same value stopsOver darker; their responses add up.
        const float k = std::exp2(-stopsOver);
        // Gives the blend table index for a scene code: the responses of both tracks are added and
        // narrowed to a half code. It reads `curve` by reference, so the curve has to be built
        // before the first call.
        const auto sumCode = [&](std::uint16_t a) {
            return FloatToHalf(curve[a] + curve[FloatToHalf(k * HalfToFloat(a))]);
        };
        ASSERT_TRUE(MakeHdrBlendLuts(curve.data(), atIso800.data(), 800.0f, stopsOver));
        for (float iso : {800.0f, 1600.0f, 200.0f}) {
            // This rebuilds the curve as well, and sumCode is applied to the ISO 800 table after
            // it. The checks below thus also need a curve that does not change with the ISO.
            ASSERT_TRUE(MakeHdrBlendLuts(curve.data(), blend.data(), iso, stopsOver));
            const float scale = iso / 800.0f;
            // Steps by a constant factor, so dark and bright scene values are sampled equally
            // densely.
            for (float s = 0.002f; s < 4.0f; s *= 1.17f) {
                const std::uint16_t a = FloatToHalf(s);
                const std::uint16_t sum = sumCode(a);
                // At ISO 800 the table answers a scene value whose responses add up to that same sum code; other
                // ISOs scale it by exactly iso / 800.
                EXPECT_EQ(sumCode(atIso800[sum]), sum) << "scene " << s << " stops over " << stopsOver;
                EXPECT_EQ(blend[sum], FloatToHalf(scale * HalfToFloat(atIso800[sum])))
                    << "scene " << s << " stops over " << stopsOver << " iso " << iso;
                const float v = HalfToFloat(blend[sum]);
                // Several scene codes can share one sum code, so the value comes back only
                // approximately. At 0 stops over and a scene value of 4 the sum is near 1.55,
                // where one half step of about 0.001 spans about 0.034 of scene value, just inside
                // the 1 % allowed.
                EXPECT_NEAR(v, scale * HalfToFloat(a), 0.01f * scale * HalfToFloat(a) + 1e-4f)
                    << "scene " << s << " stops over " << stopsOver << " iso " << iso;
            }
        }
    }
}

TEST(HdrHighlightLutTest, CompressesByTheBias) {
    struct Case {
        float bias;
        double w;
    };
    // The weight of the logarithmic part is (1 - bias) / 2, held at 1 for a bias below -1. NaN
    // gives weight 0 but the table is still written, as the identity.
    for (const Case& c : {Case{-1.0f, 1.0}, Case{-5.0f, 1.0}, Case{0.0f, 0.5}, Case{0.5f, 0.25},
                          Case{std::numeric_limits<float>::quiet_NaN(), 0.0}}) {
        Codes table(kFLUTEntries, kSentinel);
        MakeHdrHighlightLut(table.data(), c.bias);
        for (float x : {0.0f, 0.01f, 0.18f, 1.0f, 4.0f, 100.0f, 60000.0f}) {
            // At bias 0 and x = 100 this is 50 + 0.25 * log10(101), about 50.501.
            const double expected = (1.0 - c.w) * x + c.w * 0.5 * std::log10(x + 1.0);
            // The relative tolerance covers two truncations to half precision, of the index and of
            // the stored value, each below 0.1 % for normal values.
            EXPECT_NEAR(HalfToFloat(table[FloatToHalf(x)]), expected, 2e-3 * expected + 1e-6) << c.bias << " " << x;
        }
    }
    // From a bias of 1 on, the builder leaves the table as it was instead of filling in an
    // identity, so its contents must not be read.
    for (float bias : {1.0f, 1.5f}) {
        Codes table(kFLUTEntries, kSentinel);
        MakeHdrHighlightLut(table.data(), bias);
        EXPECT_TRUE(Untouched(table)) << bias;
    }
    MakeHdrHighlightLut(nullptr, 0.0f);  // no effect, no crash
}

TEST(DOZIPHDRxTest, LinearHalfFloatLooksBuildOnlyTheBlendTables) {
    for (std::int32_t gamma : {GammaIntLinearHalfFloat, GammaIntHalfFloatOutput}) {
        DOZIPARAMS p = Look(gamma, ColorIntZERidoza2);
        HdrTables t;
        ASSERT_TRUE(t.Build(p, 800.0f, 3.0f, 0.0f));
        EXPECT_FALSE(Untouched(t.blend));
        EXPECT_EQ(t.curve[FloatToHalf(1.0f)], t.curve[0x3C00]);
        EXPECT_NEAR(t.curve[0x3C00], 0.5f, 1e-5f);
        EXPECT_TRUE(Untouched(t.highlight));
        EXPECT_TRUE(Untouched(t.to16));
        EXPECT_TRUE(Untouched(t.red));
        EXPECT_TRUE(Untouched(t.green));
        EXPECT_TRUE(Untouched(t.blue));
    }
}

TEST(DOZIPHDRxTest, RenderedLooksBuildEveryTable) {
    // Settings of the look's own that the neutral rendering replaces, and lift, gamma and gain that differ
    // from channel to channel.
    DOZIPARAMS p = Look(GammaIntDEDerove2, ColorIntZERidoza2);
    // ISO and exposure are moved away from the 800 and 0 of the neutral rendering; left equal,
    // they could not show whether that replacement happens.
    p.iso = 1600;
    p.exposure = 0.5f;
    const float lgg[9] = {0.02f, 1.0f, 1.1f, 0.0f, 1.2f, 1.0f, -0.01f, 0.9f, 0.95f};
    std::copy(std::begin(lgg), std::end(lgg), p.lgg);
    // Taken before the build, which receives p by non-const reference; the expected tables below
    // start from this copy.
    const DOZIPARAMS look = p;
    HdrTables t;
    ASSERT_TRUE(t.Build(p, 800.0f, 3.0f, 0.0f));

    Codes expected16(kFLUTEntries);
    FLUTInitializeShort(expected16.data());
    EXPECT_EQ(t.to16, expected16);
    Codes highlight(kFLUTEntries);
    MakeHdrHighlightLut(highlight.data(), 0.0f);
    EXPECT_EQ(t.highlight, highlight);

    // Each colour table is the look's own output table of its channel, indexed by the 16-bit input that the
    // neutral linear rendering maps to each half code.
    DOZIPARAMS neutral = NeutralRendering(look);
    CommonComputations common;
    // Fills in the table gain and pivot that the inverse table needs, so it has to run first.
    commonComputationsIP(&neutral, common);
    Codes input(kFLUTEntries);
    FLUTGenerateHalfFloatInverse(input.data(), 1.6457143f * common.tableGain, common.pivot);
    DOZIPARAMS own = look;
    Floats channel[3] = {Floats(kFLUTEntries), Floats(kFLUTEntries), Floats(kFLUTEntries)};
    float matrix[16];
    float clip[3];
    // The matrix and clip values are outputs the call requires; only the three channel tables
    // enter the comparison.
    ASSERT_TRUE(DOZMatrix4x4Lutv3(matrix, channel[0].data(), channel[1].data(), channel[2].data(), kFLUTEntries,
                                  &clip[0], &clip[1], &clip[2], own));
    const Codes* tables[3] = {&t.red, &t.green, &t.blue};
    for (int k = 0; k < 3; ++k) {
        Codes expected(kFLUTEntries);
        for (std::int32_t h = 0; h < kFLUTEntries; ++h) {
            // Two lookups in a row: half code h to its 16-bit input, then that input to the look's
            // output, stored as a half.
            expected[h] = FloatToHalf(channel[k][input[h]]);
        }
        EXPECT_EQ(*tables[k], expected) << "channel " << k;
    }
    // The channels were given different lift, gamma and gain, so equal tables would mean that one
    // channel's settings were used for another.
    EXPECT_NE(t.red, t.green);
    EXPECT_NE(t.green, t.blue);

    // The tables hold output values 0..1 that rise with the linear value.
    float previous = -1.0f;
    // For codes 0 to 0x7BFF code order is value order, so this walks the non-negative finite
    // linear values upwards. Equal neighbours are allowed, since the output may level off.
    for (std::int32_t c = 0; c < 0x7C00; ++c) {
        const float v = HalfToFloat(t.red[c]);
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << c << " " << v;
        ASSERT_GE(v, previous) << c;
        previous = v;
    }
    // Rules out a constant table, which would pass the loop above.
    EXPECT_GT(HalfToFloat(t.red[FloatToHalf(1.0f)]), HalfToFloat(t.red[FloatToHalf(0.01f)]));

    // A further red lift shows in the red table only.
    DOZIPARAMS lifted = look;
    // Element 0 is the red lift; the other eight values stay the same, so green and blue must
    // match exactly.
    lifted.lgg[0] = 0.1f;
    HdrTables l;
    ASSERT_TRUE(l.Build(lifted, 800.0f, 3.0f, 0.0f));
    EXPECT_NE(l.red, t.red);
    EXPECT_EQ(l.green, t.green);
    EXPECT_EQ(l.blue, t.blue);
}

TEST(DOZIPHDRxTest, BiasOfOneLeavesTheHighlightTable) {
    DOZIPARAMS p = Look(GammaIntRec709, ColorIntRec709);
    HdrTables t;
    // At a bias of 1 the build still succeeds and makes the colour tables; only the highlight
    // table is left out, so a caller has to blend with that same bias.
    ASSERT_TRUE(t.Build(p, 800.0f, 2.0f, 1.0f));
    EXPECT_TRUE(Untouched(t.highlight));
    EXPECT_FALSE(Untouched(t.red));
}

}  // namespace
}  // namespace DUROVAV
