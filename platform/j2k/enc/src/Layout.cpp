/*
 * Works out the geometry of a tile in integers: its resolutions, subbands, code-blocks and
 * precincts, and the place of each band in the transformed buffer. Ranges are half-open, and block
 * and precinct grids are anchored at coordinate 0, so cells at the edges may be partly filled.
 * Components are not subsampled, so one is computed and copied for the others. Block numbers run
 * from the lowest resolution up, and the encoder builds its image-wide numbering on them.
 */
#include "Layout.h"

#include <algorithm>

#include "j2kenc/Encoder.h"

namespace j2k::enc::detail {

// The divisor must be positive. C++ division drops the fraction, which already rounds negative
// values up: -3 / 2 gives -1. Negative values arise when a band offset is taken from a tile edge
// at 0.
int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
// Rounds away from zero for negative values: -3 / 2 gives -2.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The last entry serves all higher resolutions: with two entries, resolution 5 uses the second.
// The low four bits are the width exponent, the high four the height exponent.
uint8_t PrecinctByte(const Params& params, unsigned resolution) {
    if (params.precincts.empty()) return 0xFF;
    return params.precincts[std::min<std::size_t>(resolution, params.precincts.size() - 1)];
}

namespace {

BandLayout MakeBand(const Region& tc, unsigned orientation, unsigned level, unsigned resolution, uint8_t blockWidthExp,
                    uint8_t blockHeightExp) {
    BandLayout b;
    b.orientation = static_cast<uint8_t>(orientation);
    b.level = static_cast<uint8_t>(level);
    const int64_t scale = int64_t{1} << level;
    // High-pass samples sit half a step further on, so their offset is taken off first. At level
    // 1, a tile from 0 to 101 has 51 low-pass and 50 high-pass columns.
    const int64_t offX = (orientation == 1 || orientation == 3) ? (scale >> 1) : 0;
    const int64_t offY = (orientation == 2 || orientation == 3) ? (scale >> 1) : 0;
    b.x0 = CeilDiv(tc.x0 - offX, scale);
    b.x1 = CeilDiv(tc.x1 - offX, scale);
    b.y0 = CeilDiv(tc.y0 - offY, scale);
    b.y1 = CeilDiv(tc.y1 - offY, scale);
    b.blockWidthExp = blockWidthExp;
    b.blockHeightExp = blockHeightExp;
    (void)resolution;
    if (!b.Empty()) {
        b.blockX0 = FloorDiv(b.x0, int64_t{1} << blockWidthExp);
        b.blockY0 = FloorDiv(b.y0, int64_t{1} << blockHeightExp);
        // Counts the grid cells touched: a band from 60 to 70 needs 2 columns of 64-wide blocks.
        b.blockCols = static_cast<uint32_t>(CeilDiv(b.x1, int64_t{1} << blockWidthExp) - b.blockX0);
        b.blockRows = static_cast<uint32_t>(CeilDiv(b.y1, int64_t{1} << blockHeightExp) - b.blockY0);
    }
    return b;
}

// Columns [first, last) of code-blocks of exponent e that meet [start, end) within [b0, b1).
void BlockSpan(int64_t start, int64_t end, int64_t b0, int64_t b1, unsigned e, int64_t firstIndex, uint32_t& from,
               uint32_t& to) {
    // Clipped first, so that only blocks the band has are named, counted from its first one. For
    // 64..128 in a band 50..150 with e = 5 and first index 1, the result is 1 to 3.
    const int64_t lo = std::max(start, b0), hi = std::min(end, b1);
    if (hi <= lo) {
        from = to = 0;
        return;
    }
    from = static_cast<uint32_t>(FloorDiv(lo, int64_t{1} << e) - firstIndex);
    to = static_cast<uint32_t>(CeilDiv(hi, int64_t{1} << e) - firstIndex);
}

}  // namespace

TileLayout BuildTileLayout(const Params& params, uint32_t imageWidth, uint32_t imageHeight, uint32_t tileIndex,
                           unsigned components) {
    const int64_t tw = params.tileWidth ? params.tileWidth : imageWidth;
    const int64_t th = params.tileHeight ? params.tileHeight : imageHeight;
    const int64_t cols = CeilDiv(imageWidth, tw);
    // Tiles are numbered row by row: with 4 columns, tile 6 is in column 2 of row 1.
    const int64_t p = tileIndex % cols, q = tileIndex / cols;
    TileLayout tile;
    tile.index = tileIndex;
    tile.region = Region{p * tw, q * th, std::min<int64_t>((p + 1) * tw, imageWidth),
                         std::min<int64_t>((q + 1) * th, imageHeight)};
    const unsigned levels = params.levels;
    TileComponentLayout tc;
    tc.region = tile.region;  // no subsampling
    for (unsigned r = 0; r <= levels; ++r) {
        ResolutionLayout res;
        // With 5 levels, resolution 0 is 32 times smaller: a width of 1000 becomes 32 after
        // rounding up.
        const int64_t scale = int64_t{1} << (levels - r);
        res.x0 = CeilDiv(tc.region.x0, scale);
        res.x1 = CeilDiv(tc.region.x1, scale);
        res.y0 = CeilDiv(tc.region.y0, scale);
        res.y1 = CeilDiv(tc.region.y1, scale);
        const uint8_t pp = PrecinctByte(params, r);
        res.precinctWidthExp = pp == 0xFF ? 15 : (pp & 0x0F);
        res.precinctHeightExp = pp == 0xFF ? 15 : (pp >> 4);
        // Above resolution 0 a precinct covers half as many samples each way in a band. Capping
        // the block exponents accordingly keeps a block within one precinct: precinct and block
        // exponents of 7 give blocks of 64.
        const unsigned bandShift = r > 0 ? 1u : 0u;
        const uint8_t bw =
            static_cast<uint8_t>(std::min<unsigned>(params.codeBlockWidthExp, res.precinctWidthExp - bandShift));
        const uint8_t bh =
            static_cast<uint8_t>(std::min<unsigned>(params.codeBlockHeightExp, res.precinctHeightExp - bandShift));
        if (r == 0) {
            res.bands.push_back(MakeBand(tc.region, 0, levels, r, bw, bh));
        } else {
            // Level falls as resolution rises: with 5 levels, resolution 1 holds the bands of
            // level 5 and resolution 5 those of level 1.
            for (unsigned o = 1; o < 4; ++o) res.bands.push_back(MakeBand(tc.region, o, levels + 1 - r, r, bw, bh));
        }
        if (res.x1 > res.x0 && res.y1 > res.y0) {
            const int64_t pw = int64_t{1} << res.precinctWidthExp, ph = int64_t{1} << res.precinctHeightExp;
            res.precinctX0 = FloorDiv(res.x0, pw);
            res.precinctY0 = FloorDiv(res.y0, ph);
            res.precinctCols = static_cast<uint32_t>(CeilDiv(res.x1, pw) - res.precinctX0);
            res.precinctRows = static_cast<uint32_t>(CeilDiv(res.y1, ph) - res.precinctY0);
        }
        const unsigned bpw = res.precinctWidthExp - bandShift, bph = res.precinctHeightExp - bandShift;
        for (uint32_t j = 0; j < res.precinctRows; ++j) {
            for (uint32_t i = 0; i < res.precinctCols; ++i) {
                PrecinctBands pb;
                const int64_t px = res.precinctX0 + i, py = res.precinctY0 + j;
                for (std::size_t b = 0; b < res.bands.size(); ++b) {
                    const BandLayout& band = res.bands[b];
                    if (band.Empty()) continue;
                    BlockSpan(px << bpw, (px + 1) << bpw, band.x0, band.x1, band.blockWidthExp, band.blockX0,
                              pb.bands[b].col0, pb.bands[b].col1);
                    BlockSpan(py << bph, (py + 1) << bph, band.y0, band.y1, band.blockHeightExp, band.blockY0,
                              pb.bands[b].row0, pb.bands[b].row1);
                    // A span that is empty in one direction is cleared in both, so an empty
                    // precinct band has one form.
                    if (pb.bands[b].col0 == pb.bands[b].col1 || pb.bands[b].row0 == pb.bands[b].row1) pb.bands[b] = {};
                }
                res.precincts.push_back(pb);
                // The precinct's corner in full-resolution coordinates. A first precinct cut by
                // the tile's edge takes the edge instead. With precincts of 64 and scale 4,
                // precinct 1 lies at 256.
                const int64_t refX = (i == 0 && res.x0 % (int64_t{1} << res.precinctWidthExp) != 0)
                                         ? tile.region.x0
                                         : (px << res.precinctWidthExp) * scale;
                const int64_t refY = (j == 0 && res.y0 % (int64_t{1} << res.precinctHeightExp) != 0)
                                         ? tile.region.y0
                                         : (py << res.precinctHeightExp) * scale;
                res.precinctRefX.push_back(refX);
                res.precinctRefY.push_back(refY);
            }
        }
        tc.resolutions.push_back(std::move(res));
    }
    // Where each band lies in the transformed buffer, level by level.
    {
        int64_t u0 = tc.region.x0, u1 = tc.region.x1, v0 = tc.region.y0, v1 = tc.region.y1;
        for (unsigned level = 1; level <= levels; ++level) {
            const int64_t w = u1 - u0, h = v1 - v0;
            // Low-pass samples are those at even coordinates: 5..10 has two, 6 and 8, and 0..5 has
            // three.
            const int64_t lowCols = (w + 1 - (u0 & 1)) / 2, lowRows = (h + 1 - (v0 & 1)) / 2;
            ResolutionLayout& res = tc.resolutions[levels + 1 - level];
            for (BandLayout& band : res.bands) {
                band.bufferX = static_cast<std::size_t>((band.orientation & 1) ? lowCols : 0);
                band.bufferY = static_cast<std::size_t>((band.orientation >= 2) ? lowRows : 0);
                const int64_t bw = (band.orientation & 1) ? w - lowCols : lowCols;
                const int64_t bh = (band.orientation >= 2) ? h - lowRows : lowRows;
                // The size found by splitting the buffer must match the one from MakeBand(), or
                // blocks would be read from the wrong place.
                if (w > 0 && h > 0 && (band.x1 - band.x0 != bw || band.y1 - band.y0 != bh)) {
                    throw EncodeError("internal: subband geometry mismatch");
                }
            }
            // The low-pass part is split again at the next level: 5..10 becomes 3..5, the two
            // samples counted above.
            u0 = (u0 + 1) >> 1;
            u1 = (u1 + 1) >> 1;
            v0 = (v0 + 1) >> 1;
            v1 = (v1 + 1) >> 1;
        }
    }
    uint32_t blocks = 0;
    for (ResolutionLayout& res : tc.resolutions) {
        for (BandLayout& band : res.bands) {
            // Must follow the order in which the encoder lists its blocks: resolution, then band.
            band.firstBlock = blocks;
            blocks += band.blockCols * band.blockRows;
        }
    }
    tc.blockCount = blocks;
    tile.components.assign(components, tc);
    return tile;
}

}  // namespace j2k::enc::detail
