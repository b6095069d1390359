// Packers: the bytes of every pixel type, row order and padding, the colour steps up to the output-table
// index, bands, odd widths, and the blur/sharpen steps of the Sharpen twins (cases); then against a plain
// per-pixel version kept as the reference (exact): every byte identical on random and extreme planes, hostile
// tables and matrices, both precisions, with and without highlight reconstruction, odd widths, padding and any
// split into bands.

#include "decode/Packers.h"
#include "PackFixture.h"
#include "PackerReference.h"
#include "color/HighlightReconstruction.h"
#include "color/PayloadCaches.h"
#include "color/RenderPayloads.h"
#include "decode/DemosaicKernels.h"
#include "decode/PixelPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace DUROVAV {
namespace {

namespace cases {

using namespace pack_test;

// Marks bytes nobody has written. The table values in these tests are picked so that the checked
// output does not contain 0xEE itself.
constexpr std::uint8_t kSentinel = 0xEE;

// A W x H image of planes G, Rd, Bd.
struct Planes {
    std::int32_t W, H;
    std::vector<std::uint16_t> G, Rd, Bd;
    // A difference of 32768 is neutral: red and blue are rebuilt as G + 2 * difference - 65536, so
    // the default planes give a grey image of level g.
    Planes(std::int32_t w, std::int32_t h, std::uint16_t g = 30000)
        : W(w), H(h), G(size_t(w) * h, g), Rd(size_t(w) * h, 32768), Bd(size_t(w) * h, 32768) {}
};

// Packs the whole image (or a band) through the dispatcher into `out`, or into three planes for type 10.
void Pack(PixelType type, Planes& p, const IPPointers& payload, void* out, std::int32_t pad, bool key,
          std::int32_t row0, std::int32_t row1, std::uint16_t* planes = nullptr, float drx = 0.0f) {
    // Rows row0 up to but not including row1 are packed. The pad counts pixels at the end of each
    // row, not bytes.
    PackTarget t = PlanesTarget(type, p.W, p.H, pad, p.G.data(), p.Rd.data(), p.Bd.data(), payload, drx, key);
    t.out = out;
    if (planes != nullptr) {
        // Each plane includes the row padding: a 2 x 2 image with pad 1 takes 6 samples per plane,
        // so the planes start at samples 0, 6 and 12.
        const size_t planeSize = size_t(p.W + pad) * p.H;
        t.planes[0] = planes;
        t.planes[1] = planes + planeSize;
        t.planes[2] = planes + 2 * planeSize;
    }
    PackBand(t, row0, row1);
}

struct LayoutCase {
    PixelType type;
    float r, g, b;     // constant table values (type 15: the three u16 codes)
    // Padding is included: three pixels of 4 bytes make 12. For the 12-bit type a row length of
    // three pixels holds one whole pair, so its 9 bytes leave no padding to check.
    size_t rowBytes;   // for W = 2, pad = 1
    size_t unitBytes;  // one pixel, or one pair for types 14, 15 and 18
    size_t unitsPerRow;
    std::vector<std::uint8_t> unit;  // the bytes of each unit
};

std::vector<std::uint8_t> FloatBytes(std::initializer_list<float> v) {
    std::vector<std::uint8_t> out(v.size() * 4);
    std::memcpy(out.data(), std::data(v), out.size());
    return out;
}

TEST(Packers, EveryInterleavedTypeWritesItsLayoutAndLeavesThePadding) {
    // Values are scaled to the type's largest code and cut, not rounded: 0.5 becomes 127 (0x7F) in
    // 8 bits, 511 in 10 and 2047 in 12. The DPX case packs 1023, 511 and 0 as 1023 << 22 | 511 <<
    // 12 = 0xFFDFF000, stored with the high byte first.
    const std::vector<LayoutCase> cases = {
        {PixelTypeBGRDegasFlipped, 1.0f, 0.5f, 0.0f, 12, 4, 2, {0x00, 0x7F, 0xFF, 0xFF}},
        {PixelTypeBGRAInterleaved, 1.0f, 0.5f, 0.0f, 12, 4, 2, {0x00, 0x7F, 0xFF, 0xFF}},
        {PixelTypeBGRAInterleaved, 1.0f, 1.0f, 1.0f, 12, 4, 2, {0xFF, 0xFF, 0xFF, 0xFF}},
        {PixelTypeBGRAInterleaved, 0.0f, 0.0f, 0.0f, 12, 4, 2, {0x00, 0x00, 0x00, 0xFF}},
        {PixelTypeBGRDegasFloatFlipped, 1.0f, 0.5f, 0.0f, 48, 16, 2, FloatBytes({0.0f, 0.5f, 1.0f, 1.0f})},
        {PixelTypeBGRDegasFloatFlipped, 0.25f, 0.0f, 2.0f, 48, 16, 2, FloatBytes({2.0f, 0.0f, 0.25f, 1.0f})},
        {PixelTypeRGBInterleaved,
         1.0f,
         0.5f,
         0.0f,
         18,
         12,
         1,
         {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00}},
        {PixelTypeRGBHalfFloatInterleaved,
         float(0x3C00),
         float(0x3800),
         0.0f,
         18,
         12,
         1,
         {0x00, 0x3C, 0x00, 0x38, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x38, 0x00, 0x00}},
        {PixelTypeBGRInterleaved, 1.0f, 0.5f, 0.0f, 9, 3, 2, {0x00, 0x7F, 0xFF}},
        {PixelTypeDPXBInterleaved, 1.0f, 0.5f, 0.0f, 12, 4, 2, {0xFF, 0xDF, 0xF0, 0x00}},
        {PixelTypeDPXBInterleaved, 1.0f, 0.0f, 1.0f, 12, 4, 2, {0xFF, 0xC0, 0x0F, 0xFC}},
        {PixelType12BitInterleaved, 1.0f, 0.5f, 0.0f, 9, 9, 1, {0x00, 0x07, 0xFF, 0xFF, 0xF0, 0x00, 0x7F, 0xFF, 0xFF}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel type " << c.type << " tables " << c.r << " " << c.g << " " << c.b);
        auto payload = IdentityPayload();
        // Half-float output takes finished 16-bit codes from the table, so the same memory is
        // filled as integers here. The case's floats hold the numbers 0x3C00 (1.0) and 0x3800
        // (0.5) exactly.
        if (c.type == PixelTypeRGBHalfFloatInterleaved) {
            for (int k = 0; k < 3; ++k) {
                const float v = k == 0 ? c.r : (k == 1 ? c.g : c.b);
                auto* codes = reinterpret_cast<std::uint16_t*>(payload->tables[k]);
                for (int i = 0; i < 65536; ++i) codes[i] = static_cast<std::uint16_t>(v);
            }
        } else {
            // Constant tables make the output independent of the planes and the matrix, so what is
            // left to check is scaling, byte order and position.
            FillTable(payload->tables[0], c.r);
            FillTable(payload->tables[1], c.g);
            FillTable(payload->tables[2], c.b);
        }
        Planes planes(2, 2);
        // The 16 bytes after the last row are a guard against writes beyond the image.
        std::vector<std::uint8_t> buffer(c.rowBytes * 2 + 16, kSentinel);
        Pack(c.type, planes, *payload, buffer.data(), 1, true, 0, 2);
        for (size_t row = 0; row < 2; ++row) {
            const std::uint8_t* r = buffer.data() + row * c.rowBytes;
            for (size_t u = 0; u < c.unitsPerRow; ++u) {
                EXPECT_EQ(std::vector<std::uint8_t>(r + u * c.unitBytes, r + (u + 1) * c.unitBytes), c.unit)
                    << "row " << row << " unit " << u;
            }
            // A packer has to step over the padding, which in a caller's buffer may hold other
            // data.
            for (size_t b = c.unitsPerRow * c.unitBytes; b < c.rowBytes; ++b) {
                EXPECT_EQ(r[b], kSentinel) << "padding byte " << b << " of row " << row;
            }
        }
        for (size_t b = 2 * c.rowBytes; b < buffer.size(); ++b) EXPECT_EQ(buffer[b], kSentinel);
    }
}

TEST(Packers, PlanarTypeWritesThreePlanesWithPaddedRows) {
    auto payload = IdentityPayload();
    FillTable(payload->tables[0], 1.0f);
    FillTable(payload->tables[1], 0.5f);
    FillTable(payload->tables[2], 0.0f);
    Planes planes(2, 2);
    const std::int32_t pad = 1;
    // Three planes of two rows, each row with two pixels and one padding sample.
    std::vector<std::uint16_t> out(3 * 3 * 2, 0xEEEE);
    Pack(PixelTypeRGBDegasPlanar, planes, *payload, nullptr, pad, true, 0, 2, out.data());
    // 0.5 * 65535 = 32767.5, cut to 32767.
    const std::uint16_t expected[3] = {65535, 32767, 0};
    for (int plane = 0; plane < 3; ++plane) {
        for (int row = 0; row < 2; ++row) {
            const std::uint16_t* r = out.data() + plane * 6 + row * 3;
            EXPECT_EQ(r[0], expected[plane]);
            EXPECT_EQ(r[1], expected[plane]);
            EXPECT_EQ(r[2], 0xEEEE) << "padding";
        }
    }
}

TEST(Packers, TwelveBitPairOfDistinctPixels) {
    const InputTable in(true);
    auto payload = IdentityPayload();
    Planes planes(2, 1);
    planes.G = {40000, 50000};
    const std::int32_t i0 = GreyIndex(in, 40000);
    const std::int32_t i1 = GreyIndex(in, 50000);
    // If both greens led to the same table entry, the second pixel's values would overwrite the
    // first's and the pair would no longer be distinct.
    ASSERT_NE(i0, i1);
    // Only the two entries that the pixels reach are set, each with its own code per channel, so a
    // swapped channel or pixel changes the bytes.
    payload->tables[0][i0] = ValueFor(0xABC, 4095);
    payload->tables[1][i0] = ValueFor(0x123, 4095);
    payload->tables[2][i0] = ValueFor(0x456, 4095);
    payload->tables[0][i1] = ValueFor(0xFFF, 4095);
    payload->tables[1][i1] = 0.0f;
    payload->tables[2][i1] = ValueFor(0x800, 4095);
    std::vector<std::uint8_t> out(9, kSentinel);
    Pack(PixelType12BitInterleaved, planes, *payload, out.data(), 0, true, 0, 1);
    // The pair is one run of 12-bit codes, high digits first, in the order blue, green, red: 456
    // 123 ABC and then 800 000 FFF. Cut into bytes this reads 45 61 23 AB C8 00 00 0F FF, with the
    // fifth byte shared by both pixels.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x45, 0x61, 0x23, 0xAB, 0xC8, 0x00, 0x00, 0x0F, 0xFF}));
}

// Row r of the image is told apart by its green; the output-table index tables make it visible.
TEST(Packers, FlippedTypesFillTheBufferFromTheBottom) {
    const InputTable in(true);
    struct Case {
        PixelType type;
        size_t pixelBytes;
        bool flipped;
    };
    for (const Case& c : {Case{PixelTypeBGRDegasFlipped, 4, true}, Case{PixelTypeBGRDegasFloatFlipped, 16, true},
                          Case{PixelTypeBGRAInterleaved, 4, false}}) {
        SCOPED_TRACE(c.type);
        auto payload = IdentityPayload();
        Planes planes(1, 3);
        planes.G = {20000, 40000, 60000};
        // The float type shows the index itself, while the 8-bit types need it scaled into 0 to 1
        // before the packer multiplies by 255.
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 65536; ++i)
                payload->tables[k][i] = c.type == PixelTypeBGRDegasFloatFlipped ? float(i) : float(i) / 65535.0f;
        std::vector<std::uint8_t> out(3 * c.pixelBytes, kSentinel);
        Pack(c.type, planes, *payload, out.data(), 0, true, 0, 3);
        for (int r = 0; r < 3; ++r) {
            // With three rows, image row 0 lands in buffer row 2 for the flipped types and in row
            // 0 for the other.
            const size_t bufferRow = c.flipped ? size_t(2 - r) : size_t(r);
            const std::uint8_t* px = out.data() + bufferRow * c.pixelBytes;
            const std::int32_t index = GreyIndex(in, planes.G[size_t(r)]);
            if (c.type == PixelTypeBGRDegasFloatFlipped) {
                float v[4];
                std::memcpy(v, px, 16);
                EXPECT_EQ(v[0], float(index));
                EXPECT_EQ(v[2], float(index));
                EXPECT_EQ(v[3], 1.0f);
            } else {
                // Uses the packer's own order of float operations and its cut to an integer;
                // another order could land one code away.
                const auto expected =
                    static_cast<std::uint8_t>(static_cast<std::int32_t>((float(index) / 65535.0f) * 255.0f));
                EXPECT_EQ(px[0], expected) << "image row " << r;
                EXPECT_EQ(px[3], 0xFF);
            }
        }
    }
}

// Through pixel type 9 and tables holding their own index, the output floats are the output-table indexes.
TEST(Packers, ReconstructionInputTableAndIndexPrecision) {
    const InputTable in16(true);
    const auto grey = [&](std::uint16_t v) { return GreyIndex(in16, v); };
    struct Case {
        const char* what;
        bool key;
        std::uint16_t g, rd, bd;
        float offsets[3];  // when not all zero: the 3x3 part is zero and these are the offsets
        std::int32_t r, gOut, b;
    };
    // In the neutral case with a difference of 42768, blue is 20000 + 2 * 42768 - 65536 = 40000.
    // In 12-bit mode the clamped 16-bit index loses its low four bits: 70000 clamps to 65535 and
    // gives 4095, and 1000 gives 1000 / 16 = 62.
    const std::vector<Case> cases = {
        {"grey", true, 40000, 32768, 32768, {0, 0, 0}, grey(40000), grey(40000), grey(40000)},
        {"red difference 0 clamps red to 0", true, 40000, 0, 32768, {0, 0, 0}, 0, grey(40000), grey(40000)},
        {"red difference 65535 clamps red to 65535",
         true,
         40000,
         65535,
         32768,
         {0, 0, 0},
         65535,
         grey(40000),
         grey(40000)},
        {"blue above the green", true, 20000, 32768, 42768, {0, 0, 0}, grey(20000), grey(20000), grey(40000)},
        {"12-bit: sample 65535 reads input entry 4095", false, 65535, 32768, 32768, {0, 0, 0}, 4095, 4095, 4095},
        {"12-bit: matrix results 70000, 1000 and -5", false, 1000, 32768, 32768, {70000, 1000, -5}, 4095, 62, 0},
        {"16-bit: matrix results 70000, 1000 and -5", true, 1000, 32768, 32768, {70000, 1000, -5}, 65535, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto payload = IdentityPayload();
        IndexTables(*payload);
        // Nonzero offsets replace the matrix. It is stored as three rows of four, so 5 * k walks
        // the diagonal (0, 5, 10) and 4 * k + 3 the offsets (3, 7, 11). With the diagonal cleared,
        // the result no longer depends on the pixel.
        if (c.offsets[0] != 0 || c.offsets[1] != 0 || c.offsets[2] != 0) {
            for (int k = 0; k < 3; ++k) {
                payload->matrix[5 * k] = 0.0f;
                payload->matrix[4 * k + 3] = c.offsets[k];
            }
        }
        Planes planes(1, 1);
        planes.G = {c.g};
        planes.Rd = {c.rd};
        planes.Bd = {c.bd};
        float out[4] = {};
        Pack(PixelTypeBGRDegasFloatFlipped, planes, *payload, out, 0, c.key, 0, 1);
        // The float layout is blue, green, red, alpha, so red is read from position 2.
        EXPECT_EQ(out[2], float(c.r));
        EXPECT_EQ(out[1], float(c.gOut));
        EXPECT_EQ(out[0], float(c.b));
    }
}

TEST(Packers, HighlightReconstructionTakesThePayloadsClipLevelsAndTheAmount) {
    const InputTable in(true);
    auto payload = IdentityPayload();
    IndexTables(*payload);
    // Level and inverse are set as a matching pair and for red alone, so mixing up the channels or
    // the two groups would change the result.
    payload->clipLevels[0] = 2.0f;
    payload->clipInverses[0] = 0.5f;
    Planes planes(1, 1);
    planes.G = {50000};
    planes.Rd = {60000};
    planes.Bd = {30000};
    // The three clip levels come first and their three inverses after them, the form in which DRX
    // takes them.
    const float params[6] = {2.0f, 1.0f, 1.0f, 0.5f, 1.0f, 1.0f};
    for (float amount : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(amount);
        // Repeats the rebuild by hand. Red would be 50000 + 2 * 60000 - 65536 = 84464, which
        // clamps to 65535, and blue is 50000 + 60000 - 65536 = 44464.
        float r = in[65535], g = in[50000], b = in[50000 + 2 * 30000 - 65536];
        // The expected value comes from the library's own DRX, so this checks that the packer
        // passes on the payload's levels and the amount, not the reconstruction formula. An amount
        // of 0 has to leave the colour alone.
        if (amount > 0.0f) DRX(r, g, b, params, amount);
        float out[4] = {};
        Pack(PixelTypeBGRDegasFloatFlipped, planes, *payload, out, 0, true, 0, 1, nullptr, amount);
        EXPECT_EQ(out[2], float(std::clamp(static_cast<std::int32_t>(r), 0, 65535)));
        EXPECT_EQ(out[1], float(std::clamp(static_cast<std::int32_t>(g), 0, 65535)));
        EXPECT_EQ(out[0], float(std::clamp(static_cast<std::int32_t>(b), 0, 65535)));
    }
}

TEST(Packers, BandsWriteOnlyTheirRowsAndAlwaysGiveTheInputTableBack) {
    auto payload = IdentityPayload();
    FillTable(payload->tables[0], 1.0f);
    Planes planes(2, 3);
    // The input table is shared and counted. A path that leaves PackBand without releasing it
    // would show as a higher count after the call, so the count is read after each band, the empty
    // one included.
    const std::int32_t usesBefore = InputTableUses();
    std::vector<std::uint8_t> out(2 * 3 * 4, kSentinel);

    Pack(PixelTypeBGRAInterleaved, planes, *payload, out.data(), 0, true, 1, 1);
    EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), kSentinel)) << "empty band";
    EXPECT_EQ(InputTableUses(), usesBefore);

    Pack(PixelTypeBGRAInterleaved, planes, *payload, out.data(), 0, true, 1, 2);
    for (size_t i = 0; i < out.size(); ++i) {
        // Rows are two pixels of 4 bytes, so row 1 covers bytes 8 to 15.
        const bool inRow1 = i >= 8 && i < 16;
        EXPECT_EQ(out[i] != kSentinel, inRow1) << "byte " << i;
    }
    EXPECT_EQ(InputTableUses(), usesBefore);

    Pack(PixelTypeBGRAInterleaved, planes, *payload, out.data(), 0, true, 2, 99);  // clipped to the image
    // Byte 16 is the first of row 2, the last row: the end of 99 is cut back but the valid row is
    // still packed.
    EXPECT_NE(out[16], kSentinel);
    EXPECT_EQ(InputTableUses(), usesBefore);
}

// Rows of odd width: the 16-bit pair types write the last pixel on its own (the row holds it); the 12-bit type
// has room for whole pairs only and drops it.
TEST(Packers, OddRowsOfThePairTypes) {
    struct Case {
        PixelType type;
        // Three 16-bit pixels take 3 * 6 = 18 bytes, while the 12-bit row has room for one pair of
        // 9 bytes. Either way the whole row must be written.
        size_t rowBytes;  // W = 3, no padding
        size_t written;
    };
    for (const Case& c : {Case{PixelTypeRGBInterleaved, 18, 18}, Case{PixelTypeRGBHalfFloatInterleaved, 18, 18},
                          Case{PixelType12BitInterleaved, 9, 9}}) {
        SCOPED_TRACE(c.type);
        auto payload = IdentityPayload();
        FillTable(payload->tables[0], 0.5f);
        FillTable(payload->tables[1], 0.5f);
        FillTable(payload->tables[2], 0.5f);
        Planes planes(3, 2);
        std::vector<std::uint8_t> out(c.rowBytes * 2, kSentinel);  // exactly two rows: overruns trip ASan
        Pack(c.type, planes, *payload, out.data(), 0, true, 0, 2);
        for (size_t row = 0; row < 2; ++row) {
            for (size_t i = 0; i < c.rowBytes; ++i) {
                EXPECT_EQ(out[row * c.rowBytes + i] != kSentinel, i < c.written) << "row " << row << " byte " << i;
            }
        }
    }
}

TEST(Packers, TypesWithoutPackerWriteNothing) {
    auto payload = IdentityPayload();
    Planes planes(2, 2);
    std::vector<std::uint8_t> out(64, kSentinel);
    for (PixelType t : {PixelType(11), PixelType(12), PixelTypeNone}) {
        EXPECT_FALSE(HasPacker(t));
        // Called although HasPacker says no, because the dispatcher itself must leave the buffer
        // alone for such types.
        Pack(t, planes, *payload, out.data(), 0, true, 0, 2);
    }
    EXPECT_EQ(out, std::vector<std::uint8_t>(64, kSentinel));
}

// Sharpening a row of three pixels against a blurred plane U of our own.
TEST(Sharpen, ThresholdAmountAndClamping) {
    struct Case {
        float threshold;
        std::int32_t amount;
        std::uint16_t g[3], u[3], expected[3];
    };
    // A pixel changes when it differs from the blur by more than the threshold, and 1.0 stands for
    // 255. In the first case 1000 - 700 = 300 passes and gives 1000 + 3 * 300 = 1900, 100 - 20000
    // drives the result down to 0, and 500 - 400 = 100 stays below. The second shows that 255 is
    // still left alone while 256 is not: 1256 + 256 = 1512.
    const std::vector<Case> cases = {
        {1.0f, 3, {1000, 100, 500}, {700, 20000, 400}, {1900, 0, 500}},
        {1.0f, 1, {1255, 1256, 60000}, {1000, 1000, 30000}, {1255, 1512, 65535}},
        {0.0f, 3, {500, 500, 500}, {400, 500, 510}, {800, 500, 470}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> G(c.g, c.g + 3);
        // The blurred plane has a border of 4 samples on each side, so one row of three pixels
        // needs 9 rows of 11 samples.
        std::vector<std::uint16_t> U(size_t(3 + 8) * (1 + 8), 0);
        // Row 0, column 0 of the image lies at 4 * 11 + 4 in the bordered plane.
        for (int x = 0; x < 3; ++x) U[size_t(4) * 11 + 4 + x] = c.u[x];
        // The result replaces the samples in G, so G is compared directly.
        TzD2SharpenGreen(3, 1, c.amount, c.threshold, G.data(), U.data(), 0, 1);
        EXPECT_EQ(G, std::vector<std::uint16_t>(c.expected, c.expected + 3));
    }
}

struct BlurFixture {
    std::int32_t W = 13, H = 9;
    float kernel[5][5];
    std::vector<std::uint16_t> G;
    BlurFixture() {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> dist(0, 65535);
        G.resize(size_t(W) * H);
        for (auto& v : G) v = std::uint16_t(dist(rng));
        // Collects the weights while they are filled in, so that they can be divided by their
        // total.
        float sum = 0;
        // Each weight is the product of 1, 2, 3, 2, 1 along both axes. They add up to 81, so the
        // centre becomes 9 / 81 once normalised.
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) sum += kernel[i][j] = float((3 - std::abs(i - 2)) * (3 - std::abs(j - 2)));
        for (auto& row : kernel)
            for (float& k : row) k /= sum;
    }
    // Takes image coordinates and skips the border of 4 samples on each side, with a row length of
    // W + 8.
    std::uint16_t U(const std::vector<std::uint16_t>& u, int x, int y) const {
        return u[size_t(y + 4) * (W + 8) + x + 4];
    }
};

TEST(Sharpen, BlurClampsTheWindowAndKeepsTheEdges) {
    BlurFixture f;
    std::vector<std::uint16_t> U(size_t(f.W + 8) * (f.H + 8), 0);
    TzD2BlurGreenRows(f.W, f.H, f.kernel, f.G.data(), U.data(), 0, f.H);
    for (int y = 0; y < f.H; ++y) {
        for (int x = 0; x < f.W; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // The outermost ring of pixels is copied from the source without filtering.
            if (x == 0 || y == 0 || x == f.W - 1 || y == f.H - 1) {
                EXPECT_EQ(f.U(U, x, y), f.G[size_t(y) * f.W + x]);
                continue;
            }
            // Reference in double precision. Pixels one step from the edge still need samples
            // outside the image, and clamping takes the nearest edge sample: at x = 1 the column
            // -1 reads column 0.
            double ref = 0;
            for (int j = -2; j <= 2; ++j)
                for (int i = -2; i <= 2; ++i)
                    ref += double(f.kernel[i + 2][j + 2]) *
                           f.G[size_t(std::clamp(y + j, 0, f.H - 1)) * f.W + size_t(std::clamp(x + i, 0, f.W - 1))];
            EXPECT_NEAR(f.U(U, x, y), ref, 1.0);
            // The single-pixel function gets just a sample index and no image height, so it is
            // tried only where the whole 5 x 5 window lies inside. There it must agree exactly
            // with the row version.
            if (x >= 2 && y >= 2 && x < f.W - 2 && y < f.H - 2) {
                std::uint16_t single = 0;
                TzD2BlurGreen(f.W, f.kernel, y * f.W + x, 0, f.G.data(), &single);
                EXPECT_EQ(single, f.U(U, x, y));
            }
        }
    }
    // Weights that add up to 1 must leave a constant plane as it is, give or take one code of
    // rounding.
    std::vector<std::uint16_t> flat(f.G.size(), 12345);
    TzD2BlurGreenRows(f.W, f.H, f.kernel, flat.data(), U.data(), 0, f.H);
    for (int y = 0; y < f.H; ++y)
        for (int x = 0; x < f.W; ++x) EXPECT_NEAR(f.U(U, x, y), 12345, 1);
}

// Bands blurred first, then sharpened and packed in any order, give what one band over the whole image gives.
TEST(Sharpen, BandsInAnyOrderMatchOneBand) {
    BlurFixture f;
    auto payload = IdentityPayload();
    IndexTables(*payload);
    // Returns both the sharpened green and the packed floats, since an error in either could be
    // masked in the other.
    const auto run = [&](const std::vector<std::pair<int, int>>& bands) {
        // Sharpening changes the green in place, so each run starts from a fresh copy.
        std::vector<std::uint16_t> G = f.G;
        std::vector<std::uint16_t> Rd(G.size(), 32768), Bd(G.size(), 32768);
        std::vector<std::uint16_t> U(size_t(f.W + 8) * (f.H + 8), 0);
        // All bands are blurred before any is sharpened. The blur reads two rows above and below
        // its own, so a neighbouring band that was already sharpened would feed it changed
        // samples.
        for (auto [a, b] : bands) TzD2BlurGreenRows(f.W, f.H, f.kernel, G.data(), U.data(), a, b);
        // The fill of -1 cannot come out of tables that hold their own index, so an unpacked pixel
        // would stand out.
        std::vector<float> out(G.size() * 4, -1.0f);
        PackTarget t;
        t.type = PixelTypeBGRDegasFloatFlipped;
        t.out = out.data();
        t.W = f.W;
        t.H = f.H;
        t.Rd = Rd.data();
        t.G = G.data();
        t.Bd = Bd.data();
        t.payload = payload.get();
        for (auto it = bands.rbegin(); it != bands.rend(); ++it)
            SharpenPackBand(t, 3, 1.0f, U.data(), it->first, it->second);
        return std::make_pair(G, out);
    };
    const auto whole = run({{0, f.H}});
    // Uneven bands over the nine rows, packed last to first by run, so results that depend on
    // equal sizes or on order would differ.
    const auto banded = run({{0, 2}, {2, 5}, {5, 7}, {7, f.H}});
    EXPECT_EQ(banded.first, whole.first);
    EXPECT_EQ(banded.second, whole.second);
    EXPECT_NE(whole.first, f.G) << "the fixture must sharpen something";
}

// What the named packers and their Sharpen twins are called with, for one band of one image.
struct EntryArgs {
    void* out;
    // Destinations of the planar packer, which takes these instead of out.
    std::uint16_t* planes[3];
    std::int32_t W, H;
    const std::uint16_t* Rd;
    // Not const, unlike the other planes: the twins sharpen it in place before packing.
    std::uint16_t* G;
    const std::uint16_t* Bd;
    const std::uint16_t* U;
    std::int32_t row0, row1, pad;
    PixelType type;
    const float* tables[3];
    const float* matrix;
    // Six values as written by highlightParameters. The named packers take them and the tables one
    // by one, where PackBand reads them from the payload.
    const float* drx;
    float amount;
    bool key;

    std::uint32_t* Words() const { return static_cast<std::uint32_t*>(out); }
    std::uint8_t* Bytes() const { return static_cast<std::uint8_t*>(out); }
    // The half-float packers take 16-bit codes, which lie in the same memory as the float tables.
    const std::uint16_t* Codes(int k) const { return reinterpret_cast<const std::uint16_t*>(tables[k]); }
};

// Each named packer and its twin give the bytes of the type's packer over the same band, with the look and the
// arguments where the names put them: tables per channel, a matrix that mixes, highlight reconstruction.
TEST(Packers, NamedPackersAndTwinsPackTheirOwnType) {
    using A = EntryArgs;
    // A compile-time constant, so the lambdas use it without a capture and still convert to plain
    // function pointers. The SharpenPackBand call below must use the same amount and threshold of
    // 1.0.
    constexpr std::int32_t kSharpen = 3;
    const struct {
        PixelType type;
        void (*plain)(const A&);
        void (*twin)(const A&);
    } cases[] = {
        {PixelTypeBGRDegasFlipped,
         [](const A& a) {
             PTO_BGRDegasFlipped(a.Words(), a.W, a.H, a.Rd, a.G, a.Bd, a.row0, a.row1, a.pad, a.type, a.tables[0],
                                 a.tables[1], a.tables[2], a.matrix, a.drx, a.amount, a.key);
         },
         [](const A& a) {
             PTO_BGRSharpenFlipped(a.Words(), a.W, a.H, kSharpen, 1.0f, a.Rd, a.G, a.Bd, a.U, a.row0, a.row1, a.pad,
                                   a.type, a.tables[0], a.tables[1], a.tables[2], a.matrix, a.drx, a.amount, a.key);
         }},
        {PixelTypeBGRDegasFloatFlipped,
         [](const A& a) {
             // This packer and its twin take no pixel type argument, unlike the other entries of
             // the table.
             PTO_BGRDegasFloatFlipped(static_cast<float*>(a.out), a.W, a.H, a.Rd, a.G, a.Bd, a.row0, a.row1, a.pad,
                                      a.tables[0], a.tables[1], a.tables[2], a.matrix, a.drx, a.amount, a.key);
         },
         [](const A& a) {
             PTO_BGRSharpenFloatFlipped(static_cast<float*>(a.out), a.W, a.H, kSharpen, 1.0f, a.Rd, a.G, a.Bd, a.U,
                                        a.row0, a.row1, a.pad, a.tables[0], a.tables[1], a.tables[2], a.matrix, a.drx,
                                        a.amount, a.key);
         }},
        {PixelTypeRGBDegasPlanar,
         [](const A& a) {
             // Writes to three separate destinations, so a swapped pair of planes shows up in the
             // comparison.
             PTO_RGBDegasPlanar(a.planes[0], a.planes[1], a.planes[2], a.W, a.H, a.Rd, a.G, a.Bd, a.row0, a.row1, a.pad,
                                a.type, a.tables[0], a.tables[1], a.tables[2], a.matrix, a.drx, a.amount, a.key);
         },
         [](const A& a) {
             PTO_RGBSharpenPlanar(a.planes[0], a.planes[1], a.planes[2], a.W, a.H, kSharpen, 1.0f, a.Rd, a.G, a.Bd, a.U,
                                  a.row0, a.row1, a.pad, a.type, a.tables[0], a.tables[1], a.tables[2], a.matrix, a.drx,
                                  a.amount, a.key);
         }},
        {PixelTypeBGRAInterleaved,
         [](const A& a) {
             PTO_BGRAInterleaved(a.Words(), a.W, a.H, a.Rd, a.G, a.Bd, a.row0, a.row1, a.pad, a.type, a.tables[0],
                                 a.tables[1], a.tables[2], a.matrix, a.drx, a.amount, a.key);
         },
         [](const A& a) {
             PTO_BGRASharpenInterleaved(a.Words(), a.W, a.H, kSharpen, 1.0f, a.Rd, a.G, a.Bd, a.U, a.row0, a.row1,
                                        a.pad, a.type, a.tables[0], a.tables[1], a.tables[2], a.matrix, a.drx, a.amount,
                                        a.key);
         }},
        {PixelTypeRGBInterleaved,
         [](const A& a) {
             PTO_RGBInterleaved(a.Words(), a.W, a.H, a.Rd, a.G, a.Bd, a.row0, a.row1, a.pad, a.type, a.tables[0],
                                a.tables[1], a.tables[2], a.matrix, a.drx, a.amount, a.key);
         },
         [](const A& a) {
             PTO_RGBSharpenInterleaved(a.Words(), a.W, a.H, kSharpen, 1.0f, a.Rd, a.G, a.Bd, a.U, a.row0, a.row1, a.pad,
                                       a.type, a.tables[0], a.tables[1], a.tables[2], a.matrix, a.drx, a.amount, a.key);
         }},
        {PixelTypeRGBHalfFloatInterleaved,
         [](const A& a) {
             // Passes the tables as codes instead of floats; the remaining arguments keep the
             // order of the other packers.
             PTO_RGBHalfFloatInterleaved(a.Words(), a.W, a.H, a.Rd, a.G, a.Bd, a.row0, a.row1, a.pad, a.type,
                                         a.Codes(0), a.Codes(1), a.Codes(2), a.matrix, a.drx, a.amount, a.key);
         },
         [](const A& a) {
             PTO_RGBHalfFloatSharpenInterleaved(a.Words(), a.W, a.H, kSharpen, 1.0f, a.Rd, a.G, a.Bd, a.U, a.row0,
                                                a.row1, a.pad, a.type, a.Codes(0), a.Codes(1), a.Codes(2), a.matrix,
                                                a.drx, a.amount, a.key);
         }},
        {PixelTypeBGRInterleaved,
         [](const A& a) {
             PTO_BGRInterleaved(a.Bytes(), a.W, a.H, a.Rd, a.G, a.Bd, a.row0, a.row1, a.pad, a.type, a.tables[0],
                                a.tables[1], a.tables[2], a.matrix, a.drx, a.amount, a.key);
         },
         [](const A& a) {
             PTO_BGRSharpenInterleaved(a.Bytes(), a.W, a.H, kSharpen, 1.0f, a.Rd, a.G, a.Bd, a.U, a.row0, a.row1, a.pad,
                                       a.type, a.tables[0], a.tables[1], a.tables[2], a.matrix, a.drx, a.amount, a.key);
         }},
        {PixelTypeDPXBInterleaved,
         [](const A& a) {
             PTO_DPXBInterleaved(a.Words(), a.W, a.H, a.Rd, a.G, a.Bd, a.row0, a.row1, a.pad, a.type, a.tables[0],
                                 a.tables[1], a.tables[2], a.matrix, a.drx, a.amount, a.key);
         },
         [](const A& a) {
             PTO_DPXBSharpenInterleaved(a.Words(), a.W, a.H, kSharpen, 1.0f, a.Rd, a.G, a.Bd, a.U, a.row0, a.row1,
                                        a.pad, a.type, a.tables[0], a.tables[1], a.tables[2], a.matrix, a.drx, a.amount,
                                        a.key);
         }},
        {PixelType12BitInterleaved,
         [](const A& a) {
             PTO_12BitInterleaved(a.Bytes(), a.W, a.H, a.Rd, a.G, a.Bd, a.row0, a.row1, a.pad, a.type, a.tables[0],
                                  a.tables[1], a.tables[2], a.matrix, a.drx, a.amount, a.key);
         },
         [](const A& a) {
             PTO_12BitSharpenInterleaved(a.Bytes(), a.W, a.H, kSharpen, 1.0f, a.Rd, a.G, a.Bd, a.U, a.row0, a.row1,
                                         a.pad, a.type, a.tables[0], a.tables[1], a.tables[2], a.matrix, a.drx,
                                         a.amount, a.key);
         }},
    };
    // The band leaves out the first and the last row, so a packer that ignores its row range
    // writes where the expected buffer still holds the sentinel. The padding makes the row step
    // differ from the width.
    constexpr std::int32_t W = 6, H = 5, pad = 2, row0 = 1, row1 = 4;
    Planes p(W, H);
    std::mt19937 rng(7);
    for (size_t i = 0; i < p.G.size(); ++i) {
        p.G[i] = std::uint16_t(rng());
        // Between 24000 and 39999, around the neutral 32768, so that many pixels keep their red
        // and blue inside the range and do not clamp to the ends.
        p.Rd[i] = std::uint16_t(24000 + rng() % 16000);
        p.Bd[i] = std::uint16_t(24000 + rng() % 16000);
    }
    float kernel[5][5];
    // The weights add up to 0.36 + 24 * 0.0267 = 1.0008, close enough to 1 for the blur to keep
    // its level and leave something to sharpen.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) kernel[i][j] = (i == 2 && j == 2) ? 0.36f : 0.0267f;
    std::vector<std::uint16_t> U(size_t(W + 8) * (H + 8), 0);
    // The blur covers the whole image from the unsharpened green; both sides of the comparison
    // then read the same plane.
    TzD2BlurGreenRows(W, H, kernel, p.G.data(), U.data(), 0, H);

    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        const bool halfCodes = c.type == PixelTypeRGBHalfFloatInterleaved;
        auto payload = RampPayload(true, halfCodes);
        if (!halfCodes) {
            // The tables are sawtooths with periods 4096, 8192 and 16384, so the channels differ
            // at most indexes: 5000 gives 904 / 4096 = 0.22, 0.61 and 0.31. Tables passed in the
            // wrong order would change the output.
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 65536; ++i) payload->tables[k][i] = float(i % (4096 << k)) / float(4096 << k);
        }
        // One entry in each row, at places without symmetry: green into red, blue into green, and
        // an offset for blue. A transposed matrix would give other colours.
        payload->matrix[1] = 0.25f;
        payload->matrix[6] = -0.125f;
        payload->matrix[11] = 300.0f;
        payload->clipLevels[0] = 20000.0f;
        payload->clipInverses[0] = 1.0f / 20000.0f;
        // Taken from the payload, so the values handed to the named packer are the ones PackBand
        // works out for itself.
        float drx[6];
        payload->highlightParameters(drx);
        for (bool twin : {false, true}) {
            SCOPED_TRACE(twin ? "twin" : "plain");
            const size_t bytes = BufferBytes(c.type, W, H, W + pad) + 16;
            std::vector<std::uint8_t> want(bytes, kSentinel), got(bytes, kSentinel);
            // Separate copies, because the twin changes its green and the second run would
            // otherwise sharpen it again.
            std::vector<std::uint16_t> wantG = p.G, gotG = p.G;
            // Places the three planes one after another inside the byte buffer, so that one
            // comparison covers the planar type like the rest.
            const auto planesOf = [&](std::vector<std::uint8_t>& buffer, int k) {
                return reinterpret_cast<std::uint16_t*>(buffer.data()) + size_t(k) * size_t(W + pad) * H;
            };

            PackTarget t;
            t.type = c.type;
            t.out = want.data();
            for (int k = 0; k < 3; ++k) t.planes[k] = planesOf(want, k);
            t.W = W;
            t.H = H;
            t.pad = pad;
            t.Rd = p.Rd.data();
            t.G = wantG.data();
            t.Bd = p.Bd.data();
            t.payload = payload.get();
            t.drxAmount = 0.5f;
            t.key = true;
            if (twin) {
                SharpenPackBand(t, kSharpen, 1.0f, U.data(), row0, row1);
            } else {
                PackBand(t, row0, row1);
            }

            // Filled by position, so the order must follow the members of EntryArgs.
            const A a{got.data(),
                      {planesOf(got, 0), planesOf(got, 1), planesOf(got, 2)},
                      W,
                      H,
                      p.Rd.data(),
                      gotG.data(),
                      p.Bd.data(),
                      U.data(),
                      row0,
                      row1,
                      pad,
                      c.type,
                      {payload->redTable, payload->greenTable, payload->blueTable},
                      payload->matrix,
                      drx,
                      0.5f,
                      true};
            (twin ? c.twin : c.plain)(a);
            EXPECT_EQ(got, want);
            // For the twins this compares the sharpened green too, which the packed bytes might
            // hide where the tables are coarse.
            EXPECT_EQ(gotG, wantG);
            // Without this, two packers that both wrote nothing would count as equal.
            EXPECT_NE(got, std::vector<std::uint8_t>(bytes, kSentinel));
        }
    }
}

}  // namespace cases

namespace exact {

using namespace pack_test;

// Also the fill of the planes, as 0xA5A5. A random image may produce it, which does no harm
// because the reference starts from the same fill.
constexpr std::uint8_t kSentinel = 0xA5;

// Payloads: a look's own tables, and hostile ones whose matrix and tables drive every clamp (negative and
// huge results, NaN and infinite table entries).
std::unique_ptr<IPPointers> HostilePayload(std::mt19937& rng, bool halfCodes) {
    auto p = IdentityPayload();
    std::uniform_real_distribution<float> coefficient(-1.5f, 2.5f);
    std::uniform_real_distribution<float> offset(-20000.0f, 20000.0f);
    for (int k = 0; k < 3; ++k) {
        // Coefficients reach from -90000 to 150000, so results fall far outside 0 to 65535 on both
        // sides.
        for (int c = 0; c < 3; ++c) p->matrix[4 * k + c] = coefficient(rng) * 60000.0f;
        p->matrix[4 * k + 3] = offset(rng);
        // Each channel has its own level, 0.5, 0.6 and 0.7, so a mix-up between channels changes
        // the result.
        p->clipLevels[k] = 0.5f + 0.1f * float(k);
        p->clipInverses[k] = 1.0f / p->clipLevels[k];
    }
    std::uniform_real_distribution<float> value(-0.2f, 1.2f);
    for (int k = 0; k < 3; ++k) {
        if (halfCodes) {
            // Random codes cover the whole 16 bits, and the packer has to copy them through
            // unchanged.
            auto* codes = reinterpret_cast<std::uint16_t*>(p->tables[k]);
            for (int i = 0; i < 65536; ++i) codes[i] = std::uint16_t(rng());
            continue;
        }
        for (int i = 0; i < kSoftwareTableEntries; ++i) {
            float v = value(rng);
            // About one entry in sixteen becomes NaN, an infinity or negative zero. The rest lie
            // between -0.2 and 1.2, which leaves the valid range at either end.
            switch (rng() % 64) {
            case 0: v = std::numeric_limits<float>::quiet_NaN(); break;
            case 1: v = std::numeric_limits<float>::infinity(); break;
            case 2: v = -std::numeric_limits<float>::infinity(); break;
            case 3: v = -0.0f; break;
            default: break;
            }
            p->tables[k][i] = v;
        }
    }
    return p;
}

// A payload that reads like a look's: increasing tables, a mild matrix scaled to 16-bit codes.
std::unique_ptr<IPPointers> LookPayload(bool halfCodes) {
    auto p = RampPayload(true, halfCodes);
    // Each row adds up to 1, so a grey input stays grey: 1.6 - 0.4 - 0.2 = 1.0.
    const float m[12] = {1.6f, -0.4f, -0.2f, 0.0f, -0.3f, 1.5f, -0.2f, 0.0f, -0.1f, -0.5f, 1.6f, 0.0f};
    for (int k = 0; k < 12; ++k) p->matrix[k] = m[k] * 65535.0f;
    for (int k = 0; k < 3; ++k) {
        p->clipLevels[k] = 0.8f;
        // The inverse of the level 0.8.
        p->clipInverses[k] = 1.25f;
    }
    if (!halfCodes) {
        // Power curves with exponents 0.45, 0.50 and 0.55: rising like a real output curve, yet
        // different for each channel.
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < kSoftwareTableEntries; ++i)
                p->tables[k][i] = std::pow(float(i) / 65535.0f, 0.45f + 0.05f * float(k));
    }
    return p;
}

struct Image {
    std::int32_t W, H;
    std::vector<std::uint16_t> G, Rd, Bd;
};

// Planes of random codes, with runs of the extremes 0 and 65535 and of a smooth ramp.
Image MakeImage(std::int32_t W, std::int32_t H, std::mt19937& rng) {
    Image im{W, H, {}, {}, {}};
    const std::size_t n = std::size_t(W) * std::size_t(H);
    for (auto* plane : {&im.G, &im.Rd, &im.Bd}) {
        plane->resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            // The first term is the same for seven samples in a row and the random term adds 0 to
            // 2, so neighbours choose among three kinds. Samples 0 to 6 take 0, 65535 or the ramp;
            // samples 21 to 27 take random codes or 0. Abrupt changes thus fall inside what a
            // vector version handles at once.
            switch ((i / 7 + rng() % 3) % 5) {
            case 0: (*plane)[i] = 0; break;
            case 1: (*plane)[i] = 65535; break;
            // At the widest image used, 4096 columns, the ramp ends at 20000 + 4095 * 7 = 48665
            // and stays within 16 bits.
            case 2: (*plane)[i] = std::uint16_t(20000 + (i % std::size_t(W)) * 7); break;
            default: (*plane)[i] = std::uint16_t(rng()); break;
            }
        }
    }
    return im;
}

std::size_t Bytes(PixelType type, std::int32_t W, std::int32_t H, std::int32_t pad) {
    const std::size_t L = std::size_t(W + pad);
    // The extra 64 bytes hold the sentinel and are compared too, so writes past the end are seen.
    return BufferBytes(type, std::size_t(W), std::size_t(H), L) + 64;
}

struct Output {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> planes;
};

// The target points into im and run, so both must outlive it. Calling this again for the same run
// refills its buffers and discards the earlier output.
PackTarget Target(PixelType type, Image& im, const IPPointers& payload, std::int32_t pad, bool key, float drx,
                  Output& run) {
    PackTarget t = PlanesTarget(type, im.W, im.H, pad, im.G.data(), im.Rd.data(), im.Bd.data(), payload, drx, key);
    run.bytes.assign(Bytes(type, im.W, im.H, pad), kSentinel);
    t.out = run.bytes.data();
    // The planar type writes to planes of its own. The byte buffer is still supplied and compared,
    // so it has to stay as filled.
    if (type == PixelTypeRGBDegasPlanar) {
        const std::size_t planeSize = std::size_t(im.W + pad) * std::size_t(im.H);
        run.planes.assign(3 * planeSize, 0xA5A5);
        for (int k = 0; k < 3; ++k) t.planes[k] = run.planes.data() + std::size_t(k) * planeSize;
    }
    return t;
}

// Stops at the first difference and names its position. The loops follow the sizes in want; got
// has the same ones because Target sized both for one type and shape.
testing::AssertionResult SameRun(const Output& want, const Output& got) {
    for (std::size_t i = 0; i < want.bytes.size(); ++i) {
        if (want.bytes[i] != got.bytes[i]) {
            return testing::AssertionFailure()
                   << "byte " << i << ": reference " << int(want.bytes[i]) << ", got " << int(got.bytes[i]);
        }
    }
    for (std::size_t i = 0; i < want.planes.size(); ++i) {
        if (want.planes[i] != got.planes[i]) {
            return testing::AssertionFailure()
                   << "plane sample " << i << ": reference " << want.planes[i] << ", got " << got.planes[i];
        }
    }
    return testing::AssertionSuccess();
}

struct Shape {
    std::int32_t W, H, pad;
};
// Widths either side of the packers' runs of 256 and of every vector width, odd and even, with padding.
constexpr Shape kShapes[] = {{1, 3, 0},  {2, 2, 1},  {3, 4, 0},   {7, 2, 3},   {16, 3, 0},  {17, 2, 1},
                             {33, 3, 0}, {64, 2, 2}, {255, 2, 0}, {256, 2, 1}, {257, 3, 0}, {513, 2, 5}};

TEST(PackersExact, EveryByteMatchesTheReference) {
    std::mt19937 rng(505);
    for (bool halfCodes : {false, true}) {
        const std::unique_ptr<IPPointers> payloads[] = {LookPayload(halfCodes), HostilePayload(rng, halfCodes)};
        for (PixelType type : kAllPixelTypes) {
            // Half-float tables hold codes and the others hold floats, so a type runs only in the
            // pass whose payloads have its form.
            if ((type == PixelTypeRGBHalfFloatInterleaved) != halfCodes) continue;
            for (size_t pi = 0; pi < 2; ++pi) {
                for (bool key : {true, false}) {
                    // The packers also run from the payload's tables scaled for the type (none for 9 and 15).
                    std::vector<std::uint8_t> storage(kScaledTableBytes);
                    pixel::ScaledTables scaled;
                    const bool hasScaled = MakeScaledTables(type, key, payloads[pi].get(), storage.data(), scaled);
                    // States which types have scaled tables, so a type that silently lost them
                    // could not pass by running the ordinary way twice.
                    EXPECT_EQ(hasScaled, type != PixelTypeBGRDegasFloatFlipped && !halfCodes);
                    for (float drx : {0.0f, 0.7f}) {
                        for (const Shape& shape : kShapes) {
                            SCOPED_TRACE(testing::Message()
                                         << "type " << int(type) << ", payload " << pi << ", key " << key << ", drx "
                                         << drx << ", " << shape.W << " x " << shape.H << " pad " << shape.pad);
                            Image im = MakeImage(shape.W, shape.H, rng);
                            Output want, got, fromScaled, byColumns;
                            const PackTarget wantTarget = Target(type, im, *payloads[pi], shape.pad, key, drx, want);
                            const PackTarget gotTarget = Target(type, im, *payloads[pi], shape.pad, key, drx, got);
                            PackTarget scaledTarget = Target(type, im, *payloads[pi], shape.pad, key, drx, fromScaled);
                            // Null means the payload's own tables are used, so for types without
                            // scaled tables this repeats the plain run over the whole image at
                            // once.
                            scaledTarget.scaled = hasScaled ? &scaled : nullptr;
                            reference::Pack(wantTarget, 0, im.H);
                            // Bands: one row each, bottom up, and one reaching past both ends.
                            for (std::int32_t r = im.H - 1; r >= 1; --r) PackBand(gotTarget, r, r + 1);
                            // Completes the image with row 0. The rows from -4 to -1 do not exist
                            // and must be skipped, not written before the buffer.
                            PackBand(gotTarget, -4, 1);
                            ASSERT_TRUE(SameRun(want, got));
                            PackBand(scaledTarget, 0, im.H);
                            ASSERT_TRUE(SameRun(want, fromScaled)) << "from scaled tables";
                            // Rows cut into two ranges of columns, right one first.
                            PackTarget columnTarget = Target(type, im, *payloads[pi], shape.pad, key, drx, byColumns);
                            // Where there are scaled tables, the column ranges run from them as
                            // well.
                            columnTarget.scaled = scaledTarget.scaled;
                            // Drawn over the full range, ends included, so a cut may fall at an
                            // odd column or within a vector. At a cut of 0 the first call covers
                            // whole rows and the second is left out.
                            const std::int32_t cut = std::uniform_int_distribution<std::int32_t>(0, im.W)(rng);
                            columnTarget.column0 = cut;
                            PackBand(columnTarget, 0, im.H);
                            columnTarget.column0 = 0;
                            columnTarget.column1 = cut;
                            if (cut > 1) PackBand(columnTarget, 0, im.H);
                            ASSERT_TRUE(SameRun(want, byColumns)) << "columns cut at " << cut;
                        }
                    }
                }
            }
        }
    }
}

// Bands packed from planes that hold only the band's rows (planeRow0), as the processors' row windows do: every
// type, both precisions, odd widths and padding, windows of one to three rows.
TEST(PackersExact, RowWindowsMatchTheReference) {
    std::mt19937 rng(707);
    for (PixelType type : kAllPixelTypes) {
        const bool halfCodes = type == PixelTypeRGBHalfFloatInterleaved;
        const auto payload = LookPayload(halfCodes);
        for (bool key : {true, false}) {
            for (const Shape& shape : kShapes) {
                SCOPED_TRACE(testing::Message()
                             << "type " << int(type) << ", key " << key << ", " << shape.W << " x 7 pad " << shape.pad);
                Image im = MakeImage(shape.W, 7, rng);
                Output want, got;
                // The reference reads the full planes, while the tested target gets new plane
                // pointers for each window.
                const PackTarget wantTarget = Target(type, im, *payload, shape.pad, key, 0.7f, want);
                PackTarget gotTarget = Target(type, im, *payload, shape.pad, key, 0.7f, got);
                reference::Pack(wantTarget, 0, im.H);
                const std::size_t W = std::size_t(shape.W);
                // The window height goes 1, 2, 3 and around again, which cuts the seven rows into
                // 0-1, 1-3, 3-6 and 6-7, ends exclusive. The step adds the old height before it
                // picks the next one.
                for (std::int32_t r0 = 0, rows = 1; r0 < im.H; r0 += rows, rows = rows % 3 + 1) {
                    const std::int32_t r1 = std::min(r0 + rows, im.H);
                    // Copies exactly the rows asked for, so reading a row outside the window
                    // leaves the vector's memory.
                    const auto window = [&](const std::vector<std::uint16_t>& plane) {
                        return std::vector<std::uint16_t>(plane.begin() + std::ptrdiff_t(std::size_t(r0) * W),
                                                          plane.begin() + std::ptrdiff_t(std::size_t(r1) * W));
                    };
                    std::vector<std::uint16_t> rd = window(im.Rd), g = window(im.G), bd = window(im.Bd);
                    // These pointers hold for this pass of the loop alone; the vectors behind them
                    // are gone once it ends.
                    gotTarget.Rd = rd.data();
                    gotTarget.G = g.data();
                    gotTarget.Bd = bd.data();
                    // Tells the packer which image row the planes start at. The output is still
                    // placed by image row, so windows of different heights land in their own part
                    // of the buffer.
                    gotTarget.planeRow0 = r0;
                    // The first window also asks for rows before the image.
                    PackBand(gotTarget, r0 == 0 ? -2 : r0, r1);
                }
                ASSERT_TRUE(SameRun(want, got));
            }
        }
    }
}

// The blur and the unsharp mask of the Sharpen twins, for every amount and threshold regime (no threshold, a
// threshold, amounts whose products leave 32 bits), widths on both sides of the vector widths, in bands, and
// in windows of rows with the columns cut in two.
TEST(PackersExact, BlurAndSharpenMatchTheReference) {
    std::mt19937 rng(808);
    float gaussian[5][5], uneven[5][5];
    TzD25x5GaussianKernel(gaussian, 0.6f);
    // Random weights follow no symmetry, so exchanging rows and columns shows. Their sum is not 1
    // and will usually be well above it, which pushes blurred values past 65535.
    for (auto& row : uneven)
        for (float& v : row) v = std::uniform_real_distribution<float>(0.0f, 0.3f)(rng);
    // 32767 and 32768 lie on either side of the signed 16-bit limit. With 100000, a difference of
    // 65535 gives 6553500000, which no longer fits in 32 bits.
    const std::int32_t amounts[] = {0, 1, 3, 5, -3, 32767, 32768, 100000, INT32_MAX};
    const float thresholds[] = {0.0f, 1.0f, 0.01f, 300.0f, -1.0f};
    int round = 0;
    for (const Shape& shape : kShapes) {
        // Replaces the height in the shape. With one or two rows all pixels are on the edge and
        // are copied; with three, just the middle row is filtered.
        for (std::int32_t H : {1, 2, 3, 7}) {
            const std::int32_t W = shape.W;
            Image im = MakeImage(W, H, rng);
            const float(*k)[5] = round % 2 ? uneven : gaussian;
            // Both planes start with the same fill, and the comparison takes in the border, so the
            // two versions must treat the border alike as well.
            std::vector<std::uint16_t> wantU(std::size_t(W + 8) * std::size_t(H + 8), 0x5A5A), gotU(wantU);
            reference::BlurGreenRows(W, H, k, im.G.data(), wantU.data(), 0, H);
            // One row at a time from the bottom up: a row must not depend on whether its
            // neighbours were blurred before it.
            for (std::int32_t r = H - 1; r >= 0; --r) TzD2BlurGreenRows(W, H, k, im.G.data(), gotU.data(), r, r + 1);
            SCOPED_TRACE(testing::Message() << W << " x " << H);
            ASSERT_EQ(wantU, gotU);
            // The amount changes each round and the threshold each third round, so the 9 * 5 = 45
            // pairs all come up within 45 rounds. The 12 shapes and 4 heights give 48; dropping
            // one shape would leave 44 and lose a pair.
            const std::int32_t amount = amounts[size_t(round) % std::size(amounts)];
            const float threshold = thresholds[size_t(round / 3) % std::size(thresholds)];
            ++round;
            SCOPED_TRACE(testing::Message() << "amount " << amount << " threshold " << threshold);
            std::vector<std::uint16_t> wantG = im.G, gotG = im.G;
            reference::SharpenGreen(W, H, amount, threshold, wantG.data(), wantU.data(), 0, H);
            // Two bands that meet at row 1 and reach beyond the image at both ends. The parts
            // outside must be ignored; with a height of 1 the second band is empty.
            TzD2SharpenGreen(W, H, amount, threshold, gotG.data(), gotU.data(), -2, 1);
            TzD2SharpenGreen(W, H, amount, threshold, gotG.data(), gotU.data(), 1, H + 3);
            ASSERT_EQ(wantG, gotG);

            // The same from windows of rows, a row at a time, the columns cut in two: G's rows y - 2 .. y + 2
            // (clamped) copied out, U and the sharpened G in windows of one row.
            const std::int32_t cut = std::uniform_int_distribution<std::int32_t>(0, W)(rng);
            for (std::int32_t y = 0; y < H; ++y) {
                // For H = 7, row 0 gets rows 0 to 2 and row 3 gets rows 1 to 5. Fewer rows near
                // the edge are enough, because the blur clamps at the image border and not at the
                // window's.
                const std::int32_t g0 = std::max(y - 2, 0), g1 = std::min(y + 3, H);
                std::vector<std::uint16_t> window(im.G.begin() + std::ptrdiff_t(g0) * W,
                                                  im.G.begin() + std::ptrdiff_t(g1) * W);
                // A single bordered row with the same fill as wantU, so the whole row can be
                // compared, border included.
                std::vector<std::uint16_t> u(std::size_t(W + 8), 0x5A5A);
                // Column 0 .. 0 means the whole row: a cut at 0 runs the row once.
                const std::vector<std::pair<std::int32_t, std::int32_t>> pieces =
                    cut == 0 ? std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 0}}
                             : std::vector<std::pair<std::int32_t, std::int32_t>>{{cut, 0}, {0, cut}};
                for (const auto& [c0, c1] : pieces) {
                    // The two values after the row range name the image row where the source
                    // window and the blurred plane begin. An end column of 0 stands for the image
                    // width, so {cut, 0} is the right part.
                    TzD2BlurGreenRows(W, H, k, window.data(), u.data(), y, y + 1, g0, y, c0, c1);
                }
                ASSERT_TRUE(std::equal(u.begin(), u.end(), wantU.begin() + std::ptrdiff_t(y + 4) * (W + 8)))
                    << "blurred row " << y << " from a window, columns cut at " << cut;
                // Taken from the untouched source, not from a sharpened row, so each row is
                // sharpened once.
                std::vector<std::uint16_t> row(window.begin() + std::ptrdiff_t(y - g0) * W,
                                               window.begin() + std::ptrdiff_t(y - g0 + 1) * W);
                for (const auto& [c0, c1] : pieces) {
                    // Source and blurred plane both hold just this row, hence y twice.
                    TzD2SharpenGreen(W, H, amount, threshold, row.data(), u.data(), y, y + 1, y, y, c0, c1);
                }
                ASSERT_TRUE(std::equal(row.begin(), row.end(), wantG.begin() + std::ptrdiff_t(y) * W))
                    << "sharpened row " << y << " in a window, columns cut at " << cut;
            }
        }
    }
    // Differences right at the threshold (255 for 1.0), either side of it and of zero.
    Image im = MakeImage(67, 3, rng);
    std::vector<std::uint16_t> U(std::size_t(67 + 8) * (3 + 8));
    // The differences wanted between green and blur: 255 must stay unsharpened and 256 must
    // change, with the same on the negative side.
    const int offsets[] = {-256, -255, -254, -1, 0, 1, 254, 255, 256};
    for (std::int32_t y = 0; y < 3; ++y) {
        for (std::int32_t x = 0; x < 67; ++x) {
            // Green minus offset gives a blur that lies exactly that far away, except where the
            // clamp cuts it at 0 or 65535. Since (x + y) % 9 picks the offset, each one passes
            // through changing positions along the rows.
            const int g = im.G[std::size_t(y) * 67 + std::size_t(x)];
            U[std::size_t(y + 4) * 75 + std::size_t(x + 4)] =
                std::uint16_t(std::clamp(g - offsets[(x + y) % 9], 0, 65535));
        }
    }
    // 40000 lies above the signed 16-bit range, so the threshold is also tried with an amount too
    // large for 16-bit multiplication.
    for (std::int32_t amount : {1, 5, 40000}) {
        std::vector<std::uint16_t> wantG = im.G, gotG = im.G;
        reference::SharpenGreen(67, 3, amount, 1.0f, wantG.data(), U.data(), 0, 3);
        TzD2SharpenGreen(67, 3, amount, 1.0f, gotG.data(), U.data(), 0, 3);
        ASSERT_EQ(wantG, gotG) << "amount " << amount;
    }
}

// Frame-width rows of every type with the look's payload: the widths the processors pack.
TEST(PackersExact, FrameWidthRowsMatchTheReference) {
    std::mt19937 rng(606);
    for (PixelType type : kAllPixelTypes) {
        const bool halfCodes = type == PixelTypeRGBHalfFloatInterleaved;
        const auto payload = LookPayload(halfCodes);
        for (bool key : {true, false}) {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << ", key " << key);
            // 4096 columns make sixteen full runs of 256 with nothing left over, a case the
            // smaller shapes do not reach.
            Image im = MakeImage(4096, 3, rng);
            Output want, got;
            const PackTarget wantTarget = Target(type, im, *payload, 0, key, 0.0f, want);
            const PackTarget gotTarget = Target(type, im, *payload, 0, key, 0.0f, got);
            reference::Pack(wantTarget, 0, im.H);
            // One call for the whole image, without padding, highlight reconstruction or scaled
            // tables.
            PackBand(gotTarget, 0, im.H);
            ASSERT_TRUE(SameRun(want, got));
        }
    }
}

}  // namespace exact

}  // namespace

}  // namespace DUROVAV
