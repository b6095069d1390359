/*
 * Exercises CheckAndTransferSettings, which judges a decode request and, when it passes, fills an
 * OutputJob and may fill a BufferImageOverride slot. Request starts as a job that passes; a test
 * changes a few fields, calls Check, and compares the answer or the filled target. The table at
 * the start pins the order of the checks by breaking several things at once and expecting the
 * answer of the earliest. The remaining tests cover the size arithmetic at its exact limits, the
 * mapping of public codes to internal ones, and the moment at which the caller's look is clamped.
 */
#include "api/DecodeRequest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace D3UZIR;
using DUROVAV::BufferImageOverride;
using DUROVAV::OutputJob;

// The tests need a valid address, not room for an image: jobs declare far more than these 32
// bytes. The 16-byte alignment guarantees that gBuffer + 8 is misaligned.
alignas(16) unsigned char gBuffer[32];

constexpr uint64_t kClipWidth = 4096;
constexpr uint64_t kClipHeight = 2160;

// A request that passes: a quarter-size 8-bit BGRA decode of a 4096 × 2160 clip.
struct Request {
    // Check sets ImageProcessing on each call, so a pointer stored there by a test is lost; use
    // withLook instead.
    VideoDecodeJob job;
    ImageProcessingSettings look;
    bool withLook = false;
    // False passes a null slot pointer, while slotFilled puts an object into the slot before the
    // call. Either one makes the request invalid.
    bool withSlot = true;
    bool slotFilled = false;
    uint64_t clipWidth = kClipWidth;
    uint64_t clipHeight = kClipHeight;
    ColorVersion version = ColorVersion2;

    // Both sizes sit on their minimum: 4096 ÷ 4 = 1024 pixels of 4 bytes give 4096 row bytes, and
    // 2160 ÷ 4 gives 540 rows. A test that picks a mode or pixel type with a larger output has to
    // raise them.
    Request() {
        job.Mode = DECODE_QUARTER_RES_GOOD;
        job.PixelType = PixelType_8Bit_BGRA;
        job.OutputBuffer = gBuffer;
        job.RowBytes = 4096;
        job.OutputBufferSize = 4096 * 540;
    }

    // The job points at this object's own look, so a clamp made by the call can be seen in look
    // afterwards. The gamma and colour-space arguments are the fallbacks that show in the target
    // when there is no look.
    DecodeResult Check(OutputJob& target, std::unique_ptr<BufferImageOverride>& slot) {
        job.ImageProcessing = withLook ? &look : nullptr;
        if (slotFilled) slot = std::make_unique<BufferImageOverride>();
        return CheckAndTransferSettings(job, clipWidth, clipHeight, ImageGammaDEDerove2, ImageColorZERidoza2, target,
                                        withSlot ? &slot : nullptr, version);
    }

    // Drops the outputs, for tests that need just the answer. The fresh slot lets one Request be
    // checked several times, since a slot that arrives filled is refused.
    DecodeResult Check() {
        OutputJob target;
        std::unique_ptr<BufferImageOverride> slot;
        return Check(target, slot);
    }
};

struct OrderCase {
    std::string name;
    std::function<void(Request&)> change;
    DecodeResult expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class RequestOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RequestOrderTest, FirstFailingCheckAnswers) {
    Request r;
    GetParam().change(r);
    EXPECT_EQ(r.Check(), GetParam().expected);
}

// Breaks alignment, pixel type, mode and row bytes together. Used alone it answers
// DSOutputBufferInvalid, which puts the buffer check ahead of the other three. The slot is left
// good so that a row can add a bad one on top.
const auto kBadEverything = [](Request& r) {
    r.job.OutputBuffer = gBuffer + 8;
    r.job.PixelType = FourCharCode("XXXX");
    r.job.Mode = FourCharCode("YYYY");
    r.job.RowBytes = 0;
};

// Read together, the rows fix this order: override slot, buffer pointer, pixel type and mode, row
// bytes, buffer size, codes of the look. A row that breaks two things proves an order only where
// the two answers differ, so the order of pixel type and mode between themselves stays open.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestOrderTest,
    ::testing::Values(OrderCase{"passes", [](Request&) {}, DSDecodeOK},
                      // Quarter size of 4096 × 2160 is 1024 × 540: at least 4096 row bytes and 4096 × 540 bytes.
                      OrderCase{"row_bytes_one_short", [](Request& r) { r.job.RowBytes = 4095; }, DSInvalidRowBytes},
                      OrderCase{"buffer_one_byte_short", [](Request& r) { r.job.OutputBufferSize = 4096 * 540 - 1; },
                                DSOutputBufferInvalid},
                      OrderCase{"padded_rows_need_more_buffer",
                                [](Request& r) {
                                    // The need is counted from the given row bytes, not from the
                                    // minimum: 4160 × 540 = 2246400, which is 34560 more than the
                                    // 2211840 supplied.
                                    r.job.RowBytes = 4160;
                                    r.job.OutputBufferSize = 4096 * 540;
                                },
                                DSOutputBufferInvalid},
                      OrderCase{"no_override_slot_before_everything",
                                [](Request& r) {
                                    // The misaligned buffer would answer DSOutputBufferInvalid, so
                                    // DSRequestInvalid shows that the slot was looked at first.
                                    kBadEverything(r);
                                    r.withSlot = false;
                                },
                                DSRequestInvalid},
                      OrderCase{"filled_override_slot",
                                [](Request& r) {
                                    // An override already in the slot is refused as early as a
                                    // missing slot is, rather than being replaced.
                                    kBadEverything(r);
                                    r.slotFilled = true;
                                },
                                DSRequestInvalid},
                      OrderCase{"null_buffer", [](Request& r) { r.job.OutputBuffer = nullptr; }, DSOutputBufferInvalid},
                      OrderCase{"buffer_on_8_not_16_before_other_checks", kBadEverything, DSOutputBufferInvalid},
                      OrderCase{"pixel_type_outside_table_before_sizes",
                                [](Request& r) {
                                    // Row bytes of 0 would answer DSInvalidRowBytes if the sizes
                                    // came first, but the minimum cannot be worked out without a
                                    // known pixel type.
                                    r.job.PixelType = FourCharCode("XXXX");
                                    r.job.RowBytes = 0;
                                },
                                DSRequestInvalid},
                      OrderCase{"decode_mode_outside_table_before_sizes",
                                [](Request& r) {
                                    r.job.Mode = FourCharCode("YYYY");
                                    r.job.RowBytes = 0;
                                },
                                DSRequestInvalid},
                      OrderCase{"row_bytes_before_buffer_size",
                                [](Request& r) {
                                    r.job.RowBytes = 1;
                                    r.job.OutputBufferSize = 0;
                                },
                                DSInvalidRowBytes},
                      OrderCase{"sizes_before_gamma",
                                [](Request& r) {
                                    // Gamma 11 would answer DSRequestInvalid, so the buffer's
                                    // answer shows that the sizes are judged before the look.
                                    r.withLook = true;
                                    r.look.GammaCurve = ImageGammaCurve(11);
                                    r.job.OutputBufferSize = 0;
                                },
                                DSOutputBufferInvalid},
                      OrderCase{"gamma_11",
                                [](Request& r) {
                                    // The codes run from 0 to 10, so 11 is the first one past the
                                    // end.
                                    r.withLook = true;
                                    r.look.GammaCurve = ImageGammaCurve(11);
                                },
                                DSRequestInvalid},
                      OrderCase{"gamma_negative",
                                [](Request& r) {
                                    r.withLook = true;
                                    r.look.GammaCurve = ImageGammaCurve(-1);
                                },
                                DSRequestInvalid},
                      OrderCase{"colour_space_7",
                                [](Request& r) {
                                    r.withLook = true;
                                    r.look.ColorSpace = ImageColorSpace(7);
                                },
                                DSRequestInvalid},
                      OrderCase{"colour_space_negative",
                                [](Request& r) {
                                    r.withLook = true;
                                    r.look.ColorSpace = ImageColorSpace(-1);
                                },
                                DSRequestInvalid},
                      OrderCase{"detail_3",
                                [](Request& r) {
                                    r.withLook = true;
                                    r.look.Detail = 3;
                                },
                                DSRequestInvalid},
                      OrderCase{"detail_negative",
                                [](Request& r) {
                                    r.withLook = true;
                                    r.look.Detail = -1;
                                },
                                DSRequestInvalid},
                      OrderCase{"olpf_4",
                                [](Request& r) {
                                    r.withLook = true;
                                    r.look.OLPFCompensation = 4;
                                },
                                DSRequestInvalid},
                      OrderCase{"olpf_negative",
                                [](Request& r) {
                                    r.withLook = true;
                                    r.look.OLPFCompensation = -1;
                                },
                                DSRequestInvalid},
                      OrderCase{"denoise_7",
                                [](Request& r) {
                                    r.withLook = true;
                                    r.look.Denoise = 7;
                                },
                                DSRequestInvalid},
                      OrderCase{"denoise_negative",
                                [](Request& r) {
                                    r.withLook = true;
                                    r.look.Denoise = -2;
                                },
                                DSRequestInvalid},
                      OrderCase{"look_codes_at_their_maximum",
                                [](Request& r) {
                                    // These are gamma 10, colour space 6, detail 2, OLPF 3 and
                                    // denoise 6. With the rows above, each upper limit is held
                                    // from both sides.
                                    r.withLook = true;
                                    r.look.GammaCurve = ImageGammaDEDerove2;
                                    r.look.ColorSpace = ImageColorZERidoza2;
                                    r.look.Detail = 2;
                                    r.look.OLPFCompensation = 3;
                                    r.look.Denoise = 6;
                                },
                                DSDecodeOK},
                      // Nothing in the checks refuses an empty output; the decode does (6).
                      OrderCase{"empty_output_of_a_tiny_clip",
                                [](Request& r) {
                                    // 8 >> 4 is 0, so the output has no pixels, the minimum sizes
                                    // are 0, and the sizes already in the job are enough.
                                    r.clipWidth = 8;
                                    r.clipHeight = 8;
                                    r.job.Mode = DECODE_SIXTEENTH_RES_GOOD;
                                },
                                DSDecodeOK}));

// Sizes are computed in 64 bits: products that wrap in 32 bits do not let a tiny buffer through.
TEST(RequestSizes, ProductsDoNotWrap) {
    {
        // The row bytes, 1431655766, are far above the 8192 that the width needs, so the row check
        // passes and the product decides.
        Request r;  // planar: row bytes × height × 3 wraps to 4320 in 32 bits
        r.job.Mode = DECODE_FULL_RES_PREMIUM;
        r.job.PixelType = PixelType_16Bit_RGB_Planar;
        r.job.RowBytes = 0x55555556u;
        r.job.OutputBufferSize = 4320;
        EXPECT_EQ(r.Check(), DSOutputBufferInvalid);
    }
    {
        // Cut to 32 bits the product would be 0, and 16 bytes would seem enough. The row check
        // passes, since 65536 exceeds 4096 × 4 = 16384.
        Request r;  // interleaved: row bytes × height is exactly 2^32
        r.clipHeight = 65536;
        r.job.Mode = DECODE_FULL_RES_PREMIUM;
        r.job.RowBytes = 65536;
        r.job.OutputBufferSize = 16;
        EXPECT_EQ(r.Check(), DSOutputBufferInvalid);
    }
    {
        // 2^40 pixels of 4 bytes need 2^42 bytes, which cut to 32 bits is 0. The buffer is too
        // small as well, but the row bytes are judged first.
        Request r;  // a width whose row does not fit in 32 bits
        r.clipWidth = uint64_t(1) << 40;
        r.job.Mode = DECODE_FULL_RES_PREMIUM;
        r.job.RowBytes = UINT32_MAX;
        r.job.OutputBufferSize = UINT32_MAX;
        EXPECT_EQ(r.Check(), DSInvalidRowBytes);
    }
}

// minimumRowBytes belongs to one row of one plane; planes multiplies the buffer size alone.
struct SizeCase {
    uint32_t pixelType;
    uint64_t width;
    uint64_t minimumRowBytes;
    uint64_t planes;
};

TEST(RequestSizes, MinimumRowBytesAndBufferOfEachPixelType) {
    // The planar type takes 2048 ÷ 1024 = 2 bytes per pixel in each of its 3 planes. The 12-bit
    // type packs two pixels into 9 bytes, so 1024 pixels need 9 × 512 = 4608.
    const SizeCase cases[] = {
        {PixelType_16Bit_RGB_Planar, 1024, 2048, 3},
        {PixelType_16Bit_RGB_Interleaved, 1024, 6144, 1},
        {PixelType_HalfFloat_RGB_Interleaved, 1024, 6144, 1},
        {PixelType_32Bit_Float_BGRA, 1024, 16384, 1},
        {PixelType_10Bit_DPX_RGB, 1024, 4096, 1},
        {PixelType_8Bit_BGR, 1024, 3072, 1},
        {PixelType_8Bit_BGRA, 1024, 4096, 1},
        {PixelType_8Bit_BGRA_Board, 1024, 4096, 1},
        {PixelType_12Bit_RGB_Packed, 1024, 4608, 1},
        // An odd width rounds the pixel pairs down: 9 × ((1025 − 1) ÷ 2).
        {PixelType_12Bit_RGB_Packed, 1025, 4608, 1},
    };
    // Tries the exact minimum, then one byte less of each size. In the last step the buffer does
    // fit the shorter rows (for 4096 row bytes, 409599 bytes against 4095 × 100 = 409500), so the
    // row bytes are the sole fault.
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.pixelType);
        Request r;
        r.clipWidth = c.width;
        r.clipHeight = 100;
        r.job.Mode = DECODE_FULL_RES_PREMIUM;
        r.job.PixelType = c.pixelType;
        r.job.RowBytes = uint32_t(c.minimumRowBytes);
        r.job.OutputBufferSize = uint32_t(c.minimumRowBytes * 100 * c.planes);
        EXPECT_EQ(r.Check(), DSDecodeOK);
        r.job.OutputBufferSize -= 1;
        EXPECT_EQ(r.Check(), DSOutputBufferInvalid);
        r.job.RowBytes -= 1;
        EXPECT_EQ(r.Check(), DSInvalidRowBytes);
    }
}

TEST(RequestTarget, DecodeModesShiftBothDimensions) {
    const struct {
        uint32_t mode;
        uint32_t width, height;
    } cases[] = {
        {DECODE_FULL_RES_PREMIUM, 4096, 2160}, {DECODE_HALF_RES_PREMIUM, 2048, 1080},
        {DECODE_HALF_RES_GOOD, 2048, 1080},    {DECODE_QUARTER_RES_GOOD, 1024, 540},
        {DECODE_EIGHTH_RES_GOOD, 512, 270},    {DECODE_SIXTEENTH_RES_GOOD, 256, 135},
    };
    // The modes shift by 0 to 4 bits: at a sixteenth, 4096 >> 4 = 256 and 2160 >> 4 = 135.
    for (const auto& c : cases) {
        Request r;
        r.job.Mode = c.mode;
        r.job.PixelType = PixelType_16Bit_RGB_Interleaved;
        // 6 × 4096 bytes cover the full-size row, so this one value passes in each mode.
        r.job.RowBytes = 6 * 4096 + 64;  // padded rows are kept in the target
        r.job.OutputBufferSize = UINT32_MAX;
        OutputJob target;
        std::unique_ptr<BufferImageOverride> slot;
        ASSERT_EQ(r.Check(target, slot), DSDecodeOK);
        EXPECT_EQ(target.width, c.width);
        EXPECT_EQ(target.height, c.height);
        EXPECT_EQ(target.rowBytes, 6u * 4096 + 64);
        EXPECT_EQ(target.buffer, gBuffer);
        EXPECT_EQ(target.pixelType, 14u);
        EXPECT_EQ(target.layerMode, 0u);
    }
}

TEST(RequestTarget, InternalPixelTypes) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {PixelType_16Bit_RGB_Planar, 10},
        {PixelType_16Bit_RGB_Interleaved, 14},
        {PixelType_HalfFloat_RGB_Interleaved, 15},
        {PixelType_32Bit_Float_BGRA, 9},
        {PixelType_10Bit_DPX_RGB, 17},
        {PixelType_8Bit_BGR, 16},
        {PixelType_8Bit_BGRA, 13},
        {PixelType_8Bit_BGRA_Board, 8},
        {PixelType_12Bit_RGB_Packed, 18},
    };
    for (const auto& [code, internal] : cases) {
        Request r;
        r.job.PixelType = code;
        // 16384 is the largest minimum among these types at 1024 pixels, that of 16 bytes per
        // pixel, so one setting suits the whole table.
        r.job.RowBytes = 16 * 1024;
        r.job.OutputBufferSize = UINT32_MAX;
        OutputJob target;
        std::unique_ptr<BufferImageOverride> slot;
        ASSERT_EQ(r.Check(target, slot), DSDecodeOK) << code;
        EXPECT_EQ(target.pixelType, internal);
    }
}

TEST(RequestTarget, GammaAndColourSpaceCodes) {
    // The index is the public code and the value the internal one: gamma 0 becomes -1 and colour
    // space 6 becomes 19. A new public code needs an entry here and a higher loop bound.
    const int32_t gamma[] = {-1, 1, 8, 7, 5, 4, 6, 11, 2, 30, 34};
    const int32_t colour[] = {9, 3, 11, 14, 1, 2, 19};
    for (int g = 0; g <= 10; ++g) {
        Request r;
        r.withLook = true;
        r.look.GammaCurve = ImageGammaCurve(g);
        OutputJob target;
        std::unique_ptr<BufferImageOverride> slot;
        ASSERT_EQ(r.Check(target, slot), DSDecodeOK);
        EXPECT_EQ(target.gammaCode, gamma[g]) << g;
        EXPECT_EQ(target.applyColour, 1);
    }
    for (int c = 0; c <= 6; ++c) {
        Request r;
        r.withLook = true;
        r.look.ColorSpace = ImageColorSpace(c);
        OutputJob target;
        std::unique_ptr<BufferImageOverride> slot;
        ASSERT_EQ(r.Check(target, slot), DSDecodeOK);
        EXPECT_EQ(target.colourSpaceCode, colour[c]) << c;
    }
}

TEST(RequestTarget, ColourVersions) {
    // Versions 1 and 2 map to 2 and 3. The other two values tried, 0 and 5, map to 0 without
    // failing the request.
    const std::pair<int32_t, int32_t> cases[] = {{1, 2}, {2, 3}, {0, 0}, {5, 0}};
    for (const auto& [version, internal] : cases) {
        Request r;
        r.version = ColorVersion(version);
        OutputJob target;
        std::unique_ptr<BufferImageOverride> slot;
        ASSERT_EQ(r.Check(target, slot), DSDecodeOK);
        EXPECT_EQ(target.colourScienceVersion, internal) << version;
    }
}

TEST(RequestTarget, OlpfBecomesSharpenCode) {
    const uint32_t sharpen[] = {0, 1, 3, 5};
    for (int olpf = 0; olpf <= 3; ++olpf) {
        Request r;
        r.withLook = true;
        r.look.OLPFCompensation = olpf;
        // The three codes take different paths so that a mix-up of fields shows: OLPF 2 expects
        // sharpen 3, detail 2 and denoise 5. The % 3 keeps detail within 0 to 2, and + 3 ends at
        // the denoise limit of 6.
        r.look.Detail = olpf % 3;
        r.look.Denoise = olpf + 3;
        OutputJob target;
        std::unique_ptr<BufferImageOverride> slot;
        ASSERT_EQ(r.Check(target, slot), DSDecodeOK);
        EXPECT_EQ(target.sharpen, sharpen[olpf]);
        EXPECT_EQ(target.detail, uint32_t(olpf % 3));
        EXPECT_EQ(target.denoise, uint32_t(olpf + 3));
    }
}

TEST(RequestTarget, WithoutLookUsesDefaults) {
    Request r;
    OutputJob target;
    std::unique_ptr<BufferImageOverride> slot;
    ASSERT_EQ(r.Check(target, slot), DSDecodeOK);
    EXPECT_FALSE(slot);
    EXPECT_EQ(target.detail, 2u);
    EXPECT_EQ(target.denoise, 0u);
    EXPECT_EQ(target.sharpen, 0u);
    EXPECT_EQ(target.gammaCode, 34);        // the default gamma argument, DEDerove2
    EXPECT_EQ(target.colourSpaceCode, 19);  // the default colour-space argument, ZERidoza2
    EXPECT_EQ(target.pdlogBlackPoint, 95u);
    EXPECT_EQ(target.pdlogWhitePoint, 685u);
    EXPECT_FLOAT_EQ(target.pdlogGamma, 0.6f);
}

TEST(RequestTarget, LookIsClampedAndCopiedIntoOverride) {
    Request r;
    r.withLook = true;
    r.look.Kelvin = 250000.0f;
    r.look.Tint = -3.5f;
    r.look.ISO = 800;
    r.look.FLUT = 1.25f;
    r.look.CustomPDLogBlackPoint = 900;  // above its maximum 511
    r.look.RedCurve.MidY = 0.6f;
    r.look.LggBlue.Gain = 1.5f;
    OutputJob target;
    std::unique_ptr<BufferImageOverride> slot;
    ASSERT_EQ(r.Check(target, slot), DSDecodeOK);
    ASSERT_TRUE(slot);
    // The clamp writes into the caller's look, and the override carries the clamped value.
    EXPECT_EQ(r.look.Kelvin, 100000.0f);
    EXPECT_EQ(slot->kelvin, 100000.0f);
    EXPECT_EQ(slot->tint, -3.5f);
    EXPECT_EQ(slot->iso, 800);
    EXPECT_EQ(slot->flut, 1.25f);
    EXPECT_EQ(slot->redCurve.MidY, 0.6f);
    EXPECT_EQ(slot->lggBlue.Gain, 1.5f);
    EXPECT_EQ(slot->saturation, 1.0f);
    EXPECT_EQ(target.pdlogBlackPoint, 511u);
}

// The sequence held here is colour-space code, clamp, detail code, override. A request can
// therefore be refused and still have changed the caller's look.
TEST(RequestTarget, LookIsClampedOnlyOnceItsCodesAreReached) {
    Request early;  // a colour space out of range stops before the clamp
    early.withLook = true;
    early.look.Kelvin = 250000.0f;
    early.look.ColorSpace = ImageColorSpace(9);
    EXPECT_EQ(early.Check(), DSRequestInvalid);
    EXPECT_EQ(early.look.Kelvin, 250000.0f);

    Request late;  // a detail code out of range is found after the clamp
    late.withLook = true;
    late.look.Kelvin = 250000.0f;
    late.look.Detail = 3;
    OutputJob target;
    std::unique_ptr<BufferImageOverride> slot;
    EXPECT_EQ(late.Check(target, slot), DSRequestInvalid);
    EXPECT_EQ(late.look.Kelvin, 100000.0f);
    EXPECT_FALSE(slot);
}

TEST(RequestTarget, HalfFloatOutputIsLinearCurrentScience) {
    Request r;
    r.withLook = true;
    // Gamma and version are set to choices that the output must not follow: version 1 would
    // otherwise map to 2, yet the half-float type yields gamma 254 and version 3.
    r.look.GammaCurve = ImageGammaRec709;
    r.version = ColorVersion1;
    r.job.PixelType = PixelType_HalfFloat_RGB_Interleaved;
    r.job.RowBytes = 6 * 1024;
    r.job.OutputBufferSize = 6 * 1024 * 540;
    OutputJob target;
    std::unique_ptr<BufferImageOverride> slot;
    ASSERT_EQ(r.Check(target, slot), DSDecodeOK);
    EXPECT_EQ(target.gammaCode, 254);
    EXPECT_EQ(target.colourScienceVersion, 3);
}

}  // namespace
