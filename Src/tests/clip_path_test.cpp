// Clip paths for the clip servers, and channel counts of audio masks.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DOZClipPath.h"

namespace {

using moxcore::utility::UTF16String;

// The size given to the function counts bytes of UTF-8 and includes the terminator, so "/ab" needs
// 4. The answer is 0 when the whole path fits and 4 when it is refused; a path is never cut short.
TEST(ClipPath, FitsWithItsTerminatorOrNothingIsWritten) {
    const UTF16String eAcute = {0x00E9};         // 2 bytes in UTF-8
    const UTF16String smile = {0xD83D, 0xDE00};  // 4 bytes
    const struct {
        const char* name;
        UTF16String path;
        uint32_t size;
        int32_t answer;
        std::string written;
    } cases[] = {
        {"ascii", {'/', 'a', 'b'}, 8, 0, "/ab"},
        {"exactly one byte to spare", {'/', 'a', 'b'}, 4, 0, "/ab"},
        {"no room for the terminator", {'/', 'a', 'b'}, 3, 4, ""},
        {"two-byte character counted in bytes", eAcute + eAcute, 5, 0, "\xC3\xA9\xC3\xA9"},
        {"two-byte character past the end", eAcute + eAcute, 4, 4, ""},
        {"surrogate pair", smile, 5, 0, "\xF0\x9F\x98\x80"},
        {"unpaired high surrogate", {'/', 0xD83D, 'x'}, 64, 4, ""},
        {"unpaired low surrogate", {0xDE00}, 64, 4, ""},
        {"embedded zero", {'/', 'a', 0, 'b'}, 64, 4, ""},
        {"empty path", {}, 1, 0, ""},
        {"no room at all", {}, 0, 4, ""},
    };
    for (const auto& c : cases) {
        char out[64];
        // With no zero in the buffer beforehand, a matching string proves that the terminator was
        // written, and an unchanged first byte shows that a refused path left the start alone.
        std::memset(out, 0x55, sizeof out);
        EXPECT_EQ(ConvertWideToDOZSDKPath(c.path, out, c.size), c.answer) << c.name;
        if (c.answer == 0) {
            EXPECT_EQ(std::string(out), c.written) << c.name;
        } else {
            EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x55) << c.name;
        }
        // The same through a zero-terminated path (which cannot hold a zero).
        if (c.path.find(moxcore::utility::UTF16Char(0)) == UTF16String::npos) {
            // Filled again so that the second overload cannot pass on what the first one wrote.
            std::memset(out, 0x55, sizeof out);
            EXPECT_EQ(ConvertWideToDOZSDKPath(c.path.c_str(), out, c.size), c.answer) << c.name;
        }
    }
    char out[8] = "keep";
    // The cast selects the overload for zero-terminated paths, since a bare null pointer could not
    // choose one by type.
    EXPECT_EQ(ConvertWideToDOZSDKPath(static_cast<const prUTF16Char*>(nullptr), out, sizeof out), 4);
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(ConvertWideToDOZSDKPath(UTF16String{'a'}, nullptr, 8), 4);
}

TEST(ClipPath, LongPathsAgainstTheServersField) {
    // The longest path that still leaves one byte of the field for the terminator. One character
    // more must be refused by both overloads.
    const UTF16String fits(kDOZSDKPathBytes - 1, 'a');
    const UTF16String tooLong(kDOZSDKPathBytes, 'a');
    std::string out(kDOZSDKPathBytes, '\0');
    EXPECT_EQ(ConvertWideToDOZSDKPath(fits, out.data(), kDOZSDKPathBytes), 0);
    EXPECT_EQ(std::strlen(out.c_str()), kDOZSDKPathBytes - 1);
    EXPECT_EQ(ConvertWideToDOZSDKPath(tooLong, out.data(), kDOZSDKPathBytes), 4);
    EXPECT_EQ(ConvertWideToDOZSDKPath(tooLong.c_str(), out.data(), kDOZSDKPathBytes), 4);
}

TEST(AudioChannels, CountsTheMasksBits) {
    // The mask 0x81 has bits 0 and 7 set and counts as 2, so the result is the number of set bits
    // and not the position of the highest one.
    const struct {
        uint32_t mask, count;
    } cases[] = {{0, 0}, {1, 1}, {3, 2}, {0x0F, 4}, {0x3F, 6}, {0xFF, 8}, {0x81, 2}, {0xFFFFFFFFu, 32}};
    for (const auto& c : cases) EXPECT_EQ(GetAudioChannelCount(c.mask), c.count) << c.mask;
}

}  // namespace
