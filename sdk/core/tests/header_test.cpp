/*
 * Checks that DozFileHeader reads two header layouts into one set of fields and refuses bytes that
 * fit neither. Builders from v3atest make the bytes; ParsePayload hands a bare payload to Parse,
 * while ItemSource feeds ConstructFrom a whole item through a tokenizer, so the item's identifier
 * and size are judged too. Later tests cover values that version 5 works out from several records:
 * the main track and the channel count come from track flags and audio maps, and both can change
 * with the build number found among the metadata items.
 */
#include "core/DozFileHeader.h"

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
using v3atest::HeaderV34;
using v3atest::HeaderV5;
using v3atest::VideoTrackRecord;

// Goes around the item header and its size checks to reach the layout code directly. A false
// result from Parse becomes null, so a partly filled header does not reach a test.
std::unique_ptr<DozFileHeader> ParsePayload(const Bytes& payload) {
    auto header = std::make_unique<DozFileHeader>();
    if (!header->Parse(BufferOf(payload))) {
        return nullptr;
    }
    return header;
}

TEST(DozFileHeader, ReadsTheVersion34Layout) {
    HeaderV34 h;
    h.major = 4;
    h.minor = 2;
    h.headerWord = 0x11223344;
    h.privateWord = 3;
    for (int i = 0; i < 16; ++i) {
        // The two blocks get different runs, 0x01 to 0x10 and 0xF0 to 0xFF, so reading one in
        // place of the other would show.
        h.clipUuid[i] = static_cast<std::uint8_t>(i + 1);
        h.secondBlock[i] = static_cast<std::uint8_t>(0xF0 + i);
    }
    h.width = 5120;
    h.height = 2700;
    h.rateNumerator = 24000;
    h.rateDenominator = 1001;
    h.audioChannels = 2;
    h.clipName = "A012_C003_0101AB";
    ItemSource s(h.Item());
    auto header = DozFileHeader::ConstructFrom(s.tokenizer);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->codec, Code("DOZ1"));
    EXPECT_EQ(header->majorVersion, 4u);
    EXPECT_EQ(header->minorVersion, 2u);
    // Major 4 goes in the high byte and minor 2 in the low byte.
    EXPECT_EQ(header->FileVersion(), 0x402u);
    EXPECT_EQ(header->cameraType, 0x5231u);
    EXPECT_EQ(header->headerWord, 0x11223344u);
    EXPECT_EQ(header->privateWord, 3u);
    EXPECT_EQ(0, std::memcmp(header->clipUUID, h.clipUuid.data(), 16));
    EXPECT_EQ(0, std::memcmp(header->secondBlock, h.secondBlock.data(), 16));
    EXPECT_EQ(header->imageWidth, 5120u);
    EXPECT_EQ(header->imageHeight, 2700u);
    EXPECT_EQ(header->frameRateNumerator, 24000u);
    EXPECT_EQ(header->frameRateDenominator, 1001u);
    EXPECT_EQ(header->frameRate, 24000.0f / 1001.0f);
    EXPECT_EQ(header->audioChannelCount, 2u);
    EXPECT_STREQ(header->clipName, "A012_C003_0101AB");
    // This layout has no source for the next four fields, so they get fixed values: one track with
    // flags 1, and -1 for an unknown build.
    EXPECT_EQ(header->alignmentBits, 0u);
    EXPECT_EQ(header->videoTrackCount, 1u);
    EXPECT_EQ(header->firstTrackFlags, 1u);
    EXPECT_EQ(header->firmwareBuild, -1);
}

TEST(DozFileHeader, NameFillsAll255BytesAndRateDenominatorZeroBecomesOne) {
    HeaderV34 h;
    // Of the 300 characters 255 are kept, and a terminator must follow them for strlen to stop
    // there. The zero denominator is replaced by 1 so that the division stays finite: 24 / 1 = 24.
    h.clipName = std::string(300, 'n');
    h.rateNumerator = 24;
    h.rateDenominator = 0;
    auto header = ParsePayload(h.Payload());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(std::strlen(header->clipName), 255u);
    EXPECT_EQ(header->frameRateDenominator, 1u);
    EXPECT_EQ(header->frameRate, 24.0f);

    // Numerators above 16 bits are converted as high × 65536 + low in single precision.
    h.rateNumerator = 0x00123456;
    h.rateDenominator = 1000;
    header = ParsePayload(h.Payload());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->frameRate, (0x12 * 65536.0f + 0x3456) / 1000.0f);
}

TEST(DozFileHeader, ConstructFromNeedsAHeaderItemFirst) {
    HeaderV34 h;
    HeaderV5 h5;
    struct Case {
        const char* name;
        Bytes item;
        bool accepted;
    };
    Bytes bigPayload = h.Payload();
    bigPayload.push_back(0);
    Bytes doz2Short = h5.Payload();
    doz2Short.resize(67);
    // A DOZ1 item of 316 payload bytes is taken and one byte more is refused. The same 316 bytes
    // pass under DOZ2, because the payload itself selects the layout; the identifier decides
    // whether an item is a header and which size rule applies.
    const std::vector<Case> cases = {
        {"DOZ1 316", h.Item(), true},
        {"DOZ1 317", v3atest::Item(Code("DOZ1"), bigPayload), false},
        {"DOZ1 as DOZ2", v3atest::Item(Code("DOZ2"), h.Payload()),
         true},  // the identifier is not compared with the layout
        {"DOZ2", h5.Item(), true},
        {"DOZ2 67", v3atest::Item(Code("DOZ2"), doz2Short), false},
        {"DOZV first", v3atest::Item(Code("DOZV"), h.Payload()), false},
        {"cut header", v3atest::CutShort(h.Item(), 7), false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemSource s(c.item);
        EXPECT_EQ(DozFileHeader::ConstructFrom(s.tokenizer) != nullptr, c.accepted);
    }
}

TEST(DozFileHeader, BrokenDOZ1SizeIsAccepted) {
    HeaderV34 h;
    h.clipName = "quirk";
    Bytes bytes = h.Item(true);
    // Makes the buffer reach past kBrokenDOZ1Length, so the data does not end before that length.
    bytes.resize(v3atest::kBrokenDOZ1Length + 100);
    ItemSource s(bytes);
    auto header = DozFileHeader::ConstructFrom(s.tokenizer);
    ASSERT_NE(header, nullptr);
    EXPECT_STREQ(header->clipName, "quirk");
    // The cursor follows the real layout, 8 + 316 = 324, and not the broken length, which would
    // carry it past the items that come next.
    EXPECT_EQ(s.tokenizer.Cursor(), 324u);
}

TEST(DozFileHeader, RefusesLayoutsItDoesNotKnow) {
    struct Case {
        const char* name;
        Bytes payload;
    };
    // Signature and major version must agree: R1 is refused with major 5 and R2 with major 4.
    HeaderV34 r1major5;
    r1major5.major = 5;
    HeaderV34 r1major2;
    r1major2.major = 2;
    HeaderV5 r2major4;
    r2major4.major = 4;
    HeaderV5 align11;
    align11.alignmentBits = 11;
    HeaderV5 noTracks;
    noTracks.tracks.clear();
    HeaderV5 otherSignature;
    otherSignature.signature = 0x5233;
    HeaderV5 tracksPastPayload;
    // Only the stored count changes, not the records, so a parser that relied on the count would
    // read past the payload. The audio and aux cases work the same way.
    tracksPastPayload.trackCountField = 9;
    HeaderV5 audioPastPayload;
    audioPastPayload.audioCountField = 200;
    HeaderV5 auxPastPayload;
    auxPastPayload.auxCountField = 255;
    const std::vector<Case> cases = {
        {"R1 major 5", r1major5.Payload()},
        {"R1 major 2", r1major2.Payload()},
        {"R2 major 4", r2major4.Payload()},
        {"alignment 11", align11.Payload()},
        {"no video track", noTracks.Payload()},
        {"R3", otherSignature.Payload()},
        {"track records past the payload", tracksPastPayload.Payload()},
        {"audio records past the payload", audioPastPayload.Payload()},
        {"aux records past the payload", auxPastPayload.Payload()},
        {"DOZ1 payload cut short", v3atest::CutShort(HeaderV34().Payload(), 100)},
        {"DOZ2 payload cut short", v3atest::CutShort(HeaderV5().Payload(), 60)},
        {"three bytes", Bytes{3, 0, 0x52}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto header = std::make_unique<DozFileHeader>();
        // Starts as true so that a Parse that throws, and so leaves it unchanged, also fails the
        // check below.
        bool parsed = true;
        EXPECT_NO_THROW(parsed = header->Parse(BufferOf(c.payload)));
        EXPECT_FALSE(parsed);
    }
    DozFileHeader header;
    EXPECT_FALSE(header.Parse(nullptr));
}

TEST(DozFileHeader, ReadsTheVersion5Layout) {
    HeaderV5 h;
    h.minor = 10;
    h.cameraType = 7;
    h.alignmentBits = 13;
    h.privateWord = 0xBEEF;
    h.clipUuid[0] = 0xAB;
    // A record holds the denominator before the numerator, so the rate is 24000 / 1001. Size,
    // flags and rate come from the first record; the second has other values, which would show if
    // it were used.
    h.tracks = {VideoTrackRecord{{}, 6144, 3160, 0x13, 0, 1001, 24000}, VideoTrackRecord{{}, 1, 1, 0x03, 0, 1, 1}};
    // Each nonzero nibble is one channel. The first map has four, and the eight of the second
    // record must not be counted.
    h.audio = {v3atest::AudioRecord{0x00001111, 0xA0}, v3atest::AudioRecord{0x11111111, 0}};
    h.aux = {v3atest::AuxRecord{0x1234, 0x5678}, v3atest::AuxRecord{9, 9}};
    h.metadata.Text(0x1056, "A001_C002").U32(0x0065, 50000);
    ItemSource s(h.Item());
    auto header = DozFileHeader::ConstructFrom(s.tokenizer);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->codec, Code("DZMC"));
    EXPECT_EQ(header->FileVersion(), 0x50Au);
    EXPECT_EQ(header->cameraType, 7u);
    EXPECT_EQ(header->alignmentBits, 13u);
    EXPECT_EQ(header->privateWord, 0xBEEFu);
    EXPECT_EQ(header->clipUUID[0], 0xABu);
    EXPECT_EQ(header->headerWord, 0u);
    EXPECT_EQ(header->videoTrackCount, 2u);
    EXPECT_EQ(header->imageWidth, 6144u);
    EXPECT_EQ(header->imageHeight, 3160u);
    EXPECT_EQ(header->firstTrackFlags, 0x13u);
    EXPECT_EQ(header->frameRateNumerator, 24000u);
    EXPECT_EQ(header->frameRateDenominator, 1001u);
    EXPECT_EQ(header->mainTrackIndex, 0u);
    EXPECT_EQ(header->audioChannelCount, 4u);
    EXPECT_EQ(header->audioByteOrderFlag, 1u);
    EXPECT_EQ(header->firstAuxWord, 0x1234u);
    EXPECT_EQ(header->auxStreamWord, 0x5678u);
    EXPECT_STREQ(header->clipName, "A001_C002") << "items after two aux records are read";
    EXPECT_EQ(header->firmwareBuild, 50000);
}

TEST(DozFileHeader, Version5MetadataItems) {
    struct Case {
        const char* name;
        v3atest::MetadataItems items;
        std::string clipName;
        std::int32_t build;
    };
    // Tag 0x56 is the clip name and 0x65 the build. Only the low 12 bits count, so 0xF056 matches
    // and 0x156 does not. A name is cut at 255 bytes; an empty one gets a placeholder, while a
    // missing one stays an empty string. A build must have exactly 4 bytes, or it stays -1.
    std::vector<Case> cases;
    cases.push_back(
        {"300-byte name", v3atest::MetadataItems().Text(0x56, std::string(300, 'x')), std::string(255, 'x'), -1});
    cases.push_back({"empty name", v3atest::MetadataItems().Add(0x56, {}), "n\\a", -1});
    cases.push_back({"build of 3 bytes", v3atest::MetadataItems().Add(0x65, {1, 2, 3}), "", -1});
    cases.push_back({"build of 5 bytes", v3atest::MetadataItems().Add(0x65, {0, 0, 1, 2, 3}), "", -1});
    cases.push_back(
        {"tag compared on 12 bits", v3atest::MetadataItems().Text(0xF056, "top").U32(0x3065, 41000), "top", 41000});
    cases.push_back(
        {"unknown tags skipped", v3atest::MetadataItems().U32(0x57, 1).Text(0x156, "no").Text(0x56, "yes"), "yes", -1});
    // A length that is 0 or reaches too far is taken as running to the end of the metadata, so 200
    // over two bytes still gives ab.
    cases.push_back(
        {"item length past the end", v3atest::MetadataItems().AddWithLengthField(0x56, {'a', 'b'}, 200), "ab", -1});
    cases.push_back({"zero-length item runs to the end",
                     v3atest::MetadataItems().AddWithLengthField(0x56, {'a', 'b', 'c'}, 0), "abc", -1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderV5 h;
        h.metadata = c.items;
        auto header = ParsePayload(h.Payload());
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(std::string(header->clipName), c.clipName);
        EXPECT_EQ(header->firmwareBuild, c.build);
    }
}

TEST(DozFileHeader, MainTrackIndex) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> flags;
        std::uint8_t minor;
        std::vector<Bytes> buildItems;  // payloads of 0x65 items, in order
        std::uint32_t expected;
    };
    const Bytes build = {0x00, 0x00, 0x9F, 0xF4};  // 40948
    // Flag bit 0x10, the difference between 0x13 and 0x03, marks the main track. The last marked
    // track wins, and without a mark the index is 0. With two tracks and minor version 0 or 8,
    // each 4-byte build item swaps index 0 and 1, so two items cancel out. Minor version 9, three
    // tracks or a 3-byte build leave the index as found.
    const std::vector<Case> cases = {
        {"one track", {0x13}, 0, {}, 0},
        {"second marked", {0x03, 0x13}, 0, {}, 1},
        {"last marked wins", {0x13, 0x13, 0x13}, 0, {}, 2},
        {"5.0 with build swaps", {0x03, 0x13}, 0, {build}, 0},
        {"5.8 with build swaps", {0x03, 0x03}, 8, {build}, 1},
        {"5.9 keeps", {0x03, 0x13}, 9, {build}, 1},
        {"swap once per build item", {0x03, 0x13}, 0, {build, build}, 1},
        {"unknown build keeps", {0x03, 0x13}, 0, {Bytes{1, 2, 3}}, 1},
        {"three tracks keep", {0x03, 0x13, 0x03}, 0, {build}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderV5 h;
        h.minor = c.minor;
        h.tracks.clear();
        for (std::uint8_t f : c.flags) {
            VideoTrackRecord r;
            r.flags = f;
            h.tracks.push_back(r);
        }
        for (const Bytes& b : c.buildItems) {
            h.metadata.Add(0x65, b);
        }
        auto header = ParsePayload(h.Payload());
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->mainTrackIndex, c.expected);
    }
}

TEST(DozFileHeader, ChannelMapFixForListedBuilds) {
    struct Case {
        std::uint32_t mask;
        std::uint32_t build;
        std::uint32_t fixed;
        std::uint32_t channels;
    };
    // For a listed build, a map with an odd number of nonzero nibbles gets its lowest empty nibble
    // set to F, which makes the count even. 0xFFF has three, so it becomes 0xFFFF; 0x10101000 has
    // nibble 0 free and becomes 0x1010100F. Even maps, 0 included, stay as they are, and so does
    // any map with build 12345.
    const std::vector<Case> cases = {
        {0x00000FFF, 38366, 0x0000FFFF, 4}, {0x00000FFF, 12345, 0x00000FFF, 3}, {0x000000FF, 38366, 0x000000FF, 2},
        {0x00000001, 40980, 0x000000F1, 2}, {0x10101000, 39465, 0x1010100F, 4}, {0x0F0F0F0F, 38417, 0x0F0F0F0F, 4},
        {0x11111111, 40885, 0x11111111, 8}, {0x01111111, 40709, 0xF1111111, 8}, {0x00000000, 40329, 0x00000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.mask << " build " << std::dec << c.build);
        EXPECT_EQ(FixDsmcChannelMap(c.mask, c.build), c.fixed);
        HeaderV5 h;
        h.audio = {v3atest::AudioRecord{c.mask, 0}};
        // The same map now goes through a whole header, with the build as a metadata item. The
        // channel count must come from the corrected map: 4 for 0xFFF with build 38366, not 3.
        h.metadata.U32(0x65, c.build);
        auto header = ParsePayload(h.Payload());
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->audioChannelCount, c.channels);
        EXPECT_EQ(header->audioByteOrderFlag, 0u);
    }
}

}  // namespace
}  // namespace DUROVAV
