/*
 * Computes MD5 digests over data that arrives in pieces of any length. MD5Init sets the starting
 * state, MD5Update hashes each full 64-byte block and keeps the remainder in the context, and
 * MD5Final pads, writes the digest and wipes the context. The calls must come in that order, with
 * one context per digest. MD5Transform does the mixing, on words that DecodeBlock has put together
 * from bytes.
 */
#include "core/MD5.h"

#include <bit>
#include <cstring>

namespace DUROVAV {

namespace {

// Bitwise choice: where x has a 1 the bit comes from y, elsewhere from z.
constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
// The same choice with z as the selector: x where z has a 1, y elsewhere.
constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
constexpr std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// The mixing function is a template argument, so each round names its own. Callers rotate the four
// state words from step to step, so a different one is updated each time.
template <std::uint32_t (*Fn)(std::uint32_t, std::uint32_t, std::uint32_t)>
constexpr void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
                    std::uint32_t t) {
    // The additions must wrap at 32 bits; a wider type would change the digest.
    a = b + std::rotl(a + Fn(b, c, d) + x + t, s);
}

// Builds each word by shifts, so host byte order and the alignment of the input do not matter.
// Bytes 01 02 03 04 become 0x04030201.
void DecodeBlock(std::uint32_t out[16], const std::uint8_t* in) {
    for (int i = 0; i < 16; ++i) {
        out[i] = std::uint32_t{in[4 * i]} | (std::uint32_t{in[4 * i + 1]} << 8) | (std::uint32_t{in[4 * i + 2]} << 16) |
                 (std::uint32_t{in[4 * i + 3]} << 24);
    }
}

// The inverse of DecodeBlock for one word, low byte first.
void EncodeWord(std::uint8_t* out, std::uint32_t v) {
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v >> 16);
    out[3] = static_cast<std::uint8_t>(v >> 24);
}

void TransformBytes(std::uint32_t state[4], const std::uint8_t* block) {
    std::uint32_t words[16];
    DecodeBlock(words, block);
    MD5Transform(state, words);
}

}  // namespace

void MD5Init(MD5Context* context) {
    if (context == nullptr) {
        return;
    }
    // Clears the bit count and buffer too, so a context can be started again at any point.
    std::memset(context, 0, sizeof *context);
    context->state[0] = 0x67452301u;
    context->state[1] = 0xEFCDAB89u;
    context->state[2] = 0x98BADCFEu;
    context->state[3] = 0x10325476u;
}

void MD5Update(MD5Context* context, const std::uint8_t* bytes, std::uint32_t length) {
    if (context == nullptr || bytes == nullptr || length == 0) {
        return;
    }
    // Bytes already waiting in the buffer, 0 to 63. It has to be read before the count is updated:
    // 560 bits are 70 bytes, which leaves 6 waiting.
    std::uint32_t index = (context->count[0] >> 3) & 0x3F;
    // Added as one 64-bit number so that a carry out of the low word reaches the high word.
    const std::uint64_t bits =
        (std::uint64_t{context->count[1]} << 32 | context->count[0]) + (std::uint64_t{length} << 3);
    context->count[0] = static_cast<std::uint32_t>(bits);
    context->count[1] = static_cast<std::uint32_t>(bits >> 32);

    std::uint32_t used = 0;
    const std::uint32_t room = 64 - index;
    // With 6 bytes waiting and 100 new ones, the first 58 complete a block and the other 42 go to
    // the start of the buffer.
    if (length >= room) {
        std::memcpy(context->buffer + index, bytes, room);
        TransformBytes(context->state, context->buffer);
        // Further full blocks are hashed straight from the input without a copy.
        for (used = room; length - used >= 64; used += 64) {
            TransformBytes(context->state, bytes + used);
        }
        index = 0;
    }
    // Fewer bytes are left than the buffer has room for, possibly none; they wait for the next
    // call.
    std::memcpy(context->buffer + index, bytes + used, length - used);
}

void MD5Final(std::uint8_t digest[16], MD5Context* context) {
    if (context == nullptr) {
        return;
    }
    // The message length is saved first, because the padding below goes through MD5Update and
    // would be counted as well.
    std::uint8_t lengthBytes[8];
    EncodeWord(lengthBytes, context->count[0]);
    EncodeWord(lengthBytes + 4, context->count[1]);

    // A single 1 bit followed by zeros; the elements not listed are zero.
    static const std::uint8_t padding[64] = {0x80};
    const std::uint32_t index = (context->count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, always with at least one byte: 55 waiting bytes need 1, while 56
    // need 64. The result never exceeds the padding array.
    const std::uint32_t padLength = index < 56 ? 56 - index : 120 - index;
    MD5Update(context, padding, padLength);
    // These eight bytes fill the last block exactly, so its transform runs here and the state is
    // final afterwards.
    MD5Update(context, lengthBytes, 8);

    // A null digest skips only the output; the context is still wiped.
    if (digest != nullptr) {
        for (int i = 0; i < 4; ++i) {
            EncodeWord(digest + 4 * i, context->state[i]);
        }
    }
    // The zeroed state is not a valid start, so the next digest needs MD5Init again.
    std::memset(context, 0, sizeof *context);
}

void MD5Transform(std::uint32_t state[4], const std::uint32_t x[16]) {
    std::uint32_t a = state[0];
    std::uint32_t b = state[1];
    std::uint32_t c = state[2];
    std::uint32_t d = state[3];

    // The first round takes the words in order. The later rounds use each word once too, but step
    // through them modulo 16.
    Step<F>(a, b, c, d, x[0], 7, 0xD76AA478u);
    Step<F>(d, a, b, c, x[1], 12, 0xE8C7B756u);
    Step<F>(c, d, a, b, x[2], 17, 0x242070DBu);
    Step<F>(b, c, d, a, x[3], 22, 0xC1BDCEEEu);
    Step<F>(a, b, c, d, x[4], 7, 0xF57C0FAFu);
    Step<F>(d, a, b, c, x[5], 12, 0x4787C62Au);
    Step<F>(c, d, a, b, x[6], 17, 0xA8304613u);
    Step<F>(b, c, d, a, x[7], 22, 0xFD469501u);
    Step<F>(a, b, c, d, x[8], 7, 0x698098D8u);
    Step<F>(d, a, b, c, x[9], 12, 0x8B44F7AFu);
    Step<F>(c, d, a, b, x[10], 17, 0xFFFF5BB1u);
    Step<F>(b, c, d, a, x[11], 22, 0x895CD7BEu);
    Step<F>(a, b, c, d, x[12], 7, 0x6B901122u);
    Step<F>(d, a, b, c, x[13], 12, 0xFD987193u);
    Step<F>(c, d, a, b, x[14], 17, 0xA679438Eu);
    Step<F>(b, c, d, a, x[15], 22, 0x49B40821u);

    // Word order starts at 1 and advances by 5: 1, 6, 11, 0 and so on.
    Step<G>(a, b, c, d, x[1], 5, 0xF61E2562u);
    Step<G>(d, a, b, c, x[6], 9, 0xC040B340u);
    Step<G>(c, d, a, b, x[11], 14, 0x265E5A51u);
    Step<G>(b, c, d, a, x[0], 20, 0xE9B6C7AAu);
    Step<G>(a, b, c, d, x[5], 5, 0xD62F105Du);
    Step<G>(d, a, b, c, x[10], 9, 0x02441453u);
    Step<G>(c, d, a, b, x[15], 14, 0xD8A1E681u);
    Step<G>(b, c, d, a, x[4], 20, 0xE7D3FBC8u);
    Step<G>(a, b, c, d, x[9], 5, 0x21E1CDE6u);
    Step<G>(d, a, b, c, x[14], 9, 0xC33707D6u);
    Step<G>(c, d, a, b, x[3], 14, 0xF4D50D87u);
    Step<G>(b, c, d, a, x[8], 20, 0x455A14EDu);
    Step<G>(a, b, c, d, x[13], 5, 0xA9E3E905u);
    Step<G>(d, a, b, c, x[2], 9, 0xFCEFA3F8u);
    Step<G>(c, d, a, b, x[7], 14, 0x676F02D9u);
    Step<G>(b, c, d, a, x[12], 20, 0x8D2A4C8Au);

    // Word order starts at 5 and advances by 3.
    Step<H>(a, b, c, d, x[5], 4, 0xFFFA3942u);
    Step<H>(d, a, b, c, x[8], 11, 0x8771F681u);
    Step<H>(c, d, a, b, x[11], 16, 0x6D9D6122u);
    Step<H>(b, c, d, a, x[14], 23, 0xFDE5380Cu);
    Step<H>(a, b, c, d, x[1], 4, 0xA4BEEA44u);
    Step<H>(d, a, b, c, x[4], 11, 0x4BDECFA9u);
    Step<H>(c, d, a, b, x[7], 16, 0xF6BB4B60u);
    Step<H>(b, c, d, a, x[10], 23, 0xBEBFBC70u);
    Step<H>(a, b, c, d, x[13], 4, 0x289B7EC6u);
    Step<H>(d, a, b, c, x[0], 11, 0xEAA127FAu);
    Step<H>(c, d, a, b, x[3], 16, 0xD4EF3085u);
    Step<H>(b, c, d, a, x[6], 23, 0x04881D05u);
    Step<H>(a, b, c, d, x[9], 4, 0xD9D4D039u);
    Step<H>(d, a, b, c, x[12], 11, 0xE6DB99E5u);
    Step<H>(c, d, a, b, x[15], 16, 0x1FA27CF8u);
    Step<H>(b, c, d, a, x[2], 23, 0xC4AC5665u);

    // Word order starts at 0 and advances by 7.
    Step<I>(a, b, c, d, x[0], 6, 0xF4292244u);
    Step<I>(d, a, b, c, x[7], 10, 0x432AFF97u);
    Step<I>(c, d, a, b, x[14], 15, 0xAB9423A7u);
    Step<I>(b, c, d, a, x[5], 21, 0xFC93A039u);
    Step<I>(a, b, c, d, x[12], 6, 0x655B59C3u);
    Step<I>(d, a, b, c, x[3], 10, 0x8F0CCC92u);
    Step<I>(c, d, a, b, x[10], 15, 0xFFEFF47Du);
    Step<I>(b, c, d, a, x[1], 21, 0x85845DD1u);
    Step<I>(a, b, c, d, x[8], 6, 0x6FA87E4Fu);
    Step<I>(d, a, b, c, x[15], 10, 0xFE2CE6E0u);
    Step<I>(c, d, a, b, x[6], 15, 0xA3014314u);
    Step<I>(b, c, d, a, x[13], 21, 0x4E0811A1u);
    Step<I>(a, b, c, d, x[4], 6, 0xF7537E82u);
    Step<I>(d, a, b, c, x[11], 10, 0xBD3AF235u);
    Step<I>(c, d, a, b, x[2], 15, 0x2AD7D2BBu);
    Step<I>(b, c, d, a, x[9], 21, 0xEB86D391u);

    // Adding to the old state, instead of replacing it, chains this block to all earlier ones.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace DUROVAV
