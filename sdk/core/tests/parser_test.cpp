/*
 * Tests the parser on clip files assembled in memory. A builder lays out header, frames, audio and
 * index, a `FileEnding` says how the end of the file is altered, and `Parsed` writes the bytes to
 * disk and parses them. The tests then compare the metadata records, the index stores and the
 * payloads read back with the items that went in. Files with a sound index go through it, while
 * other files are scanned item by item, and the two routes can give different counts for the same
 * items.
 */
#include "core/Buffer.h"
#include "core/DozFileParser.h"
#include "core/File.h"
#include "core/IndexStore.h"
#include "core/MetadataStore.h"

#include "ClipFiles.h"
#include "TempFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace DUROVAV {
namespace {

using namespace testsupport;
using v3atest::Bytes;
using v3atest::Code;
using v3atest::FileEnding;
using v3atest::FooterKind;
using v3atest::V3AFileBuilder;
using E = v3atest::FileEnding;

// A file on disk with its parser, records and stores.
struct Parsed {
    // The parser is given the open file and the addresses of the records and stores, so these are
    // ready before it is made. The result of the parse is kept rather than asserted, which lets a
    // test expect a refusal.
    explicit Parsed(const Bytes& bytes) {
        path = dir.Write("clip.v3a", bytes);
        file.OpenFileForRead(path.c_str());
        parser = std::make_unique<DozFileParser>(file, ParserModeNormal, &main, &mainStore, &second, &secondStore);
        parsed = parser->Parse();
    }
    // The payload of main-track frame i as read, or nothing.
    Bytes Frame(std::uint32_t i, bool secondTrack = false) {
        // Room for 65536 bytes. A frame that does not fit the window is refused, and here that
        // would look like a missing frame.
        Buffer b(1 << 16);
        const bool ok = secondTrack ? parser->GetVideoFrame2FromFile(&b, i) : parser->GetVideoFrameFromFile(&b, i);
        if (!ok) {
            return {};
        }
        // The stored size counts the 8 bytes at the head of the item, but the buffer starts at the
        // payload, so the payload ends at size - 8. A missing frame has size -1, which is why a
        // failed read must return before this point.
        const std::int32_t size = (secondTrack ? secondStore : mainStore).GetVideoSize(i);
        return Bytes(b.GetDataPointer(), b.GetDataPointer() + size - 8);
    }

    // Members are destroyed in reverse order: the parser goes first, then the stores and records
    // it was given, then the file, and the directory holding that file last. Keep this order when
    // adding members.
    v3atest::TempDir dir;
    std::string path;
    File file;
    MetadataStore main, second;
    IndexStore mainStore, secondStore;
    std::unique_ptr<DozFileParser> parser;
    bool parsed = false;
};

// Drops the same 8 head bytes that the parser leaves out. The item must be at least 8 bytes long.
Bytes PayloadOf(const Bytes& item) { return Bytes(item.begin() + 8, item.end()); }

TEST(DozFileParser, ReadsAVersion3FileThroughItsIndex) {
    v3atest::HeaderV34 header;
    header.headerWord = 0xABCD;
    header.privateWord = 2;
    header.audioChannels = 2;
    header.clipUuid[3] = 9;
    V3AFileBuilder file(header);
    // Frames and audio are numbered separately, so the third item, with seed 3, is frame 1.
    file.Frame(V3FrameItem(1)).Audio(V3AudioItem(2, 400)).Frame(V3FrameItem(3, 700)).Audio(V3AudioItem(4, 800));
    Parsed p(file.Build());
    ASSERT_TRUE(p.parsed);
    EXPECT_EQ(p.main.priv.codec, Code("DOZ1"));
    EXPECT_EQ(p.main.priv.fileVersion, 0x300u);
    EXPECT_EQ(p.main.camera.cameraType, 0x5231u);
    EXPECT_EQ(p.main.clipSettings.headerWord, 0xABCDu);
    EXPECT_EQ(p.main.priv.privateWord, 2u);
    EXPECT_EQ(p.main.priv.audioChannelCount, 2u);
    EXPECT_EQ(p.main.clipSettings.clipUUID[3], 9u);
    // Name, frame rate and image width are not set above, so these values come from the defaults
    // of the header builder.
    EXPECT_STREQ(p.main.clipSettings.clipName, "A001_C001");
    EXPECT_EQ(p.main.clipSettings.frameRate, 24.0f);
    EXPECT_EQ(p.main.clipSettings.videoFrameCount, 2u);
    EXPECT_EQ(p.main.clipSettings.audioBlockCount, 2u);
    EXPECT_EQ(p.second.clipSettings.imageWidth, 4096u) << "the header reaches both records";
    EXPECT_EQ(p.mainStore.GetVideoOffset(1), file.Frames()[1].position);
    EXPECT_EQ(p.Frame(0), PayloadOf(V3FrameItem(1)));
    EXPECT_EQ(p.Frame(1), PayloadOf(V3FrameItem(3, 700)));
    // Two frames were written, so index 2 is the first one past the end.
    EXPECT_TRUE(p.Frame(2).empty());
    EXPECT_FALSE(p.parser->HasSecondTrack());
    Buffer b(4096);
    EXPECT_FALSE(p.parser->GetVideoFrame2FromFile(&b, 0));
    EXPECT_FALSE(p.parser->GetVideoFrameFromFile(nullptr, 0));
    // The same frame 0 was read above through a larger buffer, so the window size alone causes
    // this refusal.
    Buffer small(100);
    EXPECT_FALSE(p.parser->GetVideoFrameFromFile(&small, 0)) << "window too small";
}

TEST(DozFileParser, DamagedFilesFallBackToTheScan) {
    struct Case {
        const char* name;
        FileEnding ending;
        bool withTrailingAudio;  // an audio block after the last frame
        // Expected counts after parsing, which may be lower than the number of items written.
        std::uint32_t frames;
        std::uint32_t audio;
    };
    // With footer and index gone, a frame that ends the file is not counted even when whole:
    // frames 1, 3 and 4 give 2. Cutting 300 bytes off the same layout gives 2 as well. Where the
    // index is used, the lower count wins: a footer count of 7 over 3 indexed frames gives 3, and
    // a count of 0 gives 0. A zero at entry 1 of the size table ends the list there, leaving 1
    // frame.
    const std::vector<Case> cases = {
        {"intact", {}, true, 3, 2},
        {"no footer", E().Footer(FooterKind::None), true, 3, 2},
        {"no footer or index, last item a frame", E().Footer(FooterKind::None).NoIndex(), false, 2, 1},
        {"footer cut off", E().Cut(20), true, 3, 2},
        {"last frame cut off", E().Footer(FooterKind::None).NoIndex().Cut(300), false, 2, 1},
        {"index tables of different lengths", E().ExtraVideoSizeBytes(512), true, 3, 2},
        {"no index", E().NoIndex(), true, 3, 2},
        {"zero entry in the size table", E().ZeroVideoSizeAt(1), true, 1, 2},
        {"footer counts more frames than indexed", E().VideoCount(0, 7), true, 3, 2},
        {"footer with nothing in it", E().VideoCount(0, 0).AudioCount(0), true, 0, 0},
        // Without frames the index is not read, so the footer's audio count finds nothing.
        {"footer counts audio blocks but no frames", E().VideoCount(0, 0).AudioCount(0xFFFFFFF0), true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3AFileBuilder file(v3atest::HeaderV34{});
        file.Frame(V3FrameItem(1)).Audio(V3AudioItem(2, 64)).Frame(V3FrameItem(3)).Frame(V3FrameItem(4));
        if (c.withTrailingAudio) {
            file.Audio(V3AudioItem(5, 64));
        }
        Parsed p(file.Build(c.ending));
        ASSERT_TRUE(p.parsed);
        EXPECT_EQ(p.main.clipSettings.videoFrameCount, c.frames);
        EXPECT_EQ(p.main.clipSettings.audioBlockCount, c.audio);
        for (std::uint32_t i = 0; i < c.frames; ++i) {
            // Seed 2 went to an audio block, so frames 0, 1 and 2 carry seeds 1, 3 and 4.
            EXPECT_EQ(p.Frame(i), PayloadOf(V3FrameItem(i == 0 ? 1 : static_cast<std::uint8_t>(i + 2)))) << i;
        }
        // The index just past the count must fail even if the file holds more frames, as with the
        // zero size entry, where frame 1 is on disk but not listed.
        EXPECT_TRUE(p.Frame(c.frames).empty());
    }
}

TEST(DozFileParser, Version5FilesAndTheirIndex) {
    v3atest::HeaderV5 header;
    // 13 bits means frames start at multiples of 2^13 = 8192, which the position check below
    // relies on.
    header.alignmentBits = 13;
    header.audio = {v3atest::AudioRecord{0x11, 0}};
    V3AFileBuilder file(header);
    file.Frame(V5FrameItem(1))
        .Audio(V5AudioItem(2, 1000))
        .Frame(V5FrameItem(3))
        .Aux(v3atest::AuxBlockItem(v3atest::Pattern(50)));
    struct Case {
        const char* name;
        FileEnding ending;
        std::uint32_t audio;
        std::uint32_t aux;
    };
    // Losing the audio index does not start a scan: audio drops to 0 while aux stays at 1. A scan
    // would give the opposite, as the last case shows.
    const std::vector<Case> cases = {
        {"indexed", {}, 1, 1},
        {"no audio index", E().NoAudioIndex(), 0, 1},
        {"no footer: the scan finds frames and audio", E().Footer(FooterKind::None), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p(file.Build(c.ending));
        ASSERT_TRUE(p.parsed);
        EXPECT_EQ(p.main.priv.fileVersion, 0x500u);
        EXPECT_EQ(p.main.priv.alignmentBits, 13u);
        EXPECT_EQ(p.main.clipSettings.videoFrameCount, 2u);
        EXPECT_EQ(p.main.clipSettings.audioBlockCount, c.audio);
        EXPECT_EQ(p.main.clipSettings.auxBlockCount, c.aux);
        EXPECT_EQ(file.Frames()[1].position % 8192, 0u);
        EXPECT_EQ(p.Frame(1), PayloadOf(V5FrameItem(3)));
        Buffer b(4096);
        // The answer is the number of payload bytes, 50 here, or 0 when there is no such block.
        EXPECT_EQ(p.parser->GetAuxBlockFromFile(&b, 0), c.aux == 0 ? 0u : 50u);
        if (c.aux != 0) {
            EXPECT_EQ(0, std::memcmp(b.GetDataPointer(), v3atest::Pattern(50).data(), 50));
        }
    }
}

TEST(DozFileParser, NothingOfARefusedIndexStaysBehind) {
    // The video index loads; the audio index claims an item longer than the file, so the file is scanned.
    v3atest::HeaderV5 header;
    header.audio = {v3atest::AudioRecord{0x11, 0}};
    V3AFileBuilder file(header);
    file.Frame(V5FrameItem(1)).Audio(V5AudioItem(2, 100)).Aux(v3atest::AuxBlockItem(v3atest::Pattern(10)));
    file.Frame(V5FrameItem(3)).Audio(V5AudioItem(4, 100));
    Bytes bytes = file.Build();
    // Guards the access to element 1 below. The code word checked next confirms that this element
    // is the audio index before it is patched.
    ASSERT_EQ(file.IndexItems().size(), 3u);
    const std::uint32_t ria = file.IndexItems()[1].position;
    ASSERT_EQ(v3atest::ReadU32(bytes, ria + 4), Code("RIA", 1));
    // Overwrites a value 76 bytes into the audio index item with 2147483632, far more than the
    // file holds.
    bytes = v3atest::WithU32(bytes, ria + 8 + 60 + 8, 0x7FFFFFF0);
    Parsed p(bytes);
    ASSERT_TRUE(p.parsed);
    // Two and not four: frames already taken from the video index must be dropped before the scan
    // adds its own.
    EXPECT_EQ(p.main.clipSettings.videoFrameCount, 2u);
    EXPECT_EQ(p.main.clipSettings.audioBlockCount, 2u);
    EXPECT_EQ(p.main.clipSettings.auxBlockCount, 0u) << "the scan finds no auxiliary blocks";
    // A maximum left over from the patched index would be far larger than the longest real block.
    EXPECT_EQ(p.mainStore.GetMaximumAudioSize(), file.AudioBlocks()[0].length);
    EXPECT_EQ(p.mainStore.GetAuxCount(), 0u);
    EXPECT_LT(p.mainStore.GetMaximumVideoSize(), bytes.size());
}

// A missing version 5 frame keeps its place: the count stays 3, its size reads -1, and frame 2 is
// still found under its own number. In the version 3 test above, a zero size ends the list
// instead.
TEST(DozFileParser, MissingVersion5FramesAreNotRead) {
    V3AFileBuilder file(v3atest::HeaderV5{});
    file.Frame(V5FrameItem(1)).Frame(V5FrameItem(2)).Frame(V5FrameItem(3));
    Parsed p(file.Build(E().MissingVideo(1)));
    ASSERT_TRUE(p.parsed);
    EXPECT_EQ(p.main.clipSettings.videoFrameCount, 3u);
    EXPECT_EQ(p.mainStore.GetVideoSize(1), -1);
    EXPECT_FALSE(p.Frame(0).empty());
    EXPECT_TRUE(p.Frame(1).empty());
    EXPECT_FALSE(p.Frame(2).empty());
}

TEST(DozFileParser, TwoTrackFiles) {
    struct Case {
        const char* name;
        std::uint8_t secondFlags;
        FileEnding ending;
        int extraFirstTrack;  // frames of track 1 beyond track 2's
        // Both records get the count of the shorter track: 4 frames against 3 gives 3, and footer
        // counts of 3 and 2 give 2.
        std::uint32_t expectedFrames;
        bool mainIsSecondTrack;
    };
    // Flags 0x13 differ from 0x03 in bit 0x10, and with that bit set the second track is read as
    // the main one.
    const std::vector<Case> cases = {
        {"indexed", 0x03, {}, 0, 3, false},
        {"main track marked on the second record", 0x13, {}, 0, 3, true},
        {"footer count one less on the second track", 0x03, E().VideoCount(1, 2), 0, 2, false},
        {"scan, one frame more on track 1", 0x03, E().Footer(FooterKind::None), 1, 3, false},
        {"scan with the main track second", 0x13, E().Footer(FooterKind::None), 0, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3AFileBuilder file(TwoTrackHeader(c.secondFlags));
        for (std::uint8_t i = 0; i < 3; ++i) {
            // Seeds 10 to 12 belong to track 1 and 20 to 22 to track 2, so a payload shows which
            // track it came from.
            file.Frame(V5FrameItem(10 + i, 1), 0).Frame(V5FrameItem(20 + i, 2), 1);
        }
        for (int i = 0; i < c.extraFirstTrack; ++i) {
            file.Frame(V5FrameItem(30, 1), 0);
        }
        file.Audio(V5AudioItem(1, 64));  // the last item is not a frame
        Parsed p(file.Build(c.ending));
        ASSERT_TRUE(p.parsed);
        EXPECT_TRUE(p.parser->HasSecondTrack());
        EXPECT_EQ(p.main.imageSettings.hdrxPairFlag, 1u);
        EXPECT_EQ(p.main.clipSettings.videoFrameCount, c.expectedFrames);
        EXPECT_EQ(p.second.clipSettings.videoFrameCount, c.expectedFrames);
        // With the main track second, frame 1 of the main store is seed 21 on track 2, and the
        // other store gives seed 11 on track 1.
        const std::uint8_t mainSeed = c.mainIsSecondTrack ? 20 : 10;
        const std::uint8_t otherSeed = c.mainIsSecondTrack ? 10 : 20;
        const std::uint8_t mainTrack = c.mainIsSecondTrack ? 2 : 1;
        const std::uint8_t otherTrack = c.mainIsSecondTrack ? 1 : 2;
        EXPECT_EQ(p.Frame(1), PayloadOf(V5FrameItem(mainSeed + 1, mainTrack)));
        EXPECT_EQ(p.Frame(1, true), PayloadOf(V5FrameItem(otherSeed + 1, otherTrack)));
    }
}

TEST(DozFileParser, RefusesFilesItCannotRead) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    V3AFileBuilder badTrack(v3atest::HeaderV5{});
    // The bad frame sits between two good ones, so the scan meets it before the end of the file.
    badTrack.Frame(V5FrameItem(1, 1)).Frame(V5FrameItem(2, 3)).Frame(V5FrameItem(3, 1));
    V3AFileBuilder noHeader(v3atest::HeaderV5{});
    const std::vector<Case> cases = {
        {"frame with track byte 3 met by the scan", badTrack.Build(E().Footer(FooterKind::None))},
        {"no header", V3FrameItem(1)},
        {"empty file", {}},
        {"header cut short", v3atest::CutShort(v3atest::HeaderV34().Item(), 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p(c.bytes);
        EXPECT_FALSE(p.parsed);
    }
}

TEST(DozFileParser, AudioReadsByOffset) {
    V3AFileBuilder file(v3atest::HeaderV34{});
    const Bytes audio = V3AudioItem(7, 100);
    file.Frame(V3FrameItem(1)).Audio(audio);
    Parsed p(file.Build());
    ASSERT_TRUE(p.parsed);
    // The whole item, head included: 132 bytes, of which the last 100 are audio data.
    const std::uint32_t itemLength = static_cast<std::uint32_t>(audio.size());
    struct Case {
        std::uint32_t d;
        std::uint32_t answer;
        std::size_t from;  // item offset of the first byte read
    };
    // The answer is the item length less d: 132, 128 and 100. Reading starts at 8 + d for the
    // first two, but at 32 for d = 32, not at 40.
    const std::vector<Case> cases = {{0, itemLength, 8}, {4, itemLength - 4, 12}, {32, itemLength - 32, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        Buffer b(1024);
        EXPECT_EQ(p.parser->GetAudioBlockFromFile(&b, 0, c.d), c.answer);
        EXPECT_EQ(0, std::memcmp(b.GetDataPointer(), audio.data() + c.from, audio.size() - c.from));
    }
    Buffer b(1024);
    EXPECT_EQ(p.parser->GetAudioBlockFromFile(&b, 0, itemLength), 0u) << "d not below the item length";
    EXPECT_EQ(p.parser->GetAudioBlockFromFile(&b, 1, 0), 0u);
    // Offset 10 counts from the end of the 32 bytes given as last argument, so the read starts at
    // item byte 42.
    EXPECT_EQ(p.parser->GetAudioBlockOffsetFromFile(&b, 0, 10, 50, 32), 50u);
    EXPECT_EQ(0, std::memcmp(b.GetDataPointer(), audio.data() + 42, 50));
    EXPECT_EQ(p.parser->GetAudioBlockOffsetFromFile(&b, 0, 90, 50, 32), 10u) << "what the item has left";
    EXPECT_EQ(p.parser->GetAudioBlockOffsetFromFile(&b, 0, 100, 50, 32), 0u) << "offset beyond the data";
    // In 32 bits 0xFFFFFFF0 + 32 wraps round to 16, which would seem to lie inside the item, so
    // the offset has to be checked without wrapping.
    EXPECT_EQ(p.parser->GetAudioBlockOffsetFromFile(&b, 0, 0xFFFFFFF0, 50, 32), 0u);
    Buffer small(10);
    // A window that is too small refuses the read outright, whereas a request past the end of the
    // item is shortened.
    EXPECT_EQ(p.parser->GetAudioBlockOffsetFromFile(&small, 0, 0, 50, 32), 0u) << "more than the window";
}

}  // namespace
}  // namespace DUROVAV
