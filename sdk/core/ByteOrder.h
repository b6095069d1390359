#pragma once
// Big-endian loads and stores on raw bytes, and four-character codes.

#include <cstdint>

namespace DUROVAV {

constexpr std::uint16_t LoadBE16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

constexpr std::uint32_t LoadBE32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

constexpr void StoreBE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

constexpr void StoreBE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

constexpr void StoreBE64(std::uint8_t* p, std::uint64_t v) {
    StoreBE32(p, static_cast<std::uint32_t>(v >> 32));
    StoreBE32(p + 4, static_cast<std::uint32_t>(v));
}

// The code of four characters, the first in the most significant byte ("DOZ1" is 0x444F5A31).
constexpr std::uint32_t FourCC(const char (&text)[5]) {
    return (std::uint32_t{static_cast<std::uint8_t>(text[0])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(text[1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(text[2])} << 8) | static_cast<std::uint8_t>(text[3]);
}

// Three characters and a byte value ("RDI" plus a track number).
constexpr std::uint32_t FourCC(const char (&text)[4], std::uint8_t last) {
    return (std::uint32_t{static_cast<std::uint8_t>(text[0])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(text[1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(text[2])} << 8) | last;
}

constexpr std::uint16_t TwoCC(const char (&text)[3]) {
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(text[0]) << 8) | static_cast<std::uint8_t>(text[1]));
}

static_assert(FourCC("DOZ1") == 0x444F5A31u);
static_assert(TwoCC("R1") == 0x5231u && TwoCC("R2") == 0x5232u);

}  // namespace DUROVAV
