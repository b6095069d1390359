// Frame layouts made by the generator decode back to the planes they were made from: version-3 codestreams
// directly, version-5 stripes and version-4 frames after turning their compressed data into codestreams the way
// the readers do. Also the compact header's packing and scrambling.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "GenTestSupport.h"
#include "gen/FrameEncoding.h"
#include "gen/Scene.h"
#include "gen/V4CompactHeader.h"

using namespace v3atest;
using namespace v3atest::gen;
using namespace gentest;
using j2k::enc::Transform;

namespace {

// Renders a scene with a fixed seed, exposes it with some read noise and splits the result into
// the four component planes. The same size and frame give the same planes. Odd sides round up: 251
// x 141 gives planes of 126 x 71.
ComponentPlanes MakePlanes(int32_t width, int32_t height, uint32_t frame = 0) {
    SceneSpec spec;
    spec.width = width;
    spec.height = height;
    spec.seed = 7;
    SensorSettings sensor;
    sensor.readNoise = 2.0f;
    return SplitComponents(Expose(Scene(spec).Render(frame), sensor, frame));
}

// The floor keeps an exact match from dividing by zero: an rms of 0 gives about 252 dB, which
// passes the bounds used here.
double Psnr(double rms) { return 20.0 * std::log10(4095.0 / std::max(rms, 1e-9)); }

}  // namespace

// ---- version 3 ----

struct V3Case {
    const char* name;
    Transform transform;
    uint8_t levels;
    uint16_t layers;
    // 0 keeps every pass; 8 asks for an eighth of the raw size.
    double ratio;
    double maxAbs;   // bound on every sample's error
    double minPsnr;  // bound on the worst component's PSNR
};

TEST(GenFrameV3, CodestreamDecodesToThePlanes) {
    // Rows switch off the bound that does not suit them: the reversible one relies on maxAbs 0 and
    // sets no PSNR, the 8:1 one allows errors up to the full 12-bit range and relies on PSNR.
    const V3Case cases[] = {
        {"reversible, every pass", Transform::Reversible53, 5, 1, 0.0, 0.0, 0.0},
        {"9/7, every pass", Transform::Irreversible97, 5, 1, 0.0, 3.0, 60.0},
        {"ATK 5/3, every pass, 3 layers", Transform::AtkFloat53, 3, 3, 0.0, 3.0, 60.0},
        {"9/7 at 8:1", Transform::Irreversible97, 5, 1, 8.0, 4095.0, 36.0},
    };
    // An even size and an odd one (the planes round up).
    for (const auto& size : {std::pair{256, 144}, std::pair{251, 141}}) {
        const ComponentPlanes planes = MakePlanes(size.first, size.second);
        for (const V3Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size.first));
            FrameCoding coding;
            coding.version = FrameVersion::V3;
            coding.compressionRatio = c.ratio;
            coding.v3.transform = c.transform;
            coding.v3.levels = c.levels;
            coding.v3.layers = c.layers;
            const Bytes codestream = EncodeV3Codestream(planes, coding);
            const ComponentPlanes decoded = Decode(codestream);
            ASSERT_EQ(decoded.Width(), planes.Width());
            ASSERT_EQ(decoded.Height(), planes.Height());
            const PlaneError e = CompareAll(decoded, planes);
            EXPECT_LE(e.maxAbs, c.maxAbs);
            EXPECT_GE(Psnr(e.rms), c.minPsnr);
            if (c.ratio > 0) {
                // Four components of 12 bits, or 1.5 bytes, a sample. For 256 x 144 that is 128 x
                // 72 x 4 x 1.5 = 55296 bytes, so at 8:1 with a tenth to spare the codestream must
                // stay below about 7603.
                const double raw = double(planes.Width()) * planes.Height() * 4 * 1.5;
                EXPECT_LT(double(codestream.size()), raw / c.ratio * 1.1);
            }
        }
    }
}

TEST(GenFrameV3, BoxesHoldMetadataThenCodestream) {
    const ComponentPlanes planes = MakePlanes(64, 32);
    MetadataItems items;
    items.Text(0x19, "A");
    FrameCoding coding;
    coding.version = FrameVersion::V3;
    const Bytes boxes = EncodeV3Boxes(planes, coding, items);
    ASSERT_GT(boxes.size(), 8u + 16u + items.size());
    EXPECT_EQ(ReadU32(boxes, 4), Code("uuid"));
    EXPECT_TRUE(std::equal(kMetadataBoxUuid.begin(), kMetadataBoxUuid.end(), boxes.begin() + 8));
    // A box starts with its own length, so the first length is also the offset of the second box:
    // 8 bytes of length and type, 16 of UUID, then the items.
    const size_t next = ReadU32(boxes, 0);
    EXPECT_EQ(next, 8 + 16 + items.size());
    EXPECT_EQ(ReadU32(boxes, next + 4), Code("jp2c"));
    EXPECT_EQ(ReadU32(boxes, next), boxes.size() - next);
    EXPECT_EQ(ReadU16(boxes, next + 8), 0xFF4F);
    EXPECT_EQ(ReadU16(boxes, next + 10), 0xFF51);
}

// ---- version 5 ----

struct V5Case {
    const char* name;
    uint8_t subVersion;
    uint8_t headerVersion;
    uint8_t guardBits;
    uint8_t stripes;
    uint8_t margin;
    uint8_t top, bottom;
    uint8_t levels;
    uint8_t layers;
};

// Encodes with all passes kept, rebuilds the stripes as full-size and as half-size codestreams,
// then checks the full ones against the planes and the half ones against the full ones decoded one
// level down.
TEST(GenFrameV5, StripesDecodeToThePlanesAtFullAndHalfSize) {
    const V5Case cases[] = {
        {"one stripe, 5.1", 1, 1, 1, 1, 0, 0, 0, 5, 1},
        {"two stripes, 5.0 (little-endian words)", 0, 1, 1, 2, 16, 0, 0, 5, 1},
        {"three stripes, 2 guard bits", 3, 2, 2, 3, 32, 0, 0, 4, 1},
        {"four stripes, top and bottom margins, 2 layers", 1, 2, 1, 4, 8, 4, 8, 5, 2},
    };
    const uint32_t width = 640, height = 96;
    const ComponentPlanes planes = MakePlanes(int32_t(width), int32_t(height));
    for (const V5Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameCoding coding;
        coding.version = FrameVersion::V5;
        coding.subVersion = c.subVersion;
        coding.compressionRatio = 0.0;
        coding.v5 = {c.headerVersion, c.guardBits, c.stripes, c.margin, c.top, c.bottom, c.levels, c.layers};
        const Bytes compressed = EncodeV5Compressed(planes, coding, width, height, 256);
        EXPECT_EQ(compressed[0], c.headerVersion);
        EXPECT_EQ(compressed[1], 20);
        // The low bits hold the stripe count and 0x10 marks 2 guard bits, so three stripes with 2
        // guard bits give 0x13.
        EXPECT_EQ(compressed[2], (c.guardBits == 2 ? 0x10 : 0) | c.stripes);
        EXPECT_EQ(ReadU16(compressed, 6), 256);

        // Sub-version 0 stores its words little-endian, so the rebuild has to be told; the last
        // argument asks for the half-size form.
        const std::vector<Stripe> full = RebuildV5(compressed, height, c.subVersion == 0, false);
        const std::vector<Stripe> half = RebuildV5(compressed, height, c.subVersion == 0, true);
        ASSERT_EQ(full.size(), c.stripes);
        uint32_t visible = 0;
        for (size_t s = 0; s < full.size(); ++s) {
            SCOPED_TRACE("stripe " + std::to_string(s));
            const Stripe& st = full[s];
            visible += st.width - st.left - st.right;
            const ComponentPlanes decoded = Decode(st.codestream);
            ASSERT_EQ(uint32_t(decoded.Width()), st.width / 2);
            // Margins add rows to the codestream: with height 96, top 4 and bottom 8 the decoded
            // height is 48 + 2 + 4 = 54.
            ASSERT_EQ(uint32_t(decoded.Height()), height / 2 + st.top / 2 + st.bottom / 2);
            // The visible part matches the frame's planes; margins image the neighbours (or the edge rows).
            const Region inside{int32_t(st.left / 2), int32_t(st.top / 2), decoded.Width() - int32_t(st.right / 2),
                                decoded.Height() - int32_t(st.bottom / 2)};
            for (int comp = 0; comp < 4; ++comp) {
                const PlaneError e = Compare(decoded.planes[size_t(comp)], planes.planes[size_t(comp)], inside,
                                             int32_t(st.position / 2), -int32_t(st.top / 2));
                EXPECT_LE(e.maxAbs, 3.0) << "component " << comp;
            }
            // The half-size codestream is the full one without its highest resolution.
            ASSERT_EQ(half[s].levels + 1u, st.levels);
            const ComponentPlanes reduced = Decode(half[s].codestream);
            const ComponentPlanes discarded = Decode(st.codestream, 1);
            ASSERT_EQ(reduced.Width(), discarded.Width());
            ASSERT_EQ(reduced.Height(), discarded.Height());
            EXPECT_EQ(CompareAll(reduced, discarded).maxAbs, 0.0);
        }
        EXPECT_EQ(visible, width);
    }
}

TEST(GenFrameV5, CompressionRatioSetsTheDataSize) {
    const uint32_t width = 512, height = 128;
    const ComponentPlanes planes = MakePlanes(int32_t(width), int32_t(height));
    FrameCoding coding;
    coding.v5.stripes = 2;
    for (double ratio : {5.0, 12.0}) {
        coding.compressionRatio = ratio;
        const Bytes compressed = EncodeV5Compressed(planes, coding, width, height, 256);
        // At 1.5 bytes a pixel this is 98304. For 5:1 the target is 19661 bytes, and the size must
        // lie between about 13763 and 22610; the lower bound catches an encoder that leaves its
        // budget unused.
        const double raw = width * height * 1.5;
        EXPECT_LT(double(compressed.size()), raw / ratio * 1.15) << ratio;
        EXPECT_GT(double(compressed.size()), raw / ratio * 0.7) << ratio;
    }
}

TEST(GenFrameV5, StripeGeometry) {
    V5Coding c;
    c.stripes = 3;
    c.margin = 16;
    const std::vector<V5Stripe> s = V5Stripes(4096, c);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].position, 0u);
    EXPECT_EQ(s[0].left, 0);
    EXPECT_EQ(s[2].right, 0);
    uint32_t visible = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        visible += s[i].width - s[i].left - s[i].right;
        EXPECT_EQ(s[i].position % 4, 0u);
        if (i > 0) {
            // A stripe's first visible column must be the column after the last visible one of its
            // left neighbour, however far the margins overlap.
            EXPECT_EQ(s[i].position + s[i].left, s[i - 1].position + s[i - 1].width - s[i - 1].right);
        }
    }
    EXPECT_EQ(visible, 4096u);
    c.margin = 15;
    EXPECT_THROW(V5Stripes(4096, c), std::invalid_argument);
    c.stripes = 5;
    // The margin goes back to 16 so that the next throw can come from the stripe count alone.
    c.margin = 16;
    EXPECT_THROW(V5Stripes(4096, c), std::invalid_argument);
}

// ---- version 4 ----

TEST(GenFrameV4, CompactHeaderPacksAndScrambles) {
    // A byte packed in the wrong place would show, because the quantisation bytes run 0 to 32, 40
    // to 72, 80 to 112 and 120 to 152, with no value repeated.
    V4CompactHeader h;
    for (size_t c = 0; c < 4; ++c)
        for (size_t i = 0; i < 33; ++i) h.quantisation[c][i] = uint8_t(c * 40 + i);
    h.levels = 5;
    h.layers = 3;
    h.flags = V4FlagsByte(2, 3, true);
    for (uint32_t t = 0; t < 8; ++t) h.size[t] = 0x010203u * (t + 1), h.hdr[t] = uint8_t(14 + t);
    h.blackLevel = 0x0123;
    const V4HeaderBytes plain = h.Pack();
    EXPECT_EQ(plain[33], 0x53);
    // The sum is 1 + 4 + 24 + 32 = 0x3D: the arguments 2 and 3 of V4FlagsByte land in bits 1-2 and
    // 3-4, and true in bit 5.
    EXPECT_EQ(plain[39], 0x01 | 2 << 1 | 3 << 3 | 1 << 5);
    EXPECT_EQ(plain[136], 14);   // hdr[0]
    EXPECT_EQ(plain[188], 16);   // hdr[2]
    // The hdr bytes do not lie in one run: hdr[0] is at 136, but hdr[2] comes after the black
    // level at 186 and 187.
    EXPECT_EQ(plain[40], 0x01);  // size[0] bits 16-23
    EXPECT_EQ(plain[186], 0x01);
    EXPECT_EQ(plain[187], 0x23);
    const V4CompactHeader back = V4CompactHeader::Unpack(plain);
    EXPECT_EQ(back.size, h.size);
    EXPECT_EQ(back.hdr, h.hdr);
    EXPECT_EQ(back.quantisation, h.quantisation);

    const V4HeaderBytes scrambled = ScrambleV4Header(plain);
    EXPECT_EQ(scrambled[0], plain[0]);
    EXPECT_NE(scrambled, plain);
    // out[i] = in[i - 1] ^ in[i] ^ k, k from the shared start value, rotated left after each byte.
    EXPECT_EQ(uint8_t(scrambled[0] ^ scrambled[1] ^ V4ScrambleKeyStart()), plain[1]);
    const uint8_t k2 = uint8_t(V4ScrambleKeyStart() << 1 | V4ScrambleKeyStart() >> 7);
    EXPECT_EQ(uint8_t(scrambled[1] ^ scrambled[2] ^ k2), plain[2]);
    EXPECT_EQ(DescrambleV4Header(scrambled), plain);
}

struct V4Case {
    const char* name;
    uint32_t width, height;
    V4Kernel kernel;
    V4Tiles tiles;
    bool poc;
    uint8_t levels;
    uint8_t layers;
    // When set, the header's flags byte is expected to be exactly 0x52.
    bool flagsR;
};

TEST(GenFrameV4, FramesRebuildAndDecodeToThePlanes) {
    const V4Case cases[] = {
        {"small, 9/7, CPRL", 256, 128, V4Kernel::Irreversible97, V4Tiles::Stacked, false, 5, 1, false},
        {"small, ATK, POC, 2 layers, 3 levels", 256, 128, V4Kernel::Atk, V4Tiles::Stacked, true, 3, 2, false},
        {"small, flags byte R", 192, 96, V4Kernel::Irreversible97, V4Tiles::Stacked, false, 5, 1, true},
        {"wide, tiles side by side, POC", 3840, 16, V4Kernel::Irreversible97, V4Tiles::SideBySide, true, 3, 1, false},
        {"tall, tiles stacked, ATK", 64, 1876, V4Kernel::Atk, V4Tiles::Stacked, false, 5, 1, false},
    };
    for (const V4Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ComponentPlanes planes = MakePlanes(int32_t(c.width), int32_t(c.height));
        FrameCoding coding;
        coding.version = FrameVersion::V4;
        coding.compressionRatio = 0.0;
        coding.v4.kernel = c.kernel;
        coding.v4.tiles = c.tiles;
        coding.v4.poc = c.poc;
        coding.v4.levels = c.levels;
        coding.v4.layers = c.layers;
        coding.v4.flagsR = c.flagsR;
        const Bytes compressed = EncodeV4Compressed(planes, coding, c.width, c.height, 200);
        V4HeaderBytes scrambled;
        // The first 189 bytes are the scrambled header and have to be descrambled before Unpack
        // can read them.
        std::copy(compressed.begin(), compressed.begin() + 189, scrambled.begin());
        const V4CompactHeader h = V4CompactHeader::Unpack(DescrambleV4Header(scrambled));
        EXPECT_EQ(h.blackLevel, 200);
        EXPECT_EQ(h.levels, c.levels);
        EXPECT_EQ(h.layers, c.layers);
        EXPECT_EQ(h.codeBlock, 0x35);
        if (c.flagsR) {
            EXPECT_EQ(h.flags, 0x52);
        }
        const bool large = V4LargeFrame(c.width, c.height);
        // The header and the eight sizes must account for the whole compressed frame with nothing
        // left over; size[4] is 0 unless the frame is large.
        uint64_t sum = 189;
        for (size_t t = 0; t < 8; ++t) sum += h.size[t];
        EXPECT_EQ(sum, compressed.size());
        EXPECT_EQ(h.size[4] != 0, large);

        const Bytes codestream = RebuildV4(compressed, c.width, c.height);
        const ComponentPlanes decoded = Decode(codestream);
        ASSERT_EQ(decoded.Width(), planes.Width());
        ASSERT_EQ(decoded.Height(), planes.Height());
        EXPECT_LE(CompareAll(decoded, planes).maxAbs, 4.0);
    }
}

TEST(GenFrameV4, RefusesWhatTheLayoutCannotHold) {
    const ComponentPlanes planes = MakePlanes(64, 32);
    FrameCoding coding;
    coding.v4.levels = 6;
    EXPECT_THROW(EncodeV4Compressed(planes, coding, 64, 32, 0), std::invalid_argument);
    // Back to an accepted value, so that the next refusal comes from reserved[1] alone; the same
    // is done with 14 before the last check.
    coding.v4.levels = 5;
    coding.v4.reserved[1] = 16;  // leaves room a header cannot fill
    EXPECT_THROW(EncodeV4Compressed(planes, coding, 64, 32, 0), std::invalid_argument);
    coding.v4.reserved[1] = 14;
    // 66 columns need planes 33 wide, but these were made for 64 and are 32 wide.
    EXPECT_THROW(EncodeV4Compressed(planes, coding, 66, 32, 0), std::invalid_argument);  // planes of another size
}
