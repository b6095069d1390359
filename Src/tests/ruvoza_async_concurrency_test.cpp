// The whole importer in this process on software boards and real clip servers, under load: host threads
// on several clips initiating, cancelling, flushing and getting frames through the asynchronous importer
// while board completions arrive and the board count changes. Built for ThreadSanitizer too.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "DOZImport.h"
#include "DOZRuvozaQueue.h"
#include "RuvozaFixtures.h"
#include "ServerClips.h"

namespace {

using namespace ruvozatest;
using TrevixClient::ImportOptions_V10;
using TrevixClient::VelsR3FileClient;

// Puts two clips' asynchronous importers under four request threads while a fifth changes the
// number of boards, then takes everything down in order. Boards and keys are configured before the
// base SetUp and checked after the base TearDown. The test opens the clips, copies their options,
// creates the importers and sends requests through the entry point that creation returned. After
// the threads are joined, flush, wait, dispose, close and shut-down follow in that order, so no
// importer goes while a job is left.
class AsyncOnBoards : public InProcessTest {
protected:
    // Three boards are present but two are asked for, which leaves the thread that changes the
    // count room to go up as well as down.
    void SetUp() override {
        ClearManagerKeys();
        std::string error;
        ASSERT_TRUE(sv::soft::Configure("boards 3\n", &error)) << error;
        SetKey(Ruvoza::kMaximumNumberOfCardsKey, "2");
        InProcessTest::SetUp();
    }
    void TearDown() override {
        InProcessTest::TearDown();
        // No board closed on one of its own threads or with jobs in flight, none left open.
        for (const std::string& line : sv::soft::LeakReport()) ADD_FAILURE() << "boards: " << line;
        sv::soft::Reset();
        ClearManagerKeys();
    }
};

// One clip with its asynchronous importer, as the host holds them.
struct Importer {
    VelsR3FileClient* clip = nullptr;
    imAsyncImporterCreationRec creation{};
    ImportOptions_V10 options{};
};

// The record points at the formats, options and slot beside it, so the object must stay at one
// address and outlive the calls made with it; MakeRequest keeps it on the heap for that.
struct Request {
    imAsyncRequestRec record{};
    imFrameFormat formats[1];
    ImportOptions_V10 options;
    Zpix** slot = nullptr;
};

std::unique_ptr<Request> MakeRequest(const Importer& importer, uint32_t frame, SxPixelFormat format) {
    auto request = std::make_unique<Request>();
    // An eighth of the clip each way, rounded down: a 640x360 clip is asked for at 80x45.
    request->formats[0] = {importer.clip->Width / 8, importer.clip->Height / 8, format};
    request->options = importer.options;
    request->record.inAsyncPrivateData = importer.creation.outAsyncPrivateData;
    imSourceVideoRec& video = request->record.sourceVideoRec;
    // The frame number is widened before the multiplication, so the product is not formed in 32
    // bits.
    video.inFrameTime = int64_t(frame) * importer.clip->TicksPerFrame;
    video.inFrameFormats = request->formats;
    video.inNumFrameFormats = 1;
    video.outFrame = &request->slot;
    video.inPrefs = &request->options;
    video.inPrefsLength = sizeof request->options;
    return request;
}

TEST_F(AsyncOnBoards, HostThreadsBoardThreadsAndAChangingBoardCount) {
    std::vector<Importer> importers(2);
    for (size_t i = 0; i < importers.size(); ++i) {
        Importer& importer = importers[i];
        importer.clip = Open(TestClip(i == 0 ? "long" : "hdrx"), int32_t(300 + i));
        ASSERT_TRUE(importer.clip);
        char* block = nullptr;
        auto info = std::make_unique<imFileInfoRec8>();
        info->privateData = importer.clip;
        info->prefs = nullptr;
        info->streamIdx = 0;
        ASSERT_EQ(Call(imGetInfo8, 0, reinterpret_cast<intptr_t>(info.get())), imNoErr);
        block = info->prefs;
        ASSERT_TRUE(block);
        std::memcpy(&importer.options, block, sizeof importer.options);
        // The info call left its block in prefs; once the options are copied, the caller gives it
        // back through the host's memory functions.
        host.MemoryFuncs()->disposeBlock(block);
        importer.creation.inPrivateData = importer.clip;
        ASSERT_EQ(Call(imCreateAsyncImporter, reinterpret_cast<intptr_t>(&importer.creation)), imNoErr);
    }
    const auto entry = [](const Importer& importer, int32_t selector, void* parameter) {
        return importer.creation.outEntry(selector, parameter);
    };
    std::atomic<int> delivered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Threads 0 and 2 share the first clip, 1 and 3 the second. Threads 0 and 1 ask for
            // bytes and the others for floats, so each clip is read in both formats at once.
            const Importer& importer = importers[size_t(t % 2)];
            const SxPixelFormat format = t < 2 ? kSxPixelFormat_BGRX_8u : kSxPixelFormat_BGRX_32f;
            const uint32_t frames = importer.clip->FrameCount;
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t frame = (i + uint32_t(t)) % frames;
                auto request = MakeRequest(importer, frame, format);
                entry(importer, aiInitiateAsyncRead, &request->record);
                // Cancels fall on i = 3, 7, 11 and 15, flushes on 6 and 13. Their results depend
                // on timing and are not checked; a flush also hits the other thread on the same
                // importer.
                if (i % 4 == 3) entry(importer, aiCancelAsyncRead, &request->record);
                if (i % 7 == 6) entry(importer, aiFlush, importer.creation.outAsyncPrivateData);
                // The copy still points at the request's formats, options and slot, so a delivered
                // frame shows up in request->slot.
                imSourceVideoRec video = request->record.sourceVideoRec;
                video.inPrivateData = importer.creation.outAsyncPrivateData;
                if (entry(importer, aiGetFrame, &video) == aiNoError && request->slot) {
                    ++delivered;
                    host.Zpix()->Dispose(request->slot);
                }
            }
        });
    }
    threads.emplace_back([] {
        // Each round passes through no board at all and ends on 2, the number asked for at the
        // start.
        for (int round = 0; round < 2; ++round) {
            for (int n : {1, 3, 0, 2}) Ruvoza::SetNumberRequested(n);
        }
    });
    for (std::thread& thread : threads) thread.join();
    for (Importer& importer : importers) {
        EXPECT_EQ(entry(importer, aiFlush, importer.creation.outAsyncPrivateData), aiNoError);
    }
    ASSERT_TRUE(Ruvoza::WaitUntilNoJob());
    EXPECT_GT(CallCount("sv_render_issue"), 0u);  // the boards took their share
    for (Importer& importer : importers) {
        EXPECT_EQ(entry(importer, aiDispose, importer.creation.outAsyncPrivateData), aiNoError);
        EXPECT_EQ(Call(imCloseFile, 0, reinterpret_cast<intptr_t>(importer.clip)), imNoErr);
    }
    ShutDown();
    EXPECT_EQ(KLN::MemoryRecycler::Instance().LiveBuffers(), 0u);
}

}  // namespace
