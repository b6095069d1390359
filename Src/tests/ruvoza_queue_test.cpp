// The board decode queue in this process on software boards: what it accepts, what the boards decode and
// where the frames land, flips, tracks, the spread over boards, cancels and lowering the board count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "D3UZIRTypes.h"
#include "DOZRuvozaQueue.h"
#include "RuvozaFixtures.h"

namespace {

using namespace ruvozatest;
using TrevixClient::ImportOptions_V10;

// Hands decode requests to the board queue and follows them until their frames are in the host's
// cache or the jobs are refused, cancelled or dropped. A test starts the manager through the
// fixture, opens a clip and initiates frames; decodes finish on other threads, so it waits for
// cache adds or for an empty queue before reading pictures back under their key. Where the state
// between issue and completion matters, HeldBoards stops decodes at their issue, WaitUntilHeld
// confirms that they got there, and a release lets them finish.
constexpr SxPixelFormat kFloat = kSxPixelFormat_BGRX_32f;
constexpr SxPixelFormat kByte = kSxPixelFormat_BGRX_8u;

// Holds the first n decodes of every board at their issue, so jobs stay in flight until released.
std::string HeldBoards(int boards, int n) {
    std::string text = "boards " + std::to_string(boards) + "\nboard *\n";
    // Issues are counted from 1, and the hold lines follow "board *", so they apply to every
    // board: HeldBoards(2, 8) holds issues 1 to 8 on both.
    for (int i = 1; i <= n; ++i) text += "hold sv_render_issue " + std::to_string(i) + "\n";
    return text;
}

// Once this returns without a failure, the board's first n jobs are in flight and stay so until
// released, which makes the queue's view stable. A failed ASSERT leaves this helper only; the
// calling test goes on.
void WaitUntilHeld(int board, int n) {
    for (int i = 1; i <= n; ++i) ASSERT_TRUE(sv::soft::WaitUntilHeld(board, "sv_render_issue", uint32_t(i), 120000));
}

Picture Transformed(const Picture& p, bool mirror, bool flip) {
    Picture out = p;
    for (int32_t y = 0; y < p.height; ++y) {
        for (int32_t x = 0; x < p.width; ++x) {
            // Each target pixel looks up its source, so both flips can apply in one pass: mirrored
            // at width 128, column 0 reads column 127. Reading from p and writing to out keeps
            // pixels already written from being read again.
            const int32_t sx = mirror ? p.width - 1 - x : x, sy = flip ? p.height - 1 - y : y;
            for (int c = 0; c < 3; ++c) out.bgr[(size_t(y) * p.width + x) * 3 + c] = p.At(sx, sy, c);
        }
    }
    return out;
}

class BoardQueue : public ManagerTest {
protected:
    // The manager with that many boards in use.
    void Start(const std::string& boards, int use) {
        // The boards and the key must be in place before Initialize, which decides from them how
        // many boards to open.
        Boards(boards);
        SetKey(Ruvoza::kMaximumNumberOfCardsKey, std::to_string(use));
        Ruvoza::Initialize();
        ASSERT_EQ(Ruvoza::GetNumberInUse(), use);
    }
    // The record is local to this helper, so later calls rest on the returned handle alone. The
    // file id is also what CachedPicture takes to find the clip's frames, so tests pick ids that
    // keep clips apart.
    boost::shared_ptr<Ruvoza::Clip> Open(const std::string& kind, int64_t fileID) {
        auto record = ClipRecord(TestClip(kind), fileID);
        boost::shared_ptr<Ruvoza::Clip> clip = Ruvoza::OpenClipForDecodes(record.get());
        EXPECT_TRUE(clip);
        return clip;
    }
    bool Initiate(const boost::shared_ptr<Ruvoza::Clip>& clip, uint32_t frame, int32_t w, int32_t h,
                  SxPixelFormat format, const ImportOptions_V10& options) {
        return Ruvoza::InitiateFrameDecode(clip, frame, w, h, format, options, DecodeRequest{});
    }
    void TearDown() override {
        // Held decodes must be let go before the wait: a test that stopped at a failed ASSERT may
        // have left some, and the queue would not run empty.
        sv::soft::ReleaseAll();
        EXPECT_TRUE(Ruvoza::WaitUntilNoJob());
        ManagerTest::TearDown();
    }
};

// The size asked for picks the decode mode. The shift is the number of halvings from the full
// picture: 640x360 shifted by 2 is 160x90, and shifted by 4 is 40x22, with 22.5 rounded down.
TEST_F(BoardQueue, RequestsAtEachModesSizeAreDecodedOnABoardAndCachedUnderTheirKey) {
    const struct {
        const char* clip;
        int32_t width, height;
        SxPixelFormat format;
        uint32_t mode;
        uint32_t shift;
    } cases[] = {
        {"small", 640, 360, kFloat, D3UZIR::DECODE_FULL_RES_PREMIUM, 0},
        {"small", 320, 180, kFloat, D3UZIR::DECODE_HALF_RES_PREMIUM, 1},
        {"small", 160, 90, kFloat, D3UZIR::DECODE_QUARTER_RES_GOOD, 2},
        {"small", 80, 45, kFloat, D3UZIR::DECODE_EIGHTH_RES_GOOD, 3},
        {"small", 40, 22, kFloat, D3UZIR::DECODE_SIXTEENTH_RES_GOOD, 4},
        {"small", 640, 360, kByte, D3UZIR::DECODE_FULL_RES_PREMIUM, 0},
        {"small", 320, 180, kByte, D3UZIR::DECODE_HALF_RES_PREMIUM, 1},
        {"small", 160, 90, kByte, D3UZIR::DECODE_QUARTER_RES_GOOD, 2},
        {"small", 80, 45, kByte, D3UZIR::DECODE_EIGHTH_RES_GOOD, 3},
        {"small", 40, 22, kByte, D3UZIR::DECODE_SIXTEENTH_RES_GOOD, 4},
        // Sizes whose board rows are wider than the frame's, or whose bytes are no multiple of 512.
        {"hd", 960, 540, kFloat, D3UZIR::DECODE_HALF_RES_PREMIUM, 1},
        {"hd", 480, 270, kByte, D3UZIR::DECODE_QUARTER_RES_GOOD, 2},
    };
    Start("boards 1\n", 1);
    int64_t delivered = 0;
    for (const auto& c : cases) {
        const std::string what = std::string(c.clip) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                 (c.format == kFloat ? " BGrx" : " bgrx");
        const boost::shared_ptr<Ruvoza::Clip> clip = Open(c.clip, 40);
        const ImportOptions_V10 options = OptionsFor(TestClip(c.clip));
        // Taken before the request, so the check below shows that exactly one board decode was
        // issued for it.
        const size_t issues = CallCount("sv_render_issue");
        ASSERT_TRUE(Initiate(clip, 0, c.width, c.height, c.format, options)) << what;
        // The host's count of adds runs on over the cases and emptying the cache does not set it
        // back, so delivered grows by one per case.
        ASSERT_TRUE(host.WaitForCacheAdds(++delivered)) << what;
        EXPECT_EQ(CallCount("sv_render_issue"), issues + 1) << what;
        const Picture board = CachedPicture(40, 0, c.width, c.height, c.format, options);
        ASSERT_FALSE(board.Empty()) << what;
        // Rows bottom-up like the SDK's own decode, none sheared: every patch where the scene has it.
        const Picture software = SoftwareDecode(TestClip(c.clip), 0, c.mode, c.format, options);
        // Two different decoders made these pictures, so they are compared by the patches of the
        // scene and not byte for byte.
        ExpectSamePatches(board, software, SceneOf(c.clip), c.shift, c.format == kByte, what);
        // The cases share file id 40; emptying the cache keeps a frame of one case from being
        // found by a later one.
        host.ClearFrameCache();
    }
    EXPECT_EQ(KLN::MemoryRecycler::Instance().LiveBuffers(), 0u);
}

TEST_F(BoardQueue, RequestsTheBoardsCannotServeAreRefusedAtOnce) {
    Start("boards 1\n", 1);
    const boost::shared_ptr<Ruvoza::Clip> clip = Open("small", 41);
    const ImportOptions_V10 options = OptionsFor(TestClip("small"));
    // A width of 320 means half size, so the height must be 180 and 360 is refused. 639 is one
    // short of full size and is not rounded to it.
    const struct {
        const char* what;
        int32_t width, height;
        SxPixelFormat format;
    } cases[] = {
        {"a foreign format", 320, 180, 0x41424344},    {"no format", 320, 180, 0},
        {"a width no mode gives", 200, 360, kFloat},   {"a height that is not the mode's", 320, 360, kByte},
        {"an odd width of no mode", 639, 360, kFloat}, {"no size", 0, 0, kFloat},
        {"a negative size", -320, -180, kFloat},
    };
    for (const auto& c : cases) EXPECT_FALSE(Initiate(clip, 0, c.width, c.height, c.format, options)) << c.what;
    EXPECT_FALSE(Initiate(boost::shared_ptr<Ruvoza::Clip>(), 0, 320, 180, kFloat, options));
    // A handle that no open made.
    EXPECT_FALSE(Initiate(boost::shared_ptr<Ruvoza::Clip>(new Ruvoza::Clip(41, 0)), 0, 320, 180, kFloat, options));
    // A refusal happens before anything is queued: no board was given a decode and no job is
    // waiting.
    EXPECT_EQ(CallCount("sv_render_issue"), 0u);
    EXPECT_TRUE(Ruvoza::ViewQueue().pending.empty());
}

TEST_F(BoardQueue, NoBoardInUseTakesNoJob) {
    Start("boards 2\n", 0);
    auto record = ClipRecord(TestClip("small"), 42);
    const boost::shared_ptr<Ruvoza::Clip> clip = Ruvoza::OpenClipForDecodes(record.get());
    ASSERT_TRUE(clip);  // the clip opens whatever the boards
    EXPECT_FALSE(Initiate(clip, 0, 320, 180, kFloat, OptionsFor(TestClip("small"))));
    // True means that nothing of the clip is on a board, which also holds when no board is in use.
    EXPECT_TRUE(Ruvoza::CancelAllDecodes(clip));
    auto missing = ClipRecord("/nonexistent/CLIP_001.V3A", 43);
    // A missing file and a null record both give an empty handle.
    EXPECT_FALSE(Ruvoza::OpenClipForDecodes(missing.get()));
    EXPECT_FALSE(Ruvoza::OpenClipForDecodes(nullptr));
}

TEST_F(BoardQueue, CameraFlipsApplyOnlyWithTheOrientationFlag) {
    Start("boards 1\n", 1);
    const struct {
        const char* clip;
        bool mirror, flip;
    } clips[] = {
        {"flip-none", false, false}, {"flip-h", true, false}, {"flip-v", false, true}, {"flip-hv", true, true}};
    for (const SxPixelFormat format : {kFloat, kByte}) {
        // The reference takes id 100 and the eight flipped or plain variants 101 to 108. Both
        // formats go through the same ids, and the cache is emptied between them.
        int64_t fileID = 100;
        // The reference: the same scene, never flipped.
        const boost::shared_ptr<Ruvoza::Clip> plain = Open("flip-none", fileID);
        const ImportOptions_V10 plainOptions = OptionsFor(TestClip("flip-none"));
        ASSERT_TRUE(Initiate(plain, 0, 128, 72, format, plainOptions));
        ASSERT_TRUE(host.WaitForCacheAdds(host.CacheAdds() + 1));
        const Picture reference = CachedPicture(int32_t(fileID), 0, 128, 72, format, plainOptions);
        ASSERT_FALSE(reference.Empty());
        for (const auto& c : clips) {
            for (const bool oriented : {false, true}) {
                const std::string what =
                    std::string(c.clip) + (oriented ? " oriented" : "") + (format == kFloat ? " BGrx" : " bgrx");
                const boost::shared_ptr<Ruvoza::Clip> clip = Open(c.clip, ++fileID);
                const ImportOptions_V10 options = OptionsFor(TestClip(c.clip), 0, oriented);
                // Read before the request, so an add that arrives before the wait begins is still
                // counted.
                const int64_t before = host.CacheAdds();
                ASSERT_TRUE(Initiate(clip, 0, 128, 72, format, options)) << what;
                ASSERT_TRUE(host.WaitForCacheAdds(before + 1)) << what;
                const Picture got = CachedPicture(int32_t(fileID), 0, 128, 72, format, options);
                // Without the flag even a flipped clip must equal the plain reference: "flip-h" is
                // mirrored only when oriented is true. Both pictures come from the boards, so they
                // can be compared exactly.
                const Picture expected = Transformed(reference, oriented && c.mirror, oriented && c.flip);
                EXPECT_EQ(got.bgr, expected.bgr) << what;
            }
        }
        host.ClearFrameCache();
    }
}

TEST_F(BoardQueue, TheSelectedHDRxTrackChoosesTheBoardsTrack) {
    Start("boards 1\n", 1);
    const boost::shared_ptr<Ruvoza::Clip> clip = Open("hdrx", 50);
    std::vector<Picture> pictures;
    for (uint32_t track : {0u, 1u, 2u}) {
        const ImportOptions_V10 options = OptionsFor(TestClip("hdrx"), track);
        const int64_t before = host.CacheAdds();
        ASSERT_TRUE(Initiate(clip, 1, 128, 72, kFloat, options));
        ASSERT_TRUE(host.WaitForCacheAdds(before + 1));
        pictures.push_back(CachedPicture(50, 1, 128, 72, kFloat, options));  // each under its own key
        ASSERT_FALSE(pictures.back().Empty()) << track;
    }
    EXPECT_EQ(pictures[0].bgr, pictures[1].bgr);  // 0 and 1: track A
    // 2: the X track, exposed some stops darker.
    EXPECT_LT(pictures[2].RowsMean(0, 72, 1), 0.8f * pictures[1].RowsMean(0, 72, 1));
}

TEST_F(BoardQueue, JobsAlternateOverTheBoardsWithEightInFlightEach) {
    // Eight holds per board match the number a board takes at once, so nothing finishes while the
    // view is checked.
    Start(HeldBoards(2, 8), 2);
    const boost::shared_ptr<Ruvoza::Clip> clip = Open("long", 60);
    const ImportOptions_V10 options = OptionsFor(TestClip("long"));
    // Jobs go to the two boards in turn, even frames to one and odd ones to the other. After frame
    // 15 both have eight, and the last four of the twenty must wait.
    for (uint32_t frame = 0; frame < 20; ++frame) ASSERT_TRUE(Initiate(clip, frame, 16, 9, kByte, options));
    WaitUntilHeld(0, 8);
    WaitUntilHeld(1, 8);
    const Ruvoza::QueueView view = Ruvoza::ViewQueue();
    ASSERT_EQ(view.inFlight.size(), 2u);
    EXPECT_EQ(view.inFlight[0], (std::vector<uint32_t>{0, 2, 4, 6, 8, 10, 12, 14}));
    EXPECT_EQ(view.inFlight[1], (std::vector<uint32_t>{1, 3, 5, 7, 9, 11, 13, 15}));
    EXPECT_EQ(view.pending, (std::vector<uint32_t>{16, 17, 18, 19}));
    EXPECT_EQ(host.CacheAdds(), 0);
    sv::soft::ReleaseAll();
    // The holds cover the first eight issues of a board, so the four waiting jobs run through once
    // the others are released.
    ASSERT_TRUE(host.WaitForCacheAdds(20));
    ASSERT_TRUE(Ruvoza::WaitUntilNoJob());
    for (uint32_t frame = 0; frame < 20; ++frame) {
        EXPECT_FALSE(CachedPicture(60, frame, 16, 9, kByte, options).Empty()) << frame;
    }
}

TEST_F(BoardQueue, CancelsRemovePendingJobsOnly) {
    Start(HeldBoards(1, 8), 1);
    const boost::shared_ptr<Ruvoza::Clip> clip = Open("long", 70);
    const boost::shared_ptr<Ruvoza::Clip> other = Open("long", 71);
    const ImportOptions_V10 options = OptionsFor(TestClip("long"));
    // These fill the only board, so every request after them stays pending and the cancels below
    // meet a known list.
    for (uint32_t frame = 0; frame < 8; ++frame) ASSERT_TRUE(Initiate(clip, frame, 16, 9, kByte, options));
    WaitUntilHeld(0, 8);
    // Two equal requests wait, the second with another look, and one of the other clip.
    ImportOptions_V10 otherLook = options;
    otherLook.ImageProcessing.Kelvin += 500.0f;
    ASSERT_TRUE(Initiate(clip, 10, 16, 9, kByte, options));
    ASSERT_TRUE(Initiate(clip, 10, 16, 9, kByte, otherLook));
    ASSERT_TRUE(Initiate(other, 10, 16, 9, kByte, options));
    ImportOptions_V10 track2 = options;
    track2.HDRxTrack = 2;
    const struct {
        const char* what;
        uint32_t frame;
        int32_t width;
        SxPixelFormat format;
        const ImportOptions_V10* options;
        bool removed;
    } cases[] = {
        {"on the board", 3, 16, kByte, &options, false},     {"another track", 10, 16, kByte, &track2, false},
        {"another format", 10, 16, kFloat, &options, false}, {"another size", 10, 32, kByte, &options, false},
        {"the older", 10, 16, kByte, &otherLook, true},      {"the other", 10, 16, kByte, &options, true},
        {"none left", 10, 16, kByte, &options, false},
    };
    // The cases run in order and depend on each other: a successful cancel takes out one job, so
    // the two waiting for frame 10 of this clip allow two cancels and the third finds nothing.
    // Another track, format or size does not match, and a job already on the board cannot be
    // cancelled.
    for (const auto& c : cases) {
        // The height follows from the width at 16:9, so 16 gives 9 and 32 gives 18.
        EXPECT_EQ(Ruvoza::CancelFrameDecode(clip, c.frame, c.width, c.width * 9 / 16, c.format, *c.options), c.removed)
            << c.what;
    }
    EXPECT_EQ(Ruvoza::ViewQueue().pending, std::vector<uint32_t>{10});  // the other clip's
    EXPECT_FALSE(Ruvoza::CancelFrameDecode(boost::shared_ptr<Ruvoza::Clip>(), 10, 16, 9, kByte, options));

    // The other clip has only a pending job: removed, and nothing of it is on a board.
    EXPECT_TRUE(Ruvoza::CancelAllDecodes(other));
    EXPECT_TRUE(Ruvoza::ViewQueue().pending.empty());
    ASSERT_TRUE(Initiate(other, 11, 16, 9, kByte, options));
    ASSERT_TRUE(Initiate(clip, 12, 16, 9, kByte, options));
    EXPECT_FALSE(Ruvoza::CancelAllDecodes(clip));  // eight on the board
    // A false result does not mean that nothing was done: the pending frame 12 was removed, and
    // frame 11 of the other clip stayed.
    EXPECT_EQ(Ruvoza::ViewQueue().pending, std::vector<uint32_t>{11});
    // An empty handle has nothing on a board and gives true here, whereas cancelling a single
    // frame with one gives false.
    EXPECT_TRUE(Ruvoza::CancelAllDecodes(boost::shared_ptr<Ruvoza::Clip>()));

    sv::soft::ReleaseAll();
    ASSERT_TRUE(Ruvoza::WaitUntilNoJob());
    EXPECT_EQ(host.CacheAdds(), 9);  // the eight on the board and frame 11 of the other clip
    // The same call gave false above; with the board's eight jobs finished, nothing of the clip is
    // left on it.
    EXPECT_TRUE(Ruvoza::CancelAllDecodes(clip));
}

TEST_F(BoardQueue, LoweringKeepsBusyBoardsUntilTheyAreIdle) {
    // One hold per board keeps both busy with a single job each.
    Start(HeldBoards(2, 1), 2);
    const boost::shared_ptr<Ruvoza::Clip> clip = Open("long", 80);
    const ImportOptions_V10 options = OptionsFor(TestClip("long"));
    ASSERT_TRUE(Initiate(clip, 0, 16, 9, kByte, options));  // board record 0
    ASSERT_TRUE(Initiate(clip, 1, 16, 9, kByte, options));  // board record 1
    WaitUntilHeld(0, 1);
    WaitUntilHeld(1, 1);
    Ruvoza::SetNumberRequested(1);
    // The number wanted is already 1, but both boards are decoding, so neither leaves the list and
    // none is closed yet.
    EXPECT_EQ(Ruvoza::ViewQueue().boards, (std::vector<uint32_t>{0, 1}));
    EXPECT_TRUE(BoardsClosed().empty());

    // Board 1 finishes first: it is idle above the number wanted and goes out of use on its own thread,
    // closed by the next call from a host thread.
    sv::soft::Release(1, "sv_render_issue", 1);
    ASSERT_TRUE(host.WaitForCacheAdds(1));
    const Ruvoza::QueueView view = Ruvoza::ViewQueue();
    EXPECT_EQ(view.boards, std::vector<uint32_t>{0});
    EXPECT_EQ(view.retired, 1u);
    // This is the call from a host thread that closes the retired board. ViewQueue leaves it
    // alone, so the view above still counts one retired and the view below none.
    EXPECT_EQ(Ruvoza::GetNumberInUse(), 1);
    EXPECT_EQ(Ruvoza::ViewQueue().retired, 0u);
    EXPECT_EQ(BoardsClosed(), std::vector<int32_t>{1});

    sv::soft::Release(0, "sv_render_issue", 1);
    ASSERT_TRUE(host.WaitForCacheAdds(2));
    EXPECT_EQ(Ruvoza::GetNumberInUse(), 1);  // the number wanted
    // Board 0 is idle by now, so it is closed within this call and follows board 1 in the list of
    // closed boards.
    Ruvoza::SetNumberRequested(0);
    EXPECT_EQ(Ruvoza::GetNumberInUse(), 0);
    EXPECT_EQ(BoardsClosed(), (std::vector<int32_t>{1, 0}));
}

TEST_F(BoardQueue, AFailedDecodeOrDroppedJobLeavesNothingBehind) {
    const struct {
        const char* what;
        const char* boards;
        velstra::FailPoint fail;
        int failures;
    } cases[] = {
        {"the board's render fails", "boards 1\nboard 0\nanswer sv_render_issue 150 *\n", velstra::FailPoint::CacheAdd,
         0},
        {"no frame", "boards 1\n", velstra::FailPoint::FrameCreation, 1},
        {"no buffer", "boards 1\n", velstra::FailPoint::RecycledBuffer, 1},
        {"the cache refuses", "boards 1\n", velstra::FailPoint::CacheAdd, 1},
    };
    for (const auto& c : cases) {
        Start(c.boards, 1);
        const boost::shared_ptr<Ruvoza::Clip> clip = Open("small", 90);
        // The first case fails on the board itself and has 0 failures, so its fail point is not
        // armed.
        if (c.failures) host.FailNext(c.fail, c.failures);
        // The request is accepted in every case, since these failures come only after the job was
        // queued.
        ASSERT_TRUE(Initiate(clip, 0, 320, 180, kFloat, OptionsFor(TestClip("small")))) << c.what;
        // A dropped job adds nothing to the cache, so the wait is for the queue to run empty and
        // not for an add.
        ASSERT_TRUE(Ruvoza::WaitUntilNoJob()) << c.what;
        EXPECT_EQ(host.CachedFrames(), 0) << c.what;
        EXPECT_EQ(host.LiveFrameHandles(), 0) << c.what;
        EXPECT_EQ(KLN::MemoryRecycler::Instance().LiveBuffers(), 0u) << c.what;
        Ruvoza::Shutdown();
        // Sets the fail point back to none, so that a failure not used up cannot reach the next
        // case.
        host.FailNext(c.fail, 0);
    }
}

}  // namespace
