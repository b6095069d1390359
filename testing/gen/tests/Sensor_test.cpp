// Sensor model: filter-array sites, codes and black level, component planes and difference encoding, the
// white-balance cast, determinism and odd frame sizes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gen/Random.h"
#include "gen/Scene.h"
#include "gen/Sensor.h"
#include "gen/WhiteBalanceCast.h"

using namespace v3atest::gen;

namespace {

RgbImage FlatImage(int32_t w, int32_t h, Rgb c) {
    RgbImage img(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            float* p = img.Pixel(x, y);
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    return img;
}

SensorSettings Uncast(uint16_t black = 50) {
    SensorSettings s;
    s.blackLevel = black;
    s.whiteBalanceCast = false;
    return s;
}

bool SamePlanes(const ComponentPlanes& a, const ComponentPlanes& b) {
    for (int c = 0; c < kComponents; ++c)
        if (a.planes[size_t(c)].samples != b.planes[size_t(c)].samples) return false;
    return true;
}

struct FlatCase {
    Rgb scene;
    uint16_t black;
    uint16_t r, g, b;      // mosaic codes
    uint16_t rd, bd;       // component differences
};

TEST(GenSensor, FlatSceneCodesPerSiteAndComponent) {
    // code = sqrt(level * 4095) with level = black + v * (4095 - black) / 2, nearest; differences
    // (X - G)/2 + 2048, halves up.
    const FlatCase cases[] = {
        {{0.5f, 0.25f, 1.0f}, 256, 2231, 1736, 2985, 2296, 2673},
        {{0.0f, 0.0f, 0.0f}, 256, 1024, 1024, 1024, 2048, 2048},
        {{0.0f, 0.0f, 0.0f}, 50, 452, 452, 452, 2048, 2048},  // the cameras' black
        {{3.0f, 0.0f, 0.0f}, 256, 4095, 1024, 1024, 3584, 2048},
        {{0.0f, 2.0f, 0.0f}, 0, 0, 4095, 0, 1, 1},  // -2047.5 rounds up to -2047
        {{1.0f, 1.0f, 1.0f}, 0, 2896, 2896, 2896, 2048, 2048},
        {{-1.0f, 0.1f, 0.2f}, 128, 0, 1156, 1466, 1470, 2203},  // a level below 0 gives code 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scene " << c.scene.r << "," << c.scene.g << "," << c.scene.b
                                        << " black " << c.black);
        const BayerMosaic m = Expose(FlatImage(6, 4, c.scene), Uncast(c.black), 0);
        for (int32_t Y = 0; Y < 4; ++Y) {
            for (int32_t X = 0; X < 6; ++X) {
                const CfaColour colour = CfaColourAt(X, Y);
                const uint16_t want = colour == CfaColour::Red ? c.r : colour == CfaColour::Green ? c.g : c.b;
                ASSERT_EQ(m.sites.At(X, Y), want) << X << "," << Y;
            }
        }
        const ComponentPlanes p = SplitComponents(m);
        ASSERT_EQ(p.Width(), 3);
        ASSERT_EQ(p.Height(), 2);
        for (int32_t y = 0; y < 2; ++y) {
            for (int32_t x = 0; x < 3; ++x) {
                EXPECT_EQ(p.planes[kFirstGreen].At(x, y), c.g);
                EXPECT_EQ(p.planes[kSecondGreen].At(x, y), c.g);
                EXPECT_EQ(p.planes[kRedDifference].At(x, y), c.rd);
                EXPECT_EQ(p.planes[kBlueDifference].At(x, y), c.bd);
            }
        }
    }
}

// One white pixel on black at every site parity of quad (2, 1): only that site and its component light up.
TEST(GenSensor, EachSiteLandsInItsComponent) {
    const uint16_t lit = 2896;  // level 2047.5 (scene 1 of a clip point of 2, no black)
    struct Case {
        int32_t X, Y;
        Rgb light;
        int component;  // -1: nothing lights up
        CfaColour colour;
    };
    const Case cases[] = {
        {4, 2, {1, 1, 1}, kFirstGreen, CfaColour::Green},
        {5, 2, {1, 1, 1}, kRedDifference, CfaColour::Red},
        {4, 3, {1, 1, 1}, kBlueDifference, CfaColour::Blue},
        {5, 3, {1, 1, 1}, kSecondGreen, CfaColour::Green},
        {5, 2, {0, 1, 1}, -1, CfaColour::Red},     // a red site sees no green or blue
        {4, 3, {1, 1, 0}, -1, CfaColour::Blue},
        {4, 2, {1, 0, 1}, -1, CfaColour::Green},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "site " << c.X << "," << c.Y);
        EXPECT_EQ(CfaColourAt(c.X, c.Y), c.colour);
        RgbImage img = FlatImage(10, 6, {0, 0, 0});
        float* p = img.Pixel(c.X, c.Y);
        p[0] = c.light.r;
        p[1] = c.light.g;
        p[2] = c.light.b;
        const BayerMosaic m = Expose(img, Uncast(0), 0);
        for (int32_t Y = 0; Y < 6; ++Y)
            for (int32_t X = 0; X < 10; ++X)
                EXPECT_EQ(m.sites.At(X, Y), (c.component >= 0 && X == c.X && Y == c.Y) ? lit : 0) << X << "," << Y;
        const ComponentPlanes planes = SplitComponents(m);
        for (int comp = 0; comp < kComponents; ++comp) {
            const bool difference = comp == kRedDifference || comp == kBlueDifference;
            for (int32_t y = 0; y < 3; ++y) {
                for (int32_t x = 0; x < 5; ++x) {
                    const bool here = comp == c.component && x == 2 && y == 1;
                    uint16_t want = difference ? 2048 : 0;
                    if (here) want = difference ? 2048 + lit / 2 : lit;
                    // A lit green also shifts both differences of its quad by -G/4.
                    if (difference && c.component >= 0 && !here && x == 2 && y == 1 &&
                        (c.component == kFirstGreen || c.component == kSecondGreen))
                        want = 2048 - lit / 4;
                    EXPECT_EQ(planes.planes[size_t(comp)].At(x, y), want) << "component " << comp << " " << x << "," << y;
                }
            }
        }
    }
}

TEST(GenSensor, DifferencesDecodeBackWithinOneCode) {
    uint64_t h = 77;
    for (int i = 0; i < 20000; ++i) {
        h = SplitMix64(h);
        const uint16_t g1 = uint16_t(h & 0xFFF), g2 = uint16_t((h >> 12) & 0xFFF), x = uint16_t((h >> 24) & 0xFFF);
        const uint16_t d = EncodeDifference(x, g1, g2);
        ASSERT_LE(d, kMaxCode);
        const double g = 0.5 * (g1 + g2);
        const double wanted = (x - g) / 2 + 2048;
        if (wanted < 0.5 || wanted > 4094.5) continue;  // clamped
        const double back = g + 2.0 * (double(d) - 2048.0);
        ASSERT_LE(std::abs(back - x), 1.0) << g1 << " " << g2 << " " << x;
    }
    // Halves round up.
    EXPECT_EQ(EncodeDifference(1001, 1000, 1000), 2049);  // +0.5
    EXPECT_EQ(EncodeDifference(999, 1000, 1000), 2048);   // -0.5
    EXPECT_EQ(EncodeDifference(4095, 0, 0), 4095);
    EXPECT_EQ(EncodeDifference(0, 4095, 4095), 1);  // -2047.5 rounds up
}

TEST(GenSensor, PlanesStayInRangeAndAreDeterministic) {
    const Scene scene({258, 146, SceneKind::Composite, 4});
    const RgbImage img = scene.Render(0);
    for (uint16_t black : {0, 256, 1024, 4095}) {
        SensorSettings s;
        s.blackLevel = black;
        s.kelvin = 3200;
        s.tint = 12;
        s.readNoise = 40.0f;
        s.seed = 99;
        const ComponentPlanes a = SplitComponents(Expose(img, s, 7));
        for (const Plane& p : a.planes) {
            ASSERT_EQ(p.width, 129);
            ASSERT_EQ(p.height, 73);
            ASSERT_EQ(p.stride, 129);
            for (uint16_t v : p.samples) ASSERT_LE(v, kMaxCode);
        }
        EXPECT_TRUE(SamePlanes(a, SplitComponents(Expose(img, s, 7))));
        EXPECT_FALSE(SamePlanes(a, SplitComponents(Expose(img, s, 8))));  // new frame, new noise
        SensorSettings reseeded = s;
        reseeded.seed = 100;
        EXPECT_FALSE(SamePlanes(a, SplitComponents(Expose(img, reseeded, 7))));
    }
    // Without read noise a still scene gives the same planes on every frame.
    SensorSettings quiet;
    EXPECT_TRUE(SamePlanes(SplitComponents(Expose(img, quiet, 1)), SplitComponents(Expose(img, quiet, 2))));
}

// The noise is that of the linear level: squared back, the codes have the level's mean and RMS.
TEST(GenSensor, ReadNoiseHasItsRms) {
    SensorSettings s = Uncast(1000);
    s.readNoise = 20.0f;
    const BayerMosaic m = Expose(FlatImage(200, 200, {0.5f, 0.5f, 0.5f}), s, 3);
    const double expected = 1000 + 0.25 * 3095;
    double sum = 0, sum2 = 0;
    for (uint16_t v : m.sites.samples) {
        const double level = double(v) * double(v) / 4095.0;
        sum += level;
        sum2 += (level - expected) * (level - expected);
    }
    const double n = double(m.sites.samples.size());
    EXPECT_NEAR(sum / n, expected, 0.5);
    EXPECT_NEAR(std::sqrt(sum2 / n), 20.0, 0.5);
}

TEST(GenSensor, OddFramesRoundUpAndRepeatTheLastColumnAndRow) {
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {3, 5}, {17, 9}, {4, 7}, {2049, 1081}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        // A ramp across and down, so that every column and row differs.
        RgbImage img(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                float* p = img.Pixel(x, y);
                p[0] = p[1] = p[2] = float(x + 2 * y + 1) / float(w + 2 * h + 2);
            }
        const BayerMosaic m = Expose(img, Uncast(), 0);
        const ComponentPlanes planes = SplitComponents(m);
        EXPECT_EQ(planes.Width(), (w + 1) / 2);
        EXPECT_EQ(planes.Height(), (h + 1) / 2);
        EXPECT_EQ(m.width, w);
        EXPECT_EQ(m.height, h);
        // The padded sites image the nearest frame pixel: with a neutral ramp they equal that pixel's site.
        if (w % 2) {
            for (int32_t Y = 0; Y < h; ++Y) EXPECT_EQ(m.sites.At(w, Y), m.sites.At(w - 1, Y)) << Y;
        }
        if (h % 2) {
            for (int32_t X = 0; X < w; ++X) EXPECT_EQ(m.sites.At(X, h), m.sites.At(X, h - 1)) << X;
        }
    }
}

TEST(GenWhiteBalance, LocusAndTint) {
    const Chromaticity a = PlanckianLocus(2856);  // illuminant A
    EXPECT_NEAR(a.x, 0.4476, 0.002);
    EXPECT_NEAR(a.y, 0.4074, 0.002);
    const Chromaticity d = PlanckianLocus(6504);
    EXPECT_NEAR(d.x, 0.3135, 0.002);
    EXPECT_NEAR(d.y, 0.3237, 0.002);

    // Tint moves the white point by tint/1000 in (u, v), positive below the locus.
    auto uv = [](Chromaticity c) {
        const double den = -2 * c.x + 12 * c.y + 3;
        return std::pair{4 * c.x / den, 6 * c.y / den};
    };
    for (double kelvin : {2000.0, 3200.0, 5600.0, 12000.0}) {
        const auto [u0, v0] = uv(LightWhitePoint(kelvin, 0));
        const auto [u1, v1] = uv(LightWhitePoint(kelvin, 10));
        const auto [u2, v2] = uv(LightWhitePoint(kelvin, -10));
        EXPECT_NEAR(std::hypot(u1 - u0, v1 - v0), 0.01, 1e-9) << kelvin;
        EXPECT_LT(v1, v0);
        EXPECT_GT(v2, v0);
    }
}

TEST(GenWhiteBalance, GainsFollowTheLight) {
    struct Case {
        float kelvin, tint;
        float rLo, rHi, bLo, bHi;
    };
    const Case cases[] = {
        {3200, 0, 1.6f, 2.2f, 0.25f, 0.5f},   // tungsten: strong red, weak blue
        {6504, 0, 0.95f, 1.1f, 0.95f, 1.1f},  // near the camera's D65 balance (the locus passes just below D65)
        {10000, 0, 0.6f, 0.9f, 1.2f, 1.6f},    // shade: blue
        {1000, 0, 2.0f, 6.0f, kMinCastGain, 0.2f},  // clamped to 1,667 K
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kelvin << " K tint " << c.tint);
        const Rgb g = WhiteBalanceCast(c.kelvin, c.tint);
        EXPECT_EQ(g.g, 1.0f);
        EXPECT_GE(g.r, c.rLo);
        EXPECT_LE(g.r, c.rHi);
        EXPECT_GE(g.b, c.bLo);
        EXPECT_LE(g.b, c.bHi);
    }
    float previousR = 1e9f, previousB = 0.0f;
    for (float k = 2000; k <= 20000; k += 500) {
        const Rgb g = WhiteBalanceCast(k, 0);
        EXPECT_LT(g.r, previousR) << k;
        EXPECT_GT(g.b, previousB) << k;
        previousR = g.r;
        previousB = g.b;
        // Magenta tint takes green away: red and blue gain relative to green.
        const Rgb magenta = WhiteBalanceCast(k, 20);
        const Rgb green = WhiteBalanceCast(k, -20);
        EXPECT_GT(magenta.r, g.r);
        EXPECT_GT(magenta.b, g.b);
        EXPECT_LT(green.r, g.r);
        EXPECT_LT(green.b, g.b);
    }
}

TEST(GenWhiteBalance, SensorAppliesTheCast) {
    SensorSettings s = Uncast(256);
    s.whiteBalanceCast = true;
    s.kelvin = 3200;
    const Rgb gains = SensorGains(s);
    const BayerMosaic m = Expose(FlatImage(4, 4, {0.4f, 0.4f, 0.4f}), s, 0);
    const double scale = 3839.0 / 2.0;
    auto code = [](double level) { return std::sqrt(level * 4095.0); };
    EXPECT_NEAR(m.sites.At(1, 0), code(256 + 0.4 * gains.r * scale), 0.5 + 1e-3);  // red site
    EXPECT_NEAR(m.sites.At(0, 0), code(256 + 0.4 * scale), 0.5 + 1e-3);            // green
    EXPECT_NEAR(m.sites.At(0, 1), code(256 + 0.4 * gains.b * scale), 0.5 + 1e-3);  // blue
    EXPECT_GT(m.sites.At(1, 0), m.sites.At(0, 0));
    EXPECT_LT(m.sites.At(0, 1), m.sites.At(0, 0));

    s.whiteBalanceCast = false;
    EXPECT_EQ(SensorGains(s), (Rgb{1.0f, 1.0f, 1.0f}));
}

}  // namespace
