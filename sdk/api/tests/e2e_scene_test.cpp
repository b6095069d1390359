// Generated clips of every file version, of one and two tracks and of several numbered files, decoded at
// every mode into every pixel type: each picture holds the scene.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "ClipFixtures.h"
#include "D3UZIRClip.h"
#include "SceneChecks.h"

namespace {

using namespace D3UZIR;
using namespace apitest;
namespace gen = v3atest::gen;

const uint32_t kModes[] = {DECODE_FULL_RES_PREMIUM, DECODE_HALF_RES_PREMIUM, DECODE_HALF_RES_GOOD,
                           DECODE_QUARTER_RES_GOOD, DECODE_EIGHTH_RES_GOOD,  DECODE_SIXTEENTH_RES_GOOD};
const uint32_t kTypes[] = {
    PixelType_16Bit_RGB_Planar, PixelType_16Bit_RGB_Interleaved, PixelType_HalfFloat_RGB_Interleaved,
    PixelType_32Bit_Float_BGRA, PixelType_10Bit_DPX_RGB,         PixelType_8Bit_BGR,
    PixelType_8Bit_BGRA,        PixelType_8Bit_BGRA_Board,       PixelType_12Bit_RGB_Packed};
// The output forms of the HDRx blends.
const uint32_t kBlendTypes[] = {PixelType_16Bit_RGB_Interleaved,
                                PixelType_HalfFloat_RGB_Interleaved,
                                PixelType_10Bit_DPX_RGB,
                                PixelType_8Bit_BGR,
                                PixelType_8Bit_BGRA,
                                PixelType_12Bit_RGB_Packed};

struct ClipCase {
    const char* name;
    uint16_t version;
    uint32_t framesPerFile;
    bool hdrx;
};

gen::ClipSpec SpecOf(const ClipCase& c) {
    gen::ClipSpec spec = gen::TestClipSpec();
    spec.name = std::string("A003_C") + c.name;
    spec.width = 640;
    spec.height = 360;
    spec.frames = 3;
    spec.fileVersion = c.version;
    spec.framesPerFile = c.framesPerFile;
    spec.hdrx = c.hdrx;
    spec.coding.v5.stripes = 3;  // joins inside the flat field and across the ramps
    spec.audio.channels = 0;
    spec.seed = c.version;
    spec.coding.compressionRatio = 0.0;  // every coding pass: the codec adds no ripple to judge around
    return spec;
}

// What one decode of a clip asks for: a track, or a blend of both.
struct Source {
    std::string name;
    uint64_t track = 0;
    bool blend = false;
    uint32_t blendType = HDRx_SIMPLE_BLEND;
};

std::vector<Source> SourcesOf(const ClipCase& c) {
    std::vector<Source> sources{{"track A"}};
    if (c.hdrx) {
        sources.push_back({"track X", 1});
        sources.push_back({"simple blend", 0, true, HDRx_SIMPLE_BLEND});
        sources.push_back({"table blend", 0, true, HDRx_MAGIC_MOTION});
    }
    return sources;
}

class SceneDecode : public ::testing::TestWithParam<ClipCase> {};

TEST_P(SceneDecode, EveryModeAndPixelTypeHoldsTheScene) {
    const ClipCase& c = GetParam();
    const gen::ClipSpec spec = SpecOf(c);
    const TestClip& tc = MakeClip(spec);
    ASSERT_EQ(tc.files.size(), c.framesPerFile ? (spec.frames + c.framesPerFile - 1) / c.framesPerFile : 1u);
    const gen::Scene scene = SceneOf(spec);
    // The last file opens the whole clip; the last frame lies in it.
    Clip clip(tc.files.back().c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    ASSERT_EQ(clip.VideoFrameCount(), spec.frames);
    ASSERT_EQ(clip.VideoTrackCount(), c.hdrx ? 2u : 1u);
    const uint64_t frame = spec.frames - 1;

    // The camera's own look: its white balance is the light's, so the greys decode grey (the picker has its
    // own tests; its 9 x 9 window at quarter size does not fit inside the flat field of a frame this small).
    ImageProcessingSettings look;
    clip.GetClipImageProcessingSettings(look);
    look.GammaCurve = ImageGammaRec709;
    look.ColorSpace = ImageColorRec709;

    for (const Source& source : SourcesOf(c)) {
        for (uint32_t mode : kModes) {
            const uint32_t shift = ModeShift(mode);
            for (uint32_t type : source.blend ? std::vector<uint32_t>(std::begin(kBlendTypes), std::end(kBlendTypes))
                                              : std::vector<uint32_t>(std::begin(kTypes), std::end(kTypes))) {
                SCOPED_TRACE(source.name + " " + TypeName(mode) + " " + TypeName(type));
                ImageProcessingSettings requestLook = look;
                HdrProcessingSettings hdr;
                hdr.BlendType = source.blendType;
                const DecodeOutcome o = DecodePicture(clip, frame, mode, type, &requestLook,
                                                      source.blend ? &hdr : nullptr, 0, source.track);
                ASSERT_EQ(o.result, DSDecodeOK);
                SceneExpectations expect;
                expect.dark = source.track == 1;
                expect.linear = type == PixelType_HalfFloat_RGB_Interleaved;
                ExpectScene(o.picture, scene, shift, type, expect);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, SceneDecode,
                         ::testing::Values(ClipCase{"301_ONEFILE", 0x301, 0, false},
                                           ClipCase{"401_NUMBERED", 0x401, 1, false},
                                           ClipCase{"501_NUMBERED", 0x501, 2, false},
                                           ClipCase{"509_HDRX_NUMBERED", 0x509, 2, true},
                                           ClipCase{"503_HDRX", 0x503, 0, true}),
                         [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

const ClipCase kHdrxClips[] = {{"509_HDRX_NUMBERED", 0x509, 2, true}, {"503_HDRX", 0x503, 0, true}};

// Linear output holds the light of the scene: track X is the clip's stops darker than track A.
TEST(SceneTracks, TrackXIsTheClipsStopsDarker) {
    for (const ClipCase& c : kHdrxClips) {
        SCOPED_TRACE(c.name);
        const gen::ClipSpec spec = SpecOf(c);
        const gen::Scene scene = SceneOf(spec);
        Clip clip(MakeClip(spec).path.c_str());
        ASSERT_EQ(clip.Status(), CLIP_LOADED);
        EXPECT_FLOAT_EQ(clip.MetadataItemAsFloat("hdr_stops_over"), spec.hdrxStops);
        ImageProcessingSettings base;
        base.ColorSpace = ImageColorRec709;
        const ImageProcessingSettings look = PickedLook(clip, 0, PatchNamed(scene, "flat"), base);
        ImageProcessingSettings la = look, lx = look;
        const DecodeOutcome a =
            DecodePicture(clip, 0, DECODE_QUARTER_RES_GOOD, PixelType_HalfFloat_RGB_Interleaved, &la);
        const DecodeOutcome x =
            DecodePicture(clip, 0, DECODE_QUARTER_RES_GOOD, PixelType_HalfFloat_RGB_Interleaved, &lx, nullptr, 0, 1);
        ASSERT_EQ(a.result, DSDecodeOK);
        ASSERT_EQ(x.result, DSDecodeOK);
        for (const char* name : {"flat", "neutral 8", "neutral 6.5", "wedge 8", "wedge 9"}) {
            const gen::Rect r = InsideAtScale(PatchNamed(scene, name).rect, 2, 1);
            const float ratio = MeanIn(a.picture, r).g / MeanIn(x.picture, r).g;
            EXPECT_NEAR(std::log2(ratio), spec.hdrxStops, 0.1f) << name;
        }
    }
}

// Both tracks enter every blend at every decode mode: the simple blend is the weighted mean of the two
// tracks decoded on their own, and the table blend moves from the X track's side to track A's with the bias.
TEST(SceneTracks, BlendsMixBothTracksAtEveryMode) {
    for (const ClipCase& c : kHdrxClips) {
        SCOPED_TRACE(c.name);
        const gen::ClipSpec spec = SpecOf(c);
        const gen::Scene scene = SceneOf(spec);
        Clip clip(MakeClip(spec).path.c_str());
        ASSERT_EQ(clip.Status(), CLIP_LOADED);
        ImageProcessingSettings rec709;
        rec709.GammaCurve = ImageGammaRec709;
        rec709.ColorSpace = ImageColorRec709;
        const ImageProcessingSettings look = PickedLook(clip, 1, PatchNamed(scene, "flat"), rec709);
        for (uint32_t mode : kModes) {
            SCOPED_TRACE(TypeName(mode));
            const uint32_t type = PixelType_16Bit_RGB_Interleaved;
            ImageProcessingSettings l = look;
            const DecodeOutcome a = DecodePicture(clip, 1, mode, type, &l);
            l = look;
            const DecodeOutcome x = DecodePicture(clip, 1, mode, type, &l, nullptr, 0, 1);
            ASSERT_EQ(a.result, DSDecodeOK);
            ASSERT_EQ(x.result, DSDecodeOK);
            for (float bias : {-0.5f, 0.0f, 0.75f}) {
                HdrProcessingSettings hdr;
                hdr.Bias = bias;
                l = look;
                const DecodeOutcome blend = DecodePicture(clip, 1, mode, type, &l, &hdr);
                ASSERT_EQ(blend.result, DSDecodeOK);
                float worst = 0.0f;
                for (size_t i = 0; i < blend.picture.rgb.size(); ++i) {
                    const float expected =
                        (0.5f + 0.5f * bias) * a.picture.rgb[i] + (0.5f - 0.5f * bias) * x.picture.rgb[i];
                    worst = std::max(worst, std::fabs(blend.picture.rgb[i] - expected));
                }
                EXPECT_LE(worst * 65535.0f, 1.5f) << "bias " << bias;
            }
            // The table blend: brighter towards track A, and neither track alone.
            float previous = -1.0f;
            for (float bias : {-1.0f, 0.0f, 1.0f}) {
                HdrProcessingSettings hdr;
                hdr.BlendType = HDRx_MAGIC_MOTION;
                hdr.Bias = bias;
                l = look;
                const DecodeOutcome blend = DecodePicture(clip, 1, mode, type, &l, &hdr);
                ASSERT_EQ(blend.result, DSDecodeOK);
                const float g = MeanOver(blend.picture, 0, 0, blend.picture.width, blend.picture.height).g;
                EXPECT_GT(g, previous) << "bias " << bias;
                previous = g;
                EXPECT_FALSE(blend.picture.rgb == a.picture.rgb);
                EXPECT_FALSE(blend.picture.rgb == x.picture.rgb);
            }
        }
    }
}

// A clip decoded with the camera's own look: the white balance the camera recorded is the light the scene was
// shot under, so the greys come out grey.
TEST(SceneCameraLook, TheRecordedWhiteBalanceUndoesTheLight) {
    const struct { float kelvin, tint; } lights[] = {{5600.0f, 0.0f}, {3200.0f, 0.0f}, {7000.0f, 10.0f}};
    for (const auto& light : lights) {
        gen::ClipSpec spec = SpecOf({"501_LIGHT", 0x501, 0, false});
        spec.name += "_" + std::to_string(int(light.kelvin)) + "_" + std::to_string(int(light.tint));
        spec.frames = 1;
        spec.camera.kelvin = light.kelvin;
        spec.camera.tint = light.tint;
        SCOPED_TRACE(spec.name);
        const gen::Scene scene = SceneOf(spec);
        Clip clip(MakeClip(spec).path.c_str());
        ASSERT_EQ(clip.Status(), CLIP_LOADED);
        ImageProcessingSettings look;
        clip.GetClipImageProcessingSettings(look);
        EXPECT_EQ(look.Kelvin, light.kelvin);
        look.GammaCurve = ImageGammaRec709;
        look.ColorSpace = ImageColorRec709;
        const DecodeOutcome o = DecodePicture(clip, 0, DECODE_HALF_RES_PREMIUM, PixelType_8Bit_BGRA, &look);
        ASSERT_EQ(o.result, DSDecodeOK);
        ExpectScene(o.picture, scene, 1, PixelType_8Bit_BGRA, SceneExpectations{});
    }
}

}  // namespace
