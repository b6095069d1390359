// Codestreams that OpenJPEG cannot read (the ATK kernel, legacy packet headers) decode with our own decoder
// (library j2k) to the source within the quantisation error; Part-1 codestreams decode to the same samples with
// both decoders. Skipped when the decoder's interface is not there.
#include <gtest/gtest.h>

#if __has_include(<j2k/j2k.h>)
#include <j2k/j2k.h>
// Everything down to the #else hangs on this macro, the OpenJPEG comparison included. Without the
// header the file builds to a single skipped test.
#define J2KENC_HAVE_DECODER 1
#endif

#include <cmath>

#include "TestSupport.h"

namespace {

using namespace j2k::enc;
using j2kenc_test::Decoded;
using j2kenc_test::MakeScene;
using j2kenc_test::Planes;
using j2kenc_test::Scene;

#ifdef J2KENC_HAVE_DECODER

// Decodes every tile with j2k in float samples and turns them back into unsigned values (rounded, clamped).
Decoded DecodeWithOurs(std::span<const uint8_t> codestream, unsigned discard = 0, unsigned layers = 0,
                       std::vector<std::vector<float>>* raw = nullptr) {
    // Components are decoded tile by tile into planes the size of the whole component. Exceptions
    // derived from std::exception become out.error, so callers assert ok before they look at any
    // sample.
    Decoded out;
    try {
        j2k::Codestream cs;
        cs.open(codestream);
        j2k::Restriction r;
        r.discardLevels = discard;
        r.maxLayers = layers;
        // The restriction has to be in place before the component rects are read, because the
        // output planes are sized from them and must match the reduced tiles.
        cs.restrict(r);
        const uint32_t n = cs.componentCount();
        std::vector<j2k::Rect> rects;
        for (uint32_t c = 0; c < n; ++c) {
            rects.push_back(cs.componentRect(c));
            out.widths.push_back(rects[c].width());
            out.heights.push_back(rects[c].height());
            out.components.emplace_back(static_cast<std::size_t>(rects[c].width()) * rects[c].height(), 0);
            if (raw) raw->emplace_back(out.components.back().size(), 0.0f);
        }
        const j2k::TileRange tiles = cs.validTiles();
        for (uint32_t ty = 0; ty < tiles.down; ++ty) {
            for (uint32_t tx = 0; tx < tiles.across; ++tx) {
                const j2k::TileIndex t{tiles.first.x + tx, tiles.first.y + ty};
                j2k::TileDecoder tile(cs, t, j2k::SampleFormat::float32);
                for (uint32_t c = 0; c < n; ++c) {
                    const j2k::Rect tr = tile.rect(c);
                    // Samples are centred on 0 with a nominal range of -0.5 to 0.5. At 12 bits the
                    // scale is 4096: -0.5 becomes 0, 0 becomes 2048, and 0.5 becomes 4096, which
                    // is clamped to 4095.
                    const double scale = std::ldexp(1.0, static_cast<int>(cs.bitDepth(c)));
                    const double maxValue = scale - 1.0;
                    for (uint32_t y = tr.y0; y < tr.y1; ++y) {
                        // Rows come out in sequence, with no row argument, so this must be called
                        // exactly once for each y from tr.y0 on, even if a row's samples were not
                        // wanted.
                        const float* row = tile.nextRowFloat(c);
                        for (uint32_t x = tr.x0; x < tr.x1; ++x) {
                            // Tile and component rects share one coordinate system: subtracting
                            // the component's origin gives the place in the plane, subtracting the
                            // tile's origin gives the place in the row.
                            const std::size_t i =
                                static_cast<std::size_t>(y - rects[c].y0) * rects[c].width() + (x - rects[c].x0);
                            const double v = std::round(row[x - tr.x0] * scale + scale / 2);
                            out.components[c][i] = static_cast<int32_t>(std::min(maxValue, std::max(0.0, v)));
                            // Kept before scaling, rounding and clamping, so that two decodes can
                            // be compared for exact equality; the integer samples would hide small
                            // differences.
                            if (raw) (*raw)[c][i] = row[x - tr.x0];
                        }
                    }
                }
            }
        }
        // Reached after the last tile. When a tile throws, the planes keep what was decoded so far
        // and zeros elsewhere, with ok still false.
        out.ok = true;
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return out;
}

Params AtkParams(uint8_t levels) {
    Params p;
    p.transform = Transform::AtkFloat53;
    p.quantization.style = QuantizationStyle::ScalarExpounded;
    p.levels = levels;
    return p;
}

// ATK and legacy-header codestreams over scenes, odd sizes and levels 1 to 5.
enum class Kind { Atk, AtkLegacy, ReversibleLegacy };

class OurDecoderScenes : public ::testing::TestWithParam<std::tuple<Scene, int, Kind>> {};

// The 97 x 61 source gives odd lengths at several levels, while 128 x 32 shrinks to a single row
// after five. Reversible cases must be exact; the ATK ones get an error bound that fits their base
// step of 1.0.
TEST_P(OurDecoderScenes, DecodeWithinTheSteps) {
    const auto [scene, levels, kind] = GetParam();
    for (const auto& [w, h] : {std::pair{97u, 61u}, std::pair{128u, 32u}}) {
        const Planes source = MakeScene(scene, w, h, 12, 2, 5);
        Params p;
        if (kind != Kind::ReversibleLegacy) {
            p = AtkParams(static_cast<uint8_t>(levels));
            p.quantization.steps = ExpoundedSteps(Transform::AtkFloat53, p.levels, 12, 1.0f);
        }
        // Repeated for the reversible kind, which skips AtkParams and would otherwise run at the
        // default level count whatever the test parameter says.
        p.levels = static_cast<uint8_t>(levels);
        p.codeBlockWidthExp = 6;
        p.codeBlockHeightExp = 4;
        // Kind::Atk pairs all code-block styles with standard headers; both legacy kinds run with
        // no style bits, and the mix of the two is left to the Legacy cases below.
        p.codeBlockStyle = kind == Kind::Atk ? CodeBlockStyle::All : 0;
        p.packetHeaders = kind == Kind::Atk ? PacketHeaders::Standard : PacketHeaders::Legacy;
        p.layers = 2;
        const Decoded d = DecodeWithOurs(Encode(source.View(), p).Codestream());
        ASSERT_TRUE(d.ok) << d.error;
        if (kind == Kind::ReversibleLegacy) {
            EXPECT_EQ(j2kenc_test::MaxAbsError(source, d), 0) << w << "x" << h;
        } else {
            EXPECT_LE(j2kenc_test::MaxAbsError(source, d), 6) << w << "x" << h;
            // At a peak of 4095, 60 dB means an RMS error below about 4.1, so this limits the
            // average error where the line above limits the worst sample.
            EXPECT_GT(j2kenc_test::Psnr(source, d), 60.0);
        }
    }
}

// Range excludes its end, so the levels are 1 to 5: 4 scenes x 5 levels x 3 kinds make 60 cases.
INSTANTIATE_TEST_SUITE_P(All, OurDecoderScenes,
                         ::testing::Combine(::testing::Values(Scene::Flat, Scene::Ramp, Scene::Edges, Scene::Noise),
                                            ::testing::Range(1, 6),
                                            ::testing::Values(Kind::Atk, Kind::AtkLegacy, Kind::ReversibleLegacy)));

// Unit steps (exponent = the band's nominal range, mantissa 0) on the float 5/3: the coefficients are the integer
// ones of the reversible transform to within rounding, so the decode is close to exact.
TEST(Atk, UnitStepsAreNearlyLossless) {
    const Planes source = MakeScene(Scene::Mixed, 120, 80, 12, 1, 2);
    Params p = AtkParams(4);
    // Four levels have 3 * 4 + 1 = 13 bands, so this count must change together with the level
    // count above.
    p.quantization.steps.assign(13, 0);
    for (unsigned i = 0; i < 13; ++i) {
        // Index 0 is the lowest band, then come groups of three: i = 1, 2, 3 give orientations 1,
        // 2, 3 and i = 4 starts again at 1. The exponents are 12 for orientation 0, 13 for 1 and
        // 2, and 14 for 3, following the range each band gains in the transform.
        const unsigned orientation = i == 0 ? 0 : 1 + (i - 1) % 3;
        p.quantization.steps[i] = StepValue(12 + (orientation == 0 ? 0 : orientation == 3 ? 2 : 1), 0);
    }
    const Decoded d = DecodeWithOurs(Encode(source.View(), p).Codestream());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_LE(j2kenc_test::MaxAbsError(source, d), 2);
}

// Legacy packet headers: lossless stays exact, irreversible within its steps, over the version-4 options.
struct LegacyCase {
    // Becomes the suffix of the gtest name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    Transform transform;
    Progression progression;
    bool pocPerComponent;
    // A value of 68 cuts the 136-row source into two stacked tiles.
    uint32_t tileHeight;
    uint16_t layers;
    uint8_t style;
};

class Legacy : public ::testing::TestWithParam<LegacyCase> {};

// Encodes the same source twice with nothing but the header form changed, then decodes both. Equal
// output shows that the decoder reads the two forms alike, and the comparison with the source
// shows that they are not equally wrong.
TEST_P(Legacy, DecodesLikeTheStandardForm) {
    const LegacyCase c = GetParam();
    const Planes source = MakeScene(Scene::Mixed, 300, 136, 12, 4, 4);
    Params p;
    p.transform = c.transform;
    if (c.transform != Transform::Reversible53) p.quantization.style = QuantizationStyle::ScalarExpounded;
    p.codeBlockWidthExp = 7;
    p.codeBlockHeightExp = 5;
    p.codeBlockStyle = c.style;
    p.progression = c.progression;
    p.layers = c.layers;
    p.tileHeight = c.tileHeight;
    if (c.pocPerComponent) {
        for (uint16_t k = 0; k < 4; ++k) {
            // Component and resolution ends are exclusive: entry k covers components k to k + 1,
            // that is component k alone. The four entries match the four planes of the source;
            // another component count needs another loop bound.
            p.progressionChanges.push_back({0, k, uint16_t(c.layers + 1), 6, uint16_t(k + 1), Progression::LRCP});
        }
    }
    // Both orders keep a component's packets together within a tile, which is what allows one
    // tile-part per component.
    if (c.progression == Progression::CPRL || c.pocPerComponent) p.tileParts = TileParts::OnePerComponent;
    p.tlm = true;
    // RawBytes counts two bytes per 12-bit sample, hence 12 / 16 for the packed size, then 8:1
    // compression: 326400 bytes become 244800, then 30600.
    if (c.transform != Transform::Reversible53) p.targetBytes = source.RawBytes() * 12 / 16 / 8;
    p.packetHeaders = PacketHeaders::Legacy;
    const auto legacy = Encode(source.View(), p).Codestream();
    p.packetHeaders = PacketHeaders::Standard;
    const auto standard = Encode(source.View(), p).Codestream();
    std::vector<std::vector<float>> rawLegacy, rawStandard;
    const Decoded dl = DecodeWithOurs(legacy, 0, 0, &rawLegacy);
    const Decoded ds = DecodeWithOurs(standard, 0, 0, &rawStandard);
    ASSERT_TRUE(dl.ok) << dl.error;
    ASSERT_TRUE(ds.ok) << ds.error;
    // This also relies on the rate control choosing the same coding passes for both forms,
    // although their headers differ in length.
    EXPECT_EQ(rawLegacy, rawStandard);  // the same code-block data, read through either header form
    if (c.transform == Transform::Reversible53) {
        EXPECT_EQ(j2kenc_test::MaxAbsError(source, dl), 0);
    } else {
        EXPECT_GT(j2kenc_test::Psnr(source, dl), 40.0);
    }
    // Fewer layers read through legacy headers too.
    if (c.layers > 1) {
        const Decoded first = DecodeWithOurs(legacy, 0, 1);
        ASSERT_TRUE(first.ok) << first.error;
        // The strict comparison needs later layers to add quality, and Psnr to rate an exact
        // decode above a truncated one, as in the reversible case with three layers.
        EXPECT_LT(j2kenc_test::Psnr(source, first), j2kenc_test::Psnr(source, dl));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Legacy,
    ::testing::Values(
        LegacyCase{"reversible_cprl", Transform::Reversible53, Progression::CPRL, false, 0, 1, 0},
        LegacyCase{"reversible_poc_layers", Transform::Reversible53, Progression::CPRL, true, 68, 3, 0},
        LegacyCase{"97_cprl_stacked_tiles", Transform::Irreversible97, Progression::CPRL, false, 68, 2, 0},
        LegacyCase{"atk_poc_lrcp", Transform::AtkFloat53, Progression::CPRL, true, 0, 3, 0},
        LegacyCase{"atk_all_styles", Transform::AtkFloat53, Progression::RPCL, false, 0, 2, CodeBlockStyle::All}),
    [](const auto& info) { return std::string(info.param.name); });

// Part-1 codestreams: our decoder and OpenJPEG agree.
TEST(CrossDecoders, SameSamplesAsOpenJpeg) {
    // The odd size leaves partial precincts and code-blocks at the right and bottom edges.
    const Planes source = MakeScene(Scene::Mixed, 203, 117, 12, 4, 8);
    for (Transform t : {Transform::Reversible53, Transform::Irreversible97}) {
        Params p;
        p.transform = t;
        if (t != Transform::Reversible53) {
            p.quantization.style = QuantizationStyle::ScalarExpounded;
            p.targetBytes = source.RawBytes() / 10;
        }
        p.progression = Progression::RPCL;
        // The two nibbles are exponents of the precinct's height and width: 0x55 is 32 x 32, 0x66
        // is 64 x 64. Above the lowest resolution a band sees half of that, so the 64-wide
        // code-blocks set below are narrowed to fit.
        p.precincts = {0x55, 0x66};
        p.codeBlockWidthExp = 6;
        p.codeBlockHeightExp = 4;
        p.codeBlockStyle = CodeBlockStyle::All;
        p.layers = 2;
        const auto codestream = Encode(source.View(), p).Codestream();
        // One layer checks that both decoders treat truncated code-blocks alike, two layers the
        // complete data.
        for (unsigned layers : {1u, 2u}) {
            const Decoded ours = DecodeWithOurs(codestream, 0, layers);
            const Decoded theirs = j2kenc_test::DecodeWithOpenJpeg(codestream, 0, layers);
            ASSERT_TRUE(ours.ok) << ours.error;
            ASSERT_TRUE(theirs.ok) << theirs.error;
            ASSERT_EQ(ours.components.size(), theirs.components.size());
            int64_t worst = 0;
            for (std::size_t c = 0; c < ours.components.size(); ++c) {
                ASSERT_EQ(ours.components[c].size(), theirs.components[c].size());
                for (std::size_t i = 0; i < ours.components[c].size(); ++i) {
                    worst = std::max<int64_t>(worst, std::llabs(ours.components[c][i] - theirs.components[c][i]));
                }
            }
            // The integer transform leaves no room for a difference, even with a layer missing.
            // With the 9/7, two floating-point implementations may round a value near one half to
            // different sides, hence 1.
            EXPECT_LE(worst, t == Transform::Reversible53 ? 0 : 1) << "layers " << layers;
        }
    }
}

// A version-5 stripe: the main header plus each component's data with its 14 reserved bytes overwritten by SOT and
// SOD. Dropping the bytes of the highest resolution and declaring one level fewer gives the half-size codestream,
// which decodes to what the full one gives with one level discarded.
std::vector<uint8_t> StripeCodestream(std::span<const uint8_t> header, const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> out(header.begin(), header.end());
    for (std::size_t c = 0; c < parts.size(); ++c) {
        // A copy, so the caller's parts keep their reserved bytes and can be used again.
        std::vector<uint8_t> part = parts[c];
        const uint32_t n = static_cast<uint32_t>(part.size());
        // Twelve bytes of SOT segment and two of SOD fill the 14 reserved bytes. The tile-part
        // length is big-endian and counts from the SOT marker, so it is the whole part: 1000 bytes
        // give 00 00 03 E8. The component index serves as the tile-part index, and the tile is
        // always 0.
        const uint8_t sot[14] = {0xFF,
                                 0x90,
                                 0x00,
                                 0x0A,
                                 0x00,
                                 0x00,
                                 uint8_t(n >> 24),
                                 uint8_t(n >> 16),
                                 uint8_t(n >> 8),
                                 uint8_t(n),
                                 uint8_t(c),
                                 uint8_t(parts.size()),
                                 0xFF,
                                 0x93};
        // Overwrites in place, so a part must hold at least 14 bytes and start with the reserved
        // ones; anything else there would be lost.
        std::copy(std::begin(sot), std::end(sot), part.begin());
        out.insert(out.end(), part.begin(), part.end());
    }
    // The EOC marker ends the codestream.
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

Params StripeParams(uint8_t levels, uint16_t layers) {
    Params p = AtkParams(levels);
    p.codeBlockWidthExp = 6;
    p.codeBlockHeightExp = 4;
    p.codeBlockStyle = CodeBlockStyle::All;
    p.precincts = {0x88, 0x99};
    p.progression = Progression::RPCL;
    p.layers = layers;
    p.quantization.guardBits = 2;
    // Computed for five levels whatever the levels argument is. The half-size header declares
    // four, but describes coefficients quantised in the five-level encode, so the bands they share
    // must carry the same steps.
    p.quantization.steps = ExpoundedSteps(Transform::AtkFloat53, 5, 12, 2.0f);
    for (uint16_t c = 0; c < 4; ++c) {
        // One entry per component makes its packets contiguous, and RPCL inside the entry orders
        // them by rising resolution. The half-size form depends on both.
        p.progressionChanges.push_back(
            {0, c, uint16_t(layers + 1), uint8_t(levels + 1), uint16_t(c + 1), Progression::RPCL});
    }
    return p;
}

TEST(Stripe, ComponentDataMakesTheCodestreamAndItsHalfSizeForm) {
    const Planes source = MakeScene(Scene::Mixed, 1040, 544, 12, 4, 6);
    const uint8_t levels = 5;
    const Params p = StripeParams(levels, 2);
    const Encoded full = Encode(source.View(), p);
    std::vector<std::vector<uint8_t>> parts, halfParts;
    for (uint16_t c = 0; c < 4; ++c) {
        parts.push_back(full.TileComponentData(0, c, 14));
        EXPECT_EQ(parts.back().size(), 14 + full.PacketBytes(0, c));
        halfParts.push_back(parts.back());
        // Cutting the tail works because the packets of resolution 5, the highest, come last in
        // the component's data. In a layer-first order this would remove packets of other
        // resolutions.
        halfParts.back().resize(parts.back().size() - full.PacketBytes(0, c, levels));
    }
    const auto codestream = StripeCodestream(full.MainHeader(), parts);
    std::vector<std::vector<float>> rawFull, rawDiscard, rawHalf;
    const Decoded d = DecodeWithOurs(codestream, 0, 0, &rawFull);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_GT(j2kenc_test::Psnr(source, d), 50.0);

    // The half-size header is the one an encoder writes for half the size and one level fewer.
    const Planes half = MakeScene(Scene::Flat, 520, 272, 12, 4);
    // Only the main header of this encode is used, so the flat content does not matter; size,
    // component count, bit depth and parameters do.
    const Encoded halfHeader = Encode(half.View(), StripeParams(levels - 1, 2));
    // The tile-part lengths are written anew from the shortened parts, so they agree with the data
    // that is left.
    const auto halfCodestream = StripeCodestream(halfHeader.MainHeader(), halfParts);
    const Decoded dh = DecodeWithOurs(halfCodestream, 0, 0, &rawHalf);
    const Decoded dd = DecodeWithOurs(codestream, 1, 0, &rawDiscard);
    ASSERT_TRUE(dh.ok) << dh.error;
    ASSERT_TRUE(dd.ok) << dd.error;
    EXPECT_EQ(dh.widths[0], 520u);
    // Exact float equality, which covers the plane sizes too: dropping the bytes and discarding
    // the level in the decoder must run the same arithmetic on the same coefficients.
    EXPECT_EQ(rawHalf, rawDiscard);
}

#else

// Makes the missing decoder show up as a skipped test in the report instead of leaving no trace.
TEST(OurDecoder, NotAvailable) { GTEST_SKIP() << "the j2k decoder's interface (j2k/j2k.h) is not there yet"; }

#endif

}  // namespace
