/*
 * Tests the memory recycler, which hands out aligned buffers, takes them back and keeps them for
 * later requests. Its one instance serves the whole program, so counts such as KeptBuffers are
 * right only if no buffers are left from an earlier test. The host's ledger is checked along with
 * it, as it reports loans and wrong returns.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "HostFixture.h"
#include "KLN/MemoryRecycler.h"

namespace {

using KLN::MemoryRecycler;

class RecyclerTest : public HostTest {
protected:
    MemoryRecycler& recycler = MemoryRecycler::Instance();
};

// Sizes round up to whole blocks of 512: 513 needs two blocks, so 1024, and 2332800 needs 4557
// blocks, so 2333184. A request for zero bytes or for one byte more than 2^40 gets no buffer.
TEST_F(RecyclerTest, BuffersAreAlignedAndSizedInWholeBlocks) {
    const struct {
        size_t asked;
        size_t given;  // 0: no buffer
    } cases[] = {{1, 512}, {511, 512}, {512, 512}, {513, 1024}, {2332800, 2333184}, {0, 0}, {(size_t{1} << 40) + 1, 0}};
    for (const auto& c : cases) {
        KLN::MemoryBuffer buffer = recycler.AllocateBuffer(c.asked);
        if (c.given == 0) {
            EXPECT_EQ(buffer, nullptr) << c.asked;
            continue;
        }
        ASSERT_NE(buffer, nullptr) << c.asked;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 512, 0u) << c.asked;
        EXPECT_EQ(recycler.BytesOfBuffer(buffer), c.given) << c.asked;
        std::memset(buffer, 0, c.given);  // all of it is the caller's
        recycler.RecycleBuffer(buffer);
        // Once taken back, the buffer is no longer on loan, so its size reads as 0.
        EXPECT_EQ(recycler.BytesOfBuffer(buffer), 0u);
    }
    EXPECT_EQ(recycler.LiveBuffers(), 0u);
}

TEST_F(RecyclerTest, ABufferTakenBackServesTheNextRequestOfItsSize) {
    KLN::MemoryBuffer first = recycler.AllocateBuffer(4000);
    ASSERT_NE(first, nullptr);
    // A fresh buffer arrives filled with 0xA5, whereas a reused one keeps its old bytes, as the 7
    // read back below shows.
    EXPECT_EQ(static_cast<unsigned char*>(first)[3999], 0xA5);
    static_cast<unsigned char*>(first)[0] = 7;
    recycler.RecycleBuffer(first);
    EXPECT_EQ(recycler.KeptBuffers(), 1u);
    // Asked for while the 4096-byte buffer lies ready, to show that a request for 9216 bytes does
    // not take it.
    KLN::MemoryBuffer other = recycler.AllocateBuffer(9000);  // another size: a fresh buffer
    KLN::MemoryBuffer again = recycler.AllocateBuffer(3585);  // rounds to the same 4096
    EXPECT_EQ(again, first);
    EXPECT_EQ(static_cast<unsigned char*>(again)[0], 7);
    EXPECT_NE(other, first);
    EXPECT_EQ(recycler.LiveBuffers(), 2u);
    recycler.RecycleBuffer(again);
    recycler.RecycleBuffer(other);
}

TEST_F(RecyclerTest, TheLedgerShowsBuffersOnLoanUnknownReturnsAndInjectedFailures) {
    KLN::MemoryBuffer held = recycler.AllocateBuffer(100);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(host.Leftovers().size(), 1u);
    EXPECT_EQ(host.Leftovers()[0], "1 recycler buffer(s) not handed back");

    int local = 0;
    recycler.RecycleBuffer(&local);
    recycler.RecycleBuffer(nullptr);
    // Two odd returns but one record: handing back null is no misuse.
    ASSERT_EQ(host.Misuse().size(), 1u);
    EXPECT_NE(host.Misuse()[0].find("recycle of an unknown buffer"), std::string::npos);
    expectMisuse = true;

    recycler.RecycleBuffer(held);
    recycler.RecycleBuffer(held);  // twice: the second is unknown
    EXPECT_EQ(host.Misuse().size(), 2u);

    host.FailNext(velstra::FailPoint::RecycledBuffer, 1);
    // The injected failure wins even though the buffer just handed back has the right size.
    EXPECT_EQ(recycler.AllocateBuffer(100), nullptr);
    KLN::MemoryBuffer after = recycler.AllocateBuffer(100);
    EXPECT_NE(after, nullptr);
    recycler.RecycleBuffer(after);
    // Buffers kept for reuse are not leftovers; only those on loan are.
    EXPECT_TRUE(host.Leftovers().empty());
}

}  // namespace
