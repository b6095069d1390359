/*
 * Opens clips that a generator writes to disk and compares what the handle answers with the spec
 * each clip was made from. The first group follows a handle through opening, failing and closing,
 * then checks facts, metadata, timecodes and the camera look built from the metadata. The sidecar
 * group saves looks, HDRx choices and XMP text next to a clip and opens the clip again, because a
 * handle takes its open look at the moment it opens. Sidecars stay on disk between runs, so those
 * tests use clips of their own and delete the sidecar before and after. The last tests reach below
 * the handle to the internal clip and its raw reads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "ClipFixtures.h"
#include "D3UZIRClip.h"
#include "SidecarFiles.h"
#include "TempFiles.h"
#include "api/ClipState.h"

namespace {

using namespace D3UZIR;
using namespace apitest;
namespace gen = v3atest::gen;

// The path is made from the clip's name without a file number, so a clip split over several
// numbered files has one sidecar, whichever file it is opened from.
std::string SidecarNextTo(const TestClip& tc) { return tc.folder + "/" + tc.spec.name + ".DMD"; }

// A clip of its own (its sidecar file is written by the test).
const TestClip& OwnClip(const std::string& name) {
    // The test's own name keeps its sidecar away from other tests: a sidecar beside a shared clip
    // would change the look that clip opens with.
    gen::ClipSpec spec = ChartSpec();
    spec.name = name;
    spec.frames = 2;
    return MakeClip(spec);
}

bool SameLook(const ImageProcessingSettings& a, const ImageProcessingSettings& b) {
    // This compares bytes, not values: 0.0 and -0.0 count as different, and so would any padding
    // bytes. It suits looks that should be exact copies, not looks that are merely close.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ClipOpen, StatusThroughTheHandlesLife) {
    // A handle that was never given a path is not loaded, which is a different answer from the
    // failed load that a bad path gives further down.
    Clip fresh;
    EXPECT_EQ(fresh.Status(), CLIP_NOT_LOADED);
    EXPECT_EQ(fresh.Width(), 0u);
    EXPECT_EQ(fresh.VideoTrackCount(), 0u);

    v3atest::TempDir dir;
    // The extension is a clip's, so the open has to turn this file down by its content.
    apitest::WriteText(dir.File("notes.V3A"), "not a clip at all, just some text that is long enough to look at");
    gen::ClipSpec damaged = ChartSpec();
    damaged.name = "A001_C006_DAMAGED";
    damaged.frames = 1;
    // The clip's one frame is listed as truncated. The open is expected to fail, not to give a
    // loaded clip without frames.
    damaged.damage.truncatedFrames = {0};
    const std::string damagedPath = MakeClip(damaged).path;

    // In order: an empty path, a file that does not exist, a text file, a folder, and a clip with
    // its single frame truncated. All of them must end in the same status with zero counts.
    const std::string failing[] = {"", dir.File("missing_001.V3A"), dir.File("notes.V3A"), dir.Path().string(),
                                   damagedPath};
    for (const std::string& path : failing) {
        Clip clip(path.c_str());
        EXPECT_EQ(clip.Status(), CLIP_LOAD_FAILED) << path;
        EXPECT_EQ(clip.VideoFrameCount(), 0u);
        EXPECT_EQ(clip.MetadataCount(), 0u);
    }
    // A null path counts as a failed load, not as a handle that was never opened.
    Clip none(nullptr);
    EXPECT_EQ(none.Status(), CLIP_LOAD_FAILED);

    // A second open closes the first clip, even when it fails.
    Clip clip(MakeClip(ChartSpec()).path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    // The handle still holds a loaded clip here. After the failed load its width must read 0 and
    // its timecode empty, so nothing of the first clip shows through.
    EXPECT_EQ(clip.LoadFrom(dir.File("missing_001.V3A").c_str()), CLIP_LOAD_FAILED);
    EXPECT_EQ(clip.Width(), 0u);
    EXPECT_EQ(clip.AbsoluteTimecode(0), "");
    // A failed load does not spoil the handle: the next good path loads as usual.
    EXPECT_EQ(clip.LoadFrom(MakeClip(ChartSpec()).path.c_str()), CLIP_LOADED);
    clip.Close();
    EXPECT_EQ(clip.Status(), CLIP_NOT_LOADED);
    EXPECT_EQ(clip.MetadataCount(), 0u);
    // Closing twice is allowed and leaves the status as it was after the first close.
    clip.Close();
    EXPECT_EQ(clip.Status(), CLIP_NOT_LOADED);
}

TEST(ClipOpen, FactsAndMetadata) {
    const TestClip& tc = MakeClip(ChartSpec());
    Clip clip(tc.path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    EXPECT_EQ(clip.Width(), tc.spec.width);
    EXPECT_EQ(clip.Height(), tc.spec.height);
    EXPECT_EQ(clip.VideoFrameCount(), tc.spec.frames);
    EXPECT_EQ(clip.VideoTrackCount(), 1u);
    // 24000 / 1001 is about 23.976. The tolerance of 1e-4 is narrow enough to tell it from a plain
    // 24.
    EXPECT_NEAR(clip.VideoAudioFramerate(), 24000.0 / 1001.0, 1e-4);
    EXPECT_NEAR(clip.TimecodeFramerate(), 24000.0 / 1001.0, 1e-4);
    EXPECT_EQ(clip.MinimumColorVersion(), ColorVersion2);
    uint8_t uuid[16] = {};
    EXPECT_TRUE(clip.Uuid(uuid));
    // A second generator made from the same spec must arrive at the same UUID, so the expected
    // bytes come from the spec and not from the file under test.
    const v3atest::Uuid expected = gen::ClipGenerator(tc.spec).ClipUuid();
    EXPECT_EQ(std::memcmp(uuid, expected.data(), 16), 0);
    // With no place to put the bytes the answer is false, even though the clip has a UUID.
    EXPECT_FALSE(clip.Uuid(nullptr));

    EXPECT_TRUE(clip.MetadataExists("ISO"));  // keys compare without case
    EXPECT_EQ(clip.MetadataItemAsInt("iso"), 800);
    // A key has a type code: 1 for this integer, 3 for the colour temperature that is read as a
    // float below, and 0 for a key that is absent.
    EXPECT_EQ(clip.MetadataItemType("iso"), 1u);
    EXPECT_EQ(clip.MetadataItemType("white_balance_kelvin"), 3u);
    EXPECT_EQ(clip.MetadataItemAsString("reel_id"), "001");
    EXPECT_EQ(clip.MetadataItemType("no such key"), 0u);
    // An absent key reads as 0, 0.0 or an empty text. A caller who must tell a missing value from
    // a recorded zero has to ask for the type or for the key's existence.
    EXPECT_EQ(clip.MetadataItemAsInt("no such key"), 0);
    EXPECT_EQ(clip.MetadataItemAsFloat("no such key"), 0.0f);
    EXPECT_EQ(clip.MetadataItemAsString("no such key"), "");
    const uint32_t count = clip.MetadataCount();
    ASSERT_GT(count, 10u);
    // Reading by index and reading by key must agree for each item. Two items with one key and
    // different values would fail here, since a key can answer with just one of them.
    for (uint32_t i = 0; i < count; ++i) {
        const std::string key = clip.MetadataItemKey(i);
        EXPECT_EQ(clip.MetadataItemType(i), clip.MetadataItemType(key.c_str())) << key;
        EXPECT_EQ(clip.MetadataItemAsString(i), clip.MetadataItemAsString(key.c_str())) << key;
    }
    // Indexes run from 0 to count - 1, so count itself is the first one out of range and answers
    // like an absent key.
    EXPECT_EQ(clip.MetadataItemKey(count), "");
    EXPECT_EQ(clip.MetadataItemType(count), 0u);
    EXPECT_EQ(clip.AudioChannelCount(), 2u);
}

TEST(ClipOpen, Timecodes) {
    gen::ClipSpec spec = ChartSpec();
    spec.name = "A001_C007_TC48";
    spec.rateNumerator = 48000;
    spec.rateDenominator = 1001;
    spec.camera.timecodePreference = 0;
    spec.frames = 4;
    const TestClip& tc = MakeClip(spec);
    Clip clip(tc.path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    // The clip runs at 48000 / 1001, about 47.952 frames per second, but its timecode rate is
    // reported as half of that, about 23.976. The expected texts below are therefore made for 48
    // frames per second, not 24.
    EXPECT_NEAR(clip.TimecodeFramerate(), 24000.0 / 1001.0, 1e-3);
    for (uint32_t frame = 0; frame < spec.frames; ++frame) {
        EXPECT_EQ(clip.AbsoluteTimecode(frame), gen::TimecodeAt(spec.camera.absoluteTimecode, 48, frame, false));
        EXPECT_EQ(clip.EdgeTimecode(frame), gen::TimecodeAt(spec.camera.edgeTimecode, 48, frame, false));
        // Preference 0: the edge timecode.
        EXPECT_EQ(clip.Timecode(frame), clip.EdgeTimecode(frame));
    }
    // Frames count from 0, so with 4 frames the number 4 is one past the end and gives an empty
    // text instead of a continued timecode.
    EXPECT_EQ(clip.AbsoluteTimecode(spec.frames), "");
    EXPECT_EQ(clip.Timecode(spec.frames), "");

    Clip absolute(MakeClip(ChartSpec()).path.c_str());
    // The chart clip prefers the absolute timecode, the opposite of the clip above. Frame 2 reads
    // 14:30:00:02, two frames on from a start at 14:30:00:00.
    EXPECT_EQ(absolute.Timecode(2), absolute.AbsoluteTimecode(2));
    EXPECT_EQ(absolute.Timecode(2), "14:30:00:02");
}

TEST(ClipOpen, CameraLookFromTheMetadata) {
    gen::ClipSpec spec = ChartSpec();
    spec.name = "A001_C008_LOOK";
    spec.camera.kelvin = 4300.0f;
    spec.camera.tint = 3.5f;
    spec.camera.iso = 1280;
    spec.camera.exposure = 0.5f;
    spec.camera.saturation = 1.25f;
    spec.camera.brightness = 0.25f;
    spec.camera.contrast = -0.125f;
    spec.camera.gains = {1.25f, 1.0f, 0.75f};
    spec.camera.flutControl = 0.5f;
    spec.camera.shadow = 0.25f;
    // Five points stored as x, y pairs: (0, 0.125), (0.25, 0.25), (0.5, 0.625), (0.75, 0.75), (1,
    // 0.875). The black, mid and white points have a y unlike their x, so swapped coordinates
    // would show in the checks below.
    spec.camera.userCurve = {0.0f, 0.125f, 0.25f, 0.25f, 0.5f, 0.625f, 0.75f, 0.75f, 1.0f, 0.875f};
    spec.camera.lookCode = 4;  // recorded as look code 3
    Clip clip(MakeClip(spec).path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    ImageProcessingSettings look;
    clip.GetClipImageProcessingSettings(look);
    // The look must carry exactly the float the metadata gives, while that float may differ
    // slightly from the spec's 4300 after being recorded. Hence one exact check and one with a
    // tolerance.
    EXPECT_EQ(look.Kelvin, clip.MetadataItemAsFloat("white_balance_kelvin"));
    EXPECT_NEAR(look.Kelvin, 4300.0f, 1.0f);
    EXPECT_NEAR(look.Tint, 3.5f, 1e-3f);
    EXPECT_EQ(look.ISO, 1280);
    EXPECT_NEAR(look.ExposureCompensation, 0.5f, 1e-3f);
    EXPECT_NEAR(look.Saturation, 1.25f, 1e-3f);
    EXPECT_NEAR(look.Brightness, 0.25f, 1e-3f);
    EXPECT_NEAR(look.Contrast, -0.125f, 1e-3f);
    // The gains are compared with the metadata and not with the spec's 1.25 and 0.75, so rounding
    // in the recorded value does not matter here.
    EXPECT_EQ(look.GainRed, clip.MetadataItemAsFloat("digital_gain_red"));
    EXPECT_EQ(look.GainBlue, clip.MetadataItemAsFloat("digital_gain_blue"));
    EXPECT_NEAR(look.FLUT, 0.5f, 1e-3f);
    EXPECT_NEAR(look.Shadow, 0.25f, 1e-3f);
    // The black, mid and white heights are the spec's entries 1, 5 and 9, the second number of the
    // first, third and fifth pair.
    EXPECT_NEAR(look.LumaCurve.BlackY, 0.125f, 1e-3f);
    EXPECT_NEAR(look.LumaCurve.MidY, 0.625f, 1e-3f);
    EXPECT_NEAR(look.LumaCurve.WhiteY, 0.875f, 1e-3f);
    // Look code 3: DEDerove2 in ZERidoza2.
    EXPECT_EQ(look.GammaCurve, ImageGammaDEDerove2);
    EXPECT_EQ(look.ColorSpace, ImageColorZERidoza2);
    // Words the metadata does not give keep their defaults.
    const ImageProcessingSettings defaults;
    // The spec sets none of these words, so a value other than the default would mean that
    // something else had leaked into the look.
    EXPECT_EQ(look.DRX, defaults.DRX);
    EXPECT_EQ(look.Detail, defaults.Detail);
    EXPECT_EQ(std::memcmp(&look.RedCurve, &defaults.RedCurve, sizeof look.RedCurve), 0);

    // Without a sidecar file the open look is the camera look.
    ImageProcessingSettings open;
    // The cached settings are the handle's open look, fixed when the clip was opened. The sidecar
    // tests below show where it parts from the camera look.
    clip.GetCachedImageProcessingSettings(open);
    EXPECT_TRUE(SameLook(open, look));
}

// A clip whose metadata lacks keys gets the defaults for them, whatever a handle held before.
TEST(ClipOpen, CameraLookStartsFromTheDefaults) {
    // No file is opened: the metadata is filled in by hand, so the test decides exactly which keys
    // exist.
    DUROVAV::DozClip withKeys(nullptr);
    DUROVAV::MutableMetastore& m = withKeys.GetMutableMetastore();
    m.AddFloat("shadow", 0.5f);
    m.AddFloat("saturation", 2.0f);
    // Two coordinates are enough for the curve to count as present. The other points then read as
    // 0 and do not fall back to the default curve.
    m.AddFloat("user_curve_black_x", 0.1f);
    m.AddFloat("user_curve_white_y", 0.9f);
    const ImageProcessingSettings first = CameraLookOf(withKeys);
    EXPECT_EQ(first.Shadow, 0.5f);
    EXPECT_EQ(first.Saturation, 2.0f);
    EXPECT_EQ(first.LumaCurve.BlackX, 0.1f);
    EXPECT_EQ(first.LumaCurve.WhiteY, 0.9f);
    EXPECT_EQ(first.LumaCurve.ToeX, 0.0f);  // present curve: the absent points read as 0

    // The first look held other values for the same keys. None of them may turn up in a look built
    // from empty metadata.
    DUROVAV::DozClip without(nullptr);
    const ImageProcessingSettings second = CameraLookOf(without);
    const ImageProcessingSettings defaults;
    EXPECT_EQ(second.Shadow, defaults.Shadow);
    EXPECT_EQ(second.Saturation, 1.0f);
    // Without any curve key the whole default curve stays, unlike the partly given curve above
    // with its zero points.
    EXPECT_EQ(std::memcmp(&second.LumaCurve, &defaults.LumaCurve, sizeof defaults.LumaCurve), 0);
    EXPECT_EQ(second.GammaCurve, ImageGammaZERidaru);  // no clip: default codes 0
    EXPECT_EQ(second.ColorSpace, ImageColorZERidaru);
}

TEST(ClipOpen, GammaAndColourSpaceOfTheLookCodes) {
    // The first column is the value written to the file, not the look code read back. For example,
    // 9 is above 5, reads back as look code 2, and so expects the same pair as the row for 2.
    const struct {
        uint8_t lookCode;
        ImageGammaCurve gamma;
        ImageColorSpace colour;
    } cases[] = {
        // Tag values: 0, 1, 2 and 3 give look codes 0, 1, 2 and 2; 4 and 5 give 3 and 4; above 5, 2.
        {0, ImageGammaRec709, ImageColorRec709},        {1, ImageGammaZERidaru, ImageColorZERidaru},
        {2, ImageGammaDEDerove, ImageColorZERidoza},    {4, ImageGammaDEDerove2, ImageColorZERidoza2},
        {5, ImageGammaDOZuruFilm, ImageColorZERidoza2}, {9, ImageGammaDEDerove, ImageColorZERidoza},
    };
    for (const auto& c : cases) {
        gen::ClipSpec spec = ChartSpec();
        // The code goes into the name, as in A001_C009_LOOK4, so each case gets a clip of its own.
        spec.name = "A001_C009_LOOK" + std::to_string(c.lookCode);
        spec.frames = 1;
        spec.camera.lookCode = c.lookCode;
        Clip clip(MakeClip(spec).path.c_str());
        ASSERT_EQ(clip.Status(), CLIP_LOADED);
        ImageProcessingSettings look;
        clip.GetClipImageProcessingSettings(look);
        // Without the cast a uint8_t would be printed as a character, and the failure message
        // would not show the number.
        EXPECT_EQ(look.GammaCurve, c.gamma) << int(c.lookCode);
        EXPECT_EQ(look.ColorSpace, c.colour) << int(c.lookCode);
    }
}

// ----------------------------------------------------------------------------------------------------
// The sidecar file next to the clip.

TEST(ClipSidecar, SavedLookIsTheLookTheClipOpensWith) {
    const TestClip& tc = OwnClip("A001_C010_0315AB");
    // A sidecar left by an interrupted run would change the look this clip opens with. Removing a
    // file that is not there is no error.
    std::filesystem::remove(SidecarNextTo(tc));
    Clip clip(tc.path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    ImageProcessingSettings camera;
    // This is the look from the clip's metadata, kept to compare with after the sidecar has been
    // written.
    clip.GetClipImageProcessingSettings(camera);

    ImageProcessingSettings saved = apitest::GoldenLook();
    ASSERT_TRUE(clip.CreateOrUpdateDmd(saved));
    ASSERT_TRUE(apitest::Exists(SidecarNextTo(tc)));
    // The handle's open look does not change; the default look follows the file.
    ImageProcessingSettings open;
    clip.GetCachedImageProcessingSettings(open);
    EXPECT_TRUE(SameLook(open, camera));
    ImageProcessingSettings defaults;
    // Unlike the open look, the default look is read with the sidecar taken into account, so the
    // handle that saved it already sees the new values.
    clip.GetDefaultImageProcessingSettings(defaults);
    EXPECT_TRUE(SameLook(defaults, saved));

    // Any file of the clip finds the same sidecar.
    Clip reopened(tc.files.back().c_str());
    ASSERT_EQ(reopened.Status(), CLIP_LOADED);
    // This handle was opened after the save, so its open look is the saved one.
    reopened.GetCachedImageProcessingSettings(open);
    EXPECT_TRUE(SameLook(open, saved));
    ImageProcessingSettings cameraAgain;
    reopened.GetClipImageProcessingSettings(cameraAgain);
    // The sidecar changes the open and default looks, while the camera look still comes from the
    // clip's own metadata.
    EXPECT_TRUE(SameLook(cameraAgain, camera));

    // A decode without a look uses it.
    ImageProcessingSettings explicitLook = saved;
    const DecodeOutcome withLook =
        DecodePicture(reopened, 0, DECODE_QUARTER_RES_GOOD, PixelType_16Bit_RGB_Interleaved, &explicitLook);
    // No look is passed here. The picture must equal the one decoded with the saved look passed in
    // explicitly, value for value.
    const DecodeOutcome implicit = DecodePicture(reopened, 0, DECODE_QUARTER_RES_GOOD, PixelType_16Bit_RGB_Interleaved);
    ASSERT_EQ(implicit.result, DSDecodeOK);
    EXPECT_EQ(implicit.picture.rgb, withLook.picture.rgb);

    // A damaged sidecar is ignored at open and never rewritten.
    const std::string damaged = "<sidecar><looks><primary value=";
    // The text breaks off inside an attribute, so it cannot be parsed as XML. It replaces the good
    // sidecar that was saved above.
    apitest::WriteText(SidecarNextTo(tc), damaged);
    Clip third(tc.path.c_str());
    ASSERT_EQ(third.Status(), CLIP_LOADED);
    third.GetCachedImageProcessingSettings(open);
    EXPECT_TRUE(SameLook(open, camera));
    // Updating means keeping what the file already holds, and this file cannot be read. Both kinds
    // of save therefore refuse, and the text is compared afterwards to show it was left alone.
    EXPECT_FALSE(third.CreateOrUpdateDmd(saved));
    EXPECT_FALSE(third.CreateOrUpdateDmd("xmp"));
    EXPECT_EQ(apitest::ReadText(SidecarNextTo(tc)), damaged);
    std::filesystem::remove(SidecarNextTo(tc));
}

TEST(ClipSidecar, HdrxChoiceNeedsAnHdrxClip) {
    HdrProcessingSettings blend;
    blend.BlendType = HDRx_MAGIC_MOTION;
    blend.Bias = 0.5f;
    {
        const TestClip& tc = OwnClip("A001_C011_0315AB");
        std::filesystem::remove(SidecarNextTo(tc));
        Clip one(tc.path.c_str());
        // Both modes are refused on a clip without HDRx, even the single track 0 that it does
        // have. The refusal must come before a file is created.
        EXPECT_FALSE(one.CreateOrUpdateDmd(HDR_MODE_BLEND, blend, 0));
        EXPECT_FALSE(one.CreateOrUpdateDmd(HDR_MODE_SINGLE_TRACK, blend, 0));
        EXPECT_FALSE(apitest::Exists(SidecarNextTo(tc)));
    }
    gen::ClipSpec spec = ChartSpec();
    spec.name = "A001_C012_0315AB";
    spec.frames = 2;
    spec.fileVersion = 0x509;
    spec.hdrx = true;
    const TestClip& tc = MakeClip(spec);
    std::filesystem::remove(SidecarNextTo(tc));
    Clip clip(tc.path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);

    HdrProcessingSettings read;
    // The 7 is a marker that is no valid track here, so the checks can tell a written 0 from a
    // variable left untouched.
    uint64_t track = 7;
    EXPECT_EQ(clip.GetDmdHdrProcessingSettings(read, track), HDR_MODE_SINGLE_TRACK);  // no file
    EXPECT_EQ(track, 0u);

    HdrProcessingSettings bad = blend;
    // 1.5 is out of range for the bias. NaN needs its own case because it compares false with both
    // limits, so a test for "too small or too large" alone would let it pass.
    bad.Bias = 1.5f;
    EXPECT_FALSE(clip.CreateOrUpdateDmd(HDR_MODE_BLEND, bad, 0));
    bad.Bias = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(clip.CreateOrUpdateDmd(HDR_MODE_BLEND, bad, 0));
    bad = blend;
    bad.BlendType = FourCharCode("HDRZ");
    EXPECT_FALSE(clip.CreateOrUpdateDmd(HDR_MODE_BLEND, bad, 0));
    // An HDRx clip has tracks 0 and 1, so 2 is the first number out of range.
    EXPECT_FALSE(clip.CreateOrUpdateDmd(HDR_MODE_SINGLE_TRACK, blend, 2));
    EXPECT_FALSE(clip.CreateOrUpdateDmd(HdrMode(5), blend, 0));
    // None of the refused calls may leave a file behind, not even an empty one.
    EXPECT_FALSE(apitest::Exists(SidecarNextTo(tc)));

    ASSERT_TRUE(clip.CreateOrUpdateDmd(HDR_MODE_BLEND, blend, 0));
    track = 7;
    EXPECT_EQ(clip.GetDmdHdrProcessingSettings(read, track), HDR_MODE_BLEND);
    // In blend mode there is no single track to report, so the caller's variable keeps its 7. Read
    // the track number only when the answer is the single-track mode.
    EXPECT_EQ(track, 7u);
    EXPECT_EQ(read.BlendType, uint32_t(HDRx_MAGIC_MOTION));
    EXPECT_EQ(read.Bias, 0.5f);

    // This save updates the file written just above. The new mode replaces the blend, and track 1
    // is now written to the variable.
    ASSERT_TRUE(clip.CreateOrUpdateDmd(HDR_MODE_SINGLE_TRACK, blend, 1));
    EXPECT_EQ(clip.GetDmdHdrProcessingSettings(read, track), HDR_MODE_SINGLE_TRACK);
    EXPECT_EQ(track, 1u);

    // Saving the HDRx choice created an empty look module: the open look stays the camera look.
    Clip reopened(tc.path.c_str());
    ImageProcessingSettings camera, open;
    reopened.GetClipImageProcessingSettings(camera);
    reopened.GetCachedImageProcessingSettings(open);
    EXPECT_TRUE(SameLook(open, camera));
    std::filesystem::remove(SidecarNextTo(tc));
}

TEST(ClipSidecar, Xmp) {
    const TestClip& tc = OwnClip("A001_C013_0315AB");
    std::filesystem::remove(SidecarNextTo(tc));
    Clip clip(tc.path.c_str());
    std::string xmp = "untouched";
    EXPECT_FALSE(clip.GetDmdXmp(xmp));
    // When there is no XMP to return, the caller's string is left as it was and is not cleared.
    EXPECT_EQ(xmp, "untouched");
    // Empty and null texts are both refused, and neither creates a sidecar.
    EXPECT_FALSE(clip.CreateOrUpdateDmd(""));
    EXPECT_FALSE(clip.CreateOrUpdateDmd(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(apitest::Exists(SidecarNextTo(tc)));
    ASSERT_TRUE(clip.CreateOrUpdateDmd("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"));
    ASSERT_TRUE(clip.GetDmdXmp(xmp));
    EXPECT_EQ(xmp, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");

    Clip closed;
    EXPECT_FALSE(closed.GetDmdXmp(xmp));
    EXPECT_FALSE(closed.CreateOrUpdateDmd("x"));
    ImageProcessingSettings look;
    // 1234 is a marker: on a closed handle both calls return without touching the caller's
    // settings, so they do not reset them to defaults either.
    look.Kelvin = 1234.0f;
    closed.GetDefaultImageProcessingSettings(look);
    closed.GetCachedImageProcessingSettings(look);
    EXPECT_EQ(look.Kelvin, 1234.0f);
    std::filesystem::remove(SidecarNextTo(tc));
}

}  // namespace

namespace {

// Handles closed for now come back on the next read.
TEST(ClipOpen, FileHandlesClosedForNow) {
    gen::ClipSpec spec = ChartSpec();
    spec.name = "A001_C014_0315AB";
    // With two frames in each file, frame 5 lies in the third file (frames 4 and 5), so reading it
    // involves more than the file the clip was opened with.
    spec.framesPerFile = 2;
    Clip clip(MakeClip(spec).path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    const DecodeOutcome before = DecodePicture(clip, 5, DECODE_EIGHTH_RES_GOOD, PixelType_8Bit_BGRA);
    clip.CloseFileHandles();
    // The handles were closed in between, so this decode has to open the file again, and it must
    // give the same picture.
    const DecodeOutcome after = DecodePicture(clip, 5, DECODE_EIGHTH_RES_GOOD, PixelType_8Bit_BGRA);
    ASSERT_EQ(after.result, DSDecodeOK);
    EXPECT_EQ(after.picture.rgb, before.picture.rgb);
    Clip closed;
    // Closing file handles on a clip that was never opened must do nothing.
    closed.CloseFileHandles();
}

// The internal clip's reads for the board path and for trims.
TEST(ClipOpen, InternalClipReads) {
    gen::ClipSpec spec = ChartSpec();
    spec.name = "A001_C015_0315AB";
    spec.fileVersion = 0x509;
    spec.hdrx = true;
    spec.frames = 2;
    Clip clip(MakeClip(spec).path.c_str());
    // The shared pointer keeps the internal clip alive by itself, so it can be used independently
    // of the handle's lifetime.
    const std::shared_ptr<DUROVAV::DozClip> internal = DUROVAV::ClipAccess::InternalClip(clip);
    ASSERT_NE(internal, nullptr);
    EXPECT_TRUE(internal->IsValidClip(false));
    EXPECT_FALSE(internal->IsValidClip(true));  // not an R1 camera
    EXPECT_TRUE(internal->IsDsmc());
    const uint32_t size = internal->GetMaximumVideoBlockSize();
    EXPECT_EQ(size % 16, 0u);
    // The buffer has 65536 bytes more than the largest block, so the reads below that should
    // succeed have room to spare.
    AlignedBuffer buffer(size + 65536);
    for (bool trackA : {true, false}) {
        for (bool half : {false, true}) {
            EXPECT_GT(internal->GetVideoFrame(trackA, 1, buffer.Data(), buffer.Size(), half), 0u);
        }
        const uint32_t block = internal->GetVideoBlock(trackA, 1, buffer.Data(), buffer.Size());
        EXPECT_GT(block, 0u);
        EXPECT_LE(block, size);
        // The room given is one byte less than the block needs. The answer is 0, never a partial
        // block.
        EXPECT_EQ(internal->GetVideoBlock(trackA, 1, buffer.Data(), block - 1), 0u);  // does not fit
    }
    // The clip has frames 0 and 1, so 2 is past the end. This call and the two after it, with a
    // null buffer and with no room, answer 0 as well.
    EXPECT_EQ(internal->GetVideoFrame(true, 2, buffer.Data(), buffer.Size(), false), 0u);
    EXPECT_EQ(internal->GetVideoFrame(true, 0, nullptr, buffer.Size(), false), 0u);
    EXPECT_EQ(internal->GetVideoBlock(true, 0, buffer.Data(), 0), 0u);
    bool colour = false;
    int32_t sensor = -1, version = -1;
    EXPECT_EQ(internal->BL(colour, sensor, version), 50u);
    EXPECT_EQ(version, 3);
    EXPECT_GE(sensor, 0);

    clip.Close();
    // A closed handle hands out no internal clip, even though the pointer taken earlier still
    // holds it.
    EXPECT_EQ(DUROVAV::ClipAccess::InternalClip(clip), nullptr);
}

}  // namespace
