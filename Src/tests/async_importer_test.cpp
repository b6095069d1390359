// The asynchronous importer through the real plug-in with real clip servers: initiate, cancel, flush
// and get-frame as the host drives them, single frames and a timeline played from several threads.

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DOZImport.h"
#include "DOZUtils.h"
#include "AsyncFixture.h"
#include "ServerClips.h"

namespace {

using servertest::CompareBGR;
using servertest::Picture;
using servertest::SdkDecode;
using servertest::TestClip;
using TrevixClient::ImportOptions_V10;
using TrevixClient::VelsR3FileClient;

using AsyncImporter = AsyncServerTest;

// Runs requests through real decoding: aiInitiateAsyncRead queues a request for each track needed,
// the host's work items decode them and cache the frames, and aiGetFrame finds or blends what is
// cached. Expected pictures come from the SDK decoding the same frame at the mode a request of
// that width gets. The host can hold its work items back, which turns the state between initiate
// and decode into a fixed point to check; they must be released before a test waits for them. The
// last test gives up that control and lets the threads of two clips meet as they will.
ImportOptions_V10 WithTrack(ImportOptions_V10 options, uint32_t track, float bias) {
    options.HDRxTrack = track;
    options.HDRxBias = bias;
    return options;
}

// 6.122's mode for an 8-bit request: good quality below full size.
uint32_t AsyncMode(int32_t clipWidth, int32_t width) {
    return DOZUtils::ImageWidthToDecodeMode(false, clipWidth, width);
}

TEST_F(AsyncImporter, TracksAreDecodedCachedAndDelivered) {
    const std::string& hdrx = TestClip("version=5.9 tracks=2 audio=0");
    const std::string& single = TestClip("version=5.1 audio=0");
    const struct {
        const char* name;
        bool twoTracks;
        uint32_t track;
        float bias;
        int cachedAfterDecodes;  // frames the decodes cache
        int tracksToBlend;       // 0: no blend; the delivered frame is track 1 or 2 of `deliveredTrack`
        // Counted from 0 for the SDK, whereas the options' track counts from 1 and has 0 for none
        // selected: a bias of 1 or track 2 gives index 1.
        uint64_t deliveredTrack;
    } cases[] = {
        {"one track, none selected", false, 0, 0.0f, 1, 0, 0},
        {"two tracks, bias 0", true, 0, 0.0f, 2, 2, 0},
        {"two tracks, bias 0.5", true, 0, 0.5f, 2, 2, 0},
        {"two tracks, bias -1", true, 0, -1.0f, 1, 0, 0},
        {"two tracks, bias 1", true, 0, 1.0f, 1, 0, 1},
        {"two tracks, track 2 selected", true, 2, 0.0f, 1, 0, 1},
        {"two tracks, track 1 selected", true, 1, 0.7f, 1, 0, 0},
    };
    int32_t fileID = 70;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearFrameCache();
        const std::string& path = c.twoTracks ? hdrx : single;
        Importer& importer = Make(path, ++fileID);
        const ImportOptions_V10 options = WithTrack(importer.options, c.track, c.bias);
        const int32_t width = importer.clip->Width / 2, height = importer.clip->Height / 2;
        auto request = MakeRequest(importer, 1, width, height, options);

        // With the workers held the frame cannot be ready, so the miss below does not depend on
        // timing.
        host.HoldWorkItems(true);
        ASSERT_EQ(Call(importer, aiInitiateAsyncRead, *request), aiNoError);
        EXPECT_EQ(Call(importer, aiGetFrame, *request), aiFrameNotFound);  // not decoded yet
        EXPECT_EQ(request->slot, nullptr);
        host.HoldWorkItems(false);
        WaitForIdleWork();
        EXPECT_EQ(host.CachedFrames(), c.cachedAfterDecodes);

        ASSERT_EQ(Call(importer, aiGetFrame, *request), aiNoError);
        const uint32_t mode = AsyncMode(importer.clip->Width, width);
        Picture want;
        if (c.tracksToBlend == 2) {
            // The weight is that of the second track: bias 0 gives 0.5 each, bias 0.5 gives 0.25
            // and 0.75.
            want = servertest::Dissolve(
                SdkDecode(path, 1, mode, CLIENTV3A::PixelType_8Bit_BGRA, options.ImageProcessing, 0),
                SdkDecode(path, 1, mode, CLIENTV3A::PixelType_8Bit_BGRA, options.ImageProcessing, 1),
                c.bias * 0.5f + 0.5f);
        } else {
            want = SdkDecode(path, 1, mode, CLIENTV3A::PixelType_8Bit_BGRA, options.ImageProcessing, c.deliveredTrack);
        }
        EXPECT_EQ(CompareBGR(request->slot, want), "");
        // A blend is made once and cached under the request's own key: the next look-up finds it.
        EXPECT_EQ(host.CachedFrames(), c.cachedAfterDecodes + (c.tracksToBlend ? 1 : 0));
        Zpix** first = request->slot;
        // Cleared so that the second answer has to fill it; equal firstRow pointers then mean the
        // same pixel memory, not an equal copy.
        request->slot = nullptr;
        ASSERT_EQ(Call(importer, aiGetFrame, *request), aiNoError);
        EXPECT_EQ((*request->slot)->firstRow, (*first)->firstRow);
        EXPECT_EQ(host.CachedFrames(), c.cachedAfterDecodes + (c.tracksToBlend ? 1 : 0));
        DisposeFrame(first);
        DisposeFrame(request->slot);
    }
}

TEST_F(AsyncImporter, InitiateNeverWaitsAndEachFinishedItemStartsOneMore) {
    Importer& importer = Make(TestClip("version=5.1 audio=0 frames=6"), 80);
    const int32_t width = importer.clip->Width / 4, height = importer.clip->Height / 4;
    std::vector<std::unique_ptr<Request>> requests;
    // Held workers cannot finish anything, so an initiate that waited for a decode would hang
    // here.
    host.HoldWorkItems(true);
    for (uint32_t frame = 0; frame < 6; ++frame) {
        requests.push_back(MakeRequest(importer, frame, width, height, importer.options));
        ASSERT_EQ(Call(importer, aiInitiateAsyncRead, *requests.back()), aiNoError);
    }
    // The workers are held, yet every initiate has returned; two work items (the pool) are queued.
    EXPECT_EQ(host.QueuedWorkItems(), kPool);
    ASSERT_EQ(Call(importer, aiInitiateAsyncRead, *requests[3]), aiNoError);  // an equal request is dropped
    host.HoldWorkItems(false);
    // Two work items are queued for six frames, so all six arrive only if each item that ends
    // starts another while requests remain.
    WaitForIdleWork();
    EXPECT_EQ(host.CachedFrames(), 6);
    for (auto& request : requests) {
        ASSERT_EQ(Call(importer, aiGetFrame, *request), aiNoError);
        DisposeFrame(request->slot);
    }
}

TEST_F(AsyncImporter, CancelFlushAndUnusableRequestsLeaveNothingToDecode) {
    Importer& importer = Make(TestClip("version=5.9 tracks=2 audio=0 frames=4"), 90);
    const int32_t width = importer.clip->Width / 4, height = importer.clip->Height / 4;
    host.HoldWorkItems(true);
    // Initiated, then cancelled: both tracks' requests leave the queue.
    auto cancelled = MakeRequest(importer, 0, width, height, WithTrack(importer.options, 0, 0.0f));
    // No track is selected and the bias is 0, so this one request stands for two decodes.
    ASSERT_EQ(Call(importer, aiInitiateAsyncRead, *cancelled), aiNoError);
    ASSERT_EQ(Call(importer, aiCancelAsyncRead, *cancelled), aiNoError);
    // Initiated, then flushed.
    std::vector<std::unique_ptr<Request>> flushed;
    for (uint32_t frame = 1; frame < 4; ++frame) {
        flushed.push_back(MakeRequest(importer, frame, width, height, WithTrack(importer.options, 1, 0.0f)));
        ASSERT_EQ(Call(importer, aiInitiateAsyncRead, *flushed.back()), aiNoError);
    }
    // Returns although the workers are held: nothing is being decoded yet, so emptying the queue
    // is enough.
    EXPECT_EQ(Flush(importer), aiNoError);
    // A host list of foreign formats only asks for nothing.
    auto foreign = MakeRequest(importer, 2, width, height, importer.options);
    // Both entries must be replaced; one known format left in the list would leave something to
    // decode.
    foreign->formats[0].pixelFormat = foreign->formats[1].pixelFormat = 0x31323334u;
    const int64_t queued = host.QueuedWorkItems();
    ASSERT_EQ(Call(importer, aiInitiateAsyncRead, *foreign), aiNoError);
    EXPECT_EQ(host.QueuedWorkItems(), queued);
    host.HoldWorkItems(false);
    WaitForIdleWork();
    // The work items queued earlier still run once released, but find no request left, so no frame
    // reaches the cache.
    EXPECT_EQ(host.CachedFrames(), 0);
    EXPECT_EQ(Call(importer, aiGetFrame, *cancelled), aiFrameNotFound);
}

TEST_F(AsyncImporter, DisposeAndShutDownWithWorkQueuedLeaveNothingBehind) {
    Importer& importer = Make(TestClip("version=5.1 audio=0 frames=4"), 95);
    std::vector<std::unique_ptr<Request>> requests;
    host.HoldWorkItems(true);
    for (uint32_t frame = 0; frame < 4; ++frame) {
        requests.push_back(MakeRequest(importer, frame, 64, 36, importer.options));
        ASSERT_EQ(Call(importer, aiInitiateAsyncRead, *requests.back()), aiNoError);
    }
    Dispose(importer);
    // Shut-down empties the queue and waits for the work items the host still owes it.
    std::thread shutdown([&] { ShutDown(); });
    // Released only here, with shut-down on its own thread: calling it on this one first would
    // wait for items that nobody lets go.
    host.HoldWorkItems(false);
    shutdown.join();
    // Frames in the cache count as live, so it is emptied first and what remains would be a leak.
    host.ClearFrameCache();
    EXPECT_EQ(host.LiveFrames(), 0);
    EXPECT_TRUE(servertest::ChildProcesses().empty());
}

// A timeline playing two clips: per clip a playhead thread initiates a window ahead and cancels what
// its seeks leave behind, reader threads ask for the frames about the playhead with a bounded number
// of tries; then both are flushed. Every delivered frame equals the SDK's decode at its mode.
constexpr uint32_t kFrames = 8;
// Frames initiated from the playhead on, cut off at the clip's end: at frame 6 these are 6 and 7.
constexpr uint32_t kWindow = 3;

TEST_F(AsyncImporter, ATimelineOfTwoClipsFromSeveralThreads) {
    // One clip with the state its three threads share. The atomics change while they run; the
    // other fields are filled in before the first thread starts and only read afterwards. Held by
    // unique_ptr, as atomics cannot be moved and the threads keep the address.
    struct Track {
        Importer* importer;
        std::string path;
        int32_t width, height;
        ImportOptions_V10 options;
        std::vector<Picture> want;
        std::atomic<uint32_t> playhead{0};
        std::atomic<bool> playing{true};
        std::atomic<int> delivered{0};
    };
    std::vector<std::unique_ptr<Track>> tracks;
    for (const auto& [arguments, bias] : {std::pair<const char*, float>{"version=5.1 audio=0 frames=8", 0.0f},
                                          {"version=5.9 tracks=2 audio=0 frames=8", 0.0f}}) {
        auto track = std::make_unique<Track>();
        track->path = TestClip(arguments);
        track->importer = &Make(track->path, 100 + int32_t(tracks.size()));
        track->width = track->importer->clip->Width / 4;
        track->height = track->importer->clip->Height / 4;
        track->options = WithTrack(track->importer->options, 0, bias);
        const uint32_t mode = AsyncMode(track->importer->clip->Width, track->width);
        const bool twoTracks = track->importer->clip->HDRxTrackCount == 2;
        for (uint32_t frame = 0; frame < kFrames; ++frame) {
            const Picture one =
                SdkDecode(track->path, frame, mode, CLIENTV3A::PixelType_8Bit_BGRA, track->options.ImageProcessing, 0);
            track->want.push_back(
                twoTracks ? servertest::Dissolve(one,
                                                 SdkDecode(track->path, frame, mode, CLIENTV3A::PixelType_8Bit_BGRA,
                                                           track->options.ImageProcessing, 1),
                                                 0.5f)
                          : one);
        }
        tracks.push_back(std::move(track));
    }

    // Guards wrong, which the readers of both clips append to.
    std::mutex failures;
    std::vector<std::string> wrong;
    std::vector<std::thread> threads;
    for (auto& owned : tracks) {
        Track* track = owned.get();
        threads.emplace_back([this, track] {
            // A fixed seed gives the same seeks in each run; how the threads interleave still
            // varies.
            std::mt19937 random(7);
            for (int step = 0; step < 24; ++step) {
                const uint32_t at = track->playhead.load();
                for (uint32_t f = at; f < std::min(at + kWindow, kFrames); ++f) {
                    // The record is gone at the end of each pass, possibly before the decode, so
                    // the importer may keep nothing that points into it. The cancel below likewise
                    // works with a new record of equal content.
                    auto request = MakeRequest(*track->importer, f, track->width, track->height, track->options);
                    Call(*track->importer, aiInitiateAsyncRead, *request);
                }
                // Play on, or seek; a seek cancels the window it leaves.
                const uint32_t next = step % 6 == 5 ? uint32_t(random() % kFrames) : (at + 1) % kFrames;
                // Steps 5, 11, 17 and 23 draw a random frame; if it is the next one anyway, that
                // is playing on and nothing is cancelled.
                if (next != (at + 1) % kFrames) {
                    for (uint32_t f = at; f < std::min(at + kWindow, kFrames); ++f) {
                        auto request = MakeRequest(*track->importer, f, track->width, track->height, track->options);
                        Call(*track->importer, aiCancelAsyncRead, *request);
                    }
                }
                // One flush in mid-play, while the readers are still asking.
                if (step == 12) Flush(*track->importer);
                // Give the readers a while to see the frame before the playhead moves on.
                const int seen = track->delivered.load();
                // Ends at the next delivery or after 100 rounds of 1 ms, since a frame flushed or
                // cancelled may never come.
                for (int wait = 0; wait < 100 && track->delivered.load() == seen; ++wait) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                track->playhead.store(next);
            }
            track->playing.store(false);
        });
        for (int reader = 0; reader < 2; ++reader) {
            threads.emplace_back([this, track, &failures, &wrong] {
                while (track->playing.load()) {
                    const uint32_t frame = track->playhead.load();
                    auto request = MakeRequest(*track->importer, frame, track->width, track->height, track->options);
                    // After 50 misses the reader goes back to the playhead, which may have left
                    // this frame and cancelled it.
                    for (int attempt = 0; attempt < 50; ++attempt) {
                        if (Call(*track->importer, aiGetFrame, *request) == aiNoError) {
                            const std::string difference = CompareBGR(request->slot, track->want[frame]);
                            if (!difference.empty()) {
                                std::lock_guard<std::mutex> lock(failures);
                                wrong.push_back("frame " + std::to_string(frame) + ": " + difference);
                            }
                            host.Zpix()->Dispose(request->slot);
                            ++track->delivered;
                            break;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
            });
        }
    }
    for (std::thread& thread : threads) thread.join();
    // The message is built only on failure, so front() is not reached while wrong is empty.
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    // However the threads met, a frame asked for now is delivered, and right.
    for (auto& track : tracks) {
        auto request = MakeRequest(*track->importer, kFrames - 1, track->width, track->height, track->options);
        // Asked for anew, as an earlier request may have been cancelled or flushed; no thread is
        // left to cancel this one, so it must arrive.
        ASSERT_EQ(Call(*track->importer, aiInitiateAsyncRead, *request), aiNoError);
        for (int tries = 0; Call(*track->importer, aiGetFrame, *request) != aiNoError; ++tries) {
            // 120000 tries with 1 ms between them give a slow decode at least two minutes.
            ASSERT_LT(tries, 120000) << "the frame never came";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(CompareBGR(request->slot, track->want[kFrames - 1]), "");
        DisposeFrame(request->slot);
    }

    // Flush returns only when nothing of the clip is in flight: afterwards no frame of it comes in.
    for (auto& track : tracks) EXPECT_EQ(Flush(*track->importer), aiNoError);
    // Counted before the wait: a decode still running after the flush would raise the number.
    const int64_t cached = host.CachedFrames();
    WaitForIdleWork();
    EXPECT_EQ(host.CachedFrames(), cached);
}

}  // namespace
