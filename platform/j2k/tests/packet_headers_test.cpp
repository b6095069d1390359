// The same code-block data with its packet headers in other places or forms: legacy headers
// (code-block style 0x40: Lblock starts at 4), headers in PPT segments and in PPM segments.

#include <gtest/gtest.h>

#include "Packets.h"
#include "TestSupport.h"

namespace {

using j2ktest::HeaderPlacement;

// Checks that rewriting or moving packet headers leaves the decoded samples unchanged. For each
// table entry the fixture encodes an image, cuts the codestream into packets and decodes it once
// as the reference. The tests then rebuild a codestream from the same packets with a chosen header
// placement and compare its samples with that reference.
struct Variant {
    const char* name;
    const char* args;
    j2ktest::PacketLayout layout;
};

// The layout must agree with args: -n 3 gives two decomposition levels, three -r rates give three
// layers, and -M 5 gives code-block style 5.
const Variant kVariants[] = {
    {"plain_layers", "-n 3 -r 20,8,2", {3, 2, 3, 0}},
    {"bypass_termall", "-n 3 -r 20,8,2 -M 5", {3, 2, 3, 5}},
    {"irreversible", "-n 2 -I -r 12,3", {3, 1, 2, 0}},
};

class PacketHeaders : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        if (!j2ktest::haveOpenJpegTools()) GTEST_SKIP() << "OpenJPEG tools are not installed";
        const Variant& v = GetParam();
        const j2ktest::Image image = j2ktest::makeImage(61, 47, v.layout.comps, 12, 5);
        // At 61 x 47 the image is smaller than one 64 x 64 code-block, so no subband holds more
        // than one.
        original_ = j2ktest::opjCompress(image, std::string("-b 64,64 -p LRCP ") + v.args, dir_);
        ASSERT_FALSE(original_.empty());
        tile_ = j2ktest::parsePackets(original_, v.layout);
        reference_ = j2ktest::decode(original_);
    }

    j2ktest::TempDir dir_;
    std::vector<std::uint8_t> original_;
    j2ktest::ParsedTile tile_;
    j2ktest::Decoded reference_;
};

TEST_P(PacketHeaders, ReencodedStandardHeadersGiveTheSameCodestream) {
    // Byte equality shows that parsing and rebuilding lose nothing, so a mismatch in the other
    // tests points to the header placement.
    EXPECT_EQ(j2ktest::rebuild(tile_, HeaderPlacement::inline_), original_);
    EXPECT_EQ(j2ktest::decode(j2ktest::rebuild(tile_, HeaderPlacement::inline_)).values, reference_.values);
}

TEST_P(PacketHeaders, LegacyHeadersWithStyle0x40DecodeIdentically) {
    bool differs = false;
    // With one pass, a length of 5 bits takes two increments from Lblock 3 but one from 4. Without
    // such a difference the rest of the test would prove nothing.
    for (const auto& p : tile_.packets) differs = differs || p.header != p.legacyHeader;
    ASSERT_TRUE(differs) << "the legacy form should change some packet header";
    const std::vector<std::uint8_t> legacy = j2ktest::rebuild(tile_, HeaderPlacement::legacyInline);
    const j2ktest::Decoded d = j2ktest::decode(legacy);
    EXPECT_EQ(d.values, reference_.values);
    for (std::uint32_t layers = 1; layers <= GetParam().layout.layers; ++layers) {
        j2k::Restriction r;
        r.maxLayers = layers;
        r.discardLevels = 1;
        EXPECT_EQ(j2ktest::decode(legacy, r).values, j2ktest::decode(original_, r).values) << layers << " layers";
    }

    // Read as standard headers, the same bytes cannot give the same samples.
    j2ktest::SplitCodestream s = j2ktest::split(legacy);
    // Byte 8 of the COD body is the code-block style; clearing 0x40 keeps the other style bits,
    // such as the 5 of bypass_termall.
    j2ktest::find(s, 0xFF52)->body[8] &= static_cast<std::uint8_t>(~0x40);
    const std::vector<std::uint8_t> misread = j2ktest::join(s);
    bool same = false;
    try {
        // A refusal leaves same at false, so an error and wrong samples both pass.
        same = j2ktest::decode(misread).values == reference_.values;
    } catch (const j2k::Error&) {
    }
    EXPECT_FALSE(same);
}

TEST_P(PacketHeaders, HeadersInPptSegmentsDecodeIdentically) {
    EXPECT_EQ(j2ktest::decode(j2ktest::rebuild(tile_, HeaderPlacement::ppt)).values, reference_.values);
}

TEST_P(PacketHeaders, HeadersInPpmSegmentsDecodeIdentically) {
    const std::vector<std::uint8_t> cs = j2ktest::rebuild(tile_, HeaderPlacement::ppm);
    EXPECT_EQ(j2ktest::decode(cs).values, reference_.values);
    j2k::Restriction r;
    // Component 1 lies between two others, so its headers must be picked out from among theirs.
    r.firstComponent = 1;
    r.componentCount = 1;
    r.discardLevels = 1;
    EXPECT_EQ(j2ktest::decode(cs, r).values, j2ktest::decode(original_, r).values);
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Variants, PacketHeaders, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
