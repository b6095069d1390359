// The decode queue's shell: one counted instance, its interfaces, and its threaded-work
// registration for as long as it lives.

#include "DOZDecodeQueue.h"
#include "ImporterFixtures.h"
#include "KLN/Support.h"

namespace {

using Queue = SuiteLayerTest;
using Support = KLN::SingletonSupport<DOZDecodeQueue>;

// Two references to one instance are held inside the block. Get hands back the pointer that Create
// made, and the registration count stays at 1 instead of rising with the second reference. Both
// references end with the block, so the checks after it see the count back at 0 and an empty Get.
TEST_F(Queue, RegistersWhileItLives) {
    EXPECT_FALSE(Support::Get());
    {
        KLN::InterfaceRef<DOZDecodeQueue> queue = Support::Create();
        EXPECT_EQ(host.Registrations(), 1);
        KLN::InterfaceRef<DOZDecodeQueue> again = Support::Get();
        EXPECT_EQ(again.Get(), queue.Get());
        EXPECT_EQ(host.Registrations(), 1);
    }
    EXPECT_EQ(host.Registrations(), 0);
    EXPECT_FALSE(Support::Get());
    DOZDecodeQueue::HostCallback(nullptr);  // no queue: nothing to do
}

TEST_F(Queue, AnswersItsOwnAndTheBaseInterface) {
    KLN::InterfaceRef<DOZDecodeQueue> queue = Support::Create();
    const KLN::InterfaceID own = {
        {0xc3, 0x82, 0x1f, 0xb1, 0xa4, 0xcb, 0x45, 0x3b, 0xb1, 0x52, 0x9d, 0x9c, 0xa7, 0xb8, 0xde, 0xf3}};
    // Both identifiers must lead to the same pointer. Each successful query is paired with a
    // Release, because a reference left over would keep the queue alive and the zero registrations
    // expected at the end would not be reached.
    for (const KLN::InterfaceID& id : {own, KLN::kKLNUnknownIID}) {
        void* out = nullptr;
        ASSERT_EQ(queue->QueryInterface(id, &out), 0);
        EXPECT_EQ(out, static_cast<KLN::KLNUnknown*>(queue.Get()));
        static_cast<KLN::KLNUnknown*>(out)->Release();
    }
    KLN::InterfaceID other = own;
    other.bytes[15] ^= 1;
    // The pointer starts as a non-null value, so the null seen afterwards must have been written
    // by the refused query.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(queue->QueryInterface(other, &out), static_cast<int32_t>(0xA00A0001u));
    EXPECT_EQ(out, nullptr);
    {
        KLN::InterfaceRef<KLN::KLNUnknown> base = *queue;
        EXPECT_EQ(base.Get(), static_cast<KLN::KLNUnknown*>(queue.Get()));
    }
    queue.Reset();
    EXPECT_EQ(host.Registrations(), 0);
}

TEST_F(Queue, WithoutThreadedWorkNothingIsRegistered) {
    // Zul is shut down and started again around the withholding, so the queue is created under a
    // start-up that followed it.
    Zul::Shutdown();
    host.WithholdSuite(kVelsThreadedWorkSuite, 2, true);
    Zul::Startup(nullptr, host.BasicSuite());
    KLN::InterfaceRef<DOZDecodeQueue> queue = Support::Create();
    EXPECT_EQ(host.Registrations(), 0);
    queue.Reset();
    EXPECT_EQ(host.SuiteUseOf(kVelsThreadedWorkSuite, 2).refused, 1);
}

}  // namespace
