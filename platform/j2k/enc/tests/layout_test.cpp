// The bytes the frame layouts rely on: main-header segments, tile-parts and TLM, component data with reserved
// room; and the parameters the encoder refuses.
#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"

namespace {

using namespace j2k::enc;
using j2kenc_test::MainHeaderSegments;
using j2kenc_test::MakeScene;
using j2kenc_test::Scene;
using Bytes = std::vector<uint8_t>;

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The returned segment starts at its marker, so the offsets below count the marker and length
// bytes too. nth drops only on a match, since && stops before the decrement for other markers. Too
// few matches give an empty result, which the tests use to show that a segment is absent.
Bytes Segment(const Encoded& e, uint16_t marker, int nth = 0) {
    for (const auto& s : MainHeaderSegments(e.MainHeader())) {
        if (s.marker == marker && nth-- == 0) return s.bytes;
    }
    return {};
}

// The version-5 main-header segments: SIZ, ATK, COD, QCD and POC as a stripe codestream carries them.
class StripeHeader : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(StripeHeader, Segments) {
    const auto [levels, guard] = GetParam();
    const auto L = static_cast<uint8_t>(levels);
    // 88 steps are more than the 3 x levels + 1 subbands need (13 or 16), so the QCD check also
    // shows that just the leading entries are written. The modulo keeps each mantissa within 11
    // bits: entry 21 gets 2100 % 2048 = 52.
    std::vector<uint16_t> table(88);
    for (unsigned i = 0; i < 88; ++i) table[i] = StepValue(10 + i % 5, 100 * i % 2048);
    Params p;
    p.transform = Transform::AtkFloat53;
    p.levels = L;
    p.layers = 3;
    p.codeBlockWidthExp = 6;
    p.codeBlockHeightExp = 4;
    p.codeBlockStyle = CodeBlockStyle::All;
    // The last entry serves all higher resolutions: the COD below expects 0x88 once, then 0x99 for
    // each of the L levels.
    p.precincts = {0x88, 0x99};
    p.progression = Progression::RPCL;
    p.quantization = Quantization{QuantizationStyle::ScalarExpounded, static_cast<uint8_t>(guard), table};
    // Each change covers one component and all L + 1 resolutions; the ends are exclusive. Layer
    // end 4 lies past the 3 coded layers, and the POC is expected to carry it as given.
    for (uint16_t c = 0; c < 4; ++c)
        p.progressionChanges.push_back({0, c, 4, uint8_t(L + 1), uint16_t(c + 1), Progression::RPCL});
    const auto source = MakeScene(Scene::Ramp, 300, 140, 12, 4);
    const Encoded e = Encode(source.View(), p);

    const Bytes siz = Segment(e, 0xFF51);
    // 2 marker bytes, 38 fixed bytes and 3 for each of the 4 components.
    ASSERT_EQ(siz.size(), 52u);
    // Rsiz: its top bit announces Part-2 extensions, needed because the ATK segment is not part of
    // Part 1.
    EXPECT_EQ(siz[4] << 8 | siz[5], 0x8040);
    EXPECT_EQ(U32(&siz[6]), 300u);
    EXPECT_EQ(U32(&siz[10]), 140u);
    // The tile size equals the image size, so the stripe is a single tile.
    EXPECT_EQ(U32(&siz[22]), 300u);
    EXPECT_EQ(U32(&siz[26]), 140u);
    EXPECT_EQ(siz[38] << 8 | siz[39], 4);
    // Ssiz holds the bit depth minus one, 12 - 1 = 0x0B for unsigned samples, followed by
    // subsampling of 1 in both directions.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ((Bytes{siz[40 + 3 * c], siz[41 + 3 * c], siz[42 + 3 * c]}), (Bytes{0x0B, 1, 1}));

    // The three big-endian floats are 1.0 (3F800000), 0.25 (3E800000) and -0.5 (BF000000): the
    // scale and the two lifting weights of the 5/3 wavelet. Length 0x13 counts everything after
    // the marker.
    EXPECT_EQ(Segment(e, 0xFF79), (Bytes{0xFF, 0x79, 0x00, 0x13, 0x4A, 0x02, 0x3F, 0x80, 0x00, 0x00, 0x02,
                                         0x01, 0x3E, 0x80, 0x00, 0x00, 0x01, 0xBF, 0x00, 0x00, 0x00}));

    // The length is 12 fixed bytes plus L + 1 precinct bytes. Block exponents are stored minus 2,
    // so 6 and 4 become 4 and 2. Style 0x0E joins reset, terminate-each-pass and vertically
    // causal. The final 0x02 before the precincts selects the ATK kernel, as 0 and 1 are the
    // built-in wavelets.
    Bytes cod{0xFF, 0x52, 0x00, uint8_t(13 + L), 0x01, 0x02, 0x00, 0x03, 0x00, L, 0x04, 0x02, 0x0E, 0x02, 0x88};
    for (int r = 0; r < L; ++r) cod.push_back(0x99);
    EXPECT_EQ(Segment(e, 0xFF52), cod);

    // Length 2 + 1 + 2 x (3L + 1) = 5 + 6L, which is 35 for five levels. The style byte is guard
    // bits << 5 | 2, so 2 guard bits give 0x42 and 1 gives 0x22.
    Bytes qcd{0xFF, 0x5C, 0x00, uint8_t(5 + 6 * L), uint8_t(guard == 2 ? 0x42 : 0x22)};
    for (int i = 0; i < 3 * L + 1; ++i) {
        qcd.push_back(uint8_t(table[i] >> 8));
        qcd.push_back(uint8_t(table[i]));
    }
    EXPECT_EQ(Segment(e, 0xFF5C), qcd);
    // All components share one table here, so no QCC may appear.
    EXPECT_TRUE(Segment(e, 0xFF5D).empty());

    // 30 is the length field plus four entries of 7 bytes; component numbers take one byte because
    // there are fewer than 257 components.
    Bytes poc{0xFF, 0x5F, 0x00, 30};
    for (uint8_t c = 0; c < 4; ++c) {
        for (uint8_t b : {uint8_t(0), c, uint8_t(0), uint8_t(4), uint8_t(L + 1), uint8_t(c + 1), uint8_t(2)})
            poc.push_back(b);
    }
    EXPECT_EQ(Segment(e, 0xFF5F), poc);
}

INSTANTIATE_TEST_SUITE_P(LevelsGuards, StripeHeader,
                         ::testing::Combine(::testing::Values(4, 5), ::testing::Values(1, 2)));

// Version 4: QCD and QCC bodies (33 bytes for five levels), eight tile-parts over two tiles with TLM.
TEST(FrameLayout, TwoTilesOfFourTilePartsWithTlm) {
    const auto source = MakeScene(Scene::Mixed, 256, 128, 12, 4);
    Params p;
    p.transform = Transform::Irreversible97;
    p.levels = 5;
    p.codeBlockWidthExp = 7;
    p.codeBlockHeightExp = 5;
    p.progression = Progression::CPRL;
    p.packetHeaders = PacketHeaders::Legacy;
    p.tileHeight = 64;
    // One tile-part per component needs the component to be the outermost loop, as in CPRL; plain
    // RPCL is refused further down.
    p.tileParts = TileParts::OnePerComponent;
    p.tlm = true;
    // c % 2 alternates two step tables, so QCD can serve components 0 and 2 while 1 and 3 each
    // need a QCC.
    for (int c = 0; c < 4; ++c) {
        p.componentQuantization.push_back(Quantization{QuantizationStyle::ScalarExpounded, 2,
                                                       ExpoundedSteps(Transform::Irreversible97, 5, 12, 1.0f + c % 2)});
    }
    const Encoded e = Encode(source.View(), p);
    for (uint16_t c = 0; c < 4; ++c) {
        const Bytes body = e.QuantizationBody(c);
        ASSERT_EQ(body.size(), 33u);
        EXPECT_EQ(body[0], 0x42);
    }
    // 4 bytes of marker and length precede the 33-byte body; a QCC has one more for its component
    // number, hence 38.
    EXPECT_EQ(Segment(e, 0xFF5C).size(), 37u);
    const Bytes qcc = Segment(e, 0xFF5D);  // components 1 and 3 differ from component 0
    ASSERT_EQ(qcc.size(), 38u);
    EXPECT_EQ(qcc[4], 1);
    EXPECT_EQ(Bytes(qcc.begin() + 5, qcc.end()), e.QuantizationBody(1));
    EXPECT_EQ(Segment(e, 0xFF5D, 1)[4], 3);
    EXPECT_TRUE(Segment(e, 0xFF5D, 2).empty());
    EXPECT_EQ(Segment(e, 0xFF52)[12], 0x40);

    // Walk the codestream: main header, TLM, then eight tile-parts chained by Psot, EOC.
    const Bytes cs = e.Codestream();
    ASSERT_TRUE(std::equal(e.MainHeader().begin(), e.MainHeader().end(), cs.begin()));
    std::size_t at = e.MainHeader().size();
    ASSERT_EQ(cs[at] << 8 | cs[at + 1], 0xFF55);
    // 44 = 2 length bytes, 2 parameter bytes and eight 5-byte entries. Parameter 0x50 means a
    // one-byte tile index and a four-byte length in each entry.
    ASSERT_EQ(cs[at + 2] << 8 | cs[at + 3], 44);
    EXPECT_EQ(cs[at + 5], 0x50);
    const std::size_t tlm = at + 6;
    at += 46;
    // Psot counts from the first byte of its SOT, so adding it to the offset lands on the next
    // tile-part. Part 5, for example, must be tile 1, tile-part 1.
    for (int part = 0; part < 8; ++part) {
        ASSERT_EQ(cs[at] << 8 | cs[at + 1], 0xFF90) << part;
        const uint32_t psot = U32(&cs[at + 6]);
        EXPECT_EQ(cs[at + 4] << 8 | cs[at + 5], part / 4);  // Isot
        EXPECT_EQ(cs[at + 10], part % 4);                   // TPsot
        EXPECT_EQ(cs[at + 11], 4);                          // TNsot
        EXPECT_EQ(cs[at + 12] << 8 | cs[at + 13], 0xFF93);
        EXPECT_EQ(cs[tlm + 5 * part], part / 4);
        EXPECT_EQ(U32(&cs[tlm + 5 * part + 1]), psot);
        // The tile-part body is the component's data as TileComponentData gives it after its reserved room.
        const Bytes data = e.TileComponentData(part / 4, uint16_t(part % 4), 14);
        // The 14 reserved bytes are the size of SOT (12) plus SOD (2). A frame writer can
        // therefore fill them in place, and the buffer is exactly Psot bytes long.
        EXPECT_EQ(data.size(), psot);
        EXPECT_TRUE(std::all_of(data.begin(), data.begin() + 14, [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(std::equal(data.begin() + 14, data.end(), cs.begin() + static_cast<std::ptrdiff_t>(at) + 14));
        uint64_t perResolution = 0;
        for (uint8_t r = 0; r <= 5; ++r) perResolution += e.PacketBytes(part / 4, uint16_t(part % 4), r);
        EXPECT_EQ(perResolution, e.PacketBytes(part / 4, uint16_t(part % 4)));
        at += psot;
    }
    // Only the EOC marker may be left; asserting this first keeps the two reads below within the
    // buffer.
    ASSERT_EQ(at + 2, cs.size());
    EXPECT_EQ(cs[at] << 8 | cs[at + 1], 0xFFD9);
}

TEST(Guards, ReversibleRaisesGuardBitsAndStaysLossless) {
    const auto source = MakeScene(Scene::Edges, 96, 64, 12, 1);
    Params p;
    p.quantization.guardBits = 0;
    const Encoded e = Encode(source.View(), p);
    // Zero guard bits are a request the reversible path may raise, since cutting a coefficient
    // would break exactness.
    EXPECT_GE(e.ComponentQuantization(0).guardBits, 1);
    const auto d = j2kenc_test::DecodeWithOpenJpeg(e.Codestream());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(j2kenc_test::MaxAbsError(source, d), 0);
}

TEST(Guards, IrreversibleClampsWhatDoesNotFit) {
    // Full-swing blocks and single-pixel checks overshoot the nominal range, which no guard bit makes room for.
    j2kenc_test::Planes source;
    source.width = 96;
    source.height = 64;
    source.data.emplace_back(96 * 64);
    for (uint32_t y = 0; y < 64; ++y) {
        // The top half holds 8-pixel checks and the bottom half single-pixel ones, both swinging
        // between 0 and 4095.
        for (uint32_t x = 0; x < 96; ++x) {
            const bool on = y < 32 ? ((x / 8 + y / 8) % 2) : ((x + y) % 2);
            source.data[0][y * 96 + x] = on ? 4095 : 0;
        }
    }
    Params p;
    p.transform = Transform::Irreversible97;
    // Unit steps (mantissa 0) and no guard bit: magnitudes must stay below 2^(R-1), and -2048 does not.
    std::vector<uint16_t> steps(16);
    // Entry 0 is LL, then come HL, LH and HH for each level. Exponents 12, 13, 13 and 14 match the
    // 12-bit depth plus subband gains 0, 1, 1 and 2, which makes every step 1. LL then has 0 + 12
    // - 1 = 11 magnitude bits, at most 2047.
    for (unsigned i = 0; i < 16; ++i) steps[i] = StepValue(i == 0 ? 12 : (i - 1) % 3 == 2 ? 14 : 13, 0);
    p.quantization = Quantization{QuantizationStyle::ScalarExpounded, 0, steps};
    const Encoded e = Encode(source.View(), p);
    EXPECT_GT(e.ClampedCoefficients(), 0u);
    // Unlike the reversible path, the guard bits stay as asked and the loss is reported through
    // the clamp count. Hence only decodability is checked, not accuracy.
    EXPECT_EQ(e.ComponentQuantization(0).guardBits, 0);
    const auto d = j2kenc_test::DecodeWithOpenJpeg(e.Codestream());
    EXPECT_TRUE(d.ok) << d.error;
}

TEST(Samples, AboveTheRangeAreClamped) {
    // The default parameters are lossless, so a decoded 4095 can come only from clamping the input
    // of 9000.
    std::vector<uint16_t> plane(64 * 32, 9000);
    Image image{64, 32, 12, {Plane{plane.data(), 64}}};
    const auto d = j2kenc_test::DecodeWithOpenJpeg(Encode(image, Params{}).Codestream());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_TRUE(std::all_of(d.components[0].begin(), d.components[0].end(), [](int32_t v) { return v == 4095; }));
}

struct BadCase {
    const char* name;
    std::function<void(Params&, Image&)> spoil;
};

// Each row spoils a fresh, otherwise valid setup, so the exception comes from that row's change.
TEST(Refusals, ParametersThatCannotBeEncoded) {
    const auto source = MakeScene(Scene::Ramp, 32, 32, 12, 2);
    // Block area is limited on its own: exponents 7 and 6 are each allowed, but their sum 13
    // exceeds 12, or 4096 samples.
    const BadCase cases[] = {
        {"levels", [](Params& p, Image&) { p.levels = 17; }},
        {"block width", [](Params& p, Image&) { p.codeBlockWidthExp = 11; }},
        {"block area", [](Params& p, Image&) { p.codeBlockWidthExp = 7, p.codeBlockHeightExp = 6; }},
        {"bypass style", [](Params& p, Image&) { p.codeBlockStyle = 0x01; }},
        {"precinct 1 wide above resolution 0",
         [](Params& p, Image&) {
             // The low nibble is the width exponent. Above resolution 0 a precinct is halved for
             // its subbands, so exponent 0 leaves no valid width.
             p.precincts = {0x55, 0x50};
         }},
        {"no layers", [](Params& p, Image&) { p.layers = 0; }},
        {"reversible with steps", [](Params& p, Image&) { p.quantization.style = QuantizationStyle::ScalarExpounded; }},
        {"irreversible without steps", [](Params& p, Image&) { p.transform = Transform::Irreversible97; }},
        {"too few steps",
         [](Params& p, Image&) {
             // One step is given where an expounded table needs 3 x levels + 1.
             p.transform = Transform::AtkFloat53;
             p.quantization = Quantization{QuantizationStyle::ScalarExpounded, 2, {StepValue(12, 0)}};
         }},
        {"guard bits", [](Params& p, Image&) { p.quantization.guardBits = 8; }},
        {"layer targets", [](Params& p, Image&) { p.layers = 2, p.layerBytes = {1000}; }},
        {"decreasing layer targets",
         [](Params& p, Image&) {
             // Layer targets are running totals, so a later one cannot be smaller.
             p.layers = 2, p.layerBytes = {1000, 500};
         }},
        {"component quantisation count", [](Params& p, Image&) { p.componentQuantization.resize(1); }},
        {"tile-parts per component in RPCL",
         [](Params& p, Image&) { p.progression = Progression::RPCL, p.tileParts = TileParts::OnePerComponent; }},
        {"empty progression change",
         [](Params& p, Image&) {
             // Resolution start 1 equals the exclusive end 1, so the change selects no packets.
             p.progressionChanges.push_back({1, 0, 1, 1, 1, Progression::LRCP});
         }},
        {"no samples", [](Params&, Image& i) { i.components[1].samples = nullptr; }},
        {"short stride", [](Params&, Image& i) { i.components[0].stride = 31; }},
        {"bit depth", [](Params&, Image& i) { i.bitDepth = 17; }},
        {"empty image", [](Params&, Image& i) { i.height = 0; }},
        {"no components", [](Params&, Image& i) { i.components.clear(); }},
    };
    for (const BadCase& c : cases) {
        Params p;
        Image image = source.View();
        c.spoil(p, image);
        EXPECT_THROW(Encode(image, p), EncodeError) << c.name;
    }
}

}  // namespace
