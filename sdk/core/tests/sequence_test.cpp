/*
 * Tests how a run of digits is found in a path and how other numbers are written into it. Two
 * tables drive the parameterised suites: one checks what is learned from a path, the other the
 * paths made from it. The plain tests cover a null path, repeated calls on one object, and
 * independence from the caller's string.
 */
#include "core/Sequence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

using DUROVAV::Sequence;

// Without a run, initial is -1 and maximum is 0. An initial of 0 is a valid number, as in
// take_000, so absence has to be told by exists or -1. The maximum follows from the digit count:
// three digits give 999.
struct AnalysisCase {
    const char* path;
    bool exists;
    std::int32_t initial;
    std::uint32_t maximum;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. It makes a failure show the path instead of raw bytes.
void PrintTo(const AnalysisCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class SequenceAnalysis : public ::testing::TestWithParam<AnalysisCase> {};

TEST_P(SequenceAnalysis, FindsTheRunBeforeTheExtensionOrAtTheEnd) {
    const AnalysisCase& c = GetParam();
    Sequence s(c.path);
    EXPECT_EQ(s.Exists(), c.exists);
    EXPECT_EQ(s.InitialNumber(), c.initial);
    EXPECT_EQ(s.MaxValue(), c.maximum);
}

// Ten digits are refused although 1234567890 itself fits in 32 bits: the maximum for that width,
// 9999999999, does not.
INSTANTIATE_TEST_SUITE_P(
    Paths, SequenceAnalysis,
    ::testing::Values(AnalysisCase{"A001_C001_0101AB_001.V3A", true, 1, 999}, AnalysisCase{"clip.V3A", false, -1, 0},
                      AnalysisCase{"/media/clip_0005", true, 5, 9999},
                      AnalysisCase{"1.V3A", false, -1, 0},   // dot at index 1: run sought at the end
                      AnalysisCase{".123", true, 123, 999},  // dot at index 0: the run at the end
                      AnalysisCase{"a7.V3A", true, 7, 9}, AnalysisCase{"take_000.V3A", true, 0, 999},
                      AnalysisCase{"dir7.x/clip_0042", true, 7, 9},   // the last dot may be in the directory part
                      AnalysisCase{"clip_12.V3A.bak", false, -1, 0},  // only the last dot counts
                      AnalysisCase{"", false, -1, 0}, AnalysisCase{"123456789.V3A", true, 123456789, 999999999},
                      AnalysisCase{"1234567890.V3A", false, -1, 0}  // past 32-bit numbers: no sequence
                      ));

// A null path gives the same answers as an empty one, and asking for a number returns null.
TEST(Sequence, NullPathIsEmpty) {
    Sequence s(nullptr);
    EXPECT_FALSE(s.Exists());
    EXPECT_EQ(s.InitialNumber(), -1);
    EXPECT_EQ(s.MaxValue(), 0u);
    EXPECT_EQ(s.ConstructNumber(0), nullptr);
}

struct NumberCase {
    const char* path;
    std::uint32_t n;
    const char* expected;  // null: refused
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.path << "\" " << c.n; }

class SequenceNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(SequenceNumbers, WritesZeroPaddedNumbersIntoTheRun) {
    const NumberCase& c = GetParam();
    Sequence s(c.path);
    const char* made = s.ConstructNumber(c.n);
    // A null expectation means the number is too large for the run or the path has no run.
    if (c.expected == nullptr) {
        EXPECT_EQ(made, nullptr);
    } else {
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made, c.expected);
    }
}

// The width of the run is kept, so 47 in four digits becomes 0047. The last case fits an unsigned
// 32-bit value but would turn negative as a signed one and slip under the limit of 999999999.
INSTANTIATE_TEST_SUITE_P(Numbers, SequenceNumbers,
                         ::testing::Values(NumberCase{"A001_C001_0101AB_001.V3A", 2, "A001_C001_0101AB_002.V3A"},
                                           NumberCase{"A001_C001_0101AB_001.V3A", 999, "A001_C001_0101AB_999.V3A"},
                                           NumberCase{"A001_C001_0101AB_001.V3A", 1000, nullptr},
                                           NumberCase{"A001_C001_0101AB_001.V3A", 0, "A001_C001_0101AB_000.V3A"},
                                           NumberCase{"/media/clip_0005", 47, "/media/clip_0047"},
                                           NumberCase{"a7.V3A", 9, "a9.V3A"}, NumberCase{"a7.V3A", 10, nullptr},
                                           NumberCase{"clip.V3A", 0, nullptr},  // no run: nothing to write into
                                           NumberCase{"x_123456789.V3A", 4000000000u, nullptr}));

TEST(Sequence, EachNumberReplacesThePreviousOneAndARefusalChangesNothing) {
    Sequence s("A001_C001_0101AB_001.V3A");
    ASSERT_NE(s.ConstructNumber(123), nullptr);
    // Written without padding, a 4 over the digits 123 would leave 423.
    const char* shorter = s.ConstructNumber(4);
    ASSERT_NE(shorter, nullptr);
    EXPECT_STREQ(shorter, "A001_C001_0101AB_004.V3A");  // leading zeros overwrite the old digits
    // 5000 exceeds 999. The next call must still give a whole path, and the initial number stays
    // the one first parsed.
    EXPECT_EQ(s.ConstructNumber(5000), nullptr);
    EXPECT_STREQ(s.ConstructNumber(4), "A001_C001_0101AB_004.V3A");
    EXPECT_EQ(s.InitialNumber(), 1);
}

TEST(Sequence, WorksOnItsOwnCopyOfThePath) {
    std::string original = "clip_01.V3A";
    Sequence s(original.c_str());
    // Index 5 is the first digit of the run. Changing it after construction must not reach the
    // sequence, and the new number must not be written back into the caller's string.
    original[5] = 'x';
    EXPECT_STREQ(s.ConstructNumber(2), "clip_02.V3A");
    EXPECT_EQ(original, "clip_x1.V3A");
}

}  // namespace
