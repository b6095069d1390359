// Table and simple HDRx blends and their six output packings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "color/HDRxBlend.h"
#include "color/HalfFloat.h"

namespace DUROVAV {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fill byte for output buffers; a byte that still holds it counts as not written.
constexpr std::uint8_t kSentinel = 0xA5;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

int BytesPerPixel(BlendOutput output) {
    switch (output) {
    case BlendRGBHalfFloat:
    case BlendRGB16: return 6;
    case BlendBGR8: return 3;
    default: return 4;
    }
}

std::size_t OutputBytes(BlendOutput output, int pixels) {
    // The paired packings write whole pairs only.
    if (output == Blend12Bit) {
        // Integer division drops an odd last pixel: 5 pixels give 2 pairs, so 18 bytes here and 12
        // for BGR8.
        return static_cast<std::size_t>(pixels / 2) * 9;
    }
    if (output == BlendBGR8) {
        return static_cast<std::size_t>(pixels / 2) * 6;
    }
    return static_cast<std::size_t>(pixels) * BytesPerPixel(output);
}

// Packs per-pixel channel values (already at the packing's depth) as the layout table describes.
Bytes Pack(BlendOutput output, const std::vector<std::uint32_t>& rgb) {
    const int pixels = static_cast<int>(rgb.size() / 3);
    Bytes out;
    auto u16 = [&](std::uint32_t v) {
        const std::uint16_t w = static_cast<std::uint16_t>(v);
        std::uint8_t b[2];
        // Copying the bytes keeps the machine's own byte order, the same as a blend that stores
        // whole 16-bit values.
        std::memcpy(b, &w, 2);
        out.push_back(b[0]);
        out.push_back(b[1]);
    };
    // Two 12-bit values go into three bytes, high bits first: 0xABC and 0x123 become AB C1 23.
    auto twelve = [&](std::uint32_t first, std::uint32_t second) {
        out.push_back(static_cast<std::uint8_t>(first >> 4));
        out.push_back(static_cast<std::uint8_t>(((first & 15) << 4) | (second >> 8)));
        out.push_back(static_cast<std::uint8_t>(second & 255));
    };
    for (int i = 0; i < pixels; ++i) {
        const std::uint32_t r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        switch (output) {
        case BlendRGBHalfFloat:
        case BlendRGB16: u16(r), u16(g), u16(b); break;
        case BlendBGR8:
            // Keeps a pixel only if it has a partner: one follows it, or it is the second of its
            // pair. Of five pixels, index 4 fails both conditions and is dropped.
            if (i + 1 < pixels || i % 2 == 1) {
                out.insert(out.end(), {std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)});
            }
            break;
        case BlendBGRA8: out.insert(out.end(), {std::uint8_t(b), std::uint8_t(g), std::uint8_t(r), 255}); break;
        case BlendDPX10: {
            // The ten-bit fields start at bits 22, 12 and 2, and the two lowest bits stay 0. The
            // word is then written with its highest byte first, whatever the machine's byte order.
            const std::uint32_t word = r * (1u << 22) + g * (1u << 12) + b * (1u << 2);
            out.insert(out.end(), {std::uint8_t(word >> 24), std::uint8_t(word >> 16), std::uint8_t(word >> 8),
                                   std::uint8_t(word)});
            break;
        }
        case Blend12Bit:
            // A pair is written when its second pixel is reached, with the first one read back
            // from three values earlier, so an odd last pixel produces nothing.
            if (i % 2 == 1) {
                const std::uint32_t r0 = rgb[3 * i - 3], g0 = rgb[3 * i - 2], b0 = rgb[3 * i - 1];
                twelve(b0, g0);
                twelve(r0, b);
                twelve(g, r);
            }
            break;
        }
    }
    return out;
}

// Synthetic tables: identity blend curve and blend table, so the blended code of (a, x) is code(a + x); a
// highlight table and colour tables that flip bits, and an identity 16-bit table, so every stage shows.
struct Tables {
    std::vector<float> curve = std::vector<float>(kFLUTEntries);
    std::vector<std::uint16_t> blend = std::vector<std::uint16_t>(kFLUTEntries);
    std::vector<std::uint16_t> highlight = std::vector<std::uint16_t>(kFLUTEntries);
    std::vector<std::uint16_t> to16 = std::vector<std::uint16_t>(kFLUTEntries);
    std::vector<std::uint16_t> colour[3];

    Tables() {
        FLUTInitialize(curve.data());
        FLUTInitializeHalf(blend.data());
        FLUTInitializeHalf(to16.data());
        for (auto& c : colour) {
            c.resize(kFLUTEntries);
        }
        for (std::int32_t v = 0; v < kFLUTEntries; ++v) {
            // The masks differ from each other, so a skipped highlight stage or two swapped colour
            // tables change the result. Red keeps the identity, which lets a test pass that table
            // for all channels to see the codes unchanged.
            highlight[v] = static_cast<std::uint16_t>(v ^ 0x0F0F);
            colour[0][v] = static_cast<std::uint16_t>(v);
            colour[1][v] = static_cast<std::uint16_t>(v ^ 0x00FF);
            colour[2][v] = static_cast<std::uint16_t>(v ^ 0xFF00);
        }
    }

    // Reference for one channel of the table blend. The two curve responses are added as floats,
    // and the sum is narrowed to a half code that indexes the blend table; highlight, colour and
    // 16-bit tables follow. With a = 0x3C00, x = 0, k = 1 and the highlight on, 0x3C00 becomes
    // 0x330F, then 0x33F0.
    std::uint16_t Channel(std::uint16_t a, std::uint16_t x, int k, bool highlighted) const {
        std::uint16_t v = blend[FloatToHalf(curve[a] + curve[x])];
        if (highlighted) {
            v = highlight[v];
        }
        return to16[colour[k][v]];
    }
};

// Runs one of the two blends on a single row and returns the whole buffer, including the part that
// should be untouched. `tables` may stay null only for the simple blend, since the table blend
// dereferences it.
Bytes Blend(bool table, BlendOutput output, const std::vector<std::uint16_t>& A, const std::vector<std::uint16_t>& X,
            float bias, const Tables* tables = nullptr) {
    const int pixels = static_cast<int>(A.size() / 3);
    // Six bytes per pixel is the largest packing, so the eight extra values leave at least 16
    // guard bytes behind any output.
    std::vector<std::uint16_t> out(A.size() + 8);
    std::memset(out.data(), kSentinel, out.size() * 2);
    if (table) {
        const Tables& t = *tables;
        HDRxBlend(out.data(), A.data(), X.data(), pixels, 1, output, bias, t.curve.data(), t.blend.data(),
                  t.highlight.data(), t.to16.data(), t.colour[0].data(), t.colour[1].data(), t.colour[2].data());
    } else {
        HDRxSimpleBlend(out.data(), A.data(), X.data(), pixels, 1, output, bias);
    }
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(out.data());
    return Bytes(p, p + out.size() * 2);
}

// The written part must equal `expected` and everything after it must be untouched.
void ExpectWritten(const Bytes& got, const Bytes& expected, const char* what) {
    // Stops before the loop below could index past the end of a buffer that is too short.
    ASSERT_GE(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i], expected[i]) << what << " byte " << i;
    }
    for (std::size_t i = expected.size(); i < got.size(); ++i) {
        EXPECT_EQ(got[i], kSentinel) << what << " byte " << i << " written past the output";
    }
}

const BlendOutput kAllOutputs[] = {BlendRGBHalfFloat, BlendRGB16, BlendBGR8, BlendBGRA8, BlendDPX10, Blend12Bit};

// Five pixels (an odd count) of distinct finite positive half codes.
const std::vector<std::uint16_t> kCodes = {0x1234, 0x2345, 0x3456, 0x0456, 0x5678, 0x6789, 0x789A, 0x3C00,
                                           0x0001, 0x7BFF, 0x4000, 0x2000, 0x1000, 0x0800, 0x3800};

TEST(HDRxBlendTest, TablePackingsAndStages) {
    const Tables t;
    // Code 0 has a response of 0 in the identity curve, so the sum is A's own value and the
    // blended code is A's code. What differs in the output then comes from the later stages.
    const std::vector<std::uint16_t> zero(kCodes.size(), 0);
    for (BlendOutput output : kAllOutputs) {
        for (float bias : {1.0f, 5.0f, 0.999f, 0.0f, -1.0f, kNaN}) {
            // Written as a negated comparison so that NaN, for which >= is false, counts as
            // highlighted. 0.999 is highlighted too; 1 and 5 are not.
            const bool highlighted = !(bias >= 1.0f);
            std::vector<std::uint32_t> expected;
            for (std::size_t i = 0; i < kCodes.size(); ++i) {
                const int k = static_cast<int>(i % 3);
                if (output == BlendRGBHalfFloat) {
                    // Half-float output takes the code straight from the blend table, so neither
                    // the bias nor the highlight, colour and 16-bit tables show in it.
                    expected.push_back(t.blend[FloatToHalf(t.curve[kCodes[i]] + t.curve[0])]);
                    continue;
                }
                const std::uint32_t y = t.Channel(kCodes[i], 0, k, highlighted);
                // Each packing keeps the top bits of the 16-bit value: 16, 10, 12 or 8 of them.
                // 0xABCD >> 4 gives 0xABC for the 12-bit one.
                const int shift = output == BlendRGB16 ? 0 : output == BlendDPX10 ? 6 : output == Blend12Bit ? 4 : 8;
                expected.push_back(y >> shift);
            }
            const Bytes got = Blend(true, output, kCodes, zero, bias, &t);
            ExpectWritten(got, Pack(output, expected), "table blend");
        }
    }
}

TEST(HDRxBlendTest, TableBlendSumsTheTwoTracks) {
    const Tables t;
    const std::vector<std::uint16_t> A = {0x3C00, 0x3800, 0x0000};  // 1, 0.5, 0
    const std::vector<std::uint16_t> X = {0x3800, 0x3800, 0x3400};  // 0.5, 0.5, 0.25
    // The sums are exact in half precision, so the codes can be compared without a tolerance.
    const Bytes got = Blend(true, BlendRGBHalfFloat, A, X, 0.0f, &t);
    std::uint16_t v[3];
    std::memcpy(v, got.data(), 6);
    EXPECT_EQ(v[0], 0x3E00);  // 1.5
    EXPECT_EQ(v[1], 0x3C00);  // 1
    EXPECT_EQ(v[2], 0x3400);  // 0.25
}

TEST(HDRxBlendTest, HalfFloatOutputReadsOnlyTheBlendTables) {
    // The tables of a linear half-float payload: the others were never built.
    const Tables t;
    std::vector<std::uint16_t> out(6, 0);
    const std::vector<std::uint16_t> A = {0x3C00, 0x3800, 0x0000, 0x1000, 0x2000, 0x3000};
    const std::vector<std::uint16_t> X(6, 0);
    // Null stands in for the five tables that this output must not touch; reading one would
    // dereference null.
    HDRxBlend(out.data(), A.data(), X.data(), 2, 1, BlendRGBHalfFloat, 0.0f, t.curve.data(), t.blend.data(), nullptr,
              nullptr, nullptr, nullptr, nullptr);
    // With identity tables and a zero second track the blend has to return A bit for bit.
    EXPECT_EQ(out, A);
    // At a bias of 1 the highlight table is not read either.
    HDRxBlend(out.data(), A.data(), X.data(), 2, 1, BlendRGB16, 1.0f, t.curve.data(), t.blend.data(), nullptr,
              t.to16.data(), t.colour[0].data(), t.colour[1].data(), t.colour[2].data());
    EXPECT_EQ(out[0], t.Channel(A[0], 0, 0, false));
}

TEST(HDRxBlendTest, SimpleBlendFollowsTheBias) {
    const std::vector<std::uint16_t> A = {65535, 40000, 1000};
    const std::vector<std::uint16_t> X = {0, 20000, 3000};
    struct Case {
        float bias;
        std::uint32_t r, g, b;
    };
    // The bias moves linearly from X at -1 to A at 1. Green shows it: 20000 at -1, 40000 at 1 and
    // their average 30000 at 0, each listed one lower.
    const Case cases[] = {
        {1.0f, 65534, 39999, 999},   // A (the 1/65535 factor is rounded below the exact value)
        {3.0f, 65534, 39999, 999},   // clamped to 1
        {-1.0f, 0, 19999, 2999},     // X
        {-3.0f, 0, 19999, 2999},     // clamped to -1
        {kNaN, 0, 19999, 2999},      // NaN counts as -1
        {0.0f, 32767, 29999, 1999},  // the average
    };
    for (const Case& c : cases) {
        const Bytes got = Blend(false, BlendRGB16, A, X, c.bias);
        std::uint16_t v[3];
        std::memcpy(v, got.data(), 6);
        // The tolerance of 1 accepts both the exact value and the one below it, so the test does
        // not depend on how the factor is rounded.
        EXPECT_NEAR(v[0], c.r, 1) << c.bias;
        EXPECT_NEAR(v[1], c.g, 1) << c.bias;
        EXPECT_NEAR(v[2], c.b, 1) << c.bias;
    }
    // The exact case of the average of full scale and zero.
    const Bytes half = Blend(false, BlendRGB16, {65535, 65535, 65535}, {0, 0, 0}, 0.0f);
    std::uint16_t v;
    std::memcpy(&v, half.data(), 2);
    // 65535 / 2 is 32767.5, and truncation leaves 32767; rounding up would give 32768.
    EXPECT_EQ(v, 32767);
}

TEST(HDRxBlendTest, SimpleBlendPackings) {
    // Fifteen values are five pixels, an odd count, so the paired packings also have a last pixel
    // to leave out.
    const std::vector<std::uint16_t> full(15, 65535);
    const std::vector<std::uint16_t> zero(15, 0);
    struct Case {
        BlendOutput output;
        std::uint32_t value;  // every channel
    };
    // Full scale in every packing; bias 1 selects A.
    for (const Case& c : {Case{BlendRGB16, 65535}, Case{BlendBGR8, 255}, Case{BlendBGRA8, 255}, Case{BlendDPX10, 1023},
                          Case{Blend12Bit, 4095}}) {
        // A = X = 65535 at bias 0 as well as A alone at bias 1.
        for (float bias : {0.0f, 1.0f}) {
            // At bias 1 the second track is zero, so any share of X that leaked in would pull the
            // result below full scale. At bias 0 both tracks must be full for the average to be
            // full.
            const std::vector<std::uint16_t>& X = bias == 0.0f ? full : zero;
            const Bytes got = Blend(false, c.output, full, X, bias);
            const std::vector<std::uint32_t> expected(15, c.value);
            ExpectWritten(got, Pack(c.output, expected), "full scale");
        }
    }
    // Half floats: 1 and 0.5 average to 0.75.
    const Bytes got = Blend(false, BlendRGBHalfFloat, {0x3C00, 0x3C00, 0x3800}, {0x3800, 0x3C00, 0x3800}, 0.0f);
    std::uint16_t v[3];
    std::memcpy(v, got.data(), 6);
    EXPECT_EQ(v[0], 0x3A00);
    EXPECT_EQ(v[1], 0x3C00);
    EXPECT_EQ(v[2], 0x3800);
}

// Compares with literal bytes, so that a mistake shared by Pack and the blends cannot hide. The
// first two layouts are pinned on the blend itself; for the 12-bit one the blend is matched to
// Pack, and Pack to literals.
TEST(HDRxBlendTest, NamedByteLayouts) {
    // DPX: R = 1023, G = 0, B = 0 is FF C0 00 00.
    Bytes got = Blend(false, BlendDPX10, {65535, 0, 0}, {65535, 0, 0}, 1.0f);
    ExpectWritten(got, Bytes{0xFF, 0xC0, 0x00, 0x00}, "DPX");
    // BGRA: blue first, then 255.
    got = Blend(false, BlendBGRA8, {0, 32897, 65535}, {0, 32897, 65535}, 1.0f);
    ExpectWritten(got, Bytes{255, 128, 0, 255}, "BGRA");
    // 12-bit: B0 G0 | R0 B1 | G1 R1, two values in three bytes.
    const std::vector<std::uint16_t> A = {0xABC0, 0x1230, 0xFFF0, 0x0000, 0x8000, 0x00F0};
    std::vector<std::uint16_t> out(6, 0);
    const Tables t;
    // The highlight table can be null because the bias is 1. Red's identity table serves all three
    // channels, so no bits are flipped on the way to the packing.
    HDRxBlend(out.data(), A.data(), std::vector<std::uint16_t>(6, 0).data(), 2, 1, Blend12Bit, 1.0f, t.curve.data(),
              t.blend.data(), nullptr, t.to16.data(), t.colour[0].data(), t.colour[0].data(), t.colour[0].data());
    // The blend's packing of its 16-bit values follows the layout, which is pinned on literal values below.
    std::vector<std::uint32_t> y;
    for (int i = 0; i < 6; ++i) {
        // The expected values go through Channel instead of being A[i] >> 4, because the blend
        // passes through floats: 0x8000 is -0, and -0 + 0 gives code 0x0000, while 0xFFF0 is a NaN
        // whose payload need not survive.
        y.push_back(t.Channel(A[i], 0, 0, false) >> 4);
    }
    const Bytes expected = Pack(Blend12Bit, y);
    // Two pixels fill 9 of the 12 bytes in the buffer; the remaining three are not part of the
    // layout.
    EXPECT_EQ(Bytes(reinterpret_cast<std::uint8_t*>(out.data()), reinterpret_cast<std::uint8_t*>(out.data()) + 9),
              expected);
    // B0 = 0xFFF and G0 = 0x123 give FF F1 23, R0 = 0xABC and B1 = 0x00F give AB C0 0F, G1 = 0x800
    // and R1 = 0 give 80 00 00.
    EXPECT_EQ(Pack(Blend12Bit, {0xABC, 0x123, 0xFFF, 0x000, 0x800, 0x00F}),
              (Bytes{0xFF, 0xF1, 0x23, 0xAB, 0xC0, 0x0F, 0x80, 0x00, 0x00}));
}

TEST(HDRxBlendTest, PairedPackingsLeaveTheLastOddPixel) {
    const std::vector<std::uint16_t> A = {100, 200, 300, 400, 500, 600, 700, 800, 900};
    for (BlendOutput output : {BlendBGR8, Blend12Bit}) {
        const Bytes got = Blend(false, output, A, A, 0.0f);
        // Three pixels hold one whole pair, which takes 6 bytes as BGR8 and 9 as 12-bit.
        const std::size_t written = output == BlendBGR8 ? 6 : 9;
        for (std::size_t i = written; i < got.size(); ++i) {
            EXPECT_EQ(got[i], kSentinel) << output << " byte " << i;
        }
    }
}

TEST(HDRxBlendTest, InPlaceEqualsSeparateOutput) {
    const Tables t;
    std::vector<std::uint16_t> A;
    std::vector<std::uint16_t> X;
    for (int i = 0; i < 3 * 9; ++i) {
        // The largest codes are 1024 + 977 * 26 = 26426 and 512 + 311 * 26 = 8598, both below
        // 0x7C00, so the inputs stay positive and finite. Nine pixels also leave an odd one.
        A.push_back(static_cast<std::uint16_t>(0x0400 + 977 * i));
        X.push_back(static_cast<std::uint16_t>(0x0200 + 311 * i));
    }
    for (BlendOutput output : kAllOutputs) {
        for (bool table : {true, false}) {
            const Bytes separate = Blend(table, output, A, X, 0.25f, &t);
            // Here A's buffer is input and output at once. No packing needs more than the six
            // bytes a pixel takes in A, so the result fits.
            std::vector<std::uint16_t> inPlace = A;
            if (table) {
                HDRxBlend(inPlace.data(), inPlace.data(), X.data(), 9, 1, output, 0.25f, t.curve.data(), t.blend.data(),
                          t.highlight.data(), t.to16.data(), t.colour[0].data(), t.colour[1].data(),
                          t.colour[2].data());
            } else {
                HDRxSimpleBlend(inPlace.data(), inPlace.data(), X.data(), 9, 1, output, 0.25f);
            }
            // Only the written bytes can be compared: behind them one buffer still holds A and the
            // other the sentinel.
            const std::size_t n = OutputBytes(output, 9);
            EXPECT_EQ(std::memcmp(inPlace.data(), separate.data(), n), 0) << output << " table " << table;
        }
    }
}

TEST(HDRxBlendTest, RowsFollowEachOther) {
    // A 3 x 2 image is the same as a 6 x 1 one.
    const std::vector<std::uint16_t> A = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    std::vector<std::uint16_t> wide(18, 0);
    std::vector<std::uint16_t> tall(18, 0);
    HDRxSimpleBlend(wide.data(), A.data(), A.data(), 6, 1, BlendRGB16, 0.0f);
    // Equal results mean that rows lie directly behind each other, without padding, in the inputs
    // and in the output.
    HDRxSimpleBlend(tall.data(), A.data(), A.data(), 3, 2, BlendRGB16, 0.0f);
    EXPECT_EQ(wide, tall);
}

TEST(HDRxBlendTest, NothingWrittenWithoutPixelsOrImages) {
    const Tables t;
    const std::vector<std::uint16_t> A(12, 1000);
    struct Case {
        const char* name;
        std::int32_t width, height;
        bool nullX, nullA;
    };
    // With both dimensions negative the product is 4, a plausible pixel count, so a check on the
    // product alone would let that case through.
    const Case cases[] = {
        {"width 0", 0, 4, false, false},         {"height 0", 4, 0, false, false},
        {"negative width", -2, 2, false, false}, {"both negative", -2, -2, false, false},
        {"null X", 4, 1, true, false},           {"null A", 4, 1, false, true},
    };
    for (const Case& c : cases) {
        for (BlendOutput output : kAllOutputs) {
            std::vector<std::uint16_t> out(12, 0x5A5A);
            const std::uint16_t* a = c.nullA ? nullptr : A.data();
            const std::uint16_t* x = c.nullX ? nullptr : A.data();
            // Both blends run on the same buffer, so a stray write by either one shows in the loop
            // below.
            HDRxSimpleBlend(out.data(), a, x, c.width, c.height, output, 0.0f);
            HDRxBlend(out.data(), a, x, c.width, c.height, output, 0.0f, t.curve.data(), t.blend.data(),
                      t.highlight.data(), t.to16.data(), t.colour[0].data(), t.colour[1].data(), t.colour[2].data());
            for (std::uint16_t v : out) {
                EXPECT_EQ(v, 0x5A5A) << c.name;
            }
        }
    }
    HDRxSimpleBlend(nullptr, A.data(), A.data(), 4, 1, BlendRGB16, 0.0f);  // no effect, no crash
}

}  // namespace
}  // namespace DUROVAV
