// The pool with one processor: one server at the most, and a missing executable that leaves every
// loan, a waiting one too, without a server.

#include <atomic>
#include <thread>

#include "PoolTestSupport.h"
#include "moxcore/utility/CPUCount.h"

namespace {

using namespace std::chrono_literals;
using trevixtest::PoolTest;

// The initialiser runs before main, so the count is set before a fixture can create the pool that
// takes its size from it.
const bool sOneProcessor = [] {
    moxcore::utility::SetCPUCount(1);
    return true;
}();

using SingleServerPool = PoolTest;

TEST_F(SingleServerPool, HasOneServer) { EXPECT_EQ(MaxServers(), 1); }

TEST_F(SingleServerPool, ALeaseWaitsForTheOneServerAndGetsIt) {
    auto first = queue->RetrieveOrCreateIdleServer(1, moxcore::utility::UTF16String());
    ASSERT_TRUE(first);
    // The id is noted now because the loan is moved away below.
    const int32_t id = first->serverID;
    std::atomic<int32_t> got{0};
    std::thread waiter([&] {
        auto second = queue->RetrieveOrCreateIdleServer(2, moxcore::utility::UTF16String());
        got = second ? second->serverID : -1;
        queue->ReturnIdleServer(std::move(second));
    });
    // The only server has to go back before the join, or the waiter would never get one. Whether
    // the waiter asks before or after this line makes no difference to the result.
    queue->ReturnIdleServer(std::move(first));
    waiter.join();
    EXPECT_EQ(got.load(), id);
    // Together with the equal id, a count of one shows that the server was handed on and no second
    // one was started.
    EXPECT_EQ(queue->CountsForTesting().serversStarted, 1);
}

TEST_F(SingleServerPool, AMissingExecutableGivesEveryLeaseAWaitingOneTooNoServer) {
    // The first start hangs until its time-out while the second leaser waits for its place.
    const trevixtest::ShortTimeouts timeouts({1500ms, 1500ms, 1500ms});
    // The plan covers every id, and at=1 strikes the hello, so each start lasts until its time-out
    // and then fails.
    const trevixtest::FaultServer hanging("ids=*;fault=hang;at=1");
    std::atomic<int> results{0};
    std::atomic<bool> anyServer{false};
    std::thread first([&] {
        anyServer = anyServer || queue->RetrieveOrCreateIdleServer(1, moxcore::utility::UTF16String()) != nullptr;
        ++results;
    });
    while (trevixtest::ChildProcessCount() == 0 && results == 0) usleep(1000);
    // The loop above holds this thread back until the first lease has a child process and so
    // occupies the only place. The look at results ends the loop if that lease is over before a
    // child was seen.
    std::thread second([&] {
        anyServer = anyServer || queue->RetrieveOrCreateIdleServer(2, moxcore::utility::UTF16String()) != nullptr;
        ++results;
    });
    first.join();
    second.join();
    EXPECT_FALSE(anyServer.load());
    EXPECT_EQ(queue->CountsForTesting().serversStarted, 0);
    // Without an executable at all, every lease is null at once.
    ClientIPC::Internal::SetServerPathForTesting("/nonexistent/TrevixServer");
    // Repeated because a failed start must give its place back: with room for one server, a place
    // lost in the first round would show in the next.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(queue->RetrieveOrCreateIdleServer(1, moxcore::utility::UTF16String()), nullptr);
    EXPECT_EQ(queue->CountsForTesting().serversStarted, 0);
}

TEST_F(SingleServerPool, QuietReachesTheIdleServerAndDecodesGoOn) {
    DecodeRequest r = Request("v5", 7, 0, 3, kSxPixelFormat_BGRX_8u);
    Zpix** frame = nullptr;
    queue->ProcessRequest(r, &frame);
    ASSERT_NE(frame, nullptr);
    host.Zpix()->Dispose(frame);
    const std::string& path = trevixtest::ClipPath("v5");
    // On the heap and not on the stack, because the close at the end takes the record over and
    // frees it.
    auto record = std::make_unique<TrevixClient::VelsR3FileClient>();
    std::memset(static_cast<void*>(record.get()), 0, sizeof *record);
    std::strncpy(record->Path, path.c_str(), sizeof record->Path - 1);
    EXPECT_EQ(xImportEntry(imQuietFile, host.StdParms(), 0, reinterpret_cast<intptr_t>(record.get())), 0);
    // With one server in the pool, this loan is the server that decoded the frame above, which is
    // the one that had the clip open.
    auto server = queue->RetrieveOrCreateIdleServer(7, r.path);
    ASSERT_TRUE(server);
    const auto files = trevixtest::OpenFiles(ClientIPC::Internal::ServerProcessId(server->serverID));
    EXPECT_EQ(std::count(files.begin(), files.end(), std::filesystem::canonical(path).string()), 0);
    // The server must be back before the next decode, which needs it and would otherwise wait on
    // this very thread.
    queue->ReturnIdleServer(std::move(server));
    DecodeRequest next = r;
    // Frame 0 may be answered from the cache; frame 1 was not decoded before, so the server has to
    // open the clip again.
    next.frameNumber = 1;
    frame = nullptr;
    queue->ProcessRequest(next, &frame);
    EXPECT_EQ(Take(frame, next), Expected(next, "v5"));
    // Close quiets the servers, then frees the record.
    EXPECT_EQ(xImportEntry(imCloseFile, host.StdParms(), 0, reinterpret_cast<intptr_t>(record.release())), 0);
}

TEST_F(SingleServerPool, HorizontalFlipMirrorsEveryRowAndKeepsTheMiddle) {
    struct Case {
        int32_t width, height;
        bool negativeRows;
    };
    // The cases cover no width, a single column, an even width, an odd width with a middle column,
    // rows that run upwards in memory, and no height.
    const Case cases[] = {{0, 2, false}, {1, 3, false}, {2, 2, false}, {5, 3, false}, {5, 3, true}, {4, 0, false}};
    for (const Case& c : cases) {
        const int32_t stride = 8;  // pixels per row, more than any width: the rest must stay
        std::vector<Zul::PixelStorage32> small(size_t(stride) * 3);
        std::vector<Zul::PixelStorage128> large(size_t(stride) * 3);
        for (size_t i = 0; i < small.size(); ++i) {
            small[i] = {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), uint8_t(i + 3)};
            large[i] = {float(i), float(i) + 0.25f, float(i) + 0.5f, float(i) + 0.75f};
        }
        const auto smallBefore = small;
        const auto largeBefore = large;
        auto first = [&](auto& pixels) {
            // With negative rows the first row is the last in memory, so the start is pixel 16 of
            // 24 and each step goes back one row.
            return reinterpret_cast<char*>(pixels.data() + (c.negativeRows ? size_t(stride) * 2 : 0));
        };
        const int32_t direction = c.negativeRows ? -1 : 1;
        Trevix::HorizontalFlip<Zul::PixelStorage32>(first(small), direction * stride * 4, c.width, c.height);
        Trevix::HorizontalFlip<Zul::PixelStorage128>(first(large), direction * stride * 16, c.width, c.height);
        for (int32_t row = 0; row < 3; ++row) {
            for (int32_t x = 0; x < stride; ++x) {
                const int32_t flippedRow = c.negativeRows ? 2 - row : row;
                const bool inside = flippedRow < c.height && x < c.width;
                const size_t at = size_t(row) * stride + x;
                // For width 5, pixel 16 must hold what was at 20 and pixel 18, the middle, its own
                // old value. Pixel 21 lies past the width and must be unchanged.
                const size_t from = inside ? size_t(row) * stride + (c.width - 1 - x) : at;
                EXPECT_EQ(std::memcmp(&small[at], &smallBefore[from], 4), 0) << c.width << "x" << c.height << " " << at;
                EXPECT_EQ(std::memcmp(&large[at], &largeBefore[from], 16), 0)
                    << c.width << "x" << c.height << " " << at;
            }
        }
    }
}

}  // namespace
