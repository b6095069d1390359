/*
 * Checks how V3AContainer opens and reads clip files. The tests build a file in memory with
 * V3AFileBuilder, write it to a temporary folder, open it, and compare what comes back with the
 * items that went into the builder. Opened carries that shared path, so a test asserts that its
 * result is 0 before it reads through its container. Frames and blocks are asked for by numbers
 * that start at 1, and refused reads answer false or 0 bytes. Several files are damaged on purpose
 * to fix what a bad length, index entry or track byte leads to.
 */
#include "core/V3AContainer.h"

#include "ClipFiles.h"
#include "TempFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace DUROVAV {
namespace {

using namespace testsupport;
using v3atest::Bytes;
using v3atest::Pattern;
using v3atest::V3AFileBuilder;
using E = v3atest::FileEnding;

// Keeps a built file on disk together with the container that reads it. Members are destroyed in
// reverse order, so the container goes before the temporary folder. The result starts at 99, an
// answer that no test here expects, so a value that was not set cannot pass for success.
struct Opened {
    explicit Opened(const Bytes& bytes) {
        // The path is stored before the call because OpenFile takes the C string from it. The same
        // call fills info, whose largest lengths later size the read buffers.
        path = dir.Write("clip.v3a", bytes);
        result = container.OpenFile(path.c_str(), info);
    }
    // Returns a frame without its 8-byte item header, or an empty vector when the read or the info
    // call fails. The info calls report the length of the whole item, so an item of 1020 bytes
    // gives 1012 bytes here.
    Bytes Frame(std::uint32_t n, bool second = false) const {
        // Sized by the largest item, with 16 bytes to spare. The 0xEE fill makes bytes that the
        // container did not write stand out when the result is compared.
        std::vector<std::uint8_t> memory(info.largestVideoItemLength + 16, 0xEE);
        const bool ok =
            second ? container.GetVideoFrame2Data(n, memory.data()) : container.GetVideoFrameData(n, memory.data());
        std::uint64_t position = 0, length = 0;
        if (!ok || !(second ? container.GetVideoFrame2Info(n, position, length)
                            : container.GetVideoFrameInfo(n, position, length))) {
            return {};
        }
        return Bytes(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(length - 8));
    }
    // The answer of GetAudioBlockData is used as the length of the result, so a refused read,
    // which answers 0, becomes an empty vector.
    Bytes AudioData(std::uint32_t n) const {
        std::vector<std::uint8_t> memory(info.largestAudioItemLength + 16);
        const std::uint32_t got = container.GetAudioBlockData(n, memory.data());
        return Bytes(memory.begin(), memory.begin() + got);
    }

    v3atest::TempDir dir;
    std::string path;
    V3AContainer container;
    ContainerInfo info;
    std::uint32_t result = 99;
};

// Drops the length word and the identifier, 4 bytes each. The item must hold at least those 8
// bytes.
Bytes PayloadOf(const Bytes& item) { return Bytes(item.begin() + 8, item.end()); }

// The major version used here is 4, which shares the header type HeaderV34 with version 3.
TEST(V3AContainerOpen, DescribesAVersion3File) {
    v3atest::HeaderV34 h;
    h.major = 4;
    h.minor = 1;
    h.width = 4480;
    h.height = 1890;
    h.rateNumerator = 25;
    h.rateDenominator = 1;
    h.headerWord = 0x77;
    h.privateWord = 5;
    h.audioChannels = 2;
    h.clipName = "A002_C010";
    h.clipUuid[0] = 0x42;
    V3AFileBuilder file(h);
    file.Frame(V3FrameItem(1, 1000)).Audio(V3AudioItem(1, 4000)).Frame(V3FrameItem(2, 600)).Audio(V3AudioItem(2, 800));
    Opened o(file.Build());
    ASSERT_EQ(o.result, 0u);
    const ContainerInfo& i = o.info;
    EXPECT_EQ(i.majorVersion, 4u);
    EXPECT_EQ(i.minorVersion, 1u);
    EXPECT_EQ(i.cameraType, 0x5231u);
    EXPECT_EQ(i.imageWidth, 4480u);
    EXPECT_EQ(i.imageHeight, 1890u);
    EXPECT_EQ(i.frameRateNumerator, 25u);
    EXPECT_EQ(i.frameRateDenominator, 1u);
    EXPECT_EQ(i.headerWord, 0x77u);
    EXPECT_EQ(i.audioChannelCount, 2u);
    EXPECT_EQ(i.videoFrameCount, 2u);
    EXPECT_EQ(i.audioBlockCount, 2u);
    EXPECT_EQ(i.auxBlockCount, 0u);
    // Two channels of 4 bytes make 8 bytes per sample frame, so 4800 bytes give 600.
    EXPECT_EQ(i.audioSampleCount, (4000u + 800u) / 8u);
    EXPECT_STREQ(i.clipName, "A002_C010");
    EXPECT_EQ(i.clipUUID[0], 0x42u);
    EXPECT_EQ(i.privateWord, 5u);
    EXPECT_STREQ(i.text, "");
    // Counted as a whole item: 8 bytes of item header, 12 bytes of frame fields and 1000 bytes of
    // data make 1020. The first frame sets it, not the shorter last one.
    EXPECT_EQ(i.largestVideoItemLength, 8u + 12 + 1000);
    EXPECT_EQ(i.largestAudioItemLength, 32u + 4000);
    // No build number is put into this file, and that is reported as all ones. The version 5 test
    // below supplies one through metadata item 0x65.
    EXPECT_EQ(i.firmwareBuild, 0xFFFFFFFFu);
    EXPECT_EQ(o.container.GetContainerType(), 0u);
    EXPECT_EQ(o.Frame(1), PayloadOf(V3FrameItem(1, 1000)));
    EXPECT_EQ(o.Frame(2), PayloadOf(V3FrameItem(2, 600)));
    EXPECT_EQ(o.AudioData(1), Pattern(4000, 1));
    EXPECT_EQ(o.AudioData(2), Pattern(800, 2));
}

TEST(V3AContainerOpen, DescribesAVersion5File) {
    v3atest::HeaderV5 h = TwoTrackHeader();
    h.minor = 10;
    h.cameraType = 6;
    h.privateWord = 3;
    h.tracks[0].width = 8192;
    h.tracks[0].height = 4320;
    h.tracks[0].rateNumerator = 24000;
    h.tracks[0].rateDenominator = 1001;
    // The first field of the record decides the channel count: 0x1111 gives 4 channels here, while
    // 0x11 and 0x1 give 2 and 1 in later tests, apart from the builds in
    // ChannelRuleOfListedBuilds.
    h.audio = {v3atest::AudioRecord{0x1111, 0xA0}};
    h.aux = {v3atest::AuxRecord{1, 0x5151}};
    h.metadata.Text(0x56, "B001_C001").U32(0x65, 50123);
    V3AFileBuilder file(h);
    // One frame per track: the second argument of V5FrameItem is the track number in the item, 1
    // or 2, and the last argument of Frame names the track's index slot, 0 or 1.
    file.Frame(V5FrameItem(1, 1), 0).Frame(V5FrameItem(2, 2), 1).Audio(V5AudioItem(3, 1024));
    file.Aux(v3atest::AuxBlockItem(Pattern(200, 4)));
    Opened o(file.Build());
    ASSERT_EQ(o.result, 0u);
    const ContainerInfo& i = o.info;
    EXPECT_EQ(i.majorVersion, 5u);
    EXPECT_EQ(i.minorVersion, 10u);
    EXPECT_EQ(i.cameraType, 6u);
    EXPECT_EQ(i.imageWidth, 8192u);
    EXPECT_EQ(i.frameRateNumerator, 24000u);
    EXPECT_EQ(i.frameRateDenominator, 1001u);
    EXPECT_EQ(i.headerWord, 0u);
    EXPECT_EQ(i.audioChannelCount, 4u);
    EXPECT_EQ(i.audioSampleCount, 1024u / 16);
    // Two frame items are in the file, but the count covers the main track alone. The frame of the
    // other track is read under the same number through GetVideoFrame2Data.
    EXPECT_EQ(i.videoFrameCount, 1u);
    EXPECT_EQ(i.auxBlockCount, 1u);
    EXPECT_EQ(i.hdrxPairFlag, 1u);
    EXPECT_EQ(i.kind2TrackFlag, 0u);
    EXPECT_EQ(i.audioByteOrderFlag, 1u);
    EXPECT_EQ(i.auxStreamWord, 0x5151u);
    EXPECT_EQ(i.firmwareBuild, 50123u);
    EXPECT_EQ(i.privateWord, 3u);
    EXPECT_STREQ(i.clipName, "B001_C001");
    EXPECT_EQ(o.Frame(1), PayloadOf(V5FrameItem(1, 1)));
    EXPECT_EQ(o.Frame(1, true), PayloadOf(V5FrameItem(2, 2)));
    std::vector<std::uint8_t> aux(i.largestAuxItemLength);
    EXPECT_EQ(o.container.GetAuxBlockData(1, aux.data()), 200u);
    EXPECT_EQ(0, std::memcmp(aux.data(), Pattern(200, 4).data(), 200));
    EXPECT_EQ(o.container.GetAuxBlockData(2, aux.data()), 0u);
    EXPECT_EQ(o.AudioData(1), Pattern(1024, 3));
    std::uint64_t position = 0, length = 0;
    ASSERT_TRUE(o.container.GetAudioBlockInfo(1, position, length));
    // Position and length cover the audio data and leave out the 128 bytes in front of it. The
    // video info calls differ: their length includes the item header.
    EXPECT_EQ(position, file.AudioBlocks()[0].position + 128u);
    EXPECT_EQ(length, 1024u);
}

// A failed open must close the file that was open before, leave the caller's description alone and
// give a code: 2 for a missing file, 3 for content that cannot be read as a clip. A null path is
// the exception, refused with 1 before the open file is affected.
TEST(V3AContainerOpen, FailuresLeaveNothingOpen) {
    v3atest::TempDir dir;
    const std::string good = dir.Write("good.v3a", [] {
        V3AFileBuilder f(v3atest::HeaderV34{});
        f.Frame(V3FrameItem(1));
        return f.Build();
    }());
    struct Case {
        const char* name;
        std::string path;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"missing file", dir.File("missing.v3a"), 2},
        {"not a V3A file", dir.Write("text.v3a", Bytes(1000, 'x')), 3},
        {"header only, cut", dir.Write("cut.v3a", v3atest::CutShort(v3atest::HeaderV34().Item(), 100)), 3},
        {"bad track byte",
         dir.Write("track.v3a",
                   [] {
                       V3AFileBuilder f(v3atest::HeaderV5{});
                       // Track number 7 sits between two valid frames. The open fails as a whole
                       // with 3 instead of skipping the frame. There is no footer, so the frames
                       // have to be found by scanning the items.
                       f.Frame(V5FrameItem(1, 1)).Frame(V5FrameItem(2, 7)).Frame(V5FrameItem(3, 1));
                       return f.Build(E().Footer(v3atest::FooterKind::None));
                   }()),
         3},
        {"a folder", dir.Path().string(), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3AContainer container;
        ContainerInfo info;
        // Opening a good file first gives the failing call something to close; on a fresh
        // container the checks below would pass without proving it.
        ASSERT_EQ(container.OpenFile(good.c_str(), info), 0u);
        ContainerInfo untouched;
        untouched.videoFrameCount = 1234;
        EXPECT_EQ(container.OpenFile(c.path.c_str(), untouched), c.expected);
        EXPECT_EQ(untouched.videoFrameCount, 1234u) << "the description is written only on success";
        std::vector<std::uint8_t> memory(4096);
        EXPECT_FALSE(container.GetVideoFrameData(1, memory.data())) << "the earlier file is closed";
        std::uint64_t position = 0, length = 0;
        EXPECT_FALSE(container.GetVideoFrameInfo(1, position, length));
        // Nothing is kept to reopen after a failed open. After CloseHandle the same call answers
        // true, as the last test shows.
        EXPECT_FALSE(container.ReopenHandle());
    }
    V3AContainer container;
    ContainerInfo info;
    ASSERT_EQ(container.OpenFile(good.c_str(), info), 0u);
    EXPECT_EQ(container.OpenFile(nullptr, info), 1u);
    std::vector<std::uint8_t> memory(4096);
    EXPECT_TRUE(container.GetVideoFrameData(1, memory.data())) << "a null path does not close the earlier file";
}

// The file holds one frame and one audio block, so 1 is the valid number for both, and 0 and 2 are
// the nearest wrong ones on either side.
TEST(V3AContainerRead, NumbersOutsideTheFileAreRefused) {
    V3AFileBuilder file(v3atest::HeaderV34{});
    file.Frame(V3FrameItem(1)).Audio(V3AudioItem(1, 64));
    Opened o(file.Build());
    ASSERT_EQ(o.result, 0u);
    std::vector<std::uint8_t> memory(4096, 0xEE);
    EXPECT_FALSE(o.container.GetVideoFrameData(0, memory.data()));
    EXPECT_EQ(memory[0], 0xEE) << "the memory is not touched";
    EXPECT_FALSE(o.container.GetVideoFrameData(2, memory.data()));
    // A valid number with a null buffer is refused as well.
    EXPECT_FALSE(o.container.GetVideoFrameData(1, nullptr));
    EXPECT_EQ(memory[0], 0xEE);
    EXPECT_EQ(o.container.GetAudioBlock(0, memory.data()), 0u);
    EXPECT_EQ(o.container.GetAudioBlock(2, memory.data()), 0u);
    EXPECT_EQ(o.container.GetAudioBlockData(1, nullptr), 0u);
    EXPECT_EQ(o.container.GetAudioBlockDataOffset(2, 0, 10, memory.data()), 0u);
    EXPECT_EQ(o.container.GetAuxBlockData(1, memory.data()), 0u);
    std::uint64_t position = 0, length = 0;
    EXPECT_FALSE(o.container.GetAudioBlockInfo(0, position, length));
    EXPECT_FALSE(o.container.GetAudioBlockInfo(2, position, length));
    EXPECT_FALSE(o.container.GetVideoFrame2Data(1, memory.data())) << "one track";
    // GetAudioBlock answers 96 here, where GetAudioBlockData would answer 64, because the 32 bytes
    // before the samples are counted in.
    EXPECT_EQ(o.container.GetAudioBlock(1, memory.data()), 32u + 64)
        << "the whole payload, answered as the item length";
    // Number 1 was valid a moment ago; after CloseFile it is refused like the wrong ones.
    o.container.CloseFile();
    EXPECT_FALSE(o.container.GetVideoFrameData(1, memory.data()));
    EXPECT_EQ(o.container.GetAudioBlock(1, memory.data()), 0u);
}

// Sample data starts 32 bytes into a version 3 block and 36 bytes into a version 4 block. The rows
// fix which offset is used, how long block 1 then is, and how the total is formed.
TEST(V3AContainerRead, AudioDataOffsetsAndLengths) {
    struct Case {
        const char* name;
        std::vector<std::size_t> blocks;  // data bytes
        std::uint8_t firstVersion;        // block version of block 1; the others have the last one's
        std::uint8_t otherVersion;
        std::uint32_t expectedOffset;
        std::uint32_t expectedFirstLength;
        // The summed data lengths divided by 8, rounded down. In the mixed row, block 1 is an item
        // of 832 bytes read from offset 36, which leaves 796; 796 + 800 + 400 = 1996, and 1996 / 8
        // gives 249.
        std::uint64_t expectedSamples;  // 2 channels
    };
    const std::vector<Case> cases = {
        {"one block of 4000 bytes", {4000}, 3, 3, 32, 4000, 500},
        {"version 4 blocks", {800, 800, 400}, 4, 4, 36, 800, 250},
        {"version 3 blocks", {800, 808, 400}, 3, 3, 32, 800, 251},
        // The last block decides the offset for every block: block 1 then loses what lies before it.
        {"version 3 block before version 4 blocks", {800, 800, 400}, 3, 4, 36, 796, 249},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v3atest::HeaderV34 h;
        h.audioChannels = 2;
        V3AFileBuilder file(h);
        file.Frame(V3FrameItem(1));
        std::vector<Bytes> items;
        for (std::size_t k = 0; k < c.blocks.size(); ++k) {
            // The block index is the seed, so the blocks hold different patterns and a read from
            // the wrong block would show.
            items.push_back(
                V3AudioItem(static_cast<std::uint8_t>(k), c.blocks[k], k == 0 ? c.firstVersion : c.otherVersion));
            file.Audio(items.back());
        }
        Opened o(file.Build());
        ASSERT_EQ(o.result, 0u);
        EXPECT_EQ(o.info.audioSampleCount, c.expectedSamples);
        std::uint64_t position = 0, length = 0;
        ASSERT_TRUE(o.container.GetAudioBlockInfo(1, position, length));
        EXPECT_EQ(position, file.AudioBlocks()[0].position + c.expectedOffset);
        EXPECT_EQ(length, c.expectedFirstLength);
        for (std::uint32_t n = 1; n <= c.blocks.size(); ++n) {
            const Bytes data = o.AudioData(n);
            const Bytes& item = items[n - 1];
            // Asserted first so that the comparison below cannot run past the end of the source
            // item.
            ASSERT_LE(data.size() + c.expectedOffset, item.size()) << n;
            EXPECT_EQ(0, std::memcmp(data.data(), item.data() + c.expectedOffset, data.size())) << n;
        }
    }
}

// Lengths stored inside a block may be wrong, so the size of the item has the last word. The false
// claim is in the first and the last block, with an honest one between them.
TEST(V3AContainerRead, AudioLengthsFromTheFileAreClampedToTheItem) {
    v3atest::HeaderV34 h;
    h.audioChannels = 1;
    v3atest::AudioBlockV34 claimsTooMuch;
    // 0x40000000 × 4 is 2^32, which also overflows a 32-bit byte count to 0, so the clamp has to
    // hold up against the wrapped value too.
    claimsTooMuch.thirdWord = 0x40000000;  // × 4 bytes, far past the item
    claimsTooMuch.samples = Pattern(64);
    V3AFileBuilder file(h);
    file.Frame(V3FrameItem(1)).Audio(claimsTooMuch.Item()).Audio(V3AudioItem(1, 64)).Audio(claimsTooMuch.Item());
    Opened o(file.Build());
    ASSERT_EQ(o.result, 0u);
    EXPECT_EQ(o.info.audioSampleCount, 3u * 64 / 4);
    EXPECT_EQ(o.AudioData(1).size(), 64u);
    EXPECT_EQ(o.AudioData(3).size(), 64u);
    std::uint64_t position = 0, length = 0;
    ASSERT_TRUE(o.container.GetAudioBlockInfo(3, position, length));
    EXPECT_EQ(length, 64u);

    // Version 5: blocks shorter than their 128-byte header hold no data.
    v3atest::HeaderV5 h5;
    h5.audio = {v3atest::AudioRecord{0x1, 0}};
    V3AFileBuilder file5(h5);
    // The second block is shorter than its header. Subtracting 128 from its length in unsigned
    // arithmetic would wrap to a huge number, so it has to come out as 0. The block is still
    // counted, but adds no samples.
    file5.Frame(V5FrameItem(1)).Audio(V5AudioItem(1, 256)).Audio(v3atest::Item(v3atest::Code("DOZA"), Bytes(40)));
    Opened o5(file5.Build());
    ASSERT_EQ(o5.result, 0u);
    EXPECT_EQ(o5.info.audioBlockCount, 2u);
    EXPECT_EQ(o5.info.audioSampleCount, 256u / 4);
    EXPECT_EQ(o5.AudioData(2).size(), 0u);
    ASSERT_TRUE(o5.container.GetAudioBlockInfo(2, position, length));
    EXPECT_EQ(length, 0u);
}

TEST(V3AContainerRead, AudioReadsPastTheFileAnswerZero) {
    v3atest::HeaderV34 h;
    h.audioChannels = 1;
    V3AFileBuilder file(h);
    file.Frame(V3FrameItem(1)).Audio(V3AudioItem(1, 64)).Audio(V3AudioItem(2, 64)).Audio(V3AudioItem(3, 64));
    Bytes bytes = file.Build();
    // Move the middle block's index entry so that its item would end past the end of the file.
    const std::uint32_t rdao = file.IndexItems()[2].position;
    // The index items follow in the order RDVO, RDVS, RDAO, RDAS, so entry 2 is the audio
    // positions. Past its 8-byte item header, the second block's word is 4 bytes further on. The
    // block is 96 bytes long and now starts 50 bytes before the end, so it would run 46 bytes past
    // it.
    bytes = v3atest::WithU32(bytes, rdao + 8 + 4, static_cast<std::uint32_t>(bytes.size() - 50));
    Opened o(bytes);
    ASSERT_EQ(o.result, 0u);
    EXPECT_EQ(o.AudioData(1).size(), 64u);
    EXPECT_EQ(o.AudioData(2).size(), 0u);
    std::vector<std::uint8_t> memory(4096);
    EXPECT_EQ(o.container.GetAudioBlock(2, memory.data()), 0u);
    EXPECT_EQ(o.container.GetAudioBlockDataOffset(2, 0, 64, memory.data()), 0u);
    // The bad entry costs its own block and no other: the file opens, and blocks 1 and 3 read
    // normally.
    EXPECT_EQ(o.AudioData(3).size(), 64u);
}

TEST(V3AContainerRead, PartialAudioReads) {
    v3atest::HeaderV34 h;
    h.audioChannels = 2;
    V3AFileBuilder file(h);
    file.Frame(V3FrameItem(1)).Audio(V3AudioItem(9, 400));
    Opened o(file.Build());
    ASSERT_EQ(o.result, 0u);
    std::vector<std::uint8_t> memory(100);
    EXPECT_EQ(o.container.GetAudioBlockDataOffset(1, 40, 100, memory.data()), 100u);
    EXPECT_EQ(0, std::memcmp(memory.data(), Pattern(400, 9).data() + 40, 100));
    // Offsets count from the start of the sample data. A read that starts inside the block is cut
    // at its end, 400 - 350 = 50, and one that starts exactly at the end gives 0.
    EXPECT_EQ(o.container.GetAudioBlockDataOffset(1, 350, 100, memory.data()), 50u);
    EXPECT_EQ(o.container.GetAudioBlockDataOffset(1, 400, 100, memory.data()), 0u);
}

// With some firmware builds the channel count in the header gives way to one judged from the
// amount of audio. The first two rows share a build and differ in block size alone, so the switch
// from 2 to 4 channels lies between them; the last row has the larger blocks but a build outside
// the rule.
TEST(V3AContainerRead, ChannelRuleOfListedBuilds) {
    struct Case {
        std::uint32_t build;
        std::size_t blockBytes;  // per block, 2 blocks, 8 bytes per sample frame
        std::uint32_t channels;
        // Two blocks of 380380 × 4 bytes hold 3043040 bytes. At 2 channels that is 380380 sample
        // frames, at 4 channels 190190, so a changed channel count changes the length as well.
        std::uint64_t samples;
    };
    const std::vector<Case> cases = {
        {40980, 380000 * 4, 2, 380000},
        {40980, 380380 * 4, 4, 190190},
        {41115, 380380 * 4, 4, 190190},
        {50000, 380380 * 4, 2, 380380},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.build << " " << c.blockBytes);
        v3atest::HeaderV5 h;
        h.tracks[0].rateNumerator = 24000;
        h.tracks[0].rateDenominator = 1001;
        h.audio = {v3atest::AudioRecord{0x11, 0}};
        h.metadata.U32(0x65, c.build);
        V3AFileBuilder file(h);
        for (int k = 0; k < 100; ++k) {
            file.Frame(V5FrameItem(static_cast<std::uint8_t>(k), 1, 10));
        }
        file.Audio(V5AudioItem(1, c.blockBytes)).Audio(V5AudioItem(2, c.blockBytes));
        Opened o(file.Build());
        ASSERT_EQ(o.result, 0u);
        EXPECT_EQ(o.info.videoFrameCount, 100u);
        EXPECT_EQ(o.info.audioChannelCount, c.channels);
        EXPECT_EQ(o.info.audioSampleCount, c.samples);
    }
}

TEST(V3AContainerRead, ReduceAudioTrackLength) {
    // Three blocks of 100, 200 and 50 samples (1 channel, 4 bytes each).
    struct Case {
        const char* name;
        // Samples to cut from the end of the track, across block borders. Cutting 51 drops the 50
        // of block 3 and one of block 2, which leaves 199 × 4 = 796 bytes there. Cutting all 350
        // still leaves one sample of 4 bytes in block 1, and 351 is refused without a change.
        std::uint64_t excess;
        bool answer;
        std::uint32_t blocks;
        std::uint64_t samples;
        std::uint32_t lastLength;
    };
    const std::vector<Case> cases = {
        {"the last block's samples", 50, true, 2, 300, 800}, {"one more", 51, true, 2, 299, 796},
        {"into the first block", 340, true, 1, 10, 40},      {"all", 350, true, 1, 1, 4},
        {"more than there is", 351, false, 3, 350, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v3atest::HeaderV34 h;
        h.audioChannels = 1;
        V3AFileBuilder file(h);
        file.Frame(V3FrameItem(1)).Audio(V3AudioItem(1, 400)).Audio(V3AudioItem(2, 800)).Audio(V3AudioItem(3, 200));
        Opened o(file.Build());
        ASSERT_EQ(o.result, 0u);
        ASSERT_EQ(o.info.audioSampleCount, 350u);
        // Passed by reference: it receives the new block count on success and keeps its 3 when the
        // call is refused.
        std::uint32_t callerCount = 3;
        EXPECT_EQ(o.container.ReduceAudioTrackLength(c.excess, callerCount), c.answer);
        EXPECT_EQ(callerCount, c.blocks);
        std::uint64_t position = 0, length = 0;
        ASSERT_TRUE(o.container.GetAudioBlockInfo(c.blocks, position, length));
        EXPECT_EQ(length, c.lastLength);
        // Blocks that were cut off can no longer be asked for, and the last one left is shortened
        // for reads as well as in its info.
        EXPECT_FALSE(o.container.GetAudioBlockInfo(c.blocks + 1, position, length));
        EXPECT_EQ(o.AudioData(c.blocks).size(), c.lastLength);
    }
}

// CloseHandle gives up the file handle but not the parsed description. The next read opens the
// file again by itself, and ReopenHandle does so on request.
TEST(V3AContainerRead, HandleClosedBetweenReads) {
    V3AFileBuilder file(v3atest::HeaderV34{});
    file.Frame(V3FrameItem(1)).Frame(V3FrameItem(2)).Audio(V3AudioItem(1, 64));
    Opened o(file.Build());
    ASSERT_EQ(o.result, 0u);
    EXPECT_EQ(o.Frame(1), PayloadOf(V3FrameItem(1)));
    o.container.CloseHandle();
    EXPECT_EQ(o.Frame(2), PayloadOf(V3FrameItem(2)));
    o.container.CloseHandle();
    EXPECT_TRUE(o.container.ReopenHandle());
    EXPECT_EQ(o.Frame(1), PayloadOf(V3FrameItem(1)));
}

}  // namespace
}  // namespace DUROVAV
