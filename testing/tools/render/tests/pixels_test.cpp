// Decoded pictures of every pixel type as RGB samples: the layouts of the types, row order, the odd
// last pixel of the packed type, and how each kind of value becomes a code.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "D3UZIRSDK.h"
#include "Options.h"
#include "Pixels.h"

namespace {

using namespace D3UZIR;
using namespace v3arender;

template <typename T>
std::vector<uint8_t> Native(std::initializer_list<T> values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> pieces) {
    std::vector<uint8_t> bytes;
    for (const auto& piece : pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

struct Case {
    const char* name;
    uint32_t type;
    uint32_t width, height;
    uint64_t rowBytes;
    std::vector<uint8_t> data;
    int bits;
    std::vector<uint16_t> rgb;  // R, G, B per pixel, top row first
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    // Planar: the R plane, then G, then B, rows of 2 samples.
    cases.push_back({"RB6P",
                     PixelType_16Bit_RGB_Planar,
                     2,
                     2,
                     4,
                     Native<uint16_t>({1, 2, 3, 4, 10, 20, 30, 40, 100, 200, 300, 65535}),
                     16,
                     {1, 10, 100, 2, 20, 200, 3, 30, 300, 4, 40, 65535}});
    // Interleaved R, G, B; the row bytes leave a gap after each row.
    cases.push_back(
        {"RB6I",
         PixelType_16Bit_RGB_Interleaved,
         1,
         2,
         8,
         Joined({Native<uint16_t>({7, 8, 9}), {0xEE, 0xEE}, Native<uint16_t>({65535, 0, 1234}), {0xEE, 0xEE}}),
         16,
         {7, 8, 9, 65535, 0, 1234}});
    // Linear half floats through the sRGB curve: 1, 0.5, 2^-10 (on the straight part), then
    // a negative, NaN and infinity.
    cases.push_back({"RBHF",
                     PixelType_HalfFloat_RGB_Interleaved,
                     2,
                     1,
                     12,
                     Native<uint16_t>({0x3C00, 0x3800, 0x1400, 0xBC00, 0x7E00, 0x7C00}),
                     16,
                     {65535, 48192, 827, 0, 0, 65535}});
    // Float B, G, R, A, bottom row first, to 8 bits.
    cases.push_back({"BRFB",
                     PixelType_32Bit_Float_BGRA,
                     1,
                     2,
                     16,
                     Native<float>({0.0f, 0.5f, 1.0f, 0.3f, -1.0f, 0.75f, 2.0f, 1.0f}),
                     8,
                     {255, 191, 0, 255, 128, 0}});
    // Big-endian words with R, G, B in bits 31..22, 21..12 and 11..2.
    cases.push_back({"DP0B",
                     PixelType_10Bit_DPX_RGB,
                     2,
                     1,
                     8,
                     {0xFF, 0xE0, 0x00, 0x00, 0x00, 0x20, 0x0F, 0xFC},
                     8,
                     {255, 128, 0, 0, 128, 255}});
    cases.push_back({"BGR8", PixelType_8Bit_BGR, 2, 1, 6, {1, 2, 3, 4, 5, 6}, 8, {3, 2, 1, 6, 5, 4}});
    cases.push_back({"BRA8", PixelType_8Bit_BGRA, 1, 2, 4, {1, 2, 3, 99, 4, 5, 6, 99}, 8, {3, 2, 1, 6, 5, 4}});
    cases.push_back({"BR8B", PixelType_8Bit_BGRA_Board, 1, 2, 4, {1, 2, 3, 99, 4, 5, 6, 99}, 8, {6, 5, 4, 3, 2, 1}});
    // Twelve-bit B, G, R of a pair in 9 bytes: 4095, 0, 2048 then 2048, 4095, 0; the third pixel is not
    // packed and repeats the second.
    cases.push_back({"BR12",
                     PixelType_12Bit_RGB_Packed,
                     3,
                     1,
                     9,
                     {0xFF, 0xF0, 0x00, 0x80, 0x08, 0x00, 0xFF, 0xF0, 0x00},
                     8,
                     {128, 0, 255, 0, 255, 128, 0, 255, 128}});
    return cases;
}

TEST(ToRgb, EveryPixelType) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.data.size(), c.rowBytes * c.height * (c.type == PixelType_16Bit_RGB_Planar ? 3 : 1));
        const mediafiles::RgbPicture pic = ToRgb(c.type, c.data.data(), c.width, c.height, c.rowBytes);
        EXPECT_EQ(pic.width, c.width);
        EXPECT_EQ(pic.height, c.height);
        EXPECT_EQ(pic.bits, c.bits);
        EXPECT_EQ(pic.samples, c.rgb);
    }
    const uint8_t none[4] = {};
    EXPECT_THROW(ToRgb(12345, none, 1, 1, 4), Failure);
}

TEST(RowBytesOf, EveryPixelType) {
    const struct {
        uint32_t type;
        uint64_t bytes;  // for a row of 5
    } cases[] = {{PixelType_16Bit_RGB_Planar, 10},
                 {PixelType_16Bit_RGB_Interleaved, 30},
                 {PixelType_HalfFloat_RGB_Interleaved, 30},
                 {PixelType_32Bit_Float_BGRA, 80},
                 {PixelType_10Bit_DPX_RGB, 20},
                 {PixelType_8Bit_BGR, 15},
                 {PixelType_8Bit_BGRA, 20},
                 {PixelType_8Bit_BGRA_Board, 20},
                 {PixelType_12Bit_RGB_Packed, 18}};
    for (const auto& c : cases) EXPECT_EQ(RowBytesOf(c.type, 5), c.bytes) << c.type;
}

}  // namespace
