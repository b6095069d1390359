// Part-1 codestreams written by the encoder decode with OpenJPEG: the reversible 5/3 exactly, the 9/7 within
// the error its steps allow. The table covers the coding options the frame layouts use.
#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"

namespace {

using namespace j2k::enc;
using j2kenc_test::DecodeWithOpenJpeg;
using j2kenc_test::MakeScene;
using j2kenc_test::Scene;

// One table row: a scene to generate and a change applied to the default, lossless parameters.
struct Case {
    const char* name;
    uint32_t width, height;
    uint8_t bits;
    unsigned components;
    Scene scene;
    std::function<void(Params&)> setup;
    int64_t maxError;  // 0: lossless
};

Params Reversible() { return Params{}; }

// Both fields must change together, since the 9/7 without a step style is refused. No table is
// supplied, so the encoder has to provide the steps; guard bits keep their default.
void Irreversible97(Params& p) {
    p.transform = Transform::Irreversible97;
    p.quantization.style = QuantizationStyle::ScalarExpounded;
}

const Case kCases[] = {
    {"defaults_8bit", 64, 64, 8, 1, Scene::Mixed, [](Params&) {}, 0},
    {"odd_size_v5_style", 257, 131, 12, 4, Scene::Mixed,
     [](Params& p) {
         // 257 samples halve to 129, 65 and 33, so rounding matters at each level. Precincts of 32
         // x 32 above resolution 0 leave 16 x 16 per subband, which also cuts the nominal 64 x 16
         // code-blocks down to 16 x 16.
         p.levels = 3;
         p.codeBlockWidthExp = 6;
         p.codeBlockHeightExp = 4;
         p.codeBlockStyle = CodeBlockStyle::All;
         p.progression = Progression::RPCL;
         p.precincts = {0x44, 0x55};
         p.layers = 3;
     },
     0},
    {"cb_128x32_cprl_16bit", 300, 97, 16, 1, Scene::Noise,
     [](Params& p) {
         // 128 x 32 is 4096 samples, the largest area a code-block may have.
         p.codeBlockWidthExp = 7;
         p.codeBlockHeightExp = 5;
         p.progression = Progression::CPRL;
         p.layers = 2;
     },
     0},
    {"tiles_odd_origins", 101, 70, 12, 2, Scene::Edges,
     [](Params& p) {
         // Columns start at 0, 33, 66 and 99 and rows at 0, 31 and 62. An odd start swaps which
         // samples go to the low and high bands, and the last column is just 2 samples wide.
         p.tileWidth = 33;
         p.tileHeight = 31;
         p.levels = 3;
         p.progression = Progression::PCRL;
     },
     0},
    {"one_pixel_tiles_at_edge", 34, 35, 10, 1, Scene::Ramp,
     [](Params& p) {
         // The second column (33 to 34) and the third row (34 to 35) are one sample thick, so the
         // corner tile is a single pixel.
         p.tileWidth = 33;
         p.tileHeight = 17;
         p.levels = 2;
     },
     0},
    {"poc_per_component_tlm", 300, 200, 12, 4, Scene::Mixed,
     [](Params& p) {
         p.levels = 4;
         p.codeBlockWidthExp = 6;
         p.codeBlockHeightExp = 4;
         p.codeBlockStyle = CodeBlockStyle::All;
         p.precincts = {0x66, 0x77};
         p.progression = Progression::RPCL;
         p.layers = 2;
         // One change per component makes the component the outer loop, which is what allows a
         // tile-part per component although the progression is RPCL. Layer end 3 lies past the 2
         // coded layers; resolution end 5 is levels + 1.
         for (uint16_t c = 0; c < 4; ++c)
             p.progressionChanges.push_back({0, c, 3, 5, uint16_t(c + 1), Progression::RPCL});
         p.tileParts = TileParts::OnePerComponent;
         p.tlm = true;
     },
     0},
    {"poc_lrcp_two_tiles", 160, 96, 12, 4, Scene::Mixed,
     [](Params& p) {
         // 96 rows give two tiles, so the changes must apply afresh in each.
         p.tileHeight = 48;
         p.levels = 5;
         p.codeBlockWidthExp = 7;
         p.codeBlockHeightExp = 5;
         p.progression = Progression::CPRL;
         p.layers = 3;
         // The changes replace the CPRL order of the COD with LRCP inside each component.
         for (uint16_t c = 0; c < 4; ++c)
             p.progressionChanges.push_back({0, c, 4, 6, uint16_t(c + 1), Progression::LRCP});
         p.tileParts = TileParts::OnePerComponent;
         p.tlm = true;
     },
     0},
    {"rlcp_small_precincts", 90, 60, 12, 2, Scene::Edges,
     [](Params& p) {
         p.levels = 2;
         p.progression = Progression::RLCP;
         // Exactly one entry per resolution, not growing with it. 0x11 at the top means 2 x 2
         // precincts, so the 90 x 60 image has 45 x 30 = 1350 of them per component, each with one
         // sample per subband.
         p.precincts = {0x22, 0x33, 0x11};
         p.layers = 2;
     },
     0},
    {"no_decomposition", 40, 24, 12, 1, Scene::Noise, [](Params& p) { p.levels = 0; }, 0},
    {"reset_only", 128, 64, 12, 1, Scene::Mixed, [](Params& p) { p.codeBlockStyle = CodeBlockStyle::Reset; }, 0},
    {"causal_only", 128, 64, 12, 1, Scene::Noise,
     [](Params& p) { p.codeBlockStyle = CodeBlockStyle::VerticallyCausal; }, 0},
    {"terminate_only_layers", 128, 64, 12, 1, Scene::Mixed,
     [](Params& p) {
         // With every pass terminated, each layer may end at a pass that closes its own codeword
         // segment.
         p.codeBlockStyle = CodeBlockStyle::TerminateEachPass;
         p.layers = 4;
     },
     0},
    {"97_expounded", 256, 128, 12, 4, Scene::Mixed, Irreversible97, 12},
    {"97_v4_style", 256, 96, 12, 4, Scene::Mixed,
     [](Params& p) {
         Irreversible97(p);
         p.codeBlockWidthExp = 7;
         p.codeBlockHeightExp = 5;
         p.progression = Progression::CPRL;
         p.tileHeight = 48;
         p.layers = 2;
         p.tileParts = TileParts::OnePerComponent;
     },
     12},
    {"97_derived", 128, 128, 12, 1, Scene::Ramp,
     [](Params& p) {
         // Derived style signals only the LL step and computes the others from it, so they cannot
         // be tuned per subband.
         p.transform = Transform::Irreversible97;
         p.quantization.style = QuantizationStyle::ScalarDerived;
     },
     16},
    {"97_one_guard_bit_all_styles", 200, 120, 12, 2, Scene::Edges,
     [](Params& p) {
         Irreversible97(p);
         // A single guard bit leaves less headroom for the overshoot of sharp edges; this row has
         // the widest error bound in the table.
         p.quantization.guardBits = 1;
         p.codeBlockWidthExp = 6;
         p.codeBlockHeightExp = 4;
         p.codeBlockStyle = CodeBlockStyle::All;
         p.precincts = {0x88, 0x99};
     },
     40},
    {"97_8bit_odd_tiles", 75, 53, 8, 3, Scene::Mixed,
     [](Params& p) {
         // Tile columns start at 0, 37 and 74, so the last is one sample wide, while rows split
         // into 27 and 26.
         Irreversible97(p);
         p.tileWidth = 37;
         p.tileHeight = 27;
         p.levels = 3;
     },
     3},
};

class OpenJpegRoundTrip : public ::testing::TestWithParam<Case> {};

// The row's setup changes a fresh Params, so rows cannot affect each other. Decoding must succeed
// before the planes are compared.
TEST_P(OpenJpegRoundTrip, DecodesToTheSource) {
    const Case& c = GetParam();
    const auto source = MakeScene(c.scene, c.width, c.height, c.bits, c.components);
    Params params = Reversible();
    c.setup(params);
    const Encoded encoded = Encode(source.View(), params);
    const std::vector<uint8_t> codestream = encoded.Codestream();
    const auto decoded = DecodeWithOpenJpeg(codestream);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    const int64_t error = j2kenc_test::MaxAbsError(source, decoded);
    if (c.maxError == 0) {
        EXPECT_EQ(error, 0);
    } else {
        // The maximum bounds the worst single sample, while the PSNR catches a smaller error
        // spread over the whole image.
        EXPECT_LE(error, c.maxError);
        EXPECT_GT(j2kenc_test::Psnr(source, decoded), 50.0);
    }
}

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OpenJpegRoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Scenes x levels x transforms, lossless or at fine steps.
class SceneLevels : public ::testing::TestWithParam<std::tuple<Scene, int, Transform>> {};

TEST_P(SceneLevels, DecodeWithOpenJpeg) {
    const auto [scene, levels, transform] = GetParam();
    const auto source = MakeScene(scene, 83, 61, 12, 1, 7);
    Params params;
    params.levels = static_cast<uint8_t>(levels);
    params.transform = transform;
    // The step style has to follow the transform: the encoder refuses steps with the reversible
    // one and their absence with the 9/7.
    if (transform != Transform::Reversible53) params.quantization.style = QuantizationStyle::ScalarExpounded;
    const auto decoded = DecodeWithOpenJpeg(Encode(source.View(), params).Codestream());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    if (transform == Transform::Reversible53) {
        EXPECT_EQ(j2kenc_test::MaxAbsError(source, decoded), 0);
    } else {
        EXPECT_LE(j2kenc_test::MaxAbsError(source, decoded), 8);
    }
}

// Range excludes its end, so levels run from 1 to 5: 4 scenes x 5 levels x 2 transforms make 40
// tests.
INSTANTIATE_TEST_SUITE_P(All, SceneLevels,
                         ::testing::Combine(::testing::Values(Scene::Flat, Scene::Ramp, Scene::Edges, Scene::Noise),
                                            ::testing::Range(1, 6),
                                            ::testing::Values(Transform::Reversible53, Transform::Irreversible97)));

// Images smaller than their decomposition: empty subbands, precincts and resolutions of a single sample.
TEST(DegenerateSizes, Decode) {
    // A 1 x 1 image at five levels keeps its sample in the low band each time, leaving all 15 high
    // subbands empty. The encoder must still write packets a decoder can follow.
    for (const auto& [w, h] : {std::pair{1u, 1u}, std::pair{5u, 3u}, std::pair{2u, 9u}, std::pair{17u, 1u}}) {
        for (uint8_t levels : {0, 3, 5}) {
            for (bool reversible : {true, false}) {
                const auto source = MakeScene(Scene::Noise, w, h, 12, 2, 3);
                Params p;
                p.levels = levels;
                p.layers = 2;
                p.progression = Progression::RPCL;
                p.precincts = {0x11, 0x22};
                if (!reversible) Irreversible97(p);
                const auto decoded = DecodeWithOpenJpeg(Encode(source.View(), p).Codestream());
                ASSERT_TRUE(decoded.ok) << decoded.error << " " << w << "x" << h << " levels " << int(levels);
                // Even the 9/7 may be off by no more than 1 here.
                EXPECT_LE(j2kenc_test::MaxAbsError(source, decoded), reversible ? 0 : 1) << w << "x" << h;
            }
        }
    }
}

// Reduced resolutions: a decoder that drops levels reads the same packets.
TEST(OpenJpegReduce, DiscardedLevelsDecode) {
    const auto source = MakeScene(Scene::Mixed, 256, 128, 12, 4);
    Params params;
    params.progression = Progression::RPCL;
    params.precincts = {0x88, 0x99};
    params.codeBlockWidthExp = 6;
    params.codeBlockHeightExp = 4;
    const auto codestream = Encode(source.View(), params).Codestream();
    // Both dimensions are multiples of 8, so three halvings leave no remainder and the shift gives
    // the exact size: 32 x 16 at reduce 3.
    for (unsigned reduce = 1; reduce <= 3; ++reduce) {
        const auto decoded = DecodeWithOpenJpeg(codestream, reduce);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.widths[0], 256u >> reduce);
        EXPECT_EQ(decoded.heights[0], 128u >> reduce);
    }
}

}  // namespace
