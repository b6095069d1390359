// Tier-1 (embedded block coding) context tables of ISO/IEC 15444-1 Annex D.
// Shared by the decoder and the encoder.
//
// Neighbourhood bits used as table indexes:
//   significance: bit 0 north, 1 south, 2 west, 3 east, 4 north-west, 5 north-east,
//                 6 south-west, 7 south-east;
//   signs (only meaningful where the neighbour is significant, 1 = negative):
//                 bit 4 north, 5 south, 6 west, 7 east of the sign-coding index below.
#pragma once

#include <array>
#include <cstdint>

namespace j2k::t1 {

// Context numbers.
inline constexpr int kZcFirst = 0;   // zero coding 0..8
inline constexpr int kScFirst = 9;   // sign coding 9..13
inline constexpr int kMrFirst = 14;  // magnitude refinement 14..16
inline constexpr int kRunLength = 17;
inline constexpr int kUniform = 18;
inline constexpr int kContextCount = 19;

// Initial MQ state index of each context (Table D.7): 4 for the all-zero zero-coding context, 3
// for run-length, 46 for uniform, 0 otherwise.
inline constexpr std::array<std::uint8_t, kContextCount> kInitialState = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                          0, 0, 0, 0, 0, 0, 0, 3, 46};

// Band orientation classes of the zero-coding table: LL and LH share one, HL swaps the roles of
// horizontal and vertical neighbours, HH counts diagonals first.
enum Orientation : int { kOrientLL = 0, kOrientHL = 1, kOrientLH = 2, kOrientHH = 3 };

constexpr int zeroCodingContext(int orient, unsigned bits) {
    const int n = bits & 1, s = (bits >> 1) & 1, w = (bits >> 2) & 1, e = (bits >> 3) & 1;
    const int d = ((bits >> 4) & 1) + ((bits >> 5) & 1) + ((bits >> 6) & 1) + ((bits >> 7) & 1);
    int h = w + e;
    int v = n + s;
    if (orient == kOrientHH) {
        const int hv = h + v;
        if (d >= 3) return 8;
        if (d == 2) return hv >= 1 ? 7 : 6;
        if (d == 1) return hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
        return hv >= 2 ? 2 : hv;
    }
    if (orient == kOrientHL) {
        const int t = h;
        h = v;
        v = t;
    }
    if (h == 2) return 8;
    if (h == 1) return v >= 1 ? 7 : (d >= 1 ? 6 : 5);
    if (v == 2) return 4;
    if (v == 1) return 3;
    return d >= 2 ? 2 : d;
}

// Zero-coding contexts by orientation (0..3) and the eight neighbour significance bits.
inline constexpr std::array<std::array<std::uint8_t, 256>, 4> kZeroCoding = [] {
    std::array<std::array<std::uint8_t, 256>, 4> t{};
    for (int o = 0; o < 4; ++o) {
        for (unsigned b = 0; b < 256; ++b) {
            t[static_cast<std::size_t>(o)][b] = static_cast<std::uint8_t>(zeroCodingContext(o, b));
        }
    }
    return t;
}();

// Sign coding (Tables D.2, D.3). Index: bits 0..3 significance of north, south, west, east;
// bits 4..7 their signs. Entry: (context << 1) | the bit the decoded symbol is XORed with.
inline constexpr std::array<std::uint8_t, 256> kSignCoding = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        auto contribution = [b](int sigBit, int signBit) {
            if (!((b >> sigBit) & 1)) return 0;
            return ((b >> signBit) & 1) ? -1 : 1;
        };
        int v = contribution(0, 4) + contribution(1, 5);
        int h = contribution(2, 6) + contribution(3, 7);
        v = v > 1 ? 1 : (v < -1 ? -1 : v);
        h = h > 1 ? 1 : (h < -1 ? -1 : h);
        int ctx = 0, flip = 0;
        if (h == 1) {
            ctx = v == 1 ? 13 : (v == 0 ? 12 : 11);
        } else if (h == 0) {
            ctx = v == 0 ? 9 : 10;
            flip = v == -1;
        } else {
            ctx = v == 1 ? 11 : (v == 0 ? 12 : 13);
            flip = 1;
        }
        t[b] = static_cast<std::uint8_t>((ctx << 1) | flip);
    }
    return t;
}();

}  // namespace j2k::t1
