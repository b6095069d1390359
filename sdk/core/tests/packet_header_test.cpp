// Packet-header converter: legacy headers (Lblock starting at 4) made by the test support's packet-header
// coder are converted and checked against the same contributions coded in standard form (Lblock starting
// at 3), and read back by that coder's header reader.

#include "PacketHeaders.h"
#include "core/PacketHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <tuple>
#include <vector>

namespace {

using D3UZIR::J2KPAR;
using D3UZIR::PacketHeaderEnv;
using D3UZIR::PRDESC;
using Bytes = std::vector<std::uint8_t>;

using v3atest::Band;
using v3atest::Contribution;
using v3atest::EncodePacketHeaders;
using v3atest::PacketBitWriter;
using v3atest::PacketHeaderReader;
using v3atest::PacketPlan;
using v3atest::ReadHeader;

// The standard form of the legacy coding: one more Lblock increment at each first inclusion.
std::vector<Bytes> EncodeStandardLike(const PacketPlan& plan, const std::vector<std::vector<std::uint32_t>>& legacyK) {
    std::vector<std::vector<std::uint32_t>> k = legacyK;
    std::vector<bool> seen(plan.Blocks(), false);
    for (std::size_t l = 0; l < plan.layers.size(); ++l) {
        for (std::size_t n = 0; n < seen.size(); ++n) {
            if (plan.layers[l][n].included && !seen[n]) {
                k[l][n] += 1;
                seen[n] = true;
            }
        }
    }
    return EncodePacketHeaders(plan, 3, nullptr, &k);
}

// ---------------------------------------------------------------------------------------------
// Helpers around the converter.

std::vector<Band> BandsOf(const PRDESC& p) {
    std::vector<Band> bands;
    for (std::uint32_t b = 0; b < p.band_count; ++b) {
        bands.push_back({p.bands[b].width, p.bands[b].height});
    }
    return bands;
}

// A precinct with the given bands, made through the converter's own allocation.
struct Precinct {
    explicit Precinct(const std::vector<Band>& bands) {
        std::uint16_t w[3] = {}, h[3] = {};
        for (std::size_t b = 0; b < bands.size(); ++b) {
            w[b] = static_cast<std::uint16_t>(bands[b].w);
            h[b] = static_cast<std::uint16_t>(bands[b].h);
        }
        ok = D3UZIR::ptb_allocate_precinct(&p, static_cast<std::uint32_t>(bands.size()), w, h);
    }
    ~Precinct() { D3UZIR::ptb_free_precinct(&p); }
    PRDESC p;
    bool ok = false;
};

struct Converted {
    bool ok = false;
    std::uint32_t consumed = 0, written = 0, body = 0;
    Bytes out;
};

Converted Convert(PRDESC* p, const Bytes& source, std::uint32_t layer, std::size_t room = 4096) {
    Converted c;
    c.out.assign(room, 0xEE);
    c.ok = D3UZIR::epk_decode_layer_packet(p, &c.consumed, &c.written, source, c.out, layer, &c.body);
    c.out.resize(c.ok ? c.written : 0);
    return c;
}

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

std::uint32_t BodyOf(const std::vector<Contribution>& layer) {
    std::uint32_t sum = 0;
    for (const Contribution& c : layer) {
        sum += c.included ? c.length : 0;
    }
    return sum;
}

// Runs every layer's packet the way the frame rebuild does: header converted, body copied.
// Checks each step against the standard coding and the standard reader.
void CheckPlan(const PacketPlan& plan, PRDESC* p) {
    std::vector<std::vector<std::uint32_t>> ks;
    const std::vector<Bytes> legacy = EncodePacketHeaders(plan, D3UZIR::kLegacyLblock, &ks, nullptr);
    const std::vector<Bytes> standard = EncodeStandardLike(plan, ks);

    Bytes source, expected;
    for (std::size_t l = 0; l < plan.layers.size(); ++l) {
        const Bytes body(BodyOf(plan.layers[l]), static_cast<std::uint8_t>(0xA0 + l));
        source = Concat(Concat(source, legacy[l]), body);
        expected = Concat(Concat(expected, standard[l]), body);
    }

    Bytes out(expected.size() + 64, 0);
    std::size_t in = 0, at = 0;
    PacketHeaderReader reader(plan.bands);
    for (std::uint32_t l = 0; l < plan.layers.size(); ++l) {
        std::uint32_t consumed = 0, written = 0, body = 0;
        ASSERT_TRUE(D3UZIR::epk_decode_layer_packet(p, &consumed, &written,
                                                    std::span<const std::uint8_t>(source).subspan(in),
                                                    std::span<std::uint8_t>(out).subspan(at), l, &body))
            << "layer " << l;
        EXPECT_EQ(consumed, legacy[l].size()) << "layer " << l;
        EXPECT_EQ(written, standard[l].size()) << "layer " << l;
        EXPECT_EQ(body, BodyOf(plan.layers[l])) << "layer " << l;
        EXPECT_TRUE(std::equal(standard[l].begin(), standard[l].end(), out.begin() + at)) << "layer " << l;

        const ReadHeader r = reader.Read(out, at, l);
        ASSERT_TRUE(r.ok) << "layer " << l;
        EXPECT_EQ(r.headerLength, written) << "layer " << l;
        for (std::size_t n = 0; n < r.blocks.size(); ++n) {
            const Contribution& want = plan.layers[l][n];
            const Contribution& got = r.blocks[n];
            ASSERT_EQ(got.included, want.included) << "layer " << l << " block " << n;
            if (want.included) {
                EXPECT_EQ(got.passes, want.passes) << "layer " << l << " block " << n;
                EXPECT_EQ(got.length, want.length) << "layer " << l << " block " << n;
            }
        }
        in += consumed;
        at += written;
        std::copy_n(source.begin() + in, body, out.begin() + at);
        in += body;
        at += body;
    }
    EXPECT_EQ(in, source.size());
    out.resize(at);
    EXPECT_EQ(out, expected);
}

// ---------------------------------------------------------------------------------------------
// Hand-made headers, bit by bit.

struct HandCase {
    const char* name;
    std::vector<Bytes> legacy;    // one header per layer, layers from 0
    std::vector<Bytes> standard;  // the expected standard headers
    std::vector<std::uint32_t> bodies;
};

void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

class HandMadeHeaders : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandMadeHeaders, ConvertToTheExpectedStandardBytes) {
    const HandCase& c = GetParam();
    Precinct one({{1, 1}});
    ASSERT_TRUE(one.ok);
    for (std::uint32_t l = 0; l < c.legacy.size(); ++l) {
        const Converted r = Convert(&one.p, Concat(c.legacy[l], Bytes(c.bodies[l], 0)), l);
        ASSERT_TRUE(r.ok) << "layer " << l;
        EXPECT_EQ(r.consumed, c.legacy[l].size()) << "layer " << l;
        EXPECT_EQ(r.written, c.standard[l].size()) << "layer " << l;
        EXPECT_EQ(r.out, c.standard[l]) << "layer " << l;
        EXPECT_EQ(r.body, c.bodies[l]) << "layer " << l;
    }
}

INSTANTIATE_TEST_SUITE_P(
    OneCodeBlock, HandMadeHeaders,
    ::testing::Values(
        // First bit 0: one byte on each side, no body.
        HandCase{"empty", {{0x00}}, {{0x00}}, {0}}, HandCase{"empty_padding_ignored", {{0x7F}}, {{0x00}}, {0}},
        // 1 | incl 1 | zbp 1 | 1 pass 0 | comma 0 | length 0101 -> the standard adds one comma bit.
        HandCase{"first_inclusion_gains_a_bit", {{0xE2, 0x80}}, {{0xE9, 0x40}}, {5}},
        // The next layer: 1 | included 1 | 1 pass 0 | comma 0 | length 0011, identical on both sides.
        HandCase{"later_inclusion_unchanged", {{0xE2, 0x80}, {0xC3}}, {{0xE9, 0x40}, {0xC3}}, {5, 3}},
        // Layer 1 with comma 1111 0 and 8 length bits of ones: the header ends on 0xFF, whose stuffed
        // byte belongs to it on both sides.
        HandCase{"ends_after_ff", {{0xE2, 0x80}, {0xDE, 0xFF, 0x00}}, {{0xE9, 0x40}, {0xDE, 0xFF, 0x00}}, {5, 255}},
        // zbp 6, comma k = 4, length 255: legacy C0 BD FE; the standard one ends on 0xFF + stuffed byte.
        HandCase{"output_ends_after_ff", {{0xC0, 0xBD, 0xFE}}, {{0xC0, 0xBE, 0xFF, 0x00}}, {255}},
        // zbp 5, comma k = 5, length 511: the legacy one ends on 0xFF, the standard bit spills
        // into the 7-bit byte after the 0xFF.
        HandCase{"input_ends_after_ff", {{0xC1, 0x7D, 0xFF, 0x00}}, {{0xC1, 0x7E, 0xFF, 0x40}}, {511}},
        // Layer 0 not included (incl bit 0), layer 1 included: the inclusion tree is read again.
        HandCase{"included_at_layer_one", {{0x80}, {0xE0, 0x80}}, {{0x80}, {0xE8, 0x40}}, {0, 1}}));

TEST(PacketHeaderConverter, LayerZeroResetsThePrecinct) {
    Precinct one({{1, 1}});
    ASSERT_TRUE(one.ok);
    ASSERT_TRUE(Convert(&one.p, Bytes{0xE2, 0x80, 0, 0, 0, 0, 0}, 0).ok);
    ASSERT_TRUE(Convert(&one.p, Concat(Bytes{0xDE, 0xFF, 0x00}, Bytes(255, 0)), 1).ok);  // Lblock now 8
    // A new tile's layer 0: the block is new again and Lblock is back to 4.
    const Converted first = Convert(&one.p, Bytes{0xE2, 0x80, 0, 0, 0, 0, 0}, 0);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.out, (Bytes{0xE9, 0x40}));
    EXPECT_EQ(first.body, 5u);
}

// ---------------------------------------------------------------------------------------------
// Geometry: code-block grids of every resolution, worked out by hand from the subband and
// code-block partition of ISO/IEC 15444-1 (B.5, B.7).

struct GeometryCase {
    const char* name;
    J2KPAR par;
    // Per resolution: (columns, rows) of each band.
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> grids;
};

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class PrecinctGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(PrecinctGeometry, MatchesTheStandardPartition) {
    const GeometryCase& c = GetParam();
    PacketHeaderEnv env;
    ASSERT_TRUE(D3UZIR::setup_env(&env, &c.par));
    ASSERT_EQ(env.resolutions, c.grids.size());
    for (std::uint32_t r = 0; r < c.grids.size(); ++r) {
        const PRDESC* p = env.Precinct(r);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->band_count, c.grids[r].size()) << "resolution " << r;
        std::uint32_t total = 0;
        for (std::uint32_t b = 0; b < p->band_count; ++b) {
            const std::uint32_t cols = c.grids[r][b].first, rows = c.grids[r][b].second;
            const std::uint32_t count = cols * rows;
            EXPECT_EQ(p->bands[b].count, count) << "resolution " << r << " band " << b;
            if (count != 0) {
                EXPECT_EQ(p->bands[b].width, cols) << "resolution " << r << " band " << b;
                EXPECT_EQ(p->bands[b].height, rows) << "resolution " << r << " band " << b;
            }
            total += count;
        }
        EXPECT_EQ(p->block_count, total) << "resolution " << r;
    }
    EXPECT_EQ(env.Precinct(static_cast<std::uint32_t>(c.grids.size())), nullptr);
}

using Grid = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

INSTANTIATE_TEST_SUITE_P(
    Tiles, PrecinctGeometry,
    ::testing::Values(
        // Level-1 HL of 1024 x 540 samples: 8 columns, 17 rows.
        GeometryCase{"tile_2048x1080",
                     {2048, 1080, 0, 0, 5, 1, 1},
                     {Grid{{1, 2}}, Grid{{1, 2}, {1, 2}, {1, 2}}, Grid{{1, 3}, {1, 3}, {1, 3}},
                      Grid{{2, 5}, {2, 5}, {2, 5}}, Grid{{4, 9}, {4, 9}, {4, 9}}, Grid{{8, 17}, {8, 17}, {8, 17}}}},
        // Starting at row 540: level-1 bands span rows 270-810 (18 rows of code-blocks).
        GeometryCase{"tile_2048x1080_at_row_540",
                     {2048, 1080, 0, 540, 5, 1, 1},
                     {Grid{{1, 2}}, Grid{{1, 2}, {1, 2}, {1, 2}}, Grid{{1, 3}, {1, 3}, {1, 3}},
                      Grid{{2, 5}, {2, 5}, {2, 5}}, Grid{{4, 9}, {4, 9}, {4, 9}}, Grid{{8, 18}, {8, 18}, {8, 18}}}},
        // Row 63: the low band starts at row 32 of its own grid, a full first row of code-blocks.
        GeometryCase{"first_row_full_when_v_is_63_mod_64",
                     {64, 65, 0, 63, 1, 1, 1},
                     {Grid{{1, 1}}, Grid{{1, 1}, {1, 2}, {1, 2}}}},
        GeometryCase{"row_127_two_levels",
                     {64, 130, 0, 127, 2, 1, 1},
                     // level 1: low rows 64-129 (3 rows), high rows 63-128 (3 rows);
                     // level 2: low rows 32-65 (2 rows), high rows 32-64 (1 row).
                     {Grid{{1, 2}}, Grid{{1, 2}, {1, 1}, {1, 1}}, Grid{{1, 3}, {1, 3}, {1, 3}}}},
        // Columns straddling 128 on the band grid: level-1 bands span 100-150.
        GeometryCase{"x_offset_200", {100, 64, 200, 0, 1, 1, 1}, {Grid{{2, 1}}, Grid{{2, 1}, {2, 1}, {2, 1}}}},
        // A one-sample-wide tile: the level-1 high bands in x are empty and hold no code-block.
        GeometryCase{"empty_high_bands", {1, 64, 128, 0, 1, 1, 1}, {Grid{{1, 1}}, Grid{{0, 1}, {1, 1}, {0, 1}}}},
        GeometryCase{"empty_high_rows", {64, 1, 0, 0, 1, 1, 1}, {Grid{{1, 1}}, Grid{{1, 1}, {1, 0}, {1, 0}}}},
        GeometryCase{"no_levels", {300, 40, 0, 0, 0, 0, 1}, {Grid{{3, 2}}}},
        // Largest grid the tag trees hold: 64 x 64 code-blocks in every level-1 band.
        GeometryCase{
            "grid_64x64", {16384, 4096, 0, 0, 1, 1, 1}, {Grid{{64, 64}}, Grid{{64, 64}, {64, 64}, {64, 64}}}}));

struct RefusedGeometry {
    const char* name;
    J2KPAR par;
};

void PrintTo(const RefusedGeometry& c, std::ostream* os) { *os << c.name; }

class RefusedTiles : public ::testing::TestWithParam<RefusedGeometry> {};

TEST_P(RefusedTiles, SetupRefusesAndHoldsNothing) {
    PacketHeaderEnv env;
    const J2KPAR fine{256, 256, 0, 0, 2, 1, 1};
    ASSERT_TRUE(D3UZIR::setup_env(&env, &fine));
    EXPECT_FALSE(D3UZIR::setup_env(&env, &GetParam().par));
    EXPECT_EQ(env.resolutions, 0u);
    for (std::uint32_t r = 0; r <= D3UZIR::kMaxLevels; ++r) {
        EXPECT_EQ(env.Precinct(r), nullptr);
        EXPECT_FALSE(env.ImgPrecinct[r].Allocated());
        EXPECT_TRUE(env.ImgPrecinct[r].storage.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Tiles, RefusedTiles,
                         ::testing::Values(RefusedGeometry{"six_levels", {2048, 1080, 0, 0, 6, 1, 1}},
                                           RefusedGeometry{"65_columns", {16640, 64, 0, 0, 1, 1, 1}},
                                           RefusedGeometry{"65_rows", {256, 4160, 0, 0, 1, 1, 1}},
                                           RefusedGeometry{"huge_tile", {0xFFFF0000u, 0xFFFF0000u, 0, 0, 5, 1, 1}},
                                           RefusedGeometry{"past_32_bits", {4096, 64, 0xFFFFF000u, 0, 1, 1, 1}},
                                           RefusedGeometry{"two_precincts", {1536, 64, 32000, 0, 1, 1, 1}},
                                           RefusedGeometry{"empty_tile", {0, 64, 0, 0, 1, 1, 1}},
                                           RefusedGeometry{"empty_lowest_resolution", {1, 64, 1, 0, 1, 1, 1}}));

TEST(PacketHeaderConverter, NullArgumentsAreRefused) {
    PacketHeaderEnv env;
    const J2KPAR par{256, 256, 0, 0, 2, 1, 1};
    EXPECT_FALSE(D3UZIR::setup_env(nullptr, &par));
    EXPECT_FALSE(D3UZIR::setup_env(&env, nullptr));
    D3UZIR::teardown_env(nullptr);
    Bytes src{0x00}, dst(4);
    std::uint32_t a = 9, b = 9, c = 9;
    EXPECT_FALSE(D3UZIR::epk_decode_layer_packet(nullptr, &a, &b, src, dst, 0, &c));
    EXPECT_EQ(a + b + c, 0u);
    PRDESC released;
    EXPECT_FALSE(D3UZIR::epk_decode_layer_packet(&released, &a, &b, src, dst, 0, &c));
}

// ---------------------------------------------------------------------------------------------
// Planned packets over real precincts.

Contribution Include(std::uint32_t zbp, std::uint32_t passes, std::uint32_t length, std::uint32_t extraK = 0) {
    return Contribution{true, zbp, passes, length, extraK};
}

PacketPlan EmptyPlan(std::vector<Band> bands, std::uint32_t layers) {
    PacketPlan plan;
    plan.bands = std::move(bands);
    plan.layers.assign(layers, std::vector<Contribution>(plan.Blocks()));
    plan.emptyFlag.assign(layers, false);
    return plan;
}

TEST(PacketHeaderConverter, SeveralCodeBlocksTagTreesAndLblockGrowth) {
    // Bands of 3 x 2, 2 x 3 and 1 x 1 code-blocks.
    PacketPlan plan = EmptyPlan({{3, 2}, {2, 3}, {1, 1}}, 4);
    auto& L = plan.layers;
    L[0][0] = Include(0, 1, 7);
    L[0][2] = Include(3, 2, 300);      // needs more Lblock
    L[0][5] = Include(1, 5, 0);        // zero bytes
    L[0][7] = Include(2, 6, 1000, 2);  // extra increments
    L[1][0] = Include(0, 3, 12);
    L[1][1] = Include(4, 36, 70000);  // first at layer 1, long length
    L[1][9] = Include(7, 37, 255);
    L[1][12] = Include(0, 164, 65535);  // largest pass count
    L[2][2] = Include(0, 1, 1);
    plan.emptyFlag[2] = false;
    // Layer 2: only block 2 of band 0; layer 3 a zero-length packet.
    plan.emptyFlag[3] = true;

    Precinct pr(plan.bands);
    ASSERT_TRUE(pr.ok);
    CheckPlan(plan, &pr.p);
}

TEST(PacketHeaderConverter, NonEmptyPacketWithNothingIncluded) {
    PacketPlan plan = EmptyPlan({{2, 2}, {2, 2}, {2, 2}}, 3);
    plan.layers[2][5] = Include(2, 4, 40);
    Precinct pr(plan.bands);
    ASSERT_TRUE(pr.ok);
    CheckPlan(plan, &pr.p);
}

TEST(PacketHeaderConverter, EmptyBandsCarryNoBits) {
    PacketHeaderEnv env;
    const J2KPAR par{1, 64, 128, 0, 1, 1, 2};  // resolution 1: HL and HH empty, LH one block
    ASSERT_TRUE(D3UZIR::setup_env(&env, &par));
    PRDESC* p = env.Precinct(1);
    ASSERT_NE(p, nullptr);
    PacketPlan plan = EmptyPlan(BandsOf(*p), 2);
    plan.layers[0][0] = Include(1, 2, 9);
    plan.layers[1][0] = Include(0, 1, 3);
    CheckPlan(plan, p);
}

// Deterministic random plans over the precincts of several tiles, with contributions across the
// whole range of pass counts, zero bit-planes, Lblock increments and lengths (many all-ones
// lengths, so that 0xFF bytes and stuffing occur inside the headers).
PacketPlan RandomPlan(std::mt19937& rng, const std::vector<Band>& bands, std::uint32_t layers,
                      std::uint32_t maxBits = 16) {
    PacketPlan plan = EmptyPlan(bands, layers);
    auto pick = [&](std::uint32_t lo, std::uint32_t hi) {
        return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng);
    };
    for (std::uint32_t l = 0; l < layers; ++l) {
        if (pick(0, 7) == 0) {
            plan.emptyFlag[l] = true;
            continue;
        }
        for (Contribution& c : plan.layers[l]) {
            if (pick(0, 2) == 0) {
                continue;
            }
            const std::uint32_t bits = pick(0, maxBits);
            std::uint32_t length =
                bits == 0 ? 0 : (pick(0, 1) ? (1u << bits) - 1 : pick(1u << (bits - 1), (1u << bits) - 1));
            const std::uint32_t passesKind = pick(0, 4);
            const std::uint32_t passes = passesKind == 0   ? 1
                                         : passesKind == 1 ? 2
                                         : passesKind == 2 ? pick(3, 5)
                                         : passesKind == 3 ? pick(6, 36)
                                                           : pick(37, 164);
            c = Include(pick(0, 12), passes, length, pick(0, 3) == 0 ? pick(1, 3) : 0);
        }
    }
    return plan;
}

struct TilePlanCase {
    const char* name;
    J2KPAR par;
};

void PrintTo(const TilePlanCase& c, std::ostream* os) { *os << c.name; }

class RandomPackets : public ::testing::TestWithParam<TilePlanCase> {};

TEST_P(RandomPackets, EveryResolutionConvertsToTheStandardCoding) {
    const TilePlanCase& c = GetParam();
    PacketHeaderEnv env;
    ASSERT_TRUE(D3UZIR::setup_env(&env, &c.par));
    std::mt19937 rng(20240611u + c.par.width + c.par.y_offset);
    for (int round = 0; round < 3; ++round) {
        for (std::uint32_t r = 0; r < env.resolutions; ++r) {
            PRDESC* p = env.Precinct(r);
            SCOPED_TRACE(::testing::Message() << "round " << round << " resolution " << r);
            CheckPlan(RandomPlan(rng, BandsOf(*p), c.par.layers, p->block_count > 500 ? 9 : 16), p);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tiles, RandomPackets,
                         ::testing::Values(TilePlanCase{"small_2_levels", {300, 200, 0, 0, 2, 1, 3}},
                                           TilePlanCase{"tile_1024x540_5_levels", {1024, 540, 0, 0, 5, 1, 4}},
                                           TilePlanCase{"stacked_second_tile", {960, 540, 0, 540, 5, 0, 2}},
                                           TilePlanCase{"side_by_side_second_tile", {960, 540, 960, 0, 3, 0, 6}},
                                           TilePlanCase{"odd_offsets", {333, 111, 77, 63, 4, 1, 5}},
                                           TilePlanCase{"big_band_grid", {8192, 2048, 0, 0, 1, 1, 2}}));

// Two environments used alternately give the same answers as each alone: no shared state.
TEST(PacketHeaderConverter, EnvironmentsAreIndependent) {
    const J2KPAR par{300, 200, 0, 0, 2, 1, 3};
    PacketHeaderEnv a, b;
    ASSERT_TRUE(D3UZIR::setup_env(&a, &par));
    ASSERT_TRUE(D3UZIR::setup_env(&b, &par));
    std::mt19937 rng(7);
    const PacketPlan planA = RandomPlan(rng, BandsOf(*a.Precinct(2)), 3);
    const PacketPlan planB = RandomPlan(rng, BandsOf(*b.Precinct(2)), 3);
    std::vector<std::vector<std::uint32_t>> ka, kb;
    const auto legacyA = EncodePacketHeaders(planA, 4, &ka, nullptr);
    const auto legacyB = EncodePacketHeaders(planB, 4, &kb, nullptr);
    const auto standardA = EncodeStandardLike(planA, ka), standardB = EncodeStandardLike(planB, kb);
    for (std::uint32_t l = 0; l < 3; ++l) {
        const std::uint32_t bodyA = BodyOf(planA.layers[l]), bodyB = BodyOf(planB.layers[l]);
        const Converted ra = Convert(a.Precinct(2), Concat(legacyA[l], Bytes(bodyA)), l, standardA[l].size() + bodyA);
        const Converted rb = Convert(b.Precinct(2), Concat(legacyB[l], Bytes(bodyB)), l, standardB[l].size() + bodyB);
        ASSERT_TRUE(ra.ok && rb.ok);
        EXPECT_EQ(ra.out, standardA[l]);
        EXPECT_EQ(rb.out, standardB[l]);
    }
}

// ---------------------------------------------------------------------------------------------
// Hostile headers.

struct PacketPair {
    Bytes legacy;
    std::uint32_t body;
    std::uint32_t standardSize;
};

// A layer-0 packet with several code-blocks and a long header.
PacketPair SamplePacket(const std::vector<Band>& bands) {
    std::mt19937 rng(99);
    PacketPlan plan = RandomPlan(rng, bands, 1);
    plan.emptyFlag[0] = false;
    plan.layers[0][0] = Include(5, 40, 123456);
    std::vector<std::vector<std::uint32_t>> ks;
    const Bytes legacy = EncodePacketHeaders(plan, 4, &ks, nullptr)[0];
    return {legacy, BodyOf(plan.layers[0]), static_cast<std::uint32_t>(EncodeStandardLike(plan, ks)[0].size())};
}

TEST(PacketHeaderHostile, TruncatedSourcesAreRefused) {
    const std::vector<Band> bands{{3, 3}, {3, 3}, {3, 3}};
    Precinct pr(bands);
    ASSERT_TRUE(pr.ok);
    const PacketPair pkt = SamplePacket(bands);
    const Bytes whole = Concat(pkt.legacy, Bytes(pkt.body, 0x55));
    const Converted full = Convert(&pr.p, whole, 0, 1 << 20);
    ASSERT_TRUE(full.ok);
    ASSERT_EQ(full.consumed, pkt.legacy.size());
    // Every cut inside the header, and cuts inside the body, are refused.
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut <= pkt.legacy.size() + 2; ++cut) {
        cuts.push_back(cut);
    }
    cuts.push_back(whole.size() / 2);
    cuts.push_back(whole.size() - 1);
    for (std::size_t cut : cuts) {
        const Bytes part(whole.begin(), whole.begin() + cut);
        const Converted r = Convert(&pr.p, part, 0, 1 << 20);
        EXPECT_FALSE(r.ok) << "cut at " << cut;
        EXPECT_EQ(r.consumed + r.written + r.body, 0u);
    }
}

TEST(PacketHeaderHostile, ShortDestinationsAreRefused) {
    const std::vector<Band> bands{{3, 3}, {3, 3}, {3, 3}};
    Precinct pr(bands);
    ASSERT_TRUE(pr.ok);
    const PacketPair pkt = SamplePacket(bands);
    const Bytes whole = Concat(pkt.legacy, Bytes(pkt.body, 0x55));
    const std::size_t needed = pkt.standardSize + pkt.body;
    for (std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{pkt.standardSize - 1},
                             std::size_t{pkt.standardSize}, needed - 1}) {
        Bytes dst(room + 8, 0xEE);
        std::uint32_t a, b, c;
        EXPECT_FALSE(
            D3UZIR::epk_decode_layer_packet(&pr.p, &a, &b, whole, std::span<std::uint8_t>(dst).first(room), 0, &c))
            << "room " << room;
        // Nothing is written past the room given.
        EXPECT_TRUE(std::all_of(dst.begin() + room, dst.end(), [](std::uint8_t v) { return v == 0xEE; }));
    }
    EXPECT_TRUE(Convert(&pr.p, whole, 0, needed).ok);
}

TEST(PacketHeaderHostile, LengthFieldsPast32BitsAreRefused) {
    Precinct one({{1, 1}});
    ASSERT_TRUE(one.ok);
    // 1 | incl 1 | zbp 1 | 1 pass 0 | comma of 28 ones: Lblock 32, 32 length bits: accepted.
    PacketBitWriter ok;
    ok.Put(0xE, 4);
    ok.Put(0xFFFFFFFu, 28);
    ok.Put(0);
    ok.Put(0, 32);
    EXPECT_TRUE(Convert(&one.p, ok.Finish(), 0).ok);
    // A comma of 29 ones: Lblock 33.
    PacketBitWriter over;
    over.Put(0xE, 4);
    over.Put(0x1FFFFFFFu, 29);
    over.Put(0);
    over.Put(0, 32);
    over.Put(0, 8);
    EXPECT_FALSE(Convert(&one.p, over.Finish(), 0).ok);
    // Lblock 31 with 2 passes: 32 bits; with 4 passes: 33 bits.
    for (const auto& [passes, code, codeBits, accepted] :
         {std::tuple{2u, 2u, 2u, true}, std::tuple{4u, 0xDu, 4u, false}}) {
        PacketBitWriter w;
        w.Put(0x7, 3);
        w.Put(code, codeBits);
        w.Put(0x7FFFFFFu, 27);
        w.Put(0);
        w.Put(0, 33);
        w.Put(0, 8);
        EXPECT_EQ(Convert(&one.p, w.Finish(), 0).ok, accepted) << passes;
    }
}

TEST(PacketHeaderHostile, BodyLengthsPastTheDataAreRefused) {
    Precinct pr({{2, 1}});
    ASSERT_TRUE(pr.ok);
    // Two blocks each claiming 0xFFFFFFFF bytes: their sum passes 32 bits.
    PacketPlan plan = EmptyPlan({{2, 1}}, 1);
    plan.layers[0][0] = Include(0, 1, 0xFFFFFFFFu);
    plan.layers[0][1] = Include(0, 1, 0xFFFFFFFFu);
    const Bytes header = EncodePacketHeaders(plan, 4, nullptr, nullptr)[0];
    const Converted r = Convert(&pr.p, Concat(header, Bytes(64, 0)), 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, 0u);
    // One block: the length is fine only with the body really there.
    PacketPlan small = EmptyPlan({{2, 1}}, 1);
    small.layers[0][1] = Include(0, 1, 100);
    const Bytes h = EncodePacketHeaders(small, 4, nullptr, nullptr)[0];
    EXPECT_FALSE(Convert(&pr.p, Concat(h, Bytes(99, 0)), 0).ok);
    EXPECT_TRUE(Convert(&pr.p, Concat(h, Bytes(100, 0)), 0).ok);
}

TEST(PacketHeaderHostile, MarkersInsideTheHeaderAreRefused) {
    Precinct one({{1, 1}});
    ASSERT_TRUE(one.ok);
    // After 0xFF the next byte must have its top bit clear.
    EXPECT_FALSE(Convert(&one.p, Bytes{0xFF, 0x90, 0, 0, 0, 0}, 0).ok);
    EXPECT_FALSE(Convert(&one.p, Bytes{0xDE, 0xFF, 0x80}, 0).ok);
    // A header ending on 0xFF needs its stuffed byte.
    ASSERT_TRUE(Convert(&one.p, Bytes{0xE2, 0x80, 0, 0, 0, 0, 0}, 0).ok);
    EXPECT_FALSE(Convert(&one.p, Bytes{0xDE, 0xFF}, 1).ok);
}

TEST(PacketHeaderHostile, EndlessTagTreeBitsStopAtTheSource) {
    Precinct pr({{64, 64}});
    ASSERT_TRUE(pr.ok);
    // A non-empty packet followed by zero bits only: the zero-bit-plane tree never ends.
    Bytes zeros(4096, 0x00);
    zeros[0] = 0xFF;  // 1, then inclusion bits 1 at all 7 levels; then zero-bit-plane bits 0 for ever
    EXPECT_FALSE(Convert(&pr.p, zeros, 0).ok);
    EXPECT_FALSE(Convert(&pr.p, Bytes{0x80}, D3UZIR::kMaxLayer + 1).ok);
    EXPECT_TRUE(Convert(&pr.p, Bytes{0x00}, D3UZIR::kMaxLayer).ok);
}

TEST(PacketHeaderHostile, RandomBytesNeverBreakTheBounds) {
    PacketHeaderEnv env;
    const J2KPAR par{1024, 540, 0, 0, 5, 1, 4};
    ASSERT_TRUE(D3UZIR::setup_env(&env, &par));
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i) {
        Bytes src(std::uniform_int_distribution<int>(0, 64)(rng));
        for (auto& v : src) {
            v = static_cast<std::uint8_t>(rng());
        }
        const std::size_t room = std::uniform_int_distribution<int>(0, 96)(rng);
        const std::uint32_t r = static_cast<std::uint32_t>(i) % env.resolutions;
        const std::uint32_t layer = static_cast<std::uint32_t>(i / 7) % 4;
        Bytes dst(room);
        std::uint32_t consumed = 0, written = 0, body = 0;
        if (D3UZIR::epk_decode_layer_packet(env.Precinct(r), &consumed, &written, src, dst, layer, &body)) {
            ASSERT_LE(std::uint64_t{consumed} + body, src.size());
            ASSERT_LE(std::uint64_t{written} + body, room);
            ASSERT_GE(consumed, 1u);
            ASSERT_GE(written, 1u);
        }
    }
}

}  // namespace
