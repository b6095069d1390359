/*
 * Converts text between UTF-8, UTF-16 and ASCII and fills in numbered placeholders. The two Try
 * functions decode strictly and answer false for malformed input, while the wrappers around them
 * throw KLN::Exception instead. AppendCodePoint and AppendUTF8 encode a single code point and rely
 * on the caller having checked it.
 */
#include "moxcore/utility/Strings.h"

#include <string>

#include "KLN/Exception.h"

namespace moxcore::utility {

namespace {

void AppendCodePoint(uint32_t cp, UTF16String& out) {
    if (cp < 0x10000) {
        out.push_back(static_cast<UTF16Char>(cp));
        return;
    }
    // Splits the code point into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives
    // 0xD83D and 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<UTF16Char>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<UTF16Char>(0xDC00 + (cp & 0x3FF)));
}

void AppendUTF8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // The lead byte tells the length and each following byte carries six bits: 0x20AC becomes
        // E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

bool TryUTF8to16(std::string_view utf8, UTF16String& out) {
    UTF16String result;
    // UTF-16 never needs more units than UTF-8 needs bytes, so this is enough for the whole text.
    result.reserve(utf8.size());
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        const uint8_t lead = static_cast<uint8_t>(utf8[i]);
        if (lead < 0x80) {
            result.push_back(lead);
            ++i;
            continue;
        }
        size_t length;
        uint32_t cp;
        uint32_t smallest;
        // The lead byte's high bits give the sequence length and its low bits the first part of
        // the value. smallest is the lowest code point that needs that length.
        if ((lead & 0xE0) == 0xC0) {
            length = 2, cp = lead & 0x1Fu, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, cp = lead & 0x0Fu, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, cp = lead & 0x07u, smallest = 0x10000;
        } else {
            // Reached by a continuation byte without a lead, and by 0xF8 and above.
            return false;
        }
        // The text ends in the middle of a sequence; checking here keeps the loop below within
        // bounds.
        if (n - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            const uint8_t next = static_cast<uint8_t>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3Fu);
        }
        // Refuses overlong forms, values beyond Unicode and encoded surrogates. C0 AF, for
        // example, decodes to 0x2F, which is below 0x80.
        if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        AppendCodePoint(cp, result);
        i += length;
    }
    // Assigned only on success, so a failed call leaves out as it was.
    out = std::move(result);
    return true;
}

bool TryUTF16to8(const UTF16Char* units, size_t count, std::string& out) {
    std::string result;
    result.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t cp = units[i];
        // A low surrogate is valid only after a high one, and those pairs are consumed together
        // below.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 == count) return false;
            const uint32_t low = units[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // Reverses the split in AppendCodePoint: 0xD83D and 0xDE00 give 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        AppendUTF8(cp, result);
    }
    out = std::move(result);
    return true;
}

UTF16String UTF8to16(std::string_view utf8) {
    UTF16String out;
    if (!TryUTF8to16(utf8, out)) throw KLN::Exception("malformed UTF-8 text");
    return out;
}

UTF16String UTF8to16(const UTF8String& utf8) {
    return UTF8to16(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

std::string UTF16toStdString(const UTF16String& utf16) {
    std::string out;
    if (!TryUTF16to8(utf16.data(), utf16.size(), out)) throw KLN::Exception("malformed UTF-16 text");
    return out;
}

UTF8String UTF16to8(const UTF16String& utf16) {
    const std::string text = UTF16toStdString(utf16);
    return UTF8String(reinterpret_cast<const UTF8Char*>(text.data()), text.size());
}

UTF16String AsciiToUTF16(const char* ascii) {
    UTF16String out;
    for (const char* p = ascii ? ascii : ""; *p != '\0'; ++p) {
        // Where char is signed, bytes above 0x7F would be negative and slip past the check below.
        const auto unit = static_cast<unsigned char>(*p);
        if (unit > 0x7F) throw KLN::Exception("text is not ASCII");
        out.push_back(unit);
    }
    return out;
}

UTF16String ReplaceInString(const UTF16String& text, const UTF16String* replacements, size_t count) {
    UTF16String out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '@' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            const size_t index = text[i + 1] - '0';
            // A digit without a replacement stays as written: two values turn "@0 @1 @2" into "a b
            // @2". Only one digit is read, so "@12" is value 1 followed by "2".
            if (index < count && index < 10) {
                // Goes straight to the output and is not scanned again, so a value containing "@1"
                // keeps it literally.
                out += replacements[index];
                ++i;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

UTF16String ReplaceInString(const UTF16String& text, std::initializer_list<UTF16String> replacements) {
    return ReplaceInString(text, replacements.begin(), replacements.size());
}

// Digits and a minus sign are ASCII, so the conversion does not throw for bad text.
UTF16String CoerceAsString(int64_t value) { return AsciiToUTF16(std::to_string(value).c_str()); }

}  // namespace moxcore::utility
