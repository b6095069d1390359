/*
 * Checks how Timecode classifies a start text, takes it over with a rate and an R1 flag, and turns
 * a frame number into the text that many frames later. Two tables drive the parameterized tests,
 * one for TCIsValid and one for SetTimecode followed by CalculateNewTC; single tests cover the
 * defaults, the field offset, refused rates and 32-bit wrap. SetTimecode has to come first where a
 * test needs its own start, since CalculateNewTC counts from the start and rate then held.
 */
#include "core/Timecode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using DUROVAV::Timecode;

struct ValidityCase {
    const char* text;
    std::uint32_t rate;
    bool r1;
    // In the table 0 means refused, 1 a valid text at a rate up to 30, 2 a '.' text and 3 a ':'
    // text at a rate above 30.
    std::uint32_t expected;
};

// GoogleTest calls this to name a failing case; the null check is needed because streaming a null
// char pointer is undefined.
void PrintTo(const ValidityCase& c, std::ostream* os) {
    *os << (c.text ? c.text : "(null)") << " @" << c.rate << (c.r1 ? " R1" : "");
}

class TimecodeValidity : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(TimecodeValidity, ClassifiesText) {
    const ValidityCase& c = GetParam();
    EXPECT_EQ(Timecode::TCIsValid(c.text, c.rate, c.r1), c.expected) << (c.text ? c.text : "(null)");
}

// The separators allowed depend on both rate and flag: ';' passes at 24 with R1, but neither
// without it nor at 60. The \xb9 literal is split in two because a hex escape would otherwise take
// the following 0 as one more digit. It keeps the text at 11 characters, so only the digit check
// can refuse it.
INSTANTIATE_TEST_SUITE_P(
    Texts, TimecodeValidity,
    ::testing::Values(ValidityCase{"01:00:00:00", 24, false, 1}, ValidityCase{"01:00:00:00", 30, true, 1},
                      ValidityCase{"01:00:00:00", 60, false, 3}, ValidityCase{"01:00:00:00", 60, true, 3},
                      ValidityCase{"01.00.00.00", 48, false, 2},
                      ValidityCase{"01.00.00.00", 24, false, 0},  // '.' only above 30
                      ValidityCase{"01;00;00;00", 24, true, 1}, ValidityCase{"01;00;00;00", 24, false, 0},
                      ValidityCase{"01;00;00;00", 60, true, 0},
                      ValidityCase{"01x00x00:00", 24, false, 1},  // 2 and 5 unchecked without the R1 flag
                      ValidityCase{"01x00x00:00", 24, true, 0},
                      ValidityCase{"01:00.00.00", 48, true, 0},  // R1: every separator must match
                      ValidityCase{"01:00:00:0", 24, false, 0}, ValidityCase{"01:00:00:000", 24, false, 0},
                      ValidityCase{"0a:00:00:00", 24, false, 0},
                      ValidityCase{"01:00:00:\xb9"
                                   "0",
                                   24, false, 0},  // high byte is no digit
                      ValidityCase{"", 24, false, 0}, ValidityCase{nullptr, 24, false, 0}));

struct FrameCase {
    const char* start;
    std::uint32_t rate;
    bool r1;
    bool accepted;
    // Pairs of a frame number and its expected text; each number counts from the start, not from
    // the pair before.
    std::vector<std::pair<std::uint32_t, const char*>> frames;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.start << " @" << c.rate << (c.r1 ? " R1" : ""); }

class TimecodeFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(TimecodeFrames, CountsWholeFramesFromTheStart) {
    const FrameCase& c = GetParam();
    Timecode tc;
    // Not an ASSERT, because refused texts have frames to check too: they leave a usable start of
    // 01:00:00:00.
    EXPECT_EQ(tc.SetTimecode(c.start, c.rate, c.r1), c.accepted);
    for (const auto& [n, text] : c.frames) {
        EXPECT_STREQ(tc.CalculateNewTC(n), text) << c.start << " @" << c.rate << " +" << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimecodeFrames,
    ::testing::Values(
        FrameCase{"01:00:00:00",
                  24,
                  false,
                  true,
                  {{0, "01:00:00:00"},
                   {23, "01:00:00:23"},
                   {24, "01:00:01:00"},
                   {24 * 60, "01:01:00:00"},
                   {24 * 3600, "02:00:00:00"}}},
        FrameCase{"23:59:59:23", 24, false, true, {{0, "23:59:59:23"}, {1, "00:00:00:00"}, {25, "00:00:01:00"}}},
        // No drop-frame counting at 30: the minute after 01:00:59:29 starts at frame 00.
        FrameCase{"01:00:59:29", 30, false, true, {{1, "01:01:00:00"}, {30 * 600, "01:10:59:29"}}},
        FrameCase{"00:00:00:00", 25, false, true, {{25 * 3600 * 24, "00:00:00:00"}, {25 * 3600 * 25, "01:00:00:00"}}},
        FrameCase{"12:34:56:29", 30, false, true, {{1, "12:34:57:00"}, {30 * 3 + 1, "12:35:00:00"}}},
        // Above 30: pairs of frames share a number, '.' marks the first of each pair.
        FrameCase{"10:00:00:00",
                  60,
                  false,
                  true,
                  {{0, "10:00:00:00"},
                   {1, "10.00.00.01"},
                   {2, "10:00:00:01"},
                   {58, "10:00:00:29"},
                   {59, "10.00.01.00"},
                   {119, "10.00.02.00"}}},
        FrameCase{"10:00:00:00", 60, true, true, {{0, "10.00.00.00"}, {1, "10:00:00:00"}, {2, "10.00.00.01"}}},
        FrameCase{"01.00.00.00",
                  48,
                  false,
                  true,
                  {{0, "01.00.00.00"},
                   {1, "01:00:00:00"},
                   {2, "01.00.00.01"},
                   {48, "01.00.01.00"},
                   {48 * 3600, "02.00.00.00"}}},
        FrameCase{"00:59:59:29", 60, true, true, {{0, "00.59.59.29"}, {2, "01.00.00.00"}}},
        FrameCase{"01:00:00:00",
                  96,
                  false,
                  true,
                  {{94, "01:00:00:47"}, {95, "01.00.01.00"}, {96, "01:00:01:00"}, {97, "01.00.01.01"}}},
        // The start frames are reduced by the full rate, so a start past the halved rate carries once.
        FrameCase{"01.00.00.40", 60, false, true, {{0, "01.00.01.10"}, {20, "01.00.01.20"}}},
        FrameCase{"01:00:00:30", 24, false, true, {{0, "01:00:00:06"}}},
        FrameCase{"25:61:61:00", 24, false, true, {{0, "01:01:01:00"}}},
        // Invalid texts: the start becomes 01:00:00:00 at the given rate.
        FrameCase{"garbage", 60, false, false, {{0, "01.00.00.00"}, {1, "01:00:00:00"}}},
        FrameCase{"01;00;00;00", 24, false, false, {{0, "01:00:00:00"}}},
        FrameCase{"01;00;00;00", 24, true, true, {{0, "01:00:00:00"}, {1, "01:00:00:01"}}},
        FrameCase{"01:00:00:0", 24, false, false, {{0, "01:00:00:00"}}},
        FrameCase{"01:00:00:000", 24, false, false, {{0, "01:00:00:00"}}}));

TEST(Timecode, StartsAtOneHourTwentyFour) {
    Timecode tc;
    EXPECT_STREQ(tc.Text(), "01:00:00:00");
    EXPECT_EQ(tc.Rate(), 24u);
    EXPECT_STREQ(tc.CalculateNewTC(48), "01:00:02:00");
}

TEST(Timecode, SetTimecodeRewritesTheTextAndSetsTheFieldOffset) {
    Timecode tc;
    ASSERT_TRUE(tc.SetTimecode("10:00:00:00", 60, false));
    // A ':' start above 30 stands on the second frame of a pair, hence 1. With R1 the same text
    // counts as the first, so the offset is 0 and the text is rewritten with '.'.
    EXPECT_EQ(tc.FieldOffset(), 1u);
    EXPECT_STREQ(tc.Text(), "10:00:00:00");
    ASSERT_TRUE(tc.SetTimecode("10:00:00:00", 60, true));
    EXPECT_EQ(tc.FieldOffset(), 0u);
    EXPECT_STREQ(tc.Text(), "10.00.00.00");
    ASSERT_TRUE(tc.SetTimecode("10.00.00.00", 60, false));
    EXPECT_EQ(tc.FieldOffset(), 0u);
}

// The rates 0, 99 and 1000 lie outside the limits of 1 and 98 that the next test accepts; 31 and
// 59 lie inside, but are odd and above 30, so they do not divide into pairs. Unlike a bad text, a
// bad rate must not reset the start: 02:03:04:05 plus 20 frames at 25 still gives 02:03:05:00.
TEST(Timecode, RefusedRatesLeaveTheStartAndRate) {
    for (std::uint32_t rate : {0u, 99u, 31u, 59u, 1000u}) {
        Timecode tc;
        ASSERT_TRUE(tc.SetTimecode("02:03:04:05", 25, false));
        EXPECT_FALSE(tc.SetTimecode("05:00:00:00", rate, false)) << rate;
        EXPECT_EQ(tc.Rate(), 25u);
        EXPECT_EQ(tc.Hours(), 2u);
        EXPECT_EQ(tc.Frames(), 5u);
        EXPECT_STREQ(tc.CalculateNewTC(20), "02:03:05:00");
    }
}

TEST(Timecode, RateLimitsAreAccepted) {
    Timecode tc;
    EXPECT_TRUE(tc.SetTimecode("00:00:00:00", 1, false));
    // At rate 1 each frame is a second: 3661 = 3600 + 60 + 1.
    EXPECT_STREQ(tc.CalculateNewTC(3661), "01:01:01:00");
    EXPECT_TRUE(tc.SetTimecode("00:00:00:00", 98, false));
    EXPECT_STREQ(tc.CalculateNewTC(97), "00.00.01.00");  // offset 1 makes the total even
}

// Whole days drop out of the result: 49710 hours are 2071 days and 6 hours, hence the leading 06.
TEST(Timecode, HugeFrameNumbersWrapTheDay) {
    Timecode tc;
    ASSERT_TRUE(tc.SetTimecode("00:00:00:00", 24, false));
    // 0xFFFFFFFF frames at 24: 49710 hours, 16 minutes, 10 seconds and 15 frames.
    EXPECT_STREQ(tc.CalculateNewTC(0xFFFFFFFFu), "06:16:10:15");
    // The ':' start adds an offset of 1, and 0xFFFFFFFF + 1 is 0 in 32 bits, so the result is the
    // first frame of the day.
    ASSERT_TRUE(tc.SetTimecode("00:00:00:00", 60, false));
    EXPECT_EQ(std::string(tc.CalculateNewTC(0xFFFFFFFFu)).size(), 11u);  // total wraps to 0
    EXPECT_STREQ(tc.CalculateNewTC(0xFFFFFFFFu), "00.00.00.00");
}

}  // namespace
