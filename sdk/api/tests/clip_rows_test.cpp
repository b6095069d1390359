// Rows at the caller's row bytes: every decode mode and pixel type writes row y at y x RowBytes (plane p's row y
// at (p x height + y) x RowBytes), nothing past a row's own bytes and nothing outside a buffer of exactly
// RowBytes x height (x planes), whatever the padding: whole pixels or not, row lengths even or odd in the
// packers' units, rows rounded up as hosts round them.
#include <gtest/gtest.h>

#include <string>

#include "ClipFixtures.h"
#include "RowChecks.h"

namespace {

using namespace D3UZIR;
using namespace apitest;
constexpr uint8_t kMarker = 0x5A;

const uint32_t kTypes[] = {
    PixelType_16Bit_RGB_Planar, PixelType_16Bit_RGB_Interleaved, PixelType_HalfFloat_RGB_Interleaved,
    PixelType_32Bit_Float_BGRA, PixelType_10Bit_DPX_RGB,         PixelType_8Bit_BGR,
    PixelType_8Bit_BGRA,        PixelType_8Bit_BGRA_Board,       PixelType_12Bit_RGB_Packed};

// One frame, small; 542 halves to an odd width at every reduced size (271, 135, 67, 33).
const TestClip& RowsClip(bool oddWidths) {
    return MakeClip(oddWidths ? OneFrameSpec("A001_C030_ODDROWS", 542, 296)
                              : OneFrameSpec("A001_C030_EVENROWS", 512, 288));
}

struct RowsCase {
    uint32_t mode;
    bool oddWidths;
};

std::string CaseName(const testing::TestParamInfo<RowsCase>& info) {
    return CodeText(info.param.mode) + (info.param.oddWidths ? "_odd" : "_even");
}

void PrintTo(const RowsCase& c, std::ostream* os) { *os << CodeText(c.mode) << (c.oddWidths ? " odd" : " even"); }

class RowsAtTheCallersRowBytes : public testing::TestWithParam<RowsCase> {};

TEST_P(RowsAtTheCallersRowBytes, EveryPixelTypeAndPadding) {
    Clip clip(RowsClip(GetParam().oddWidths).path.c_str());
    ASSERT_EQ(clip.Status(), CLIP_LOADED);
    const uint32_t mode = GetParam().mode;
    for (uint32_t type : kTypes) {
        const RowShape shape = ShapeOf(clip, mode, type);
        // Full size keeps the clip's even width.
        ASSERT_EQ(shape.width % 2 != 0, GetParam().oddWidths && mode != DECODE_FULL_RES_PREMIUM);
        const RowDecode tight = DecodeTight(clip, mode, type);
        const uint64_t rounded = (shape.ownBytes + 511) / 512 * 512;
        for (uint64_t rowBytes : {shape.ownBytes + 1, shape.ownBytes + 2, shape.ownBytes + 3, shape.ownBytes + 4,
                                  shape.ownBytes + 6, shape.ownBytes + 10, shape.ownBytes + 64, rounded}) {
            const std::string what =
                CodeText(type) + " width " + std::to_string(shape.width) + " row bytes " + std::to_string(rowBytes);
            const RowDecode padded = DecodeRows(clip, mode, type, rowBytes, kMarker);
            ExpectRowsAsTight(shape, tight, padded, kMarker, what);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RowsAtTheCallersRowBytes,
    testing::Values(RowsCase{DECODE_FULL_RES_PREMIUM, false}, RowsCase{DECODE_FULL_RES_PREMIUM, true},
                    RowsCase{DECODE_HALF_RES_PREMIUM, false}, RowsCase{DECODE_HALF_RES_PREMIUM, true},
                    RowsCase{DECODE_HALF_RES_GOOD, false}, RowsCase{DECODE_HALF_RES_GOOD, true},
                    RowsCase{DECODE_QUARTER_RES_GOOD, false}, RowsCase{DECODE_QUARTER_RES_GOOD, true},
                    RowsCase{DECODE_EIGHTH_RES_GOOD, false}, RowsCase{DECODE_EIGHTH_RES_GOOD, true},
                    RowsCase{DECODE_SIXTEENTH_RES_GOOD, false}, RowsCase{DECODE_SIXTEENTH_RES_GOOD, true}),
    CaseName);

}  // namespace
