// Standard and legacy packet headers of the same code-block data, compared on the packet bytes: the legacy
// header is the standard one with the first '1' of the Lblock comma code of every first inclusion removed, and
// both carry the same contributions (read back with an independent header reader, Lblock starting at 3 and 4).
#include <gtest/gtest.h>

#include <bit>

#include "TestSupport.h"

namespace {

using namespace j2k::enc;

// Reads header bits, undoing the stuffing, and remembers every logical bit.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    unsigned Get() {
        if (bitsLeft_ == 0) {
            if (position_ >= bytes_.size()) throw std::runtime_error("header runs past its packet");
            const bool afterFF = position_ > 0 && bytes_[position_ - 1] == 0xFF;
            current_ = bytes_[position_++];
            bitsLeft_ = afterFF ? 7 : 8;
            if (afterFF && (current_ & 0x80)) throw std::runtime_error("stuffed bit is not 0");
        }
        const unsigned bit = (current_ >> --bitsLeft_) & 1u;
        bits_.push_back(static_cast<uint8_t>(bit));
        return bit;
    }
    uint32_t Get(unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) v = v << 1 | Get();
        return v;
    }
    // Bytes the header takes: up to the current byte, plus the stuffed byte after a final 0xFF.
    std::size_t End() const {
        std::size_t end = position_;
        if (bitsLeft_ == 0 && end > 0 && bytes_[end - 1] == 0xFF) ++end;
        return end;
    }
    const std::vector<uint8_t>& Bits() const { return bits_; }

private:
    std::span<const uint8_t> bytes_;
    std::size_t position_ = 0;
    unsigned bitsLeft_ = 0;
    uint8_t current_ = 0;
    std::vector<uint8_t> bits_;
};

// Stuffs logical bits into bytes the way B.10.1 says, independently of the encoder's writer.
std::vector<uint8_t> Stuff(const std::vector<uint8_t>& bits) {
    std::vector<uint8_t> out;
    std::size_t i = 0;
    while (i < bits.size() || (!out.empty() && out.back() == 0xFF)) {
        const unsigned width = (!out.empty() && out.back() == 0xFF) ? 7 : 8;
        unsigned byte = 0;
        for (unsigned k = 0; k < width; ++k) byte = byte << 1 | (i < bits.size() ? bits[i++] : 0u);
        out.push_back(static_cast<uint8_t>(byte));
    }
    return out;
}

class TagTreeReader {
public:
    TagTreeReader(uint32_t w, uint32_t h) {
        while (true) {
            levels_.push_back({w, h, std::vector<Node>(static_cast<std::size_t>(w) * h)});
            if (w == 1 && h == 1) break;
            w = (w + 1) / 2;
            h = (h + 1) / 2;
        }
    }
    // Whether the leaf's value is below threshold (learning it if so).
    bool Decode(BitReader& bits, uint32_t x, uint32_t y, uint32_t threshold, uint32_t* value = nullptr) {
        std::vector<Node*> path;
        for (auto& level : levels_) {
            path.push_back(&level.nodes[static_cast<std::size_t>(y) * level.w + x]);
            x /= 2;
            y /= 2;
        }
        uint32_t low = 0;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            Node& n = **it;
            if (low > n.low) {
                n.low = low;
            } else {
                low = n.low;
            }
            while (low < threshold && low < n.value) {
                if (bits.Get()) {
                    n.value = low;
                } else {
                    ++low;
                }
            }
            n.low = low;
        }
        if (value) *value = path.front()->value;
        return path.front()->value < threshold;
    }

private:
    struct Node {
        uint32_t value = UINT32_MAX;
        uint32_t low = 0;
    };
    struct Level {
        uint32_t w, h;
        std::vector<Node> nodes;
    };
    std::vector<Level> levels_;
};

struct Contribution {
    uint32_t block, passes, zeroPlanes;
    std::vector<uint32_t> lengths;
    bool operator==(const Contribution&) const = default;
};

// One precinct's reading state: the geometry is one precinct per resolution, bands of gw x gh code-blocks.
struct PrecinctReader {
    unsigned bands;
    uint32_t gw, gh;
    unsigned lblockStart;
    bool terminated;
    std::vector<TagTreeReader> inclusion, zero;
    std::vector<unsigned> lblock;
    std::vector<bool> included;

    PrecinctReader(unsigned b, uint32_t w, uint32_t h, unsigned start, bool term)
        : bands(b), gw(w), gh(h), lblockStart(start), terminated(term) {
        for (unsigned i = 0; i < bands; ++i) {
            inclusion.emplace_back(w, h);
            zero.emplace_back(w, h);
        }
        lblock.assign(bands * w * h, start);
        included.assign(bands * w * h, false);
    }

    // Reads one header; records the contributions and the logical bit index of every first-inclusion comma code.
    std::vector<Contribution> Read(BitReader& bits, unsigned layer, std::vector<std::size_t>& firstCommaBits) {
        std::vector<Contribution> out;
        if (!bits.Get()) return out;
        for (unsigned b = 0; b < bands; ++b) {
            for (uint32_t y = 0; y < gh; ++y) {
                for (uint32_t x = 0; x < gw; ++x) {
                    const uint32_t id = (b * gh + y) * gw + x;
                    const bool first = !included[id];
                    const bool in = first ? inclusion[b].Decode(bits, x, y, layer + 1) : bits.Get() != 0;
                    if (!in) continue;
                    Contribution c{id, 0, 0, {}};
                    if (first) {
                        uint32_t t = 1;
                        while (!zero[b].Decode(bits, x, y, t, &c.zeroPlanes)) ++t;
                    }
                    if (!bits.Get()) {
                        c.passes = 1;
                    } else if (!bits.Get()) {
                        c.passes = 2;
                    } else {
                        const uint32_t two = bits.Get(2);
                        if (two < 3) {
                            c.passes = 3 + two;
                        } else {
                            const uint32_t five = bits.Get(5);
                            c.passes = five < 31 ? 6 + five : 37 + bits.Get(7);
                        }
                    }
                    if (first) firstCommaBits.push_back(bits.Bits().size());
                    while (bits.Get()) ++lblock[id];
                    if (terminated) {
                        for (uint32_t p = 0; p < c.passes; ++p) c.lengths.push_back(bits.Get(lblock[id]));
                    } else {
                        c.lengths.push_back(bits.Get(lblock[id] + static_cast<unsigned>(std::bit_width(c.passes)) - 1));
                    }
                    included[id] = true;
                    out.push_back(std::move(c));
                }
            }
        }
        return out;
    }
};

struct FormStats {
    int endsOnStuffing[2] = {0, 0};  // standard, legacy
    int headersWithFF = 0;
    int emptyPackets = 0;
    int packets = 0;
};

// Encodes one source in both forms and checks every packet; grid: code-blocks per band side (square bands).
void CompareForms(const j2kenc_test::Planes& source, Params params, uint32_t grid, FormStats& stats) {
    const bool terminated = (params.codeBlockStyle & CodeBlockStyle::TerminateEachPass) != 0;
    params.packetHeaders = PacketHeaders::Standard;
    const Encoded standard = Encode(source.View(), params);
    params.packetHeaders = PacketHeaders::Legacy;
    const Encoded legacy = Encode(source.View(), params);
    const auto sp = standard.Packets(0), lp = legacy.Packets(0);
    ASSERT_EQ(sp.size(), lp.size());
    std::vector<std::vector<PrecinctReader>> sr(source.data.size()), lr(source.data.size());
    for (std::size_t c = 0; c < source.data.size(); ++c) {
        for (unsigned r = 0; r <= params.levels; ++r) {
            sr[c].emplace_back(r ? 3 : 1, grid, grid, 3, terminated);
            lr[c].emplace_back(r ? 3 : 1, grid, grid, 4, terminated);
        }
    }
    for (std::size_t i = 0; i < sp.size(); ++i) {
        ++stats.packets;
        ASSERT_EQ(sp[i].resolution, lp[i].resolution);
        ASSERT_EQ(sp[i].layer, lp[i].layer);
        ASSERT_EQ(sp[i].component, lp[i].component);
        const auto sBytes = standard.TileData(0).subspan(sp[i].offset, sp[i].headerBytes + sp[i].bodyBytes);
        const auto lBytes = legacy.TileData(0).subspan(lp[i].offset, lp[i].headerBytes + lp[i].bodyBytes);
        BitReader sb(sBytes), lb(lBytes);
        std::vector<std::size_t> sFirst, lFirst;
        const auto sc = sr[sp[i].component][sp[i].resolution].Read(sb, sp[i].layer, sFirst);
        const auto lc = lr[lp[i].component][lp[i].resolution].Read(lb, lp[i].layer, lFirst);
        // Both readers stop exactly where the encoder put the body, and see the same contributions.
        ASSERT_EQ(sb.End(), sp[i].headerBytes);
        ASSERT_EQ(lb.End(), lp[i].headerBytes);
        ASSERT_EQ(sc, lc);
        uint64_t body = 0;
        for (const auto& c : sc)
            for (uint32_t l : c.lengths) body += l;
        ASSERT_EQ(body, sp[i].bodyBytes);
        ASSERT_TRUE(std::equal(sBytes.begin() + sp[i].headerBytes, sBytes.end(), lBytes.begin() + lp[i].headerBytes,
                               lBytes.end()));
        // Removing one '1' at the start of each first-inclusion comma code of the standard header gives the legacy
        // header, bit for bit and, once stuffed again, byte for byte.
        std::vector<uint8_t> bits = sb.Bits();
        ASSERT_EQ(sFirst.size(), lFirst.size());
        for (auto it = sFirst.rbegin(); it != sFirst.rend(); ++it) {
            ASSERT_EQ(bits[*it], 1u);
            bits.erase(bits.begin() + static_cast<std::ptrdiff_t>(*it));
        }
        ASSERT_EQ(bits, lb.Bits());
        const auto lHeader = std::vector<uint8_t>(lBytes.begin(), lBytes.begin() + lp[i].headerBytes);
        const auto sHeader = std::vector<uint8_t>(sBytes.begin(), sBytes.begin() + sp[i].headerBytes);
        ASSERT_EQ(Stuff(bits), lHeader);
        ASSERT_EQ(Stuff(sb.Bits()), sHeader);
        for (int form = 0; form < 2; ++form) {
            const auto& h = form == 0 ? sHeader : lHeader;
            ASSERT_NE(h.back(), 0xFF);
            if (h.size() >= 2 && h[h.size() - 2] == 0xFF) ++stats.endsOnStuffing[form];
            if (std::find(h.begin(), h.end(), 0xFF) != h.end()) ++stats.headersWithFF;
        }
        if (sc.empty()) {
            ++stats.emptyPackets;
            ASSERT_EQ(sHeader, std::vector<uint8_t>{0x00});
            ASSERT_EQ(lHeader, std::vector<uint8_t>{0x00});
        }
    }
}

class HeaderForms : public ::testing::TestWithParam<uint8_t> {};

TEST_P(HeaderForms, DifferByOneBitPerFirstInclusion) {
    // 48 x 40, one level, 8 x 8 code-blocks: a 3 x 3 grid in every band, one precinct per resolution.
    Params params;
    params.levels = 1;
    params.codeBlockWidthExp = 3;
    params.codeBlockHeightExp = 3;
    params.codeBlockStyle = GetParam();
    params.progression = Progression::LRCP;
    params.threads = 1;
    FormStats stats;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        params.layers = static_cast<uint16_t>(seed % 4 == 0 ? 12 : 1 + seed % 6);  // 12: first layers stay empty
        const auto source = j2kenc_test::MakeScene(seed % 2 ? j2kenc_test::Scene::Noise : j2kenc_test::Scene::Mixed, 48,
                                                   40, 12, 1, seed);
        CompareForms(source, params, 3, stats);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(stats.headersWithFF, 0);
    EXPECT_GT(stats.emptyPackets, 0);
}

TEST_P(HeaderForms, HeadersEndingOnStuffing) {
    // A header can only end on 0xFF when its last eight bits are 1s of a length field, so contributions must be
    // long: one code-block of noise per component, of varied size and depth, over one to three layers. Search until
    // a header whose last data byte is 0xFF (followed by its stuffed byte) has turned up in both forms (with every
    // pass terminated the lengths are short and such headers rare: there, one form is enough).
    const bool terminated = GetParam() & CodeBlockStyle::TerminateEachPass;
    Params params;
    params.levels = 0;
    params.codeBlockWidthExp = 6;
    params.codeBlockHeightExp = 6;
    params.codeBlockStyle = GetParam();
    params.threads = 1;
    FormStats stats;
    auto found = [&] {
        return terminated ? stats.endsOnStuffing[0] + stats.endsOnStuffing[1] > 0
                          : stats.endsOnStuffing[0] > 0 && stats.endsOnStuffing[1] > 0;
    };
    for (uint32_t seed = 1; seed <= 3000 && !found(); ++seed) {
        params.layers = static_cast<uint16_t>(1 + seed % 3);
        const uint32_t side = 48 + seed % 17;
        const auto bits = static_cast<uint8_t>(13 + seed % 4);
        const auto source = j2kenc_test::MakeScene(j2kenc_test::Scene::Noise, side, side, bits, 4, seed);
        CompareForms(source, params, 1, stats);
        if (HasFatalFailure()) return;
    }
    EXPECT_TRUE(found()) << "standard " << stats.endsOnStuffing[0] << ", legacy " << stats.endsOnStuffing[1];
}

INSTANTIATE_TEST_SUITE_P(Styles, HeaderForms, ::testing::Values(uint8_t{0}, CodeBlockStyle::All));

// A complete codestream with legacy headers says so in COD (code-block style bit 0x40).
TEST(LegacyForm, FlagInCod) {
    const auto source = j2kenc_test::MakeScene(j2kenc_test::Scene::Ramp, 32, 32, 12, 1);
    Params params;
    params.codeBlockStyle = CodeBlockStyle::All;
    for (PacketHeaders form : {PacketHeaders::Standard, PacketHeaders::Legacy}) {
        params.packetHeaders = form;
        const Encoded e = Encode(source.View(), params);
        for (const auto& s : j2kenc_test::MainHeaderSegments(e.MainHeader())) {
            if (s.marker == 0xFF52) {
                EXPECT_EQ(s.bytes[12], form == PacketHeaders::Legacy ? 0x4E : 0x0E);
            }
        }
    }
}

}  // namespace
