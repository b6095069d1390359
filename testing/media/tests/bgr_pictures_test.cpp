// Frames of B, G, R rows as pictures: sample sizes, padding, row order, and how floats become codes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "BgrPictures.h"

namespace {

using namespace mediafiles;

TEST(UnitSample, RoundsAndClamps) {
    const struct {
        float value;
        uint16_t maxCode;
        uint16_t code;
    } cases[] = {
        {0.5f, 255, 128},    {0.498f, 255, 127},   {0.25f, 65535, 16384}, {1.0f / 65535.0f, 65535, 1},
        {0.9999f, 255, 255}, {1.0f, 65535, 65535}, {7.0f, 255, 255},      {-0.1f, 255, 0},
        {NAN, 65535, 0},     {INFINITY, 255, 255}, {-INFINITY, 255, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(UnitSample(c.value, c.maxCode), c.code) << c.value << " " << c.maxCode;
}

TEST(PictureFromBgr, LayoutsAndRowOrder) {
    // Two rows of two pixels; three bytes a pixel, each row padded to 8 bytes.
    const uint8_t bgr[] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
    BgrRows rows;
    rows.data = bgr;
    rows.rowBytes = 8;
    rows.pixelBytes = 3;
    RgbPicture pic = PictureFromBgr(rows, 2, 2, 8);
    EXPECT_EQ(pic.width, 2u);
    EXPECT_EQ(pic.height, 2u);
    EXPECT_EQ(pic.bits, 8);
    EXPECT_EQ(pic.samples, (std::vector<uint16_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
    rows.bottomUp = true;
    EXPECT_EQ(PictureFromBgr(rows, 2, 2, 8).samples, (std::vector<uint16_t>{9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}));
    // Four bytes a pixel, the fourth left out.
    rows.pixelBytes = 4;
    rows.bottomUp = false;
    EXPECT_EQ(PictureFromBgr(rows, 2, 2, 8).samples,
              (std::vector<uint16_t>{3, 2, 1, 0xEE, 6, 5, 9, 8, 7, 0xEE, 12, 11}));

    // Floats B, G, R, X, bottom row first, to 16 and to 8 bits.
    const float floats[] = {0.0f, 0.5f, 1.0f, 9.0f, 0.25f, -1.0f, NAN, 9.0f};
    std::vector<uint8_t> bytes(sizeof floats);
    std::memcpy(bytes.data(), floats, sizeof floats);
    BgrRows f;
    f.data = bytes.data();
    f.rowBytes = 16;
    f.pixelBytes = 16;
    f.floats = true;
    f.bottomUp = true;
    EXPECT_EQ(PictureFromBgr(f, 1, 2, 16).samples, (std::vector<uint16_t>{0, 0, 16384, 65535, 32768, 0}));
    EXPECT_EQ(PictureFromBgr(f, 1, 2, 8).samples, (std::vector<uint16_t>{0, 0, 64, 255, 128, 0}));
}

TEST(PictureFromBgr, RefusesWhatItCannotRead) {
    const uint8_t some[64] = {};
    const auto rowsOf = [&](uint64_t rowBytes, uint32_t pixelBytes, bool floats) {
        BgrRows r;
        r.data = some;
        r.rowBytes = rowBytes;
        r.pixelBytes = pixelBytes;
        r.floats = floats;
        return r;
    };
    EXPECT_THROW(PictureFromBgr(rowsOf(8, 4, false), 2, 1, 16), std::invalid_argument);  // bytes into 16 bits
    EXPECT_THROW(PictureFromBgr(rowsOf(8, 4, false), 2, 1, 12), std::invalid_argument);
    EXPECT_THROW(PictureFromBgr(rowsOf(8, 2, false), 2, 1, 8), std::invalid_argument);  // no room for B, G, R
    EXPECT_THROW(PictureFromBgr(rowsOf(16, 8, true), 2, 1, 8), std::invalid_argument);
    EXPECT_THROW(PictureFromBgr(rowsOf(7, 4, false), 2, 1, 8), std::invalid_argument);  // rows shorter than pixels
    BgrRows none = rowsOf(8, 4, false);
    none.data = nullptr;
    EXPECT_THROW(PictureFromBgr(none, 2, 1, 8), std::invalid_argument);
}

}  // namespace
