/*
 * Serialises the codestream's marker segments as big-endian bytes through ByteWriter.
 * WriteMainHeader builds the main header in a fresh vector, with QuantizationBody supplying the
 * payload for both QCD and QCC; WriteTlm and WriteTilePartHeader append to a buffer the caller
 * owns. Segment lengths are written ahead of the payload and count the length field itself but not
 * the two marker bytes, so a change to a payload must be matched in its length formula.
 */
#include "Markers.h"

#include <algorithm>

#include "Layout.h"
#include "common/Markers.h"

namespace j2k::enc::detail {

std::vector<uint8_t> QuantizationBody(const Quantization& q) {
    std::vector<uint8_t> body;
    ByteWriter w(body);
    w.U8(static_cast<unsigned>(q.guardBits << 5) | static_cast<unsigned>(q.style));
    for (uint16_t v : q.steps) {
        if (q.style == QuantizationStyle::None) {
            // Without quantisation a step is reduced to its exponent, the top five bits, moved to
            // the top of one byte: 0x4800 gives 9, written as 0x48.
            w.U8(static_cast<unsigned>(v >> 11) << 3);
        } else {
            w.U16(v);
        }
    }
    return body;
}

std::vector<uint8_t> WriteMainHeader(const Params& params, const HeaderFacts& facts,
                                     const std::vector<Quantization>& quantization) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    const bool atk = params.transform == Transform::AtkFloat53;
    // 256 components still have indices 0 to 255, which fit one byte; from 257 on, QCC and POC
    // need two-byte indices.
    const bool wideComponents = facts.components > 256;
    w.U16(marker::SOC);
    // SIZ
    w.U16(marker::SIZ);
    w.U16(38u + 3u * facts.components);
    w.U16(atk ? 0x8040 : 0);
    w.U32(facts.width);
    w.U32(facts.height);
    w.U32(0);
    w.U32(0);
    w.U32(params.tileWidth ? params.tileWidth : facts.width);
    w.U32(params.tileHeight ? params.tileHeight : facts.height);
    w.U32(0);
    w.U32(0);
    w.U16(facts.components);
    for (unsigned c = 0; c < facts.components; ++c) {
        w.U8(facts.bitDepth - 1u);
        w.U8(1);
        w.U8(1);
    }
    if (atk) {
        // Kernel 2: float coefficients, whole-sample symmetric, irreversible, symmetric extension; K = 1.0;
        // synthesis steps 0.25 (even samples) then -0.5 (odd samples).
        const uint8_t segment[] = {0xFF, 0x79, 0x00, 0x13, 0x4A, 0x02, 0x3F, 0x80, 0x00, 0x00, 0x02,
                                   0x01, 0x3E, 0x80, 0x00, 0x00, 0x01, 0xBF, 0x00, 0x00, 0x00};
        out.insert(out.end(), std::begin(segment), std::end(segment));
    }
    // COD
    const bool precincts = !params.precincts.empty();
    w.U16(marker::COD);
    w.U16(12u + (precincts ? params.levels + 1u : 0u));
    w.U8(precincts ? 1 : 0);
    w.U8(static_cast<unsigned>(params.progression));
    w.U16(params.layers);
    w.U8(0);
    w.U8(params.levels);
    w.U8(params.codeBlockWidthExp - 2u);
    w.U8(params.codeBlockHeightExp - 2u);
    // The flag has to agree with the form given to WriteTilePackets, whose legacy headers leave
    // out one length bit at a block's first inclusion.
    w.U8(params.codeBlockStyle | (params.packetHeaders == PacketHeaders::Legacy ? marker::kStyleLblock4 : 0u));
    // Value 2 refers to the kernel defined by the ATK segment above, so the two must change
    // together.
    w.U8(params.transform == Transform::Reversible53 ? 1 : params.transform == Transform::Irreversible97 ? 0 : 2);
    if (precincts) {
        for (unsigned r = 0; r <= params.levels; ++r) w.U8(PrecinctByte(params, r));
    }
    // QCD and QCC
    const std::vector<uint8_t> qcd = QuantizationBody(quantization[0]);
    w.U16(marker::QCD);
    w.U16(2u + static_cast<unsigned>(qcd.size()));
    w.Bytes(qcd);
    for (unsigned c = 1; c < facts.components; ++c) {
        const std::vector<uint8_t> qcc = QuantizationBody(quantization[c]);
        // A decoder applies QCD to components without a QCC, so an equal body needs no segment.
        // quantization must still hold an entry for each component.
        if (qcc == qcd) continue;
        w.U16(marker::QCC);
        w.U16(2u + (wideComponents ? 2u : 1u) + static_cast<unsigned>(qcc.size()));
        if (wideComponents) {
            w.U16(c);
        } else {
            w.U8(c);
        }
        w.Bytes(qcc);
    }
    // POC
    if (!params.progressionChanges.empty()) {
        const unsigned entry = wideComponents ? 9u : 7u;
        w.U16(marker::POC);
        w.U16(2u + entry * static_cast<unsigned>(params.progressionChanges.size()));
        for (const ProgressionChange& p : params.progressionChanges) {
            w.U8(p.resolutionStart);
            if (wideComponents) {
                w.U16(p.componentStart);
            } else {
                w.U8(p.componentStart);
            }
            w.U16(p.layerEnd);
            w.U8(p.resolutionEnd);
            if (wideComponents) {
                w.U16(p.componentEnd);
            } else {
                // An end of 256 does not fit a byte and is written as 0, which the standard reads
                // as 256; 255 goes out unchanged.
                w.U8(std::min<unsigned>(p.componentEnd, 255u) == p.componentEnd ? p.componentEnd : 0u);
            }
            w.U8(static_cast<unsigned>(p.order));
        }
    }
    return out;
}

void WriteTlm(std::vector<uint8_t>& out, const std::vector<TilePartEntry>& parts, bool wideTileIndex) {
    ByteWriter w(out);
    const unsigned entry = wideTileIndex ? 6u : 5u;
    // The 16-bit length leaves 65531 bytes for entries: 13106 of 5 bytes or 10921 of 6. With
    // one-byte tile indices, 20000 tile-parts become segments of 13106 and 6894.
    const std::size_t perSegment = (65535u - 4u) / entry;
    unsigned index = 0;
    for (std::size_t first = 0; first < parts.size(); first += perSegment, ++index) {
        const std::size_t n = std::min(perSegment, parts.size() - first);
        w.U16(marker::TLM);
        w.U16(4u + entry * static_cast<unsigned>(n));
        w.U8(index);
        w.U8(wideTileIndex ? 0x60 : 0x50);
        for (std::size_t i = first; i < first + n; ++i) {
            if (wideTileIndex) {
                w.U16(parts[i].tile);
            } else {
                w.U8(parts[i].tile);
            }
            w.U32(parts[i].length);
        }
    }
}

// Appends 14 bytes: the SOT marker, its 10-byte segment and the SOD marker. partLength is written
// as given; by the standard it spans from the SOT marker to the end of the packet data, so the
// caller must have counted these 14 bytes.
void WriteTilePartHeader(std::vector<uint8_t>& out, uint16_t tile, uint32_t partLength, uint8_t partIndex,
                         uint8_t partCount) {
    ByteWriter w(out);
    w.U16(marker::SOT);
    w.U16(10);
    w.U16(tile);
    w.U32(partLength);
    w.U8(partIndex);
    w.U8(partCount);
    w.U16(marker::SOD);
}

}  // namespace j2k::enc::detail
