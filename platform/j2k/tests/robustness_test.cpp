// Truncated, corrupted and hostile codestreams: every one is refused with j2k::Error (or decodes),
// within the memory limit, and the Codestream object stays usable afterwards.

#include <gtest/gtest.h>

#include <random>

#include "TestSupport.h"

namespace {

using j2ktest::BitWriter;
using j2ktest::putU16;
using j2ktest::putU32;

// A hand-built codestream: one component, one tile, reversible 5/3, no decomposition levels
// unless asked, unit code-blocks of 64 x 64, guard bits 1 (so Mb = depth for the LL band).
struct Built {
    std::uint32_t width = 8, height = 8, depth = 8, levels = 0, layers = 1, comps = 1;
    std::uint8_t cbExponentField = 4;                  // 2^(4+2) = 64
    std::vector<std::vector<std::uint8_t>> extraMain;  // whole segments inserted after QCD

    // Writes SOC, SIZ, COD, QCD, the extra segments, then one tile-part around tileData.
    // HostileHeadersAreRefused changes bytes at fixed offsets, so adding or moving a header field
    // here means updating those numbers.
    std::vector<std::uint8_t> bytes(const std::vector<std::uint8_t>& tileData, bool eoc = true) const {
        std::vector<std::uint8_t> out = {0xFF, 0x4F};
        putU16(out, 0xFF51);
        // A segment length counts its own two bytes but not the marker: 41 for one component.
        putU16(out, 38 + 3 * comps);
        putU16(out, 0);
        putU32(out, width);
        putU32(out, height);
        putU32(out, 0);
        putU32(out, 0);
        // The tile is as large as the image and starts at the same origin, which makes it the
        // single tile.
        putU32(out, width);
        putU32(out, height);
        putU32(out, 0);
        putU32(out, 0);
        putU16(out, comps);
        for (std::uint32_t c = 0; c < comps; ++c) {
            // SIZ stores the depth minus one, so 8 bits are written as 7; the top bit would mark
            // signed samples.
            out.push_back(static_cast<std::uint8_t>(depth - 1));
            out.push_back(1);
            out.push_back(1);
        }
        putU16(out, 0xFF52);
        putU16(out, 12);
        out.push_back(0);
        out.push_back(0);
        putU16(out, layers);
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(levels));
        out.push_back(cbExponentField);
        out.push_back(cbExponentField);
        out.push_back(0);
        // Transform 1 is the reversible 5/3.
        out.push_back(1);
        putU16(out, 0xFF5C);
        // Two length bytes, one style byte and one byte per subband: two levels have 7 subbands,
        // giving 10.
        putU16(out, 3 + 3 * levels + 1);
        out.push_back(0x20);  // no quantisation, 1 guard bit
        for (std::uint32_t b = 0; b < 3 * levels + 1; ++b) {
            // Subbands come as LL, then HL, LH, HH for each level, with gains 0, 1, 1, 2. For b =
            // 3, (3 - 1) % 3 is 2, so this HH band gets gain 2 and, at depth 8, exponent 10,
            // stored in the upper five bits.
            const std::uint32_t gain = b == 0 ? 0 : ((b - 1) % 3 == 2 ? 2 : 1);
            out.push_back(static_cast<std::uint8_t>((depth + gain) << 3));
        }
        for (const auto& seg : extraMain) out.insert(out.end(), seg.begin(), seg.end());
        putU16(out, 0xFF90);
        putU16(out, 10);
        putU16(out, 0);
        // The tile-part length runs from the SOT marker to the end of the data: 12 bytes of SOT, 2
        // of SOD, then tileData. EOC is not counted.
        putU32(out, static_cast<std::uint32_t>(14 + tileData.size()));
        out.push_back(0);
        out.push_back(1);
        putU16(out, 0xFF93);
        out.insert(out.end(), tileData.begin(), tileData.end());
        if (eoc) putU16(out, 0xFFD9);
        return out;
    }
};

// Decodes all tiles at full resolution; returns false when the decoder raised j2k::Error.
bool decodes(const std::vector<std::uint8_t>& cs, std::size_t memoryLimit = std::size_t{64} << 20) {
    j2k::Codestream c;
    c.setMemoryLimit(memoryLimit);
    // Just j2k::Error counts as a refusal. Another exception type, such as std::bad_alloc, leaves
    // this function and fails the calling test.
    try {
        c.open(cs.data(), cs.size());
        const j2k::TileRange t = c.validTiles();
        for (std::uint32_t y = 0; y < t.down; ++y) {
            // No rows are read, so a tile has to be refused by the constructor for this function
            // to see it.
            for (std::uint32_t x = 0; x < t.across; ++x) j2k::TileDecoder tile(c, {x, y}, j2k::SampleFormat::fixed16);
        }
        return true;
    } catch (const j2k::Error&) {
        return false;
    }
}

// A one-code-block packet of layer 0: included, zero bit-planes, passes, Lblock increment and
// one length, followed by `body` bytes.
std::vector<std::uint8_t> packet(std::uint32_t zeroPlanes, std::uint32_t passes, std::uint32_t length,
                                 std::uint32_t lengthBits, std::size_t body) {
    // Length and body are separate arguments so that a test can announce more data than follows.
    // lengthBits must be at least 3, the starting value of Lblock, or the length field is narrower
    // than the reader expects.
    BitWriter w;
    w.bit(1);  // not empty
    w.bit(1);  // included in layer 0
    // With a single code-block the tag tree is one node: three missing bit-planes are written as
    // 0001.
    for (std::uint32_t i = 0; i < zeroPlanes; ++i) w.bit(0);
    w.bit(1);
    // Two forms of the pass count are written: a single 0 for one pass, or nine 1 bits and a 7-bit
    // remainder for 37 to 164. A count from 2 to 36 would make passes - 37 wrap around.
    if (passes == 1) {
        w.bit(0);
    } else {
        w.bits(0x1FF, 9);
        w.bits(passes - 37, 7);
    }
    for (std::uint32_t i = 3; i < lengthBits; ++i) w.bit(1);  // Lblock up to lengthBits
    w.bit(0);
    int floorLog2 = 0;
    // The length field is Lblock plus floor(log2(passes)) bits wide. For 37 passes the loop gives
    // 5, so Lblock 3 leads to 8 bits.
    for (std::uint32_t p = passes; p > 1; p >>= 1) ++floorLog2;
    w.bits(length, static_cast<int>(lengthBits) + floorLog2);
    std::vector<std::uint8_t> out = w.finish();
    out.insert(out.end(), body, 0x55);
    return out;
}

TEST(Robustness, HandBuiltPacketsDecode) {
    Built b;
    // Three missing planes out of eight leave five; one pass is coded, in two bytes.
    EXPECT_TRUE(decodes(b.bytes(packet(3, 1, 2, 3, 2))));
    EXPECT_TRUE(decodes(b.bytes({0x00})));  // an empty packet
    EXPECT_TRUE(decodes(b.bytes({})));      // no packet at all
    // Without coded data every sample is the mid value, in both formats and at every level.
    Built levels;
    // Two levels of one layer make three packets, of which one empty header is present; the other
    // two are missing altogether. The odd sizes make the subbands unequal.
    levels.width = 37;
    levels.height = 21;
    levels.levels = 2;
    const std::vector<std::uint8_t> cs = levels.bytes({0x00});
    j2k::Codestream c;
    c.open(cs.data(), cs.size());
    for (const auto format : {j2k::SampleFormat::fixed16, j2k::SampleFormat::float32}) {
        j2k::TileDecoder tile(c, {0, 0}, format);
        for (std::uint32_t y = 0; y < 21; ++y) {
            if (format == j2k::SampleFormat::fixed16) {
                const std::int16_t* row = tile.nextRowFixed16(0);
                // Zero is the mid value because the decoder's samples come without the level
                // shift.
                for (std::uint32_t x = 0; x < 37; ++x) ASSERT_EQ(row[x], 0);
            } else {
                const float* row = tile.nextRowFloat(0);
                for (std::uint32_t x = 0; x < 37; ++x) ASSERT_EQ(row[x], 0.0f);
            }
        }
    }
}

TEST(Robustness, ImpossiblePacketContentsAreRefused) {
    Built b;  // Mb = 8
    EXPECT_FALSE(decodes(b.bytes(packet(9, 1, 2, 3, 2)))) << "more missing bit-planes than the band has";
    // Eight bit-planes allow at most 3 * 8 - 2 = 22 passes.
    EXPECT_FALSE(decodes(b.bytes(packet(0, 37, 2, 3, 2)))) << "more passes than the bit-planes allow";
    EXPECT_FALSE(decodes(b.bytes(packet(0, 1, 40, 6, 3)))) << "code-block data past the end of the tile";
    EXPECT_FALSE(decodes(b.bytes(packet(0, 1, 0, 40, 0)))) << "a length field of more than 32 bits";
    // The bits 11 say not empty and included; the zeros after them never reach the 1 that ends the
    // count of missing bit-planes.
    EXPECT_FALSE(decodes(b.bytes({0xC0}))) << "a packet header that ends too early";
    // The bits 10 say not empty, but not included in layer 0.
    EXPECT_TRUE(decodes(b.bytes({0x80}))) << "a packet whose code-block is not included yet";
}

TEST(Robustness, HostileHeadersAreRefused) {
    Built b;
    const std::vector<std::uint8_t> good = b.bytes(packet(3, 1, 2, 3, 2));
    // Starts from a fresh copy each time, so changes do not add up. In this codestream SIZ starts
    // at byte 2, its component count at 40, COD at 45 and QCD at 59.
    auto mutate = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> m = good;
        m[at] = value;
        return m;
    };
    EXPECT_FALSE(decodes(mutate(5, 0xFF))) << "SIZ length past the end";
    EXPECT_FALSE(decodes(mutate(40, 0xFF))) << "Csiz beyond the segment";
    EXPECT_FALSE(decodes(mutate(42, 0x7F))) << "bit depth of 128";
    EXPECT_FALSE(decodes(mutate(43, 0x00))) << "zero sub-sampling";
    EXPECT_FALSE(decodes(mutate(54, 33))) << "33 decomposition levels";
    EXPECT_FALSE(decodes(mutate(55, 9))) << "code-block width field out of range";
    EXPECT_FALSE(decodes(mutate(50, 5))) << "unknown progression order";
    // Psot larger than what is left.
    std::vector<std::uint8_t> psot = good;
    for (std::size_t i = 2; i + 1 < psot.size(); ++i) {
        if (psot[i] == 0xFF && psot[i + 1] == 0x90) {
            // The tile-part length starts six bytes after the start of SOT. Setting its top byte
            // turns 18 into 0x10000012.
            psot[i + 6] = 0x10;
            break;
        }
    }
    EXPECT_FALSE(decodes(psot)) << "tile-part longer than the codestream";
    // A codestream without tile-parts decodes to an empty tile (all tile-parts missing).
    std::vector<std::uint8_t> headerOnly(good.begin(), good.begin() + 65);
    // The 65 bytes are SOC (2), SIZ (43), COD (14) and QCD (6), so the cut falls exactly before
    // SOT.
    EXPECT_TRUE(decodes(headerOnly));
}

TEST(Robustness, HugeDimensionsStayWithinTheMemoryLimit) {
    Built b;
    b.width = 0x7FFFFFFF;
    b.height = 0x7FFFFFFF;
    b.levels = 5;
    const std::vector<std::uint8_t> cs = b.bytes({0x00});
    j2k::Codestream c;
    // Opening must succeed without a limit being set, since the size alone is no error; the
    // refusal is expected when a tile is decoded.
    c.open(cs.data(), cs.size());
    EXPECT_EQ(c.componentRect(0).width(), 0x7FFFFFFFu);
    EXPECT_FALSE(decodes(cs));
    // Even at a reduced resolution the samples cannot fit.
    c.setMemoryLimit(std::size_t{64} << 20);
    // Five discarded levels still leave 2^26 samples on each side.
    c.restrict({0, 0, 5, 0});
    EXPECT_THROW(j2k::TileDecoder(c, {0, 0}, j2k::SampleFormat::float32), j2k::Error);
    // Tiny code-blocks on a large image: the precinct's code-block state is limited too.
    Built blocks;
    blocks.width = 40000;
    blocks.height = 40000;
    // Exponent field 0 means 4 x 4 blocks, 100 million of them in this image.
    blocks.cbExponentField = 0;
    EXPECT_FALSE(decodes(blocks.bytes(packet(3, 1, 2, 3, 2))));
}

TEST(Robustness, AbsurdCountsDecodeOrFailQuickly) {
    Built many;
    many.comps = 16384;
    many.width = 1;
    many.height = 1;
    const std::vector<std::uint8_t> cs = many.bytes({0x00});
    j2k::Codestream c;
    c.open(cs.data(), cs.size());
    EXPECT_EQ(c.componentCount(), 16384u);
    // Two components out of 16384 are kept, and the tile holds a single packet header, so most
    // packets are missing.
    c.restrict({100, 2, 0, 0});
    { j2k::TileDecoder tile(c, {0, 0}, j2k::SampleFormat::float32); }

    Built layers;
    // The largest value the 16-bit field can hold, with data for the first layer alone.
    layers.layers = 65535;
    EXPECT_TRUE(decodes(layers.bytes(packet(3, 1, 2, 3, 2))));

    // 300 progression changes.
    Built poc;
    std::vector<std::uint8_t> seg;
    putU16(seg, 0xFF5F);
    putU16(seg, 2 + 7 * 300);
    for (int i = 0; i < 300; ++i) {
        // One entry covers resolution 0, component 0 and layer 0 in LRCP order. The 300 entries
        // are identical, and the test expects the codestream to be refused.
        const std::uint8_t entry[7] = {0, 0, 0, 1, 1, 1, 0};
        seg.insert(seg.end(), entry, entry + 7);
    }
    poc.extraMain.push_back(seg);
    EXPECT_FALSE(decodes(poc.bytes({0x00})));
}

class RealCodestream : public ::testing::Test {
protected:
    void SetUp() override {
        if (!j2ktest::haveOpenJpegTools()) GTEST_SKIP() << "OpenJPEG tools are not installed";
        // Tiles of 40 x 30 split the 70 x 50 image two by two, and the SOP and EPH markers give
        // truncation and corruption more kinds of places to hit.
        cs_ = j2ktest::opjCompress(j2ktest::makeImage(70, 50, 2, 12, 3), "-n 4 -r 8,2 -t 40,30 -SOP -EPH -M 1", dir_);
        ASSERT_FALSE(cs_.empty());
    }
    j2ktest::TempDir dir_;
    std::vector<std::uint8_t> cs_;
};

TEST_F(RealCodestream, EveryTruncationIsRefusedCleanly) {
    ASSERT_TRUE(decodes(cs_));
    // The last two bytes are the EOC marker.
    std::vector<std::uint8_t> noEoc(cs_.begin(), cs_.end() - 2);
    EXPECT_TRUE(decodes(noEoc)) << "a missing EOC is tolerated";
    for (std::size_t n = 0; n + 2 < cs_.size(); n += 3) {
        const std::vector<std::uint8_t> cut(cs_.begin(), cs_.begin() + static_cast<std::ptrdiff_t>(n));
        decodes(cut);  // must not crash, leak or hang; refused or decoded
    }
}

TEST_F(RealCodestream, CorruptedBytesNeverBreakTheDecoder) {
    // A fixed seed gives the same corruptions on each run, so a failing round can be repeated.
    std::mt19937 rng(7);
    j2k::Codestream c;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> m = cs_;
        const int flips = 1 + static_cast<int>(rng() % 8);
        // Flips one to eight single bits; two may hit the same bit and cancel out, leaving the
        // stream intact, so the result is not checked.
        for (int i = 0; i < flips; ++i) m[rng() % m.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        decodes(m);
    }
    // The object that saw errors still decodes a good codestream.
    std::vector<std::uint8_t> bad = cs_;
    bad[bad.size() / 2] ^= 0xFF;
    c.setMemoryLimit(std::size_t{64} << 20);
    try {
        c.open(bad.data(), bad.size());
        j2k::TileDecoder t(c, {1, 1}, j2k::SampleFormat::float32);
    } catch (const j2k::Error&) {
    }
    // Reopens the same object after whatever the damaged stream did to it, including an error
    // halfway through a tile.
    c.open(cs_.data(), cs_.size());
    j2k::TileDecoder t(c, {0, 0}, j2k::SampleFormat::float32);
    // Tile 0,0 is a full 30 rows high and none has been taken yet.
    EXPECT_EQ(t.rowsLeft(0), 30u);
}

}  // namespace
