#pragma once
// MD5 message digest (RFC 1321).

#include <cstdint>

namespace DUROVAV {

struct MD5Context {
    std::uint32_t state[4];
    std::uint32_t count[2];  // bits hashed so far, low word first
    std::uint8_t buffer[64];
};

void MD5Init(MD5Context* context);
// Adds `length` bytes; a null context, null bytes or length 0 add nothing.
void MD5Update(MD5Context* context, const std::uint8_t* bytes, std::uint32_t length);
// Pads, writes the digest in RFC 1321 byte order and zeroes the whole context.
void MD5Final(std::uint8_t digest[16], MD5Context* context);
// The compression step on one 64-byte block given as 16 little-endian words.
void MD5Transform(std::uint32_t state[4], const std::uint32_t block[16]);

}  // namespace DUROVAV
