// The SDK's float-to-integer conversion: truncation toward zero, clamping to the target type or range, NaN to
// 0, the same answer from a float and from the double of the same value.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "color/NumericConvert.h"

namespace DUROVAV {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One value through every target type the SDK converts to, from a double and, when the value is a float,
// from that float.
struct Case {
    double value;
    std::uint16_t u16;
    std::int32_t i32;
    std::uint32_t u32;
    std::int64_t i64;
    std::uint64_t u64;
};

TEST(NumericConvert, TruncatesClampsAndMapsNaNToZero) {
    constexpr std::int32_t i32Min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t i32Max = std::numeric_limits<std::int32_t>::max();
    constexpr std::uint32_t u32Max = std::numeric_limits<std::uint32_t>::max();
    constexpr std::int64_t i64Min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t i64Max = std::numeric_limits<std::int64_t>::max();
    constexpr std::uint64_t u64Max = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {0.0, 0, 0, 0, 0, 0},
        {-0.0, 0, 0, 0, 0, 0},
        {0.99, 0, 0, 0, 0, 0},
        {-0.99, 0, 0, 0, 0, 0},  // toward zero, not down
        {1.5, 1, 1, 1, 1, 1},
        {-1.5, 0, -1, 0, -1, 0},
        {65535.9, 65535, 65535, 65535, 65535, 65535},
        {65536.0, 65535, 65536, 65536, 65536, 65536},
        {2147483520.0, 65535, 2147483520, 2147483520u, 2147483520, 2147483520u},  // a float just below 2^31
        {2147483648.0, 65535, i32Max, 2147483648u, 2147483648LL, 2147483648u},
        {-2147483904.0, 0, i32Min, 0, -2147483904LL, 0},
        {4294967296.0, 65535, i32Max, u32Max, 4294967296LL, 4294967296ull},
        {9223372036854775808.0, 65535, i32Max, u32Max, i64Max, 9223372036854775808ull},  // 2^63
        {-9223372036854775808.0, 0, i32Min, 0, i64Min, 0},
        {18446744073709551616.0, 65535, i32Max, u32Max, i64Max, u64Max},  // 2^64
        {kInf, 65535, i32Max, u32Max, i64Max, u64Max},
        {-kInf, 0, i32Min, 0, i64Min, 0},
        {kNaN, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TruncToU16(c.value), c.u16);
        EXPECT_EQ(TruncToInt<std::uint16_t>(c.value), c.u16);
        EXPECT_EQ(TruncToInt<std::int32_t>(c.value), c.i32);
        EXPECT_EQ(TruncToInt<std::uint32_t>(c.value), c.u32);
        EXPECT_EQ(TruncToInt<std::int64_t>(c.value), c.i64);
        EXPECT_EQ(TruncToInt<std::uint64_t>(c.value), c.u64);
        const float f = static_cast<float>(c.value);
        if (static_cast<double>(f) == c.value || c.value != c.value) {
            EXPECT_EQ(TruncToU16(f), c.u16);
            EXPECT_EQ(TruncToInt<std::uint16_t>(f), c.u16);
            EXPECT_EQ(TruncToInt<std::int32_t>(f), c.i32);
            EXPECT_EQ(TruncToInt<std::uint32_t>(f), c.u32);
            EXPECT_EQ(TruncToInt<std::int64_t>(f), c.i64);
            EXPECT_EQ(TruncToInt<std::uint64_t>(f), c.u64);
        }
    }
}

// A range that leaves 0 out: NaN gives the bound nearest to 0.
TEST(NumericConvert, NaNIntoARangeWithoutZero) {
    EXPECT_EQ(TruncClamp<std::int32_t>(kNaN, 10, 20), 10);
    EXPECT_EQ(TruncClamp<std::int32_t>(static_cast<float>(kNaN), -20, -10), -10);
    EXPECT_EQ(TruncClamp<std::uint32_t>(25.7f, 0u, 20u), 20u);
    EXPECT_EQ(TruncClamp<std::int32_t>(-3.7, -10, 10), -3);
}

}  // namespace
}  // namespace DUROVAV
