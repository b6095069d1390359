#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ClipFixtures.h"
#include "D3UZIRClip.h"
#include "RowChecks.h"
#include "SceneChecks.h"
#include "api/ClipState.h"
#include "api/DozClip.h"

namespace {

using namespace D3UZIR;
using namespace apitest;
namespace gen = v3atest::gen;

const uint32_t kModes[] = {DECODE_FULL_RES_PREMIUM, DECODE_HALF_RES_PREMIUM, DECODE_HALF_RES_GOOD,
                           DECODE_QUARTER_RES_GOOD, DECODE_EIGHTH_RES_GOOD,  DECODE_SIXTEENTH_RES_GOOD};

// The integer and float types rendered with the look's curve (the half-float type is linear).
const uint32_t kCurveTypes[] = {PixelType_16Bit_RGB_Planar, PixelType_32Bit_Float_BGRA, PixelType_10Bit_DPX_RGB,
                                PixelType_8Bit_BGR,         PixelType_8Bit_BGRA,        PixelType_8Bit_BGRA_Board,
                                PixelType_12Bit_RGB_Packed};

ImageProcessingSettings Rec709Look() {
    ImageProcessingSettings look;
    look.GammaCurve = ImageGammaRec709;
    look.ColorSpace = ImageColorRec709;
    return look;
}

// The chart as the scene holds it: neutrals in order of their light, and each primary patch strongest in
// its own channel.
void ExpectChart(const Picture& picture, const gen::Scene& scene, uint32_t shift) {
    std::vector<std::pair<float, float>> neutrals;
    for (const gen::Patch& p : scene.Patches()) {
        if (p.colour.r == p.colour.g && p.colour.g == p.colour.b)
            neutrals.emplace_back(p.colour.g, PatchMean(picture, p, shift).g);
    }
    ASSERT_GE(neutrals.size(), 4u);
    std::sort(neutrals.begin(), neutrals.end());
    for (size_t i = 2; i < neutrals.size(); ++i) {
        EXPECT_GT(neutrals[i].second, neutrals[i - 1].second) << "neutral " << neutrals[i].first;
    }
    const Mean red = PatchMean(picture, PatchNamed(scene, "red"), shift);
    const Mean green = PatchMean(picture, PatchNamed(scene, "green"), shift);
    const Mean blue = PatchMean(picture, PatchNamed(scene, "blue"), shift);
    EXPECT_GT(red.r, std::max(red.g, red.b) + 0.05f);
    EXPECT_GT(green.g, std::max(green.r, green.b) + 0.02f);
    EXPECT_GT(blue.b, std::max(blue.r, blue.g) + 0.05f);
}

float Tolerance(uint32_t pixelType) {
    switch (pixelType) {
    case PixelType_8Bit_BGR:
    case PixelType_8Bit_BGRA:
    case PixelType_8Bit_BGRA_Board: return 1.5f / 255.0f;
    case PixelType_10Bit_DPX_RGB: return 1.5f / 1023.0f;
    case PixelType_12Bit_RGB_Packed: return 1.5f / 4095.0f;
    default: return 1.0f / 4096.0f;
    }
}

// Every decode mode and pixel type gives the chart: the same patch values in every type of a mode, and a
// picture that holds the scene's neutrals and primaries.
TEST(ClipDecode, EveryModeAndPixelTypeGivesTheChart) {
    const TestClip& tc = MakeClip(ChartSpec());
    const gen::Scene scene = SceneOf(tc.spec);
    Clip clip(tc.path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    for (uint32_t mode : kModes) {
        SCOPED_TRACE(mode);
        const uint32_t shift = ModeShift(mode);
        ImageProcessingSettings look = Rec709Look();
        const DecodeOutcome reference = DecodePicture(clip, 1, mode, PixelType_16Bit_RGB_Interleaved, &look);
        ASSERT_EQ(reference.result, DSDecodeOK);
        EXPECT_EQ(reference.picture.width, clip.Width() >> shift);
        EXPECT_EQ(reference.picture.height, clip.Height() >> shift);
        ExpectChart(reference.picture, scene, shift);
        for (uint32_t type : kCurveTypes) {
            SCOPED_TRACE(type);
            look = Rec709Look();
            const DecodeOutcome other = DecodePicture(clip, 1, mode, type, &look);
            ASSERT_EQ(other.result, DSDecodeOK);
            for (const gen::Patch& p : scene.Patches()) {
                const Mean a = PatchMean(reference.picture, p, shift);
                const Mean b = PatchMean(other.picture, p, shift);
                EXPECT_NEAR(b.r, a.r, Tolerance(type)) << p.name;
                EXPECT_NEAR(b.g, a.g, Tolerance(type)) << p.name;
                EXPECT_NEAR(b.b, a.b, Tolerance(type)) << p.name;
            }
        }
        // Linear half floats: the chart without the curve.
        look = Rec709Look();
        const DecodeOutcome linear = DecodePicture(clip, 1, mode, PixelType_HalfFloat_RGB_Interleaved, &look);
        ASSERT_EQ(linear.result, DSDecodeOK);
        ExpectChart(linear.picture, scene, shift);
    }
}

// The reductions show the same picture: patch values near those of the full-size decode (down to an eighth;
// at a sixteenth the test clip's patches are a few pixels wide, and the chart test above covers them).
TEST(ClipDecode, ReducedModesShowTheFullPicture) {
    const TestClip& tc = MakeClip(ChartSpec());
    const gen::Scene scene = SceneOf(tc.spec);
    Clip clip(tc.path.c_str());
    ImageProcessingSettings look = Rec709Look();
    const DecodeOutcome full = DecodePicture(clip, 0, DECODE_FULL_RES_PREMIUM, PixelType_16Bit_RGB_Interleaved, &look);
    ASSERT_EQ(full.result, DSDecodeOK);
    for (uint32_t mode :
         {DECODE_HALF_RES_PREMIUM, DECODE_HALF_RES_GOOD, DECODE_QUARTER_RES_GOOD, DECODE_EIGHTH_RES_GOOD}) {
        look = Rec709Look();
        const DecodeOutcome reduced = DecodePicture(clip, 0, mode, PixelType_16Bit_RGB_Interleaved, &look);
        ASSERT_EQ(reduced.result, DSDecodeOK);
        for (const gen::Patch& p : scene.Patches()) {
            const Mean a = PatchMean(full.picture, p, 0);
            const Mean b = PatchMean(reduced.picture, p, ModeShift(mode));
            EXPECT_NEAR(b.g, a.g, 0.03f) << p.name << " mode " << mode;
        }
    }
}

// Full-size decodes debayer at full size; premium half size takes the half-size debayer, good half size the
// reduced decode: the two half-size pictures differ.
TEST(ClipDecode, PremiumAndGoodHalfSizeTakeDifferentPaths) {
    const TestClip& tc = MakeClip(ChartSpec());
    Clip clip(tc.path.c_str());
    ImageProcessingSettings look = Rec709Look();
    const DecodeOutcome premium =
        DecodePicture(clip, 0, DECODE_HALF_RES_PREMIUM, PixelType_16Bit_RGB_Interleaved, &look);
    look = Rec709Look();
    const DecodeOutcome good = DecodePicture(clip, 0, DECODE_HALF_RES_GOOD, PixelType_16Bit_RGB_Interleaved, &look);
    ASSERT_EQ(premium.result, DSDecodeOK);
    ASSERT_EQ(good.result, DSDecodeOK);
    EXPECT_NE(premium.picture.rgb, good.picture.rgb);
}

// Without a look the decode uses the open look; a request's look is clamped in place, the open look never.
TEST(ClipDecode, WithoutALookTheOpenLookIsUsed) {
    const TestClip& tc = MakeClip(ChartSpec());
    Clip clip(tc.path.c_str());
    ImageProcessingSettings open;
    clip.GetCachedImageProcessingSettings(open);
    const DecodeOutcome implicit = DecodePicture(clip, 0, DECODE_QUARTER_RES_GOOD, PixelType_16Bit_RGB_Interleaved);
    ImageProcessingSettings explicitLook = open;
    const DecodeOutcome given =
        DecodePicture(clip, 0, DECODE_QUARTER_RES_GOOD, PixelType_16Bit_RGB_Interleaved, &explicitLook);
    ASSERT_EQ(implicit.result, DSDecodeOK);
    ASSERT_EQ(given.result, DSDecodeOK);
    EXPECT_EQ(implicit.picture.rgb, given.picture.rgb);

    ImageProcessingSettings wild = open;
    wild.Kelvin = 1e9f;
    ASSERT_EQ(DecodePicture(clip, 0, DECODE_SIXTEENTH_RES_GOOD, PixelType_8Bit_BGRA, &wild).result, DSDecodeOK);
    EXPECT_EQ(wild.Kelvin, ImageProcessingLimits::KelvinMax);
    ImageProcessingSettings after;
    clip.GetCachedImageProcessingSettings(after);
    EXPECT_EQ(std::memcmp(&after, &open, sizeof open), 0);
}

// Decodes of a clip of each file version, and of a clip spread over several numbered files.
TEST(ClipDecode, FileVersionsAndNumberedFiles) {
    struct Case {
        const char* name;
        uint16_t version;
        uint32_t framesPerFile;
    };
    const Case cases[] = {{"V3_CLIP", 0x301, 0}, {"V4_CLIP", 0x401, 0}, {"V5_SPLIT", 0x501, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gen::ClipSpec spec = ChartSpec();
        spec.name = std::string("A001_C002_") + c.name;
        spec.fileVersion = c.version;
        spec.framesPerFile = c.framesPerFile;
        const TestClip& tc = MakeClip(spec);
        const gen::Scene scene = SceneOf(spec);
        // Any file of the clip opens the whole clip.
        Clip clip(tc.files.back().c_str());
        ASSERT_EQ(clip.Status(), CLIP_LOADED);
        EXPECT_EQ(clip.VideoFrameCount(), spec.frames);
        for (uint64_t frame : {uint64_t(0), uint64_t(spec.frames - 1)}) {
            for (uint32_t mode : {DECODE_FULL_RES_PREMIUM, DECODE_HALF_RES_PREMIUM, DECODE_EIGHTH_RES_GOOD}) {
                ImageProcessingSettings look = Rec709Look();
                const DecodeOutcome o = DecodePicture(clip, frame, mode, PixelType_16Bit_RGB_Interleaved, &look);
                ASSERT_EQ(o.result, DSDecodeOK) << "frame " << frame << " mode " << mode;
                ExpectChart(o.picture, scene, ModeShift(mode));
            }
        }
    }
}

// The public answers of refused requests, checked before anything is decoded.
TEST(ClipDecode, RefusedRequests) {
    const TestClip& tc = MakeClip(ChartSpec());
    Clip clip(tc.path.c_str());
    AlignedBuffer buffer(4 * 128 * 72, 16);
    VideoDecodeJob job;
    job.Mode = DECODE_QUARTER_RES_GOOD;
    job.PixelType = PixelType_8Bit_BGRA;
    job.OutputBuffer = buffer.Data();
    job.RowBytes = 4 * 128;
    job.OutputBufferSize = uint32_t(buffer.Size());
    EXPECT_EQ(clip.DecodeVideoFrame(0, job), DSDecodeOK);
    EXPECT_EQ(clip.DecodeVideoFrame(clip.VideoFrameCount(), job), DSOutOfRange);
    EXPECT_EQ(clip.VideoTrackDecodeFrame(2, 0, job), DSRequestInvalid);
    EXPECT_EQ(clip.VideoTrackDecodeFrame(1, 0, job), DSNotAnHDRxClip);
    EXPECT_EQ(clip.VideoTrackDecodeFrame(0, 0, job), DSDecodeOK);
    HdrProcessingSettings hdr;
    job.HdrProcessing = &hdr;
    EXPECT_EQ(clip.DecodeVideoFrame(0, job), DSNotAnHDRxClip);
    EXPECT_EQ(clip.VideoTrackDecodeFrame(2, 0, job), DSNotAnHDRxClip);  // an HDRx request: the track is not looked at
    job.HdrProcessing = nullptr;
    job.RowBytes = 4 * 128 - 1;
    EXPECT_EQ(clip.DecodeVideoFrame(0, job), DSInvalidRowBytes);

    Clip closed;
    job.RowBytes = 4 * 128;
    EXPECT_EQ(closed.DecodeVideoFrame(0, job), DSNoClipOpen);
    EXPECT_EQ(closed.VideoTrackDecodeFrame(1, 0, job), DSNoClipOpen);
    ImageProcessingSettings look;
    EXPECT_EQ(closed.GetWhitebalance(look, 0, 0.5f, 0.5f), DSNoClipOpen);
}

// A clip of the current colour science renders a legacy look with the current science; a clip of the
// legacy science honours the look's choice.
TEST(ClipDecode, ColourScienceOfTheClip) {
    for (uint8_t science : {uint8_t(3), uint8_t(1)}) {
        gen::ClipSpec spec = ChartSpec();
        spec.name = "A001_C016_SCIENCE" + std::to_string(science);
        spec.frames = 1;
        spec.camera.colourScience = science;
        if (science < 3) spec.camera.sensorFamily = 0;  // only this sensor family keeps the legacy science
        Clip clip(MakeClip(spec).path.c_str());
        ASSERT_EQ(clip.Status(), CLIP_LOADED);
        EXPECT_EQ(clip.MinimumColorVersion(), science == 3 ? ColorVersion2 : ColorVersion1);
        ImageProcessingSettings current = Rec709Look();
        ImageProcessingSettings legacy = Rec709Look();
        legacy.ColorVersion = ColorVersion1;
        const DecodeOutcome a =
            DecodePicture(clip, 0, DECODE_QUARTER_RES_GOOD, PixelType_16Bit_RGB_Interleaved, &current);
        const DecodeOutcome b =
            DecodePicture(clip, 0, DECODE_QUARTER_RES_GOOD, PixelType_16Bit_RGB_Interleaved, &legacy);
        ASSERT_EQ(a.result, DSDecodeOK);
        ASSERT_EQ(b.result, DSDecodeOK);
        if (science == 3) {
            EXPECT_EQ(a.picture.rgb, b.picture.rgb);
        } else {
            EXPECT_NE(a.picture.rgb, b.picture.rgb);
        }
    }
}

// A mode that reduces a tiny clip to nothing passes the checks and is refused by the decode, which writes
// nothing; the sizes that remain decode.
TEST(ClipDecode, EmptyOutputIsRefusedByTheDecode) {
    gen::ClipSpec spec = OneFrameSpec("A001_C032_TINY", 8, 8);
    spec.coding.v5.stripes = 1;
    spec.coding.v5.levels = 2;
    Clip clip(MakeClip(spec).path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    for (uint32_t type : {PixelType_8Bit_BGRA, PixelType_12Bit_RGB_Packed, PixelType_16Bit_RGB_Planar}) {
        ExactBuffer buffer(16, 0x5A);
        VideoDecodeJob job;
        job.Mode = DECODE_SIXTEENTH_RES_GOOD;
        job.PixelType = type;
        job.OutputBuffer = buffer.Data();
        job.RowBytes = 0;
        job.OutputBufferSize = 16;
        EXPECT_EQ(clip.DecodeVideoFrame(0, job), DSDecodeFailed) << CodeText(type);
        EXPECT_EQ(std::count(buffer.Data(), buffer.Data() + 16, 0x5A), 16) << CodeText(type);
    }
    ASSERT_EQ(ShapeOf(clip, DECODE_QUARTER_RES_GOOD, PixelType_8Bit_BGRA).width, 2u);
    EXPECT_EQ(DecodeTight(clip, DECODE_QUARTER_RES_GOOD, PixelType_8Bit_BGRA).result, DSDecodeOK);
}

// The internal decode refuses targets the clip cannot fill, and row bytes that cannot hold a row.
TEST(ClipDecode, InternalDecodeRefusesOversizedTargets) {
    Clip clip(MakeClip(ChartSpec()).path.c_str());
    const std::shared_ptr<DUROVAV::DozClip> internal = DUROVAV::ClipAccess::InternalClip(clip);
    ASSERT_NE(internal, nullptr);
    AlignedBuffer buffer(uint64_t(clip.Width() + 2) * (clip.Height() + 2) * 6, 16);
    DUROVAV::OutputJob target;
    target.width = clip.Width() / 4;
    target.height = clip.Height() / 4;
    target.rowBytes = 6 * target.width;
    target.buffer = buffer.Data();
    target.pixelType = DUROVAV::PixelTypeRGBInterleaved;
    target.gammaCode = 1;
    target.colourSpaceCode = 3;
    target.applyColour = 1;
    EXPECT_EQ(internal->DecodeVideoFrame(true, 0, target, false, nullptr), DSDecodeOK);
    DUROVAV::OutputJob wide = target;
    wide.width = clip.Width() + 2;
    wide.rowBytes = 6 * wide.width;
    EXPECT_EQ(internal->DecodeVideoFrame(true, 0, wide, false, nullptr), DSDecodeFailed);
    DUROVAV::OutputJob sharp = target;
    sharp.sharpen = 6;
    EXPECT_EQ(internal->DecodeVideoFrame(true, 0, sharp, false, nullptr), DSDecodeFailed);
    EXPECT_EQ(internal->DecodeVideoFrame(true, clip.VideoFrameCount(), target, false, nullptr), DSDecodeFailed);
    DUROVAV::OutputJob nowhere = target;
    nowhere.buffer = nullptr;
    EXPECT_EQ(internal->DecodeVideoFrame(true, 0, nowhere, false, nullptr), DSDecodeFailed);
    // Rows that would not fit their row bytes; 0 asks for packed rows.
    DUROVAV::OutputJob narrow = target;
    narrow.rowBytes = 6 * target.width - 1;
    EXPECT_EQ(internal->DecodeVideoFrame(true, 0, narrow, false, nullptr), DSDecodeFailed);
    DUROVAV::OutputJob packed = target;
    packed.rowBytes = 0;
    EXPECT_EQ(internal->DecodeVideoFrame(true, 0, packed, false, nullptr), DSDecodeOK);
}

// Rows land at exactly the row bytes given, for every residue of the row bytes against the types' pixel sizes
// and units (and pixel pairs), in the full-size, half-size and reduced decodes of a tiny clip.
TEST(ClipDecode, PackerRowStrides) {
    gen::ClipSpec spec = OneFrameSpec("A001_C031_TINYROWS", 96, 40);
    spec.coding.v5.stripes = 1;
    Clip clip(MakeClip(spec).path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    const uint32_t types[] = {
        PixelType_16Bit_RGB_Planar, PixelType_16Bit_RGB_Interleaved, PixelType_HalfFloat_RGB_Interleaved,
        PixelType_32Bit_Float_BGRA, PixelType_10Bit_DPX_RGB,         PixelType_8Bit_BGR,
        PixelType_8Bit_BGRA,        PixelType_8Bit_BGRA_Board,       PixelType_12Bit_RGB_Packed};
    for (uint32_t mode : {DECODE_FULL_RES_PREMIUM, DECODE_HALF_RES_PREMIUM, DECODE_QUARTER_RES_GOOD}) {
        for (uint32_t type : types) {
            const RowShape shape = ShapeOf(clip, mode, type);
            const RowDecode tight = DecodeTight(clip, mode, type);
            for (uint64_t extra = 1; extra <= 18; ++extra) {
                const RowDecode padded = DecodeRows(clip, mode, type, shape.ownBytes + extra, 0x5A);
                ExpectRowsAsTight(shape, tight, padded, 0x5A,
                                  CodeText(mode) + " " + CodeText(type) + " +" + std::to_string(extra));
            }
        }
    }
}

}  // namespace
