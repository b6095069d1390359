/*
 * Blends two images of equal size, three 16-bit channels per pixel, into one of six packings. Both
 * entry points check the pointers and size, then switch on the packing to choose a PackLoop
 * instantiation. PackLoop owns the reading order and the byte layout, while a channel functor
 * computes each value: TableChannel through the lookup tables, SimpleChannel by weighted average.
 * A functor must return values already reduced to the depth of the packing, because PackLoop
 * shifts and narrows them without clamping.
 */
#include "color/HDRxBlend.h"

#include "color/HalfFloat.h"
#include "color/NumericConvert.h"

namespace DUROVAV {

namespace {

// Pixels of an image, or 0 when it has none (a negative side counts as none).
std::int64_t PixelCount(std::int32_t width, std::int32_t height) {
    if (width < 1 || height < 1) {
        return 0;
    }
    // Widened before multiplying, since a product such as 65536 * 65536 does not fit in 32 bits.
    return static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height);
}

// Largest value of one channel in each packing.
template <int Output>
constexpr std::int32_t kChannelMax = Output == BlendRGB16   ? 65535
                                     : Output == BlendDPX10 ? 1023
                                     : Output == Blend12Bit ? 4095
                                                            : 255;

// Right shift from a 16-bit value to the packing's depth.
template <int Output>
constexpr int kShift = Output == BlendRGB16   ? 0
                       : Output == BlendDPX10 ? 6
                       : Output == Blend12Bit ? 4
                                              : 8;

// Both values must be at most 4095, or the high bits of second would spill into the low nibble of
// first. For example 0xABC and 0xDEF become the bytes AB CD EF.
void PutTwelveBitPair(std::uint8_t* p, std::uint32_t first, std::uint32_t second) {
    p[0] = static_cast<std::uint8_t>(first >> 4);
    p[1] = static_cast<std::uint8_t>(((first & 15u) << 4) | (second >> 8));
    p[2] = static_cast<std::uint8_t>(second & 255u);
}

// Runs ch(a, x, channel) over every pixel and packs the three results. Each packing writes no more bytes per
// pixel than it reads, and a pixel (or pair) is read completely before it is written, so out may alias A.
template <int Output, typename Channel>
void PackLoop(std::uint16_t* out, const std::uint16_t* A, const std::uint16_t* X, std::int64_t count,
              const Channel& ch) {
    // The byte packings write through this view, which starts at the same address as out; their
    // offsets below count bytes, while o counts 16-bit channels.
    std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(out);
    if constexpr (Output == BlendRGBHalfFloat || Output == BlendRGB16) {
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t o = 3 * i;
            const std::uint32_t r = ch(A[o], X[o], 0);
            const std::uint32_t g = ch(A[o + 1], X[o + 1], 1);
            const std::uint32_t b = ch(A[o + 2], X[o + 2], 2);
            out[o] = static_cast<std::uint16_t>(r);
            out[o + 1] = static_cast<std::uint16_t>(g);
            out[o + 2] = static_cast<std::uint16_t>(b);
        }
    } else if constexpr (Output == BlendBGR8) {
        // The integer division drops the last pixel of an odd count. A pair reads 12 bytes and
        // writes 6, so when out is A the write position never passes input that is still to be
        // read.
        for (std::int64_t pair = 0; pair < count / 2; ++pair) {
            const std::int64_t o = 6 * pair;
            std::uint32_t v[6];
            for (int k = 0; k < 6; ++k) {
                // k runs over R0 G0 B0 R1 G1 B1, so k % 3 gives the channel whose colour table
                // applies.
                v[k] = ch(A[o + k], X[o + k], k % 3);
            }
            std::uint8_t* p = bytes + 6 * pair;
            p[0] = static_cast<std::uint8_t>(v[2]);
            p[1] = static_cast<std::uint8_t>(v[1]);
            p[2] = static_cast<std::uint8_t>(v[0]);
            p[3] = static_cast<std::uint8_t>(v[5]);
            p[4] = static_cast<std::uint8_t>(v[4]);
            p[5] = static_cast<std::uint8_t>(v[3]);
        }
    } else if constexpr (Output == BlendBGRA8) {
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t o = 3 * i;
            const std::uint32_t r = ch(A[o], X[o], 0);
            const std::uint32_t g = ch(A[o + 1], X[o + 1], 1);
            const std::uint32_t b = ch(A[o + 2], X[o + 2], 2);
            std::uint8_t* p = bytes + 4 * i;
            p[0] = static_cast<std::uint8_t>(b);
            p[1] = static_cast<std::uint8_t>(g);
            p[2] = static_cast<std::uint8_t>(r);
            p[3] = 255;
        }
    } else if constexpr (Output == BlendDPX10) {
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t o = 3 * i;
            const std::uint32_t r = ch(A[o], X[o], 0);
            const std::uint32_t g = ch(A[o + 1], X[o + 1], 1);
            const std::uint32_t b = ch(A[o + 2], X[o + 2], 2);
            // Three 10-bit fields leave the two lowest bits zero. Pure red, r = 1023, gives
            // 0xFFC00000.
            const std::uint32_t word = (r << 22) | (g << 12) | (b << 2);
            std::uint8_t* p = bytes + 4 * i;
            // Storing byte by byte fixes the order in memory as FF C0 00 00 for that red, whatever
            // the byte order of the host.
            p[0] = static_cast<std::uint8_t>(word >> 24);
            p[1] = static_cast<std::uint8_t>(word >> 16);
            p[2] = static_cast<std::uint8_t>(word >> 8);
            p[3] = static_cast<std::uint8_t>(word);
        }
    } else if constexpr (Output == Blend12Bit) {
        for (std::int64_t pair = 0; pair < count / 2; ++pair) {
            const std::int64_t o = 6 * pair;
            // All six values are computed before the first of the nine bytes is written, because
            // the pair's output overlaps its own input when out is A.
            std::uint32_t rgb[6];
            for (int k = 0; k < 6; ++k) {
                rgb[k] = ch(A[o + k], X[o + k], k % 3);
            }
            std::uint8_t* p = bytes + 9 * pair;
            PutTwelveBitPair(p, rgb[2], rgb[1]);      // B0, G0
            PutTwelveBitPair(p + 3, rgb[0], rgb[5]);  // R0, B1
            PutTwelveBitPair(p + 6, rgb[4], rgb[3]);  // G1, R1
        }
    }
}

// Borrowed pointers to the caller's tables, which must stay valid for the whole blend. They are
// indexed by 16-bit codes without a bounds check, so each table that is read needs 65,536 entries.
struct BlendTables {
    const float* blendCurve;
    const std::uint16_t* blendTable;
    const std::uint16_t* highlightTable;
    const std::uint16_t* halfTo16Table;
    const std::uint16_t* colour[3];
};

// One channel value of the table blend, at the depth of the packing.
template <int Output, bool Highlight>
struct TableChannel {
    // Refers to the BlendTables object on the stack of HDRxBlend, so a functor must not outlive
    // that call.
    const BlendTables& t;

    std::uint32_t operator()(std::uint16_t a, std::uint16_t x, int channel) const {
        // The tracks are added as responses, not as linear values; blendTable then turns the code
        // of the sum back into one scene value. Both tables must come from the same
        // MakeHdrBlendLuts call, as one inverts the sum of the other.
        const float s = t.blendCurve[a] + t.blendCurve[x];
        std::uint16_t v = t.blendTable[FloatToHalf(s)];
        if constexpr (Output == BlendRGBHalfFloat) {
            // Linear output stops here and never touches the highlight, colour or 16-bit tables,
            // which DOZIPHDRx leaves unwritten for looks with linear half-float gamma.
            return v;
        } else {
            if constexpr (Highlight) {
                // Compression works on the linear scene value, so it has to come before the colour
                // table applies the look's tone curve.
                v = t.highlightTable[v];
            }
            v = t.colour[channel][v];
            // The shift keeps the top bits without rounding: 65535 becomes 1023 for a shift of 6,
            // 4095 for 4 and 255 for 8.
            return static_cast<std::uint32_t>(t.halfTo16Table[v]) >> kShift<Output>;
        }
    }
};

// One channel value of the weighted average, at the depth of the packing.
template <int Output>
struct SimpleChannel {
    float wA;
    float wX;

    std::uint32_t operator()(std::uint16_t a, std::uint16_t x, int /*channel*/) const {
        if constexpr (Output == BlendRGBHalfFloat) {
            // Packing 0 takes the inputs as half-float codes, so they are decoded before
            // weighting; averaging the codes themselves would not average the values.
            return FloatToHalf(HalfToFloat(a) * wA + HalfToFloat(x) * wX);
        } else {
            // The factor is 1/65535, which brings the inputs to 0..1. With weights 0.75 and 0.25,
            // a = 65535 and x = 0, the 10-bit result is 0.75 * 1023 = 767.25, truncated to 767.
            const float v = (static_cast<float>(a) * 1.5259022e-5f) * wA + (static_cast<float>(x) * 1.5259022e-5f) * wX;
            constexpr std::int32_t top = kChannelMax<Output>;
            return static_cast<std::uint32_t>(TruncClamp<std::int32_t>(v * static_cast<float>(top), 0, top));
        }
    }
};

template <int Output>
void TableBlendAs(std::uint16_t* out, const std::uint16_t* A, const std::uint16_t* X, std::int64_t count,
                  bool highlight, const BlendTables& t) {
    // Chosen once per image as a template argument, so the inner loop carries no test for it.
    if (highlight) {
        PackLoop<Output>(out, A, X, count, TableChannel<Output, true>{t});
    } else {
        PackLoop<Output>(out, A, X, count, TableChannel<Output, false>{t});
    }
}

template <int Output>
void SimpleBlendAs(std::uint16_t* out, const std::uint16_t* A, const std::uint16_t* X, std::int64_t count, float wA,
                   float wX) {
    PackLoop<Output>(out, A, X, count, SimpleChannel<Output>{wA, wX});
}

}  // namespace

void HDRxBlend(std::uint16_t* out, const std::uint16_t* A, const std::uint16_t* X, std::int32_t width,
               std::int32_t height, BlendOutput output, float bias, const float* blendCurve,
               const std::uint16_t* blendTable, const std::uint16_t* highlightTable, const std::uint16_t* halfTo16Table,
               const std::uint16_t* red, const std::uint16_t* green, const std::uint16_t* blue) {
    const std::int64_t count = PixelCount(width, height);
    if (out == nullptr || A == nullptr || X == nullptr || count < 1) {
        return;
    }
    // The table pointers are not checked for null; the caller must supply those that the packing
    // and bias use.
    const BlendTables t{blendCurve, blendTable, highlightTable, halfTo16Table, {red, green, blue}};
    // A NaN bias counts as below 1.
    const bool highlight = !(bias >= 1.0f);
    // Each case instantiates its own loop. A value outside the enumerators matches no case and
    // leaves out untouched.
    switch (output) {
    case BlendRGBHalfFloat: TableBlendAs<BlendRGBHalfFloat>(out, A, X, count, highlight, t); break;
    case BlendRGB16: TableBlendAs<BlendRGB16>(out, A, X, count, highlight, t); break;
    case BlendBGR8: TableBlendAs<BlendBGR8>(out, A, X, count, highlight, t); break;
    case BlendBGRA8: TableBlendAs<BlendBGRA8>(out, A, X, count, highlight, t); break;
    case BlendDPX10: TableBlendAs<BlendDPX10>(out, A, X, count, highlight, t); break;
    case Blend12Bit: TableBlendAs<Blend12Bit>(out, A, X, count, highlight, t); break;
    }
}

void HDRxSimpleBlend(std::uint16_t* out, const std::uint16_t* A, const std::uint16_t* X, std::int32_t width,
                     std::int32_t height, BlendOutput output, float bias) {
    const std::int64_t count = PixelCount(width, height);
    if (out == nullptr || A == nullptr || X == nullptr || count < 1) {
        return;
    }
    // A NaN bias counts as -1.
    float b = bias;
    // The negated comparison is true for NaN as well, which a plain b < -1 would let through into
    // both weights.
    if (!(b >= -1.0f)) {
        b = -1.0f;
    } else if (b > 1.0f) {
        b = 1.0f;
    }
    // The weights sum to 1, so equal inputs keep their level. A bias of 0.5 gives 0.75 for A and
    // 0.25 for X.
    const float wA = 0.5f + 0.5f * b;
    const float wX = 0.5f - 0.5f * b;
    switch (output) {
    case BlendRGBHalfFloat: SimpleBlendAs<BlendRGBHalfFloat>(out, A, X, count, wA, wX); break;
    case BlendRGB16: SimpleBlendAs<BlendRGB16>(out, A, X, count, wA, wX); break;
    case BlendBGR8: SimpleBlendAs<BlendBGR8>(out, A, X, count, wA, wX); break;
    case BlendBGRA8: SimpleBlendAs<BlendBGRA8>(out, A, X, count, wA, wX); break;
    case BlendDPX10: SimpleBlendAs<BlendDPX10>(out, A, X, count, wA, wX); break;
    case Blend12Bit: SimpleBlendAs<Blend12Bit>(out, A, X, count, wA, wX); break;
    }
}

}  // namespace DUROVAV
