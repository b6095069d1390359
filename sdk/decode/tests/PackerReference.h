#pragma once
// A plain per-pixel version of the packers, kept as the reference the optimised packers are compared with to
// the bit: input-table indexes, highlight reconstruction, matrix, output-table index, table entry and the
// pixel type's bytes, one pixel at a time.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "DemosaicReference.h"
#include "color/HighlightReconstruction.h"
#include "color/PayloadCaches.h"
#include "color/RenderPayloads.h"
#include "decode/Packers.h"

namespace reference {

using namespace DUROVAV;

inline std::uint16_t Clamp16(std::int32_t v) { return static_cast<std::uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }

template <std::int32_t FullScale>
inline std::uint32_t Scaled(float t) {
    return static_cast<std::uint32_t>(TruncClampWide<std::int32_t>(t * static_cast<float>(FullScale), 0, FullScale));
}

// One pixel from its three plane samples to the output-table indexes (values, or half codes for type 15).
struct Pixel {
    float value[3];
    std::uint16_t code[3];
};

inline Pixel Render(std::uint16_t g16, std::uint16_t rd, std::uint16_t bd, const float* IN, const PackTarget& t) {
    const std::int32_t s = t.key ? 0 : 4;
    const std::uint32_t in[3] = {std::uint32_t(Clamp16(g16 + 2 * std::int32_t(rd) - 65536) >> s),
                                 std::uint32_t(g16 >> s),
                                 std::uint32_t(Clamp16(g16 + 2 * std::int32_t(bd) - 65536) >> s)};
    float r = IN[in[0]], g = IN[in[1]], b = IN[in[2]];
    if (t.drxAmount > 0.0f) {
        float drx[6];
        t.payload->highlightParameters(drx);
        DRX(r, g, b, drx, t.drxAmount);
    }
    const float* m = t.payload->matrix;
    const float* tables[3] = {t.payload->redTable, t.payload->greenTable, t.payload->blueTable};
    Pixel p{};
    for (int k = 0; k < 3; ++k) {
        const float v = m[4 * k] * r + m[4 * k + 1] * g + m[4 * k + 2] * b + m[4 * k + 3];
        const std::int32_t index = TruncClampWide<std::int32_t>(v, 0, 65535) >> s;
        p.value[k] = tables[k][index];
        p.code[k] = reinterpret_cast<const std::uint16_t*>(tables[k])[index];
    }
    return p;
}

inline void Put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline void Put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

// Rows row0 .. row1 - 1 of the target, pixel by pixel. Output rows are D bytes apart: the target's row bytes,
// or rows of W + pad pixels of the type.
inline void Pack(const PackTarget& t, std::int32_t row0, std::int32_t row1) {
    const float* IN = InputTableCache::Instance().GetItemFor(InputToFloatLUT(t.key));
    const std::size_t D = t.rowBytes != 0
                              ? std::size_t(t.rowBytes)
                              : std::size_t(RowBytesOf(t.type, std::uint64_t(t.W) + std::uint64_t(std::max(t.pad, 0))));
    auto* out = static_cast<std::uint8_t*>(t.out);
    for (std::int32_t r = std::max(row0, 0); r < std::min(row1, t.H); ++r) {
        // Type 18 stores whole pairs only; every other type every pixel of the row.
        const std::int32_t n = t.type == PixelType12BitInterleaved ? t.W / 2 * 2 : t.W;
        std::uint8_t* const flipped = out + std::size_t(t.H - 1 - r) * D;
        std::uint8_t* const straight = out + std::size_t(r) * D;
        Pixel previous{};
        for (std::int32_t x = 0; x < n; ++x) {
            const std::size_t i = std::size_t(r) * std::size_t(t.W) + std::size_t(x);
            const Pixel p = Render(t.G[i], t.Rd[i], t.Bd[i], IN, t);
            const std::size_t X = std::size_t(x);
            switch (t.type) {
            case PixelTypeBGRDegasFlipped:
            case PixelTypeBGRAInterleaved: {
                const std::uint32_t w = 0xFF000000u + (Scaled<255>(p.value[0]) << 16) + (Scaled<255>(p.value[1]) << 8) +
                                        Scaled<255>(p.value[2]);
                Put32((t.type == PixelTypeBGRDegasFlipped ? flipped : straight) + X * 4, w);
                break;
            }
            case PixelTypeBGRDegasFloatFlipped: {
                const float v[4] = {p.value[2], p.value[1], p.value[0], 1.0f};
                std::memcpy(flipped + X * 16, v, 16);
                break;
            }
            case PixelTypeRGBDegasPlanar:
                for (int k = 0; k < 3; ++k) {
                    Put16(static_cast<std::uint8_t*>(t.planes[k]) + std::size_t(r) * D + X * 2,
                          std::uint16_t(Scaled<65535>(p.value[k])));
                }
                break;
            case PixelTypeRGBInterleaved:
            case PixelTypeRGBHalfFloatInterleaved: {
                const bool half = t.type == PixelTypeRGBHalfFloatInterleaved;
                for (int k = 0; k < 3; ++k) {
                    Put16(straight + X * 6 + 2 * std::size_t(k),
                          half ? p.code[k] : std::uint16_t(Scaled<65535>(p.value[k])));
                }
                break;
            }
            case PixelTypeBGRInterleaved:
                for (int k = 0; k < 3; ++k) {
                    straight[X * 3 + std::size_t(k)] = std::uint8_t(Scaled<255>(p.value[2 - k]));
                }
                break;
            case PixelTypeDPXBInterleaved: {
                const std::uint32_t w = (Scaled<1023>(p.value[0]) << 22) | (Scaled<1023>(p.value[1]) << 12) |
                                        (Scaled<1023>(p.value[2]) << 2);
                for (int k = 0; k < 4; ++k) straight[X * 4 + std::size_t(k)] = std::uint8_t(w >> (24 - 8 * k));
                break;
            }
            case PixelType12BitInterleaved: {
                if (x % 2 == 0) {
                    previous = p;
                    break;
                }
                // B0, G0, R0, B1, G1, R1 as one stream of 12-bit values, most significant bits first.
                const std::uint32_t v[6] = {Scaled<4095>(previous.value[2]), Scaled<4095>(previous.value[1]),
                                            Scaled<4095>(previous.value[0]), Scaled<4095>(p.value[2]),
                                            Scaled<4095>(p.value[1]),        Scaled<4095>(p.value[0])};
                std::uint8_t* q = straight + (X / 2) * 9;
                std::fill(q, q + 9, std::uint8_t(0));
                int bit = 0;
                for (std::uint32_t c : v) {
                    for (int b = 11; b >= 0; --b, ++bit) {
                        if ((c >> b) & 1u) q[bit / 8] = std::uint8_t(q[bit / 8] | (0x80u >> (bit % 8)));
                    }
                }
                break;
            }
            default: break;
            }
        }
    }
    InputTableCache::Instance().ReleaseItem(IN);
}

// The blur of the Sharpen twins, pixel by pixel: every pixel of rows 1 .. H - 2 and columns 1 .. W - 2 is
// the sum of kernel[i][j] x G at column x + i - 2 and row y + j - 2 (clamped into the plane), accumulated in
// single precision row of the window by row, truncated and held to 65535; the pixels of the outer rows and
// columns are G's. U has W + 8 samples a row and a 4-sample border; only rows row0 .. row1 - 1 are written.
inline void BlurGreenRows(std::int32_t W, std::int32_t H, const float kernel[5][5], const std::uint16_t* G,
                          std::uint16_t* U, std::int32_t row0, std::int32_t row1) {
    const auto inside = [](std::int32_t v, std::int32_t last) { return v < 0 ? 0 : (v > last ? last : v); };
    for (std::int32_t y = std::max(row0, 0); y < std::min(row1, H); ++y) {
        for (std::int32_t x = 0; x < W; ++x) {
            const std::uint16_t g = G[std::size_t(y) * std::size_t(W) + std::size_t(x)];
            std::uint16_t blurred = g;
            if (y > 0 && y < H - 1 && x > 0 && x < W - 1) {
                float sum = 0.0f;
                for (int j = 0; j < 5; ++j) {
                    const std::int32_t row = inside(y + j - 2, H - 1);
                    for (int i = 0; i < 5; ++i) {
                        const std::int32_t column = inside(x + i - 2, W - 1);
                        sum += kernel[i][j] * float(G[std::size_t(row) * std::size_t(W) + std::size_t(column)]);
                    }
                }
                blurred = sum >= 65535.0f ? 65535 : (sum > 0.0f ? std::uint16_t(sum) : 0);
            }
            U[(std::size_t(y) + 4) * (std::size_t(W) + 8) + std::size_t(x) + 4] = blurred;
        }
    }
}

// The unsharp mask of the Sharpen twins.
inline void SharpenGreen(std::int32_t W, std::int32_t H, std::int32_t amount, float threshold, std::uint16_t* G,
                         const std::uint16_t* U, std::int32_t row0, std::int32_t row1) {
    if (W <= 0 || H <= 0 || G == nullptr || U == nullptr) return;
    const std::size_t uStride = std::size_t(W) + 8;
    const bool thresholded = threshold > 0.0f;
    const std::int32_t T = TruncClampWide<std::int32_t>(threshold * 255.0f, INT32_MIN, INT32_MAX);
    row0 = std::max(row0, 0);
    row1 = std::min(row1, H);
    for (std::int32_t y = row0; y < row1; ++y) {
        std::uint16_t* g = G + std::size_t(y) * std::size_t(W);
        const std::uint16_t* u = U + (std::size_t(y) + 4) * uStride + 4;
        for (std::int32_t x = 0; x < W; ++x) {
            const std::int32_t d = std::int32_t(g[x]) - std::int32_t(u[x]);
            if (thresholded && !(d > T || d < -T)) {
                continue;
            }
            const std::int64_t v = std::int64_t(g[x]) + std::int64_t(amount) * d;
            g[x] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535));
        }
    }
}

}  // namespace reference
