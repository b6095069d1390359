/*
 * Converts bytes to Base64 text and back, three bytes to four characters at a time through a
 * 24-bit group. Encoding looks characters up in the table while decoding compares ranges, so the
 * two must agree on the alphabet's order. Decoding reports no error: input it cannot read only
 * makes the result shorter.
 */
#include "api/Base64.h"

#include <cstdint>

namespace D3UZIR {

const char base64_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

// The 6-bit value of an alphabet character, or -1.
int SextetOf(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64_encode(const unsigned char* bytes, size_t length) {
    std::string out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t group = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += base64_chars[(group >> 18) & 63];
        out += base64_chars[(group >> 12) & 63];
        out += base64_chars[(group >> 6) & 63];
        out += base64_chars[group & 63];
    }
    const size_t rest = length - i;
    if (rest == 1) {
        // The missing bytes count as zero bits. The single byte 0x4D gives the sextets 19 and 16,
        // so the text is "TQ==".
        const uint32_t group = uint32_t(bytes[i]) << 16;
        out += base64_chars[(group >> 18) & 63];
        out += base64_chars[(group >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const uint32_t group = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
        out += base64_chars[(group >> 18) & 63];
        out += base64_chars[(group >> 12) & 63];
        out += base64_chars[(group >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64_decode(const std::string& text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int count = 0;
    for (unsigned char c : text) {
        const int sextet = SextetOf(c);
        if (sextet < 0) break;  // "=" or a character outside the alphabet
        group = (group << 6) | uint32_t(sextet);
        if (++count == 4) {
            out += char((group >> 16) & 0xFF);
            out += char((group >> 8) & 0xFF);
            out += char(group & 0xFF);
            group = 0;
            count = 0;
        }
    }
    if (count == 2) {
        // Two sextets carry 12 bits, the last 4 of them filler: "TQ" is 19 * 64 + 16 = 1232, and
        // 1232 >> 4 is 0x4D again.
        out += char((group >> 4) & 0xFF);
    } else if (count == 3) {
        // Three sextets carry 18 bits: two bytes and 2 bits of filler.
        out += char((group >> 10) & 0xFF);
        out += char((group >> 2) & 0xFF);
    }
    return out;
}

}  // namespace D3UZIR
