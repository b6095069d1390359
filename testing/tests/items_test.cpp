// The byte builder against the layout tables: sizes and the offsets of the fields readers look at.

#include "V3AItems.h"

#include <gtest/gtest.h>

namespace v3atest {
namespace {

TEST(ByteBuilder, FramingAndFields) {
    const Bytes item = Item(Code("ABCD"), {1, 2, 3});
    // The length is big-endian and counts the 8-byte header too: 8 + 3 = 11.
    EXPECT_EQ(item, (Bytes{0, 0, 0, 11, 'A', 'B', 'C', 'D', 1, 2, 3}));
    // The length field takes whatever it is given, even 3, which is less than the header itself.
    EXPECT_EQ(ReadU32(ItemWithLengthField(Code("DOZV"), {}, 3), 0), 3u);
    EXPECT_EQ(Code("RDI", 2), 0x52444902u);
    EXPECT_EQ(Code("DOZ1"), 0x444F5A31u);
    EXPECT_EQ(PaddingItem(516).size(), 516u);
    EXPECT_EQ(CutShort(item, 4).size(), 4u);
    EXPECT_EQ(WithU32(item, 4, 7)[7], 7);
    // Four bytes from offset 9 would end at 13, past the 11 bytes of the item.
    EXPECT_THROW(WithU32(item, 9, 7), std::out_of_range);
    ByteWriter w;
    w.U16LE(0x1234).U32LE(0x11223344).Text("ab", 4).PadTo(16);
    EXPECT_EQ(w.View(), (Bytes{0x34, 0x12, 0x44, 0x33, 0x22, 0x11, 'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ByteBuilder, MetadataItemHeaders) {
    MetadataItems items;
    items.U32(0x1065, 40980).Text(0x56, "ab").AddWithLengthField(0x20, {9}, 0);
    // Each entry starts with a two-byte length that includes its own 4-byte header, then a
    // two-byte tag. The number takes 4 + 4 = 8 bytes, with 40980 stored as 0xA014, and the text 4
    // + 2 = 6. The last entry keeps its false length of 0 although one byte follows.
    EXPECT_EQ(items.bytes(), (Bytes{0, 8, 0x10, 0x65, 0, 0, 0xA0, 0x14, 0, 6, 0, 0x56, 'a', 'b', 0, 0, 0, 0x20, 9}));
}

TEST(ByteBuilder, Headers) {
    HeaderV34 h;
    h.width = 0x01020304;
    h.rateDenominator = 1001;
    h.clipName = "NAME";
    const Bytes p = h.Payload();
    ASSERT_EQ(p.size(), 316u);
    EXPECT_EQ(ReadU16(p, 2), 0x5231u);
    EXPECT_EQ(ReadU32(p, 44), 0x01020304u);
    EXPECT_EQ(ReadU16(p, 56), 1001u);
    EXPECT_EQ(p[59], 'N');
    EXPECT_EQ(h.Item().size(), 324u);
    // 324 is 0x144. The flag sets the top byte of the length word to 1 and leaves the item's size
    // alone.
    EXPECT_EQ(ReadU32(h.Item(true), 0), 0x01000144u);
    EXPECT_EQ(h.Item(true).size(), 324u);

    HeaderV5 v5;
    v5.tracks[0].width = 0xAABBCCDD;
    v5.tracks[0].flags = 0x13;
    v5.audio = {AudioRecord{0x1111, 0xA0}};
    v5.aux = {AuxRecord{1, 2}};
    v5.metadata.U8(0x56, 1);
    const Bytes q = v5.Payload();
    // Three counts sit at 56 to 58 and the records follow from 60: a 24-byte track record, a
    // 20-byte audio record at 84 and a 16-byte auxiliary record at 104. They end at 120, where two
    // unused bytes precede the metadata, whose single entry is 4 + 1 = 5 bytes long.
    EXPECT_EQ(q[56], 1u);
    EXPECT_EQ(q[57], 1u);
    EXPECT_EQ(q[58], 1u);
    EXPECT_EQ(ReadU32(q, 60 + 8), 0xAABBCCDDu);
    EXPECT_EQ(q[60 + 16], 0x13u);
    EXPECT_EQ(ReadU32(q, 84 + 8), 0x1111u);
    EXPECT_EQ(q[84 + 17], 0xA0u);
    EXPECT_EQ(ReadU32(q, 104 + 12), 2u);
    EXPECT_EQ(ReadU16(q, 120 + 2), 5u) << "metadata after 2 unused bytes";
}

TEST(ByteBuilder, Footers) {
    FooterV34 f;
    f.videoFrameCount = 7;
    f.word28 = 99;
    const Bytes item = f.Item();
    ASSERT_EQ(item.size(), 56u);
    EXPECT_EQ(ReadU32(item, 8 + 16), 7u);
    EXPECT_EQ(ReadU32(item, 8 + 28), 99u);

    FooterV5 g;
    g.fileLength = 0x10000;
    g.image = {FooterIndexRecord{1, 2, 3, 4, 5}, FooterIndexRecord{}};
    g.audio = {FooterIndexRecord{6, 7, 8, 9, 0}};
    g.trailing = {1, 2};
    const Bytes block = g.Block();
    ASSERT_EQ(block.size(), 4096u);
    // The length counts only the content, 172 bytes, while the block itself is filled up to 4096.
    EXPECT_EQ(ReadU32(block, 0), 8u + 72 + 48 + 40 + 2 + 2);
    EXPECT_EQ(ReadU32(block, 8 + 60), 0x10000u);
    EXPECT_EQ(block[8 + 68], 2u);
    EXPECT_EQ(block[8 + 69], 1u);
    // An index record holds four 32-bit numbers and then a 64-bit one at offset 16, 24 bytes
    // together. Two image records from 72 therefore put the audio record at 120.
    EXPECT_EQ(ReadU32(block, 8 + 72 + 4), 2u);
    EXPECT_EQ(ReadU64(block, 8 + 72 + 16), 5u);
    EXPECT_EQ(ReadU32(block, 8 + 120 + 12), 9u);
    EXPECT_EQ(ReadU16(block, 8 + 160), 2u);
}

TEST(ByteBuilder, FramesAndAudio) {
    FrameV5 v5;
    v5.metadata = Bytes(40, 1);
    v5.compressed = {0xC0};
    v5.track = 2;
    v5.trackFlags = 0x13;
    const Bytes item = v5.Item();
    EXPECT_EQ(ReadU32(item, 4), Code("RDI", 2));
    EXPECT_EQ(ReadU32(item, 8), 0x05015232u);
    EXPECT_EQ(item[8 + 6], 12u);
    EXPECT_EQ(item[92], 0x13u) << "track flags at item offset 92";
    EXPECT_EQ(ReadU16(item, 94), 40u) << "metadata length at item offset 94";
    // This offset counts from the payload, so 8 more bytes lead to the place in the item.
    // SamplesItemOffset of the audio blocks already counts from the start of the item.
    EXPECT_EQ(v5.CompressedOffset(), 152u);
    EXPECT_EQ(item[8 + 152], 0xC0u);

    FrameV4 v4;
    v4.metadata = Bytes(3, 1);
    v4.compressed = {0xC4};
    EXPECT_EQ(v4.Payload()[v4.CompressedOffset()], 0xC4u);
    EXPECT_EQ(ReadU32(v4.Payload(), 24), 3u);

    AudioBlockV34 a3;
    a3.samples = {0xAA};
    EXPECT_EQ(a3.Item()[a3.SamplesItemOffset()], 0xAAu);
    // The layout helper has to follow the block version, so the same check is repeated for version
    // 4.
    a3.blockVersion = 4;
    EXPECT_EQ(a3.Item()[a3.SamplesItemOffset()], 0xAAu);
    EXPECT_EQ(a3.Item()[26], 4u);

    AudioBlockV5 a5;
    a5.samples = {0xBB};
    EXPECT_EQ(a5.SamplesItemOffset(), 128u);
    EXPECT_EQ(a5.Item()[128], 0xBBu);
    a5.trailing = Bytes(33, 1);
    // 33 trailing bytes move the samples by 64, so their start is rounded up and does not follow
    // the trailing bytes directly.
    EXPECT_EQ(a5.SamplesItemOffset(), 192u);
    EXPECT_EQ(a5.Item()[192], 0xBBu);
    EXPECT_EQ(ReadU16(a5.Item(), 8 + 118), 33u);
}

TEST(ByteBuilder, IndexItems) {
    EXPECT_EQ(TableItem(Code("RDVO"), {1, 2}).size(), 512u);
    // 200 entries need 8 + 800 = 808 bytes, which round up to 1024. With an explicit payload size
    // of 600 the item is just 8 + 600 bytes.
    EXPECT_EQ(TableItem(Code("RDVO"), std::vector<std::uint32_t>(200, 1)).size(), 1024u);
    EXPECT_EQ(TableItem(Code("RDAS"), {}, 600).size(), 608u);
    IndexV5 index;
    index.entries = {{3, {4, 5}}};
    const Bytes p = index.Payload();
    ASSERT_EQ(p.size(), 72u);
    EXPECT_EQ(p[56], 2u);
    EXPECT_EQ(ReadU32(p, 60), 3u);
    EXPECT_EQ(ReadU32(p, 68), 5u);
    index.entries.clear();
    // An index without entries still takes 68 bytes, not the bare 60 in front of the first entry.
    EXPECT_EQ(index.Payload().size(), 68u);
}

}  // namespace
}  // namespace v3atest
