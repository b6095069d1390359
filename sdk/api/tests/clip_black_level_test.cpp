// The black level from the clip's files to the rendered picture: a grey wedge filmed at the cameras' black
// level decodes neutral and without crushed shadows in both colour sciences, and whatever level a clip
// records, its black renders at the renderings' pedestal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClipFixtures.h"
#include "D3UZIRClip.h"

namespace {

using namespace D3UZIR;
using namespace apitest;
namespace gen = v3atest::gen;

// Rec. 709 of the pedestal 50/4095 that the render matrix puts black at: 4.5 x 0.0122.
constexpr float kPedestalRec709 = 4.5f * 50.0f / 4095.0f;

struct WedgeCase {
    const char* name;
    ColorVersion version;  // ColorVersion1: a clip of the legacy colour science rendered with it
    bool cast;             // the light's white-balance cast on the sensor
    uint16_t black;        // 0: the generator's default
};

gen::ClipSpec WedgeSpec(const WedgeCase& c) {
    gen::ClipSpec spec = gen::TestClipSpec();
    spec.name = std::string("A001_C050_") + c.name;
    spec.frames = 1;
    spec.scene.kind = gen::SceneKind::GreyWedge;
    spec.sensor.whiteBalanceCast = c.cast;
    if (c.black != 0) spec.sensor.blackLevel = c.black;
    if (c.version == ColorVersion1) {
        spec.camera.colourScience = 2;
        spec.camera.sensorFamily = 0;  // the sensor family that keeps the legacy science
    }
    return spec;
}

std::vector<gen::Patch> WedgeSteps(const gen::ClipSpec& spec) {
    gen::SceneSpec s = spec.scene;
    s.width = int32_t(spec.width);
    s.height = int32_t(spec.height);
    s.seed = spec.seed;
    const gen::Scene scene(s);
    std::vector<gen::Patch> steps;
    for (const gen::Patch& p : scene.Patches()) {
        if (p.name.rfind("wedge ", 0) == 0) steps.push_back(p);
    }
    return steps;
}

ImageProcessingSettings Rec709Look(ColorVersion version) {
    ImageProcessingSettings look;
    look.ColorVersion = version;
    look.GammaCurve = ImageGammaRec709;
    look.ColorSpace = ImageColorRec709;
    return look;
}

// With the white balance picked on one grey, every step of the wedge is neutral within a few codes, and each
// step is brighter than the one below it down to black: the black level is removed once, in the linear light
// the input tables give back, at both sizes the processors render.
TEST(ClipBlackLevel, GreyWedgeDecodesNeutralAndUncrushed) {
    const WedgeCase cases[] = {
        {"LEGACY_CAST", ColorVersion1, true, 0},
        {"LEGACY_UNCAST", ColorVersion1, false, 0},
        {"CURRENT_CAST", ColorVersion2, true, 0},
        {"CURRENT_UNCAST", ColorVersion2, false, 0},
    };
    for (const WedgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const gen::ClipSpec spec = WedgeSpec(c);
        const std::vector<gen::Patch> steps = WedgeSteps(spec);
        ASSERT_EQ(steps.size(), size_t(gen::kWedgeSteps));
        Clip clip(MakeClip(spec).path.c_str());
        ASSERT_EQ(clip.Status(), CLIP_LOADED);
        ASSERT_EQ(clip.MinimumColorVersion(), c.version);

        ImageProcessingSettings look = Rec709Look(c.version);
        const gen::Patch& grey = steps[9];
        const float x = (grey.rect.x0 + grey.rect.x1) / 2.0f / float(spec.width);
        const float y = (grey.rect.y0 + grey.rect.y1) / 2.0f / float(spec.height);
        ASSERT_EQ(clip.GetWhitebalance(look, 0, x, y), DSDecodeOK);

        for (uint32_t mode : {DECODE_FULL_RES_PREMIUM, DECODE_QUARTER_RES_GOOD}) {
            SCOPED_TRACE(mode);
            ImageProcessingSettings decodeLook = look;
            const DecodeOutcome o = DecodePicture(clip, 0, mode, PixelType_16Bit_RGB_Interleaved, &decodeLook);
            ASSERT_EQ(o.result, DSDecodeOK);
            float below = -1.0f;
            for (const gen::Patch& step : steps) {
                const Mean m = PatchMean(o.picture, step, ModeShift(mode));
                // A few codes, and the picker's precision of about half a percent.
                const float tolerance = 0.002f + 0.01f * m.g;
                EXPECT_NEAR(m.r, m.g, tolerance) << step.name << " at " << look.Kelvin << " K, tint " << look.Tint;
                EXPECT_NEAR(m.b, m.g, tolerance) << step.name << " at " << look.Kelvin << " K, tint " << look.Tint;
                EXPECT_GT(m.g, below + 0.001f) << step.name;
                below = m.g;
            }
        }
    }
}

// The black level the clip records is the one removed: at any level the wedge's black renders at the
// pedestal, and the first step above black stays above it.
TEST(ClipBlackLevel, RecordedBlackRendersAtThePedestal) {
    const WedgeCase cases[] = {
        {"LEGACY_B50", ColorVersion1, false, 50},    {"LEGACY_B128", ColorVersion1, false, 128},
        {"LEGACY_B256", ColorVersion1, false, 256},  {"CURRENT_B50", ColorVersion2, false, 50},
        {"CURRENT_B128", ColorVersion2, false, 128}, {"CURRENT_B256", ColorVersion2, false, 256},
    };
    for (const WedgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const gen::ClipSpec spec = WedgeSpec(c);
        const std::vector<gen::Patch> steps = WedgeSteps(spec);
        Clip clip(MakeClip(spec).path.c_str());
        ASSERT_EQ(clip.Status(), CLIP_LOADED);
        ImageProcessingSettings look = Rec709Look(c.version);
        const DecodeOutcome o = DecodePicture(clip, 0, DECODE_FULL_RES_PREMIUM, PixelType_16Bit_RGB_Interleaved, &look);
        ASSERT_EQ(o.result, DSDecodeOK);
        const Mean black = PatchMean(o.picture, steps[0], 0);
        const Mean first = PatchMean(o.picture, steps[1], 0);
        EXPECT_NEAR(black.r, kPedestalRec709, 0.002f);
        EXPECT_NEAR(black.g, kPedestalRec709, 0.002f);
        EXPECT_NEAR(black.b, kPedestalRec709, 0.002f);
        EXPECT_GT(first.g, black.g + 0.0005f);
    }
}

}  // namespace
