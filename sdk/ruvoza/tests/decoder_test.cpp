// The board decoder: its checks in order, the custom mode, status mapping, one callback per queued job, a
// frame that cannot be read, version refusal, opening and closing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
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

// Three frames, 0 to 2, so frame 3 is the first one past the end. Tests that want a successful
// decode must stay off frame 1, whose damage surfaces as CannotReadFromFile in the callback and
// not as a refusal by Decode.
const TestClip& SmallClip() {
    gen::ClipSpec spec = gen::TestClipSpec();
    spec.name = "B002_C501";
    spec.frames = 3;
    spec.audio.channels = 0;
    spec.damage.truncatedFrames = {1};  // frame 1 cannot be read
    return MakeClip(spec);
}

// A job on the small clip (512 x 288) with a buffer of `size` bytes at an address `offset` past 512.
struct Job {
    // The job points into this object, at its buffer and its Completions, so a Job must stay where
    // it is and outlive its callback. Tests that keep several hold them through unique_ptr.
    // Mode-specific fields and the frame are left for the test to fill in.
    Job(Clip& clip, uint32_t mode, uint32_t type, uint64_t size, uint64_t offset = 0)
        : buffer(size + offset + 512, 512, 0) {
        job.ClipHandle = &clip;
        job.Mode = mode;
        job.PixelType = type;
        // With offset 0 the address is a multiple of 512, as the decoder demands. An offset of 256
        // breaks just that rule.
        job.OutputBuffer = buffer.Data() + offset;
        job.OutputBufferSize = uint32_t(size);
        job.Callback = &Completions::Callback;
        job.PrivateData = &done;
    }
    AlignedBuffer buffer;
    Completions done;
    RuvozaDecodeJob job;
};

// One refused job: what it is built from, a last edit of the job or its look, and the status that
// Decode has to return directly.
struct CheckCase {
    const char* name;
    uint32_t mode;
    uint32_t type;
    uint64_t size;
    uint64_t offset;
    void (*edit)(RuvozaDecodeJob&, ImageProcessingSettings&);
    DozRuvozaStatus expected;
};

void None(RuvozaDecodeJob&, ImageProcessingSettings&) {}

// Each case breaks one rule and keeps to those tested before it, so the status shows which check
// refused the job. Refusals are the return value of Decode and not a callback.
TEST(BoardDecoder, ChecksInOrder) {
    Clip clip(SmallClip().path.c_str());
    Clip closed;
    // The lambdas in the table become plain function pointers and cannot capture, so the closed
    // clip has to be reached through a static.
    static Clip* closedClip = &closed;
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    SoftBoards boards("boards 1\n");
    DozRuvoza board;
    ASSERT_EQ(board.Open(0, nullptr), DozRuvozaStatus_Success);
    const uint32_t BRA8 = PixelType_8Bit_BGRA, DQRG = DECODE_QUARTER_RES_GOOD, DRCR = DECODE_RUVOZA_CUSTOM_RES;
    // A row of 128 pixels is 512 bytes. Taking one row off, as a later case does, keeps the size a
    // multiple of 512, so what refuses it is the comparison with the frame size.
    const uint64_t quarter = 128 * 72 * 4;  // 36,864 bytes, a multiple of 512
    const CheckCase cases[] = {
        {"address not a multiple of 512", DQRG, BRA8, quarter, 256, None, DozRuvozaStatus_OutputBufferInvalid},
        {"size 1000", DQRG, BRA8, 1000, 0, None, DozRuvozaStatus_OutputBufferInvalid},
        {"no clip", DQRG, BRA8, quarter, 0,
         [](RuvozaDecodeJob& j, ImageProcessingSettings&) { j.ClipHandle = nullptr; }, DozRuvozaStatus_ClipNotOpen},
        {"closed clip", DQRG, BRA8, quarter, 0,
         [](RuvozaDecodeJob& j, ImageProcessingSettings&) { j.ClipHandle = closedClip; }, DozRuvozaStatus_ClipNotOpen},
        {"frame past the last", DQRG, BRA8, quarter, 0,
         [](RuvozaDecodeJob& j, ImageProcessingSettings&) { j.Frame = 3; }, DozRuvozaStatus_InvalidParameter},
        {"unknown mode", FourCharCode("DXYZ"), BRA8, quarter, 0, None, DozRuvozaStatus_InvalidPixelType},
        {"planar type", DQRG, PixelType_16Bit_RGB_Planar, quarter * 2, 0, None, DozRuvozaStatus_InvalidPixelType},
        {"float type", DQRG, PixelType_32Bit_Float_BGRA, quarter * 4, 0, None, DozRuvozaStatus_InvalidPixelType},
        {"buffer a row short", DQRG, BRA8, quarter - 512, 0, None, DozRuvozaStatus_OutputBufferInvalid},
        {"custom sizes both 0", DRCR, BRA8, quarter, 0, None, DozRuvozaStatus_InvalidParameter},
        {"custom decode wider than the clip", DRCR, BRA8, 1024 * 64 * 4, 0,
         [](RuvozaDecodeJob& j, ImageProcessingSettings&) {
             // The clip is 512 pixels wide. The buffer is large enough for 1024 x 64, which leaves
             // the width as the reason for the refusal.
             j.CustomDecodeWidth = 1024;
             j.CustomDecodeHeight = 64;
         },
         DozRuvozaStatus_InvalidParameter},
        {"custom output width the board must widen", DRCR, PixelType_8Bit_BGR, 16384, 0,
         [](RuvozaDecodeJob& j, ImageProcessingSettings&) {
             j.CustomDecodeWidth = 200;
             j.CustomDecodeHeight = 100;
             // 100 pixels of 3 bytes are 300 bytes, not whole 64-byte lines; the board would widen
             // the rows to 128 pixels. The unpadded picture of 15,000 bytes fits the buffer of
             // 16,384, so the status names the width and not the buffer.
             j.CustomOutputWidth = 100;
             j.CustomOutputHeight = 50;
         },
         DozRuvozaStatus_CustomOutputWidthNotAligned},
        // Rows x row bytes pass 2^64 by 1,649,664 bytes, which would fit this buffer.
        {"custom output whose size passes 64 bits", DRCR, BRA8, 1649664, 0,
         [](RuvozaDecodeJob& j, ImageProcessingSettings&) {
             j.CustomDecodeWidth = 512;
             j.CustomDecodeHeight = 288;
             // The width is 2^31 - 46336 and the height 2^31 + 46337. Their product is 2^62 +
             // 412,416, and times 4 bytes that is 2^64 + 1,649,664. A 64-bit product would keep
             // just the remainder, so the size check must notice the overflow. The width is a
             // multiple of 16 and needs no widening.
             j.CustomOutputWidth = 2147437312;
             j.CustomOutputHeight = 2147529985;
         },
         DozRuvozaStatus_OutputBufferInvalid},
        {"gamma curve 11", DQRG, BRA8, quarter, 0,
         [](RuvozaDecodeJob&, ImageProcessingSettings& l) { l.GammaCurve = ImageGammaCurve(11); },
         DozRuvozaStatus_InvalidParameter},
        {"negative gamma curve", DQRG, BRA8, quarter, 0,
         [](RuvozaDecodeJob&, ImageProcessingSettings& l) { l.GammaCurve = ImageGammaCurve(-1); },
         DozRuvozaStatus_InvalidParameter},
        {"colour space 7", DQRG, BRA8, quarter, 0,
         [](RuvozaDecodeJob&, ImageProcessingSettings& l) { l.ColorSpace = ImageColorSpace(7); },
         DozRuvozaStatus_InvalidParameter},
        {"negative colour space", DQRG, BRA8, quarter, 0,
         [](RuvozaDecodeJob&, ImageProcessingSettings& l) { l.ColorSpace = ImageColorSpace(-3); },
         DozRuvozaStatus_InvalidParameter},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The Job ends with this iteration. That works because a refused job is not queued, so no
        // callback can come back to it later.
        Job j(clip, c.mode, c.type, c.size, c.offset);
        ImageProcessingSettings look;
        look.Kelvin = 99.0f;  // clamped in place once the checks before it passed
        j.job.ImageProcessing = &look;
        // The edit runs last, so it can override anything the constructor or the lines above have
        // set.
        c.edit(j.job, look);
        EXPECT_EQ(board.Decode(&j.job, 1), c.expected);
    }
    board.Close();
    EXPECT_TRUE(Completions().Arrived().empty());
    EXPECT_TRUE(Calls("sv_render_malloc").empty()) << "a refused job reached the board";

    // Refusals of the board itself.
    Job j(clip, DQRG, BRA8, quarter);
    // The same job would be accepted by an open board; closing turns the answer into
    // ResourceNotOpen.
    EXPECT_EQ(board.Decode(&j.job, 1), DozRuvozaStatus_ResourceNotOpen);
    unsigned long width = 100;
    EXPECT_EQ(board.AlignOutputWidth(&width, PixelType_8Bit_BGRA), DozRuvozaStatus_ResourceNotOpen);
    ASSERT_EQ(board.Open(0, nullptr), DozRuvozaStatus_Success);
    // A null job list and a count of zero are refused as parameters, before any job is looked at.
    EXPECT_EQ(board.Decode(nullptr, 1), DozRuvozaStatus_InvalidParameter);
    EXPECT_EQ(board.Decode(&j.job, 0), DozRuvozaStatus_InvalidParameter);
    width = 0;
    EXPECT_EQ(board.AlignOutputWidth(&width, PixelType_8Bit_BGRA), DozRuvozaStatus_InvalidParameter);
    width = 100;
    EXPECT_EQ(board.AlignOutputWidth(&width, PixelType_16Bit_RGB_Planar), DozRuvozaStatus_InvalidPixelType);
    EXPECT_EQ(board.AlignOutputWidth(&width, PixelType_8Bit_BGR), DozRuvozaStatus_Success);
    // Rows of 3-byte pixels fill whole 64-byte lines at multiples of 64 pixels, so 100 is raised
    // to 128 in the caller's variable.
    EXPECT_EQ(width, 128u);
}

// Either custom pair may stay zero: without an output size the decode size is delivered, and
// without a decode size the clip's own is used. The refusal comes when both are zero.
TEST(BoardDecoder, CustomSizesAndTheLookClamp) {
    Clip clip(SmallClip().path.c_str());
    SoftBoards boards("boards 1\n");
    DozRuvoza board;
    ASSERT_EQ(board.Open(0, nullptr), DozRuvozaStatus_Success);
    // Output 0 x 0: the decode size is delivered.
    Job j(clip, DECODE_RUVOZA_CUSTOM_RES, PixelType_8Bit_BGRA, 256 * 144 * 4);
    j.job.CustomDecodeWidth = 256;
    j.job.CustomDecodeHeight = 144;
    ImageProcessingSettings look;
    look.Kelvin = 99.0f;
    j.job.ImageProcessing = &look;
    ASSERT_EQ(board.Decode(&j.job, 1), DozRuvozaStatus_Success);
    ASSERT_TRUE(j.done.WaitFor(1));
    EXPECT_EQ(j.done.Arrived()[0].second, DozRuvozaStatus_Success);
    // The clamp writes to the caller's own settings, so 99 has been replaced by the lower limit
    // once Decode has accepted the job.
    EXPECT_EQ(look.Kelvin, ImageProcessingLimits::KelvinMin);
    const auto scaler = Calls("sv_render_push_scaler");
    // Read before the second decode, so the log holds the one scaler call of the first.
    ASSERT_EQ(scaler.size(), 1u);
    EXPECT_EQ(NumberField(scaler[0], "width"), 256);
    EXPECT_EQ(NumberField(scaler[0], "height"), 144);
    // A decode scaled by the board: 384 x 216 of the clip's 512 x 288 into rows of 384 pixels.
    Job scaled(clip, DECODE_RUVOZA_CUSTOM_RES, PixelType_16Bit_RGB_Interleaved, 384 * 216 * 6);
    scaled.job.CustomOutputWidth = 384;
    scaled.job.CustomOutputHeight = 216;
    ASSERT_EQ(board.Decode(&scaled.job, 1), DozRuvozaStatus_Success);
    ASSERT_TRUE(scaled.done.WaitFor(1));
    EXPECT_EQ(scaled.done.Arrived()[0].second, DozRuvozaStatus_Success);
    // The picture holds the scene: its first patch row at three quarters of the scene's place.
    const Picture p = Unpack(PixelType_16Bit_RGB_Interleaved, scaled.buffer.Data(), 384, 216, 384 * 6);
    const Mean m = MeanOver(p, 0, 0, 384, 216);
    // A coarse check that the scaled picture is not black; it does not compare single patches.
    EXPECT_GT(m.g, 0.05f);
}

// Decode still returns Success here, because the job passed its checks and was queued. The board's
// failure arrives through the callback. The answer matters more than the step:
// sv_render_push_image gives InvalidParameter with 1 and ResourceNotOpen with 10.
TEST(BoardDecoder, BoardFailuresMapToStatuses) {
    struct Case {
        const char* config;
        DozRuvozaStatus expected;
    } cases[] = {
        {"answer sv_render_malloc 2 *", DozRuvozaStatus_OutOfMemory},
        {"answer sv_render_issue 150 *", DozRuvozaStatus_OtherFailure},
        {"answer sv_render_push_image 1 *", DozRuvozaStatus_InvalidParameter},
        {"answer sv_render_push_image 10 *", DozRuvozaStatus_ResourceNotOpen},
        {"answer sv_render_dma 9 *", DozRuvozaStatus_OtherFailure},
    };
    Clip clip(SmallClip().path.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        SoftBoards boards(std::string("boards 1\nboard 0\n") + c.config + "\n");
        DozRuvoza board;
        ASSERT_EQ(board.Open(0, nullptr), DozRuvozaStatus_Success);
        // A sixteenth of 512 x 288 is 32 x 18, or 2304 bytes. That is no multiple of 512, so the
        // buffer is given as 4096.
        Job j(clip, DECODE_SIXTEENTH_RES_GOOD, PixelType_8Bit_BGRA, 4096);
        ASSERT_EQ(board.Decode(&j.job, 1), DozRuvozaStatus_Success);
        ASSERT_TRUE(j.done.WaitFor(1));
        EXPECT_EQ(j.done.Arrived()[0].second, c.expected);
    }
}

TEST(BoardDecoder, EveryQueuedJobCompletesOnceAndAnUnreadableFrameHoldsUpNothing) {
    Clip clip(SmallClip().path.c_str());
    SoftBoards boards("boards 1\n");
    DozRuvoza board;
    ASSERT_EQ(board.Open(0, nullptr), DozRuvozaStatus_Success);
    // More jobs than both queues hold, in one call; frame 1 of the clip cannot be read.
    const size_t count = 45;
    std::vector<std::unique_ptr<AlignedBuffer>> buffers;
    // Sized once and not grown afterwards: the callbacks hand back pointers to these entries, and
    // the index is worked out from them.
    std::vector<RuvozaDecodeJob> jobs(count);
    Completions done;
    for (size_t i = 0; i < count; ++i) {
        // The picture takes 9,216 bytes. With the extra 512 the size is still a multiple of 512,
        // as required.
        buffers.push_back(std::make_unique<AlignedBuffer>(64 * 36 * 4 + 512, 512, 0));
        RuvozaDecodeJob& j = jobs[i];
        j.ClipHandle = &clip;
        j.Frame = uint32_t(i % 3);
        j.Mode = DECODE_EIGHTH_RES_GOOD;
        j.PixelType = PixelType_8Bit_BGRA;
        j.OutputBuffer = buffers.back()->Data();
        j.OutputBufferSize = uint32_t(buffers.back()->Size());
        j.Callback = &Completions::Callback;
        j.PrivateData = &done;
    }
    ASSERT_EQ(board.Decode(jobs.data(), count), DozRuvozaStatus_Success);
    ASSERT_TRUE(done.WaitFor(count));
    std::vector<int> seen(count, 0);
    for (const auto& [job, status] : done.Arrived()) {
        // A pointer below the array would give a negative difference, which turns into a huge
        // size_t and is caught by the next line as well.
        const size_t i = size_t(job - jobs.data());
        ASSERT_LT(i, count);
        ++seen[i];
        EXPECT_EQ(status, i % 3 == 1 ? DozRuvozaStatus_CannotReadFromFile : DozRuvozaStatus_Success) << i;
    }
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(seen[i], 1) << i;
    // No request gave up waiting for its turn behind the unreadable frames.
    EXPECT_EQ(Calls("sv_render_malloc").size(), 2 * (count - count / 3));
    board.Close();
    EXPECT_TRUE(sv::soft::LeakReport().empty());
}

// The delay on sv_render_issue slows the board, so that jobs are still waiting when Close is
// called.
TEST(BoardDecoder, CloseWorksOffWhatWasQueued) {
    Clip clip(SmallClip().path.c_str());
    SoftBoards boards("boards 1\nboard 0\ndelay sv_render_issue 5\n");
    DozRuvoza board;
    ASSERT_EQ(board.Open(0, nullptr), DozRuvozaStatus_Success);
    std::vector<std::unique_ptr<Job>> jobs;
    for (int i = 0; i < 12; ++i) {
        jobs.push_back(std::make_unique<Job>(clip, DECODE_SIXTEENTH_RES_GOOD, PixelType_8Bit_BGRA, 4096));
        ASSERT_EQ(board.Decode(&jobs.back()->job, 1), DozRuvozaStatus_Success);
    }
    board.Close();
    for (const auto& j : jobs) {
        // There is no WaitFor here on purpose: once Close has returned, every callback must
        // already have run.
        ASSERT_EQ(j->done.Arrived().size(), 1u);
        EXPECT_EQ(j->done.Arrived()[0].second, DozRuvozaStatus_Success);
    }
    EXPECT_TRUE(sv::soft::LeakReport().empty());
}

TEST(BoardDecoder, OpeningBoards) {
    {
        SoftBoards boards("boards 2\nboard 1\ndriver 1.4.18.0\n");
        // Counting does not look at versions, so the board with the old driver is included
        // although it cannot be opened.
        EXPECT_EQ(DozRuvoza::RuvozasAvailable(), 2u);
        DozRuvoza board;
        RuvozaInfo info;
        // The info is filled in even though the open is refused, so a caller can report the
        // version found beside the minimum required.
        EXPECT_EQ(board.Open(1, &info), DozRuvozaStatus_OldDriverOrFirmware);
        const int32_t driver[4] = {1, 4, 18, 0}, minimum[4] = {1, 4, 19, 0}, firmware[4] = {1, 1, 16, 5};
        EXPECT_EQ(std::memcmp(info.DriverVersion, driver, sizeof driver), 0);
        EXPECT_EQ(std::memcmp(info.MinimumDriverVersion, minimum, sizeof minimum), 0);
        EXPECT_EQ(std::memcmp(info.MinimumFirmwareVersion, firmware, sizeof firmware), 0);
        Clip clip(SmallClip().path.c_str());
        Job j(clip, DECODE_SIXTEENTH_RES_GOOD, PixelType_8Bit_BGRA, 4096);
        // After the refusal the object counts as not open, and the empty leak report below shows
        // that the board itself was released.
        EXPECT_EQ(board.Decode(&j.job, 1), DozRuvozaStatus_ResourceNotOpen);
        EXPECT_TRUE(sv::soft::LeakReport().empty());

        // The same object can be opened again after a refused attempt.
        EXPECT_EQ(board.Open(0, &info), DozRuvozaStatus_Success);
        EXPECT_TRUE(info.FullSpeed);
        EXPECT_EQ(info.DriverVersion[2], 19);
        EXPECT_EQ(board.Open(5, &info), DozRuvozaStatus_ResourceNotAvailable);
        // This overload, with its mode and display arguments, is not supported here, and neither
        // is VideoOut. VideoOutStop still succeeds, as there is nothing to stop.
        EXPECT_EQ(board.Open(0, RuvozaMode_None, MainDisplayOutput_None, false, nullptr, nullptr, &info),
                  DozRuvozaStatus_PlatformNotSupported);
        EXPECT_EQ(board.VideoOut(nullptr, 0), DozRuvozaStatus_PlatformNotSupported);
        EXPECT_EQ(board.VideoOutStop(), DozRuvozaStatus_Success);
    }
    {
        SoftBoards boards("boards 1\nboard 0\nin-use yes\nbus 4\n");
        DozRuvoza board;
        EXPECT_EQ(board.Open(0, nullptr), DozRuvozaStatus_ResourceInUse);
        // A board used by another program cannot be opened but still counts as present.
        EXPECT_EQ(DozRuvoza::RuvozasAvailable(), 1u);
    }
    {
        // No decode thread gets a session: the board is closed again.
        SoftBoards boards("boards 1\nboard 0\nanswer sv_render_begin 2 *\n");
        DozRuvoza board;
        EXPECT_EQ(board.Open(0, nullptr), DozRuvozaStatus_OtherFailure);
        // Eight sessions are asked for, and the open fails after all eight are refused.
        EXPECT_EQ(Calls("sv_render_begin").size(), 8u);
        EXPECT_TRUE(sv::soft::LeakReport().empty());
    }
    {
        // Some sessions are enough.
        SoftBoards boards("boards 1\nboard 0\nanswer sv_render_begin 2 1-7\n");
        DozRuvoza board;
        EXPECT_EQ(board.Open(0, nullptr), DozRuvozaStatus_Success);
        Clip clip(SmallClip().path.c_str());
        Job j(clip, DECODE_SIXTEENTH_RES_GOOD, PixelType_8Bit_BGRA, 4096);
        ASSERT_EQ(board.Decode(&j.job, 1), DozRuvozaStatus_Success);
        ASSERT_TRUE(j.done.WaitFor(1));
        EXPECT_EQ(j.done.Arrived()[0].second, DozRuvozaStatus_Success);
    }
}

// Outputs wider than 4096 pixels only at the clip's own size.
TEST(BoardDecoder, WideOutputsOnlyAtFullSize) {
    gen::ClipSpec spec = gen::TestClipSpec();
    spec.name = "B005_WIDE";
    spec.width = 4160;
    spec.height = 96;
    spec.frames = 1;
    spec.audio.channels = 0;
    Clip clip(MakeClip(spec).path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    SoftBoards boards("boards 1\n");
    DozRuvoza board;
    ASSERT_EQ(board.Open(0, nullptr), DozRuvozaStatus_Success);
    // Rows of 4160 x 4 = 16,640 bytes are whole 64-byte lines and the total is a multiple of 512,
    // so neither alignment nor buffer size can refuse these jobs.
    const uint64_t size = 4160 * 96 * 4;
    Job full(clip, DECODE_FULL_RES_PREMIUM, PixelType_8Bit_BGRA, size);
    ASSERT_EQ(board.Decode(&full.job, 1), DozRuvozaStatus_Success);
    ASSERT_TRUE(full.done.WaitFor(1));
    EXPECT_EQ(full.done.Arrived()[0].second, DozRuvozaStatus_Success);
    Job custom(clip, DECODE_RUVOZA_CUSTOM_RES, PixelType_8Bit_BGRA, size);
    custom.job.CustomDecodeWidth = 4160;
    // 90 rows instead of the clip's 96 is no longer the clip's own size, so the limit of 4096
    // pixels applies, although the smaller picture would fit the same buffer.
    custom.job.CustomDecodeHeight = 90;
    EXPECT_EQ(board.Decode(&custom.job, 1), DozRuvozaStatus_InvalidParameter);
}

// Uploads are rounded up to the board's alignment: the compressed buffer holds them for any alignment.
TEST(BoardDecoder, UploadsStayInsideTheCompressedBuffer) {
    Clip clip(SmallClip().path.c_str());
    // The values cover no alignment at all, one that is not a power of two, and one far above
    // typical upload sizes for so small a frame.
    for (const char* alignment : {"0", "1", "6000", "8192", "100000"}) {
        SCOPED_TRACE(alignment);
        SoftBoards boards(std::string("boards 1\nboard 0\nalignment ") + alignment + "\n");
        DozRuvoza board;
        ASSERT_EQ(board.Open(0, nullptr), DozRuvozaStatus_Success);
        Job j(clip, DECODE_SIXTEENTH_RES_GOOD, PixelType_8Bit_BGRA, 4096);
        ASSERT_EQ(board.Decode(&j.job, 1), DozRuvozaStatus_Success);
        ASSERT_TRUE(j.done.WaitFor(1));
        EXPECT_EQ(j.done.Arrived()[0].second, DozRuvozaStatus_Success);
        const auto dma = Calls("sv_render_dma");
        ASSERT_FALSE(dma.empty());
        // An alignment of 0 asks for no rounding and is treated as 1, which also keeps fmod from
        // dividing by zero.
        const double a = std::max(1.0, std::strtod(alignment, nullptr));
        // The first transfer in the log is the upload; the download follows it.
        const double count = NumberField(dma[0], "count");
        EXPECT_EQ(std::fmod(count, a), 0.0);
    }
}

}  // namespace
