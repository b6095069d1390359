/*
 * Fixes the memory layout and defaults of the public look record, and the way CheckBounds repairs
 * values outside their limits. Most tests start from a default record, change one thing, call
 * CheckBounds and compare the result, which works because the defaults themselves pass through it
 * unchanged. Numbers are clamped, ISO is snapped to a list and a disordered curve is replaced as a
 * whole, while enumeration codes are left as they are. The closing tests cover the choice of
 * colour version and the agreement between the value maps and their labels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "D3UZIRImageProcessing.h"
#include "color/ColorVersion.h"

using D3UZIR::ImageProcessingLimits;
using D3UZIR::ImageProcessingSettings;
using D3UZIR::UserCurve;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr UserCurve kIdentity = {0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1};

// Compares bits and not values, so a changed sign of zero would count as a difference.
bool SameBytes(const ImageProcessingSettings& a, const ImageProcessingSettings& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

bool SameCurve(const UserCurve& a, const UserCurve& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// Views the record as consecutive 32-bit words, so word 11 starts at byte 44. This relies on
// four-byte fields with no gaps between them.
const float* Words(const ImageProcessingSettings& s) { return reinterpret_cast<const float*>(&s); }

}  // namespace

// Checks by position and not by name: moving, inserting or resizing a field breaks this test even
// if each default stays the same.
TEST(LookRecord, DefaultsWordByWord) {
    ImageProcessingSettings s;
    const int32_t* w = reinterpret_cast<const int32_t*>(&s);
    EXPECT_EQ(w[0], 2);
    EXPECT_EQ(Words(s)[1], 5600.0f);
    for (int i : {2, 3, 8, 9, 10, 30, 31}) EXPECT_EQ(Words(s)[i], 0.0f) << "word " << i;
    for (int i : {4, 5, 6, 7}) EXPECT_EQ(Words(s)[i], 1.0f) << "word " << i;
    EXPECT_EQ(w[11], 320);
    EXPECT_EQ(w[12], 10);
    EXPECT_EQ(w[13], 6);
    EXPECT_EQ(w[14], 95);
    EXPECT_EQ(w[15], 685);
    EXPECT_EQ(Words(s)[16], 0.6f);
    EXPECT_EQ(w[27], 2);
    EXPECT_EQ(w[28], 0);
    EXPECT_EQ(w[29], 0);
    for (const UserCurve* c : {&s.LumaCurve, &s.RedCurve, &s.GreenCurve, &s.BlueCurve}) {
        EXPECT_TRUE(SameCurve(*c, kIdentity));
    }
    // Three lift, gamma, gain triples in a row, each neutral at 0, 1, 1.
    for (int i = 62; i < 71; i += 3) {
        EXPECT_EQ(Words(s)[i], 0.0f);
        EXPECT_EQ(Words(s)[i + 1], 1.0f);
        EXPECT_EQ(Words(s)[i + 2], 1.0f);
    }
}

// If a default lay outside its own limits, merely checking an untouched record would change the
// look.
TEST(LookRecord, DefaultPassesCheckBoundsUnchanged) {
    ImageProcessingSettings s;
    ImageProcessingSettings before = s;
    s.CheckBounds();
    EXPECT_TRUE(SameBytes(s, before));
}

struct FloatBoundCase {
    const char* name;
    // A pointer to member lets a single loop drive a different field in each case.
    float ImageProcessingSettings::*field;
    float in;
    float expected;
};

TEST(LookRecord, CheckBoundsClampsFloatWords) {
    // NaN has to land on the lower limit, 1700 for Kelvin and 0 for a gain. It fails each ordered
    // comparison, so a clamp that only tests for "below" and "above" would let it through.
    // Infinities go to the limit on their side, and values exactly on a limit stay.
    const FloatBoundCase cases[] = {
        {"kelvin NaN", &ImageProcessingSettings::Kelvin, kNaN, 1700},
        {"kelvin high", &ImageProcessingSettings::Kelvin, 150000, 100000},
        {"kelvin -inf", &ImageProcessingSettings::Kelvin, -INFINITY, 1700},
        {"tint at min stays", &ImageProcessingSettings::Tint, -100, -100},
        {"tint at max stays", &ImageProcessingSettings::Tint, 100, 100},
        {"tint high", &ImageProcessingSettings::Tint, 100.5f, 100},
        {"exposure low", &ImageProcessingSettings::ExposureCompensation, -8, -7},
        {"exposure +inf", &ImageProcessingSettings::ExposureCompensation, INFINITY, 7},
        {"gain red high", &ImageProcessingSettings::GainRed, 11, 10},
        {"gain green negative", &ImageProcessingSettings::GainGreen, -1, 0},
        {"gain blue NaN", &ImageProcessingSettings::GainBlue, kNaN, 0},
        {"saturation high", &ImageProcessingSettings::Saturation, 5, 4},
        {"contrast low", &ImageProcessingSettings::Contrast, -2, -1},
        {"brightness high", &ImageProcessingSettings::Brightness, 11, 10},
        {"drx high", &ImageProcessingSettings::DRX, 1.5f, 1},
        {"pdlog gamma high", &ImageProcessingSettings::CustomPDLogGamma, 3, 2.2f},
        {"pdlog gamma NaN", &ImageProcessingSettings::CustomPDLogGamma, kNaN, 0},
        {"shadow low", &ImageProcessingSettings::Shadow, -3, -2},
        {"flut high", &ImageProcessingSettings::FLUT, 9, 8},
        {"flut inside", &ImageProcessingSettings::FLUT, -7.5f, -7.5f},
    };
    for (const auto& c : cases) {
        ImageProcessingSettings s;
        s.*c.field = c.in;
        s.CheckBounds();
        EXPECT_EQ(s.*c.field, c.expected) << c.name;
    }
}

// The limits reached here are -1 for lift, 0 to 4 for gamma and 0 to 2 for gain; NaN again takes
// the lower one, and the blue triple lies inside and is kept.
TEST(LookRecord, CheckBoundsClampsLiftGammaGain) {
    ImageProcessingSettings s;
    s.LggRed = {-2, 5, 3};
    s.LggGreen = {kNaN, kNaN, kNaN};
    s.LggBlue = {0.5f, 2, 1.5f};
    s.CheckBounds();
    EXPECT_EQ(s.LggRed.Lift, -1);
    EXPECT_EQ(s.LggRed.Gamma, 4);
    EXPECT_EQ(s.LggRed.Gain, 2);
    EXPECT_EQ(s.LggGreen.Lift, -1);
    EXPECT_EQ(s.LggGreen.Gamma, 0);
    EXPECT_EQ(s.LggGreen.Gain, 0);
    EXPECT_EQ(s.LggBlue.Lift, 0.5f);
    EXPECT_EQ(s.LggBlue.Gamma, 2);
    EXPECT_EQ(s.LggBlue.Gain, 1.5f);
}

// Black is held to 0..511 and white to 512..1023, so black stays below white whatever comes in.
// Being unsigned, a stored -1 reads as 4294967295 and therefore clamps to 511, not to 0.
TEST(LookRecord, CheckBoundsClampsPDlogPointsAsUnsigned) {
    struct Case {
        uint32_t black, white, expectedBlack, expectedWhite;
    } cases[] = {
        {600, 685, 511, 685}, {95, 100, 95, 512},
        {95, 2000, 95, 1023}, {static_cast<uint32_t>(-1), 512, 511, 512},  // -1 written through a signed view
        {0, 1023, 0, 1023},   {511, 0, 511, 512},
    };
    for (const auto& c : cases) {
        ImageProcessingSettings s;
        s.CustomPDLogBlackPoint = c.black;
        s.CustomPDLogWhitePoint = c.white;
        s.CheckBounds();
        EXPECT_EQ(s.CustomPDLogBlackPoint, c.expectedBlack) << c.black;
        EXPECT_EQ(s.CustomPDLogWhitePoint, c.expectedWhite) << c.white;
    }
}

// ISO moves to the nearest list entry, and a tie goes to the lower one: 9600 is 3200 away from
// both 6400 and 12800 and becomes 6400, while 9601 becomes 12800. The extreme inputs matter
// because 50 minus the smallest int32_t does not fit in 32 bits, so the distance needs a wider
// type.
TEST(LookRecord, CheckBoundsSnapsISO) {
    struct Case {
        int32_t in, expected;
    } cases[] = {
        {360, 320},  // tie between 320 and 400: the lower wins
        {330, 320},
        {380, 400},
        {800, 800},
        {0, 50},
        {-5, 50},
        {100000, 12800},
        {65, 50},      // tie between 50 and 80
        {9600, 6400},  // tie between 6400 and 12800
        {9601, 12800},
        {std::numeric_limits<int32_t>::min(), 50},
        {std::numeric_limits<int32_t>::min() + 1, 50},
        {std::numeric_limits<int32_t>::max(), 12800},
    };
    for (const auto& c : cases) {
        ImageProcessingSettings s;
        s.ISO = c.in;
        s.CheckBounds();
        EXPECT_EQ(s.ISO, c.expected) << c.in;
    }
    // Each list entry must map to itself, or checking a record twice could move its ISO.
    for (int32_t entry : ImageProcessingLimits::ISOList) {
        ImageProcessingSettings s;
        s.ISO = entry;
        s.CheckBounds();
        EXPECT_EQ(s.ISO, entry);
    }
}

// Clamping to 0..1 comes first and the order test second. An x of 1.5 becomes 1, equals the last
// x, and so resets the curve, because x must strictly increase. The y values are free to fall, as
// from 0.9 to 0.2 in the first case. A reset replaces all ten words with the diagonal.
TEST(LookRecord, CheckBoundsClampsAndResetsCurves) {
    struct Case {
        const char* name;
        UserCurve in;
        UserCurve expected;
    } cases[] = {
        {"ordered stays",
         {0, 0.1f, 0.2f, 0.9f, 0.4f, 0.2f, 0.6f, 0.7f, 0.9f, 1},
         {0, 0.1f, 0.2f, 0.9f, 0.4f, 0.2f, 0.6f, 0.7f, 0.9f, 1}},
        {"toe x equals mid x", {0, 0.3f, 0.5f, 0.4f, 0.5f, 0.6f, 0.75f, 0.8f, 1, 0.9f}, kIdentity},
        {"word above 1 clamped",
         {0, 0, 0.25f, 1.5f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1},
         {0, 0, 0.25f, 1, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1}},
        {"x clamped to 1 then unordered", {0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 1.5f, 0.75f, 1, 1}, kIdentity},
        {"negative and NaN words clamp to 0",
         {-1, kNaN, 0.25f, -0.5f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1},
         {0, 0, 0.25f, 0, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1}},
        {"NaN x becomes 0 and breaks order", {0, 0, kNaN, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1}, kIdentity},
    };
    for (const auto& c : cases) {
        ImageProcessingSettings s;
        s.LumaCurve = c.in;
        s.CheckBounds();
        EXPECT_TRUE(SameCurve(s.LumaCurve, c.expected)) << c.name;
        // Damage to the luma curve must not spill over into its neighbours.
        EXPECT_TRUE(SameCurve(s.RedCurve, kIdentity)) << c.name;
    }
    // Each curve is judged on its own.
    ImageProcessingSettings s;
    const UserCurve custom = {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
    s.RedCurve = custom;
    s.GreenCurve = custom;
    s.BlueCurve = custom;
    // Puts the middle x below the preceding 0.2, so green alone loses its shape.
    s.GreenCurve.MidX = 0.1f;
    s.CheckBounds();
    EXPECT_TRUE(SameCurve(s.RedCurve, custom));
    EXPECT_TRUE(SameCurve(s.GreenCurve, kIdentity));
    EXPECT_TRUE(SameCurve(s.BlueCurve, custom));
}

// Unknown codes survive, so code that reads a checked record still has to cope with values outside
// the enumerations.
TEST(LookRecord, CheckBoundsLeavesCodesAlone) {
    ImageProcessingSettings s;
    s.ColorVersion = static_cast<D3UZIR::ColorVersion>(7);
    s.GammaCurve = static_cast<D3UZIR::ImageGammaCurve>(42);
    s.ColorSpace = static_cast<D3UZIR::ImageColorSpace>(-1);
    s.Detail = 99;
    s.OLPFCompensation = -3;
    s.Denoise = 1000;
    s.CheckBounds();
    EXPECT_EQ(s.ColorVersion, 7);
    EXPECT_EQ(s.GammaCurve, 42);
    EXPECT_EQ(s.ColorSpace, -1);
    EXPECT_EQ(s.Detail, 99);
    EXPECT_EQ(s.OLPFCompensation, -3);
    EXPECT_EQ(s.Denoise, 1000);
}

// For the SDK rule, a request of 1 adopts the clip's version, or 2 when the clip has 0; a request
// of 0 on a clip of 0 stays 0, and the other cases give 3. The clip rule takes the larger of the
// two numbers, capped at 3: 2 and 5 give 3, -5 and -10 give -5.
TEST(LookRecord, ColourVersionRule) {
    struct Case {
        int32_t requested, clip, expected;
        bool sdk;
    } cases[] = {
        {1, 3, 3, true},  {1, 2, 2, true},  {2, 2, 3, true},      {5, 2, 3, true},  {1, 0, 2, true},  {0, 0, 0, true},
        {0, 2, 3, true},  {2, 0, 3, true},  {-1, 2, 3, true},     {4, 0, 3, false}, {2, 3, 3, false}, {2, 2, 2, false},
        {3, 0, 3, false}, {0, 0, 0, false}, {-5, -10, -5, false}, {2, 5, 3, false},
    };
    for (const auto& c : cases) {
        const int32_t got = c.sdk ? D3UZIR::ConformVersionSDK(static_cast<D3UZIR::ColorVersion>(c.requested), c.clip)
                                  : DUROVAV::ConformVersionClip(c.requested, c.clip);
        EXPECT_EQ(got, c.expected) << (c.sdk ? "SDK " : "Clip ") << c.requested << ", " << c.clip;
    }
}

TEST(LookRecord, LimitsListsPairMapsWithLabels) {
    using L = ImageProcessingLimits;
    // Indexed by enumeration value, whereas labels and maps are indexed by list position. Value 6
    // has no label, so a map that offered it would fail against the null entry.
    const char* gammaByValue[11] = {"Linear", "Rec.709",  "ZERidaru", "DOZuru",     "PDlog 685", "PDlog 985",
                                    nullptr,  "DEDerove", "sRGB",     "DOZuruFilm", "DEDerove2"};
    for (int i = 0; i < L::GammaCurveCount; ++i) {
        EXPECT_STREQ(L::GammaCurveLabels[i], gammaByValue[L::GammaCurveMap[i]]);
    }
    const char* colourByValue[7] = {"CameraRGB", "Rec.709",      "ZERidaru", "ZERidoza",
                                    "sRGB",      "Corvane 1998", "ZERidoza2"};
    for (int i = 0; i < L::ColorSpaceCount; ++i) {
        EXPECT_STREQ(L::ColorSpaceLabels[i], colourByValue[L::ColorSpaceMap[i]]);
    }
    // The first list position holds the default, so reordering a list must keep that entry in
    // front.
    EXPECT_EQ(L::GammaCurveMap[0], L::GammaCurveDefault);
    EXPECT_EQ(L::ColorSpaceMap[0], L::ColorSpaceDefault);
    // Strictly ascending also rules out duplicates in the ISO list.
    for (int i = 1; i < L::ISOCount; ++i) EXPECT_LT(L::ISOList[i - 1], L::ISOList[i]);
}
