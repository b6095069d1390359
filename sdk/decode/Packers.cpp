/*
 * Turns 16-bit planes of green and colour differences into finished pixels of a chosen layout.
 * PackTargetRows makes a Band from a target and picks the layout's packer from kPackers; the
 * packer gives PackRows a callback, and PackRows renders runs of pixels into a chunk and calls it
 * to store each run. The PTO functions wrap loose arguments into such a target, while PackBand and
 * SharpenPackBand take one ready made. Sharpening rewrites green in place from a blurred copy, so
 * the order is blur, sharpen, pack.
 */
#include "decode/Packers.h"

#include "color/NumericConvert.h"
#include "color/PayloadCaches.h"
#include "color/RenderPayloads.h"
#include "decode/PixelPipeline.h"
#include "decode/VectorClones.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <tuple>

namespace DUROVAV {

namespace {

// What every packer shares: the image, the band, its layout and the look.
struct Band {
    // The rows are a half-open range that PackTargetRows has clipped to the image. W and H stay
    // those of the whole target, because plane offsets need W and bottom-up placement needs H.
    std::int32_t W, H, row0, row1;
    // In a range that is not empty column0 is even, and column1 is even unless it ends the row.
    // The layouts that store two pixels together rely on this.
    std::int32_t column0 = 0, column1 = 0;  // pixels column0 .. column1 - 1 of each row
    std::size_t rowBytes;                   // distance between output rows (of one plane for type 10)
    bool bottomUp;                          // output row r lies in buffer row H - 1 - r
    bool key;
    // The three planes hold W samples per row without gaps and start at row 0 of the band's image;
    // PackBand uses RowWindow for planes that start further down.
    const std::uint16_t* Rd;
    const std::uint16_t* G;
    const std::uint16_t* Bd;
    pixel::Look look;
    // Nothing here checks that the tables were made for this type and key, so the caller has to
    // pair them correctly.
    const pixel::ScaledTables* scaled = nullptr;  // the stored values of the band's type, when made
};

// What a packer looks up after rendering: the output-table values, the half-float entries of type 15, or
// (with scaled tables) the stored values themselves; the last two land in the chunk's codes. Indexes: nothing,
// the store looks the stored values up in the scaled tables by the output-table indexes itself.
enum class Lookup { Values, HalfCodes, Scaled, Indexes };

// The answer depends on the band alone, so a packer asks once before its rows and tests the same
// result in each run.
Lookup ValuesOrScaled(const Band& band) { return band.scaled != nullptr ? Lookup::Scaled : Lookup::Values; }

// One missing channel makes the set unusable: PackRows then leaves the output untouched instead of
// rendering the other two.
bool Present(const pixel::Tables& t) { return t.r != nullptr && t.g != nullptr && t.b != nullptr; }

// Runs store(r, x0, chunk) for every run of pixels x0 .. x0 + chunk.n - 1 of every row r of the band, the chunk
// rendered and what `lookup` names gathered. The input table's entries are computed, not looked up.
template <typename Store>
void PackRows(const Band& band, const pixel::Tables& tables, Lookup lookup, Store&& store) {
    // A missing input or an empty row range ends the call before anything is stored. W is tested
    // too, since a negative one would become a huge offset once cast to std::size_t.
    if (band.row0 >= band.row1 || band.W <= 0 || !Present(tables) || band.look.matrix == nullptr ||
        band.Rd == nullptr || band.G == nullptr || band.Bd == nullptr) {
        return;
    }
    // One chunk serves all runs and each run overwrites it, so a store must copy out what it needs
    // before it returns.
    pixel::Chunk chunk;
    const std::int32_t s = band.look.shift;
    for (std::int32_t r = band.row0; r < band.row1; ++r) {
        // Widening before the product keeps large images from overflowing 32 bits: row 40000 of an
        // image 60000 wide starts at sample 2400000000.
        const std::size_t offset = std::size_t(r) * std::size_t(band.W);
        for (std::int32_t x0 = band.column0; x0 < band.column1; x0 += pixel::kChunk) {
            // The last run of a row takes what is left before column1, so a store has to go by
            // chunk.n and not by kChunk.
            const std::int32_t n = std::min(pixel::kChunk, band.column1 - x0);
            const std::uint16_t* g = band.G + offset + std::size_t(x0);
            const std::uint16_t* rd = band.Rd + offset + std::size_t(x0);
            const std::uint16_t* bd = band.Bd + offset + std::size_t(x0);
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int32_t g16 = g[i];
                // Red and blue are held as half their difference from green, offset by 32768. With
                // green 30000 and rd 33000, red is 30000 + 66000 - 65536 = 30464; rd 32768 gives
                // red equal to green. The sum can leave the 16-bit range, as in 60000 + 80000 -
                // 65536 = 74464, so it is clamped before the shift; a negative sum cast to
                // unsigned would otherwise be a huge index.
                chunk.in[0][i] = std::uint32_t(CLAMPi(g16 + 2 * std::int32_t(rd[i]) - 65536) >> s);
                chunk.in[1][i] = std::uint32_t(g16 >> s);
                chunk.in[2][i] = std::uint32_t(CLAMPi(g16 + 2 * std::int32_t(bd[i]) - 65536) >> s);
            }
            chunk.n = n;
            // The steps build on each other inside the chunk, so their order is fixed: linear
            // values from the input codes, then the look, then the gathering of what rendering
            // selected.
            pixel::ComputeLinear(chunk, band.key);
            pixel::RenderLinear(chunk, band.look);
            if (lookup == Lookup::Scaled) {
                pixel::GatherScaled(chunk, *band.scaled);
            } else if (lookup == Lookup::HalfCodes) {
                pixel::GatherCodes(chunk, tables);
            } else if (lookup == Lookup::Values) {
                pixel::GatherValues(chunk, tables);
            }
            store(r, x0, chunk);
        }
    }
}

// Bytes from the buffer start to output row r (counted from the bottom for the bottom-up types).
std::size_t RowStart(const Band& band, std::int32_t r) {
    // H and not row1 is the reference, so bands packed separately land in their own places: with H
    // 10, a bottom-up row 0 goes to buffer row 9 and row 3 to buffer row 6.
    return std::size_t(band.bottomUp ? band.H - 1 - r : r) * band.rowBytes;
}

// The packers of the layouts. out: the buffer, or the R, G and B planes of type 10.
using Packer = void (*)(std::uint8_t* const out[3], const Band& band, const pixel::Tables& t);

// Types 8 and 13.
V3A_VECTOR_CLONES void PackBGRA8(std::uint8_t* const out[3], const Band& band, const pixel::Tables& t) {
    // The packers test their own outputs, because PackRows tests only the inputs.
    if (out[0] == nullptr) return;
    // With scaled tables this layout skips the gathering pass and builds its words straight from
    // the byte tables. It therefore needs tables with byte entries, which MakeScaledTables makes
    // for a full scale of 255.
    const Lookup lookup = band.scaled != nullptr ? Lookup::Indexes : Lookup::Values;
    PackRows(band, t, lookup, [&](std::int32_t r, std::int32_t x0, const pixel::Chunk& c) {
        std::uint8_t* p = out[0] + RowStart(band, r) + std::size_t(x0) * 4;
        if (lookup == Lookup::Indexes) {
            // The tables held here: the stores could alias the record that names them.
            const pixel::ScaledBytes bytes(*band.scaled);
            for (std::int32_t i = 0, n = c.n; i < n; ++i) {
                pixel::Store32(p + std::size_t(i) * 4, pixel::BGRA8WordOfIndexes(c, bytes, i));
            }
            return;
        }
        // The bound is copied into n because stores through a byte pointer could, as far as the
        // compiler knows, change c.n, which would then be read again for each pixel.
        for (std::int32_t i = 0, n = c.n; i < n; ++i) {
            pixel::Store32(p + std::size_t(i) * 4, pixel::BGRA8Word(c, i));
        }
    });
}

// Sixteen bytes a pixel, filled from the gathered table values; band.scaled is not looked at.
V3A_VECTOR_CLONES void PackBGRFloat(std::uint8_t* const out[3], const Band& band, const pixel::Tables& t) {
    if (out[0] == nullptr) return;
    PackRows(band, t, Lookup::Values, [&](std::int32_t r, std::int32_t x0, const pixel::Chunk& c) {
        std::uint8_t* p = out[0] + RowStart(band, r) + std::size_t(x0) * 16;
        for (std::int32_t i = 0, n = c.n; i < n; ++i) {
            pixel::StoreBGRFloat(p + std::size_t(i) * 16, c, i);
        }
    });
}

// Type 10: the planes' rows lie band.rowBytes apart, which need not be a whole number of samples.
V3A_VECTOR_CLONES void PackPlanar(std::uint8_t* const out[3], const Band& band, const pixel::Tables& t) {
    std::uint8_t* const outR = out[0];
    std::uint8_t* const outG = out[1];
    std::uint8_t* const outB = out[2];
    // All three planes are required before anything is written, so a missing one leaves the others
    // untouched.
    if (outR == nullptr || outG == nullptr || outB == nullptr) return;
    const Lookup lookup = ValuesOrScaled(band);
    PackRows(band, t, lookup, [&](std::int32_t r, std::int32_t x0, const pixel::Chunk& c) {
        // One byte offset serves all three planes, two bytes to the sample, so the planes must
        // share the same row distance.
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
inline void PackPairs16(std::uint8_t* out, const Band& band, const pixel::Tables& t, Lookup lookup) {
    if (out == nullptr) return;
    PackRows(band, t, lookup, [&](std::int32_t r, std::int32_t x0, const pixel::Chunk& c) {
        // The run's pairs as words first (a loop the compiler vectorises), then copied out at once.
        std::uint32_t words[3 * (pixel::kChunk / 2)];
        // An odd count leaves its last pixel to the step below. Seven pixels give 3 pairs, 9 words
        // and 36 bytes, and the seventh pixel follows at byte 6 * 6 = 36.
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
        // Only a run that reaches the end of a row of odd width gets here, because column ranges
        // are otherwise cut at even columns.
        if (c.n % 2 != 0) {
            const std::int32_t last = c.n - 1;
            pixel::StorePixel16(p + std::size_t(last) * 6,
                                Codes ? pixel::HalfCodes(c, last) : pixel::Values16(c, last));
        }
    });
}

V3A_VECTOR_CLONES void PackPairs16Values(std::uint8_t* const out[3], const Band& band, const pixel::Tables& t) {
    // The template flag and the lookup must agree: true needs a lookup that fills the chunk's
    // codes, false one that fills its values. As a template argument the flag costs no test inside
    // the pair loop.
    if (band.scaled != nullptr) {
        PackPairs16<true>(out[0], band, t, Lookup::Scaled);
    } else {
        PackPairs16<false>(out[0], band, t, Lookup::Values);
    }
}

// Type 15: the tables' u16 half-float entries.
V3A_VECTOR_CLONES void PackPairs16Codes(std::uint8_t* const out[3], const Band& band, const pixel::Tables& t) {
    // The entries are stored unscaled, so band.scaled plays no part. The table pointers must lead
    // to u16 entries here, although their declared type is float.
    PackPairs16<true>(out[0], band, t, Lookup::HalfCodes);
}

// Three bytes a pixel, so column 100 starts at byte 300 of its row. The scaled and unscaled loops
// are separate so that the choice is made once per run and not per pixel.
V3A_VECTOR_CLONES void PackBGR8(std::uint8_t* const out[3], const Band& band, const pixel::Tables& t) {
    if (out[0] == nullptr) return;
    const Lookup lookup = ValuesOrScaled(band);
    PackRows(band, t, lookup, [&](std::int32_t r, std::int32_t x0, const pixel::Chunk& c) {
        std::uint8_t* p = out[0] + RowStart(band, r) + std::size_t(x0) * 3;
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

// Four bytes a pixel as in PackBGRA8, but scaled tables are used through the gathered codes, so
// PackRows does the lookups before the store runs.
V3A_VECTOR_CLONES void PackDPX(std::uint8_t* const out[3], const Band& band, const pixel::Tables& t) {
    if (out[0] == nullptr) return;
    const Lookup lookup = ValuesOrScaled(band);
    PackRows(band, t, lookup, [&](std::int32_t r, std::int32_t x0, const pixel::Chunk& c) {
        std::uint8_t* p = out[0] + RowStart(band, r) + std::size_t(x0) * 4;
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
V3A_VECTOR_CLONES void Pack12(std::uint8_t* const out[3], const Band& band, const pixel::Tables& t) {
    if (out[0] == nullptr) return;
    const Lookup lookup = ValuesOrScaled(band);
    PackRows(band, t, lookup, [&](std::int32_t r, std::int32_t x0, const pixel::Chunk& c) {
        // Two pixels fill 9 bytes, so the offset comes from the pair number: a run at column 4
        // starts at 4 / 2 * 9 = 18. An odd x0 would give the same offset as the column before it.
        std::uint8_t* p = out[0] + RowStart(band, r) + std::size_t(x0 / 2) * 9;
        if (lookup == Lookup::Scaled) {
            // The test keeps both pixels of a pair inside the run: with n 5 the pairs are 0-1 and
            // 2-3, and pixel 4 is not stored.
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

// A plain function over a packer. The table holds these and not the packers' own addresses: those are chosen by
// resolvers, which the loader would run while it is still relocating the library.
template <Packer Pack>
void Plain(std::uint8_t* const out[3], const Band& band, const pixel::Tables& t) {
    Pack(out, band, t);
}

// The packer of each pixel type, indexed by its code; null for the codes without a layout.
const std::array<Packer, kPixelTypeCodes> kPackers = ByPixelType<Packer>(
    Plain<PackBGRA8>, Plain<PackBGRFloat>, Plain<PackPlanar>, Plain<PackBGRA8>, Plain<PackPairs16Values>,
    Plain<PackPairs16Codes>, Plain<PackBGR8>, Plain<PackDPX>, Plain<Pack12>);

// Codes past the end of the table and codes with an empty slot both give null, so callers need a
// single test.
Packer PackerOf(PixelType type) { return type < kPixelTypeCodes ? kPackers[type] : nullptr; }

// Clamped 5x5 window rows of the blur: the rows y - 2 .. y + 2 held to 0..H - 1.
inline std::uint16_t BlurAt(const std::uint16_t* const rows[5], const float kernel[5][5], std::int32_t x,
                            std::int32_t W) {
    // Columns outside the row repeat the edge sample: for x = 1 the five columns are 0, 0, 1, 2,
    // 3. The caller has already clamped the rows in the same way.
    std::int32_t cols[5];
    for (int i = 0; i < 5; ++i) {
        cols[i] = std::clamp(x + i - 2, 0, W - 1);
    }
    float sum = 0.0f;
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 5; ++i) {
            // The kernel is indexed by column first and row second; swapping the two would
            // transpose a kernel that is not symmetric.
            sum += kernel[i][j] * static_cast<float>(rows[j][cols[i]]);
        }
    }
    // The sum is truncated and not rounded, so 1000.9 gives 1000. The clamp catches sums that a
    // kernel pushes outside the 16-bit range.
    return static_cast<std::uint16_t>(TruncClamp<std::int32_t>(sum, 0, 65535));
}

// The sum of BlurAt without column clamping, for columns with two neighbours on each side. The
// terms are added in the same order as there, which matters because float addition is not
// associative.
inline std::uint16_t BlurInner(const std::uint16_t* const rows[5], const float kernel[5][5], std::int32_t x) {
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

// Blurs a single sample, with centre as its index in the input and stride as the distance between
// input rows. Nothing is clamped, so two rows above and below and two samples to each side must
// exist: stride 100 and centre 505 read from index 303 up to 707.
void TzD2BlurGreen(std::int32_t stride, const float kernel[5][5], std::int32_t centre, std::int32_t outIndex,
                   const std::uint16_t* in, std::uint16_t* out) {
    const std::uint16_t* rows[5];
    for (int j = 0; j < 5; ++j) {
        rows[j] = in + std::ptrdiff_t(centre) + std::ptrdiff_t(j - 2) * stride;
    }
    out[outIndex] = BlurInner(rows, kernel, 0);
}

// Fills the blurred plane U for a range of rows and columns. gRow0 and uRow0 are the image rows
// held first in G and U, so both may be partial buffers, but G must contain the rows up to two
// above and below each blurred row, as far as the image has them. The same goes sideways: a range
// ending before column 100 reads green up to column 101, so those samples must be in place first.
V3A_VECTOR_CLONES void TzD2BlurGreenRows(std::int32_t W, std::int32_t H, const float kernel[5][5],
                                         const std::uint16_t* G, std::uint16_t* U, std::int32_t row0, std::int32_t row1,
                                         std::int32_t gRow0, std::int32_t uRow0, std::int32_t column0,
                                         std::int32_t column1) {
    if (W <= 0 || H <= 0 || G == nullptr || U == nullptr) return;
    // A row of U is eight samples longer than the image row, and column 0 sits four samples in.
    // The extra samples at both ends are not written here.
    const std::size_t uStride = std::size_t(W) + 8;
    row0 = std::max(row0, 0);
    row1 = std::min(row1, H);
    const std::int32_t c0 = std::clamp(column0, 0, W);
    // Zero or a negative column1 stands for the full width, and a column1 left of the start gives
    // an empty range, not a reversed one.
    const std::int32_t c1 = column1 <= 0 ? W : std::clamp(column1, c0, W);
    const auto gRow = [&](std::int32_t y) { return G + std::ptrdiff_t(y - gRow0) * std::ptrdiff_t(W); };
    const auto in = [&](std::int32_t x) { return x >= c0 && x < c1; };
    for (std::int32_t y = row0; y < row1; ++y) {
        const std::uint16_t* g = gRow(y);
        std::uint16_t* u = U + std::ptrdiff_t(y - uRow0) * std::ptrdiff_t(uStride) + 4;
        // The first and last rows, and images under three columns wide, are copied unblurred.
        // Sharpening then finds no difference from green and leaves them as they are.
        if (y == 0 || y == H - 1 || W < 3) {
            std::copy(g + c0, g + c1, u + c0);
            continue;
        }
        const std::uint16_t* rows[5];
        for (int j = 0; j < 5; ++j) {
            // Near the top and bottom the edge row is repeated: for y = 1 the window rows -1 .. 3
            // become 0, 0, 1, 2, 3.
            rows[j] = gRow(std::clamp(y + j - 2, 0, H - 1));
        }
        // The outermost columns keep their green value, like the outer rows. The range test lets
        // adjoining column ranges be blurred by separate calls without writing a sample twice.
        if (in(0)) u[0] = g[0];
        if (in(W - 1)) u[W - 1] = g[W - 1];
        if (in(1)) {
            u[1] = BlurAt(rows, kernel, 1, W);
        }
        // Columns 2 .. W - 3 need no column clamping.
        for (std::int32_t x = std::max(c0, 2), end = std::min(c1, W - 2); x < end; ++x) {
            u[x] = BlurInner(rows, kernel, x);
        }
        // With W 3 the column W - 2 is column 1, which is done already, hence the first test. With
        // W 10 the loop above covers columns 2 to 7 and column 8 is left for here.
        if (W - 2 > 1 && in(W - 2)) {
            u[W - 2] = BlurAt(rows, kernel, W - 2, W);
        }
    }
}

// Adds amount times the difference between green and its blurred copy: green 1000 over a blur of
// 900 with amount 2 gives 1200. The result replaces G, so a row must be sharpened only once, and
// the blurs that read it, up to two rows above and below, must be finished first. The row origins
// and the column range work as in TzD2BlurGreenRows.
V3A_VECTOR_CLONES void TzD2SharpenGreen(std::int32_t W, std::int32_t H, std::int32_t amount, float threshold,
                                        std::uint16_t* G, const std::uint16_t* U, std::int32_t row0, std::int32_t row1,
                                        std::int32_t gRow0, std::int32_t uRow0, std::int32_t column0,
                                        std::int32_t column1) {
    if (W <= 0 || H <= 0 || G == nullptr || U == nullptr) return;
    const std::size_t uStride = std::size_t(W) + 8;
    const bool thresholded = threshold > 0.0f;
    // The scaled threshold loses its fraction and is compared with differences of 16-bit samples:
    // 0.1 becomes 25, so differences from -25 to 25 leave a sample unchanged.
    const std::int32_t T = TruncToInt<std::int32_t>(threshold * 255.0f);
    row0 = std::max(row0, 0);
    row1 = std::min(row1, H);
    const std::int32_t c0 = std::clamp(column0, 0, W);
    const std::int32_t c1 = column1 <= 0 ? W : std::clamp(column1, c0, W);
    for (std::int32_t y = row0; y < row1; ++y) {
        std::uint16_t* g = G + std::ptrdiff_t(y - gRow0) * std::ptrdiff_t(W);
        const std::uint16_t* u = U + std::ptrdiff_t(y - uRow0) * std::ptrdiff_t(uStride) + 4;
        // The limit follows from the largest difference, 65535: 65535 + 32767 * 65535 = 2147450880
        // still fits, while an amount of 32768 could reach 2147516415 and overflow.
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
            // The same formula in 64 bits for large amounts. The clamp also happens in that width,
            // because narrowing first could wrap an overshoot into an ordinary sample value.
            const std::int64_t v = std::int64_t(g[x]) + std::int64_t(amount) * d;
            g[x] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535));
        }
    }
}

namespace {

// Distance between the target's output rows in bytes.
std::size_t RowDistance(const PackTarget& t) {
    // An explicit rowBytes wins over width and pad. Otherwise a row is as long as W + pad pixels
    // of the type, negative values counting as zero: W 1920 and pad 16 give the length of 1936
    // pixels.
    const std::uint64_t pixels = std::uint64_t(std::max(t.W, 0)) + std::uint64_t(std::max(t.pad, 0));
    return static_cast<std::size_t>(t.rowBytes != 0 ? t.rowBytes : RowBytesOf(t.type, pixels));
}

// A target packs with its payload's look, or with the look it carries itself.
bool HasLook(const PackTarget& t) { return t.payload != nullptr || t.matrix != nullptr; }

// The one packing routine: rows row0 .. row1 - 1 of the target in its type; nothing for a type without a
// packer or a target without a look.
void PackTargetRows(const PackTarget& t, std::int32_t row0, std::int32_t row1) {
    const Packer packer = PackerOf(t.type);
    if (packer == nullptr || !HasLook(t)) return;
    float drx[6] = {};
    const float* matrix = t.matrix;
    // The casts only carry the addresses: the half-float entry point passes u16 tables through the
    // same fields.
    pixel::Tables tables{static_cast<const float*>(t.tables[0]), static_cast<const float*>(t.tables[1]),
                         static_cast<const float*>(t.tables[2])};
    // A payload replaces the target's own matrix, tables and highlight parameters together; the
    // two sources are not mixed. With neither a payload nor drxParams the six parameters stay
    // zero. The amount and key come from the target in both cases.
    if (const IPPointers* p = t.payload) {
        p->highlightParameters(drx);
        matrix = p->matrix;
        tables = pixel::Tables{p->redTable, p->greenTable, p->blueTable};
    } else if (t.drxParams != nullptr) {
        std::copy(t.drxParams, t.drxParams + 6, drx);
    }
    Band band{};
    band.W = t.W;
    band.H = t.H;
    band.row0 = std::max(row0, 0);
    band.row1 = std::min(row1, t.H);
    // Ranges start and end at even columns (pairs of the two-pixel types), but for the row's end.
    band.column0 = std::clamp(t.column0 & ~1, 0, std::max(t.W, 0));
    // Both ends round down, so ranges that share a bound stay seamless: bound 9 ends the left
    // range at column 8 and starts the right one there. Zero, a negative value, or W and above
    // mean the end of the row, where an odd bound is kept. A range that rounds to nothing becomes
    // empty.
    band.column1 = t.column1 <= 0 || t.column1 >= t.W ? t.W : std::max(t.column1 & ~1, band.column0);
    band.rowBytes = RowDistance(t);
    band.bottomUp = LayoutOf(t.type).bottomUp;
    band.key = t.key;
    band.Rd = t.Rd;
    band.G = t.G;
    band.Bd = t.Bd;
    band.look = pixel::Look(matrix, drx, t.drxAmount, t.key);
    band.scaled = t.scaled;
    const bool planar = LayoutOf(t.type).planes == 3;
    // Planar types ignore out and the others ignore planes; the packer itself tests for null.
    std::uint8_t* const out[3] = {static_cast<std::uint8_t*>(planar ? t.planes[0] : t.out),
                                  static_cast<std::uint8_t*>(planar ? t.planes[1] : nullptr),
                                  static_cast<std::uint8_t*>(planar ? t.planes[2] : nullptr)};
    packer(out, band, tables);
}

// A plain packer's arguments as a target of its type (planes: set by the caller for type 10). The plain
// packers never write G.
PackTarget EntryTarget(PixelType type, void* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                       const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t pad, const void* tableR,
                       const void* tableG, const void* tableB, const float* matrix, const float* drxParams,
                       float drxAmount, bool key) {
    // Fields not named here keep PackTarget's defaults. The const_cast is needed because
    // sharpening writes through the same field; PackTargetRows only reads it.
    return PackTarget{.type = type,
                      .out = out,
                      .W = W,
                      .H = H,
                      .pad = pad,
                      .Rd = Rd,
                      .G = const_cast<std::uint16_t*>(G),
                      .Bd = Bd,
                      .tables = {tableR, tableG, tableB},
                      .matrix = matrix,
                      .drxParams = drxParams,
                      .drxAmount = drxAmount,
                      .key = key};
}

// A Sharpen twin: the unsharp mask of the band's green, then the plain packer with the remaining arguments.
template <auto Plain, typename... Outs, typename... Tail>
void SharpenThenPack(std::tuple<Outs...> outs, std::int32_t W, std::int32_t H, std::int32_t amount, float threshold,
                     const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd, const std::uint16_t* U,
                     std::int32_t row0, std::int32_t row1, Tail... tail) {
    // The sharpened green stays in the caller's G. Since PackRows rebuilds red and blue from
    // green, a green raised by 200 raises all three channels by 200 before clamping and rendering.
    TzD2SharpenGreen(W, H, amount, threshold, G, U, row0, row1);
    // Plain is the template argument here, not the wrapper of the same name above. The tuple
    // separates the outputs from the tail so that both lists can be deduced, for one buffer or
    // three planes.
    std::apply([&](Outs... o) { Plain(o..., W, H, Rd, G, Bd, row0, row1, tail...); }, outs);
}

}  // namespace

// The function itself fixes the pixel type; the unnamed PixelType argument is ignored, as in the
// other plain entry points that have one. out is the start of the whole image's buffer, not of the
// band, and pad counts extra pixels per output row.
void PTO_BGRDegasFlipped(std::uint32_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                         const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                         std::int32_t pad, PixelType, const float* tableR, const float* tableG, const float* tableB,
                         const float* matrix, const float* drxParams, float drxAmount, bool key) {
    PackTargetRows(EntryTarget(PixelTypeBGRDegasFlipped, out, W, H, Rd, G, Bd, pad, tableR, tableG, tableB, matrix,
                               drxParams, drxAmount, key),
                   row0, row1);
}

void PTO_BGRDegasFloatFlipped(float* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                              const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                              std::int32_t pad, const float* tableR, const float* tableG, const float* tableB,
                              const float* matrix, const float* drxParams, float drxAmount, bool key) {
    PackTargetRows(EntryTarget(PixelTypeBGRDegasFloatFlipped, out, W, H, Rd, G, Bd, pad, tableR, tableG, tableB, matrix,
                               drxParams, drxAmount, key),
                   row0, row1);
}

void PTO_RGBDegasPlanar(std::uint16_t* outR, std::uint16_t* outG, std::uint16_t* outB, std::int32_t W, std::int32_t H,
                        const std::uint16_t* Rd, const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0,
                        std::int32_t row1, std::int32_t pad, PixelType, const float* tableR, const float* tableG,
                        const float* tableB, const float* matrix, const float* drxParams, float drxAmount, bool key) {
    // The single output stays null because a layout of three planes is written through planes
    // alone.
    PackTarget t = EntryTarget(PixelTypeRGBDegasPlanar, nullptr, W, H, Rd, G, Bd, pad, tableR, tableG, tableB, matrix,
                               drxParams, drxAmount, key);
    t.planes[0] = outR;
    t.planes[1] = outG;
    t.planes[2] = outB;
    PackTargetRows(t, row0, row1);
}

void PTO_BGRAInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                         const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                         std::int32_t pad, PixelType, const float* tableR, const float* tableG, const float* tableB,
                         const float* matrix, const float* drxParams, float drxAmount, bool key) {
    PackTargetRows(EntryTarget(PixelTypeBGRAInterleaved, out, W, H, Rd, G, Bd, pad, tableR, tableG, tableB, matrix,
                               drxParams, drxAmount, key),
                   row0, row1);
}

// Rows are placed by bytes although out points to 32-bit words: three pixels take 18 bytes, which
// is four and a half words.
void PTO_RGBInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                        const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                        std::int32_t pad, PixelType, const float* tableR, const float* tableG, const float* tableB,
                        const float* matrix, const float* drxParams, float drxAmount, bool key) {
    PackTargetRows(EntryTarget(PixelTypeRGBInterleaved, out, W, H, Rd, G, Bd, pad, tableR, tableG, tableB, matrix,
                               drxParams, drxAmount, key),
                   row0, row1);
}

void PTO_RGBHalfFloatInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                                 const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                                 std::int32_t pad, PixelType, const std::uint16_t* tableR, const std::uint16_t* tableG,
                                 const std::uint16_t* tableB, const float* matrix, const float* drxParams,
                                 float drxAmount, bool key) {
    // The u16 tables pass through EntryTarget as untyped pointers, and the pixel type decides that
    // they are read as codes.
    PackTargetRows(EntryTarget(PixelTypeRGBHalfFloatInterleaved, out, W, H, Rd, G, Bd, pad, tableR, tableG, tableB,
                               matrix, drxParams, drxAmount, key),
                   row0, row1);
}

void PTO_BGRInterleaved(std::uint8_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                        const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                        std::int32_t pad, PixelType, const float* tableR, const float* tableG, const float* tableB,
                        const float* matrix, const float* drxParams, float drxAmount, bool key) {
    PackTargetRows(EntryTarget(PixelTypeBGRInterleaved, out, W, H, Rd, G, Bd, pad, tableR, tableG, tableB, matrix,
                               drxParams, drxAmount, key),
                   row0, row1);
}

void PTO_DPXBInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                         const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                         std::int32_t pad, PixelType, const float* tableR, const float* tableG, const float* tableB,
                         const float* matrix, const float* drxParams, float drxAmount, bool key) {
    PackTargetRows(EntryTarget(PixelTypeDPXBInterleaved, out, W, H, Rd, G, Bd, pad, tableR, tableG, tableB, matrix,
                               drxParams, drxAmount, key),
                   row0, row1);
}

void PTO_12BitInterleaved(std::uint8_t* out, std::int32_t W, std::int32_t H, const std::uint16_t* Rd,
                          const std::uint16_t* G, const std::uint16_t* Bd, std::int32_t row0, std::int32_t row1,
                          std::int32_t pad, PixelType, const float* tableR, const float* tableG, const float* tableB,
                          const float* matrix, const float* drxParams, float drxAmount, bool key) {
    PackTargetRows(EntryTarget(PixelType12BitInterleaved, out, W, H, Rd, G, Bd, pad, tableR, tableG, tableB, matrix,
                               drxParams, drxAmount, key),
                   row0, row1);
}

// The Sharpen twins.

void PTO_BGRSharpenFlipped(std::uint32_t* out, std::int32_t W, std::int32_t H, std::int32_t amount, float threshold,
                           const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd, const std::uint16_t* U,
                           std::int32_t row0, std::int32_t row1, std::int32_t pad, PixelType type, const float* tableR,
                           const float* tableG, const float* tableB, const float* matrix, const float* drxParams,
                           float drxAmount, bool key) {
    // U must already hold the blur of this band's rows. When bands follow one another the
    // neighbouring blurs come first too: sharpening row 9 before row 10 is blurred would put
    // changed samples into its window. The type is passed on only to fill the plain function's
    // argument list.
    SharpenThenPack<PTO_BGRDegasFlipped>(std::tuple(out), W, H, amount, threshold, Rd, G, Bd, U, row0, row1, pad, type,
                                         tableR, tableG, tableB, matrix, drxParams, drxAmount, key);
}

void PTO_BGRSharpenFloatFlipped(float* out, std::int32_t W, std::int32_t H, std::int32_t amount, float threshold,
                                const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                                const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                                const float* tableR, const float* tableG, const float* tableB, const float* matrix,
                                const float* drxParams, float drxAmount, bool key) {
    // No type in the tail here, because the plain float function does not take one.
    SharpenThenPack<PTO_BGRDegasFloatFlipped>(std::tuple(out), W, H, amount, threshold, Rd, G, Bd, U, row0, row1, pad,
                                              tableR, tableG, tableB, matrix, drxParams, drxAmount, key);
}

void PTO_RGBSharpenPlanar(std::uint16_t* outR, std::uint16_t* outG, std::uint16_t* outB, std::int32_t W, std::int32_t H,
                          std::int32_t amount, float threshold, const std::uint16_t* Rd, std::uint16_t* G,
                          const std::uint16_t* Bd, const std::uint16_t* U, std::int32_t row0, std::int32_t row1,
                          std::int32_t pad, PixelType type, const float* tableR, const float* tableG,
                          const float* tableB, const float* matrix, const float* drxParams, float drxAmount, bool key) {
    SharpenThenPack<PTO_RGBDegasPlanar>(std::tuple(outR, outG, outB), W, H, amount, threshold, Rd, G, Bd, U, row0, row1,
                                        pad, type, tableR, tableG, tableB, matrix, drxParams, drxAmount, key);
}

void PTO_BGRASharpenInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, std::int32_t amount,
                                float threshold, const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                                const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                                PixelType type, const float* tableR, const float* tableG, const float* tableB,
                                const float* matrix, const float* drxParams, float drxAmount, bool key) {
    SharpenThenPack<PTO_BGRAInterleaved>(std::tuple(out), W, H, amount, threshold, Rd, G, Bd, U, row0, row1, pad, type,
                                         tableR, tableG, tableB, matrix, drxParams, drxAmount, key);
}

void PTO_RGBSharpenInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, std::int32_t amount, float threshold,
                               const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                               const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                               PixelType type, const float* tableR, const float* tableG, const float* tableB,
                               const float* matrix, const float* drxParams, float drxAmount, bool key) {
    SharpenThenPack<PTO_RGBInterleaved>(std::tuple(out), W, H, amount, threshold, Rd, G, Bd, U, row0, row1, pad, type,
                                        tableR, tableG, tableB, matrix, drxParams, drxAmount, key);
}

void PTO_RGBHalfFloatSharpenInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, std::int32_t amount,
                                        float threshold, const std::uint16_t* Rd, std::uint16_t* G,
                                        const std::uint16_t* Bd, const std::uint16_t* U, std::int32_t row0,
                                        std::int32_t row1, std::int32_t pad, PixelType type,
                                        const std::uint16_t* tableR, const std::uint16_t* tableG,
                                        const std::uint16_t* tableB, const float* matrix, const float* drxParams,
                                        float drxAmount, bool key) {
    // The tail keeps the deduced u16 pointer types, so the call matches the half-float function
    // without a cast.
    SharpenThenPack<PTO_RGBHalfFloatInterleaved>(std::tuple(out), W, H, amount, threshold, Rd, G, Bd, U, row0, row1,
                                                 pad, type, tableR, tableG, tableB, matrix, drxParams, drxAmount, key);
}

void PTO_BGRSharpenInterleaved(std::uint8_t* out, std::int32_t W, std::int32_t H, std::int32_t amount, float threshold,
                               const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                               const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                               PixelType type, const float* tableR, const float* tableG, const float* tableB,
                               const float* matrix, const float* drxParams, float drxAmount, bool key) {
    SharpenThenPack<PTO_BGRInterleaved>(std::tuple(out), W, H, amount, threshold, Rd, G, Bd, U, row0, row1, pad, type,
                                        tableR, tableG, tableB, matrix, drxParams, drxAmount, key);
}

void PTO_DPXBSharpenInterleaved(std::uint32_t* out, std::int32_t W, std::int32_t H, std::int32_t amount,
                                float threshold, const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                                const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                                PixelType type, const float* tableR, const float* tableG, const float* tableB,
                                const float* matrix, const float* drxParams, float drxAmount, bool key) {
    SharpenThenPack<PTO_DPXBInterleaved>(std::tuple(out), W, H, amount, threshold, Rd, G, Bd, U, row0, row1, pad, type,
                                         tableR, tableG, tableB, matrix, drxParams, drxAmount, key);
}

void PTO_12BitSharpenInterleaved(std::uint8_t* out, std::int32_t W, std::int32_t H, std::int32_t amount,
                                 float threshold, const std::uint16_t* Rd, std::uint16_t* G, const std::uint16_t* Bd,
                                 const std::uint16_t* U, std::int32_t row0, std::int32_t row1, std::int32_t pad,
                                 PixelType type, const float* tableR, const float* tableG, const float* tableB,
                                 const float* matrix, const float* drxParams, float drxAmount, bool key) {
    SharpenThenPack<PTO_12BitInterleaved>(std::tuple(out), W, H, amount, threshold, Rd, G, Bd, U, row0, row1, pad, type,
                                          tableR, tableG, tableB, matrix, drxParams, drxAmount, key);
}

bool HasPacker(PixelType type) { return PackerOf(type) != nullptr; }

// Precomputes the integer each table index is stored as, sparing the packers a float scaling per
// pixel. The caller's storage must have room for three tables, with entries of one byte for a full
// scale of 255 and two bytes otherwise, and suitable alignment. The result points into storage,
// which therefore has to outlive its use.
bool MakeScaledTables(PixelType type, bool key, const IPPointers* payload, void* storage, pixel::ScaledTables& tables) {
    // Resetting first means that a false return leaves no pointers from an earlier call.
    tables = pixel::ScaledTables{};
    // Types 9 and 15 store the tables' own entries (full scale 0); others have no packer.
    const std::int32_t fullScale = LayoutOf(type).fullScale;
    if (fullScale == 0 || payload == nullptr || storage == nullptr || payload->redTable == nullptr ||
        payload->greenTable == nullptr || payload->blueTable == nullptr) {
        return false;
    }
    // The indexes a packer looks up: 0 .. 65535 >> shift.
    const std::int32_t entries = (65535 >> pixel::IndexShift(key)) + 1;
    const float scale = static_cast<float>(fullScale);
    const float* source[3] = {payload->redTable, payload->greenTable, payload->blueTable};
    for (int k = 0; k < 3; ++k) {
        // Each channel has a fixed slot, even when an earlier one is shared and the slot stays
        // unused: with 4096 entries the slots start at items 0, 4096 and 8192.
        const std::size_t first = std::size_t(k) * std::size_t(entries);
        // A channel whose table is an earlier one's shares its scaled table (the usual look: one curve for
        // all three), so that the packers keep one table in the cache instead of three.
        int same = -1;
        for (int j = 0; j < k && same < 0; ++j) {
            // The comparison is bitwise, so 0.0 and -0.0 count as different; that costs only a
            // separate table.
            if (std::memcmp(source[j], source[k], std::size_t(entries) * sizeof(float)) == 0) same = j;
        }
        if (same >= 0) {
            tables.bytes[k] = tables.bytes[same];
            tables.words[k] = tables.words[same];
            continue;
        }
        if (fullScale == 255) {
            std::uint8_t* bytes = static_cast<std::uint8_t*>(storage) + first;
            for (std::int32_t i = 0; i < entries; ++i) {
                // With a full scale of 255 an entry of 0.5 gives 127.5 and is stored as 127, while
                // 1.2 gives 306 and is held to 255.
                bytes[i] = static_cast<std::uint8_t>(TruncClamp<std::int32_t>(source[k][i] * scale, 0, fullScale));
            }
            tables.bytes[k] = bytes;
        } else {
            // Every full scale other than 255 uses 16-bit items; one of 1023 would turn 0.5 into
            // 511.
            std::uint16_t* words = static_cast<std::uint16_t*>(storage) + first;
            for (std::int32_t i = 0; i < entries; ++i) {
                words[i] = static_cast<std::uint16_t>(TruncClamp<std::int32_t>(source[k][i] * scale, 0, fullScale));
            }
            tables.words[k] = words;
        }
    }
    return true;
}

// The rows row0 .. row1 - 1 of a target (already clipped to its image, not empty) as a target of their own:
// an image of just those rows, its buffer moved to their first output row and its planes to their samples.
PackTarget RowWindow(const PackTarget& t, std::int32_t row0, std::int32_t row1) {
    PackTarget w = t;
    const std::size_t rowBytes = RowDistance(t);
    // In a bottom-up buffer the last image rows come first: with H 100, rows 20 to 29 fill buffer
    // rows 70 to 79. Row 29 is row 9 of the window and lands at 10 - 1 - 9 = 0 there, which is
    // buffer row 70 as before.
    const std::size_t firstOut = LayoutOf(t.type).bottomUp ? std::size_t(t.H - row1) : std::size_t(row0);
    if (t.out != nullptr) {
        w.out = static_cast<std::uint8_t*>(t.out) + firstOut * rowBytes;
    }
    // The loop changes the copy's planes, not the target's. Null planes stay null, so that the
    // packer's test still catches them.
    for (void*& plane : w.planes) {
        if (plane != nullptr) {
            plane = static_cast<std::uint8_t*>(plane) + firstOut * rowBytes;
        }
    }
    w.rowBytes = rowBytes;
    // With planeRow0 16 and row0 20 the window's samples start 4 * W into the planes. row0 must
    // not lie before planeRow0, or the difference would wrap in the cast; PackBand sees to that.
    const std::size_t skip = std::size_t(row0 - t.planeRow0) * std::size_t(std::max(t.W, 0));
    w.Rd = t.Rd != nullptr ? t.Rd + skip : nullptr;
    w.G = t.G != nullptr ? t.G + skip : nullptr;
    w.Bd = t.Bd != nullptr ? t.Bd + skip : nullptr;
    w.H = row1 - row0;
    w.planeRow0 = 0;
    return w;
}

// Takes rows in image numbers, from planes that may begin at a later row. Planes that start at row
// 0 need no window, and PackTargetRows does the clipping for them.
void PackBand(const PackTarget& target, std::int32_t row0, std::int32_t row1) {
    if (target.planeRow0 == 0) {
        PackTargetRows(target, row0, row1);
        return;
    }
    // Rows before planeRow0 are not in the planes and are dropped. The clipping has to happen here
    // because RowWindow expects a range inside the image that is not empty.
    row0 = std::max(row0, std::max(target.planeRow0, 0));
    row1 = std::min(row1, target.H);
    if (row0 >= row1) {
        // Nothing to pack; the packer still fetches and gives back the input table.
        PackTargetRows(target, 0, 0);
        return;
    }
    // The window counts its rows from 0, so image rows 20 to 29 are packed as rows 0 to 9.
    PackTargetRows(RowWindow(target, row0, row1), 0, row1 - row0);
}

// Makes no window and does not read planeRow0, so the planes must start at image row 0.
void SharpenPackBand(const PackTarget& target, std::int32_t amount, float threshold, const std::uint16_t* U,
                     std::int32_t row0, std::int32_t row1) {
    // Tested before sharpening and not left to PackTargetRows, which would return only after green
    // had been changed for nothing.
    if (!HasPacker(target.type) || !HasLook(target)) return;
    TzD2SharpenGreen(target.W, target.H, amount, threshold, target.G, U, row0, row1);
    PackTargetRows(target, row0, row1);
}

}  // namespace DUROVAV
