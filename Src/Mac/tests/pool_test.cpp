// The decode queue and its pool of two servers (the processor count this process reports): the queue's
// work items, the frame cache, loans, cancels, faults and the end of it all.

#include <atomic>
#include <thread>
#include <vector>

#include "PoolTestSupport.h"
#include "moxcore/utility/CPUCount.h"

namespace {

using namespace std::chrono_literals;
using trevixtest::PoolTest;

const bool sTwoProcessors = [] {
    moxcore::utility::SetCPUCount(2);
    return true;
}();

using Pool = PoolTest;

TEST_F(Pool, HasTwoServers) { EXPECT_EQ(MaxServers(), 2); }

TEST_F(Pool, FiveRequestsQueueTwoWorkItemsAndEachFinishedOneStartsTheNext) {
    std::vector<DecodeRequest> requests;
    // Two sizes under two file ids: the cache keeps one size of a frame under one key.
    for (uint32_t i = 0; i < 5; ++i)
        requests.push_back(Request("v5", 11 + i / 3, i % 3, 3 + i / 3, kSxPixelFormat_BGRX_8u));
    {
        // Both servers on loan here: the work items wait for one, each with its request taken.
        const StackServer a(99, moxcore::utility::UTF16String());
        const StackServer b(99, moxcore::utility::UTF16String());
        ASSERT_TRUE(a.GetServer() && b.GetServer());
        for (const DecodeRequest& r : requests) queue->AddRequest(r);
        WaitUntil([](const DOZDecodeQueue::Counts& c) { return c.inFlight == 2; });
        const DOZDecodeQueue::Counts held = queue->CountsForTesting();
        EXPECT_EQ(held.outstandingWork, 2);
        EXPECT_EQ(held.queued, 3);
        EXPECT_EQ(held.serversStarted, 2);
    }
    WaitUntil([](const DOZDecodeQueue::Counts& c) { return c.queued == 0 && c.outstandingWork == 0; });
    for (const DecodeRequest& r : requests) {
        Zpix** frame = Cached(r);
        ASSERT_NE(frame, nullptr) << r.frameNumber;
        EXPECT_EQ(Take(frame, r), Expected(r, "v5")) << r.frameNumber;
    }
    EXPECT_LE(queue->CountsForTesting().serversStarted, 2);
}

TEST_F(Pool, ACachedFrameAnswersASynchronousRequestWithoutACommand) {
    DecodeRequest r = Request("v5", 12, 1, 3, kSxPixelFormat_BGRX_32f);
    queue->ProcessRequest(r, nullptr);  // decoded into the cache
    Zpix** cached = Cached(r);
    ASSERT_NE(cached, nullptr);
    host.Zpix()->Dispose(cached);
    // No server can be started from here on: only the cache can answer.
    queue->ShutdownIdleServers();
    ClientIPC::Internal::SetServerPathForTesting("/nonexistent/TrevixServer");
    Zpix** frame = nullptr;
    queue->ProcessRequest(r, &frame);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Take(frame, r), Expected(r, "v5"));
    // A request of file id 0 is never looked up, so it needs a server and gets no frame.
    DecodeRequest anonymous = r;
    anonymous.fileID = 0;
    frame = nullptr;
    queue->ProcessRequest(anonymous, &frame);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(queue->CountsForTesting().serversStarted, 0);
}

TEST_F(Pool, FlipsOnlyWithTheCameraOrientationFlagAndBothMakeAHalfTurn) {
    for (const SxPixelFormat format : {kSxPixelFormat_BGRX_8u, kSxPixelFormat_BGRX_32f}) {
        const size_t pixel = format == kSxPixelFormat_BGRX_32f ? 16 : 4;
        DecodeRequest plain = Request("flipped", 13, 0, 3, format, false);
        DecodeRequest oriented = Request("flipped", 13, 0, 3, format, true);
        Zpix** a = nullptr;
        Zpix** b = nullptr;
        queue->ProcessRequest(plain, &a);
        queue->ProcessRequest(oriented, &b);
        const std::vector<uint8_t> asDecoded = Take(a, plain);
        const std::vector<uint8_t> turned = Take(b, oriented);
        ASSERT_FALSE(asDecoded.empty());
        EXPECT_EQ(asDecoded, Expected(plain, "flipped"));
        ASSERT_EQ(turned.size(), asDecoded.size());
        const size_t count = asDecoded.size() / pixel;
        for (size_t i = 0; i < count; ++i) {
            ASSERT_EQ(std::memcmp(&turned[i * pixel], &asDecoded[(count - 1 - i) * pixel], pixel), 0) << i;
        }
    }
    // An unflipped clip stays as decoded with the flag set.
    DecodeRequest upright = Request("v5", 14, 0, 3, kSxPixelFormat_BGRX_8u, true);
    Zpix** frame = nullptr;
    queue->ProcessRequest(upright, &frame);
    EXPECT_EQ(Take(frame, upright), Expected(upright, "v5"));
}

TEST_F(Pool, ThreadsDecodingAtOnceNeverRunMoreThanTwoServersAndMatchSerialResults) {
    std::vector<DecodeRequest> requests;
    for (uint32_t i = 0; i < 12; ++i) {
        requests.push_back(Request(i % 2 ? "v5" : "v4", 20 + i % 2, i % 3, 2 + i % 3,
                                   i % 4 < 2 ? kSxPixelFormat_BGRX_8u : kSxPixelFormat_BGRX_32f));
    }
    std::vector<std::vector<uint8_t>> expected;
    for (const DecodeRequest& r : requests) expected.push_back(Expected(r, r.fileID == 21 ? "v5" : "v4"));

    std::atomic<bool> running{true};
    std::atomic<int> most{0};
    std::thread watcher([&] {
        while (running) {
            most = std::max(most.load(), trevixtest::ChildProcessCount());
            usleep(200);
        }
    });
    std::vector<std::vector<uint8_t>> got(requests.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = t; i < requests.size(); i += 6) {
                DecodeRequest r = requests[i];
                Zpix** frame = nullptr;
                queue->ProcessRequest(r, &frame);
                got[i] = Take(frame, r);
                EXPECT_LE(queue->CountsForTesting().serversStarted, 2);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    running = false;
    watcher.join();
    EXPECT_LE(most.load(), 2);
    for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

TEST_F(Pool, TheServerThatLastServedTheClipIsPreferredToTheFrontOne) {
    const moxcore::utility::UTF16String clipA = moxcore::utility::AsciiToUTF16("/clips/a.V3A");
    const moxcore::utility::UTF16String clipB = moxcore::utility::AsciiToUTF16("/clips/b.V3A");
    int32_t servedA = 0, servedB = 0;
    {
        auto a = queue->RetrieveOrCreateIdleServer(1, clipA);
        auto b = queue->RetrieveOrCreateIdleServer(2, clipB);
        ASSERT_TRUE(a && b);
        servedA = a->serverID;
        servedB = b->serverID;
        queue->ReturnIdleServer(std::move(a));
        queue->ReturnIdleServer(std::move(b));  // the front one now
    }
    auto again = queue->RetrieveOrCreateIdleServer(1, clipA);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->serverID, servedA);
    auto other = queue->RetrieveOrCreateIdleServer(3, clipA);  // another file: the front server
    ASSERT_TRUE(other);
    EXPECT_EQ(other->serverID, servedB);
    queue->ReturnIdleServer(std::move(other));
    queue->ReturnIdleServer(std::move(again));
    EXPECT_EQ(queue->CountsForTesting().serversStarted, 2);
}

TEST_F(Pool, CancelsTakeQueuedRequestsAndCancelAllMatchingWaitsForItsOwnFileOnly) {
    DecodeRequest own = Request("v5", 31, 0, 3, kSxPixelFormat_BGRX_8u);
    DecodeRequest others = Request("v4", 32, 0, 3, kSxPixelFormat_BGRX_8u);
    std::atomic<bool> ownDone{false};
    std::thread waiter;
    {
        const StackServer a(99, moxcore::utility::UTF16String());
        const StackServer b(99, moxcore::utility::UTF16String());
        // One request of each file in flight, waiting for a server; more of both queued.
        queue->AddRequest(others);
        queue->AddRequest(own);
        WaitUntil([](const DOZDecodeQueue::Counts& c) { return c.inFlight == 2; });
        DecodeRequest queuedOwn = own, queuedOther = others;
        queuedOwn.frameNumber = queuedOther.frameNumber = 2;
        queue->AddRequest(queuedOwn);
        queue->AddRequest(queuedOther);
        EXPECT_EQ(queue->CountsForTesting().queued, 2);
        queue->CancelRequest(queuedOther);
        EXPECT_FALSE(queue->RequestPending(queuedOther));
        EXPECT_TRUE(queue->RequestPending(queuedOwn));
        // A file with nothing of its own in flight returns at once, whatever else decodes.
        queue->CancelAllMatching(33);
        waiter = std::thread([&] {
            queue->CancelAllMatching(31);
            ownDone = true;
        });
        WaitUntil([](const DOZDecodeQueue::Counts& c) { return c.queued == 0; });
        EXPECT_FALSE(ownDone.load());  // its request still waits for a server
        // Servers come back at the end of this scope; the waiter then returns.
    }
    waiter.join();
    EXPECT_TRUE(ownDone.load());
    queue->CancelAllAndWaitForCompletion();
    EXPECT_EQ(queue->CountsForTesting().inFlight, 0);
    host.Zpix()->Dispose(Cached(own));
    host.Zpix()->Dispose(Cached(others));
}

TEST_F(Pool, EqualRequestsAreDroppedAndTheLookIsNotCompared) {
    // Without threaded work nothing is processed: the queue shows what it holds.
    queue.Reset();
    xImportEntry(imShutdown, host.StdParms(), 0, 0);
    host.WithholdSuite(kVelsThreadedWorkSuite, kVelsThreadedWorkSuiteVersion, true);
    imImportInfoRec info{};
    ASSERT_EQ(xImportEntry(imStartup, host.StdParms(), reinterpret_cast<intptr_t>(&info), 0), imStartupDone);
    queue = Support::Get();
    DecodeRequest r = Request("v5", 41, 1, 3, kSxPixelFormat_BGRX_8u);
    queue->AddRequest(r);
    DecodeRequest otherLook = r;
    otherLook.options.ImageProcessing.Kelvin = 3200.0f;
    queue->AddRequest(otherLook);
    EXPECT_EQ(queue->CountsForTesting().queued, 1);
    struct Change {
        const char* what;
        void (*apply)(DecodeRequest&);
    };
    const Change changes[] = {
        {"file", [](DecodeRequest& d) { d.fileID = 42; }},
        {"frame", [](DecodeRequest& d) { d.frameNumber = 2; }},
        {"width", [](DecodeRequest& d) { d.width = 17; }},
        {"height", [](DecodeRequest& d) { d.height = 17; }},
        {"format", [](DecodeRequest& d) { d.pixelFormat = kSxPixelFormat_BGRX_32f; }},
        {"HDRx track", [](DecodeRequest& d) { d.options.HDRxTrack = 2; }},
    };
    int32_t expected = 1;
    for (const Change& change : changes) {
        DecodeRequest d = r;
        change.apply(d);
        EXPECT_FALSE(queue->RequestPending(d)) << change.what;
        queue->AddRequest(d);
        EXPECT_EQ(queue->CountsForTesting().queued, ++expected) << change.what;
    }
    EXPECT_EQ(queue->CountsForTesting().outstandingWork, 0);
    queue->CancelAllMatching(42);
    EXPECT_EQ(queue->CountsForTesting().queued, expected - 1);
}

TEST_F(Pool, ShutdownWithQueuedAndInFlightWorkIsClean) {
    for (uint32_t i = 0; i < 9; ++i)
        queue->AddRequest(Request(i % 2 ? "v5" : "v3", 50 + i % 2, i % 3, 2 + i / 3 % 3, kSxPixelFormat_BGRX_8u));
    WaitUntil([](const DOZDecodeQueue::Counts& c) { return c.inFlight > 0; });
    // The fixture shuts down now, with work queued and in flight.
}

// One fault of the test build per row, on the first server: the frame does not come, the server is
// retired (killed, reaped, its folder gone) and a new one decodes the next request.
TEST_F(Pool, AFaultyServerIsRetiredAndANewOneServes) {
    const char* faults[] = {"fault=exit-before-pipes", "fault=short-greeting",  "fault=die;at=2",
                            "fault=hang;at=2",         "fault=no-reply-memory", "fault=short-object",
                            "fault=short-total",       "fault=total-max",       "fault=remap-tiny",
                            "fault=data-offset-far",   "fault=row-bytes-zero",  "fault=row-bytes-huge"};
    const trevixtest::ShortTimeouts timeouts({2000ms, 2000ms, 2000ms});
    int32_t nextId = 1;  // the queue numbers its servers from 1
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        queue->ShutdownIdleServers();
        const trevixtest::FaultServer faulty("ids=" + std::to_string(nextId) + ";" + fault);
        DecodeRequest r = Request("v5", 60 + nextId, 0, 4, kSxPixelFormat_BGRX_8u);
        Zpix** frame = nullptr;
        queue->ProcessRequest(r, &frame);
        EXPECT_EQ(frame, nullptr);
        DOZDecodeQueue::Counts c = queue->CountsForTesting();
        EXPECT_EQ(c.serversStarted, 0);
        EXPECT_EQ(trevixtest::ChildProcessCount(), 0);
        EXPECT_TRUE(trevixtest::LeftoverFolders().empty());
        queue->ProcessRequest(r, &frame);
        EXPECT_EQ(Take(frame, r), Expected(r, "v5"));
        c = queue->CountsForTesting();
        EXPECT_EQ(c.serversStarted, 1);
        EXPECT_EQ(c.idleServers, 1);
        nextId += 2;
    }
}

}  // namespace
