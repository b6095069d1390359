// White-balance picking on clips shot under different lights: the picked look renders the grey neutral in
// every decode mode and under the looks a user chooses, and the picked Kelvin follows the light.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClipFixtures.h"
#include "D3UZIRClip.h"
#include "SceneChecks.h"

namespace {

using namespace D3UZIR;
using namespace apitest;
namespace gen = v3atest::gen;

// One light to shoot a clip under. The tests below run kelvin from 3200 to 8000 and tint from -30
// to 20.
struct Light {
    float kelvin;
    float tint;
};

// Describes a chart clip for one file version and light. Callers give the same spec to MakeClip
// and to SceneOf, so the grey patch looked up in the scene is the one present in the clip.
gen::ClipSpec LitSpec(uint16_t version, const Light& light) {
    gen::ClipSpec spec = gen::TestClipSpec();
    // Adding 100 keeps a minus sign out of the name for tints down to -100: version 0x301 at 4300
    // K and tint -15 gives A004_C769_4300_85, with the version in decimal. The int casts drop
    // fractions, so lights must differ by whole units to get distinct names.
    spec.name = "A004_C" + std::to_string(version) + "_" + std::to_string(int(light.kelvin)) + "_" +
                std::to_string(int(light.tint + 100));
    spec.scene.kind = gen::SceneKind::Chart;
    // One frame is enough because the tests pick and decode frame 0 only.
    spec.frames = 1;
    spec.fileVersion = version;
    spec.audio.channels = 0;
    spec.coding.compressionRatio = 0.0;
    spec.camera.kelvin = light.kelvin;
    spec.camera.tint = light.tint;
    return spec;
}

// The looks a grey is judged under (the picked Kelvin and tint replace theirs).
std::vector<std::pair<std::string, ImageProcessingSettings>> Looks(Clip& clip) {
    std::vector<std::pair<std::string, ImageProcessingSettings>> looks;
    ImageProcessingSettings rec709;
    rec709.GammaCurve = ImageGammaRec709;
    rec709.ColorSpace = ImageColorRec709;
    looks.emplace_back("Rec.709", rec709);
    ImageProcessingSettings srgb;
    srgb.GammaCurve = ImageGammaSRGB;
    srgb.ColorSpace = ImageColorSRGB;
    srgb.ExposureCompensation = -0.5f;
    looks.emplace_back("sRGB, half a stop down", srgb);
    // Unlike the two fixed looks above, this one is read from the clip, so it can differ between
    // versions and lights.
    ImageProcessingSettings camera;
    clip.GetClipImageProcessingSettings(camera);
    looks.emplace_back("the camera's", camera);
    return looks;
}

// Picks a grey of a clip shot under each light and judges it, decoded with the picked look, in several modes
// and looks.
void ExpectPickedGreysNeutral(const std::vector<Light>& lights) {
    for (uint16_t version : {uint16_t(0x301), uint16_t(0x401), uint16_t(0x501)}) {
        for (const Light& light : lights) {
            const gen::ClipSpec spec = LitSpec(version, light);
            SCOPED_TRACE(spec.name);
            const gen::Scene scene = SceneOf(spec);
            Clip clip(MakeClip(spec).path.c_str());
            // ASSERT_EQ returns from this helper, so a clip that does not load also skips the
            // remaining lights and versions.
            ASSERT_EQ(clip.Status(), CLIP_LOADED);
            for (const char* greyName : {"neutral 6.5", "neutral 5"}) {
                const gen::Patch& grey = PatchNamed(scene, greyName);
                for (auto& [lookName, base] : Looks(clip)) {
                    SCOPED_TRACE(std::string(greyName) + " under " + lookName);
                    // Picked once per look and reused for the three modes below, so neutrality has
                    // to hold whatever resolution is decoded.
                    const ImageProcessingSettings picked = PickedLook(clip, 0, grey, base);
                    for (uint32_t mode : {DECODE_FULL_RES_PREMIUM, DECODE_HALF_RES_GOOD, DECODE_QUARTER_RES_GOOD}) {
                        // DecodePicture takes a mutable pointer, so each mode gets its own copy
                        // and picked stays intact for the next mode and the failure text.
                        ImageProcessingSettings look = picked;
                        const DecodeOutcome o = DecodePicture(clip, 0, mode, PixelType_8Bit_BGRA, &look);
                        ASSERT_EQ(o.result, DSDecodeOK);
                        const uint32_t shift = ModeShift(mode);
                        const Mean m = MeanIn(o.picture, InsideAtScale(grey.rect, shift, shift == 0 ? 3 : 1));
                        // Scaling by 255 puts the tolerance in 8-bit steps: with green at 120, red
                        // and blue may each lie between 117 and 123.
                        EXPECT_NEAR(m.r * 255, m.g * 255, 3.0f)
                            << "mode " << TypeName(mode) << ", Kelvin " << picked.Kelvin << " tint " << picked.Tint;
                        EXPECT_NEAR(m.b * 255, m.g * 255, 3.0f)
                            << "mode " << TypeName(mode) << ", Kelvin " << picked.Kelvin << " tint " << picked.Tint;
                    }
                }
            }
        }
    }
}

// Each light costs 54 decodes (3 file versions, 2 greys, 3 looks, 3 modes), so these four lights
// make 216.
TEST(WhiteBalancePick, PickedGreyDecodesNeutral) {
    ExpectPickedGreysNeutral({{4300.0f, -15.0f}, {5600.0f, 0.0f}, {6500.0f, 0.0f}, {8000.0f, -15.0f}});
}

TEST(WhiteBalancePick, PickedGreyDecodesNeutralUnderWarmAndMagentaLights) {
    ExpectPickedGreysNeutral({{3200.0f, 0.0f}, {5600.0f, 20.0f}});
}

// Warmer lights give lower picked temperatures, and a greener light (negative tint) a lower picked tint.
TEST(WhiteBalancePick, PickedTemperatureFollowsTheLight) {
    const auto pick = [](const Light& light) {
        const gen::ClipSpec spec = LitSpec(0x501, light);
        Clip clip(MakeClip(spec).path.c_str());
        // EXPECT_EQ rather than ASSERT_EQ, since a fatal assertion needs a void function and this
        // lambda returns the look.
        EXPECT_EQ(clip.Status(), CLIP_LOADED);
        ImageProcessingSettings look;
        return PickedLook(clip, 0, PatchNamed(SceneOf(spec), "neutral 6.5"), look);
    };
    // Starts below any real temperature so the first light passes the strict comparison; after
    // that the lights must be listed in rising order.
    float previous = 0.0f;
    for (float kelvin : {3800.0f, 4300.0f, 5600.0f, 6500.0f, 8000.0f}) {
        const ImageProcessingSettings look = pick({kelvin, 0.0f});
        EXPECT_GT(look.Kelvin, previous) << "light " << kelvin;
        previous = look.Kelvin;
    }
    // Reused for tint, which can be negative, so the starting value has to lie below the lowest
    // tint a pick may give.
    previous = -100.0f;
    for (float tint : {-30.0f, -15.0f, 0.0f}) {
        const ImageProcessingSettings look = pick({5600.0f, tint});
        EXPECT_GT(look.Tint, previous) << "light tint " << tint;
        previous = look.Tint;
    }
}

}  // namespace
