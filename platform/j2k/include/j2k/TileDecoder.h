// Decoding one tile of a Codestream at its current restriction, row by row.
//
// Samples are delivered without the level shift added back, without clamping and without any
// inverse colour transform, in one of two scales that do not depend on the bit depth B:
//   float32: a sample s of a B-bit component is (s - 2^(B-1)) / 2^B for unsigned components and
//            s / 2^B for signed ones, so the nominal range is -0.5 .. +0.5.
//   fixed16: the same value times 2^13 (kFixedPointFractionBits), rounded, so the nominal range is
//            -4096 .. 4095; values beyond the int16 range saturate. A 12-bit unsigned sample s
//            becomes 2 (s - 2048) exactly.
// Reversible (5/3) tiles are exact in float32 for every depth and in fixed16 for depths up to 13.
// Reduced resolutions (discarded levels) keep the same scale.
//
// The whole tile is decoded when the object is built: code-blocks are decoded in parallel on the
// given ThreadGroup and on the calling thread, then the wavelet synthesis runs the same way; the
// rows are then handed out from the tile's buffers. Decoding errors are raised from the
// constructor with every resource released. A TileDecoder borrows working memory from its
// Codestream: the Codestream must outlive it and must not be reopened, restricted or closed while
// it exists; only one TileDecoder per Codestream may exist at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "j2k/Codestream.h"
#include "j2k/Geometry.h"
#include "j2k/ThreadGroup.h"

namespace j2k {

enum class SampleFormat : std::uint8_t {
    fixed16,  // int16_t samples, 13 fraction bits
    float32,  // float samples
};

inline constexpr int kFixedPointFractionBits = 13;

class TileDecoder {
public:
    // Decodes tile `tile` of `codestream` (which must lie in validTiles()) for the components of
    // the codestream's restriction. `group` may be null: everything then runs on the calling thread.
    TileDecoder(Codestream& codestream, TileIndex tile, SampleFormat format, ThreadGroup* group = nullptr);
    ~TileDecoder();
    TileDecoder(const TileDecoder&) = delete;
    TileDecoder& operator=(const TileDecoder&) = delete;

    SampleFormat format() const noexcept;
    TileIndex tile() const noexcept;
    // The components this tile yields: [firstComponent(), firstComponent() + componentCount()).
    std::uint32_t firstComponent() const noexcept;
    std::uint32_t componentCount() const noexcept;
    // Area of component c (absolute component index) in this tile at the restriction's resolution;
    // equal to Codestream::tileRect(tile, c).
    Rect rect(std::uint32_t c) const;

    // The next row of component c, top to bottom: rect(c).width() samples, valid until the next
    // call for the same component or the destruction of the decoder. Each component has its own
    // row counter (rect(c).height() rows). Throws when the format differs or every row was taken.
    const std::int16_t* nextRowFixed16(std::uint32_t c);
    const float* nextRowFloat(std::uint32_t c);
    // Rows of component c not taken yet.
    std::uint32_t rowsLeft(std::uint32_t c) const;

    // Row y (0 = top) of component c: the same samples nextRow* gives for that row, valid until the
    // destruction of the decoder. Reads nothing that nextRow* changes, so any number of threads may
    // call them at once (also while one thread takes rows with nextRow*). Throws when the format
    // differs, c is outside the restriction or y >= rect(c).height().
    const std::int16_t* rowFixed16(std::uint32_t c, std::uint32_t y) const;
    const float* rowFloat(std::uint32_t c, std::uint32_t y) const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace j2k
