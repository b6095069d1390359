/*
 * Checks how video frames, audio frames and frame metadata are parsed from bytes built in the
 * tests. Builders from v3atest make a payload or a whole item, BufferOf or ItemSource wraps it,
 * and ConstructFrom returns either an object or null for input it refuses. The video layout tests
 * go through ParseFrame, which keeps the buffer together with the frame, and DataAt, which checks
 * where the compressed data starts. Audio tests also pass the file version, a build number and an
 * expected channel count, because these affect how a block is read. CountingVisitor records which
 * callback Accept reaches.
 */
#include "core/DozFileAudioFrame.h"
#include "core/DozFileFrameMetadata.h"
#include "core/DozFileProcessor.h"
#include "core/DozFileVideoFrame.h"

#include "ItemSource.h"
#include "V3AItems.h"

#include <gtest/gtest.h>

#include <cstring>

namespace DUROVAV {
namespace {

using testsupport::BufferOf;
using testsupport::ItemSource;
using v3atest::Bytes;
using v3atest::Code;
using v3atest::Pattern;

// ConstructFrom gets only a raw pointer, so the bytes are owned here for as long as the frame is
// used. Members are destroyed in reverse order, so keep buffer first: the frame then goes before
// it.
struct ParsedFrame {
    std::unique_ptr<Buffer> buffer;
    std::unique_ptr<DozFileVideoFrame> frame;
};

// The frame stays null when the parser refuses the bytes, so test p.frame before reading from it.
// Bare payloads and whole items are both accepted.
ParsedFrame ParseFrame(const Bytes& bytes) {
    ParsedFrame p{BufferOf(bytes), nullptr};
    p.frame = DozFileVideoFrame::ConstructFrom(p.buffer.get());
    return p;
}

// Offset of the compressed data within the buffer, and whether it starts with `data`.
bool DataAt(const ParsedFrame& p, std::size_t offset, const Bytes& data) {
    const Buffer& b = *p.frame->payload;
    // GetDataPointer gives the start of the buffer, not the read position, so offset is added by
    // hand. The size is checked before memcmp, so a short buffer fails the check and is not read
    // past its end. With empty data only the position is tested.
    return b.GetReadPosition() == offset && b.GetBytesLeft() >= data.size() &&
           (data.empty() || std::memcmp(b.GetDataPointer() + offset, data.data(), data.size()) == 0);
}

TEST(DozFileVideoFrame, Version3And4Payloads) {
    v3atest::FrameV3 v3;
    v3.firstWord = 0xA1;
    v3.secondWord = 0xB2;
    v3.subVersion = 1;
    v3.boxes = Pattern(600, 1);
    ParsedFrame p3 = ParseFrame(v3.Payload());
    ASSERT_NE(p3.frame, nullptr);
    EXPECT_EQ(p3.frame->version, 3u);
    EXPECT_EQ(p3.frame->subVersion, 1u);
    EXPECT_EQ(p3.frame->firstFrameWord, 0xA1u);
    EXPECT_EQ(p3.frame->secondFrameWord, 0xB2u);
    // The version 3 layout carries no image size, so a width of 0 means not given.
    EXPECT_EQ(p3.frame->imageWidth, 0u);
    EXPECT_EQ(p3.frame->frameMetadata, nullptr);
    EXPECT_TRUE(DataAt(p3, 12, v3.boxes));

    v3atest::FrameV4 v4;
    v4.headerWord = 0x44;
    v4.width = 4480;
    v4.height = 1890;
    v4.compressed = Pattern(500, 2);
    ParsedFrame p4 = ParseFrame(v4.Payload());
    ASSERT_NE(p4.frame, nullptr);
    EXPECT_EQ(p4.frame->version, 4u);
    EXPECT_EQ(p4.frame->frameHeaderWord, 0x44u);
    EXPECT_EQ(p4.frame->imageWidth, 4480u);
    EXPECT_EQ(p4.frame->imageHeight, 1890u);
    EXPECT_EQ(p4.frame->frameMetadata, nullptr) << "metadata length 0";
    EXPECT_TRUE(DataAt(p4, 28, v4.compressed));

    // One 32-bit item takes 8 bytes, so the compressed data moves from 28 to 28 + 8 = 36.
    v4.metadata = v3atest::MetadataItems().U32(0x3B, 800).bytes();
    ParsedFrame withMetadata = ParseFrame(v4.Payload());
    ASSERT_NE(withMetadata.frame, nullptr);
    ASSERT_NE(withMetadata.frame->frameMetadata, nullptr);
    Buffer* metadata = withMetadata.frame->frameMetadata->GetMetadata();
    EXPECT_EQ(metadata->GetBufferSize(), 8u);
    EXPECT_EQ(0, std::memcmp(metadata->GetDataPointer(), v4.metadata.data(), 8));
    EXPECT_TRUE(DataAt(withMetadata, 36, v4.compressed));
}

// Parses the same frame as a bare payload and again with its 8-byte item header in front. The
// fields must agree and only the data offset may differ.
TEST(DozFileVideoFrame, WholeItemsAndPayloadsGiveTheSameFields) {
    v3atest::FrameV5 v5;
    v5.subVersion = 2;
    v5.headerWord = 0x55;
    v5.firstWord = 0x66;
    v5.secondWord = 0x77;
    v5.width = 8192;
    v5.height = 4320;
    v5.metadata = Pattern(40, 3);
    v5.compressed = Pattern(200, 4);
    v3atest::FrameV4 v4;
    v4.firstWord = 9;
    v4.secondWord = 10;
    v4.metadata = Pattern(12, 5);
    v4.compressed = Pattern(500, 6);
    struct Case {
        const char* name;
        Bytes payload;
        Bytes item;
        std::size_t dataOffset;  // within the payload
        Bytes data;
    };
    // Version 5 has 88 header bytes plus 40 metadata bytes rounded up to 64, which gives 152.
    // Version 4 does not round: 28 + 12 = 40.
    const std::vector<Case> cases = {
        {"version 5, M 40", v5.Payload(), v5.Item(), 152, v5.compressed},
        {"version 4", v4.Payload(), v4.Item(), 40, v4.compressed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedFrame fromPayload = ParseFrame(c.payload);
        ParsedFrame fromItem = ParseFrame(c.item);
        ASSERT_NE(fromPayload.frame, nullptr);
        ASSERT_NE(fromItem.frame, nullptr);
        // fromPayload is also the reference, so its own comparisons hold trivially; its pass
        // matters for the metadata check, which both frames must meet.
        for (const ParsedFrame* p : {&fromPayload, &fromItem}) {
            EXPECT_EQ(p->frame->version, fromPayload.frame->version);
            EXPECT_EQ(p->frame->subVersion, fromPayload.frame->subVersion);
            EXPECT_EQ(p->frame->firstFrameWord, fromPayload.frame->firstFrameWord);
            EXPECT_EQ(p->frame->secondFrameWord, fromPayload.frame->secondFrameWord);
            EXPECT_EQ(p->frame->frameHeaderWord, fromPayload.frame->frameHeaderWord);
            EXPECT_EQ(p->frame->imageWidth, fromPayload.frame->imageWidth);
            EXPECT_EQ(p->frame->imageHeight, fromPayload.frame->imageHeight);
            ASSERT_NE(p->frame->frameMetadata, nullptr);
        }
        EXPECT_TRUE(DataAt(fromPayload, c.dataOffset, c.data));
        EXPECT_TRUE(DataAt(fromItem, c.dataOffset + 8, c.data));
    }
    // The loop shows only that both forms agree, so the version 5 values are compared with the
    // builder's numbers here. A failed ASSERT leaves the test, so this line is reached only if the
    // same payload has already parsed; hence no null check.
    ParsedFrame p5 = ParseFrame(v5.Payload());
    EXPECT_EQ(p5.frame->version, 5u);
    EXPECT_EQ(p5.frame->subVersion, 2u);
    EXPECT_EQ(p5.frame->frameHeaderWord, 0x55u);
    EXPECT_EQ(p5.frame->firstFrameWord, 0x66u);
    EXPECT_EQ(p5.frame->secondFrameWord, 0x77u);
    EXPECT_EQ(p5.frame->imageWidth, 8192u);
    EXPECT_EQ(p5.frame->imageHeight, 4320u);
    EXPECT_EQ(p5.frame->frameMetadata->GetMetadata()->GetBufferSize(), 40u);
}

TEST(DozFileVideoFrame, Version5MetadataPadding) {
    struct Case {
        std::size_t metadataLength;
        std::size_t dataOffset;
    };
    // The offset is 88 plus the metadata length rounded up to a multiple of 32. Lengths 1, 31 and
    // 32 all give 88 + 32 = 120, and 65 gives 88 + 96 = 184. Exact multiples must not gain an
    // extra block, and length 0 adds nothing.
    const std::vector<Case> cases = {{0, 88}, {1, 120}, {31, 120}, {32, 120}, {40, 152}, {64, 152}, {65, 184}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metadataLength);
        v3atest::FrameV5 v5;
        v5.metadata = Pattern(c.metadataLength, 1);
        v5.compressed = Pattern(64, 2);
        ParsedFrame p = ParseFrame(v5.Payload());
        ASSERT_NE(p.frame, nullptr);
        // Length 0 gives a null metadata pointer, not an empty object.
        EXPECT_EQ(p.frame->frameMetadata != nullptr, c.metadataLength != 0);
        EXPECT_TRUE(DataAt(p, c.dataOffset, v5.compressed));
    }
}

// The content selects the layout. When the check word does not fit version 5, the same bytes are
// read as version 3/4, whose version byte is payload byte 8, so the outcome depends on what stands
// there.
TEST(DozFileVideoFrame, Version5PayloadFailingTheCheckWordIsReadAsVersion34) {
    v3atest::FrameV5 v5;
    v5.alignmentBits = 11;  // payload byte 6
    v5.headerCopy[0] = 3;   // payload byte 8
    ParsedFrame p = ParseFrame(v5.Payload());
    ASSERT_NE(p.frame, nullptr);
    EXPECT_EQ(p.frame->version, 3u);
    // These are the first four bytes of the version 5 header, from the version byte 05 to the
    // characters R2, read as one big-endian word.
    EXPECT_EQ(p.frame->firstFrameWord, 0x05015232u);
    EXPECT_TRUE(DataAt(p, 12, {}));

    // 12 replaces the 11 that failed above, so this time the camera byte spoils the check word.
    // Version byte 9 is neither 3 nor 4, so no frame is returned.
    v5.alignmentBits = 12;
    v5.cameraType = 11;  // first byte of the check word above 10
    v5.headerCopy[0] = 9;
    EXPECT_EQ(ParseFrame(v5.Payload()).frame, nullptr) << "read as version 3/4, version byte 9";
}

TEST(DozFileVideoFrame, DamagedFramesAreRefusedWithoutThrowing) {
    v3atest::FrameV4 v4;
    v4.compressed = Pattern(100);
    v3atest::FrameV4 v4LengthPastRemaining = v4;
    v4LengthPastRemaining.metadataLengthField = 110;  // below the buffer's size (128), above what remains (100)
    v3atest::FrameV4 v4LengthPastWindow = v4;
    // In 32-bit arithmetic 28 + 0xFFFFFFF0 wraps to 12, which would look like a position inside
    // the buffer. The length has to be compared with the bytes left, without adding first.
    v4LengthPastWindow.metadataLengthField = 0xFFFFFFF0;
    v3atest::FrameV4 v4BadVersion = v4;
    v4BadVersion.version = 2;
    v3atest::FrameV5 v5;
    v5.compressed = Pattern(50);
    v3atest::FrameV5 v5LengthPastRemaining = v5;
    v5LengthPastRemaining.metadataLengthField = 60;
    v3atest::FrameV5 v5WithMetadata = v5;
    v5WithMetadata.metadata = Pattern(10);
    v3atest::FrameV5 v5BadVersion = v5;
    Bytes v5Item = v5.Item();
    // The 8-byte item header comes first, so index 8 is payload byte 0.
    v5Item[8] = 6;  // the item's version byte
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // In the padding case 88 + 10 + 5 = 103 bytes remain: the 10 metadata bytes are all there, but
    // their padded block would end at 120.
    const std::vector<Case> cases = {
        {"v4 metadata past what remains", v4LengthPastRemaining.Payload()},
        {"v4 metadata past the window", v4LengthPastWindow.Payload()},
        {"v4 version 2", v4BadVersion.Payload()},
        {"v4 cut in its header", v3atest::CutShort(v4.Payload(), 20)},
        {"v5 metadata past what remains", v5LengthPastRemaining.Payload()},
        {"v5 padding past the end", v3atest::CutShort(v5WithMetadata.Payload(), 88 + 10 + 5)},
        {"v5 item of version 6", v5Item},
        {"v5 cut in its header", v3atest::CutShort(v5.Payload(), 80)},
        {"v5 item cut after its id", v3atest::CutShort(v5.Item(), 12)},
        {"seven bytes", Pattern(7)},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the macro, because EXPECT_NO_THROW runs its statement in a block of its
        // own and the result is needed afterwards.
        ParsedFrame p;
        EXPECT_NO_THROW(p = ParseFrame(c.bytes));
        EXPECT_EQ(p.frame, nullptr);
    }
    EXPECT_EQ(DozFileVideoFrame::ConstructFrom(nullptr), nullptr);
}

TEST(DozFileVideoFrame, TokensOfVideoAndAudioItems) {
    struct Case {
        std::uint32_t id;
        std::size_t payload;
        bool video;
        bool audio;
    };
    // Size limits are tested from both sides: DOZV needs 504 payload bytes, RDI 56 and DOZA 32,
    // and one byte less is refused. The last identifier byte of RDI may be 1, 2 or 3.
    const std::vector<Case> cases = {
        {Code("DOZV"), 504, true, false},  {Code("DOZV"), 503, false, false},   {Code("RDI", 1), 56, true, false},
        {Code("RDI", 2), 56, true, false}, {Code("RDI", 3), 1000, true, false}, {Code("RDI", 1), 55, false, false},
        {Code("DOZA"), 32, false, true},   {Code("DOZA"), 31, false, false},    {Code("RPAD"), 600, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.id << " " << std::dec << c.payload);
        ItemSource s(v3atest::Item(c.id, Bytes(c.payload)));
        // The two queries below judge the tokenizer's current item, so NextToken has to succeed
        // first.
        ASSERT_TRUE(s.tokenizer.NextToken());
        EXPECT_EQ(DozFileVideoFrame::IsTokenVideoFrame(s.tokenizer), c.video);
        EXPECT_EQ(DozFileAudioFrame::IsTokenAudioFrame(s.tokenizer), c.audio);
    }
}

class CountingVisitor : public DozFileProcessor {
public:
    // The comma operator bumps the counter and then returns the value on its right, which is false
    // only for video.
    bool ProcessVideoFrame(DozFileVideoFrame*) override { return ++video, false; }
    bool ProcessAudioFrame(DozFileAudioFrame*) override { return ++audio, true; }
    bool ProcessMetadataFrame(DozFileFrameMetadata*) override { return ++metadata, true; }
    int video = 0, audio = 0, metadata = 0;
};

TEST(DozFileFrameMetadata, CopiesBytesThatAreThere) {
    Bytes bytes = Pattern(50);
    Buffer b(bytes.data(), 50);
    // Leaves 40 of the 50 bytes. A request for 41 must then fail although the buffer is larger
    // than that, because the limit is what remains and not the size.
    b.SkipBytes(10);
    EXPECT_EQ(DozFileFrameMetadata::ConstructFrom(&b, 41), nullptr) << "more than remains";
    EXPECT_EQ(DozFileFrameMetadata::ConstructFrom(&b, 0), nullptr);
    EXPECT_EQ(DozFileFrameMetadata::ConstructFrom(nullptr, 4), nullptr);
    // Refused calls must not move the read position, so a caller can go on from the same place.
    EXPECT_EQ(b.GetReadPosition(), 10u);
    auto item = DozFileFrameMetadata::ConstructFrom(&b, 40);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(b.GetReadPosition(), 50u);
    EXPECT_EQ(0, std::memcmp(item->GetMetadata()->GetDataPointer(), bytes.data() + 10, 40));
    EXPECT_NE(item->GetMetadata()->GetDataPointer(), bytes.data() + 10) << "a copy";
    CountingVisitor visitor;
    EXPECT_TRUE(item->Accept(visitor));
    EXPECT_EQ(visitor.metadata, 1);
}

TEST(DozFileFrameMetadata, UuidBoxesOfVersion3Frames) {
    const v3atest::MetadataItems items = v3atest::MetadataItems().Text(0x02, "camera").U32(0x3B, 800);
    v3atest::Uuid otherUuid = v3atest::kMetadataBoxUuid;
    // Flips one bit in the last of the 16 identifier bytes, so a comparison that stopped early
    // would accept the box.
    otherUuid[15] ^= 1;
    const Bytes full = v3atest::MetadataBox(items);
    struct Case {
        const char* name;
        Bytes box;
        bool item;
    };
    // The first 8 bytes of a box are its header, so full.begin() + 8 starts the payload. After the
    // 16 identifier bytes, a payload of 28 leaves 12 and is refused, while 29 leaves 13 and is
    // accepted.
    const std::vector<Case> cases = {
        {"metadata box", v3atest::MetadataBox(items), true},
        {"one identifier byte differs", v3atest::MetadataBox(items, otherUuid), false},
        {"payload of 28", v3atest::Box(Code("uuid"), Bytes(full.begin() + 8, full.begin() + 36)), false},
        {"payload of 29", v3atest::Box(Code("uuid"), Bytes(full.begin() + 8, full.begin() + 37)), true},
        {"jp2c box", v3atest::Box(Code("jp2c"), Pattern(100)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.box;
        Buffer b(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        TokenStream stream(b);
        BoxTokenizer boxes(stream);
        ASSERT_TRUE(boxes.NextToken());
        auto item = DozFileFrameMetadata::ConstructFrom(boxes);
        ASSERT_EQ(item != nullptr, c.item);
        if (item != nullptr) {
            Buffer* metadata = item->GetMetadata();
            // The item holds the whole payload, identifier included, so readers must start from
            // the read position and not from byte 0.
            EXPECT_EQ(metadata->GetReadPosition(), 16u) << "positioned after the identifier";
            EXPECT_EQ(metadata->GetBufferSize(), bytes.size() - 8);
        }
    }
}

TEST(DozFileAudioFrame, Version34Blocks) {
    v3atest::AudioBlockV34 v3;
    v3.firstWord = 1;
    v3.sampleRate = 48000;
    v3.thirdWord = 3;
    v3.fourthWord = 4;
    v3.channelMask = 0x0F;
    v3.sampleSize = 16;
    v3.samples = Pattern(64);
    v3atest::AudioBlockV34 v4 = v3;
    v4.blockVersion = 4;
    v4.fifthWord = 5;
    // The high byte is the major version and the low byte the minor. Both block versions are tried
    // in both files, because a block may carry version 3 or 4 whichever of the two its file has.
    for (std::uint16_t fileVersion : {0x300, 0x402}) {
        // The temporary buffer is destroyed at the end of this statement, so only fields already
        // copied into the frame may be read below.
        auto a3 = DozFileAudioFrame::ConstructFrom(BufferOf(v3.Payload()).get(), fileVersion, 0, 0);
        ASSERT_NE(a3, nullptr);
        EXPECT_EQ(a3->firstAudioWord, 1u);
        EXPECT_EQ(a3->sampleRate, 48000u);
        EXPECT_EQ(a3->thirdAudioWord, 3u);
        EXPECT_EQ(a3->fourthAudioWord, 4u);
        EXPECT_EQ(a3->channelMask, 0x0Fu);
        EXPECT_EQ(a3->sampleSize, 16u);
        EXPECT_EQ(a3->blockVersion, 3u);
        EXPECT_EQ(a3->fifthAudioWord, 0u);
        auto a4 = DozFileAudioFrame::ConstructFrom(BufferOf(v4.Payload()).get(), fileVersion, 0, 0);
        ASSERT_NE(a4, nullptr);
        EXPECT_EQ(a4->blockVersion, 4u);
        EXPECT_EQ(a4->fifthAudioWord, 5u);
        CountingVisitor visitor;
        EXPECT_TRUE(a4->Accept(visitor));
        EXPECT_EQ(visitor.audio, 1);
    }
}

TEST(DozFileAudioFrame, Version5ChannelMask) {
    struct Case {
        std::uint32_t nibbles;
        std::uint32_t build;
        std::uint8_t expectedChannels;
        std::uint8_t mask;
    };
    // Each filled nibble becomes one mask bit: 0x00000F0F fills nibbles 0 and 2 and gives 0x05. If
    // more channels are expected than were found, the result is that many low bits, so 3 expected
    // gives 0x07, and 9 stops at the 8 bits of 0xFF. Build 38366 has its map 0xFFF extended to
    // 0xFFFF first, which gives 0x0F; 41115 keeps three channels.
    const std::vector<Case> cases = {
        {0x000000FF, 0, 4, 0x0F},     {0x000000FF, 0, 1, 0x03},     {0x00000F0F, 0, 0, 0x05}, {0x00000F0F, 0, 3, 0x07},
        {0x00000FFF, 38366, 0, 0x0F}, {0x00000FFF, 41115, 0, 0x07}, {0xF0000000, 0, 9, 0xFF}, {0x00000000, 0, 2, 0x03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.nibbles << std::dec << " build " << c.build << " expected "
                                          << int(c.expectedChannels));
        v3atest::AudioBlockV5 a;
        a.nibbleMask = c.nibbles;
        auto frame = DozFileAudioFrame::ConstructFrom(BufferOf(a.Payload()).get(), 0x500, c.build, c.expectedChannels);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->channelMask, c.mask);
    }
}

TEST(DozFileAudioFrame, Version5Fields) {
    v3atest::AudioBlockV5 a;
    a.blockSubVersion = 3;
    a.firstWord = 0x10;
    a.fourthWord = 0x40;
    a.sampleRate = 96000;
    a.sampleSize = 32;
    a.thirdWord = 0x30;
    a.trailing = Pattern(33);
    a.samples = Pattern(10);
    Bytes payload = a.Payload();
    // Kept in a variable because the read position is checked after the parse.
    auto buffer = BufferOf(payload);
    auto frame = DozFileAudioFrame::ConstructFrom(buffer.get(), 0x50A, 0, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->blockVersion, 5u);
    EXPECT_EQ(frame->blockSubVersion, 3u);
    EXPECT_EQ(frame->firstAudioWord, 0x10u);
    EXPECT_EQ(frame->thirdAudioWord, 0x30u);
    EXPECT_EQ(frame->fourthAudioWord, 0x40u);
    EXPECT_EQ(frame->sampleRate, 96000u);
    EXPECT_EQ(frame->sampleSize, 32u);
    EXPECT_EQ(buffer->GetReadPosition(), a.SamplesItemOffset() - 8) << "the trailing block is skipped whole";
}

TEST(DozFileAudioFrame, RefusedBlocks) {
    v3atest::AudioBlockV34 v34;
    v34.samples = Pattern(16);
    v3atest::AudioBlockV34 version5Block = v34;
    version5Block.blockVersion = 5;
    v3atest::AudioBlockV5 v5;
    v3atest::AudioBlockV5 noR2 = v5;
    // 0x5231 is the characters R1, while a version 5 block needs R2.
    noR2.signature = 0x5231;
    v3atest::AudioBlockV5 version4 = v5;
    version4.blockVersion = 4;
    v3atest::AudioBlockV5 trailingPast = v5;
    trailingPast.trailing = Pattern(20);
    Bytes trailingPastPayload = v3atest::CutShort(trailingPast.Payload(), 130);
    struct Case {
        const char* name;
        Bytes payload;
        std::uint16_t fileVersion;
    };
    // A block has to match the major version of its file: blocks 3 and 4 belong to majors 3 and 4,
    // block 5 to major 5. Majors 2 and 6 are refused even when the block itself is well formed.
    const std::vector<Case> cases = {
        {"block version 5 in a version-3 file", version5Block.Payload(), 0x300},
        {"version-3/4 block in a version-5 file", v34.Payload(), 0x500},
        {"no R2", noR2.Payload(), 0x500},
        {"block version 4 in a version-5 file", version4.Payload(), 0x500},
        {"file major 6", v5.Payload(), 0x600},
        {"file major 2", v34.Payload(), 0x200},
        {"v3 cut short", v3atest::CutShort(v34.Payload(), 19), 0x300},
        {"v5 cut short", v3atest::CutShort(v5.Payload(), 100), 0x500},
        {"v5 trailing block past the end", trailingPastPayload, 0x500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DozFileAudioFrame> frame;
        EXPECT_NO_THROW(frame = DozFileAudioFrame::ConstructFrom(BufferOf(c.payload).get(), c.fileVersion, 0, 2));
        EXPECT_EQ(frame, nullptr);
    }
    EXPECT_EQ(DozFileAudioFrame::ConstructFrom(nullptr, 0x300, 0, 0), nullptr);
}

}  // namespace
}  // namespace DUROVAV
