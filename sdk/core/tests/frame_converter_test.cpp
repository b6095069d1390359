/*
 * Builds synthetic compressed frames of versions 3, 4 and 5, runs them through Convert and
 * compares the result with bytes assembled by the test helpers. Version 3 yields a codestream
 * copied out of a box, version 5 a stripe table with one codestream per tile, and version 4 a main
 * header rebuilt from a compact one, with packet headers recoded for the board form.
 * ConvertOptions selects the output form, the buffer size and whether metadata is mapped into a
 * record and a store. A refused conversion has to report length 0.
 */
#include "core/ByteOrder.h"
#include "core/DozFileVideoProcessor.h"
#include "core/V5FrameConversion.h"
#include "core/MetadataKeys.h"
#include "core/V4ScrambleKey.h"

#include "FrameCodestreams.h"
#include "FrameConversion.h"
#include "V3AItems.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace DUROVAV {
namespace {

using testsupport::Convert;
using testsupport::ConvertOptions;
using v3atest::Bytes;
using v3atest::ByteWriter;
using v3atest::CompressedV4;
using v3atest::CompressedV5;
using v3atest::MetadataItems;

std::uint32_t BE32(const Bytes& b, std::size_t at) { return LoadBE32(b.data() + at); }

std::uint16_t BE16(const Bytes& b, std::size_t at) { return LoadBE16(b.data() + at); }

Bytes Slice(const Bytes& b, std::size_t at, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// ---- version 3 -------------------------------------------------------------------------------------

Bytes Codestream(std::uint32_t xsiz, std::uint32_t ysiz, std::size_t n) {
    // These 16 bytes are SOC, SIZ, Lsiz 41, Rsiz 0 and the two dimensions; filler brings the total
    // to n. n must be at least 16, since the unsigned subtraction below would wrap.
    ByteWriter w;
    w.U16(0xFF4F).U16(0xFF51).U16(41).U16(0).U32(xsiz).U32(ysiz);
    Bytes tail = v3atest::Pattern(n - w.Size(), 3);
    return w.Raw(tail).Take();
}

Bytes V3Payload(const Bytes& boxes) {
    v3atest::FrameV3 frame;
    frame.boxes = boxes;
    return frame.Payload();
}

TEST(FrameConverterV3, TakesTheFirstCodestreamBoxLargeEnough) {
    // The 64 x 64 codestream stands before the big one in the payload, so taking the first jp2c
    // box without looking at its size would give 164 bytes instead of 5000.
    const Bytes small = Codestream(64, 64, 164);
    const Bytes big = Codestream(2048, 1080, 5000);
    const Bytes payload = V3Payload(
        v3atest::Concat({v3atest::Box(v3atest::Code("free"), Bytes(20)), v3atest::Box(v3atest::Code("jp2c"), small),
                         v3atest::Box(v3atest::Code("jp2c"), big)}));
    auto c = Convert(payload);
    ASSERT_TRUE(c->ok);
    EXPECT_EQ(c->length, 5000u);
    EXPECT_EQ(c->Payload(), big);
    // The reported image size is twice the codestream's 2048 x 1080 in each direction.
    EXPECT_EQ(c->frame.imageWidth, 4096u);
    EXPECT_EQ(c->frame.imageHeight, 2160u);

    // Without an output size the converter supplies the buffer itself, which then shows up in
    // made.
    auto made = Convert(payload, {.outputSize = std::nullopt});
    ASSERT_TRUE(made->ok);
    ASSERT_NE(made->made, nullptr);
    EXPECT_EQ(made->Payload(), big);
}

TEST(FrameConverterV3, Refusals) {
    Bytes notSoc = Codestream(2048, 1080, 400);
    // Turns the second marker from 0xFF51 (SIZ) into 0xFF52 and leaves SOC and the length as they
    // were.
    notSoc[3] = 0x52;
    struct Case {
        const char* name;
        Bytes payload;
        ConvertOptions options = {};
    };
    const Bytes good = V3Payload(v3atest::Box(v3atest::Code("jp2c"), Codestream(2048, 1080, 400)));
    // The good payload holds a codestream of 400 bytes, so a buffer of 399 is one byte short. The
    // half-size style is refused for this version.
    const Case cases[] = {
        {"no codestream box", V3Payload(v3atest::Box(v3atest::Code("jp2c"), Codestream(64, 64, 164))), {}},
        {"no SOC and SIZ", V3Payload(v3atest::Box(v3atest::Code("jp2c"), notSoc)), {}},
        {"output too small", good, {.outputSize = 399}},
        {"half size", good, {.style = CsStyleBoardHalf}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Convert(c.payload, c.options);
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->length, 0u);
    }
}

TEST(FrameConverterV3, MetadataBoxesReachTheRecordOnlyWhenOneIsGiven) {
    const Bytes payload = V3Payload(v3atest::Concat({
        v3atest::MetadataBox(MetadataItems().Float(0x11, 0.5f).Float(0x13, 0.25f)),
        v3atest::Box(v3atest::Code("jp2c"), Codestream(2048, 1080, 400)),
    }));
    // Tag 0x11 has to arrive as brightness in the record and in the store alike. No ISO item is in
    // the payload, so that key can come just from the pass itself.
    MetadataStore record;
    MutableMetastore store;
    auto mapped = Convert(payload, {.record = &record, .store = &store});
    EXPECT_TRUE(mapped->ok);
    EXPECT_EQ(record.imageSettings.brightness, 0.5f);
    EXPECT_EQ(store.GetFloat(DMD_BRIGHTNESS), 0.5f);
    EXPECT_TRUE(store.Exists(DMD_ISO));  // the whole pass ran

    // The same payload without record and store still converts; its metadata box does not get in
    // the way.
    auto plain = Convert(payload);
    EXPECT_TRUE(plain->ok);
}

// ---- version 5 -------------------------------------------------------------------------------------

// Component data: the 14 reserved bytes, then a pattern.
Bytes ComponentData(std::size_t n, std::uint8_t seed) {
    // The 14 bytes are the room for a tile-part header: 12 for SOT and 2 for SOD. Filling them
    // with 0xEE makes it show in the comparison if they reach the output as stored. n must be at
    // least 14.
    Bytes b = v3atest::Pattern(n, seed);
    std::fill(b.begin(), b.begin() + 14, 0xEE);
    return b;
}

CompressedV5 TwoTiles(std::uint8_t levels, bool littleEndianWords = false) {
    // Each tile is 2060 wide with a margin of 12 on its inner side, so the visible widths are 2048
    // + 2048 = 4096, the default width in V5Payload. A test that changes widths or margins has to
    // keep this sum equal to the frame width, or the frame is refused unless a repair applies.
    CompressedV5 c;
    c.headerVersion = 2;
    c.levels = levels;
    c.layers = 2;
    c.blackLevel = 200;
    c.littleEndianWords = littleEndianWords;
    for (std::size_t i = 0; i < c.quantisation.size(); ++i) {
        // Neighbouring entries differ by 17, so a shifted or swapped entry shows in the
        // comparison.
        c.quantisation[i] = static_cast<std::uint16_t>(0x4000 + 17 * i);
    }
    c.tiles.resize(2);
    c.tiles[0].position = 0;
    c.tiles[0].width = 2060;
    c.tiles[0].right = 12;
    c.tiles[1].position = 2048;
    c.tiles[1].width = 2060;
    c.tiles[1].left = 12;
    for (auto& t : c.tiles) {
        t.top = 4;
        t.bottom = 6;
    }
    for (std::size_t t = 0; t < 2; ++t) {
        for (std::size_t k = 0; k < 4; ++k) {
            // Gives 40, 63, 86 and 109 bytes for tile 0 and 47, 70, 93 and 116 for tile 1. All
            // differ, so a component taken from the wrong place cannot match.
            const std::size_t n = 40 + 23 * k + 7 * t;
            v3atest::AddComponentData(c, t, k, ComponentData(n, static_cast<std::uint8_t>(t * 4 + k)));
            // Word 6 matters at half size, where it must not exceed word 0, the full length of the
            // component.
            c.tiles[t].components[k].words[6] = static_cast<std::uint32_t>(n - 20);
        }
    }
    return c;
}

Bytes V5Payload(const CompressedV5& c, std::uint32_t w = 4096, std::uint32_t h = 2160, std::uint8_t subVersion = 1,
                const Bytes& metadata = {}) {
    // Sub-version 1, the default, means big-endian words; a frame built with littleEndianWords
    // needs sub-version 0 to convert.
    v3atest::FrameV5 frame;
    frame.subVersion = subVersion;
    frame.width = w;
    frame.height = h;
    frame.metadata = metadata;
    frame.compressed = c.Serialise();
    return frame.Payload();
}

// The stripe table and codestreams the frame stands for.
Bytes ExpectedV5Payload(const CompressedV5& c, std::uint32_t w, std::uint32_t h, bool half) {
    // Halving comes first, so the table and the codestreams below both work with the reduced size.
    if (half) {
        w /= 2;
        h /= 2;
    }
    ByteWriter table;
    table.U8(static_cast<std::uint8_t>(c.tiles.size()))
        .U8(0)
        .U16(static_cast<std::uint16_t>(w))
        .U16(static_cast<std::uint16_t>(h));
    Bytes streams;
    for (std::size_t i = 0; i < c.tiles.size(); ++i) {
        const Bytes cs = v3atest::ExpectedV5Codestream(c, i, h, half);
        const auto& t = c.tiles[i];
        // Margins are halved and then rounded down to an even number: 15 gives 7, then 3, then 6.
        auto m = [&](std::uint8_t v) { return half ? static_cast<std::uint8_t>(v / 2 / 2 * 2) : v; };
        std::uint16_t pos = t.position;
        if (half) {
            // Positions are rounded the other way, up to an even number: 1003 gives 501, which is
            // odd, so 502 is written.
            pos = static_cast<std::uint16_t>(pos / 2 + (pos / 2) % 2);
        }
        // An entry takes 2 + 4 + 4 = 10 bytes and the table starts with 6, so with two tiles the
        // codestream lengths sit at bytes 8 and 18 and the first codestream at 26.
        table.U16(pos)
            .U32(static_cast<std::uint32_t>(cs.size()))
            .U8(m(t.top))
            .U8(m(t.bottom))
            .U8(m(t.left))
            .U8(m(t.right));
        streams.insert(streams.end(), cs.begin(), cs.end());
    }
    return v3atest::Concat({table.Take(), streams});
}

TEST(FrameConverterV5, StripeTableAndOneCodestreamPerTile) {
    for (std::uint8_t levels : {4, 5}) {
        SCOPED_TRACE(testing::Message() << "levels " << int{levels});
        const CompressedV5 c = TwoTiles(levels);
        auto r = Convert(V5Payload(c));
        ASSERT_TRUE(r->ok);
        const Bytes out = r->Payload();
        EXPECT_EQ(out, ExpectedV5Payload(c, 4096, 2160, false));

        // The first codestream: main header of 129 + 7L bytes, then the first tile-part's SOT.
        const std::size_t cs = 6 + 10 * 2;
        // The QCD segment closes the main header. At four levels it starts at 126, its marker
        // takes 2 bytes and Lqcd is 29, which ends the header at 157 = 129 + 28.
        const std::size_t header = 129 + 7 * std::size_t{levels};
        EXPECT_EQ(BE16(out, cs + 122 + levels), 0xFF5C);  // QCD
        // Lqcd counts itself (2), the style byte (1) and two bytes for each of the 3L + 1
        // subbands: 3 + 2 * 13 = 29 at four levels.
        EXPECT_EQ(BE16(out, cs + 124 + levels), 5 + 6 * levels);
        EXPECT_EQ(out[cs + 126 + levels], 0x22);
        EXPECT_EQ(BE16(out, cs + header), 0xFF90);
        EXPECT_EQ(BE32(out, cs + header + 6), 40u - 2u);  // Psot of component 0
        EXPECT_EQ(BE16(out, cs + header + 12), 0xFF93);
        std::uint32_t copied = 0;
        for (int k = 0; k < 4; ++k) {
            // The first three tile-parts come out two bytes shorter than the stored component, the
            // fourth in full: 38 + 61 + 84 + 109 = 292. At four levels the table therefore gives
            // 157 + 292 = 449.
            copied += 40 + 23 * k - (k < 3 ? 2 : 0);
        }
        EXPECT_EQ(BE32(out, 8), header + copied);
        EXPECT_EQ(r->length, 6 + 20 + BE32(out, 8) + BE32(out, 18));
        // Called directly with no tiles and no output buffer, the function answers -1.
        EXPECT_EQ(Createv5({}, {}, nullptr, 0, 0, 0, 4, nullptr, 0, 0, false, false), -1);
    }
}

TEST(FrameConverterV5, WordsAreLittleEndianOnlyInVersionFiveZero) {
    // Both frames hold the same values and differ just in the byte order of their words, so one
    // expected result serves both sub-versions.
    const CompressedV5 little = TwoTiles(5, true);
    const CompressedV5 big = TwoTiles(5, false);
    const Bytes expected = ExpectedV5Payload(big, 4096, 2160, false);
    auto r0 = Convert(V5Payload(little, 4096, 2160, 0));
    ASSERT_TRUE(r0->ok);
    EXPECT_EQ(r0->Payload(), expected);
    auto r1 = Convert(V5Payload(big, 4096, 2160, 1));
    ASSERT_TRUE(r1->ok);
    EXPECT_EQ(r1->Payload(), expected);
    // The little-endian bytes read big-endian give lengths beyond the data.
    EXPECT_FALSE(Convert(V5Payload(little, 4096, 2160, 1))->ok);
}

TEST(FrameConverterV5, HalfSize) {
    CompressedV5 c = TwoTiles(5);
    // Odd values exercise the rounding, but the visible widths still have to fit: tile 0 gives
    // 1020 - 17 = 1003, exactly where tile 1 starts.
    c.tiles[1].position = 1003;
    c.tiles[1].top = 7;
    c.tiles[1].bottom = 8;
    c.tiles[1].left = 14;
    c.tiles[1].right = 15;
    c.tiles[0].top = 7;
    c.tiles[0].bottom = 8;
    c.tiles[0].width = 1020;
    c.tiles[0].right = 17;
    // Tile 1 shows 2060 - 14 - 15 = 2031 columns, so the frame is 3034 wide and 1517 at half size.
    const std::uint32_t width = 1003 + 2060 - 29;
    auto r = Convert(V5Payload(c, width, 1000), {.style = CsStyleBoardHalf});
    ASSERT_TRUE(r->ok);
    const Bytes out = r->Payload();
    EXPECT_EQ(out, ExpectedV5Payload(c, width, 1000, true));
    EXPECT_EQ(BE16(out, 2), width / 2);
    EXPECT_EQ(BE16(out, 4), 500u);
    // Second entry: position 502, margins 2, 4, 6, 6.
    EXPECT_EQ(BE16(out, 16), 502u);
    // Position and length take the first 6 bytes of the entry at 16, which puts its margins at 22
    // in the order top, bottom, left, right.
    EXPECT_EQ(Slice(out, 22, 4), (Bytes{2, 4, 6, 6}));
    // Four levels in the codestreams.
    EXPECT_EQ(out[26 + 116], 4u);
    EXPECT_EQ(r->frame.imageWidth, width / 2);

    // The full form of the same frame keeps five levels.
    auto full = Convert(V5Payload(c, width, 1000), {.style = CsStyleBoard});
    ASSERT_TRUE(full->ok);
    // Byte 116 of a codestream holds its level count; the half form drops one level of the five.
    EXPECT_EQ(full->Payload()[26 + 116], 5u);
}

TEST(FrameConverterV5, RepairsOfKnownFrames) {
    {
        // The visible widths end up as 1588 + 1588 + (168 - 52) = 3292, four short of 3296, which
        // would be refused. At 3296 x 2700 the last right margin is taken as 48 instead, and that
        // supplies the missing four.
        CompressedV5 c = TwoTiles(4);
        c.tiles.resize(3);
        c.tiles[2] = c.tiles[1];
        c.tiles[0].width = 1600;
        c.tiles[0].right = 12;
        c.tiles[1].position = 1588;
        c.tiles[1].width = 1588;
        c.tiles[1].left = 0;
        c.tiles[2].position = 3186;
        c.tiles[2].width = 168;
        c.tiles[2].left = 0;
        c.tiles[2].right = 52;
        auto r = Convert(V5Payload(c, 3296, 2700));
        ASSERT_TRUE(r->ok);
        // The third entry starts at 6 + 20, and byte 9 of an entry is its right margin.
        EXPECT_EQ(r->Payload()[6 + 20 + 9], 48u);
        EXPECT_FALSE(Convert(V5Payload(c, 3296, 2701))->ok);  // not the repaired size: widths do not add up
    }
    {
        // These widths already fit, 998 + 2074 = 3072, yet the seam moves by four columns: the
        // right margin of tile 0 goes from 10 to 14, tile 1 starts at 986 instead of 990 and its
        // right margin goes from 14 to 10. The sum stays 994 + 2078 = 3072.
        CompressedV5 c = TwoTiles(4);
        c.tiles[0].width = 1008;
        c.tiles[0].right = 10;
        c.tiles[1].position = 990;
        c.tiles[1].width = 2104;
        c.tiles[1].left = 16;
        c.tiles[1].right = 14;
        auto r = Convert(V5Payload(c, 3072, 1620));
        ASSERT_TRUE(r->ok);
        const Bytes out = r->Payload();
        EXPECT_EQ(out[6 + 9], 14u);
        EXPECT_EQ(BE16(out, 16), 986u);
        EXPECT_EQ(out[16 + 9], 10u);
    }
}

TEST(FrameConverterV5, Refusals) {
    struct Case {
        const char* name;
        std::function<void(CompressedV5&)> damage;
        std::uint32_t width = 4096;
        ConvertOptions options = {};
    };
    // Each damage is done to a frame that converts at full size when left alone. The case with a
    // tile width of 1 also sets a frame width of 2048 + 1 = 2049, so that the width sum still
    // holds and just the minimum is broken.
    std::vector<Case> cases = {
        {"header version 3", [](CompressedV5& c) { c.headerVersion = 3; }},
        {"byte 1 not 20", [](CompressedV5& c) { c.signature = 21; }},
        {"widths one short", [](CompressedV5&) {}, 4097},
        {"width below 2",
         [](CompressedV5& c) {
             c.tiles[1].width = 1;
             c.tiles[1].left = 0;
         },
         2049},
        {"margins differ", [](CompressedV5& c) { c.tiles[1].top = 5; }},
        {"same position", [](CompressedV5& c) { c.tiles[1].position = 0; }},
        {"big-endian word 0 below 3", [](CompressedV5& c) { c.tiles[0].components[2].words[0] = 2; }},
        {"data past the end", [](CompressedV5& c) { c.tiles[1].components[3].words[0] += 1; }},
        {"offset + word 0 wraps in 32 bits",
         [](CompressedV5& c) {
             // 0xFFFFFFF0 + 0x40 is 0x30 in 32 bits, which would pass for an end inside the data,
             // so the range check must not wrap.
             c.tiles[0].components[0].offset = 0xFFFFFFF0u;
             c.tiles[0].components[0].words[0] = 0x40;
         }},
        {"component shorter than its tile-part header",
         [](CompressedV5& c) { c.tiles[0].components[1].words[0] = 12; }},
        {"half size: word 6 above word 0",
         [](CompressedV5& c) { c.tiles[0].components[0].words[6] = c.tiles[0].components[0].words[0] + 1; },
         4096,
         {.style = CsStyleBoardHalf}},
        {"half size of no level", [](CompressedV5& c) { c.levels = 0; }, 4096, {.style = CsStyleBoardHalf}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompressedV5 frame = TwoTiles(5);
        c.damage(frame);
        auto r = Convert(V5Payload(frame, c.width), c.options);
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->length, 0u);
    }
    // Cut short anywhere in the header, records or quantisation table.
    const Bytes whole = TwoTiles(5).Serialise();
    // The header takes 24 bytes and each tile record 168. So 10 ends in the header, 100 in the
    // first record and 24 + 336 + 100 = 460 in the quantisation table.
    for (std::size_t keep : {std::size_t{10}, std::size_t{100}, std::size_t{24 + 2 * 168 + 100}}) {
        v3atest::FrameV5 frame;
        frame.compressed = v3atest::CutShort(whole, keep);
        EXPECT_FALSE(Convert(frame.Payload())->ok) << keep;
    }
}

TEST(FrameConverterV5, OutputBufferBoundAndMetadata) {
    const CompressedV5 c = TwoTiles(5);
    const Bytes metadata = MetadataItems().Float(0x11, 0.25f).bytes();
    const Bytes payload = V5Payload(c, 4096, 2160, 1, metadata);
    // Beyond the compressed size the bound allows the 6 bytes that start the table and 174 per
    // tile: 10 for the entry and 129 + 35 = 164 for a main header at five levels.
    const std::size_t bound = c.Serialise().size() + 6 + 174 * 2;

    MetadataStore record;
    MutableMetastore store;
    record.priv.fileVersion = 0x501;
    // A buffer one byte short fails the conversion, but record and store have been filled by then.
    // A false result does not mean that they are untouched.
    auto tooSmall = Convert(payload, {.outputSize = bound - 1, .record = &record, .store = &store});
    EXPECT_FALSE(tooSmall->ok);
    // The metadata step comes first.
    EXPECT_EQ(record.imageSettings.blackLevel, 200u);
    EXPECT_EQ(store.GetFloat(DMD_BRIGHTNESS), 0.25f);
    EXPECT_EQ(tooSmall->frame.frameMetadata, nullptr);

    auto exact = Convert(payload, {.outputSize = bound});
    EXPECT_TRUE(exact->ok);
    auto made = Convert(payload, {.outputSize = std::nullopt});
    ASSERT_TRUE(made->ok);
    // A buffer made by the converter has the size of the bound, not of the bytes used, so callers
    // have to go by the length.
    EXPECT_EQ(made->output.size(), bound);

    // A black level in the metadata replaces the header's.
    MetadataStore second;
    MutableMetastore secondStore;
    const Bytes withBlack = V5Payload(c, 4096, 2160, 1, MetadataItems().U16(0x17, 64).bytes());
    EXPECT_TRUE(Convert(withBlack, {.record = &second, .store = &secondStore})->ok);
    EXPECT_EQ(second.imageSettings.blackLevel, 64u);
}

TEST(FrameConverterV5, MetadataOverrunPassesThroughToTheOpeningPass) {
    // A gains item with two floats of three: the mapper's overrun reaches the caller, as in every reader of
    // tagged metadata; frame reads (no record) never map metadata and never throw.
    const Bytes metadata =
        MetadataItems().Float(0x11, 0.25f).Add(0x15, ByteWriter().F32(1.0f).F32(2.0f).Take()).bytes();
    const Bytes payload = V5Payload(TwoTiles(5), 4096, 2160, 1, metadata);
    MetadataStore record;
    MutableMetastore store;
    EXPECT_THROW(Convert(payload, {.record = &record, .store = &store}), int);
    // Items ahead of the short one are stored before the throw, so whoever catches it holds a
    // partly filled store.
    EXPECT_EQ(store.GetFloat(DMD_BRIGHTNESS), 0.25f);
    EXPECT_TRUE(Convert(payload)->ok);
}

// ---- version 4 -------------------------------------------------------------------------------------

// A frame whose every packet is empty: one 0x00 byte per packet.
CompressedV4 EmptyPackets(std::size_t parts, std::uint8_t levels, std::uint8_t layers, std::uint8_t flags) {
    CompressedV4 c;
    c.levels = levels;
    c.layers = layers;
    c.flags = flags;
    c.blackLevel = 0x0123;
    for (std::size_t i = 0; i < c.qcd.size(); ++i) {
        c.qcd[i] = static_cast<std::uint8_t>(i);
        for (auto& q : c.qcc) {
            // The address of q within the array gives the component number. Tables start 40 apart,
            // so one written for the wrong component is noticed.
            q[i] = static_cast<std::uint8_t>(0x80 + i + (&q - c.qcc.data()) * 40);
        }
    }
    for (std::size_t t = 0; t < parts; ++t) {
        v3atest::TilePartV4 p;
        // One packet for each resolution and layer: five levels and two layers give 6 * 2 = 12
        // bytes. In JPEG 2000 a packet header whose first bit is 0 marks an empty packet.
        p.packets = Bytes(std::size_t{levels + 1u} * layers, 0x00);
        c.parts.push_back(p);
    }
    return c;
}

Bytes V4Payload(const CompressedV4& c, std::uint32_t w, std::uint32_t h, const Bytes& metadata = {}) {
    v3atest::FrameV4 frame;
    frame.width = w;
    frame.height = h;
    frame.metadata = metadata;
    // The scramble start value comes from the core header, so the test frames follow that constant
    // if it changes.
    frame.compressed = c.Serialise(kV4ScrambleKeyStart);
    return frame.Payload();
}

TEST(FrameConverterV4, FlagsByte) {
    struct Case {
        std::uint8_t flags;
        bool accepted;
    };
    // Bits 5-6 are the packets field (1 with POC, 2 without), bits 3-4 the tiling (2 stacked, 3
    // side by side) and bits 1-2 the transform (1 for 9/7, 2 for ATK). Bit 0 is set in the
    // accepted values other than 0x52. 0x35 splits into 0 01 10 10 1: POC, stacked, ATK.
    const Case cases[] = {
        {0x52, true},                 // no POC, stacked, 9/7
        {0x53, true},  {0x35, true},  // POC, stacked, ATK
        {0x5D, true},                 // no POC, side by side, ATK
        {0xD3, false},                // bit 7
        {0x13, false},                // packets field 0
        {0x73, false},                // packets field 3
        {0x50, false},                // bit 0 clear and not 0x52
        {0x57, false},                // transform field 3
        {0x51, false},                // transform field 0
        {0x43, false},                // tiling field 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.flags});
        EXPECT_EQ(Convert(V4Payload(EmptyPackets(4, 3, 1, c.flags), 2048, 1152))->ok, c.accepted);
    }
}

TEST(FrameConverterV4, SoftwareFormCopiesPacketsBehindARebuiltMainHeader) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
        std::size_t parts;
        std::uint8_t flags;
        std::size_t mainHeader;
    };
    // POC and ATK together add 53 bytes to the main header (298 - 245, 318 - 265). Eight
    // tile-parts instead of four add 20, which is four more TLM entries of 5 bytes. The last case
    // shows that height alone can make a frame large.
    const Case cases[] = {
        {"small, no POC, 9/7", 2048, 1152, 4, 0x52, 245},  {"small, POC, ATK", 2048, 1152, 4, 0x35, 298},
        {"large, no POC, 9/7", 3840, 2160, 8, 0x53, 265},  {"large, POC, ATK, side by side", 4096, 2160, 8, 0x3D, 318},
        {"tall frame is large", 2048, 1876, 8, 0x53, 265},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompressedV4 frame = EmptyPackets(c.parts, 5, 2, c.flags);
        // Room of 30 is 16 more than the 14 bytes of SOT and SOD, and the converter has to fill
        // the difference.
        frame.parts[1].hdr = 30;
        frame.parts[2].packets.push_back(0x42);  // trailing bytes stay with their tile-part
        ASSERT_EQ(v3atest::V4MainHeaderLength(frame), c.mainHeader);
        const Bytes compressed = frame.Serialise(kV4ScrambleKeyStart);
        auto r = Convert(V4Payload(frame, c.w, c.h));
        ASSERT_TRUE(r->ok);
        const Bytes out = r->Payload();
        EXPECT_EQ(out, v3atest::ExpectedV4Codestream(frame, c.w, c.h, false));
        // The compact header at the front of the compressed data is 189 bytes. It is replaced by
        // the rebuilt main header, the tile-parts keep their sizes, and two bytes come on top.
        EXPECT_EQ(r->length, c.mainHeader + (compressed.size() - 189) + 2);
        // TLM right before the first SOT.
        const std::size_t tlm = c.mainHeader - (6 + 5 * c.parts);
        EXPECT_EQ(BE16(out, tlm), 0xFF55);
        EXPECT_EQ(BE16(out, tlm + 2), 4 + 5 * c.parts);
        EXPECT_EQ(BE16(out, c.mainHeader), 0xFF90);
        // The second tile-part has a COM segment of Lcom 14 filling its 30 bytes of room.
        const std::size_t second = c.mainHeader + frame.parts[0].Size();
        // The 30 bytes are SOT (12), the COM marker (2), Lcom and what it covers (14) and SOD (2),
        // which puts SOD at offset 28.
        EXPECT_EQ(BE16(out, second + 12), 0xFF64);
        EXPECT_EQ(BE16(out, second + 14), 14u);
        EXPECT_EQ(Slice(out, second + 16, 12), Bytes(12, 0));
        EXPECT_EQ(BE16(out, second + 28), 0xFF93);
        if (c.parts == 8) {
            // Four tile-parts, one per component, make up a tile, so the fifth opens tile 1. The
            // extra 16 is the wider header of the second part and the 1 is the byte appended to
            // the third.
            const std::size_t fifth = c.mainHeader + 4 * frame.parts[0].Size() + 16 + 1;
            EXPECT_EQ(BE16(out, fifth), 0xFF90);
            EXPECT_EQ(BE16(out, fifth + 4), 1u);  // Isot 1
            EXPECT_EQ(out[fifth + 10], 0u);       // TPsot 0
        }
    }
}

TEST(FrameConverterV4, Refusals) {
    struct Case {
        const char* name;
        std::function<void(CompressedV4&)> damage;
        ConvertOptions options = {};
    };
    // The room must be 14 or leave enough for a COM segment. 15 leaves one byte, and 18 leaves
    // four, which hold the marker and Lcom but no Rcom. The board form takes fewer than six levels
    // and refuses code-block size 0x24, and half size is refused for version 4.
    std::vector<Case> cases = {
        {"room below the tile-part header", [](CompressedV4& c) { c.parts[0].hdr = 13; }},
        {"room one above it", [](CompressedV4& c) { c.parts[0].hdr = 15; }},
        {"room of 18", [](CompressedV4& c) { c.parts[3].hdr = 18; }},
        {"sizes past the data", [](CompressedV4& c) { c.parts[3].sizeField = c.parts[3].Size() + 1; }},
        {"size below the room", [](CompressedV4& c) { c.parts[3].sizeField = 10; }},
        {"output buffer below the bound", [](CompressedV4&) {}, {.outputSize = 0}},
        {"board form, six levels", [](CompressedV4& c) { c.levels = 6; }, {.style = CsStyleBoard}},
        {"board form, other code-blocks", [](CompressedV4& c) { c.codeBlockSize = 0x24; }, {.style = CsStyleBoard}},
        {"half size", [](CompressedV4&) {}, {.style = CsStyleBoardHalf}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompressedV4 frame = EmptyPackets(4, 3, 1, 0x52);
        c.damage(frame);
        ConvertOptions options = c.options;
        // An output size of 0 in the table asks for one computed from the damaged frame: one byte
        // below the bound, which is the serialised size plus 1024.
        if (options.outputSize == std::size_t{0}) {
            options.outputSize = frame.Serialise(kV4ScrambleKeyStart).size() + 1023;
        }
        auto r = Convert(V4Payload(frame, 2048, 1152), options);
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->length, 0u);
    }
    // Compressed data shorter than the compact header.
    v3atest::FrameV4 cut;
    cut.width = 2048;
    cut.height = 1152;
    // With a compact header of 189 bytes, 188 is the longest input that still lacks part of it.
    cut.compressed = v3atest::CutShort(EmptyPackets(4, 3, 1, 0x52).Serialise(kV4ScrambleKeyStart), 188);
    EXPECT_FALSE(Convert(cut.Payload())->ok);
    // The bound itself is enough.
    CompressedV4 frame = EmptyPackets(4, 3, 1, 0x52);
    EXPECT_TRUE(
        Convert(V4Payload(frame, 2048, 1152), {.outputSize = frame.Serialise(kV4ScrambleKeyStart).size() + 1024})->ok);
}

TEST(FrameConverterV4, MetadataTakesTheCompactBlackLevel) {
    CompressedV4 frame = EmptyPackets(4, 3, 1, 0x52);
    MetadataStore record;
    MutableMetastore store;
    auto r = Convert(V4Payload(frame, 2048, 1152, MetadataItems().Float(0x13, 0.5f).bytes()),
                     {.record = &record, .store = &store});
    EXPECT_TRUE(r->ok);
    // Tag 0x13 sets the contrast and no item carries a black level, so the value has to come from
    // the compact header.
    EXPECT_EQ(record.imageSettings.blackLevel, 0x0123u);
    EXPECT_EQ(store.GetFloat(DMD_CONTRAST), 0.5f);
}

// Bits, most significant first, into bytes padded with zeros (no 0xFF bytes arise in these headers).
Bytes Bits(const std::string& bits) {
    // Rounds up to whole bytes: the nine bits 111000101 become 0xE2 0x80. A 0xFF byte would call
    // for a stuffed bit after it in JPEG 2000, which is not done here.
    Bytes out((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '1') {
            out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        }
    }
    return out;
}

TEST(FrameConverterV4, BoardFormRecodesPacketHeaders) {
    // 512 x 128 sensor pixels: tiles of 256 x 64 component samples, one level, two layers; every band holds
    // one 128 x 32 code-block. In resolution 0 the LL code-block is included in layer 0 (one pass, 5 bytes)
    // and again in layer 1 (3 bytes); the packets of resolution 1 are empty.
    //   legacy layer 0: 1 | inclusion 1 | zero planes 1 | passes 0 | comma 0  | length 0101 (Lblock 4)
    //   standard:       1 | 1           | 1             | 0        | comma 10 | 0101 (Lblock 3 + 1)
    //   layer 1, both:  1 | included before 1 | passes 0 | comma 0 | length 0011
    const Bytes body5 = {1, 2, 3, 4, 5};
    const Bytes body3 = {6, 7, 8};
    // Both layer 0 headers fill two bytes, nine bits against ten, so recoding changes their
    // content but not the length of the tile-part.
    const Bytes legacy0 = v3atest::Concat({Bits("111000101"), body5});
    const Bytes standard0 = v3atest::Concat({Bits("1110100101"), body5});
    // The comma 10 has raised Lblock from 3 to 4 in the standard form, so layer 1 reads its length
    // in four bits either way and the same bytes serve both forms.
    const Bytes later1 = v3atest::Concat({Bits("11000011"), body3});

    // The two flag values differ in the packets field: 2 in 0x52 for no POC, 1 in 0x33 for POC.
    // The recoder has to carry its code-block state from layer 0 to layer 1 in either packet
    // order, also when another resolution's packet lies between.
    for (std::uint8_t flags : {std::uint8_t{0x52}, std::uint8_t{0x33}}) {
        const bool poc = flags == 0x33;
        SCOPED_TRACE(poc ? "layer by layer" : "resolution by resolution");
        CompressedV4 frame = EmptyPackets(4, 1, 2, flags);
        std::vector<Bytes> recoded;
        for (std::size_t t = 0; t < 4; ++t) {
            // Packet order: (r0 l0, r0 l1, r1 l0, r1 l1) without POC, (r0 l0, r1 l0, r0 l1, r1 l1) with it.
            const Bytes empty = {0x00};
            frame.parts[t].packets = poc ? v3atest::Concat({legacy0, empty, later1, empty})
                                         : v3atest::Concat({legacy0, later1, empty, empty});
            recoded.push_back(poc ? v3atest::Concat({standard0, empty, later1, empty})
                                  : v3atest::Concat({standard0, later1, empty, empty}));
        }
        // Leaves 40 - 14 = 26 bytes to fill in one tile-part header, so recoding is also checked
        // where the packets start later.
        frame.parts[2].hdr = 40;
        auto board = Convert(V4Payload(frame, 512, 128), {.style = CsStyleBoard});
        ASSERT_TRUE(board->ok);
        EXPECT_EQ(board->Payload(), v3atest::ExpectedV4Codestream(frame, 512, 128, true, &recoded));

        // Without the board style the legacy packet headers have to come through as they were
        // stored.
        auto software = Convert(V4Payload(frame, 512, 128));
        ASSERT_TRUE(software->ok);
        EXPECT_EQ(software->Payload(), v3atest::ExpectedV4Codestream(frame, 512, 128, false));
    }
}

TEST(FrameConverterV4, BoardFormRefusesMalformedPacketHeaders) {
    CompressedV4 frame = EmptyPackets(4, 1, 2, 0x52);
    // A code-block length that runs past its tile-part.
    frame.parts[1].packets = v3atest::Concat({Bits("111000101"), Bytes{1, 2}});
    auto r = Convert(V4Payload(frame, 512, 128), {.style = CsStyleBoard});
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->length, 0u);
}

}  // namespace
}  // namespace DUROVAV
