/*
 * Tests the host's text functions: strict conversion between UTF-8 and UTF-16, placeholder
 * replacement, number formatting and localized strings. The Try functions report bad input by
 * returning false and leave the output alone, while their counterparts throw KLN::Exception; the
 * tests feed the same bad text to both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KLN/Exception.h"
#include "KLN/String.h"
#include "moxcore/config/Localizer.h"
#include "moxcore/utility/Strings.h"

namespace {

using moxcore::utility::UTF16String;

UTF16String U16(std::initializer_list<unsigned short> units) { return UTF16String(units); }

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
    // Expected UTF-16 units, left empty when the bytes are invalid because no output is compared
    // then.
    std::vector<unsigned short> units;
};

TEST(HostStrings, StrictUtf8ToUtf16) {
    // Valid input covers each length up to the last code point. U+1F600 shows the pair: less
    // 0x10000 it is 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00. The invalid
    // rows include overlong forms, such as C0 AF for the slash 2F, which a lenient decoder would
    // accept as a second spelling of the same character.
    const Utf8Case cases[] = {
        {"ascii", "Ab/1", true, {'A', 'b', '/', '1'}},
        {"two-byte", "\xC3\xA9", true, {0xE9}},
        {"three-byte", "\xE2\x82\xAC", true, {0x20AC}},
        {"four-byte pair", "\xF0\x9F\x98\x80", true, {0xD83D, 0xDE00}},
        {"last code point", "\xF4\x8F\xBF\xBF", true, {0xDBFF, 0xDFFF}},
        {"nul inside", std::string("a\0b", 3), true, {'a', 0, 'b'}},
        {"overlong slash", "\xC0\xAF", false, {}},
        {"overlong three", "\xE0\x80\xAF", false, {}},
        {"encoded surrogate", "\xED\xA0\x80", false, {}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, {}},
        {"cut sequence", "ab\xE2\x82", false, {}},
        {"lone continuation", "\x80", false, {}},
        {"bad continuation", "\xC3\x28", false, {}},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false, {}},
    };
    for (const Utf8Case& c : cases) {
        // The preset text shows that a failed conversion does not write even the good part, such
        // as the "ab" before the cut sequence.
        UTF16String out = U16({'k', 'e', 'p', 't'});
        EXPECT_EQ(moxcore::utility::TryUTF8to16(c.bytes, out), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(out, UTF16String(c.units.begin(), c.units.end())) << c.name;
            std::string back;
            // Valid text must survive the way back byte for byte, embedded zero included.
            ASSERT_TRUE(moxcore::utility::TryUTF16to8(out.data(), out.size(), back)) << c.name;
            EXPECT_EQ(back, c.bytes) << c.name;
        } else {
            EXPECT_EQ(out, U16({'k', 'e', 'p', 't'})) << c.name << ": output changed";
            EXPECT_THROW(moxcore::utility::UTF8to16(std::string_view(c.bytes)), KLN::Exception) << c.name;
        }
    }
}

TEST(HostStrings, UnpairedSurrogatesAreRefused) {
    // A high surrogate at the end, a low one without a high, a high one followed by a letter, and
    // a pair in the wrong order.
    const std::vector<UTF16String> bad = {U16({0xD800}), U16({'a', 0xDC00}), U16({0xD800, 'a'}), U16({0xDC00, 0xD800})};
    for (const UTF16String& text : bad) {
        std::string out = "kept";
        EXPECT_FALSE(moxcore::utility::TryUTF16to8(text.data(), text.size(), out));
        EXPECT_EQ(out, "kept");
        EXPECT_THROW(moxcore::utility::UTF16toStdString(text), KLN::Exception);
    }
}

TEST(HostStrings, AsciiAndMakeString) {
    EXPECT_EQ(moxcore::utility::AsciiToUTF16("v3a"), U16({'v', '3', 'a'}));
    // AsciiToUTF16 takes no byte above 0x7F, whereas MakeString reads its input as UTF-8, so the
    // same bytes throw here and give 0xE9 there.
    EXPECT_THROW(moxcore::utility::AsciiToUTF16("caf\xC3\xA9"), KLN::Exception);
    EXPECT_EQ(KLN::MakeString("caf\xC3\xA9"), U16({'c', 'a', 'f', 0xE9}));
    EXPECT_THROW(KLN::MakeString("\xFF"), KLN::Exception);
}

TEST(HostStrings, PlaceholdersAndNumbers) {
    using moxcore::utility::AsciiToUTF16;
    // The number picks the replacement by position. The empty third one removes @2 and leaves two
    // spaces; @x and the final @ have no number and stay as they are.
    const UTF16String text = AsciiToUTF16("@0 requested, @1 initialized, @2 and @9 @x @");
    const UTF16String out =
        moxcore::utility::ReplaceInString(text, {AsciiToUTF16("2"), AsciiToUTF16("1@0"), AsciiToUTF16("")});
    // Replacements are not scanned again, and numbers without a replacement stay.
    EXPECT_EQ(out, AsciiToUTF16("2 requested, 1@0 initialized,  and @9 @x @"));
    // The smallest 32-bit value: its positive counterpart does not fit in 32 bits, so code that
    // negates first would go wrong in that width.
    EXPECT_EQ(moxcore::utility::CoerceAsString(-2147483648LL), AsciiToUTF16("-2147483648"));
    EXPECT_EQ(moxcore::utility::CoerceAsString(0), AsciiToUTF16("0"));
}

TEST(HostStrings, LocalizerAnswersTheTextAfterTheFirstEquals) {
    using moxcore::utility::AsciiToUTF16;
    const auto& localizer = moxcore::config::Localizer::Get();
    EXPECT_EQ(localizer.GetString("$$$/Ostrel/Trevix/RSClipNotOpen=Clip not open."), AsciiToUTF16("Clip not open."));
    // Only the first equals sign separates key and text; later ones belong to the text. Without
    // any, the whole string is the answer.
    EXPECT_EQ(localizer.GetString("$$$/A/B=x = y"), AsciiToUTF16("x = y"));
    EXPECT_EQ(localizer.GetString("$$$/A/Empty="), UTF16String());
    EXPECT_EQ(localizer.GetString("no key"), AsciiToUTF16("no key"));
}

}  // namespace
