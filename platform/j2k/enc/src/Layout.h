// Geometry of tiles, tile-components, resolutions, subbands, precincts and code-blocks (ISO/IEC 15444-1 B.2-B.7).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Wavelet.h"
#include "j2kenc/Params.h"

namespace j2k::enc::detail {

int64_t CeilDiv(int64_t a, int64_t b);   // b > 0
int64_t FloorDiv(int64_t a, int64_t b);  // b > 0

struct BandLayout {
    uint8_t orientation = 0;                 // 0 LL, 1 HL, 2 LH, 3 HH
    uint8_t level = 0;                       // decomposition level (levels for LL)
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // band coordinates
    std::size_t bufferX = 0, bufferY = 0;    // position in the transformed tile-component buffer
    uint8_t blockWidthExp = 0, blockHeightExp = 0;
    int64_t blockX0 = 0, blockY0 = 0;  // index of the first code-block column and row
    uint32_t blockCols = 0, blockRows = 0;
    uint32_t firstBlock = 0;  // index of block (0, 0) in the tile-component's block list

    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

struct PrecinctBands {
    // Per band of the resolution: code-block columns [col0, col1) and rows [row0, row1) of the band's grid.
    struct Range {
        uint32_t col0 = 0, col1 = 0, row0 = 0, row1 = 0;
        uint32_t Cols() const { return col1 - col0; }
        uint32_t Rows() const { return row1 - row0; }
    };
    Range bands[3];
};

struct ResolutionLayout {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint8_t precinctWidthExp = 15, precinctHeightExp = 15;
    int64_t precinctX0 = 0, precinctY0 = 0;  // index of the first precinct column and row
    uint32_t precinctCols = 0, precinctRows = 0;
    std::vector<BandLayout> bands;         // LL for resolution 0; HL, LH, HH otherwise
    std::vector<PrecinctBands> precincts;  // raster order
    std::vector<int64_t> precinctRefX;     // where each precinct starts on the reference grid (progressions)
    std::vector<int64_t> precinctRefY;
};

struct TileComponentLayout {
    Region region;
    std::vector<ResolutionLayout> resolutions;
    uint32_t blockCount = 0;
};

struct TileLayout {
    uint32_t index = 0;
    Region region;
    std::vector<TileComponentLayout> components;
};

// Precinct exponents of a resolution: the byte from Params::precincts (the last one repeating), or 15 / 15.
uint8_t PrecinctByte(const Params& params, unsigned resolution);

TileLayout BuildTileLayout(const Params& params, uint32_t imageWidth, uint32_t imageHeight, uint32_t tileIndex,
                           unsigned components);

}  // namespace j2k::enc::detail
