// The board manager and queue under load in this process: host threads on several clips initiating,
// cancelling and flushing while completions arrive on the boards' threads and the board count changes.
// Built for ThreadSanitizer too.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "DOZRuvozaQueue.h"
#include "RuvozaFixtures.h"

namespace {

using namespace ruvozatest;

class ManagerConcurrency : public ManagerTest {};

TEST_F(ManagerConcurrency, HostThreadsAndCompletionsWhileTheBoardCountChanges) {
    Boards("boards 3\n");
    SetKey(Ruvoza::kMaximumNumberOfCardsKey, "2");
    Ruvoza::Initialize();
    const TrevixClient::ImportOptions_V10 options = OptionsFor(TestClip("long"));
    constexpr int kThreads = 4;
    constexpr uint32_t kRequests = 12;
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto record = ClipRecord(TestClip("long"), 200 + t % 2);
            const boost::shared_ptr<Ruvoza::Clip> clip = Ruvoza::OpenClipForDecodes(record.get());
            ASSERT_TRUE(clip);
            const SxPixelFormat format = t % 2 ? kSxPixelFormat_BGRX_8u : kSxPixelFormat_BGRX_32f;
            for (uint32_t i = 0; i < kRequests; ++i) {
                const uint32_t frame = (i * 3 + uint32_t(t)) % 20;
                if (Ruvoza::InitiateFrameDecode(clip, frame, 16, 9, format, options, DecodeRequest{})) ++accepted;
                if (i % 3 == 1) Ruvoza::CancelFrameDecode(clip, frame, 16, 9, format, options);
                if (i % 5 == 4) Ruvoza::CancelAllDecodes(clip);
                Ruvoza::GetNumberInUse();
                CachedPicture(200 + t % 2, frame, 16, 9, format, options);
            }
        });
    }
    threads.emplace_back([] {
        for (int round = 0; round < 3; ++round) {
            for (int n : {1, 3, 0, -1, 2}) {
                Ruvoza::SetNumberRequested(n);
                Ruvoza::GetNumberAvailable();
            }
        }
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_GT(accepted.load(), 0);
    ASSERT_TRUE(Ruvoza::WaitUntilNoJob());
    Ruvoza::Shutdown();
    // No board was closed on one of its own threads, nor left open.
    EXPECT_TRUE(sv::soft::LeakReport().empty());
    EXPECT_EQ(KLN::MemoryRecycler::Instance().LiveBuffers(), 0u);
}

}  // namespace
