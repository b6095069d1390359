// Shut-down with a job on a board: the board stays open for the rest of the process, the queue takes
// nothing more, and the late completion is dropped. One test per process: the board is left open.

#include <gtest/gtest.h>

#include "DOZRuvozaQueue.h"
#include "RuvozaFixtures.h"

namespace {

using namespace ruvozatest;

TEST(BoardShutdown, ABusyBoardStaysOpenAndItsLateCompletionTouchesNothing) {
    velstra::Host& host = velstra::Host::Get();
    host.Reset();
    Zul::Startup(nullptr, host.BasicSuite());
    ClearManagerKeys();
    std::string error;
    ASSERT_TRUE(sv::soft::Configure("boards 2\nboard 0\nhold sv_render_issue 1\n", &error)) << error;
    SetKey(Ruvoza::kMaximumNumberOfCardsKey, "2");
    Ruvoza::Initialize();
    ASSERT_EQ(Ruvoza::GetNumberInUse(), 2);

    auto record = ClipRecord(TestClip("long"), 7);
    const boost::shared_ptr<Ruvoza::Clip> clip = Ruvoza::OpenClipForDecodes(record.get());
    ASSERT_TRUE(clip);
    const TrevixClient::ImportOptions_V10 options = OptionsFor(TestClip("long"));
    ASSERT_TRUE(
        Ruvoza::InitiateFrameDecode(clip, 0, 32, 18, kSxPixelFormat_BGRX_32f, options, DecodeRequest{}));  // board 0
    ASSERT_TRUE(sv::soft::WaitUntilHeld(0, "sv_render_issue", 1, 120000));

    Ruvoza::Shutdown();
    EXPECT_FALSE(Ruvoza::ViewQueue().exists);
    EXPECT_EQ(Ruvoza::GetNumberInUse(), 0);
    EXPECT_FALSE(Ruvoza::InitiateFrameDecode(clip, 1, 32, 18, kSxPixelFormat_BGRX_32f, options, DecodeRequest{}));
    EXPECT_TRUE(Ruvoza::CancelAllDecodes(clip));
    EXPECT_EQ(BoardsClosed(), std::vector<int32_t>{1});  // the idle one
    const std::vector<std::string> leaks = sv::soft::LeakReport();
    EXPECT_FALSE(leaks.empty());  // board 0, left open on purpose

    sv::soft::Release(0, "sv_render_issue", 1);
    ASSERT_TRUE(Ruvoza::WaitForDroppedCompletions(1));
    EXPECT_EQ(host.CacheAdds(), 0);
    EXPECT_EQ(host.CachedFrames(), 0);
    EXPECT_EQ(BoardsClosed(), std::vector<int32_t>{1});
    // A new start-up makes a new queue on the boards still free.
    SetKey(Ruvoza::kMaximumNumberOfCardsKey, "-1");
    Ruvoza::Initialize();
    EXPECT_EQ(Ruvoza::ViewQueue().boards, std::vector<uint32_t>{1});
    Ruvoza::Shutdown();
    Zul::Shutdown();
}

}  // namespace
