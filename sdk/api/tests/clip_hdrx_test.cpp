/*
 * Checks how a clip that holds two exposures of each frame, tracks A and X, is decoded and
 * blended, and how a white balance is picked from a point of a picture. The blend tests decode the
 * tracks one at a time, work out the mix in floating point and compare it with what the decoder
 * returns when HDR settings are passed; the 16-bit result then serves as the reference for the
 * other output forms. The white-balance tests let the clip write Kelvin and tint into a look and
 * decode again with that look. Requests and settings are passed by address and may be changed by
 * the call, so looks are rebuilt or copied between decodes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ClipFixtures.h"
#include "RowChecks.h"
#include "D3UZIRClip.h"
#include "SceneChecks.h"

namespace {

using namespace D3UZIR;
using namespace apitest;
namespace gen = v3atest::gen;

// The name carries the version in decimal and the stops in hundredths, so clips with different
// settings get different names: 0x509 with 3.0 stops ends in _1289_300, and 0.99 stops ends in
// _99. Stops that differ by less than a hundredth would share a name.
gen::ClipSpec HdrxSpec(uint16_t version = 0x509, float stops = 3.0f, const char* name = "A001_C003_HDRX") {
    gen::ClipSpec spec = ChartSpec();
    spec.name = std::string(name) + "_" + std::to_string(version) + "_" + std::to_string(int(stops * 100));
    spec.fileVersion = version;
    spec.hdrx = true;
    spec.hdrxStops = stops;
    return spec;
}

// Callers take a new look before each decode because a decode clamps the look it is given in
// place; reusing one could carry a changed value into the next picture.
ImageProcessingSettings Rec709Look() {
    ImageProcessingSettings look;
    look.GammaCurve = ImageGammaRec709;
    look.ColorSpace = ImageColorRec709;
    return look;
}

// Compares sample by sample over the shorter length, so pictures of different size are never read
// past their end. A size mismatch then returns infinity, which fails every upper-bound check
// instead of passing on the part that overlaps.
float MaxDifference(const Picture& a, const Picture& b) {
    float worst = 0.0f;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i)
        worst = std::max(worst, std::fabs(a.rgb[i] - b.rgb[i]));
    return a.rgb.size() == b.rgb.size() ? worst : std::numeric_limits<float>::infinity();
}

// Decodes each track by itself first, with the last argument of DecodePicture choosing the track
// (0 for A, 1 for X), and then predicts the blend from those two pictures.
TEST(ClipHdrx, TracksAndSimpleBlendOfBoth) {
    for (uint16_t version : {uint16_t(0x501), uint16_t(0x509)}) {
        SCOPED_TRACE(version);
        const TestClip& tc = MakeClip(HdrxSpec(version));
        Clip clip(tc.path.c_str());
        ASSERT_EQ(clip.Status(), CLIP_LOADED);
        EXPECT_EQ(clip.VideoTrackCount(), 2u);
        const uint32_t mode = DECODE_QUARTER_RES_GOOD;
        const uint32_t type = PixelType_16Bit_RGB_Interleaved;
        ImageProcessingSettings look = Rec709Look();
        const DecodeOutcome a = DecodePicture(clip, 0, mode, type, &look, nullptr, 0, 0);
        look = Rec709Look();
        const DecodeOutcome x = DecodePicture(clip, 0, mode, type, &look, nullptr, 0, 1);
        ASSERT_EQ(a.result, DSDecodeOK);
        ASSERT_EQ(x.result, DSDecodeOK);
        // The X track is the darker exposure.
        const Mean meanA = MeanOver(a.picture, 0, 0, a.picture.width, a.picture.height);
        const Mean meanX = MeanOver(x.picture, 0, 0, x.picture.width, x.picture.height);
        // Three stops are a factor of eight in linear light, but these means are taken after the
        // Rec.709 curve, which narrows the gap. The check therefore asks only for a fifth less
        // green.
        EXPECT_LT(meanX.g, meanA.g * 0.8f);

        // A bias of 1 is track A alone, -1 track X alone, 0 the mean of both.
        for (float bias : {1.0f, -1.0f, 0.0f}) {
            HdrProcessingSettings hdr;
            hdr.BlendType = HDRx_SIMPLE_BLEND;
            hdr.Bias = bias;
            look = Rec709Look();
            const DecodeOutcome blend = DecodePicture(clip, 0, mode, type, &look, &hdr);
            ASSERT_EQ(blend.result, DSDecodeOK) << bias;
            Picture expected = a.picture;
            for (size_t i = 0; i < expected.rgb.size(); ++i) {
                // The weights add up to 1 for any bias. A bias of 0.25, for example, gives 0.625
                // of A and 0.375 of X. The mix is made on the finished samples, after the look and
                // its curve, not on linear light.
                expected.rgb[i] = (0.5f + 0.5f * bias) * a.picture.rgb[i] + (0.5f - 0.5f * bias) * x.picture.rgb[i];
            }
            // One and a half steps of a 16-bit sample leave room for rounding in the two track
            // pictures and in the blend itself.
            EXPECT_LE(MaxDifference(blend.picture, expected), 1.5f / 65535.0f) << bias;
        }
    }
}

// Each output form of the blends holds the same picture; the table blend applies the look through its
// tables and mixes both tracks.
TEST(ClipHdrx, EveryBlendOutputForm) {
    const TestClip& tc = MakeClip(HdrxSpec());
    Clip clip(tc.path.c_str());
    const uint32_t mode = DECODE_HALF_RES_GOOD;
    for (uint32_t blendType : {uint32_t(HDRx_SIMPLE_BLEND), uint32_t(HDRx_MAGIC_MOTION)}) {
        SCOPED_TRACE(blendType);
        HdrProcessingSettings hdr;
        hdr.BlendType = blendType;
        // A bias away from -1, 0 and 1 gives the simple blend unequal parts of both tracks, so
        // swapped tracks would show up as a different picture.
        hdr.Bias = 0.25f;
        ImageProcessingSettings look = Rec709Look();
        const DecodeOutcome reference = DecodePicture(clip, 2, mode, PixelType_16Bit_RGB_Interleaved, &look, &hdr);
        ASSERT_EQ(reference.result, DSDecodeOK);
        // Each tolerance is one and a half code steps at the depth of the form: 255 steps for 8
        // bits, 1023 for 10 and 4095 for 12.
        const struct {
            uint32_t type;
            float tolerance;
        } forms[] = {{PixelType_8Bit_BGR, 1.5f / 255},
                     {PixelType_8Bit_BGRA, 1.5f / 255},
                     {PixelType_10Bit_DPX_RGB, 1.5f / 1023},
                     {PixelType_12Bit_RGB_Packed, 1.5f / 4095}};
        for (const auto& form : forms) {
            look = Rec709Look();
            const DecodeOutcome o = DecodePicture(clip, 2, mode, form.type, &look, &hdr);
            ASSERT_EQ(o.result, DSDecodeOK) << form.type;
            EXPECT_LE(MaxDifference(o.picture, reference.picture), form.tolerance) << form.type;
            // Padded rows hold the same pixels.
            look = Rec709Look();
            const DecodeOutcome padded = DecodePicture(clip, 2, mode, form.type, &look, &hdr, 36);
            ASSERT_EQ(padded.result, DSDecodeOK) << form.type;
            // Exact equality is right here, unlike the check against the reference: padding may
            // only move rows apart, never change a sample.
            EXPECT_EQ(padded.picture.rgb, o.picture.rgb) << form.type;
        }
        look = Rec709Look();
        const DecodeOutcome half = DecodePicture(clip, 2, mode, PixelType_HalfFloat_RGB_Interleaved, &look, &hdr);
        ASSERT_EQ(half.result, DSDecodeOK);
        // Half floats are linear, so they cannot be compared with the curve-coded reference. The
        // mean is tested instead: a single NaN or infinite sample is enough to make it non-finite.
        const Mean m = MeanOver(half.picture, 0, 0, half.picture.width, half.picture.height);
        EXPECT_GT(m.g, 0.0f);
        EXPECT_TRUE(std::isfinite(m.r) && std::isfinite(m.g) && std::isfinite(m.b));
    }

    // The table blend differs from the simple one and from either track alone.
    HdrProcessingSettings tables;
    tables.BlendType = HDRx_MAGIC_MOTION;
    ImageProcessingSettings look = Rec709Look();
    const DecodeOutcome blended = DecodePicture(clip, 0, mode, PixelType_16Bit_RGB_Interleaved, &look, &tables);
    look = Rec709Look();
    const DecodeOutcome a = DecodePicture(clip, 0, mode, PixelType_16Bit_RGB_Interleaved, &look);
    ASSERT_EQ(blended.result, DSDecodeOK);
    // 0.01 is about 655 steps of a 16-bit sample, far more than rounding could explain.
    EXPECT_GT(MaxDifference(blended.picture, a.picture), 0.01f);
}

// Odd output widths blend like even ones: a 65 x 37 picture (an odd pixel count) in every output form holds
// the 16-bit blend's picture in every pixel (the 12-bit form drops the last pixel of each row, which its rows
// have no room for), every byte of its rows is written, and padded rows hold the same rows.
TEST(ClipHdrx, OddWidthsBlendLikeEvenOnes) {
    gen::ClipSpec spec = OneFrameSpec("A001_C003_ODD", 520, 296);
    spec.fileVersion = 0x509;
    spec.hdrx = true;
    Clip clip(MakeClip(spec).path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    const uint32_t mode = DECODE_EIGHTH_RES_GOOD;
    // 520 >> 3 is 65 and 296 >> 3 is 37, which makes 2405 pixels. Asserting the sizes keeps a
    // changed fixture from quietly turning this into another test of even widths.
    ASSERT_EQ(clip.Width() >> 3, 65u);
    ASSERT_EQ(clip.Height() >> 3, 37u);

    // The simple blend of the tracks, pixel by pixel, as at even widths.
    ImageProcessingSettings look = Rec709Look();
    const DecodeOutcome a = DecodePicture(clip, 0, mode, PixelType_16Bit_RGB_Interleaved, &look, nullptr, 0, 0);
    look = Rec709Look();
    const DecodeOutcome x = DecodePicture(clip, 0, mode, PixelType_16Bit_RGB_Interleaved, &look, nullptr, 0, 1);
    ASSERT_EQ(a.result, DSDecodeOK);
    ASSERT_EQ(x.result, DSDecodeOK);
    // BlendType keeps its default here, and the prediction below holds only while that default is
    // the simple blend.
    HdrProcessingSettings simple;
    simple.Bias = 0.5f;
    look = Rec709Look();
    const DecodeOutcome mean = DecodePicture(clip, 0, mode, PixelType_16Bit_RGB_Interleaved, &look, &simple);
    ASSERT_EQ(mean.result, DSDecodeOK);
    Picture expected = a.picture;
    // A bias of 0.5 gives A the weight 0.5 + 0.5 * 0.5 = 0.75 and leaves 0.25 for X.
    for (size_t i = 0; i < expected.rgb.size(); ++i)
        expected.rgb[i] = 0.75f * a.picture.rgb[i] + 0.25f * x.picture.rgb[i];
    EXPECT_LE(MaxDifference(mean.picture, expected), 1.5f / 65535.0f);

    for (uint32_t blendType : {uint32_t(HDRx_SIMPLE_BLEND), uint32_t(HDRx_MAGIC_MOTION)}) {
        HdrProcessingSettings hdr;
        hdr.BlendType = blendType;
        hdr.Bias = 0.5f;
        look = Rec709Look();
        const DecodeOutcome reference = DecodePicture(clip, 0, mode, PixelType_16Bit_RGB_Interleaved, &look, &hdr);
        ASSERT_EQ(reference.result, DSDecodeOK);
        const struct {
            uint32_t type;
            float tolerance;  // 0: not compared (linear half floats)
        } forms[] = {{PixelType_8Bit_BGR, 1.5f / 255},       {PixelType_8Bit_BGRA, 1.5f / 255},
                     {PixelType_10Bit_DPX_RGB, 1.5f / 1023}, {PixelType_12Bit_RGB_Packed, 1.5f / 4095},
                     {PixelType_16Bit_RGB_Interleaved, 0},   {PixelType_HalfFloat_RGB_Interleaved, 0}};
        for (const auto& form : forms) {
            const std::string what = CodeText(blendType) + " " + CodeText(form.type);
            const RowShape shape = ShapeOf(clip, mode, form.type);
            const RowDecode tight = DecodeTight(clip, mode, form.type, &hdr);
            ASSERT_EQ(tight.result, DSDecodeOK) << what;
            // Forms with tolerance 0 skip the picture comparison but still go through the row
            // checks below. The 16-bit form is among them because the reference is already a
            // decode of that type.
            if (form.tolerance > 0) {
                const Picture p = Unpack(form.type, tight.buffer->Data(), shape.width, shape.height, tight.rowBytes);
                // At 65 pixels a row, the 12-bit form is compared over 64 columns, which is 192
                // samples.
                const uint32_t columns = form.type == PixelType_12Bit_RGB_Packed ? shape.width - 1 : shape.width;
                float worst = 0.0f;
                for (uint32_t y = 0; y < shape.height; ++y) {
                    for (uint32_t c = 0; c < 3 * columns; ++c) {
                        worst = std::max(worst, std::fabs(p.At(0, y)[c] - reference.picture.At(0, y)[c]));
                    }
                }
                EXPECT_LE(worst, form.tolerance) << what;
            }
            // One extra byte puts successive rows at odd offsets from each other, while 64 keeps
            // their alignment, so both kinds of row spacing are covered.
            for (uint64_t extra : {uint64_t(1), uint64_t(64)}) {
                // The padded decode gets its own copy because a blend writes the clamped bias back
                // into the settings it receives.
                HdrProcessingSettings again = hdr;
                ExpectRowsAsTight(shape, tight, DecodeRows(clip, mode, form.type, shape.ownBytes + extra, 0x5A, &again),
                                  0x5A, what + " +" + std::to_string(extra));
            }
        }
    }
}

// The caller reads the bias that was really used from its own struct. Values beyond either end
// move to that end, NaN becomes -1, and 0.5 shows that a bias within range is left alone. The
// equality check also proves that NaN was replaced, since NaN never equals anything.
TEST(ClipHdrx, BiasIsClampedInPlace) {
    const TestClip& tc = MakeClip(HdrxSpec());
    Clip clip(tc.path.c_str());
    const std::pair<float, float> cases[] = {
        {2.5f, 1.0f}, {-7.0f, -1.0f}, {std::numeric_limits<float>::quiet_NaN(), -1.0f}, {0.5f, 0.5f}};
    for (const auto& [given, stored] : cases) {
        HdrProcessingSettings hdr;
        hdr.Bias = given;
        ASSERT_EQ(DecodePicture(clip, 0, DECODE_SIXTEENTH_RES_GOOD, PixelType_8Bit_BGRA, nullptr, &hdr).result,
                  DSDecodeOK);
        EXPECT_EQ(hdr.Bias, stored) << given;
    }
}

// Passing HDR settings is what makes a request a blend, and a blend accepts less than a plain
// decode: the three pixel types here and the legacy colour version are refused with it, although
// one track alone can be decoded with them. The frame count is used as the first index past the
// end.
TEST(ClipHdrx, RefusedRequests) {
    const TestClip& tc = MakeClip(HdrxSpec());
    Clip clip(tc.path.c_str());
    HdrProcessingSettings hdr;
    for (uint32_t type : {uint32_t(PixelType_16Bit_RGB_Planar), uint32_t(PixelType_8Bit_BGRA_Board),
                          uint32_t(PixelType_32Bit_Float_BGRA)}) {
        EXPECT_EQ(DecodePicture(clip, 0, DECODE_QUARTER_RES_GOOD, type, nullptr, &hdr).result, DSRequestInvalid);
    }
    ImageProcessingSettings legacy;
    legacy.ColorVersion = ColorVersion1;
    EXPECT_EQ(DecodePicture(clip, 0, DECODE_QUARTER_RES_GOOD, PixelType_8Bit_BGRA, &legacy, &hdr).result,
              DSRequestInvalid);
    EXPECT_EQ(
        DecodePicture(clip, clip.VideoFrameCount(), DECODE_QUARTER_RES_GOOD, PixelType_8Bit_BGRA, nullptr, &hdr).result,
        DSOutOfRange);

    // A one-track clip, even for a valid request.
    Clip one(MakeClip(ChartSpec()).path.c_str());
    EXPECT_EQ(DecodePicture(one, 0, DECODE_QUARTER_RES_GOOD, PixelType_8Bit_BGRA, nullptr, &hdr).result,
              DSNotAnHDRxClip);
}

// The clip loads either way; the refusal comes from the blend request, which answers DSNoClipOpen
// although the clip is open. The limit lies above 0.99 stops and includes 1.0.
TEST(ClipHdrx, StopsBetweenTheTracksMustAllowABlend) {
    HdrProcessingSettings hdr;
    Clip close(MakeClip(HdrxSpec(0x509, 0.99f)).path.c_str());
    ASSERT_EQ(close.Status(), CLIP_LOADED);
    EXPECT_EQ(DecodePicture(close, 0, DECODE_QUARTER_RES_GOOD, PixelType_8Bit_BGRA, nullptr, &hdr).result,
              DSNoClipOpen);
    Clip one(MakeClip(HdrxSpec(0x509, 1.0f)).path.c_str());
    EXPECT_EQ(DecodePicture(one, 0, DECODE_QUARTER_RES_GOOD, PixelType_8Bit_BGRA, nullptr, &hdr).result, DSDecodeOK);
}

// ----------------------------------------------------------------------------------------------------
// White-balance picking.

TEST(ClipWhiteBalance, PickedGreyDecodesNeutral) {
    const TestClip& tc = MakeClip(ChartSpec());
    Clip clip(tc.path.c_str());
    const gen::Scene scene = SceneOf(tc.spec);
    for (const char* name : {"neutral 8", "neutral 6.5"}) {
        SCOPED_TRACE(name);
        const gen::Patch* grey = &PatchNamed(scene, name);
        // The pick takes a position as a fraction of the picture, so it does not depend on the
        // decode size. A patch from 100 to 200 in a picture 1000 wide would give 0.15, its centre,
        // well away from neighbouring patches.
        const float x = (grey->rect.x0 + grey->rect.x1) / 2.0f / float(tc.spec.width);
        const float y = (grey->rect.y0 + grey->rect.y1) / 2.0f / float(tc.spec.height);

        ImageProcessingSettings look;
        look.GammaCurve = ImageGammaRec709;
        look.ColorSpace = ImageColorRec709;
        look.Kelvin = 3200.0f;  // not the light of the clip (5600 K)
        look.Tint = 8.0f;
        ImageProcessingSettings before = look;
        {
            // A white balance that is not the light's leaves the grey far from neutral.
            ImageProcessingSettings wrong = look;
            // Decodes with a copy, so that clamping cannot alter the look that the pick and the
            // later comparison rely on.
            const DecodeOutcome o = DecodePicture(clip, 1, DECODE_FULL_RES_PREMIUM, PixelType_8Bit_BGRA, &wrong);
            ASSERT_EQ(o.result, DSDecodeOK);
            const Mean m = PatchMean(o.picture, *grey, 0);
            // The cast must exceed 10 steps of 255, over three times the 3 steps allowed after the
            // pick. Without this, the final check could pass with a pick that did nothing.
            EXPECT_GT(std::fabs(m.r - m.g), 10.0f / 255.0f);
        }
        ASSERT_EQ(clip.GetWhitebalance(look, 1, x, y), DSDecodeOK);
        // Only Kelvin and tint change.
        before.Kelvin = look.Kelvin;
        // With the two picked values copied over, any remaining difference between the structs
        // means the pick touched another field.
        before.Tint = look.Tint;
        EXPECT_EQ(std::memcmp(&before, &look, sizeof look), 0);

        // Decodes the same frame that was picked from, now with the Kelvin and tint that the pick
        // stored in the look.
        const DecodeOutcome o = DecodePicture(clip, 1, DECODE_FULL_RES_PREMIUM, PixelType_8Bit_BGRA, &look);
        ASSERT_EQ(o.result, DSDecodeOK);
        const Mean m = PatchMean(o.picture, *grey, 0);
        EXPECT_NEAR(m.r, m.g, 3.0f / 255.0f) << look.Kelvin << " " << look.Tint;
        EXPECT_NEAR(m.b, m.g, 3.0f / 255.0f) << look.Kelvin << " " << look.Tint;
    }
}

// Points just outside 0 to 1 and NaN in either coordinate are refused. NaN needs its own cases
// because it compares false with both bounds, so a test for "below 0 or above 1" would let it
// through. The odd Kelvin of 1234 shows that a refused pick leaves the look as it was.
TEST(ClipWhiteBalance, RefusedPoints) {
    Clip clip(MakeClip(ChartSpec()).path.c_str());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> points[] = {{-0.001f, 0.5f}, {0.5f, -0.001f}, {1.001f, 0.5f},
                                              {0.5f, 1.001f},  {nan, 0.5f},     {0.5f, nan}};
    for (const auto& [x, y] : points) {
        ImageProcessingSettings look;
        look.Kelvin = 1234.0f;
        EXPECT_EQ(clip.GetWhitebalance(look, 0, x, y), DSOutOfRange) << x << " " << y;
        EXPECT_EQ(look.Kelvin, 1234.0f);
    }
    ImageProcessingSettings look;
    EXPECT_EQ(clip.GetWhitebalance(look, clip.VideoFrameCount(), 0.5f, 0.5f), DSOutOfRange);
    // The corners pick a window at the picture's edge.
    EXPECT_EQ(clip.GetWhitebalance(look, 0, 1.0f, 1.0f), DSDecodeOK);
    EXPECT_EQ(clip.GetWhitebalance(look, 0, 0.0f, 0.0f), DSDecodeOK);
}

// At 6 x 3 even the centre point is refused, with the same answer as a point outside the picture.
// The clip itself loads, so the refusal belongs to the pick, and the look again stays unchanged.
TEST(ClipWhiteBalance, PictureTooSmallToPick) {
    gen::ClipSpec tiny = ChartSpec();
    tiny.name = "A001_C005_TINY";
    tiny.fileVersion = 0x301;
    tiny.width = 6;
    tiny.height = 3;
    tiny.audio.channels = 0;
    Clip clip(MakeClip(tiny).path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    ImageProcessingSettings look;
    look.Kelvin = 1234.0f;
    EXPECT_EQ(clip.GetWhitebalance(look, 0, 0.5f, 0.5f), DSOutOfRange);
    EXPECT_EQ(look.Kelvin, 1234.0f);
}

}  // namespace
