// Synthetic scenes: reference colours, uniform patches, determinism, the moving element and frame sizes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <tuple>

#include "gen/Scene.h"

using namespace v3atest::gen;

namespace {

// Compares bits, not numbers, so even 0.0 and -0.0 count as different. The sizes are tested first,
// which keeps memcmp inside both buffers.
bool SameBytes(const RgbImage& a, const RgbImage& b) {
    return a.width == b.width && a.height == b.height && a.rgb.size() == b.rgb.size() &&
           std::memcmp(a.rgb.data(), b.rgb.data(), a.rgb.size() * sizeof(float)) == 0;
}

// Bitwise comparison of the three channels at one position; x and y must lie inside both images.
bool SamePixel(const RgbImage& a, const RgbImage& b, int32_t x, int32_t y) {
    return std::memcmp(a.Pixel(x, y), b.Pixel(x, y), 3 * sizeof(float)) == 0;
}

TEST(GenChart, SrgbTransferAndPublishedValues) {
    EXPECT_EQ(SrgbToLinear(0.0f), 0.0f);
    EXPECT_NEAR(SrgbToLinear(1.0f), 1.0f, 1e-6f);
    // 0.04045 is where the curve's straight part meets its power part: 0.04045 / 12.92 =
    // 0.0031308. A wrong constant in either part shows up here.
    EXPECT_NEAR(SrgbToLinear(0.04045f), 0.0031308f, 1e-6f);
    EXPECT_NEAR(SrgbToLinear(0.5f), 0.2140411f, 1e-6f);
    // The round trip touches both parts of the curve: 0.01 lies on the straight one, 0.2 and above
    // on the power one.
    for (float v : {0.0f, 0.01f, 0.2f, 0.5f, 0.9f, 1.0f}) EXPECT_NEAR(LinearToSrgb(SrgbToLinear(v)), v, 1e-6f);

    struct Case {
        int index;
        const char* name;
        float r, g, b;
    };
    const Case cases[] = {
        {0, "dark skin", 0.1714411f, 0.0843762f, 0.0578054f},
        {14, "red", 0.4286904f, 0.0368895f, 0.0451862f},
        {18, "white", 0.8962694f, 0.8962694f, 0.8879231f},
        {23, "black", 0.0343398f, 0.0343398f, 0.0343398f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(ChartColours()[size_t(c.index)].name, c.name);
        const Rgb v = ChartLinear(c.index);
        EXPECT_NEAR(v.r, c.r, 1e-5f);
        EXPECT_NEAR(v.g, c.g, 1e-5f);
        EXPECT_NEAR(v.b, c.b, 1e-5f);
    }
    // A set drops duplicates, so its size equals the patch count just when no two patches share a
    // colour.
    std::set<std::tuple<int, int, int>> distinct;
    for (const auto& c : ChartColours()) distinct.insert({c.r, c.g, c.b});
    EXPECT_EQ(distinct.size(), size_t(kChartPatches));
    // The bottom row is neutral and falls from white to black.
    for (int i = 19; i < 24; ++i) EXPECT_LT(ChartLinear(i).g, ChartLinear(i - 1).g);
}

// The steps from 1 on are powers of two, which floats hold exactly, so exact equality is right.
// Ten doublings lead from 1/1024 to 1.0. Step 0 is true black and stands outside the doubling,
// which is why the loop starts at 2.
TEST(GenChart, WedgeRunsFromBlackToWhiteInStops) {
    EXPECT_EQ(WedgeValue(0), 0.0f);
    EXPECT_EQ(WedgeValue(1), 1.0f / 1024.0f);
    EXPECT_EQ(WedgeValue(kWedgeSteps - 1), 1.0f);
    for (int s = 2; s < kWedgeSteps; ++s) EXPECT_EQ(WedgeValue(s), 2.0f * WedgeValue(s - 1));
}

TEST(GenScene, CompositePatchesAreUniformAndDisjoint) {
    // The second size is odd in both directions, so patch edges do not fall on whole pixels before
    // rounding.
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{641, 359}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        const Scene scene({w, h, SceneKind::Composite, 7});
        const RgbImage img = scene.Render(0);
        // The list holds the chart patches, then the wedge steps, then one more. The index checks
        // at the end of the test rely on this order.
        ASSERT_EQ(scene.Patches().size(), size_t(kChartPatches + kWedgeSteps + 1));
        for (size_t i = 0; i < scene.Patches().size(); ++i) {
            const Patch& p = scene.Patches()[i];
            SCOPED_TRACE(p.name);
            ASSERT_FALSE(p.rect.Empty());
            ASSERT_GE(p.rect.x0, 0);
            ASSERT_LE(p.rect.x1, w);
            ASSERT_LE(p.rect.y1, h);
            // Rectangles are half-open, so x1 and y1 are not part of the patch. Each pixel must
            // equal the listed colour exactly, edges included, which rules out blending with the
            // surroundings.
            for (int32_t y = p.rect.y0; y < p.rect.y1; ++y) {
                for (int32_t x = p.rect.x0; x < p.rect.x1; ++x) {
                    const float* px = img.Pixel(x, y);
                    ASSERT_EQ(px[0], p.colour.r);
                    ASSERT_EQ(px[1], p.colour.g);
                    ASSERT_EQ(px[2], p.colour.b);
                }
            }
            for (size_t j = i + 1; j < scene.Patches().size(); ++j) {
                const Rect& a = p.rect;
                const Rect& b = scene.Patches()[j].rect;
                // Two rectangles are disjoint when one ends before the other begins on either
                // axis. Equality is allowed because a shared edge belongs to just one of them.
                // Starting j at i + 1 tests each pair once.
                EXPECT_TRUE(a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0)
                    << "overlaps " << scene.Patches()[j].name;
            }
        }
        EXPECT_EQ(scene.Patches()[0].colour, ChartLinear(0));
        EXPECT_EQ(scene.Patches()[kChartPatches].colour.g, 0.0f);                    // wedge black
        EXPECT_EQ(scene.Patches()[kChartPatches + kWedgeSteps - 1].colour.g, 1.0f);  // wedge white
    }
}

TEST(GenScene, SameSpecGivesSameBytesAndTheSeedOnlyMovesTheNoise) {
    const SceneSpec spec{700, 400, SceneKind::Composite, 42};
    const RgbImage a = Scene(spec).Render(3);
    // The second image comes from a newly built scene, so equality shows that the output depends
    // on the spec and the frame number alone.
    EXPECT_TRUE(SameBytes(a, Scene(spec).Render(3)));

    SceneSpec other = spec;
    other.seed = 43;
    const RgbImage b = Scene(other).Render(3);
    // Noise field: x 350..700, y 304..352 (thousandths 500..1000 and 760..880).
    const Rect noise{350, 304, 700, 352};
    // Outside the noise field one differing pixel fails the test. Inside, a few may agree by
    // chance, so more than nine tenths must differ: over 15120 of 350 * 48 = 16800.
    int changed = 0;
    for (int32_t y = 0; y < spec.height; ++y) {
        for (int32_t x = 0; x < spec.width; ++x) {
            if (noise.Contains(x, y))
                changed += !SamePixel(a, b, x, y);
            else
                ASSERT_TRUE(SamePixel(a, b, x, y)) << x << "," << y;
        }
    }
    EXPECT_GT(changed, noise.Width() * noise.Height() * 9 / 10);

    const RgbImage n1 = Scene({64, 48, SceneKind::Noise, 5}).Render(0);
    EXPECT_TRUE(SameBytes(n1, Scene({64, 48, SceneKind::Noise, 5}).Render(0)));
    EXPECT_FALSE(SameBytes(n1, Scene({64, 48, SceneKind::Noise, 6}).Render(0)));
}

TEST(GenScene, NoiseFieldHasTheStatedSpread) {
    // The mean rests on 65536 pixels. Even if the three channels of a pixel were equal, its
    // standard error would be about 0.35 / 256 = 0.0014 of kMidGrey, well inside the tolerance.
    const RgbImage img = Scene({256, 256, SceneKind::Noise, 9}).Render(0);
    double sum = 0, sum2 = 0;
    for (float v : img.rgb) {
        ASSERT_GE(v, 0.0f);
        sum += v;
        sum2 += double(v) * v;
    }
    const double n = double(img.rgb.size());
    const double mean = sum / n;
    EXPECT_NEAR(mean, kMidGrey, 0.002);
    // The spread is the root of the mean square minus the squared mean. The sums are kept in
    // double because this subtraction would lose digits in float.
    EXPECT_NEAR(std::sqrt(sum2 / n - mean * mean), 0.35 * kMidGrey, 0.003);
}

TEST(GenScene, DiscMovesInsideItsLaneOnly) {
    const Scene scene({320, 180, SceneKind::Composite, 1});
    const Rect lane = scene.MovingLane();
    ASSERT_FALSE(lane.Empty());
    const RgbImage first = scene.Render(0);
    // The frames run from the first step to a very large number, so the disc has to stay in its
    // lane over long clips too. None of them may land on the position of frame 0, or the count of
    // changed pixels would be zero.
    for (uint32_t frame : {1u, 5u, 17u, 100u, 1000u, 123457u}) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        const RgbImage img = scene.Render(frame);
        int changed = 0, disc = 0;
        for (int32_t y = 0; y < scene.Height(); ++y) {
            for (int32_t x = 0; x < scene.Width(); ++x) {
                if (!lane.Contains(x, y)) {
                    ASSERT_TRUE(SamePixel(first, img, x, y)) << x << "," << y;
                } else {
                    changed += !SamePixel(first, img, x, y);
                    // Disc pixels are recognized by a red value of exactly 0.8, so pixels blended
                    // at the rim are not counted.
                    disc += img.Pixel(x, y)[0] == 0.8f;
                }
            }
        }
        EXPECT_GT(changed, 0);
        // The whole disc (radius 0.4 of the lane height) is inside the lane.
        const double r = 0.4 * lane.Height();
        // The 15 percent allowance covers the rim of a small disc. For a lane 20 pixels high the
        // radius is 8, the area 201, and the count may be off by 30.
        EXPECT_NEAR(disc, 3.14159 * r * r, 0.15 * 3.14159 * r * r);
        // Rendering the same frame again after others must give the same bytes, so a scene may
        // carry nothing over from one frame to the next.
        EXPECT_TRUE(SameBytes(img, scene.Render(frame)));
    }
    // Still scenes do not move.
    const Scene flat({32, 16, SceneKind::Flat, 1, {0.1f, 0.2f, 0.3f}});
    EXPECT_TRUE(flat.MovingLane().Empty());
    EXPECT_TRUE(SameBytes(flat.Render(0), flat.Render(9)));
}

TEST(GenScene, EveryKindFillsAnySize) {
    const SceneKind kinds[] = {SceneKind::Composite, SceneKind::Flat,  SceneKind::Chart,
                               SceneKind::GreyWedge, SceneKind::Ramps, SceneKind::Edges,
                               SceneKind::ZonePlate, SceneKind::Star,  SceneKind::Noise};
    // The sizes include an empty image and ones too small for the layouts, where divisions and
    // rounding are most likely to fail.
    const std::pair<int32_t, int32_t> sizes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 5}, {17, 9}, {97, 61}};
    for (SceneKind kind : kinds) {
        for (auto [w, h] : sizes) {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " " << w << "x" << h);
            const Scene scene({w, h, kind, 3});
            const RgbImage img = scene.Render(2);
            ASSERT_EQ(img.width, w);
            ASSERT_EQ(img.height, h);
            ASSERT_EQ(img.rgb.size(), size_t(w) * size_t(h) * 3);
            for (float v : img.rgb) ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << v;
            for (const Patch& p : scene.Patches()) {
                // A patch that shrinks to nothing must be left off the list, not listed with an
                // empty rectangle. At 0x0 the list therefore has to be empty.
                ASSERT_FALSE(p.rect.Empty());
                ASSERT_TRUE(p.rect.x0 >= 0 && p.rect.y0 >= 0 && p.rect.x1 <= w && p.rect.y1 <= h);
            }
        }
    }
}

TEST(GenScene, FourKFrame) {
    // At full size one image takes 4096 * 2160 * 3 floats, about 106 MB, and the test holds two.
    // They differ because the disc moves between frames 0 and 1.
    const Scene scene({4096, 2160, SceneKind::Composite, 1});
    const RgbImage a = scene.Render(0);
    const RgbImage b = scene.Render(1);
    ASSERT_EQ(a.rgb.size(), size_t(4096) * 2160 * 3);
    EXPECT_EQ(scene.Patches().size(), size_t(kChartPatches + kWedgeSteps + 1));
    EXPECT_FALSE(SameBytes(a, b));
}

TEST(GenScene, ElementsHaveTheirShapes) {
    {
        // Eight rows make four bands of two, so row 0 lies in the first, row 2 in the second and
        // row 7 in the fourth. The tolerance of 0.02 leaves room for sampling at pixel centres,
        // where the first value would be 0.5 / 40 = 0.0125.
        const RgbImage img = Scene({40, 8, SceneKind::Ramps, 1}).Render(0);
        for (int32_t x = 1; x < 40; ++x) EXPECT_GT(img.Pixel(x, 0)[1], img.Pixel(x - 1, 0)[1]);
        EXPECT_NEAR(img.Pixel(0, 0)[0], 0.0f, 0.02f);
        EXPECT_NEAR(img.Pixel(39, 0)[0], 1.0f, 0.02f);
        const float* red = img.Pixel(20, 2);   // second band: red only
        const float* blue = img.Pixel(20, 7);  // fourth band: blue only
        EXPECT_TRUE(red[0] > 0.4f && red[1] == 0.0f && red[2] == 0.0f);
        EXPECT_TRUE(blue[2] > 0.4f && blue[0] == 0.0f && blue[1] == 0.0f);
    }
    {
        // Vertical bar groups in the left third: the 1-pixel group alternates at every pixel.
        const RgbImage img = Scene({300, 40, SceneKind::Edges, 1}).Render(0);
        // Starting at 76 keeps the left neighbour, at 75 or beyond, inside the same bar group.
        for (int32_t x = 76; x < 99; ++x) EXPECT_NE(img.Pixel(x, 10)[0], img.Pixel(x - 1, 10)[0]) << x;
        // Bars are 8 pixels wide and begin bright: up to 7 bright, 8 to 15 dark, 16 to 23 bright.
        for (int32_t x = 1; x < 24; ++x) EXPECT_EQ(img.Pixel(x, 10)[0], (x / 8) % 2 ? kDark : kBright) << x;
        // Horizontal bar groups in the right third: the 8-pixel group in the top quarter.
        for (int32_t y = 0; y < 10; ++y) EXPECT_EQ(img.Pixel(250, y)[0], (y / 8) % 2 ? kDark : kBright) << y;
    }
    {
        // An odd size puts pixel 50 exactly at the centre, where the plate peaks. The corner lies
        // outside the circle and keeps the plain background.
        const RgbImage img = Scene({101, 101, SceneKind::ZonePlate, 1}).Render(0);
        EXPECT_NEAR(img.Pixel(50, 50)[0], kBright, 1e-3f);
        EXPECT_EQ(img.Pixel(0, 0)[0], kMidGrey);
        int flips = 0;  // near the rim the plate alternates close to every pixel
        // Counts how often neighbouring pixels fall on different sides of 0.46. Nine pairs are
        // compared, and at least six must cross.
        for (int32_t x = 91; x < 100; ++x) flips += (img.Pixel(x, 50)[0] > 0.46f) != (img.Pixel(x - 1, 50)[0] > 0.46f);
        EXPECT_GE(flips, 6);
    }
    {
        const RgbImage img = Scene({64, 64, SceneKind::Star, 1}).Render(0);
        int bright = 0, dark = 0;
        // Row 20 passes above the centre, so it cuts across several spokes. Exact matches count
        // only fully bright or fully dark pixels, not blended edges.
        for (int32_t x = 0; x < 64; ++x) {
            bright += img.Pixel(x, 20)[0] == kBright;
            dark += img.Pixel(x, 20)[0] == kDark;
        }
        EXPECT_GT(bright, 5);
        EXPECT_GT(dark, 5);
    }
}

TEST(GenScene, RefusesImpossibleSizes) {
    // The constructor itself must refuse, before anything is rendered. The limit applies to each
    // side, not the area: 10 x 70000 has far fewer pixels than the 4096x2160 frame accepted above.
    EXPECT_THROW(Scene({-1, 10}), std::invalid_argument);
    EXPECT_THROW(Scene({10, 70000}), std::invalid_argument);
}

}  // namespace
