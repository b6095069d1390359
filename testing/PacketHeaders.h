#pragma once
// An independent JPEG 2000 packet-header coder for one precinct, written from the packet-header syntax: bit
// stuffing after 0xFF bytes, tag trees, inclusion, zero bit-planes, coding passes and the Lblock length code.
// Lblock starts at 3 in the standard form and at 4 in the legacy form that older frames carry. For tests that
// make packet headers or read them back (the frame rebuild's converter; the codec's encoder and decoder).

#include "ByteWriter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace v3atest {

// Header bits, most significant first; the byte after a 0xFF carries 7 bits.
class PacketBitWriter {
public:
    void Put(std::uint32_t bit);
    void Put(std::uint64_t value, std::uint32_t bits);
    // The bytes, the last one padded with zero bits (and a zero byte after a final 0xFF).
    Bytes Finish();

private:
    void Emit();
    Bytes out_;
    std::uint32_t byte_ = 0, count_ = 0, room_ = 8;
};

class PacketBitReader {
public:
    explicit PacketBitReader(const Bytes& in, std::size_t at = 0);
    std::uint32_t Get();
    std::uint32_t Get(std::uint32_t bits);
    // Where the header ends: a last byte of 0xFF takes its stuffed byte along.
    std::size_t End() const;
    // A read went past the bytes (it answered 0).
    bool Overrun() const { return overrun_; }

private:
    const Bytes& in_;
    std::size_t pos_;
    std::size_t start_;
    std::uint32_t byte_ = 0, left_ = 0;
    bool overrun_ = false;
};

// A tag tree over a grid of leaves: an encoder over known leaf values and a value-based decoder.
class TagTree {
public:
    static constexpr std::uint32_t kUnknown = 1u << 30;

    TagTree(std::uint32_t w, std::uint32_t h);
    void SetLeaf(std::uint32_t x, std::uint32_t y, std::uint32_t v);
    // Codes what a decoder needs to tell whether the leaf's value is below the threshold.
    void Encode(std::uint32_t x, std::uint32_t y, std::uint32_t threshold, PacketBitWriter& out);
    // Whether the leaf's value is below the threshold (learning it if so).
    bool Decode(std::uint32_t x, std::uint32_t y, std::uint32_t threshold, PacketBitReader& in);
    std::uint32_t Leaf(std::uint32_t x, std::uint32_t y);

private:
    struct Node {
        std::uint32_t value = kUnknown;
        std::uint32_t low = 0;
        bool known = false;
    };
    struct Level {
        std::uint32_t w, h;
        std::vector<Node> nodes;
    };
    Node& At(std::size_t l, std::uint32_t x, std::uint32_t y);
    // Visits the nodes from the root down to the leaf with the running lower bound, which never falls below
    // a node's own; each node keeps what the step leaves it.
    template <typename Step>
    void Walk(std::uint32_t x, std::uint32_t y, Step step);
    std::vector<Level> levels_;
};

// One code-block's contribution to one layer.
struct Contribution {
    bool included = false;
    std::uint32_t zeroPlanes = 0;  // used at the first inclusion
    std::uint32_t passes = 1;
    std::uint32_t length = 0;
    std::uint32_t extraK = 0;  // Lblock increments beyond the smallest that fits
};

// A band's grid of code-blocks.
struct Band {
    std::uint32_t w, h;
};

// What the packets of one precinct carry, layer by layer.
struct PacketPlan {
    std::vector<Band> bands;
    // layers[l][block], blocks of all bands in band order, raster order within a band.
    std::vector<std::vector<Contribution>> layers;
    std::vector<bool> emptyFlag;  // layers coded with a first bit of 0 (nothing included)

    std::uint32_t Blocks() const;
};

std::uint32_t FloorLog2(std::uint32_t v);
// The number of coding passes in its variable-length code.
void PutPasses(PacketBitWriter& out, std::uint32_t passes);
std::uint32_t GetPasses(PacketBitReader& in);

// Codes every layer's packet header with the given Lblock start. `ks` receives the increment of each
// contribution; with `forcedK`, those increments are used instead of the smallest ones.
std::vector<Bytes> EncodePacketHeaders(const PacketPlan& plan, std::uint32_t lblockStart,
                                       std::vector<std::vector<std::uint32_t>>* ks,
                                       const std::vector<std::vector<std::uint32_t>>* forcedK);

// One header read back: the contributions of every block and the header's length.
struct ReadHeader {
    std::vector<Contribution> blocks;
    std::size_t headerLength = 0;
    bool ok = false;
};

// Reads the headers of one precinct's packets, layer after layer.
class PacketHeaderReader {
public:
    explicit PacketHeaderReader(std::vector<Band> bands, std::uint32_t lblockStart = 3);
    ReadHeader Read(const Bytes& data, std::size_t at, std::uint32_t layer);

private:
    std::vector<Band> bands_;
    std::vector<TagTree> inclusion_, zero_;
    std::vector<std::uint32_t> lblock_;
    std::vector<bool> seen_;
    std::uint32_t blocks_ = 0;
};

}  // namespace v3atest
