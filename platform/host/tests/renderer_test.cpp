/*
 * Checks pixel format conversion and the two image operations, cross dissolve and in-place flip,
 * in 8-bit and 32-bit float formats. The Image helper supplies pictures with known values and
 * marked row padding, so a test can work out each expected value itself and notice writes outside
 * the pixels. Calls with bad arguments must return kMRBadParameter and leave the output untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "MF/PixelFormats.h"
#include "MR/ImageRenderer.h"
#include "moxmediatypes/MediaTypes.h"

namespace {

// The case of the letters matters: kBGrx converts to the 32-bit float format and kbgrx to the
// 8-bit one.
constexpr uint32_t kBGrx = 0x78724742u;
constexpr uint32_t kbgrx = 0x78726762u;

TEST(PixelFormats, ConversionsAndSizes) {
    EXPECT_EQ(MF::BEPixelFormatToMRPixelFormat(MF::SDKToBEPixelFormat(kBGrx)), kMRPixelFormat_BGRX_32f);
    EXPECT_EQ(MF::BEPixelFormatToMRPixelFormat(MF::SDKToBEPixelFormat(kbgrx)), kMRPixelFormat_BGRX_8u);
    EXPECT_EQ(MF::SDKToBEPixelFormat(0x41524742u), moxmediatypes::kPixelFormat_Invalid);
    EXPECT_EQ(MF::BEPixelFormatToMRPixelFormat(moxmediatypes::kPixelFormat_Invalid), kMRPixelFormat_Invalid);
    EXPECT_EQ(moxmediatypes::PixelFormatSize(moxmediatypes::kPixelFormat_BGRX_4444_8u, 1920, 1080), 1920 * 1080 * 4);
    EXPECT_EQ(moxmediatypes::PixelFormatSize(moxmediatypes::kPixelFormat_BGRX_4444_32f, 3, 2), 96);
    // 65536 * 65536 * 4 is 2^34, more than a 32-bit int can hold; such a size is answered with 0,
    // as is a negative width.
    EXPECT_EQ(moxmediatypes::PixelFormatSize(moxmediatypes::kPixelFormat_BGRX_4444_8u, 65536, 65536), 0);
    EXPECT_EQ(moxmediatypes::PixelFormatSize(moxmediatypes::kPixelFormat_BGRX_4444_8u, -1, 4), 0);
}

// An image of w x h pixels with padded rows, each value set from its position.
struct Image {
    MRPixelFormat format;
    int width, height, rowBytes;
    std::vector<char> bytes;

    // A row is w pixels of 4 or 16 bytes plus the pad, so width 5 with pad 12 takes 32 or 92
    // bytes. Everything is first set to 0x5A, and then only the pixel values are overwritten,
    // which leaves the padding recognizable.
    Image(MRPixelFormat f, int w, int h, int pad, int seed) : format(f), width(w), height(h) {
        const int pixelBytes = f == kMRPixelFormat_BGRX_8u ? 4 : 16;
        rowBytes = w * pixelBytes + pad;
        bytes.assign(static_cast<size_t>(rowBytes) * h, static_cast<char>(0x5A));
        for (int y = 0; y < h; ++y) {
            // Here i counts single values, four to a pixel. The remainder keeps each value within
            // a byte, so both formats hold the same numbers: seed 1, row 2, value 3 gives 37 + 22
            // + 21 = 80.
            for (int i = 0; i < w * 4; ++i) Set(y, i, static_cast<float>((seed * 37 + y * 11 + i * 7) % 256));
        }
    }
    float Get(int y, int i) const {
        if (format == kMRPixelFormat_BGRX_8u) return static_cast<uint8_t>(bytes[y * rowBytes + i]);
        float v;
        // Copied with memcpy because a char buffer may not be read through a float pointer.
        std::memcpy(&v, &bytes[y * rowBytes + i * 4], 4);
        return v;
    }
    void Set(int y, int i, float v) {
        if (format == kMRPixelFormat_BGRX_8u)
            bytes[y * rowBytes + i] = static_cast<char>(static_cast<uint8_t>(v));
        else
            std::memcpy(&bytes[y * rowBytes + i * 4], &v, 4);
    }
};

TEST(ImageRenderer, CrossDissolveMixesEveryValueOnPaddedRows) {
    for (const MRPixelFormat format : {kMRPixelFormat_BGRX_8u, kMRPixelFormat_BGRX_32f}) {
        for (const float amount : {0.0f, 0.5f, 0.25f, 1.0f}) {
            // The three images have different pads, so a call that used one image's row length for
            // another would read or write the wrong place.
            const Image a(format, 5, 3, 12, 1), b(format, 5, 3, 28, 2);
            Image out(format, 5, 3, 44, 3);
            ASSERT_EQ(MR_CrossDissolve(a.bytes.data(), a.rowBytes, format, b.bytes.data(), b.rowBytes, format,
                                       out.bytes.data(), out.rowBytes, format, 5, 3, amount, 4),
                      kMRNoError);
            for (int y = 0; y < 3; ++y) {
                for (int i = 0; i < 20; ++i) {
                    // The amounts are exact in binary, which allows comparison without a
                    // tolerance. The 8-bit format rounds halves up: the first values, 37 and 74,
                    // mixed at 0.5 give 55.5 in float and 56 in 8-bit.
                    float want = a.Get(y, i) * (1.0f - amount) + b.Get(y, i) * amount;
                    if (format == kMRPixelFormat_BGRX_8u) want = std::floor(want + 0.5f);
                    EXPECT_EQ(out.Get(y, i), want) << format << " " << amount << " " << y << " " << i;
                }
                // Starts at the first byte after the pixels: 80 * 1 / 4 = 20 for 8-bit and 80 * 4
                // / 4 = 80 for float.
                for (int p = 80 * (format == kMRPixelFormat_BGRX_32f ? 4 : 1) / 4; p < out.rowBytes; ++p) {
                    EXPECT_EQ(out.bytes[y * out.rowBytes + p], 0x5A) << "padding written";
                }
            }
        }
    }
}

TEST(ImageRenderer, NegativeRowBytesWalkUpAndFlipSwapsRows) {
    const MRPixelFormat format = kMRPixelFormat_BGRX_8u;
    const Image a(format, 2, 3, 0, 1);
    Image out(format, 2, 3, 0, 9);
    // With a negative row length the pointer has to name the last row in memory, from which the
    // call walks up: input row y lands in row 2 - y. The amount 0 makes it a plain copy of a.
    char* lastRow = out.bytes.data() + 2 * out.rowBytes;
    ASSERT_EQ(MR_CrossDissolve(a.bytes.data(), a.rowBytes, format, a.bytes.data(), a.rowBytes, format, lastRow,
                               -out.rowBytes, format, 2, 3, 0.0f, 4),
              kMRNoError);
    for (int y = 0; y < 3; ++y) {
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out.Get(2 - y, i), a.Get(y, i));
    }
    ASSERT_EQ(MR_FlipInPlace(out.bytes.data(), out.rowBytes, 2, 3, format), kMRNoError);
    // Whole buffers can be compared because neither image has padding.
    EXPECT_EQ(out.bytes, a.bytes);
}

TEST(ImageRenderer, RefusedCallsWriteNothing) {
    const MRPixelFormat f8 = kMRPixelFormat_BGRX_8u, f32 = kMRPixelFormat_BGRX_32f;
    const Image a(f8, 4, 2, 0, 1), b(f8, 4, 2, 0, 2);
    struct Case {
        const char* name;
        MRPixelFormat bFormat, outFormat;
        int outRowBytes;
        uint16_t width, height;
        float amount;
        int channels;
    };
    // Each row spoils one argument of a call that is otherwise good. Four 8-bit pixels need 16
    // bytes, so 15 is too short. NaN has its own case because every ordered comparison with it is
    // false, so a mere test for amount > 1 would let it pass.
    const Case cases[] = {
        {"format differs", f32, f8, 16, 4, 2, 0.5f, 4},
        {"output format differs", f8, f32, 16, 4, 2, 0.5f, 4},
        {"invalid format", f8, kMRPixelFormat_Invalid, 16, 4, 2, 0.5f, 4},
        {"short rows", f8, f8, 15, 4, 2, 0.5f, 4},
        {"zero width", f8, f8, 16, 0, 2, 0.5f, 4},
        {"amount above 1", f8, f8, 16, 4, 2, 1.5f, 4},
        {"amount NaN", f8, f8, 16, 4, 2, std::nanf(""), 4},
        {"channels", f8, f8, 16, 4, 2, 0.5f, 3},
    };
    for (const Case& c : cases) {
        Image out(f8, 4, 2, 0, 7);
        // Taken before the call, so that even a partly written row would show.
        const std::vector<char> before = out.bytes;
        EXPECT_EQ(MR_CrossDissolve(a.bytes.data(), 16, f8, b.bytes.data(), 16, c.bFormat, out.bytes.data(),
                                   c.outRowBytes, c.outFormat, c.width, c.height, c.amount, c.channels),
                  kMRBadParameter)
            << c.name;
        EXPECT_EQ(out.bytes, before) << c.name;
    }
    std::vector<char> row(16);
    EXPECT_EQ(MR_FlipInPlace(row.data(), 15, 4, 1, f8), kMRBadParameter);
    EXPECT_EQ(MR_FlipInPlace(nullptr, 16, 4, 1, f8), kMRBadParameter);
}

}  // namespace
