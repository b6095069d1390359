// The transmit suite: registration with its change callback, the host's output state, deliveries
// taken over (and written as PNG when asked), misuse, and the hold that keeps a deliverer waiting.
#include <fstream>
#include <iterator>
#include <thread>

#include "HostFixture.h"
#include "TempFiles.h"

namespace {

class Transmit : public HostTest {
protected:
    const OstrelTransmitInvocationSuite1* suite = nullptr;
    void SetUp() override {
        HostTest::SetUp();
        host.OfferTransmit(true);
        suite = Acquire<OstrelTransmitInvocationSuite1>(kOstrelTransmitInvocationSuite, 1);
        // A fatal failure here keeps the test body from running with a null suite.
        ASSERT_NE(suite, nullptr);
    }
    void TearDown() override {
        host.BasicSuite()->ReleaseSuite(kOstrelTransmitInvocationSuite, 1);
        HostTest::TearDown();
    }
    // Hands over one frame in a well-formed record: a null-terminated list and a count of 1. Both
    // live on this stack frame, so their pointers hold only until the call returns.
    int32_t Deliver(tmInstance& instance, Zpix** frame) {
        Zpix** frames[2] = {frame, nullptr};
        tmFrameRecord record{-1, -1, 0, 3, frames, 1};
        return suite->Deliver(&instance, &record);
    }
    static void Count(void* context) { ++*static_cast<int*>(context); }
};

TEST_F(Transmit, TheChangeCallbackRunsWhenTheOutputStateFlips) {
    tmInstance a{};
    tmInstance b{};
    int calls = 0;
    ASSERT_EQ(suite->Register(&a, &Count, &calls), 0);
    ASSERT_EQ(suite->Register(&b, nullptr, nullptr), 0);
    EXPECT_EQ(host.TransmitInstances(), 2);
    // Starts at a value the host does not answer here, so the 0 below proves that Query wrote it.
    int32_t enabled = 7;
    EXPECT_EQ(suite->Query(&a, &enabled), 0);
    EXPECT_EQ(enabled, 0);
    // Only a change between zero and nonzero counts: 0 to 1 calls once, 1 to 1 and 1 to 2 stay
    // silent, 2 to 0 calls again, and 0 to 0 stays silent.
    for (const auto& [state, expected] : std::vector<std::pair<int32_t, int>>{{1, 1}, {1, 1}, {2, 1}, {0, 2}, {0, 2}}) {
        host.SetTransmitQueryAnswer(state);
        EXPECT_EQ(calls, expected) << state;
    }
    EXPECT_EQ(suite->Query(&a, &enabled), 0);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(suite->Unregister(&a), 0);
    host.SetTransmitQueryAnswer(1);
    EXPECT_EQ(calls, 2);  // an instance that left hears nothing
    EXPECT_EQ(suite->Unregister(&b), 0);

    // As a test option the callback also runs inside registration; a refused one records nothing.
    host.ConfigureTransmitRegistration(0, true);
    ASSERT_EQ(suite->Register(&a, &Count, &calls), 0);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(suite->Unregister(&a), 0);
    host.ConfigureTransmitRegistration(-1, false);
    // The configured -1 comes back as the answer, and the instance count below stays at 0.
    EXPECT_EQ(suite->Register(&a, &Count, &calls), -1);
    EXPECT_EQ(host.TransmitInstances(), 0);
}

TEST_F(Transmit, DeliveriesAreTakenOverOnceAndMisuseIsRecorded) {
    expectMisuse = true;
    tmInstance instance{};
    tmInstance stranger{};
    ASSERT_EQ(suite->Register(&instance, nullptr, nullptr), 0);
    Zpix** frame = NewFrame(kSxPixelFormat_BGRX_8u, 16, 9);
    EXPECT_EQ(Deliver(instance, frame), 0);
    // An accepted delivery passes ownership to the host, which has disposed of the frame by now;
    // the test must not dispose of it again.
    EXPECT_EQ(host.LiveFrameHandles(), 0);
    EXPECT_TRUE(host.Misuse().empty());
    EXPECT_NE(Deliver(instance, frame), 0);  // twice: the handle is gone
    Zpix** other = NewFrame(kSxPixelFormat_BGRX_8u, 16, 9);
    EXPECT_NE(Deliver(stranger, other), 0);
    int32_t enabled = 0;
    EXPECT_NE(suite->Query(&stranger, &enabled), 0);
    // Both slots are filled although the count says 1, so no null follows the last frame.
    Zpix** frames[2] = {other, other};
    tmFrameRecord unterminated{-1, -1, 0, 3, frames, 1};
    EXPECT_NE(suite->Deliver(&instance, &unterminated), 0);
    frames[1] = nullptr;
    // The reverse case: the list ends properly after one frame, but the count claims 2.
    tmFrameRecord twoFrames{-1, -1, 0, 3, frames, 2};
    EXPECT_NE(suite->Deliver(&instance, &twoFrames), 0);
    EXPECT_EQ(host.LiveFrameHandles(), 1);  // refused deliveries take nothing
    // The five are the repeated delivery, the stranger's delivery and query, the unterminated list
    // and the wrong count. The second Unregister below comes after this check.
    EXPECT_EQ(host.Misuse().size(), 5u);
    EXPECT_EQ(host.DeliveredFrames().size(), 1u);
    // Every delivery of this frame was refused, so it still belongs to the test.
    host.Zpix()->Dispose(other);
    EXPECT_EQ(suite->Unregister(&instance), 0);
    EXPECT_NE(suite->Unregister(&instance), 0);
}

TEST_F(Transmit, DeliveredFramesAreWrittenAsPngOfTheirDepth) {
    v3atest::TempDir dir;
    host.SetTransmitFolder(dir.Path().string());
    tmInstance instance{};
    ASSERT_EQ(suite->Register(&instance, nullptr, nullptr), 0);
    ASSERT_EQ(Deliver(instance, NewFrame(kSxPixelFormat_BGRX_32f, 7, 3)), 0);
    ASSERT_EQ(Deliver(instance, NewFrame(kSxPixelFormat_BGRX_8u, 5, 2)), 0);
    const std::vector<velstra::DeliveredFrame> delivered = host.DeliveredFrames();
    ASSERT_EQ(delivered.size(), 2u);
    // The PNG header: width, height and bit depth.
    const auto header = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Bytes up to index 24 are read below. A short or unreadable file gives an empty vector,
        // which fails the comparison instead of reading past the end.
        if (bytes.size() < 25) return std::vector<int>{};
        const auto be32 = [&](size_t at) {
            return bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
        };
        // The signature takes 8 bytes and the first chunk's length and type 4 each, so width
        // starts at 16, height at 20, and depth is byte 24. Width bytes 0, 0, 0, 7 give 7.
        return std::vector<int>{be32(16), be32(20), bytes[24]};
    };
    EXPECT_EQ(delivered[0].png, dir.File("transmit-0001.png"));
    // A float frame is written with 16 bits per channel, an 8-bit one with 8.
    EXPECT_EQ(header(delivered[0].png), (std::vector<int>{7, 3, 16}));
    EXPECT_EQ(header(delivered[1].png), (std::vector<int>{5, 2, 8}));
    EXPECT_EQ(host.LiveFrameHandles(), 0);
    EXPECT_EQ(suite->Unregister(&instance), 0);
}

TEST_F(Transmit, AHeldDeliveryWaitsUntilReleased) {
    tmInstance instance{};
    ASSERT_EQ(suite->Register(&instance, nullptr, nullptr), 0);
    host.HoldTransmitDeliveries(true);
    Zpix** frame = NewFrame(kSxPixelFormat_BGRX_8u, 4, 4);
    // The delivery blocks while held, so it needs its own thread; this one has to stay free to
    // lift the hold.
    std::thread deliverer([&] { EXPECT_EQ(Deliver(instance, frame), 0); });
    host.WaitForHeldTransmitDelivery();
    EXPECT_TRUE(host.DeliveredFrames().empty());
    // While held, the frame is neither recorded as delivered nor disposed of.
    EXPECT_EQ(host.LiveFrameHandles(), 1);
    host.HoldTransmitDeliveries(false);
    // The delivery finishes on the other thread, so the counts below are settled only after the
    // join.
    deliverer.join();
    EXPECT_EQ(host.DeliveredFrames().size(), 1u);
    EXPECT_EQ(host.LiveFrameHandles(), 0);
    EXPECT_EQ(suite->Unregister(&instance), 0);
}

}  // namespace
