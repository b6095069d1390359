// Rate control: target sizes are met by truncating coding passes, and every layer prefix decodes, with quality
// growing layer by layer.
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using namespace j2k::enc;
using j2kenc_test::DecodeWithOpenJpeg;
using j2kenc_test::MakeScene;
using j2kenc_test::Psnr;
using j2kenc_test::Scene;

// ratio is the compression against tightly packed 12-bit samples, not the 16-bit words in memory.
struct RateCase {
    Transform transform;
    uint8_t style;
    unsigned ratio;
    uint16_t layers;
};

class TargetSize : public ::testing::TestWithParam<RateCase> {};

TEST_P(TargetSize, MetAndLayersDecode) {
    const RateCase c = GetParam();
    const auto source = MakeScene(Scene::Mixed, 384, 200, 12, 4, 3);
    Params params;
    params.transform = c.transform;
    if (c.transform != Transform::Reversible53) params.quantization.style = QuantizationStyle::ScalarExpounded;
    params.codeBlockWidthExp = 6;
    params.codeBlockHeightExp = 4;
    params.codeBlockStyle = c.style;
    params.progression = Progression::RPCL;
    params.layers = c.layers;
    // 384 x 200 x 4 samples take 614400 bytes in memory and 460800 when packed, so ratio 6 asks
    // for 76800 bytes and ratio 12 for 38400.
    params.targetBytes = source.RawBytes() * 12 / 16 / c.ratio;  // 12-bit samples held in 16
    const auto codestream = Encode(source.View(), params).Codestream();
    const double relative = static_cast<double>(codestream.size()) / static_cast<double>(params.targetBytes);
    // The size may miss the target by 20 percent either way, since passes are kept or dropped
    // whole; for 76800 that is 61440 to 92160 bytes.
    EXPECT_GT(relative, 0.8);
    EXPECT_LT(relative, 1.2);
    double previous = 0.0;
    // Each round decodes the first l layers at full resolution. Requiring a gain of more than 0.5
    // dB makes a layer that adds nothing fail.
    for (unsigned l = 1; l <= c.layers; ++l) {
        const auto decoded = DecodeWithOpenJpeg(codestream, 0, l);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        const double psnr = Psnr(source, decoded);
        EXPECT_GT(psnr, previous + 0.5) << "layer " << l;
        previous = psnr;
    }
    // previous now holds the quality with all layers; the stronger compression is allowed 6 dB
    // less.
    EXPECT_GT(previous, c.ratio <= 6 ? 42.0 : 36.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetSize,
                         ::testing::Values(RateCase{Transform::Irreversible97, 0, 6, 1},
                                           RateCase{Transform::Irreversible97, 0, 12, 3},
                                           RateCase{Transform::Irreversible97, CodeBlockStyle::All, 12, 1},
                                           RateCase{Transform::Irreversible97, CodeBlockStyle::All, 6, 4},
                                           RateCase{Transform::Reversible53, 0, 6, 2},
                                           RateCase{Transform::Reversible53, CodeBlockStyle::All, 12, 3}));

TEST(LayerBytes, EachLayerNearItsTarget) {
    const auto source = MakeScene(Scene::Mixed, 256, 160, 12, 2, 5);
    Params params;
    params.transform = Transform::Irreversible97;
    params.quantization.style = QuantizationStyle::ScalarExpounded;
    params.layers = 3;
    // The targets are cumulative: layer 1 adds about 5000 bytes to the first 4000, and layer 2
    // about 11000 more.
    params.layerBytes = {4000, 9000, 20000};
    const Encoded encoded = Encode(source.View(), params);
    std::vector<uint64_t> cumulative(3, encoded.Codestream().size());
    uint64_t packets[3] = {};
    // No tile size is set, so tile 0 holds every packet of the image.
    for (const PacketInfo& p : encoded.Packets(0)) packets[p.layer] += p.headerBytes + p.bodyBytes;
    cumulative[2] = encoded.Codestream().size();
    // Working back from the total size charges the main header and markers to the first layer:
    // 20000 bytes less 11000 of layer 2 packets leaves 9000.
    cumulative[1] = cumulative[2] - packets[2];
    cumulative[0] = cumulative[1] - packets[1];
    // The 10 percent tolerance scales with the target: 400, 900 and 2000 bytes.
    for (int l = 0; l < 3; ++l) {
        EXPECT_NEAR(static_cast<double>(cumulative[l]), static_cast<double>(params.layerBytes[l]),
                    0.1 * params.layerBytes[l])
            << "layer " << l;
    }
}

TEST(Lossless, LayersEndExact) {
    const auto source = MakeScene(Scene::Mixed, 200, 120, 12, 3, 9);
    Params params;
    // No byte targets are given, so the encoder chooses the layer sizes, and the last layer must
    // bring in every remaining pass for the result to be exact.
    params.layers = 4;
    params.codeBlockStyle = 0;
    const auto codestream = Encode(source.View(), params).Codestream();
    const auto full = DecodeWithOpenJpeg(codestream);
    ASSERT_TRUE(full.ok) << full.error;
    EXPECT_EQ(j2kenc_test::MaxAbsError(source, full), 0);
    const auto first = DecodeWithOpenJpeg(codestream, 0, 1);
    ASSERT_TRUE(first.ok) << first.error;
    // The lower bound shows that the first layer is usable, the upper one that it is truly
    // partial.
    EXPECT_GT(Psnr(source, first), 25.0);
    EXPECT_LT(Psnr(source, first), 100.0);
}

TEST(TinyTarget, TooSmallForTheHeadersStillEncodes) {
    const auto source = MakeScene(Scene::Noise, 64, 64, 12, 1);
    Params params;
    params.transform = Transform::Irreversible97;
    params.quantization.style = QuantizationStyle::ScalarExpounded;
    // The SIZ segment for one component alone takes 43 bytes, so this target cannot be met.
    params.targetBytes = 10;
    const auto codestream = Encode(source.View(), params).Codestream();
    const auto decoded = DecodeWithOpenJpeg(codestream);
    EXPECT_TRUE(decoded.ok) << decoded.error;
    // The result must be close to bare headers, not a fallback to unlimited size; the raw samples
    // would take 8192 bytes.
    EXPECT_LT(codestream.size(), 400u);
}

}  // namespace
