// Frames of the asynchronous importer through the real plug-in on software boards and real clip servers:
// the two roads give the same frames, and every request taken ends in a frame, from the boards or, when
// they refuse or fail it, from the servers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AsyncFixture.h"
#include "DOZUtils.h"
#include "RuvozaFixtures.h"

namespace {

using namespace ruvozatest;
using TrevixClient::ImportOptions_V10;
using velstra::CacheAdder;

constexpr SxPixelFormat kFloat = kSxPixelFormat_BGRX_32f;
constexpr SxPixelFormat kByte = kSxPixelFormat_BGRX_8u;
constexpr SxPixelFormat kForeign = 0x44434241;  // "ABCD"

// Counts the halvings that take the clip's width to the requested width: 640 to 160 passes 640 and
// 320 and stops at 2. The search ends at 4 whether or not that last halving fits, so a width that
// is no halving of the clip's also gives 4.
uint32_t ShiftOf(int32_t clipWidth, int32_t width) {
    uint32_t shift = 0;
    while (shift < 4 && (clipWidth >> shift) != width) ++shift;
    return shift;
}

// The plug-in started on software boards with the boards asked for set.
class BoardRoads : public AsyncServerTest {
protected:
    std::string boards = "boards 2\n";
    std::string asked = "2";

    // The boards and the key that asks for them are put in place before the base class's SetUp,
    // which starts the plug-in; set later, they would miss that start. A configuration the boards
    // reject ends the set-up here, before there is a plug-in.
    void SetUp() override {
        ClearManagerKeys();
        std::string error;
        ASSERT_TRUE(sv::soft::Configure(boards, &error)) << error;
        SetKey(Ruvoza::kMaximumNumberOfCardsKey, asked);
        AsyncServerTest::SetUp();
    }
    void TearDown() override {
        // Calls still held on a board are let go first, so the shut-down in the base class does
        // not wait for them. The leak report is read after that shut-down and before the boards
        // are reset.
        sv::soft::ReleaseAll();
        AsyncServerTest::TearDown();
        for (const std::string& line : sv::soft::LeakReport()) ADD_FAILURE() << "boards: " << line;
        sv::soft::Reset();
        ClearManagerKeys();
    }
    // Disposes the importers and closes their clips, then starts the plug-in again with the boards disabled.
    void RestartWithoutBoards() {
        for (auto& importer : importers) {
            Dispose(*importer);
            Close(importer->clip);
        }
        importers.clear();
        ShutDown();
        // Both runs use the same file IDs, frames and options, so a frame left in the cache would
        // have the same key in the second run and hide which road delivered it.
        host.ClearFrameCache();  // the frames of the first road
        SetKey(Ruvoza::kCompletelyDisabledKey, "true");
        StartUp();
    }

    // A request of these formats, all of one size.
    std::unique_ptr<Request> Ask(const Importer& importer, uint32_t frame, int32_t width, int32_t height,
                                 const std::vector<SxPixelFormat>& formats, const ImportOptions_V10& options) {
        auto request = MakeRequest(importer, frame, width, height, options);
        // Two formats at most go into the request: further ones are dropped, and the count below
        // is cut to match.
        for (size_t i = 0; i < formats.size() && i < 2; ++i) request->formats[i] = {width, height, formats[i]};
        request->record.sourceVideoRec.inNumFrameFormats = int32_t(std::min<size_t>(formats.size(), 2));
        return request;
    }
    // Initiates and waits until the frames it needs are cached; then get-frame hands the frame over.
    Zpix** Fetch(const Importer& importer, Request& request, int frames) {
        // The count is taken before the call, since a board's thread may add its frame before the
        // call returns. A blend needs two cached frames, one per track, so its caller passes 2. On
        // a time-out the result is null; otherwise the caller owns the frame and disposes it.
        const int64_t before = host.CacheAdds();
        EXPECT_EQ(Call(importer, aiInitiateAsyncRead, request), aiNoError);
        if (!host.WaitForCacheAdds(before + frames)) {
            ADD_FAILURE() << "no frame came";
            return nullptr;
        }
        EXPECT_EQ(Call(importer, aiGetFrame, request), aiNoError);
        return request.slot;
    }
    // Frames are cached per track: the lookup key is the request's options with HDRxTrack replaced
    // by the single track. For a blend requested with track 0 this is asked once with 1 and once
    // with 2.
    CacheAdder AdderOf(const Importer& importer, uint32_t frame, const ImportOptions_V10& options, uint32_t track) {
        ImportOptions_V10 key = options;
        key.HDRxTrack = track;
        return host.CacheAdderOf(int32_t(importer.clip->FileID), 0, int32_t(frame), &key, int32_t(sizeof key));
    }
};

struct RoadCase {
    const char* name;
    const char* clip;
    int32_t width, height;
    std::vector<SxPixelFormat> formats;
    uint32_t track;  // the options' selected HDRx track
    float bias;
    bool oriented;
    // Both stay false for a clip with flips when the orientation flag is off, since the picture
    // then comes unturned.
    bool mirrored = false, flipped = false;  // what the camera's flips then make of the picture
};

TEST_F(BoardRoads, TheBoardsAndTheServersGiveTheSameFrames) {
    const std::vector<RoadCase> cases = {
        {"float, rows the board widens", "small", 320, 180, {kFloat}, 0, 0.0f, false},
        {"8-bit straight into the frame", "small", 320, 180, {kByte}, 0, 0.0f, false},
        {"8-bit quarter of two formats", "small", 160, 90, {kByte, kFloat}, 0, 0.0f, false},
        {"float full size", "small", 640, 360, {kFloat}, 0, 0.0f, false},
        {"float half of HD", "hd", 960, 540, {kFloat}, 0, 0.0f, false},
        {"8-bit quarter of HD", "hd", 480, 270, {kByte}, 0, 0.0f, false},
        {"camera flips, float", "big-flip-hv", 320, 180, {kFloat}, 0, 0.0f, true, true, true},
        {"camera flips, 8-bit full size", "big-flip-h", 640, 360, {kByte}, 0, 0.0f, true, true, false},
        {"flips without the orientation flag", "big-flip-hv", 160, 90, {kByte}, 0, 0.0f, false},
        {"HDRx blend", "big-hdrx", 320, 180, {kFloat}, 0, 0.0f, false},
        {"HDRx track 2", "big-hdrx", 160, 90, {kByte}, 2, 0.0f, false},
    };
    struct Delivered {
        Picture picture;
        SxPixelFormat format = 0;
    };
    std::vector<Delivered> onBoards;
    const auto run = [&](bool boardsInUse) {
        // Starting from 500 in both runs gives a case the same ID both times, and the ID minus 501
        // is the case's index in onBoards. The boards' run has to come first, because it fills
        // that list.
        int32_t fileID = 500;
        for (const RoadCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (boardsInUse ? " on the boards" : " on the servers"));
            Importer& importer = Make(TestClip(c.clip), ++fileID);
            ImportOptions_V10 options = importer.options;
            options.HDRxTrack = c.track;
            options.HDRxBias = c.bias;
            options.UseCameraOrientation = c.oriented ? 1 : 0;
            // Two tracks are mixed only when the clip has both, no single track is selected and
            // the bias lies strictly between its ends: big-hdrx with track 0 and bias 0 blends,
            // with track 2 it does not.
            const bool blend = importer.clip->HDRxTrackCount == 2 && c.track == 0 && c.bias > -1.0f && c.bias < 1.0f;
            const size_t issues = CallCount("sv_render_issue");
            auto request = Ask(importer, 0, c.width, c.height, c.formats, options);
            Zpix** frame = Fetch(importer, *request, blend ? 2 : 1);
            ASSERT_TRUE(frame);
            // Each track a job of its own on the boards, or a request of the servers.
            const std::vector<uint32_t> tracks =
                blend ? std::vector<uint32_t>{1, 2} : std::vector<uint32_t>{c.track == 0 ? 1u : c.track};
            // Without a blend, a selected track of 0 stands for track 1, so the frame is looked up
            // under 1.
            for (uint32_t t : tracks) {
                EXPECT_EQ(AdderOf(importer, 0, options, t),
                          boardsInUse ? CacheAdder::OtherThread : CacheAdder::WorkItem)
                    << "track " << t;
            }
            // One render is issued per track on the boards, so the blend counts 2 and the other
            // cases 1; the servers' run must leave the count unchanged.
            EXPECT_EQ(CallCount("sv_render_issue") - issues, boardsInUse ? tracks.size() : 0u);
            Delivered delivered{PictureOf(frame), 0};
            host.Zpix()->GetPixelFormat(frame, &delivered.format);
            host.Zpix()->Dispose(frame);
            if (boardsInUse) {
                onBoards.push_back(delivered);
                continue;
            }
            const Delivered& board = onBoards[size_t(fileID - 501)];
            // Where two formats are offered the roads may settle on different ones, so only the
            // pictures are compared.
            if (c.formats.size() == 1) EXPECT_EQ(board.format, delivered.format);
            ExpectSamePatches(board.picture, delivered.picture, SceneOf(c.clip), ShiftOf(importer.clip->Width, c.width),
                              delivered.format == kByte, c.name, c.mirrored, c.flipped);
        }
    };
    run(true);
    RestartWithoutBoards();
    run(false);
}

TEST_F(BoardRoads, EveryRequestTakenEndsInAFrame) {
    const struct {
        const char* name;
        std::vector<SxPixelFormat> formats;
        int32_t width, height;
        const char* boardAnswer;  // an sv_ call that fails for every attempt, or none
        // Takes effect only in rows with failOnce; the others name CacheAdd merely to fill the
        // field.
        velstra::FailPoint fail;
        bool failOnce;
        // OtherThread means that a board's thread added the frame, WorkItem that it came by the
        // servers' road.
        CacheAdder road;
    } cases[] = {
        {"a width the board aligns",
         {kFloat},
         320,
         180,
         nullptr,
         velstra::FailPoint::CacheAdd,
         false,
         CacheAdder::OtherThread},
        {"the board's render fails",
         {kFloat},
         320,
         180,
         "sv_render_issue 150",
         velstra::FailPoint::CacheAdd,
         false,
         CacheAdder::WorkItem},
        {"the board's upload fails",
         {kByte},
         160,
         90,
         "sv_render_dma 1",
         velstra::FailPoint::CacheAdd,
         false,
         CacheAdder::WorkItem},
        {"no frame for the board",
         {kByte},
         320,
         180,
         nullptr,
         velstra::FailPoint::FrameCreation,
         true,
         CacheAdder::WorkItem},
        {"no buffer for the board",
         {kFloat},
         160,
         90,
         nullptr,
         velstra::FailPoint::RecycledBuffer,
         true,
         CacheAdder::WorkItem},
        {"a foreign first format",
         {kForeign, kByte},
         320,
         180,
         nullptr,
         velstra::FailPoint::CacheAdd,
         false,
         CacheAdder::WorkItem},
        {"a size no mode gives", {kByte}, 200, 100, nullptr, velstra::FailPoint::CacheAdd, false, CacheAdder::WorkItem},
    };
    int32_t fileID = 600;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "boards 2\n";
        // For the failing render the text becomes three lines: boards 2, board * and answer
        // sv_render_issue 150 *.
        if (c.boardAnswer) text += std::string("board *\nanswer ") + c.boardAnswer + " *\n";
        // The boards' faults take effect for the boards opened next.
        for (auto& importer : importers) {
            Dispose(*importer);
            Close(importer->clip);
        }
        importers.clear();
        ShutDown();
        std::string error;
        ASSERT_TRUE(sv::soft::Configure(text, &error)) << error;
        StartUp();
        Importer& importer = Make(TestClip("small"), ++fileID);
        // Armed after the importer is made, so the single failure falls to the request.
        if (c.failOnce) host.FailNext(c.fail, 1);
        auto request = Ask(importer, 0, c.width, c.height, c.formats, importer.options);
        Zpix** frame = Fetch(importer, *request, 1);
        ASSERT_TRUE(frame);
        ZpixRect bounds{};
        host.Zpix()->GetBounds(frame, &bounds);
        EXPECT_EQ(bounds.right, c.width);
        EXPECT_EQ(bounds.bottom, c.height);
        host.Zpix()->Dispose(frame);
        EXPECT_EQ(AdderOf(importer, 0, importer.options, 1), c.road);
    }
}

TEST_F(BoardRoads, ACancelStillRemovesARefusedRequestAtTheServers) {
    Importer& importer = Make(TestClip("small"), 700);
    // With work items held, the refused request waits on the servers' road while the board carries
    // on, so the cancel reaches it before it starts.
    host.HoldWorkItems(true);
    auto refused = Ask(importer, 0, 320, 180, {kForeign, kByte}, importer.options);
    auto taken = Ask(importer, 0, 160, 90, {kByte}, importer.options);
    EXPECT_EQ(Call(importer, aiInitiateAsyncRead, *refused), aiNoError);
    EXPECT_EQ(Call(importer, aiInitiateAsyncRead, *taken), aiNoError);  // on a board
    EXPECT_EQ(Call(importer, aiCancelAsyncRead, *refused), aiNoError);
    host.HoldWorkItems(false);
    ASSERT_TRUE(host.WaitForCacheAdds(1));  // the board's
    // Had the cancelled request survived, its frame would be added by the time the work is idle;
    // the count of 1 at the end shows it was not.
    WaitForIdleWork();
    EXPECT_EQ(Call(importer, aiGetFrame, *refused), aiFrameNotFound);
    EXPECT_EQ(Call(importer, aiGetFrame, *taken), aiNoError);
    DisposeFrame(taken->slot);
    EXPECT_EQ(host.CacheAdds(), 1);
}

}  // namespace
