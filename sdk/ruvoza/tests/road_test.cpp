// The board road against the software road: frames of every file version decoded on a software board at every
// mode into every board pixel type, and across looks, match Clip::DecodeVideoFrame of the same frame.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoardFixtures.h"
#include "BoardRoad.h"
#include "ClipFixtures.h"
#include "SceneChecks.h"

namespace {

using namespace D3UZIR;
using namespace apitest;
using namespace ruvozatest;
namespace gen = v3atest::gen;

// Decodes a frame once on a software board and once with the software decoder, and requires the
// two pictures to match. SpecOf describes the clips for both tests. The first test runs per file
// version and crosses the modes with the board pixel types, also holding the board's picture
// against the scene the clip was made from. The second keeps one mode and one file version and
// varies the look instead.
const uint32_t kModes[] = {DECODE_FULL_RES_PREMIUM, DECODE_HALF_RES_PREMIUM, DECODE_HALF_RES_GOOD,
                           DECODE_QUARTER_RES_GOOD, DECODE_EIGHTH_RES_GOOD,  DECODE_SIXTEENTH_RES_GOOD};
// With the six modes above, these seven types make 42 comparisons for each file version.
const uint32_t kBoardTypes[] = {PixelType_8Bit_BGRA,
                                PixelType_8Bit_BGR,
                                PixelType_16Bit_RGB_Interleaved,
                                PixelType_HalfFloat_RGB_Interleaved,
                                PixelType_10Bit_DPX_RGB,
                                PixelType_8Bit_BGRA_Board,
                                PixelType_12Bit_RGB_Packed};

// The name ends both the clip's name and the name of the test instance, so it must be unique and
// hold only characters that gtest accepts in test names.
struct ClipCase {
    const char* name;
    uint16_t version;
};

gen::ClipSpec SpecOf(const ClipCase& c) {
    gen::ClipSpec spec = gen::TestClipSpec();
    // Version 0x301 gives B001_C301; the looks test passes 501L so that its clip does not share a
    // name with the 501 case.
    spec.name = std::string("B001_C") + c.name;
    spec.width = 640;  // the size whose scene the clip tests judge
    spec.height = 360;
    // The first test decodes frame 1 and the looks test frame 0, so both frames are needed.
    spec.frames = 2;
    spec.fileVersion = c.version;
    spec.coding.v5.stripes = 3;  // joins inside the flat field and across the ramps
    spec.audio.channels = 0;
    // Seeding from the version gives the same clip on each run, while the versions get different
    // seeds.
    spec.seed = c.version;
    spec.coding.compressionRatio = 0.0;
    return spec;
}

// Holds no state; it only carries the clip case to the test body.
class BoardRoad : public ::testing::TestWithParam<ClipCase> {};

// Versions 3, 4 (packet headers re-coded for the board) and 5 (stripes).
TEST_P(BoardRoad, EveryModeAndBoardPixelTypeMatchesTheSoftwareDecode) {
    const gen::ClipSpec spec = SpecOf(GetParam());
    const gen::Scene scene = SceneOf(spec);
    Clip clip(MakeClip(spec).path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    SoftBoards boards("boards 1\n");
    DozRuvoza board;
    ASSERT_EQ(board.Open(0, nullptr), DozRuvozaStatus_Success);
    // Kept const and shared by all combinations, so they differ only in mode and pixel type.
    const ImageProcessingSettings look = Rec709Look(clip);
    for (uint32_t mode : kModes) {
        for (uint32_t type : kBoardTypes) {
            SCOPED_TRACE(TypeName(mode) + " " + TypeName(type));
            const BoardOutcome b = DecodeOnBoard(board, clip, 1, mode, type, &look);
            // ASSERT rather than EXPECT: without a completed decode there is no picture worth
            // comparing, and the test stops here.
            ASSERT_EQ(b.submitted, DozRuvozaStatus_Success);
            ASSERT_EQ(b.completed, DozRuvozaStatus_Success);
            // A copy, so that the software decode cannot alter the look that later combinations
            // use.
            ImageProcessingSettings softwareLook = look;
            const DecodeOutcome s = DecodePicture(clip, 1, mode, type, &softwareLook);
            ASSERT_EQ(s.result, DSDecodeOK);
            ExpectSameRoad(b.picture, s.picture, scene, mode, type);
            SceneExpectations expect;
            // Half-float output holds linear light, so the scene has to be judged without a
            // display gamma for that type.
            expect.linear = type == PixelType_HalfFloat_RGB_Interleaved;
            // Matching pictures alone would not reveal an error that both decoders share; the
            // scene is an independent reference for the board's result.
            ExpectScene(b.picture, scene, Shift(mode), type, expect);
        }
    }
    // The board has to be closed before the report is read, as it may hold resources while open.
    board.Close();
    EXPECT_TRUE(sv::soft::LeakReport().empty());
}

// The last argument turns the case into the instance name, so a failure shows 401 instead of a
// bare index.
INSTANTIATE_TEST_SUITE_P(Versions, BoardRoad,
                         ::testing::Values(ClipCase{"301", 0x301}, ClipCase{"401", 0x401}, ClipCase{"501", 0x501}),
                         [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

// Looks of both colour versions: every gamma curve and colour space, Kelvin, ISO, exposure and user curves (no
// DRX, OLPF or denoise: the boards do none).
TEST(BoardRoadLooks, LooksMatchTheSoftwareDecode) {
    const gen::ClipSpec spec = SpecOf({"501L", 0x501});
    const gen::Scene scene = SceneOf(spec);
    Clip clip(MakeClip(spec).path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    SoftBoards boards("boards 1\n");
    DozRuvoza board;
    ASSERT_EQ(board.Open(0, nullptr), DozRuvozaStatus_Success);
    // Each colour version adds 11 gamma curves, 7 colour spaces and 3 mixed looks. That makes 42
    // looks, and with three pixel types 126 comparisons.
    std::vector<std::pair<std::string, ImageProcessingSettings>> looks;
    for (ColorVersion version : {ColorVersion1, ColorVersion2}) {
        // Each look below starts from a copy of this base, so a mismatch points to the settings
        // changed in that look.
        ImageProcessingSettings base = Rec709Look(clip);
        base.ColorVersion = version;
        const std::string v = version == ColorVersion1 ? "v1 " : "v2 ";
        // The curves are walked by number, so a value added to the enum beyond 10 is not covered
        // until this limit is raised.
        for (int g = 0; g <= 10; ++g) {
            ImageProcessingSettings l = base;
            l.GammaCurve = ImageGammaCurve(g);
            looks.emplace_back(v + "gamma " + std::to_string(g), l);
        }
        // The same holds for the colour spaces, which run from 0 to 6.
        for (int c = 0; c <= 6; ++c) {
            ImageProcessingSettings l = base;
            l.ColorSpace = ImageColorSpace(c);
            looks.emplace_back(v + "colour space " + std::to_string(c), l);
        }
        ImageProcessingSettings warm = base;
        warm.Kelvin = 3200.0f;
        warm.Tint = 10.0f;
        looks.emplace_back(v + "Kelvin", warm);
        ImageProcessingSettings iso = base;
        iso.ISO = 800;
        iso.ExposureCompensation = -0.5f;
        looks.emplace_back(v + "ISO", iso);
        // Curves, saturation and contrast change together here, so a failure under this name does
        // not tell which of them caused it.
        ImageProcessingSettings curves = base;
        curves.LumaCurve.MidY = 0.6f;
        curves.RedCurve.MidY = 0.45f;
        curves.Saturation = 1.4f;
        curves.Contrast = 0.3f;
        looks.emplace_back(v + "curves", curves);
    }
    for (const auto& [name, look] : looks) {
        // Half floats always render linear in the current colour science, whatever the look asks.
        for (uint32_t type :
             {PixelType_16Bit_RGB_Interleaved, PixelType_8Bit_BGRA, PixelType_HalfFloat_RGB_Interleaved}) {
            // The label names the colour version, the look and the output type, for example v1
            // gamma 3, since the loop itself gives no clue in a failure message.
            SCOPED_TRACE(name + " " + TypeName(type));
            const BoardOutcome b = DecodeOnBoard(board, clip, 0, DECODE_QUARTER_RES_GOOD, type, &look);
            ASSERT_EQ(b.completed, DozRuvozaStatus_Success);
            // The list entry is const and serves three pixel types, so the software decode again
            // gets its own copy.
            ImageProcessingSettings softwareLook = look;
            const DecodeOutcome s = DecodePicture(clip, 0, DECODE_QUARTER_RES_GOOD, type, &softwareLook);
            ASSERT_EQ(s.result, DSDecodeOK);
            ExpectSameRoad(b.picture, s.picture, scene, DECODE_QUARTER_RES_GOOD, type);
        }
    }
}

}  // namespace
