// Marker segments of the main header and of tile-parts.
#pragma once

#include <cstdint>
#include <vector>

#include "j2kenc/Params.h"

namespace j2k::enc::detail {

class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}
    void U8(unsigned v) { out_.push_back(static_cast<uint8_t>(v)); }
    void U16(unsigned v) {
        U8(v >> 8);
        U8(v);
    }
    void U32(uint32_t v) {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    void Bytes(const std::vector<uint8_t>& b) { out_.insert(out_.end(), b.begin(), b.end()); }

private:
    std::vector<uint8_t>& out_;
};

struct HeaderFacts {
    uint32_t width, height;
    uint16_t components;
    uint8_t bitDepth;
};

// Sqcd followed by the SPqcd values of a resolved quantisation.
std::vector<uint8_t> QuantizationBody(const Quantization& q);

// SOC, SIZ, ATK (when the transform needs it), COD, QCD, QCC (components whose body differs from component 0's),
// POC (when there are progression changes).
std::vector<uint8_t> WriteMainHeader(const Params& params, const HeaderFacts& facts,
                                     const std::vector<Quantization>& quantization);

struct TilePartEntry {
    uint16_t tile;
    uint32_t length;
};
// TLM segments listing the tile-parts (split when one segment cannot hold them all).
void WriteTlm(std::vector<uint8_t>& out, const std::vector<TilePartEntry>& parts, bool wideTileIndex);

// SOT and SOD of a tile-part of `dataBytes` bytes of packet data.
void WriteTilePartHeader(std::vector<uint8_t>& out, uint16_t tile, uint32_t partLength, uint8_t partIndex,
                         uint8_t partCount);

}  // namespace j2k::enc::detail
