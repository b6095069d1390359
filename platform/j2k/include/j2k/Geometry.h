// Rectangles and tile indices used by the JPEG 2000 decoder's interface.
#pragma once

#include <cstdint>

namespace j2k {

// A half-open rectangle [x0, x1) x [y0, y1) on the canvas of a codestream, or on one of its
// reduced-resolution versions. Coordinates are absolute (not relative to the image origin).
struct Rect {
    std::uint32_t x0 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t x1 = 0;
    std::uint32_t y1 = 0;

    constexpr std::uint32_t width() const noexcept { return x1 > x0 ? x1 - x0 : 0; }
    constexpr std::uint32_t height() const noexcept { return y1 > y0 ? y1 - y0 : 0; }
    constexpr bool empty() const noexcept { return width() == 0 || height() == 0; }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// A tile by its column and row in the tile grid (tile (0, 0) is the top-left one).
struct TileIndex {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    friend constexpr bool operator==(const TileIndex&, const TileIndex&) = default;
};

// A range of tiles: columns [first.x, first.x + across), rows [first.y, first.y + down).
struct TileRange {
    TileIndex first;
    std::uint32_t across = 0;
    std::uint32_t down = 0;
    friend constexpr bool operator==(const TileRange&, const TileRange&) = default;
};

}  // namespace j2k
