// Internal state of a Codestream: the parsed main header, the tile-part index and the working
// memory that tile decodes reuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Params.h"
#include "j2k/Codestream.h"

namespace j2k::detail {

struct TilePart {
    std::uint16_t index = 0;  // TPsot
    std::uint16_t count = 0;  // TNsot (0: unknown)
    std::uint32_t order = 0;  // position among all tile-parts of the codestream
    ByteRange data;           // after SOD up to the end of the tile-part
    ByteRange ppm;            // this tile-part's packet headers from PPM, if any
    std::vector<ByteRange> ppt;
};

struct TileRecord {
    std::vector<TilePart> parts;
    std::unique_ptr<HeaderParams> params;  // tile-header overrides, if any
};

struct TileWorkspace;  // defined by the tile decoder

struct WorkspaceDeleter {
    void operator()(TileWorkspace* w) const noexcept;
};

}  // namespace j2k::detail

namespace j2k {

struct Codestream::State {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool open = false;
    bool usesPpm = false;
    detail::Siz siz;
    detail::HeaderParams main;
    std::vector<detail::TileRecord> tiles;
    std::uint32_t minLevels = 0;
    Restriction restriction;
    std::size_t memoryLimit = std::size_t{2} << 30;
    bool tileOpen = false;
    std::vector<std::uint8_t> ppmBytes;  // the PPM segments joined in Zppm order
    std::unique_ptr<detail::TileWorkspace, detail::WorkspaceDeleter> workspace;

    // Effective parameters of tile t (index into tiles) and component c.
    const detail::Cod& cod(std::uint32_t t) const;
    const detail::CodingStyle& style(std::uint32_t t, std::uint32_t c) const;
    const detail::Quant& quant(std::uint32_t t, std::uint32_t c) const;
    std::uint8_t roiShift(std::uint32_t t, std::uint32_t c) const;
    const std::vector<detail::ProgressionChange>& progression(std::uint32_t t) const;
    const detail::Kernel* kernel(std::uint32_t t, std::uint8_t index) const;

    void requireOpen() const;
    void requireComponent(std::uint32_t c) const;
};

}  // namespace j2k
