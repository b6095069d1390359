// Unpacking the boards' 12-bit pixel pairs into float pixels.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "DOZRuvoza.h"

namespace {

constexpr float kStep = 1.0f / 4095.0f;
// Lies outside the 0 to 1 range of unpacked values, so an untouched float cannot be taken for a
// written one.
constexpr float kUnwritten = -7.0f;

// Rows of float pixels (four floats each), filled with a value the unpacking never writes.
struct FloatRows {
    FloatRows(int32_t width, int32_t height) : width(width), values(size_t(width) * height * 4, kUnwritten) {}
    float* Pixel(int32_t x, int32_t y) { return &values[(size_t(y) * width + x) * 4]; }
    int32_t RowBytes() const { return width * 16; }
    int32_t width;
    std::vector<float> values;
};

// Pixels are stored blue, green, red, and the fourth float is expected to be exactly 1.
void ExpectPixel(const float* pixel, float b, float g, float r, const char* what) {
    EXPECT_EQ(pixel[0], b) << what;
    EXPECT_EQ(pixel[1], g) << what;
    EXPECT_EQ(pixel[2], r) << what;
    EXPECT_EQ(pixel[3], 1.0f) << what;
}

TEST(Unpack12Bit, NineBytesHoldTwoPixelsOfThreeTwelveBitValues) {
    // Each value takes three hex digits, high digit first across byte borders: FF F0 00 80 0F FF
    // 00 10 01 reads FFF 000 800 FFF 001 001.
    const uint8_t pair[9] = {0xFF, 0xF0, 0x00, 0x80, 0x0F, 0xFF, 0x00, 0x10, 0x01};
    FloatRows out(2, 1);
    Ruvoza::Unpack12BitRuvozaData(pair, 9, 2, 1, out.Pixel(0, 0), out.RowBytes());
    // 4095, 0, 2048 and 4095, 1, 1.
    ExpectPixel(out.Pixel(0, 0), 1.0f, 0.0f, 2048.0f * kStep, "first");
    ExpectPixel(out.Pixel(1, 0), 1.0f, kStep, kStep, "second");
    // Shows that the largest value scales to exactly 1.0f, which the exact comparisons above rely
    // on.
    EXPECT_EQ(4095.0f * kStep, 1.0f);
}

TEST(Unpack12Bit, RowsFollowBothRowStridesAndAnOddLastPixelIsLeft) {
    // Three rows of three pixels: one pair each, row r's pair holding r + 1 in every value, in source rows
    // wider than the pair (the board's aligned rows).
    const int32_t width = 3, height = 3, sourceRowBytes = 27;
    // The 18 bytes after each pair hold 0xEE, so stepping by the pair's 9 bytes instead of the row
    // bytes would show as wrong pixels.
    std::vector<uint8_t> source(size_t(sourceRowBytes) * height, 0xEE);
    for (int32_t r = 0; r < height; ++r) {
        const uint16_t v = uint16_t(r + 1);
        uint8_t* p = &source[size_t(r) * sourceRowBytes];
        // A value is three hex digits, so two values fill three bytes: for v = 2 these are 0x00,
        // 0x20, 0x02, written three times for the six values.
        const uint8_t bytes[9] = {uint8_t(v >> 4), uint8_t((v & 15) << 4 | v >> 8), uint8_t(v),
                                  uint8_t(v >> 4), uint8_t((v & 15) << 4 | v >> 8), uint8_t(v),
                                  uint8_t(v >> 4), uint8_t((v & 15) << 4 | v >> 8), uint8_t(v)};
        std::memcpy(p, bytes, 9);
    }
    const struct {
        const char* name;
        bool bottomUp;  // destination: the last row with negated row bytes
    } cases[] = {{"top down", false}, {"bottom up", true}};
    for (const auto& c : cases) {
        FloatRows out(width, height);
        // Bottom up, writing starts at the last row and steps back, so source row 0 lands in
        // memory row 2.
        float* start = c.bottomUp ? out.Pixel(0, height - 1) : out.Pixel(0, 0);
        Ruvoza::Unpack12BitRuvozaData(source.data(), sourceRowBytes, width, height, start,
                                      c.bottomUp ? -out.RowBytes() : out.RowBytes());
        for (int32_t r = 0; r < height; ++r) {
            const int32_t memoryRow = c.bottomUp ? height - 1 - r : r;
            const float v = float(r + 1) * kStep;
            ExpectPixel(out.Pixel(0, memoryRow), v, v, v, c.name);
            ExpectPixel(out.Pixel(1, memoryRow), v, v, v, c.name);
            // Three pixels hold one whole pair; the third has no partner and keeps its fill.
            for (int k = 0; k < 4; ++k) EXPECT_EQ(out.Pixel(2, memoryRow)[k], kUnwritten) << c.name;
        }
    }
}

TEST(Unpack12Bit, NothingIsWrittenBelowOnePairOrOneRow) {
    const uint8_t pair[9] = {};
    // A width of 1 is half a pair; the other cases have a width or height that is zero or
    // negative.
    const struct { int32_t width, height; } cases[] = {{1, 4}, {0, 1}, {-2, 1}, {2, 0}, {2, -1}};
    for (const auto& c : cases) {
        FloatRows out(2, 1);
        Ruvoza::Unpack12BitRuvozaData(pair, 9, c.width, c.height, out.Pixel(0, 0), out.RowBytes());
        for (float v : out.values) EXPECT_EQ(v, kUnwritten) << c.width << "x" << c.height;
    }
}

}  // namespace
