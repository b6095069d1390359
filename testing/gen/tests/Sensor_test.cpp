// Sensor model: filter-array sites, codes and black level, component planes and difference encoding, the
// camera's response to the light (against the readers' colour science), determinism and odd frame sizes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "color/CameraMatrix.h"
#include "color/WhiteBalance.h"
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
    uint16_t r, g, b;  // mosaic codes
    uint16_t rd, bd;   // component differences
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
        {{-1.0f, 0.1f, 0.2f}, 128, 724, 1156, 1466, 1832, 2203},  // light below 0 records as black
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scene " << c.scene.r << "," << c.scene.g << "," << c.scene.b << " black "
                                        << c.black);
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
        {5, 2, {0, 1, 1}, -1, CfaColour::Red},  // a red site sees no green or blue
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
                    EXPECT_EQ(planes.planes[size_t(comp)].At(x, y), want)
                        << "component " << comp << " " << x << "," << y;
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

// Cameras of every calibration: sensor codes 0 to 7 of colour science 3, and the legacy science's two kinds of
// sensor (code 0 and the others).
std::vector<CameraScience> Cameras() {
    std::vector<CameraScience> cameras;
    for (int32_t sensor = 0; sensor < 8; ++sensor) cameras.push_back({sensor, kScience3});
    cameras.push_back({0, kLegacyScience});
    cameras.push_back({1, kLegacyScience});
    return cameras;
}

struct Light {
    float kelvin, tint;
};
const Light kLights[] = {{2000, 0},  {3200, 0},  {3200, -15},  {4300, 3}, {5600, 0},
                         {5600, 20}, {7000, 10}, {10000, -20}, {20000, 0}};

std::string Describe(const CameraScience& c, const Light& light) {
    return "sensor " + std::to_string(c.sensorCode) + " science " + std::to_string(c.colorVersion) + " at " +
           std::to_string(int(light.kelvin)) + " K tint " + std::to_string(int(light.tint));
}

// The camera's own look (its white balance, saturation 1, no exposure or gains, Rec. 709) renders what the
// sensor records as the scene itself: the look's camera matrix undoes the response, colours and greys alike.
TEST(GenCamera, TheCameraLookRendersTheScene) {
    for (const CameraScience& camera : Cameras()) {
        for (const Light& light : kLights) {
            SCOPED_TRACE(Describe(camera, light));
            const CameraResponse response = CameraResponseUnder(camera, light.kelvin, light.tint);
            float look[9];
            DUROVAV::completeMatrix5(look, nullptr, light.kelvin, light.tint, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 3, 0,
                                     camera.sensorCode, camera.colorVersion);
            for (size_t r = 0; r < 3; ++r) {
                for (size_t c = 0; c < 3; ++c) {
                    double v = 0.0;
                    for (size_t i = 0; i < 3; ++i) v += double(look[3 * r + i]) * response.m[3 * i + c];
                    EXPECT_NEAR(v, r == c ? 1.0 : 0.0, 2e-3) << "row " << r << " column " << c;
                }
            }
        }
    }
}

// The picker turns the camera white back into the light, within its own precision (its three refinements and
// narrower dead zone).
TEST(GenCamera, ThePickerAnswersTheLight) {
    for (const CameraScience& camera : Cameras()) {
        for (const Light& light : kLights) {
            SCOPED_TRACE(Describe(camera, light));
            const Rgb white = WhiteBalanceCast(camera, light.kelvin, light.tint);
            float kelvin = 0.0f, tint = 0.0f;
            DUROVAV::WBPicker(1000.0f * white.r, 1000.0f * white.g, 1000.0f * white.b, &kelvin, &tint,
                              camera.sensorCode, camera.colorVersion);
            EXPECT_NEAR(1e6 / kelvin, 1e6 / light.kelvin, 2.0) << kelvin << " K";
            EXPECT_NEAR(tint, light.tint, 0.5);
        }
    }
}

// Warmer lights give a camera white of more red against blue; a magenta tint (positive) takes green away from
// both, a green tint adds it.
TEST(GenCamera, TheCameraWhiteFollowsTheLight) {
    for (const CameraScience& camera : Cameras()) {
        SCOPED_TRACE(Describe(camera, {0, 0}));
        float previous = 1e9f;
        for (float kelvin = 2000; kelvin <= 20000; kelvin += 250) {
            const Rgb white = WhiteBalanceCast(camera, kelvin, 0);
            EXPECT_NEAR(white.g, 1.0f, 1e-6f) << kelvin;
            EXPECT_LT(white.r / white.b, previous) << kelvin;
            previous = white.r / white.b;
            const Rgb magenta = WhiteBalanceCast(camera, kelvin, 20);
            const Rgb green = WhiteBalanceCast(camera, kelvin, -20);
            EXPECT_GT(magenta.r, white.r) << kelvin;
            EXPECT_GT(magenta.b, white.b) << kelvin;
            EXPECT_LT(green.r, white.r) << kelvin;
            EXPECT_LT(green.b, white.b) << kelvin;
        }
    }
}

// Each site records its channel of the camera's raw response; light the response puts below 0 records as
// black; with the cast off the sensor records the scene as it is.
TEST(GenCamera, TheSensorRecordsTheResponse) {
    SensorSettings s = Uncast(256);
    s.whiteBalanceCast = true;
    s.kelvin = 3200;
    const double scale = 3839.0 / 2.0;
    auto code = [](double level) { return std::sqrt(level * 4095.0); };
    const Rgb colour{0.4f, 0.2f, 0.1f};
    const Rgb raw = SensorResponse(s).Apply(colour);
    const BayerMosaic m = Expose(FlatImage(4, 4, colour), s, 0);
    EXPECT_NEAR(m.sites.At(1, 0), code(256 + raw.r * scale), 0.5 + 1e-3);  // red site
    EXPECT_NEAR(m.sites.At(0, 0), code(256 + raw.g * scale), 0.5 + 1e-3);  // green
    EXPECT_NEAR(m.sites.At(0, 1), code(256 + raw.b * scale), 0.5 + 1e-3);  // blue
    EXPECT_NEAR(m.sites.At(1, 1), code(256 + raw.g * scale), 0.5 + 1e-3);

    // A grey under a tungsten light: red above green, blue below, as the camera white says.
    const Rgb white = SensorGains(s);
    EXPECT_EQ(white.g, 1.0f);
    EXPECT_GT(white.r, 1.0f);
    EXPECT_LT(white.b, 0.6f);
    const BayerMosaic grey = Expose(FlatImage(4, 4, {0.4f, 0.4f, 0.4f}), s, 0);
    EXPECT_NEAR(grey.sites.At(1, 0), code(256 + 0.4 * white.r * scale), 0.5 + 1e-3);
    EXPECT_NEAR(grey.sites.At(0, 0), code(256 + 0.4 * scale), 0.5 + 1e-3);
    EXPECT_NEAR(grey.sites.At(0, 1), code(256 + 0.4 * white.b * scale), 0.5 + 1e-3);

    // A pure blue under a blue sky: the camera's red channel would go below 0.
    s.kelvin = 10000;
    const Rgb blue{0.0f, 0.0f, 1.0f};
    ASSERT_LT(SensorResponse(s).Apply(blue).r, 0.0f);
    const BayerMosaic sky = Expose(FlatImage(4, 4, blue), s, 0);
    EXPECT_EQ(sky.sites.At(1, 0), 1024);  // black: sqrt(256 x 4095)
    EXPECT_GT(sky.sites.At(0, 1), 1024);

    s.whiteBalanceCast = false;
    EXPECT_EQ(SensorGains(s), (Rgb{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(SensorResponse(s).m, (CameraResponse{}.m));
}

}  // namespace
