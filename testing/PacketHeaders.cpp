/*
 * Codes packet headers for one precinct and reads them back, so both directions must handle the
 * same bits in the same order. Encoding loads the tag trees from the whole plan, then writes one
 * header per layer; reading rebuilds the same trees from the bits alone. Trees, length-field
 * widths and the flags of blocks already included carry over from layer to layer on both sides.
 * One reader must therefore take the headers in layer order, each once.
 */
#include "PacketHeaders.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace v3atest {

void PacketBitWriter::Put(std::uint32_t bit) {
    byte_ = (byte_ << 1) | (bit & 1u);
    if (++count_ == room_) {
        Emit();
    }
}

void PacketBitWriter::Put(std::uint64_t value, std::uint32_t bits) {
    while (bits-- > 0) {
        Put(static_cast<std::uint32_t>(value >> bits));
    }
}

Bytes PacketBitWriter::Finish() {
    // Pending bits move to the top of the byte: 101 in an 8-bit byte goes out as 0xA0. room_ is 7
    // only straight after a 0xFF, so it also records what the last byte was.
    if (count_ != 0 || room_ == 7) {
        byte_ <<= room_ - count_;
        Emit();
    }
    return out_;
}

void PacketBitWriter::Emit() {
    out_.push_back(static_cast<std::uint8_t>(byte_));
    // The byte just stored decides the room of the next one, so this test must come before byte_
    // is cleared. With room for 7 bits, the next byte's top bit stays 0.
    room_ = byte_ == 0xFF ? 7 : 8;
    byte_ = 0;
    count_ = 0;
}

// Only a reference to the bytes is kept, so they must outlive the reader.
PacketBitReader::PacketBitReader(const Bytes& in, std::size_t at) : in_(in), pos_(at), start_(at) {}

std::uint32_t PacketBitReader::Get() {
    if (left_ == 0) {
        if (pos_ >= in_.size()) {
            overrun_ = true;
            return 0;
        }
        // A 0xFF just before start_ is not part of this header and shortens nothing. With 7 bits
        // left, the shift below starts at bit 6 and so skips the stuffed top bit.
        const bool stuffed = pos_ > start_ && in_[pos_ - 1] == 0xFF;
        byte_ = in_[pos_++];
        left_ = stuffed ? 7 : 8;
    }
    return (byte_ >> --left_) & 1u;
}

std::uint32_t PacketBitReader::Get(std::uint32_t bits) {
    std::uint32_t v = 0;
    while (bits-- > 0) {
        v = (v << 1) | Get();
    }
    return v;
}

std::size_t PacketBitReader::End() const { return (pos_ > start_ && in_[pos_ - 1] == 0xFF) ? pos_ + 1 : pos_; }

// Each level halves the one below, rounding up, until one root is left: 5x3 gives 3x2, 2x1 and
// 1x1. Both sizes must be at least 1 for the leaf level to have nodes, hence the max(size, 1)
// where trees are made for bands.
TagTree::TagTree(std::uint32_t w, std::uint32_t h) {
    do {
        levels_.push_back({w, h, std::vector<Node>(static_cast<std::size_t>(w) * h)});
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    } while (levels_.back().w * levels_.back().h > 1);
}

void TagTree::SetLeaf(std::uint32_t x, std::uint32_t y, std::uint32_t v) {
    for (std::size_t l = 0; l < levels_.size(); ++l) {
        Node& n = At(l, x, y);
        // Ancestors hold the minimum over their leaves and only go down from kUnknown. Set each
        // leaf once: a second, larger value would leave the ancestors at the old minimum.
        n.value = l == 0 ? v : std::min(n.value, v);
    }
}

template <typename Step>
void TagTree::Walk(std::uint32_t x, std::uint32_t y, Step step) {
    std::uint32_t low = 0;
    for (std::size_t l = levels_.size(); l-- > 0;) {
        Node& n = At(l, x, y);
        // No leaf lies below its ancestor's minimum, so a bound reached at the parent spares the
        // child those bits.
        low = std::max(low, n.low);
        step(n, low);
        n.low = low;
    }
}

void TagTree::Encode(std::uint32_t x, std::uint32_t y, std::uint32_t threshold, PacketBitWriter& out) {
    Walk(x, y, [&](Node& n, std::uint32_t& low) {
        // A 0 raises the bound by one and a single 1 settles the value. For a lone node of value
        // 2, threshold 1 writes 0; threshold 3 later writes only 0 and 1, because low and known
        // were kept in the node.
        while (low < threshold) {
            if (low >= n.value) {
                if (!n.known) {
                    out.Put(1);
                    n.known = true;
                }
                break;
            }
            out.Put(0);
            ++low;
        }
    });
}

bool TagTree::Decode(std::uint32_t x, std::uint32_t y, std::uint32_t threshold, PacketBitReader& in) {
    Walk(x, y, [&](Node& n, std::uint32_t& low) {
        // A settled value stops the reading, as low has then reached it. A child takes bits only
        // once its parent is settled; otherwise low arrives already at the threshold.
        while (low < threshold && low < n.value && !in.Overrun()) {
            if (in.Get() != 0) {
                n.value = low;
            } else {
                ++low;
            }
        }
    });
    return At(0, x, y).value < threshold;
}

std::uint32_t TagTree::Leaf(std::uint32_t x, std::uint32_t y) { return At(0, x, y).value; }

TagTree::Node& TagTree::At(std::size_t l, std::uint32_t x, std::uint32_t y) {
    Level& lv = levels_[l];
    // In a 5x3 tree, leaf (4, 2) has its level 1 ancestor at (2, 1), node 1 * 3 + 2 = 5.
    return lv.nodes[static_cast<std::size_t>(y >> l) * lv.w + (x >> l)];
}

std::uint32_t PacketPlan::Blocks() const {
    std::uint32_t n = 0;
    for (const Band& b : bands) {
        n += b.w * b.h;
    }
    return n;
}

// v must be at least 1; for 0 the subtraction wraps around.
std::uint32_t FloorLog2(std::uint32_t v) { return static_cast<std::uint32_t>(std::bit_width(v)) - 1; }

// The all-ones pattern of each range announces the next longer code: 5 is 1110, 6 is 1111 00000,
// 36 is 1111 11110 and 37 is 111111111 0000000. p must lie in 1 to 164, the most that 7 bits above
// 37 can hold.
void PutPasses(PacketBitWriter& out, std::uint32_t p) {
    if (p == 1) {
        out.Put(0, 1);
    } else if (p == 2) {
        out.Put(2, 2);
    } else if (p <= 5) {
        out.Put(0xC | (p - 3), 4);
    } else if (p <= 36) {
        out.Put((0xFu << 5) | (p - 6), 9);
    } else {
        out.Put((0x1FFu << 7) | (p - 37), 16);
    }
}

// Past the end of the data the first bit reads as 0 and gives 1, so the result is never 0 and
// FloorLog2 can take it.
std::uint32_t GetPasses(PacketBitReader& in) {
    if (in.Get() == 0) {
        return 1;
    }
    if (in.Get() == 0) {
        return 2;
    }
    std::uint32_t v = in.Get(2);
    if (v != 3) {
        return 3 + v;
    }
    v = in.Get(5);
    if (v != 31) {
        return 6 + v;
    }
    return 37 + in.Get(7);
}

std::vector<Bytes> EncodePacketHeaders(const PacketPlan& plan, std::uint32_t lblockStart,
                                       std::vector<std::vector<std::uint32_t>>* ks,
                                       const std::vector<std::vector<std::uint32_t>>* forcedK) {
    const std::uint32_t blocks = plan.Blocks();
    std::vector<TagTree> inclusion, zero;
    for (const Band& b : plan.bands) {
        inclusion.emplace_back(std::max(b.w, 1u), std::max(b.h, 1u));
        zero.emplace_back(std::max(b.w, 1u), std::max(b.h, 1u));
    }
    std::vector<std::uint32_t> firstLayer(blocks, TagTree::kUnknown - 1);
    // Going from the last layer to the first leaves the earliest inclusion in place. A block that
    // is never included keeps a value far above the layer thresholds.
    for (std::uint32_t l = static_cast<std::uint32_t>(plan.layers.size()); l-- > 0;) {
        for (std::uint32_t i = 0; i < blocks; ++i) {
            if (plan.layers[l][i].included) {
                firstLayer[i] = l;
            }
        }
    }
    std::uint32_t base = 0;
    for (std::size_t b = 0; b < plan.bands.size(); ++b) {
        for (std::uint32_t i = 0; i < plan.bands[b].w * plan.bands[b].h; ++i) {
            const std::uint32_t x = i % plan.bands[b].w, y = i / plan.bands[b].w;
            inclusion[b].SetLeaf(x, y, firstLayer[base + i]);
            const std::uint32_t first = firstLayer[base + i];
            // A block that is never included gets 0 here, which also pulls its ancestors down to
            // 0; its own leaf is never coded.
            zero[b].SetLeaf(x, y, first < plan.layers.size() ? plan.layers[first][base + i].zeroPlanes : 0);
        }
        base += plan.bands[b].w * plan.bands[b].h;
    }

    std::vector<std::uint32_t> lblock(blocks, lblockStart);
    std::vector<bool> seen(blocks, false);
    std::vector<Bytes> headers;
    if (ks != nullptr) {
        ks->assign(plan.layers.size(), std::vector<std::uint32_t>(blocks, 0));
    }
    for (std::uint32_t l = 0; l < plan.layers.size(); ++l) {
        PacketBitWriter out;
        const bool empty = plan.emptyFlag[l];
        out.Put(empty ? 0 : 1);
        base = 0;
        for (std::size_t b = 0; b < plan.bands.size() && !empty; ++b) {
            for (std::uint32_t i = 0; i < plan.bands[b].w * plan.bands[b].h; ++i) {
                const std::uint32_t n = base + i;
                const std::uint32_t x = i % plan.bands[b].w, y = i / plan.bands[b].w;
                const Contribution& c = plan.layers[l][n];
                if (!seen[n]) {
                    // Threshold l + 1 asks whether the first inclusion is at layer l or before.
                    // For a block not yet seen, yes means exactly l.
                    inclusion[b].Encode(x, y, l + 1, out);
                } else {
                    out.Put(c.included ? 1 : 0);
                }
                if (!c.included) {
                    continue;
                }
                if (!seen[n]) {
                    zero[b].Encode(x, y, TagTree::kUnknown, out);
                    seen[n] = true;
                }
                PutPasses(out, c.passes);
                // Length 200 needs 8 bits. With lblock 3 and 3 passes the field has 3 + 1 = 4, so
                // k is 4, lblock becomes 7 and the length is written in 7 + 1 = 8 bits.
                const std::uint32_t need = static_cast<std::uint32_t>(std::bit_width(c.length));
                const std::uint32_t have = lblock[n] + FloorLog2(c.passes);
                std::uint32_t k = (need > have ? need - have : 0) + c.extraK;
                // A forced increment must still make the field wide enough, since Put writes just
                // the low bits it is asked for.
                if (forcedK != nullptr) {
                    k = (*forcedK)[l][n];
                }
                if (ks != nullptr) {
                    (*ks)[l][n] = k;
                }
                out.Put(0xFFFFFFFFu, k);
                out.Put(0);
                lblock[n] += k;
                out.Put(c.length, lblock[n] + FloorLog2(c.passes));
            }
            base += plan.bands[b].w * plan.bands[b].h;
        }
        headers.push_back(out.Finish());
    }
    return headers;
}

PacketHeaderReader::PacketHeaderReader(std::vector<Band> bands, std::uint32_t lblockStart) : bands_(std::move(bands)) {
    for (const Band& b : bands_) {
        inclusion_.emplace_back(std::max(b.w, 1u), std::max(b.h, 1u));
        zero_.emplace_back(std::max(b.w, 1u), std::max(b.h, 1u));
        blocks_ += b.w * b.h;
    }
    lblock_.assign(blocks_, lblockStart);
    seen_.assign(blocks_, false);
}

ReadHeader PacketHeaderReader::Read(const Bytes& data, std::size_t at, std::uint32_t layer) {
    ReadHeader r;
    r.blocks.resize(blocks_);
    PacketBitReader in(data, at);
    if (in.Get() != 0) {
        std::uint32_t base = 0;
        for (std::size_t b = 0; b < bands_.size(); ++b) {
            for (std::uint32_t i = 0; i < bands_[b].w * bands_[b].h; ++i) {
                const std::uint32_t n = base + i, x = i % bands_[b].w, y = i / bands_[b].w;
                Contribution& c = r.blocks[n];
                c.included = seen_[n] ? in.Get() != 0 : inclusion_[b].Decode(x, y, layer + 1, in);
                if (!c.included) {
                    continue;
                }
                if (!seen_[n]) {
                    std::uint32_t t = 1;
                    // Decode answers whether the value is below t, so a value of 2 ends the loop
                    // at t = 3. Raising t in steps takes the same bits as the encoder's single
                    // call with kUnknown.
                    while (!zero_[b].Decode(x, y, t, in) && !in.Overrun()) {
                        ++t;
                    }
                    c.zeroPlanes = zero_[b].Leaf(x, y);
                    seen_[n] = true;
                }
                c.passes = GetPasses(in);
                while (in.Get() != 0 && !in.Overrun()) {
                    ++lblock_[n];
                }
                c.length = in.Get(lblock_[n] + FloorLog2(c.passes));
            }
            base += bands_[b].w * bands_[b].h;
        }
    }
    r.headerLength = in.End() - at;
    // End() can lie one past the data without an overrun, when the last byte read is a final 0xFF
    // whose stuffed byte is absent, so both tests are needed.
    r.ok = !in.Overrun() && in.End() <= data.size();
    return r;
}

}  // namespace v3atest
