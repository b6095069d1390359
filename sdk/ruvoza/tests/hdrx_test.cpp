// HDRx frames on the boards: the checks, both blends against the clip interface's own HDRx decode for every
// blend output, the bias clamp, one callback per frame, and a close while a frame is in flight.

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <string>

#include "BoardFixtures.h"
#include "BoardRoad.h"
#include "ClipFixtures.h"
#include "SceneChecks.h"

namespace {

using namespace D3UZIR;
using namespace apitest;
using namespace ruvozatest;
namespace gen = v3atest::gen;

// Decodes HDRx frames on a software board and checks the picture, the returned and completed
// statuses and the logged board calls. HdrxSpec describes the clip, MakeClip supplies the file,
// and a SoftBoards script is in place before the board is opened. The picture test sends the same
// frame and settings through DecodeOnBoard and DecodePicture and compares the two results. The
// remaining tests compare blends with each other, or look at what Decode returns, which callbacks
// arrive and how a failure or Close ends a frame.
const uint32_t kBlendTypes[] = {PixelType_16Bit_RGB_Interleaved,
                                PixelType_HalfFloat_RGB_Interleaved,
                                PixelType_10Bit_DPX_RGB,
                                PixelType_8Bit_BGR,
                                PixelType_8Bit_BGRA,
                                PixelType_12Bit_RGB_Packed};

// The 640 x 360 size matters to the buffer size worked out in Checks, so the two must change
// together. Only the name and the stops vary between callers; a stops value of 0.99 gives the clip
// that Checks expects the board to refuse.
gen::ClipSpec HdrxSpec(const char* name, float stops = 3.0f) {
    gen::ClipSpec spec = gen::TestClipSpec();
    spec.name = name;
    spec.width = 640;
    spec.height = 360;
    // Frames 0 and 1 exist, which makes 2 the first index that Checks can use as past the end.
    spec.frames = 2;
    spec.fileVersion = 0x509;
    spec.hdrx = true;
    spec.hdrxStops = stops;
    spec.audio.channels = 0;
    spec.coding.compressionRatio = 0.0;
    return spec;
}

TEST(BoardHdrx, BothBlendsMatchTheClipsHdrxDecode) {
    const gen::ClipSpec spec = HdrxSpec("B003_C509");
    const gen::Scene scene = SceneOf(spec);
    Clip clip(MakeClip(spec).path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    // Declared after the clip and before the board, so on leaving the test the board is destroyed
    // first, then the software boards, then the clip.
    SoftBoards boards("boards 1\n");
    DozRuvoza board;
    ASSERT_EQ(board.Open(0, nullptr), DozRuvozaStatus_Success);
    const ImageProcessingSettings look = Rec709Look(clip);
    for (uint32_t blend : {HDRx_SIMPLE_BLEND, HDRx_MAGIC_MOTION}) {
        // At 'DERG' the tracks arrive in rows of the board's aligned width (96 of 80 pixels).
        for (uint32_t mode : {DECODE_QUARTER_RES_GOOD, DECODE_EIGHTH_RES_GOOD, DECODE_FULL_RES_PREMIUM}) {
            for (uint32_t type : kBlendTypes) {
                SCOPED_TRACE(TypeName(blend) + " " + TypeName(mode) + " " + TypeName(type));
                HdrProcessingSettings hdr;
                hdr.BlendType = blend;
                hdr.Bias = 0.25f;
                // The log is emptied before each decode so that the call counts below belong to
                // this combination alone and do not add up over the loops.
                sv::soft::ClearLog();
                const BoardOutcome b = DecodeOnBoard(board, clip, 1, mode, type, &look, &hdr);
                ASSERT_EQ(b.submitted, DozRuvozaStatus_Success);
                ASSERT_EQ(b.completed, DozRuvozaStatus_Success);
                // Both tracks went to the board as 16-bit RGB; the table blend's and the half-float output's as
                // linear half floats, which take no LUT.
                const bool halfFloatTracks = blend == HDRx_MAGIC_MOTION || type == PixelType_HalfFloat_RGB_Interleaved;
                // One LUT push is expected per track: a simple blend to 8-bit BGRA logs two, while
                // the same output with the magic motion blend logs none.
                EXPECT_EQ(Calls("sv_render_push_1dlut").size(), halfFloatTracks ? 0u : 2u);
                for (const auto& m : Calls("sv_render_malloc")) {
                    // Allocations of other types are passed over; the mode is checked only where
                    // the logged type is 3.
                    if (NumberField(m, "type") == 3) {
                        // The field is compared as text, so the prefix, the letter case and the
                        // digit count of the log have to match too.
                        EXPECT_EQ(sv::soft::Field(m, "mode"), "0x490b0000");
                    }
                }
                // The software decode works on copies, so nothing it might write to its settings
                // can carry over into the next combination.
                ImageProcessingSettings softwareLook = look;
                HdrProcessingSettings softwareHdr = hdr;
                const DecodeOutcome s = DecodePicture(clip, 1, mode, type, &softwareLook, &softwareHdr);
                ASSERT_EQ(s.result, DSDecodeOK);
                // The pictures are compared with the scene, mode and pixel type at hand, which
                // lets the helper judge them by more than plain equality.
                ExpectSameRoad(b.picture, s.picture, scene, mode, type);
            }
        }
    }
    board.Close();
    // Read after Close, since an open board may rightly still hold memory and sessions.
    EXPECT_TRUE(sv::soft::LeakReport().empty());
}

TEST(BoardHdrx, BiasIsClampedAndOneIsTrackA) {
    const gen::ClipSpec spec = HdrxSpec("B003_C509");
    Clip clip(MakeClip(spec).path.c_str());
    SoftBoards boards("boards 1\n");
    DozRuvoza board;
    ASSERT_EQ(board.Open(0, nullptr), DozRuvozaStatus_Success);
    const ImageProcessingSettings look = Rec709Look(clip);
    HdrProcessingSettings over, one;
    over.BlendType = one.BlendType = HDRx_SIMPLE_BLEND;
    // 1.7 lies above the range and should act as 1.0, so this decode and the next must give the
    // same picture.
    over.Bias = 1.7f;
    one.Bias = 1.0f;
    const BoardOutcome a =
        DecodeOnBoard(board, clip, 0, DECODE_EIGHTH_RES_GOOD, PixelType_16Bit_RGB_Interleaved, &look, &over);
    const BoardOutcome b =
        DecodeOnBoard(board, clip, 0, DECODE_EIGHTH_RES_GOOD, PixelType_16Bit_RGB_Interleaved, &look, &one);
    // Without HDR settings the job is an ordinary single-track decode, which serves as the
    // reference for a bias of 1.
    const BoardOutcome trackA =
        DecodeOnBoard(board, clip, 0, DECODE_EIGHTH_RES_GOOD, PixelType_16Bit_RGB_Interleaved, &look);
    ASSERT_EQ(a.completed, DozRuvozaStatus_Success);
    ASSERT_EQ(b.completed, DozRuvozaStatus_Success);
    ASSERT_EQ(trackA.completed, DozRuvozaStatus_Success);
    // Exact equality is right here: after clamping, both decodes have the same inputs and take the
    // same path.
    EXPECT_EQ(a.picture.rgb, b.picture.rgb);
    // A bias of 1 is track A alone.
    ASSERT_EQ(b.picture.rgb.size(), trackA.picture.rgb.size());
    float largest = 0.0f;
    // The size check above ends the test on a mismatch, so indexing both pictures with one counter
    // stays in range.
    for (size_t i = 0; i < b.picture.rgb.size(); ++i) {
        largest = std::max(largest, std::fabs(b.picture.rgb[i] - trackA.picture.rgb[i]));
    }
    // One 16-bit step is 1 / 65535. The limit of 1.5 steps lets a difference of one step through
    // with room for float rounding, but not a difference of two.
    EXPECT_LE(largest, 1.5f / 65535.0f);  // the blend rounds to within one code
}

// One refused job: the pixel type and buffer values go into an otherwise valid job, then edit
// makes any further change, and expected is what Decode must return.
struct HdrxCheck {
    const char* name;
    uint32_t type;
    uint64_t size;
    // Added to the aligned start of the buffer; a value that is not a multiple of 512, such as 64,
    // makes the output pointer misaligned.
    uint64_t offset;
    // A plain function pointer, so only lambdas without captures fit. Whatever an edit needs
    // besides its three arguments must have static storage.
    void (*edit)(RuvozaDecodeJob&, ImageProcessingSettings&, HdrProcessingSettings&);
    DozRuvozaStatus expected;
};

// For rows whose pixel type, size or offset is already the reason for the refusal.
void None(RuvozaDecodeJob&, ImageProcessingSettings&, HdrProcessingSettings&) {}

TEST(BoardHdrx, Checks) {
    Clip clip(MakeClip(HdrxSpec("B003_C509")).path.c_str());
    Clip oneTrack(MakeClip(gen::TestClipSpec()).path.c_str());
    Clip nearlyFlat(MakeClip(HdrxSpec("B003_C509_099", 0.99f)).path.c_str());
    // The edits below cannot capture local variables, so they reach the two special clips through
    // these static pointers.
    static Clip* oneTrackClip = &oneTrack;
    static Clip* flatClip = &nearlyFlat;
    // Both clips load normally, which shows that the refusals below come from the board's own
    // checks and not from a clip that failed to open.
    ASSERT_EQ(oneTrack.Status(), CLIP_LOADED);
    ASSERT_EQ(nearlyFlat.Status(), CLIP_LOADED);
    SoftBoards boards("boards 1\n");
    DozRuvoza board;
    ASSERT_EQ(board.Open(0, nullptr), DozRuvozaStatus_Success);
    // An eighth of the frame is 80 x 45 pixels, so 80 * 45 * 6 = 21600 bytes and 43200 for two;
    // the next multiple of 512 is 85 * 512 = 43520.
    const uint64_t size = 43520;  // twice 'DERG' of 640 x 360 in 6-byte pixels, rounded up to 512
    // Each row spoils one thing, so the status can be traced to it. The small buffer offers 512
    // bytes where 80 x 45 pixels of 4 bytes need 14400.
    const HdrxCheck cases[] = {
        {"one-track clip", PixelType_16Bit_RGB_Interleaved, size, 0,
         [](RuvozaDecodeJob& j, ImageProcessingSettings&, HdrProcessingSettings&) { j.ClipHandle = oneTrackClip; },
         DozRuvozaStatus_NotAnHDRxClip},
        {"the board packing", PixelType_8Bit_BGRA_Board, size, 0, None, DozRuvozaStatus_InvalidParameter},
        {"colour version 1", PixelType_16Bit_RGB_Interleaved, size, 0,
         [](RuvozaDecodeJob&, ImageProcessingSettings& l, HdrProcessingSettings&) { l.ColorVersion = ColorVersion1; },
         DozRuvozaStatus_InvalidParameter},
        {"frame past the last", PixelType_16Bit_RGB_Interleaved, size, 0,
         [](RuvozaDecodeJob& j, ImageProcessingSettings&, HdrProcessingSettings&) { j.Frame = 2; },
         DozRuvozaStatus_InvalidParameter},
        {"stops 0.99", PixelType_16Bit_RGB_Interleaved, size, 0,
         [](RuvozaDecodeJob& j, ImageProcessingSettings&, HdrProcessingSettings&) { j.ClipHandle = flatClip; },
         DozRuvozaStatus_ClipNotOpen},
        {"misaligned buffer", PixelType_8Bit_BGRA, size, 64, None, DozRuvozaStatus_OutputBufferInvalid},
        {"buffer too small", PixelType_8Bit_BGRA, 512, 0, None, DozRuvozaStatus_OutputBufferInvalid},
        {"null buffer", PixelType_8Bit_BGRA, size, 0,
         [](RuvozaDecodeJob& j, ImageProcessingSettings&, HdrProcessingSettings&) { j.OutputBuffer = nullptr; },
         DozRuvozaStatus_OutputBufferInvalid},
        {"negative gamma curve", PixelType_16Bit_RGB_Interleaved, size, 0,
         [](RuvozaDecodeJob&, ImageProcessingSettings& l, HdrProcessingSettings&) {
             l.GammaCurve = ImageGammaCurve(-2);
         },
         DozRuvozaStatus_InvalidParameter},
    };
    for (const HdrxCheck& c : cases) {
        SCOPED_TRACE(c.name);
        // The offset is part of the allocation, so a shifted pointer still has c.size bytes behind
        // it: 43520 + 64 + 512 bytes in the misaligned row.
        AlignedBuffer buffer(c.size + c.offset + 512, 512, 0);
        Completions done;
        // The settings are made anew for each row because edit may change them, and a change must
        // not leak into the next row.
        ImageProcessingSettings look = Rec709Look(clip);
        HdrProcessingSettings hdr;
        hdr.BlendType = HDRx_SIMPLE_BLEND;
        RuvozaDecodeJob j;
        j.ClipHandle = &clip;
        j.Mode = DECODE_EIGHTH_RES_GOOD;
        j.PixelType = c.type;
        j.OutputBuffer = buffer.Data() + c.offset;
        j.OutputBufferSize = uint32_t(c.size);
        j.ImageProcessing = &look;
        j.HdrProcessing = &hdr;
        j.Callback = &Completions::Callback;
        j.PrivateData = &done;
        // Runs last so that it can override any of the defaults above, for instance replace the
        // buffer pointer with null.
        c.edit(j, look, hdr);
        EXPECT_EQ(board.Decode(&j, 1), c.expected);
        // A refused job is reported by the return value alone; a callback as well would make the
        // caller handle the same job twice.
        EXPECT_TRUE(done.Arrived().empty());
    }
    // Checked once after all rows: the refusals happen before any board memory is requested.
    EXPECT_TRUE(Calls("sv_render_malloc").empty());
}

// One call with a single-track job and an HDRx job after it: one callback each, each decoded its own way.
TEST(BoardHdrx, MixedJobsAndOneCallbackPerFrame) {
    Clip clip(MakeClip(HdrxSpec("B003_C509")).path.c_str());
    SoftBoards boards("boards 1\n");
    DozRuvoza board;
    ASSERT_EQ(board.Open(0, nullptr), DozRuvozaStatus_Success);
    const ImageProcessingSettings look = Rec709Look(clip);
    HdrProcessingSettings hdr;
    hdr.BlendType = HDRx_MAGIC_MOTION;
    BoardJob single(board, clip, 0, DECODE_EIGHTH_RES_GOOD, PixelType_8Bit_BGRA, &look);
    // The HDR settings are the only difference from the job before, and their presence is what
    // makes this an HDRx job.
    BoardJob blended(board, clip, 0, DECODE_EIGHTH_RES_GOOD, PixelType_8Bit_BGRA, &look, &hdr);
    Completions done;
    // Decode takes a contiguous array, so the jobs are copied. The two BoardJob objects stay in
    // scope until after Close, so what the copies point to stays alive.
    RuvozaDecodeJob jobs[2] = {single.job, blended.job};
    for (RuvozaDecodeJob& j : jobs) {
        j.Callback = &Completions::Callback;
        j.PrivateData = &done;
    }
    ASSERT_EQ(board.Decode(jobs, 2), DozRuvozaStatus_Success);
    // Both frames must finish before Close, because closing earlier could complete them with a
    // different status.
    ASSERT_TRUE(done.WaitFor(2));
    board.Close();
    // Taken after Close, so a surplus callback that came late would show up in the count.
    const auto arrived = done.Arrived();
    ASSERT_EQ(arrived.size(), 2u);
    for (const auto& [job, status] : arrived) EXPECT_EQ(status, DozRuvozaStatus_Success);
    // Three board decodes: the single track and the two tracks of the HDRx frame.
    EXPECT_EQ(Calls("sv_render_issue").size(), 3u);
}

// A track that fails is not blended: the frame completes once, with that track's status.
TEST(BoardHdrx, AFailedTrackCompletesTheFrameWithItsStatus) {
    Clip clip(MakeClip(HdrxSpec("B003_C509")).path.c_str());
    SoftBoards boards("boards 1\nboard 0\nanswer sv_render_malloc 2 3-1000\n");  // track A's memory never comes
    DozRuvoza board;
    ASSERT_EQ(board.Open(0, nullptr), DozRuvozaStatus_Success);
    const ImageProcessingSettings look = Rec709Look(clip);
    HdrProcessingSettings hdr;
    hdr.BlendType = HDRx_SIMPLE_BLEND;
    const BoardOutcome o = DecodeOnBoard(board, clip, 0, DECODE_SIXTEENTH_RES_GOOD, PixelType_8Bit_BGR, &look, &hdr);
    // The submission itself succeeds; the lack of memory shows up only later, in the status passed
    // to the callback.
    EXPECT_EQ(o.submitted, DozRuvozaStatus_Success);
    EXPECT_EQ(o.completed, DozRuvozaStatus_OutOfMemory);
}

// Closing the board while an HDRx frame is in flight returns after the frame's callback, which carries 3.
TEST(BoardHdrx, CloseWithAFrameInFlight) {
    Clip clip(MakeClip(HdrxSpec("B003_C509")).path.c_str());
    // Track X's issue waits until well after the close has begun.
    SoftBoards boards("boards 1\nboard 0\nhold sv_render_issue 1 1500\n");
    DozRuvoza board;
    ASSERT_EQ(board.Open(0, nullptr), DozRuvozaStatus_Success);
    const ImageProcessingSettings look = Rec709Look(clip);
    HdrProcessingSettings hdr;
    hdr.BlendType = HDRx_SIMPLE_BLEND;
    BoardJob frame(board, clip, 0, DECODE_SIXTEENTH_RES_GOOD, PixelType_16Bit_RGB_Interleaved, &look, &hdr);
    Completions done;
    frame.job.Callback = &Completions::Callback;
    frame.job.PrivateData = &done;
    ASSERT_EQ(board.Decode(&frame.job, 1), DozRuvozaStatus_Success);
    // Makes sure the frame has really reached the board. Without this wait Close could run before
    // any work had started, and the test would not cover a frame in flight.
    ASSERT_TRUE(sv::soft::WaitUntilHeld(0, "sv_render_issue", 1, 60000));
    board.Close();
    // There is no WaitFor here on purpose: the callback must already have arrived when Close
    // returns.
    const auto arrived = done.Arrived();
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].second, DozRuvozaStatus_ResourceNotOpen);
    EXPECT_TRUE(sv::soft::LeakReport().empty());
}

}  // namespace
