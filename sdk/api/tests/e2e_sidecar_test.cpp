// A look saved in a clip's sidecar file is the look the clip opens with, whatever numbered file is opened,
// for clips of each file version and of two tracks; decodes without a look of their own show it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "ClipFixtures.h"
#include "D3UZIRClip.h"
#include "SceneChecks.h"

namespace {

using namespace D3UZIR;
using namespace apitest;
namespace gen = v3atest::gen;

// Saves an edited look and, for two tracks, a blend into a clip's sidecar, then opens the clip
// again through each of its files to see what a new handle starts with. The cached look must be
// the saved one, while the clip's own look must stay what the camera recorded. Decodes with no
// look are then compared with decodes that carry one, and the sidecar is removed to see the camera
// look return. The order matters, since the camera look is read first as the reference and every
// stage works on the same sidecar path. Looks are compared byte for byte, so no rounding is
// tolerated.
bool SameLook(const ImageProcessingSettings& a, const ImageProcessingSettings& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Case {
    const char* name;
    uint16_t version;
    uint32_t framesPerFile;
    bool hdrx;
};

TEST(SidecarEndToEnd, SavedLookIsTheOpenLookOfEveryFile) {
    const Case cases[] = {{"301_DMD", 0x301, 1, false}, {"401_DMD", 0x401, 1, false}, {"509_DMD", 0x509, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gen::ClipSpec spec = gen::TestClipSpec();
        spec.name = std::string("A008_C") + c.name;
        spec.width = 256;
        spec.height = 144;
        spec.frames = 3;
        spec.fileVersion = c.version;
        spec.framesPerFile = c.framesPerFile;
        spec.hdrx = c.hdrx;
        const TestClip& tc = MakeClip(spec);
        // Three frames at one per file make three files, so the loop below opens the clip from its
        // first, middle and last file.
        ASSERT_EQ(tc.files.size(), 3u);
        const std::string sidecar = tc.folder + "/" + spec.name + ".DMD";
        // A sidecar left by an earlier run would otherwise still be there. Removing a file that
        // does not exist is not an error here.
        std::filesystem::remove(sidecar);

        Clip saver(tc.files.back().c_str());
        ASSERT_EQ(saver.Status(), CLIP_LOADED);
        ImageProcessingSettings camera;
        saver.GetClipImageProcessingSettings(camera);
        ImageProcessingSettings look = camera;
        look.Kelvin = 3900.0f;
        look.Tint = -7.5f;
        look.ISO = 1280;
        look.ExposureCompensation = -0.75f;
        look.GammaCurve = ImageGammaSRGB;
        look.ColorSpace = ImageColorSRGB;
        look.Saturation = 1.25f;
        look.LggBlue.Gain = 1.125f;
        // 0.55 has no exact binary form, so the byte comparison below passes only if the sidecar
        // brings a float back bit for bit.
        look.GreenCurve.MidY = 0.55f;
        ASSERT_TRUE(saver.CreateOrUpdateDmd(look));
        HdrProcessingSettings blend;
        blend.BlendType = HDRx_MAGIC_MOTION;
        blend.Bias = -0.5f;
        // The blend is accepted only for the two-track clip and must be refused for the others. As
        // the look is read back after this call, the test also shows that neither outcome disturbs
        // the look already saved.
        EXPECT_EQ(saver.CreateOrUpdateDmd(HDR_MODE_BLEND, blend, 0), c.hdrx);
        ASSERT_TRUE(std::filesystem::exists(sidecar));

        for (const std::string& file : tc.files) {
            Clip clip(file.c_str());
            ASSERT_EQ(clip.Status(), CLIP_LOADED);
            ImageProcessingSettings open;
            clip.GetCachedImageProcessingSettings(open);
            EXPECT_TRUE(SameLook(open, look)) << file;
            ImageProcessingSettings cameraAgain;
            clip.GetClipImageProcessingSettings(cameraAgain);
            EXPECT_TRUE(SameLook(cameraAgain, camera)) << file;
            HdrProcessingSettings stored;
            // 7 is a marker no clip here has as a track: it must survive when a blend is stored,
            // and must be overwritten with 0 when none is.
            uint64_t track = 7;
            const HdrMode mode = clip.GetDmdHdrProcessingSettings(stored, track);
            if (c.hdrx) {
                EXPECT_EQ(mode, HDR_MODE_BLEND);
                EXPECT_EQ(stored.BlendType, uint32_t(HDRx_MAGIC_MOTION));
                EXPECT_EQ(stored.Bias, -0.5f);
                EXPECT_EQ(track, 7u);
            } else {
                EXPECT_EQ(mode, HDR_MODE_SINGLE_TRACK);
                EXPECT_EQ(track, 0u);
            }
        }

        // Decodes without a look show the saved look: the same pixels as a decode that carries it, and not
        // those of the camera's look.
        Clip clip(tc.path.c_str());
        // Decodes take the look through a non-const pointer, so they get copies and the two
        // reference looks stay as they were.
        ImageProcessingSettings withSaved = look, withCamera = camera;
        const DecodeOutcome implicit = DecodePicture(clip, 2, DECODE_HALF_RES_PREMIUM, PixelType_16Bit_RGB_Interleaved);
        const DecodeOutcome saved =
            DecodePicture(clip, 2, DECODE_HALF_RES_PREMIUM, PixelType_16Bit_RGB_Interleaved, &withSaved);
        const DecodeOutcome cameraLook =
            DecodePicture(clip, 2, DECODE_HALF_RES_PREMIUM, PixelType_16Bit_RGB_Interleaved, &withCamera);
        ASSERT_EQ(implicit.result, DSDecodeOK);
        EXPECT_TRUE(implicit.picture.rgb == saved.picture.rgb);
        // Without this check the equality above would also pass if the decoder ignored looks
        // altogether.
        EXPECT_FALSE(implicit.picture.rgb == cameraLook.picture.rgb);
        if (c.hdrx) {
            // A blend request without a look uses the saved look for both tracks.
            HdrProcessingSettings request = blend;
            const DecodeOutcome a =
                DecodePicture(clip, 1, DECODE_QUARTER_RES_GOOD, PixelType_8Bit_BGRA, nullptr, &request);
            // Both structs were handed out by pointer before, so they are filled again to give the
            // second decode the same input.
            withSaved = look;
            request = blend;
            const DecodeOutcome b =
                DecodePicture(clip, 1, DECODE_QUARTER_RES_GOOD, PixelType_8Bit_BGRA, &withSaved, &request);
            ASSERT_EQ(a.result, DSDecodeOK);
            EXPECT_TRUE(a.picture.rgb == b.picture.rgb);
        }
        std::filesystem::remove(sidecar);
        // Without the file the next open is the camera's look again.
        Clip fresh(tc.path.c_str());
        ImageProcessingSettings open;
        fresh.GetCachedImageProcessingSettings(open);
        EXPECT_TRUE(SameLook(open, camera));
    }
}

}  // namespace
