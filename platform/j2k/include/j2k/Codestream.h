// A JPEG 2000 codestream held in memory: its main-header facts, the tile grid, and the input
// restriction that selects what TileDecoder decodes.
//
// Supported: ISO/IEC 15444-1 codestreams (any progression order and POC, precincts, every
// code-block style, both wavelets, scalar derived or expounded quantisation, RGN, PPM/PPT, TLM,
// PLM/PLT, SOP/EPH, tiles and tile-parts in any order, missing tile-parts and a missing EOC), bit
// depths up to 16, and from ISO/IEC 15444-2 the ATK marker with whole-sample symmetric irreversible
// kernels used as a transform index of COD/COC. Code-block style bit 0x40 means: every
// code-block's Lblock starts at 4 instead of 3 (packet headers written by legacy DOZ encoders).
//
// Typical use:
//     j2k::Codestream cs;
//     cs.open(bytes, size);                       // or open() again later: restart on new data
//     cs.restrict({.componentCount = 3, .discardLevels = 1});
//     j2k::TileRange tiles = cs.validTiles();
//     for each tile t in tiles: j2k::TileDecoder tile(cs, t, j2k::SampleFormat::float32, &group);
//         for each row, for each component c: const float* row = tile.nextRowFloat(c);
//
// A Codestream is not thread-safe: use one object per thread of control. Objects are fully
// independent of each other; several may decode at the same time on different threads (sharing a
// ThreadGroup if wanted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "j2k/Geometry.h"

namespace j2k {

// What later size queries and TileDecoders work on.
struct Restriction {
    // Components [firstComponent, firstComponent + componentCount); componentCount 0 means every
    // component from firstComponent on. Components outside are never decoded.
    std::uint32_t firstComponent = 0;
    std::uint32_t componentCount = 0;
    // Highest-resolution levels to drop: 0 decodes full resolution, D halves each dimension D times
    // (rounding as the canvas geometry rounds). Must not exceed minDecompositionLevels().
    std::uint32_t discardLevels = 0;
    // Quality layers to decode at most; 0 means all.
    std::uint32_t maxLayers = 0;
};

class Codestream {
public:
    Codestream();
    ~Codestream();
    Codestream(const Codestream&) = delete;
    Codestream& operator=(const Codestream&) = delete;

    // Reads the main header and indexes every tile-part of the codestream in data[0, size). An
    // object already open is restarted: its restriction is reset and its working memory reused.
    // The bytes are not copied: they must stay valid and unchanged until close(), the next open()
    // or destruction. Throws on a malformed codestream (see Messages.h); the object is then closed.
    void open(const std::uint8_t* data, std::size_t size);
    void open(std::span<const std::uint8_t> data) { open(data.data(), data.size()); }
    // Releases the codestream (working memory is kept for the next open()). Never throws.
    void close() noexcept;
    bool isOpen() const noexcept;

    // Main-header facts (the object must be open; otherwise these throw).
    std::uint32_t componentCount() const;
    // Bit depth of component c: 1 to 16.
    std::uint32_t bitDepth(std::uint32_t c) const;
    bool isSigned(std::uint32_t c) const;
    // Sub-sampling steps of component c on the canvas (XRsiz, YRsiz).
    std::uint32_t xStep(std::uint32_t c) const;
    std::uint32_t yStep(std::uint32_t c) const;
    // Quality layers of the main header's COD segment.
    std::uint32_t layerCount() const;
    // The smallest number of decomposition levels of any tile-component (main and tile headers).
    std::uint32_t minDecompositionLevels() const;
    // The Rsiz word of SIZ.
    std::uint16_t capabilities() const;
    // The image area on the canvas.
    Rect imageRect() const;
    // The tile grid: tilesAcross() x tilesDown() tiles.
    std::uint32_t tilesAcross() const;
    std::uint32_t tilesDown() const;

    // Sets the input restriction. Throws when a value is out of range (component range outside the
    // codestream, more discarded levels than minDecompositionLevels()).
    void restrict(const Restriction& restriction);
    const Restriction& restriction() const;
    // The component's area on its reduced canvas at the current discard level.
    Rect componentRect(std::uint32_t c) const;
    // The tiles that may be decoded: the whole grid.
    TileRange validTiles() const;
    // The area of component c inside tile t at the current discard level (each tile has its own:
    // edge tiles are usually smaller). Its width and height are the row length and row count that
    // TileDecoder yields for that component.
    Rect tileRect(TileIndex t, std::uint32_t c) const;

    // Upper bound on the working memory one tile decode may claim (sample buffers, code-block and
    // precinct state). A tile that would need more is refused with an error. Default 2 GiB.
    void setMemoryLimit(std::size_t bytes) noexcept;
    std::size_t memoryLimit() const noexcept;

    struct State;

private:
    friend class TileDecoder;
    std::unique_ptr<State> state_;
};

}  // namespace j2k
