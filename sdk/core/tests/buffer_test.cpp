/*
 * Pins down how Buffer hands out and bounds the bytes it holds, whether it allocated them or wraps
 * memory of the caller. A read or skip moves one position forward through the current window, and
 * one that does not fit throws an int and leaves the position where it was. Restricting starts a
 * smaller window at the current position, and a single reset returns to the whole storage. The
 * expected values come from byte patterns whose contents show the offset they were read from.
 */
#include "core/Buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace DUROVAV {
namespace {

// The byte at offset k is k + 1, so a value read back tells its absolute offset. This holds up to
// 255 bytes, after which the values wrap.
std::vector<std::uint8_t> Counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    }
    return bytes;
}

TEST(Buffer, OwningStorageIsAlignedAndEmptyWhenItCannotBeHad) {
    Buffer owned(100, 91, "TK");
    ASSERT_NE(owned.GetDataPointer(), nullptr);
    EXPECT_EQ(owned.GetBufferSize(), 100u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(owned.GetDataPointer()) % 4096, 0u);
    EXPECT_TRUE(owned.OwnsStorage());

    Buffer none(0);
    EXPECT_EQ(none.GetBufferSize(), 0u);
    EXPECT_EQ(none.GetDataPointer(), nullptr);
    EXPECT_THROW(none.ReadUint8(), int);

    // The length of 64 is dropped along with the null pointer, so the size checks refuse reads
    // instead of following null.
    Buffer wrapsNull(nullptr, 64);
    EXPECT_EQ(wrapsNull.GetBufferSize(), 0u);
    EXPECT_FALSE(wrapsNull.OwnsStorage());
}

TEST(Buffer, ReadsBigEndianAndAdvances) {
    std::vector<std::uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x02, 0x03,
                                       0x04, 0x05, 0x06, 0x07, 0x08, 0x3F, 0x80, 0x00, 0x00, 0xAA, 0xBB};
    Buffer b(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(b.ReadUint8(), 0x12u);
    EXPECT_EQ(b.ReadUint16(), 0x3456u);
    // Steps over 0x78 at offset 3, so that the 32-bit read starts at offset 4.
    b.SkipBytes(1);
    EXPECT_EQ(b.ReadUint32(), 0x9ABCDEF0u);
    EXPECT_EQ(b.ReadUint64(), 0x0102030405060708ull);
    // The bytes 3F 80 00 00 are the IEEE 754 form of 1.0.
    EXPECT_EQ(b.ReadFloat(), 1.0f);
    std::uint8_t two[2] = {};
    b.ReadBytes(two, 2);
    EXPECT_EQ(two[0], 0xAA);
    EXPECT_EQ(two[1], 0xBB);
    EXPECT_EQ(b.GetReadPosition(), bytes.size());
    b.Reset();
    EXPECT_EQ(b.GetReadPosition(), 0u);
}

TEST(Buffer, ReadPastTheEndThrowsOneAndKeepsThePosition) {
    struct Case {
        const char* name;
        std::uint32_t left;
        std::function<void(Buffer&)> read;
        bool throws;
    };
    std::uint8_t sink[16];
    const std::vector<Case> cases = {
        {"u32 from 3", 3, [](Buffer& b) { b.ReadUint32(); }, true},
        {"u16 from 3", 3, [](Buffer& b) { b.ReadUint16(); }, false},
        {"u8 from 0", 0, [](Buffer& b) { b.ReadUint8(); }, true},
        {"u64 from 7", 7, [](Buffer& b) { b.ReadUint64(); }, true},
        {"float from 3", 3, [](Buffer& b) { b.ReadFloat(); }, true},
        {"skip 4 from 3", 3, [](Buffer& b) { b.SkipBytes(4); }, true},
        {"skip 3 from 3", 3, [](Buffer& b) { b.SkipBytes(3); }, false},
        {"bytes 5 from 4", 4, [&](Buffer& b) { b.ReadBytes(sink, 5); }, true},
        {"skip near 2^32", 3, [](Buffer& b) { b.SkipBytes(0xFFFFFFFFu); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = Counting(10);
        Buffer b(bytes.data(), 10);
        // Leaves exactly c.left of the 10 bytes unread. For the skip near 2^32 the position is 7,
        // and 7 + 0xFFFFFFFF wraps to 6 in 32 bits, so a bounds check made on that sum would let
        // it pass.
        b.SkipBytes(10 - c.left);
        const std::uint32_t before = b.GetReadPosition();
        if (c.throws) {
            // EXPECT_THROW checks only the type, and the value of the int matters here too.
            try {
                c.read(b);
                ADD_FAILURE() << "no exception";
            } catch (int code) {
                EXPECT_EQ(code, 1);
            }
            EXPECT_EQ(b.GetReadPosition(), before);
        } else {
            EXPECT_NO_THROW(c.read(b));
        }
    }
}

TEST(Buffer, RestrictionsNestAndOneResetUndoesThemAll) {
    std::vector<std::uint8_t> bytes = Counting(100);
    Buffer b(bytes.data(), 100);
    b.SkipBytes(8);
    b.RestrictFromCurrentPosition();
    EXPECT_EQ(b.GetBufferSize(), 92u);
    EXPECT_EQ(b.GetDataPointer(), bytes.data() + 8);
    EXPECT_EQ(b.GetReadPosition(), 0u);
    EXPECT_EQ(b.ReadUint8(), 9u);

    // One byte of the window is already read, so this reaches position 10. The next window starts
    // at 8 + 10 = 18, has 92 - 10 = 82 bytes and begins with the value 19.
    b.SkipBytes(9);
    b.RestrictFromCurrentPosition();
    EXPECT_EQ(b.GetBufferSize(), 82u);
    EXPECT_EQ(b.ReadUint8(), 19u);
    // One of the 82 bytes has been read, so only 81 can still be skipped.
    EXPECT_THROW(b.SkipBytes(82), int);

    b.ResetBackToOriginalPosition();
    EXPECT_EQ(b.GetBufferSize(), 100u);
    EXPECT_EQ(b.GetDataPointer(), bytes.data());
    EXPECT_EQ(b.GetReadPosition(), 0u);
}

}  // namespace
}  // namespace DUROVAV
