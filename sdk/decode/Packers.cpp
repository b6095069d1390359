#include "decode/Packers.h"

#include "color/NumericConvert.h"
#include "color/PayloadCaches.h"
#include "color/RenderPayloads.h"
#include "decode/PixelPipeline.h"
#include "decode/VectorClones.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace DUROVAV {

namespace {

// What every packer shares: the image, the band and the look.
struct Band {
    std::int32_t W, H, row0, row1;
    std::int32_t column0 = 0, column1 = 0;  // pixels column0 .. column1 - 1 of each row
    std::size_t rowBytes;  // distance between output rows (of one plane for type 10)
    const std::uint16_t* Rd;
    const std::uint16_t* G;
    const std::uint16_t* Bd;
    pixel::Look look;
    const pixel::ScaledTables* scaled = nullptr;  // the stored values of the band's type, when made
};

// What a packer looks up after rendering: the output-table values, the half-float entries of type 15, or
// (with scaled tables) the stored values themselves; the last two land in the chunk's codes.
enum class Lookup { Values, HalfCodes, Scaled };

Lookup ValuesOrScaled(const Band& band) { return band.scaled != nullptr ? Lookup::Scaled : Lookup::Values; }

// Row distance of rows of W + pad pixels of the type.
std::size_t PadRowBytes(PixelType type, std::int32_t W, std::int32_t pad)
{
    const std::uint64_t pixels = std::uint64_t(std::max(W, 0)) + std::uint64_t(std::max(pad, 0));
    return static_cast<std::size_t>(RowBytesOf(type, pixels));
}

Band MakeBand(std::int32_t W, std::int32_t H, const std::uint16_t* Rd, const std::uint16_t* G,
              const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1, std::size_t rowBytes,
              const float* matrix, const float* drxParams, float drxAmount, bool key)
{
    Band b{};
    b.W = W;
    b.H = H;
    b.row0 = std::max(row0, 0);
    b.row1 = std::min(row1, H);
    b.column0 = 0;
    b.column1 = W;
    b.rowBytes = rowBytes;
    b.Rd = Rd;
    b.G = G;
    b.Bd = Bd;
    b.look = pixel::Look(matrix, drxParams, drxAmount, key);
    return b;
}

bool Present(const pixel::Tables& t) { return t.r != nullptr && t.g != nullptr && t.b != nullptr; }

// Runs store(r, x0, chunk) for every run of pixels x0 .. x0 + chunk.n - 1 of every row r of the band, the chunk
// rendered and what `lookup` names gathered. Holds the input table for the whole call.
template <typename Store>
void PackRows(const Band& band, bool key, const pixel::Tables& tables, Lookup lookup, Store&& store)
{
    const pixel::HeldInputTable in(key);
    if (in.get() == nullptr || band.row0 >= band.row1 || band.W <= 0 || !Present(tables) ||
        band.look.matrix == nullptr || band.Rd == nullptr || band.G == nullptr || band.Bd == nullptr) {
        return;
    }
    pixel::Chunk chunk;
    const std::int32_t s = band.look.shift;
    for (std::int32_t r = band.row0; r < band.row1; ++r) {
        const std::size_t offset = std::size_t(r) * std::size_t(band.W);
        for (std::int32_t x0 = band.column0; x0 < band.column1; x0 += pixel::kChunk) {
            const std::int32_t n = std::min(pixel::kChunk, band.column1 - x0);
            const std::uint16_t* g = band.G + offset + std::size_t(x0);
            const std::uint16_t* rd = band.Rd + offset + std::size_t(x0);
            const std::uint16_t* bd = band.Bd + offset + std::size_t(x0);
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int32_t g16 = g[i];
                chunk.in[0][i] = std::uint32_t(CLAMPi(g16 + 2 * std::int32_t(rd[i]) - 65536) >> s);
                chunk.in[1][i] = std::uint32_t(g16 >> s);
                chunk.in[2][i] = std::uint32_t(CLAMPi(g16 + 2 * std::int32_t(bd[i]) - 65536) >> s);
            }
            chunk.n = n;
            pixel::Render(chunk, in.get(), band.look);
            if (lookup == Lookup::Scaled) {
                pixel::GatherScaled(chunk, *band.scaled);
            } else if (lookup == Lookup::HalfCodes) {
                pixel::GatherCodes(chunk, tables);
            } else {
                pixel::GatherValues(chunk, tables);
            }
            store(r, x0, chunk);
        }
    }
}

// Bytes from the buffer start to output row r.
std::size_t RowStart(const Band& band, std::int32_t r) { return std::size_t(r) * band.rowBytes; }
// The same for the bottom-up types.
std::size_t FlippedRow(const Band& band, std::int32_t r) { return std::size_t(band.H - 1 - r) * band.rowBytes; }

V3A_VECTOR_CLONES void PackBGRA8(std::uint8_t* out, const Band& band, bool flipped, bool key, const pixel::Tables& t)
{
    if (out == nullptr) return;
    const Lookup lookup = ValuesOrScaled(band);
    PackRows(band, key, t, lookup, [&](std::int32_t r, std::int32_t x0, const pixel::Chunk& c) {
        std::uint8_t* p = out + (flipped ? FlippedRow(band, r) : RowStart(band, r)) + std::size_t(x0) * 4;
        if (lookup == Lookup::Scaled) {
            for (std::int32_t i = 0, n = c.n; i < n; ++i) {
                pixel::Store32(p + std::size_t(i) * 4, pixel::BGRA8WordOfCodes(c, i));
            }
            return;
        }
        for (std::int32_t i = 0, n = c.n; i < n; ++i) {
            pixel::Store32(p + std::size_t(i) * 4, pixel::BGRA8Word(c, i));
        }
    });
}

V3A_VECTOR_CLONES void PackBGRFloat(std::uint8_t* out, const Band& band, bool key, const pixel::Tables& t)
{
    if (out == nullptr) return;
    PackRows(band, key, t, Lookup::Values, [&](std::int32_t r, std::int32_t x0, const pixel::Chunk& c) {
        std::uint8_t* p = out + FlippedRow(band, r) + std::size_t(x0) * 16;
        for (std::int32_t i = 0, n = c.n; i < n; ++i) {
            pixel::StoreBGRFloat(p + std::size_t(i) * 16, c, i);
        }
    });
}

// Type 10: the planes' rows lie band.rowBytes apart, which need not be a whole number of samples.
V3A_VECTOR_CLONES void PackPlanar(std::uint8_t* outR, std::uint8_t* outG, std::uint8_t* outB, const Band& band, bool key,
                const pixel::Tables& t)
{
    if (outR == nullptr || outG == nullptr || outB == nullptr) return;
    const Lookup lookup = ValuesOrScaled(band);
    PackRows(band, key, t, lookup, [&](std::int32_t r, std::int32_t x0, const pixel::Chunk& c) {
        const std::size_t at = RowStart(band, r) + std::size_t(x0) * 2;
        for (std::int32_t i = 0, n = c.n; i < n; ++i) {
            const pixel::Rgb16 v = lookup == Lookup::Scaled ? pixel::HalfCodes(c, i) : pixel::Values16(c, i);
            pixel::Store16(outR + at + 2 * std::size_t(i), v.r);
            pixel::Store16(outG + at + 2 * std::size_t(i), v.g);
            pixel::Store16(outB + at + 2 * std::size_t(i), v.b);
        }
    });
}

// Types 14 and 15: pixel pairs as whole words (runs start at even columns); the last pixel of a row of odd
// width on its own. Codes: the values stand in the chunk's codes (half-float entries or scaled tables).
template <bool Codes>
inline void PackPairs16(std::uint8_t* out, const Band& band, bool key, const pixel::Tables& t, Lookup lookup)
{
    if (out == nullptr) return;
    PackRows(band, key, t, lookup, [&](std::int32_t r, std::int32_t x0, const pixel::Chunk& c) {
        // The run's pairs as words first (a loop the compiler vectorises), then copied out at once.
        std::uint32_t words[3 * (pixel::kChunk / 2)];
        const std::int32_t pairs = c.n / 2;
        for (std::int32_t j = 0; j < pairs; ++j) {
            if constexpr (Codes) {
                pixel::PairWords16(words + 3 * j, pixel::HalfCodes(c, 2 * j), pixel::HalfCodes(c, 2 * j + 1));
            } else {
                pixel::PairWords16(words + 3 * j, pixel::Values16(c, 2 * j), pixel::Values16(c, 2 * j + 1));
            }
        }
        std::uint8_t* p = out + RowStart(band, r) + std::size_t(x0) * 6;
        std::memcpy(p, words, std::size_t(pairs) * 12);
        if (c.n % 2 != 0) {
            const std::int32_t last = c.n - 1;
            pixel::StorePixel16(p + std::size_t(last) * 6, Codes ? pixel::HalfCodes(c, last) : pixel::Values16(c, last));
        }
    });
}

V3A_VECTOR_CLONES void PackPairs16Values(std::uint8_t* out, const Band& band, bool key, const pixel::Tables& t)
{
    if (band.scaled != nullptr) {
        PackPairs16<true>(out, band, key, t, Lookup::Scaled);
    } else {
        PackPairs16<false>(out, band, key, t, Lookup::Values);
    }
}

V3A_VECTOR_CLONES void PackPairs16Codes(std::uint8_t* out, const Band& band, bool key, const pixel::Tables& t)
{
    PackPairs16<true>(out, band, key, t, Lookup::HalfCodes);
}

V3A_VECTOR_CLONES void PackBGR8(std::uint8_t* out, const Band& band, bool key, const pixel::Tables& t)
{
    if (out == nullptr) return;
    const Lookup lookup = ValuesOrScaled(band);
    PackRows(band, key, t, lookup, [&](std::int32_t r, std::int32_t x0, const pixel::Chunk& c) {
        std::uint8_t* p = out + RowStart(band, r) + std::size_t(x0) * 3;
        if (lookup == Lookup::Scaled) {
            for (std::int32_t i = 0, n = c.n; i < n; ++i) {
                pixel::StoreBGR8OfCodes(p + std::size_t(i) * 3, c, i);
            }
            return;
        }
        for (std::int32_t i = 0, n = c.n; i < n; ++i) {
            pixel::StoreBGR8(p + std::size_t(i) * 3, c, i);
        }
    });
}

V3A_VECTOR_CLONES void PackDPX(std::uint8_t* out, const Band& band, bool key, const pixel::Tables& t)
{
    if (out == nullptr) return;
    const Lookup lookup = ValuesOrScaled(band);
    PackRows(band, key, t, lookup, [&](std::int32_t r, std::int32_t x0, const pixel::Chunk& c) {
        std::uint8_t* p = out + RowStart(band, r) + std::size_t(x0) * 4;
        if (lookup == Lookup::Scaled) {
            for (std::int32_t i = 0, n = c.n; i < n; ++i) {
                pixel::StoreDPXOfCodes(p + std::size_t(i) * 4, c, i);
            }
            return;
        }
        for (std::int32_t i = 0, n = c.n; i < n; ++i) {
            pixel::StoreDPX(p + std::size_t(i) * 4, c, i);
        }
    });
}

// Type 18: whole pairs only; a row of odd width drops its last pixel, which has no room in the row.
V3A_VECTOR_CLONES void Pack12(std::uint8_t* out, const Band& band, bool key, const pixel::Tables& t)
{
    if (out == nullptr) return;
    const Lookup lookup = ValuesOrScaled(band);
    PackRows(band, key, t, lookup, [&](std::int32_t r, std::int32_t x0, const pixel::Chunk& c) {
        std::uint8_t* p = out + RowStart(band, r) + std::size_t(x0 / 2) * 9;
        if (lookup == Lookup::Scaled) {
            for (std::int32_t i = 0, n = c.n; i + 1 < n; i += 2, p += 9) {
                pixel::StorePair12Wide(p, pixel::Codes12(c, i), pixel::Codes12(c, i + 1));
            }
            return;
        }
        for (std::int32_t i = 0, n = c.n; i + 1 < n; i += 2, p += 9) {
            pixel::StorePair12Wide(p, pixel::Values12(c, i), pixel::Values12(c, i + 1));
        }
    });
}

pixel::Tables FloatTables(const float* r, const float* g, const float* b) { return pixel::Tables{r, g, b}; }
pixel::Tables HalfTables(const std::uint16_t* r, const std::uint16_t* g, const std::uint16_t* b)
{
    return pixel::Tables{reinterpret_cast<const float*>(r), reinterpret_cast<const float*>(g),
                         reinterpret_cast<const float*>(b)};
}

// Clamped 5x5 window rows of the blur: the rows y - 2 .. y + 2 held to 0..H - 1.
inline std::uint16_t BlurAt(const std::uint16_t* const rows[5], const float kernel[5][5], std::int32_t x,
                            std::int32_t W)
{
    std::int32_t cols[5];
    for (int i = 0; i < 5; ++i) {
        cols[i] = std::clamp(x + i - 2, 0, W - 1);
    }
    float sum = 0.0f;
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 5; ++i) {
            sum += kernel[i][j] * static_cast<float>(rows[j][cols[i]]);
        }
    }
    return static_cast<std::uint16_t>(TruncClamp<std::int32_t>(sum, 0, 65535));
}

inline std::uint16_t BlurInner(const std::uint16_t* const rows[5], const float kernel[5][5], std::int32_t x)
{
    float sum = 0.0f;
    for (int j = 0; j < 5; ++j) {
        const std::uint16_t* row = rows[j] + x - 2;
        for (int i = 0; i < 5; ++i) {
            sum += kernel[i][j] * static_cast<float>(row[i]);
        }
    }
    return static_cast<std::uint16_t>(TruncClamp<std::int32_t>(sum, 0, 65535));
}

}  // namespace

void TzD2BlurGreen(std::int32_t stride, const float kernel[5][5], std::int32_t centre, std::int32_t outIndex,
                   const std::uint16_t* in, std::uint16_t* out)
{
    const std::uint16_t* rows[5];
    for (int j = 0; j < 5; ++j) {
        rows[j] = in + std::ptrdiff_t(centre) + std::ptrdiff_t(j - 2) * stride;
    }
    out[outIndex] = BlurInner(rows, kernel, 0);
}

V3A_VECTOR_CLONES void TzD2BlurGreenRows(std::int32_t W, std::int32_t H, const float kernel[5][5],
                                         const std::uint16_t* G, std::uint16_t* U, std::int32_t row0,
                                         std::int32_t row1, std::int32_t gRow0, std::int32_t uRow0,
                                         std::int32_t column0, std::int32_t column1)
{
    if (W <= 0 || H <= 0 || G == nullptr || U == nullptr) return;
    const std::size_t uStride = std::size_t(W) + 8;
    row0 = std::max(row0, 0);
    row1 = std::min(row1, H);
    const std::int32_t c0 = std::clamp(column0, 0, W);
    const std::int32_t c1 = column1 <= 0 ? W : std::clamp(column1, c0, W);
    const auto gRow = [&](std::int32_t y) { return G + std::ptrdiff_t(y - gRow0) * std::ptrdiff_t(W); };
    const auto in = [&](std::int32_t x) { return x >= c0 && x < c1; };
    for (std::int32_t y = row0; y < row1; ++y) {
        const std::uint16_t* g = gRow(y);
        std::uint16_t* u = U + std::ptrdiff_t(y - uRow0) * std::ptrdiff_t(uStride) + 4;
        if (y == 0 || y == H - 1 || W < 3) {
            std::copy(g + c0, g + c1, u + c0);
            continue;
        }
        const std::uint16_t* rows[5];
        for (int j = 0; j < 5; ++j) {
            rows[j] = gRow(std::clamp(y + j - 2, 0, H - 1));
        }
        if (in(0)) u[0] = g[0];
        if (in(W - 1)) u[W - 1] = g[W - 1];
        if (in(1)) {
            u[1] = BlurAt(rows, kernel, 1, W);
        }
        // Columns 2 .. W - 3 need no column clamping.
        for (std::int32_t x = std::max(c0, 2), end = std::min(c1, W - 2); x < end; ++x) {
            u[x] = BlurInner(rows, kernel, x);
        }
        if (W - 2 > 1 && in(W - 2)) {
            u[W - 2] = BlurAt(rows, kernel, W - 2, W);
        }
    }
}

V3A_VECTOR_CLONES void TzD2SharpenGreen(std::int32_t W, std::int32_t H, std::int32_t amount, float threshold,
                                        std::uint16_t* G, const std::uint16_t* U, std::int32_t row0,
                                        std::int32_t row1, std::int32_t gRow0, std::int32_t uRow0,
                                        std::int32_t column0, std::int32_t column1)
{
    if (W <= 0 || H <= 0 || G == nullptr || U == nullptr) return;
    const std::size_t uStride = std::size_t(W) + 8;
    const bool thresholded = threshold > 0.0f;
    const std::int32_t T = TruncToInt<std::int32_t>(threshold * 255.0f);
    row0 = std::max(row0, 0);
    row1 = std::min(row1, H);
    const std::int32_t c0 = std::clamp(column0, 0, W);
    const std::int32_t c1 = column1 <= 0 ? W : std::clamp(column1, c0, W);
    for (std::int32_t y = row0; y < row1; ++y) {
        std::uint16_t* g = G + std::ptrdiff_t(y - gRow0) * std::ptrdiff_t(W);
        const std::uint16_t* u = U + std::ptrdiff_t(y - uRow0) * std::ptrdiff_t(uStride) + 4;
        if (amount >= -32767 && amount <= 32767) {
            // amount * d fits in 32 bits: a select per pixel, which the compiler vectorises.
            for (std::int32_t x = c0; x < c1; ++x) {
                const std::int32_t gx = g[x];
                const std::int32_t d = gx - std::int32_t(u[x]);
                const bool kept = thresholded && d <= T && d >= -T;
                const std::int32_t v = std::clamp(gx + amount * d, 0, 65535);
                g[x] = static_cast<std::uint16_t>(kept ? gx : v);
            }
            continue;
        }
        for (std::int32_t x = c0; x < c1; ++x) {
            const std::int32_t d = std::int32_t(g[x]) - std::int32_t(u[x]);
            if (thresholded && !(d > T || d < -T)) {
                continue;
            }
            const std::int64_t v = std::int64_t(g[x]) + std::int64_t(amount) * d;
            g[x] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535));
        }
    }
}

void PTO_BGRDegasFlipped(std::uint32_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                         const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                         std::int32_t pad, PixelType, const float* tableR, const float* tableG, const float* tableB,
                         const float* matrix, const float* drxParams, float drxAmount, bool key)
{
    const std::size_t rowBytes = PadRowBytes(PixelTypeBGRDegasFlipped, W, pad);
    const Band band = MakeBand(W, H, Rd, G, Bd, row0, row1, rowBytes, matrix, drxParams, drxAmount, key);
    PackBGRA8(reinterpret_cast<std::uint8_t*>(out), band, true, key, FloatTables(tableR, tableG, tableB));
}

void PTO_BGRDegasFloatFlipped(float* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                              const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                              std::int32_t pad, const float* tableR, const float* tableG, const float* tableB,
                              const float* matrix, const float* drxParams, float drxAmount, bool key)
{
    const std::size_t rowBytes = PadRowBytes(PixelTypeBGRDegasFloatFlipped, W, pad);
    const Band band = MakeBand(W, H, Rd, G, Bd, row0, row1, rowBytes, matrix, drxParams, drxAmount, key);
    PackBGRFloat(reinterpret_cast<std::uint8_t*>(out), band, key, FloatTables(tableR, tableG, tableB));
}

void PTO_RGBDegasPlanar(std::uint16_t* outR, std::uint16_t* outG, std::uint16_t* outB, std::int32_t W,
                        std::int32_t H, const std::uint16_t* Rd, const std::uint16_t* G, const std::uint16_t* Bd,
                        std::int32_t row0, std::int32_t row1, std::int32_t pad, PixelType, const float* tableR,
                        const float* tableG, const float* tableB, const float* matrix, const float* drxParams,
                        float drxAmount, bool key)
{
    const std::size_t rowBytes = PadRowBytes(PixelTypeRGBDegasPlanar, W, pad);
    const Band band = MakeBand(W, H, Rd, G, Bd, row0, row1, rowBytes, matrix, drxParams, drxAmount, key);
    PackPlanar(reinterpret_cast<std::uint8_t*>(outR), reinterpret_cast<std::uint8_t*>(outG),
               reinterpret_cast<std::uint8_t*>(outB), band, key, FloatTables(tableR, tableG, tableB));
}

void PTO_BGRAInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                         const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                         std::int32_t pad, PixelType, const float* tableR, const float* tableG, const float* tableB,
                         const float* matrix, const float* drxParams, float drxAmount, bool key)
{
    const std::size_t rowBytes = PadRowBytes(PixelTypeBGRAInterleaved, W, pad);
    const Band band = MakeBand(W, H, Rd, G, Bd, row0, row1, rowBytes, matrix, drxParams, drxAmount, key);
    PackBGRA8(reinterpret_cast<std::uint8_t*>(out), band, false, key, FloatTables(tableR, tableG, tableB));
}

void PTO_RGBInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                        const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                        std::int32_t pad, PixelType, const float* tableR, const float* tableG, const float* tableB,
                        const float* matrix, const float* drxParams, float drxAmount, bool key)
{
    const std::size_t rowBytes = PadRowBytes(PixelTypeRGBInterleaved, W, pad);
    const Band band = MakeBand(W, H, Rd, G, Bd, row0, row1, rowBytes, matrix, drxParams, drxAmount, key);
    PackPairs16Values(reinterpret_cast<std::uint8_t*>(out), band, key, FloatTables(tableR, tableG, tableB));
}

void PTO_RGBHalfFloatInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                                 const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0,
                                 std::int32_t row1, std::int32_t pad, PixelType, const std::uint16_t* tableR,
                                 const std::uint16_t* tableG, const std::uint16_t* tableB, const float* matrix,
                                 const float* drxParams, float drxAmount, bool key)
{
    const std::size_t rowBytes = PadRowBytes(PixelTypeRGBHalfFloatInterleaved, W, pad);
    const Band band = MakeBand(W, H, Rd, G, Bd, row0, row1, rowBytes, matrix, drxParams, drxAmount, key);
    PackPairs16Codes(reinterpret_cast<std::uint8_t*>(out), band, key, HalfTables(tableR, tableG, tableB));
}

void PTO_BGRInterleaved(std::uint8_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                        const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                        std::int32_t pad, PixelType, const float* tableR, const float* tableG, const float* tableB,
                        const float* matrix, const float* drxParams, float drxAmount, bool key)
{
    const std::size_t rowBytes = PadRowBytes(PixelTypeBGRInterleaved, W, pad);
    const Band band = MakeBand(W, H, Rd, G, Bd, row0, row1, rowBytes, matrix, drxParams, drxAmount, key);
    PackBGR8(out, band, key, FloatTables(tableR, tableG, tableB));
}

void PTO_DPXBInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                         const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                         std::int32_t pad, PixelType, const float* tableR, const float* tableG, const float* tableB,
                         const float* matrix, const float* drxParams, float drxAmount, bool key)
{
    const std::size_t rowBytes = PadRowBytes(PixelTypeDPXBInterleaved, W, pad);
    const Band band = MakeBand(W, H, Rd, G, Bd, row0, row1, rowBytes, matrix, drxParams, drxAmount, key);
    PackDPX(reinterpret_cast<std::uint8_t*>(out), band, key, FloatTables(tableR, tableG, tableB));
}

void PTO_12BitInterleaved(std::uint8_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                          const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                          std::int32_t pad, PixelType, const float* tableR, const float* tableG, const float* tableB,
                          const float* matrix, const float* drxParams, float drxAmount, bool key)
{
    const std::size_t rowBytes = PadRowBytes(PixelType12BitInterleaved, W, pad);
    const Band band = MakeBand(W, H, Rd, G, Bd, row0, row1, rowBytes, matrix, drxParams, drxAmount, key);
    Pack12(out, band, key, FloatTables(tableR, tableG, tableB));
}

void PTO_BGRSharpenFlipped(std::uint32_t* out, std::int32_t W, std::int32_t H, std::int32_t amount,
                           float threshold, const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                           const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                           PixelType type, const float* tableR, const float* tableG, const float* tableB,
                           const float* matrix, const float* drxParams, float drxAmount, bool key)
{
    TzD2SharpenGreen(W, H, amount, threshold, G, U, row0, row1);
    PTO_BGRDegasFlipped(out, W, H, Rd, G, Bd, row0, row1, pad, type, tableR, tableG, tableB, matrix, drxParams,
                        drxAmount, key);
}

void PTO_BGRSharpenFloatFlipped(float* out, std::int32_t W, std::int32_t H, std::int32_t amount, float threshold,
                                const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                                const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                                const float* tableR, const float* tableG, const float* tableB, const float* matrix,
                                const float* drxParams, float drxAmount, bool key)
{
    TzD2SharpenGreen(W, H, amount, threshold, G, U, row0, row1);
    PTO_BGRDegasFloatFlipped(out, W, H, Rd, G, Bd, row0, row1, pad, tableR, tableG, tableB, matrix, drxParams,
                             drxAmount, key);
}

void PTO_RGBSharpenPlanar(std::uint16_t* outR, std::uint16_t* outG, std::uint16_t* outB, std::int32_t W,
                          std::int32_t H, std::int32_t amount, float threshold, const std::uint16_t* Rd,
                          std::uint16_t* G, const std::uint16_t* Bd, const std::uint16_t* U, std::int32_t row0,
                          std::int32_t row1, std::int32_t pad, PixelType type, const float* tableR,
                          const float* tableG, const float* tableB, const float* matrix, const float* drxParams,
                          float drxAmount, bool key)
{
    TzD2SharpenGreen(W, H, amount, threshold, G, U, row0, row1);
    PTO_RGBDegasPlanar(outR, outG, outB, W, H, Rd, G, Bd, row0, row1, pad, type, tableR, tableG, tableB, matrix,
                       drxParams, drxAmount, key);
}

void PTO_BGRASharpenInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, std::int32_t amount,
                                float threshold, const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                                const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                                PixelType type, const float* tableR, const float* tableG, const float* tableB,
                                const float* matrix, const float* drxParams, float drxAmount, bool key)
{
    TzD2SharpenGreen(W, H, amount, threshold, G, U, row0, row1);
    PTO_BGRAInterleaved(out, W, H, Rd, G, Bd, row0, row1, pad, type, tableR, tableG, tableB, matrix, drxParams,
                        drxAmount, key);
}

void PTO_RGBSharpenInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, std::int32_t amount,
                               float threshold, const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                               const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                               PixelType type, const float* tableR, const float* tableG, const float* tableB,
                               const float* matrix, const float* drxParams, float drxAmount, bool key)
{
    TzD2SharpenGreen(W, H, amount, threshold, G, U, row0, row1);
    PTO_RGBInterleaved(out, W, H, Rd, G, Bd, row0, row1, pad, type, tableR, tableG, tableB, matrix, drxParams,
                       drxAmount, key);
}

void PTO_RGBHalfFloatSharpenInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, std::int32_t amount,
                                        float threshold, const std::uint16_t* Rd, std::uint16_t* G,
                                        const std::uint16_t* Bd, const std::uint16_t* U, std::int32_t row0,
                                        std::int32_t row1, std::int32_t pad, PixelType type,
                                        const std::uint16_t* tableR, const std::uint16_t* tableG,
                                        const std::uint16_t* tableB, const float* matrix, const float* drxParams,
                                        float drxAmount, bool key)
{
    TzD2SharpenGreen(W, H, amount, threshold, G, U, row0, row1);
    PTO_RGBHalfFloatInterleaved(out, W, H, Rd, G, Bd, row0, row1, pad, type, tableR, tableG, tableB, matrix,
                                drxParams, drxAmount, key);
}

void PTO_BGRSharpenInterleaved(std::uint8_t* out, std::int32_t W, std::int32_t H, std::int32_t amount,
                               float threshold, const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                               const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                               PixelType type, const float* tableR, const float* tableG, const float* tableB,
                               const float* matrix, const float* drxParams, float drxAmount, bool key)
{
    TzD2SharpenGreen(W, H, amount, threshold, G, U, row0, row1);
    PTO_BGRInterleaved(out, W, H, Rd, G, Bd, row0, row1, pad, type, tableR, tableG, tableB, matrix, drxParams,
                       drxAmount, key);
}

void PTO_DPXBSharpenInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, std::int32_t amount,
                                float threshold, const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                                const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                                PixelType type, const float* tableR, const float* tableG, const float* tableB,
                                const float* matrix, const float* drxParams, float drxAmount, bool key)
{
    TzD2SharpenGreen(W, H, amount, threshold, G, U, row0, row1);
    PTO_DPXBInterleaved(out, W, H, Rd, G, Bd, row0, row1, pad, type, tableR, tableG, tableB, matrix, drxParams,
                        drxAmount, key);
}

void PTO_12BitSharpenInterleaved(std::uint8_t* out, std::int32_t W, std::int32_t H, std::int32_t amount,
                                 float threshold, const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                                 const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                                 PixelType type, const float* tableR, const float* tableG, const float* tableB,
                                 const float* matrix, const float* drxParams, float drxAmount, bool key)
{
    TzD2SharpenGreen(W, H, amount, threshold, G, U, row0, row1);
    PTO_12BitInterleaved(out, W, H, Rd, G, Bd, row0, row1, pad, type, tableR, tableG, tableB, matrix, drxParams,
                         drxAmount, key);
}

bool HasPacker(PixelType type) { return pixel::HasLayout(type); }

namespace {

template <std::int32_t FullScale, typename Entry>
void ScaleTable(const float* table, std::int32_t entries, Entry* out)
{
    for (std::int32_t i = 0; i < entries; ++i) {
        out[i] = static_cast<Entry>(pixel::Scaled<FullScale>(table[i]));
    }
}

}  // namespace

bool MakeScaledTables(PixelType type, bool key, const IPPointers* payload, void* storage,
                      pixel::ScaledTables& tables)
{
    tables = pixel::ScaledTables{};
    if (payload == nullptr || storage == nullptr || payload->redTable == nullptr || payload->greenTable == nullptr ||
        payload->blueTable == nullptr) {
        return false;
    }
    // The indexes a packer looks up: 0 .. 65535 >> shift.
    const std::int32_t entries = (65535 >> pixel::IndexShift(key)) + 1;
    const float* source[3] = {payload->redTable, payload->greenTable, payload->blueTable};
    auto* bytes = static_cast<std::uint8_t*>(storage);
    auto* words = static_cast<std::uint16_t*>(storage);
    for (int k = 0; k < 3; ++k) {
        switch (type) {
        case PixelTypeBGRDegasFlipped:
        case PixelTypeBGRAInterleaved:
        case PixelTypeBGRInterleaved:
            ScaleTable<255>(source[k], entries, bytes + std::size_t(k) * std::size_t(entries));
            tables.bytes[k] = bytes + std::size_t(k) * std::size_t(entries);
            break;
        case PixelTypeRGBDegasPlanar:
        case PixelTypeRGBInterleaved:
            ScaleTable<65535>(source[k], entries, words + std::size_t(k) * std::size_t(entries));
            tables.words[k] = words + std::size_t(k) * std::size_t(entries);
            break;
        case PixelTypeDPXBInterleaved:
            ScaleTable<1023>(source[k], entries, words + std::size_t(k) * std::size_t(entries));
            tables.words[k] = words + std::size_t(k) * std::size_t(entries);
            break;
        case PixelType12BitInterleaved:
            ScaleTable<4095>(source[k], entries, words + std::size_t(k) * std::size_t(entries));
            tables.words[k] = words + std::size_t(k) * std::size_t(entries);
            break;
        default:
            return false;  // type 9 and 15 store the tables' own entries; others have no packer
        }
    }
    return true;
}

namespace {

// Distance between the target's output rows in bytes.
std::size_t RowDistance(const PackTarget& t)
{
    return t.rowBytes != 0 ? static_cast<std::size_t>(t.rowBytes) : PadRowBytes(t.type, t.W, t.pad);
}

// Packs rows row0 .. row1 - 1 of the target in its type, after sharpening them (sharpen true: the Sharpen
// twin's steps) from the blurred plane U.
void Dispatch(const PackTarget& t, bool sharpen, std::int32_t amount, float threshold, const std::uint16_t* U,
              std::int32_t row0, std::int32_t row1)
{
    const IPPointers* p = t.payload;
    if (p == nullptr || !HasPacker(t.type)) return;
    if (sharpen) {
        TzD2SharpenGreen(t.W, t.H, amount, threshold, t.G, U, row0, row1);
    }
    float drx[6];
    p->highlightParameters(drx);
    Band band =
        MakeBand(t.W, t.H, t.Rd, t.G, t.Bd, row0, row1, RowDistance(t), p->matrix, drx, t.drxAmount, t.key);
    band.scaled = t.scaled;
    // Ranges start and end at even columns (pairs of the two-pixel types), but for the row's end.
    band.column0 = std::clamp(t.column0 & ~1, 0, std::max(t.W, 0));
    band.column1 = t.column1 <= 0 || t.column1 >= band.W ? band.W : std::max(t.column1 & ~1, band.column0);
    const pixel::Tables tables = FloatTables(p->redTable, p->greenTable, p->blueTable);
    auto* out = static_cast<std::uint8_t*>(t.out);
    const bool k = t.key;

    switch (t.type) {
    case PixelTypeBGRDegasFlipped: PackBGRA8(out, band, true, k, tables); break;
    case PixelTypeBGRDegasFloatFlipped: PackBGRFloat(out, band, k, tables); break;
    case PixelTypeRGBDegasPlanar:
        PackPlanar(static_cast<std::uint8_t*>(t.planes[0]), static_cast<std::uint8_t*>(t.planes[1]),
                   static_cast<std::uint8_t*>(t.planes[2]), band, k, tables);
        break;
    case PixelTypeBGRAInterleaved: PackBGRA8(out, band, false, k, tables); break;
    case PixelTypeRGBInterleaved: PackPairs16Values(out, band, k, tables); break;
    case PixelTypeRGBHalfFloatInterleaved: PackPairs16Codes(out, band, k, tables); break;  // u16 half-float entries
    case PixelTypeBGRInterleaved: PackBGR8(out, band, k, tables); break;
    case PixelTypeDPXBInterleaved: PackDPX(out, band, k, tables); break;
    case PixelType12BitInterleaved: Pack12(out, band, k, tables); break;
    default: break;
    }
}

}  // namespace

// The rows row0 .. row1 - 1 of a target (already clipped to its image, not empty) as a target of their own:
// an image of just those rows, its buffer moved to their first output row and its planes to their samples.
PackTarget RowWindow(const PackTarget& t, std::int32_t row0, std::int32_t row1)
{
    PackTarget w = t;
    const std::size_t rowBytes = RowDistance(t);
    const bool flipped = t.type == PixelTypeBGRDegasFlipped || t.type == PixelTypeBGRDegasFloatFlipped;
    const std::size_t firstOut = flipped ? std::size_t(t.H - row1) : std::size_t(row0);
    if (t.out != nullptr) {
        w.out = static_cast<std::uint8_t*>(t.out) + firstOut * rowBytes;
    }
    for (void*& plane : w.planes) {
        if (plane != nullptr) {
            plane = static_cast<std::uint8_t*>(plane) + firstOut * rowBytes;
        }
    }
    w.rowBytes = rowBytes;
    const std::size_t skip = std::size_t(row0 - t.planeRow0) * std::size_t(std::max(t.W, 0));
    w.Rd = t.Rd != nullptr ? t.Rd + skip : nullptr;
    w.G = t.G != nullptr ? t.G + skip : nullptr;
    w.Bd = t.Bd != nullptr ? t.Bd + skip : nullptr;
    w.H = row1 - row0;
    w.planeRow0 = 0;
    return w;
}

void PackBand(const PackTarget& target, std::int32_t row0, std::int32_t row1)
{
    if (target.planeRow0 == 0) {
        Dispatch(target, false, 0, 0.0f, nullptr, row0, row1);
        return;
    }
    row0 = std::max(row0, std::max(target.planeRow0, 0));
    row1 = std::min(row1, target.H);
    if (row0 >= row1) {
        // Nothing to pack; the packer still fetches and gives back the input table.
        Dispatch(target, false, 0, 0.0f, nullptr, 0, 0);
        return;
    }
    Dispatch(RowWindow(target, row0, row1), false, 0, 0.0f, nullptr, 0, row1 - row0);
}

void SharpenPackBand(const PackTarget& target, std::int32_t amount, float threshold, const std::uint16_t* U,
                     std::int32_t row0, std::int32_t row1)
{
    Dispatch(target, true, amount, threshold, U, row0, row1);
}

}  // namespace DUROVAV
