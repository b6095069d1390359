// Whole files from the byte builder, checked against the layout tables (not through the readers).

#include "V3AFile.h"

#include <gtest/gtest.h>

namespace v3atest {
namespace {

Bytes Frame3(std::uint8_t seed) {
    FrameV3 f;
    f.boxes = Pattern(600, seed);
    return f.Item();
}

Bytes Frame5(std::uint8_t track) {
    FrameV5 f;
    f.track = track;
    f.compressed = Pattern(5000);
    return f.Item();
}

// Follows the positions through the file: the header ends at 324, the first frame takes 620 bytes
// up to 944, the audio block 96 up to 1040 and the padding 100, so the second frame starts at
// 1140.
TEST(FileBuilder, Version3FileWithIndexAndFooter) {
    V3AFileBuilder file(HeaderV34{});
    AudioBlockV34 audio;
    audio.samples = Pattern(64);
    file.Frame(Frame3(1)).Audio(audio.Item()).Padding(100).Frame(Frame3(2));
    const Bytes bytes = file.Build();
    ASSERT_EQ(file.Frames().size(), 2u);
    EXPECT_EQ(file.HeaderLength(), 324u);
    EXPECT_EQ(file.Frames()[0].position, 324u);
    EXPECT_EQ(file.AudioBlocks()[0].position, 324u + 620);
    EXPECT_EQ(file.Frames()[1].position, 324u + 620 + 96 + 100);
    ASSERT_EQ(file.IndexItems().size(), 4u);
    // The footer is the last 56 bytes. After its 8-byte item header come the four index positions,
    // then the video and audio frame counts and the file length.
    const std::size_t footer = bytes.size() - 56;
    EXPECT_EQ(ReadU32(bytes, footer + 4), Code("REOB"));
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(ReadU32(bytes, footer + 8 + 4 * k), file.IndexItems()[k].position);
    }
    EXPECT_EQ(ReadU32(bytes, footer + 24), 2u);
    EXPECT_EQ(ReadU32(bytes, footer + 28), 1u);
    EXPECT_EQ(ReadU32(bytes, footer + 32), bytes.size());
    const std::uint32_t rdvs = file.IndexItems()[1].position;
    EXPECT_EQ(ReadU32(bytes, rdvs + 12), 620u);
    EXPECT_EQ(ReadU32(bytes, rdvs + 16), 0u);

    // Build can be called again on the same items, each time with another ending. Without index
    // and footer only the items remain, 1760 bytes in all.
    EXPECT_EQ(file.Build(FileEnding().Footer(FooterKind::None).NoIndex()).size(), 324u + 620 + 96 + 100 + 620);
    EXPECT_EQ(file.Build(FileEnding().Cut(10)).size(), bytes.size() - 10);
    const Bytes zero = file.Build(FileEnding().ZeroVideoSizeAt(0));
    EXPECT_EQ(ReadU32(zero, rdvs + 8), 0u);
    // The table starts at the same place as before and only its length grows, so the earlier
    // position still finds it. The first index item serves as the normal length to compare with.
    const Bytes longer = file.Build(FileEnding().ExtraVideoSizeBytes(512));
    EXPECT_EQ(ReadU32(longer, rdvs), ReadU32(longer, file.IndexItems()[0].position) + 512);
}

TEST(FileBuilder, Version5FileAlignsItemsAndEndsWithTheFooterBlock) {
    HeaderV5 header;
    // Items start at multiples of 2 to the 13th, 8192 bytes.
    header.alignmentBits = 13;
    V3AFileBuilder file(header);
    AudioBlockV5 audio;
    file.Frame(Frame5(1)).Frame(Frame5(2), 1).Audio(audio.Item()).Aux(AuxBlockItem(Pattern(9)));
    // One frame position on the first track is marked missing, and the second track's footer
    // record claims 5 frames although it holds one.
    const Bytes bytes = file.Build(FileEnding().MissingVideo(0).VideoCount(1, 5));
    for (const Placed& p : {file.Frames(0)[0], file.Frames(1)[0], file.AudioBlocks()[0], file.AuxBlocks()[0]}) {
        EXPECT_EQ(p.position % 8192, 0u);
    }
    ASSERT_EQ(file.IndexItems().size(), 4u);
    const std::uint32_t rii1 = file.IndexItems()[0].position;
    EXPECT_EQ(ReadU32(bytes, rii1 + 4), Code("RII", 1));
    EXPECT_EQ(bytes[rii1 + 64], 2u);
    // Positions are stored in units of 4096 bytes, so an item at 8192 is stored as 2.
    EXPECT_EQ(ReadU32(bytes, rii1 + 68), file.Frames(0)[0].position / 4096);
    EXPECT_EQ(ReadU32(bytes, rii1 + 72), 0xFFFFFFFFu) << "marked missing";
    EXPECT_EQ(ReadU32(bytes, file.IndexItems()[1].position + 4), Code("RII", 2));
    EXPECT_EQ(ReadU32(bytes, file.IndexItems()[2].position + 4), Code("RIA", 1));
    EXPECT_EQ(ReadU32(bytes, file.IndexItems()[3].position + 4), Code("RIX", 1));

    // The footer fills the last 4096-byte block. Its index records are 24 bytes apart from offset
    // 80: the two video tracks at 80 and 104, then audio at 128. The bytes at 76 to 78 count the
    // video, audio and auxiliary records.
    const std::size_t footer = bytes.size() - 4096;
    EXPECT_EQ(ReadU32(bytes, footer + 4), Code("REOB"));
    EXPECT_EQ(ReadU32(bytes, footer + 68), bytes.size());
    EXPECT_EQ(bytes[footer + 76], 2u);
    EXPECT_EQ(bytes[footer + 77], 1u);
    EXPECT_EQ(bytes[footer + 78], 1u);
    EXPECT_EQ(ReadU32(bytes, footer + 80 + 4) * 4096, rii1);
    EXPECT_EQ(ReadU32(bytes, footer + 80 + 12), 1u);
    EXPECT_EQ(ReadU32(bytes, footer + 104 + 12), 5u) << "the second track's count as asked";
    EXPECT_EQ(ReadU32(bytes, footer + 128 + 4) * 4096, file.IndexItems()[2].position);

    // Leaving out the audio index must also bring its record count in the footer down to 0.
    const Bytes noAudioIndex = file.Build(FileEnding().NoAudioIndex());
    EXPECT_EQ(file.IndexItems().size(), 3u);
    EXPECT_EQ(noAudioIndex[noAudioIndex.size() - 4096 + 77], 0u);
}

}  // namespace
}  // namespace v3atest
