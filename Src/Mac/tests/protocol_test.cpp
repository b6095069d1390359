// The protocol's pure parts: names, the executable's path, which replies are mapped and accepted, and the
// readers that make a reply safe to use.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ClientIPC_Mac.h"
#include "ReplyCheck.h"
#include "ReplyReaders.h"
#include "ServerTestSupport.h"

namespace {

using namespace ClientIPC;
using TrevixClient::DataReturnStruct;

// Pins the byte-level rules of the protocol without starting a server: handmade replies go in, and
// lengths, verdicts and cut texts are compared with fixed numbers. ReplyObject builds a buffer
// with a chosen header, and UnterminatedReply fills the rest of such a buffer with letters. The
// checks build on one another: AcceptedReplyLength settles how many bytes of an object count,
// ReplyIsSound whether pixels or samples stay within them, and the readers then take values out.
// Many sizes are literals, so a changed field layout shows up as a wrong number.
TEST(ProtocolNames, ServerIdComesFirstInTheArgumentAndLastInTheMemoryNames) {
    // The server id, 3, is the first parameter here but the second in the two calls below, so
    // swapped arguments still give a well-formed but different name. The leading space belongs to
    // the expected text.
    EXPECT_EQ(Internal::IdentifierArgument(3, 412), " 3_412");
    EXPECT_EQ(Internal::CmdMappingName(412, 3), "Trvx_CmdMap_412_3");
    EXPECT_EQ(Internal::DataMappingName(412, 3), "Trvx_DMap_412_3");
}

// None of these folders has to exist, because ".." is worked out on the text alone. In the third
// case three ".." take away Frameworks, c and b, which leaves /a. A trailing slash does not count
// as a folder of its own.
TEST(ProtocolNames, ServerPathResolvesLexicallyWithinTwoThousandBytes) {
    struct Case {
        std::string frameworks;
        std::string relative;
        std::string expected;
    };
    // 1 + 1990 + 11 = 2002 bytes. Even after ".." has dropped Frameworks, the server's path adds
    // 45 bytes to the remaining 1991, so the result would be 2036 bytes and the answer is the
    // empty string, as it is for an empty folder.
    const std::string deep = "/" + std::string(1990, 'd') + "/Frameworks";
    const Case cases[] = {
        {"/app/Velstra/Frameworks", "../TrevixServer.app/Contents/MacOS/TrevixServer",
         "/app/Velstra/TrevixServer.app/Contents/MacOS/TrevixServer"},
        {"/app/Velstra/Frameworks/", "../TrevixServer.app/Contents/MacOS/TrevixServer",
         "/app/Velstra/TrevixServer.app/Contents/MacOS/TrevixServer"},
        {"/a/b/c/Frameworks", "../../../TrevixServer.app/Contents/MacOS/TrevixServer",
         "/a/TrevixServer.app/Contents/MacOS/TrevixServer"},
        {deep, "../TrevixServer.app/Contents/MacOS/TrevixServer", ""},
        {"", "../TrevixServer.app/Contents/MacOS/TrevixServer", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Internal::ResolveServerPath(c.frameworks, c.relative), c.expected) << c.frameworks;
    }
}

// A reply object of `size` bytes with the three header words set.
std::vector<uint8_t> ReplyObject(uint64_t size, uint32_t status, uint32_t total, uint32_t remap) {
    std::vector<uint8_t> bytes(size, 0);
    // Below 12 bytes the header does not fit, and the object stays all zero.
    if (size >= 12) {
        std::memcpy(bytes.data(), &status, 4);
        std::memcpy(bytes.data() + 4, &total, 4);
        std::memcpy(bytes.data() + 8, &remap, 4);
    }
    return bytes;
}

// With the remap flag 0, a total of 0 stands for the fixed 37382 bytes and a larger total is taken
// as it is. With the flag 1 the total itself is the length, even below the fixed size, provided
// the fields the command reads end within it. A refused reply leaves no length to check.
TEST(ReplyMapping, LengthFollowsTotalAndRemapFlagAndMustHoldTheCommandsFields) {
    struct Case {
        uint64_t objectSize;
        uint32_t total;
        uint32_t remap;
        uint32_t command;
        bool accepted;
        uint64_t length;
    };
    // The pairs sit on both sides of a limit: a total of 12 just holds the header and 11 does not,
    // and 37383 bytes fit an object of 40960 but not one of 37382.
    const Case cases[] = {
        {40960, 0, 0, TrevixClient::kCommandTimecode, true, 37382},
        {40960, 37382, 0, TrevixClient::kCommandTimecode, true, 37382},
        {40960, 37383, 0, TrevixClient::kCommandTimecode, true, 37383},
        {40960, 30000, 1, TrevixClient::kCommandQuietFile, true, 30000},
        {40960, 30000, 1, TrevixClient::kCommandTimecode, false, 0},  // the timecode text lies behind 30,000
        {40960, 12, 1, TrevixClient::kCommandQuietFile, true, 12},
        {40960, 12, 1, TrevixClient::kCommandDecodeFrame, false, 0},
        {40960, 11, 1, TrevixClient::kCommandQuietFile, false, 0},
        {37382, 37383, 0, TrevixClient::kCommandQuietFile, false, 0},  // object shorter than the total
        {20000, 0, 0, TrevixClient::kCommandQuietFile, false, 0},      // object shorter than the fixed part
        {40960, 0xFFFFFFFF, 0, TrevixClient::kCommandQuietFile, false, 0},
        {11, 0, 0, TrevixClient::kCommandQuietFile, false, 0},
    };
    for (const Case& c : cases) {
        // The buffer has at least 12 bytes so that its header can be written, while the call still
        // gets the real objectSize. The last case thus claims 11 bytes over a readable buffer.
        const std::vector<uint8_t> object = ReplyObject(std::max<uint64_t>(c.objectSize, 12), 0, c.total, c.remap);
        uint64_t length = 0;
        EXPECT_EQ(AcceptedReplyLength(c.objectSize, object.data(), c.command, length), c.accepted)
            << c.objectSize << " " << c.total << " " << c.remap << " " << c.command;
        if (c.accepted) {
            EXPECT_EQ(length, c.length);
        }
    }
}

// An end of 12 means that the command's reader needs nothing but the three header words. A field
// moved or added in the reply changes these numbers, and with them the shortest reply that a
// command accepts.
TEST(ReplyMapping, FieldsEndOfEachReader) {
    const std::pair<uint32_t, uint64_t> cases[] = {
        {0, 12},    {1, 23806}, {2, 12},    {3, 23352}, {4, 23783},  {5, 12},
        {6, 23810}, {7, 37126}, {8, 37382}, {9, 12},    {10, 23783}, {11, 12},
    };
    for (const auto& [command, end] : cases) EXPECT_EQ(ReplyFieldsEnd(command), end) << command;
}

struct FrameCase {
    const char* name;
    uint32_t pixelType;
    uint32_t width, height;
    uint32_t status;
    uint32_t rowBytes;
    uint32_t dataOffset;
    int64_t lengthFromEnd;  // the reply's length against the end of the last row
    bool sound;
};

// Data starts at byte 23803 plus the data offset; with 773 that is 24576. For 4 x 3 pixels of 4
// bytes in tight rows the end is 24576 + 2 x 16 + 16 = 24624, so 24624 bytes pass and 24623 do
// not.
TEST(ReplyCheck, FramesMustKeepEveryRowInsideTheMapping) {
    constexpr uint32_t kBR8B = CLIENTV3A::PixelType_8Bit_BGRA;
    constexpr uint32_t kBRFB = CLIENTV3A::PixelType_32Bit_Float_BGRA;
    // Where 100000 spare bytes follow the data, only the row bytes can cause the refusal. The
    // large values catch 32-bit arithmetic: two rows of 0x80000000 bytes make 2^32, which would
    // wrap to 0, and 23803 + 0xFFFFFFF0 would wrap to 23787, both seemingly inside the reply.
    const FrameCase cases[] = {
        {"tight 8-bit rows end on the last byte", kBR8B, 4, 3, 0, 16, 773, 0, true},
        {"one byte short", kBR8B, 4, 3, 0, 16, 773, -1, false},
        {"padded rows, the last row needs only its pixels", kBR8B, 4, 3, 0, 64, 773, 0, true},
        {"rows shorter than the width", kBR8B, 4, 3, 0, 15, 773, 100000, false},
        {"float rows of 16 bytes a pixel", kBRFB, 4, 3, 0, 64, 773, 0, true},
        {"float rows too short", kBRFB, 4, 3, 0, 63, 773, 100000, false},
        {"row bytes 0", kBR8B, 4, 3, 0, 0, 773, 100000, false},
        {"rows times height past 2^32", kBR8B, 4, 3, 0, 0x80000000, 773, 0, false},
        {"data offset far away", kBR8B, 4, 3, 0, 16, 0xFFFFFFF0, 0, false},
        {"a failure is not read behind the fields", kBR8B, 4, 3, 6, 0, 0xFFFFFFF0, -(1 << 21), true},
    };
    for (const FrameCase& c : cases) {
        auto command = trevixtest::Command(TrevixClient::kCommandDecodeFrame);
        command->Parameters.Width = c.width;
        command->Parameters.Height = c.height;
        command->Parameters.DecodeJob.PixelType = c.pixelType;
        const uint64_t bytesPerPixel = c.pixelType == kBRFB ? 16 : 4;
        // The last row counts with its pixels only: at 64 bytes a row the end is 24576 + 128 + 16
        // = 24720, not 24768.
        const uint64_t end = 23803ull + c.dataOffset + uint64_t(c.height - 1) * c.rowBytes + c.width * bytesPerPixel;
        // The upper limit of 1 MiB keeps the far-away cases from allocating gigabytes. The lower
        // one, 23806, is where a decoded frame's fields end; the failure case lands on it, since
        // 2^20 - 2^21 is negative.
        const uint64_t length =
            std::clamp<int64_t>(int64_t(std::min<uint64_t>(end, 1 << 20)) + c.lengthFromEnd, 23806, 1 << 20);
        std::vector<uint8_t> reply = ReplyObject(length, c.status, uint32_t(length), 0);
        std::memcpy(reply.data() + offsetof(DataReturnStruct, RowBytes), &c.rowBytes, 4);
        std::memcpy(reply.data() + offsetof(DataReturnStruct, DataOffset), &c.dataOffset, 4);
        EXPECT_EQ(ReplyIsSound(*command, reply.data(), reply.size()), c.sound) << c.name;
    }
}

TEST(ReplyCheck, AudioCountIsCutToTheWantedCountAndMustStayInside) {
    struct Case {
        const char* name;
        uint32_t wanted;
        uint32_t returned;
        uint32_t dataOffset;
        int64_t lengthFromEnd;  // against the end of min(returned, wanted) samples
        bool sound;
    };
    // 100 samples of 4 bytes from 24576 end at 24976. A returned count of 0xFFFFFFF0 has the same
    // end, because the wanted 100 limits it; 40 returned samples end at 24736.
    const Case cases[] = {
        {"exactly the samples", 100, 100, 773, 0, true},
        {"one byte short", 100, 100, 773, -1, false},
        {"more than wanted is cut", 100, 0xFFFFFFF0, 773, 0, true},
        {"fewer than wanted", 100, 40, 773, 0, true},
        {"data offset far away", 100, 100, 0xFFFFFFF0, 0, false},
    };
    for (const Case& c : cases) {
        auto command = trevixtest::Command(TrevixClient::kCommandReadAudio);
        command->Parameters.AudioSampleFrames = c.wanted;
        // A far offset is replaced by 773 for the length only, so the reply keeps an ordinary size
        // while its field still points far outside.
        const uint64_t end =
            23803ull + (c.dataOffset > 1000000 ? 773 : c.dataOffset) + 4ull * std::min(c.returned, c.wanted);
        const uint64_t length = std::max<uint64_t>(end + c.lengthFromEnd, 23810);
        std::vector<uint8_t> reply = ReplyObject(length, 0, uint32_t(length), 0);
        std::memcpy(reply.data() + offsetof(DataReturnStruct, AudioSampleFrames), &c.returned, 4);
        std::memcpy(reply.data() + offsetof(DataReturnStruct, DataOffset), &c.dataOffset, 4);
        EXPECT_EQ(ReplyIsSound(*command, reply.data(), reply.size()), c.sound) << c.name;
        if (c.sound) {
            // The reader runs only on replies that passed the check, and it has to apply the same
            // cut, or it would report samples that the check did not cover.
            const auto samples = ReadAudioSamples(*reinterpret_cast<const DataReturnStruct*>(reply.data()), c.wanted);
            EXPECT_EQ(samples.frames, std::min(c.returned, c.wanted)) << c.name;
        }
    }
}

// A whole fixed reply with no zero byte anywhere behind its header.
std::vector<uint8_t> UnterminatedReply() {
    std::vector<uint8_t> bytes = ReplyObject(TrevixClient::kReplyFixedSize, 0, 0, 0);
    // Every text fills its field without a zero, and every 32-bit number behind the header reads
    // as 0x41414141, far above any list length.
    std::memset(bytes.data() + 12, 'A', bytes.size() - 12);
    return bytes;
}

TEST(ReplyReaders, ClipRecordTextsEndInsideTheirFields) {
    const std::vector<uint8_t> bytes = UnterminatedReply();
    const auto& reply = *reinterpret_cast<const DataReturnStruct*>(bytes.data());
    const TrevixClient::VelsR3FileClient record = ReadClipRecord(reply);
    EXPECT_EQ(strnlen(record.Path, sizeof record.Path), sizeof record.Path - 1);
    // 511 letters and the zero make up a 512-byte field. Without that zero the string would run on
    // into the bytes that follow and come out longer.
    EXPECT_EQ(std::string(record.ReelID).size(), 511u);
    EXPECT_EQ(std::string(record.EdgeTimecode).size(), 511u);
    EXPECT_EQ(std::string(record.AbsoluteTimecode).size(), 511u);
    EXPECT_EQ(std::string(record.CameraID).size(), 511u);
    EXPECT_EQ(std::string(record.ClipID).size(), 511u);
    EXPECT_EQ(std::string(record.Brightness).size(), 511u);
    EXPECT_EQ(std::string(record.MonitorColorSpace).size(), 511u);
    EXPECT_EQ(std::string(record.CameraFirmwareVersion).size(), 511u);
    // Nothing else of the record changes.
    EXPECT_EQ(uint32_t{record.FrameCount}, 0x41414141u);
    EXPECT_EQ(uint32_t{record.HDRxTrackCount}, 0x41414141u);
}

// Counts of 0x41414141 are cut to the list lengths, 26 for ISO and 25 for the two named lists.
// Each name keeps 255 letters and a zero in its 256 bytes.
TEST(ReplyReaders, LimitsCountsStayWithinTheirListsAndNamesEnd) {
    std::vector<uint8_t> bytes = UnterminatedReply();
    auto& reply = *reinterpret_cast<DataReturnStruct*>(bytes.data());
    TrevixClient::LimitsBlock limits = ReadLimits(reply);
    EXPECT_EQ(uint32_t{limits.ISOCount}, 26u);
    EXPECT_EQ(uint32_t{limits.GammaCurveCount}, 25u);
    EXPECT_EQ(uint32_t{limits.ColorSpaceCount}, 25u);
    for (int i = 0; i < TrevixClient::kLimitListSlots; ++i) {
        EXPECT_EQ(strnlen(limits.GammaCurveNames[i], 256), 255u);
        EXPECT_EQ(strnlen(limits.ColorSpaceNames[i], 256), 255u);
    }
    // Counts within the lists come back unchanged, including the full 25 and an empty list.
    reply.Limits.ISOCount = 7;
    reply.Limits.GammaCurveCount = 25;
    reply.Limits.ColorSpaceCount = 0;
    limits = ReadLimits(reply);
    EXPECT_EQ(uint32_t{limits.ISOCount}, 7u);
    EXPECT_EQ(uint32_t{limits.GammaCurveCount}, 25u);
    EXPECT_EQ(uint32_t{limits.ColorSpaceCount}, 0u);
}

TEST(ReplyReaders, TimecodeTextIsAtMost255BytesAndAZero) {
    std::vector<uint8_t> bytes = UnterminatedReply();
    auto& reply = *reinterpret_cast<DataReturnStruct*>(bytes.data());
    char text[256];
    // Filled with 'x' beforehand, so a zero that the reader fails to write cannot be there by
    // chance.
    std::memset(text, 'x', sizeof text);
    ReadTimecodeText(reply, text);
    EXPECT_EQ(std::string(text), std::string(255, 'A'));
    // Letters still stand behind this text's zero, and the output still holds 255 of them from the
    // first call, so the second result is right only if the text ends after its 11 characters.
    std::strcpy(reply.Timecode, "01:00:00:12");
    ReadTimecodeText(reply, text);
    EXPECT_STREQ(text, "01:00:00:12");
}

}  // namespace
