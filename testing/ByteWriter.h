#pragma once
// Appends big-endian fields to a growing byte string, and patches them afterwards.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace v3atest {

using Bytes = std::vector<std::uint8_t>;

// Four characters, the first in the most significant byte.
constexpr std::uint32_t Code(const char (&text)[5]) {
    return (std::uint32_t{static_cast<std::uint8_t>(text[0])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(text[1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(text[2])} << 8) | static_cast<std::uint8_t>(text[3]);
}

// Three characters and a byte value ("RDI" plus a track number).
constexpr std::uint32_t Code(const char (&text)[4], std::uint8_t last) {
    return (std::uint32_t{static_cast<std::uint8_t>(text[0])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(text[1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(text[2])} << 8) | last;
}

constexpr std::uint64_t RoundUp(std::uint64_t value, std::uint64_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(Bytes initial) : bytes_(std::move(initial)) {}

    ByteWriter& U8(std::uint8_t v);
    ByteWriter& U16(std::uint16_t v);
    ByteWriter& U32(std::uint32_t v);
    ByteWriter& U64(std::uint64_t v);
    ByteWriter& U16LE(std::uint16_t v);
    ByteWriter& U32LE(std::uint32_t v);
    ByteWriter& F32(float v);
    ByteWriter& Raw(const Bytes& bytes);
    ByteWriter& Raw(const std::uint8_t* bytes, std::size_t n);
    // The text's bytes, cut or NUL-padded to exactly `width` bytes.
    ByteWriter& Text(const std::string& text, std::size_t width);
    ByteWriter& Zeros(std::size_t n);
    ByteWriter& Fill(std::size_t n, std::uint8_t value);
    // Zeros up to the next multiple of `multiple` (counted from the start of this writer).
    ByteWriter& PadTo(std::size_t multiple);

    void PatchU8(std::size_t offset, std::uint8_t v);
    void PatchU16(std::size_t offset, std::uint16_t v);
    void PatchU32(std::size_t offset, std::uint32_t v);
    void PatchU64(std::size_t offset, std::uint64_t v);

    std::size_t Size() const { return bytes_.size(); }
    const Bytes& View() const { return bytes_; }
    Bytes Take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

// Reads of big-endian fields, for tests that check bytes.
std::uint16_t ReadU16(const Bytes& bytes, std::size_t offset);
std::uint32_t ReadU32(const Bytes& bytes, std::size_t offset);
std::uint64_t ReadU64(const Bytes& bytes, std::size_t offset);

Bytes Concat(std::initializer_list<Bytes> parts);
// A pattern of n bytes that differs from position to position (a seed changes it).
Bytes Pattern(std::size_t n, std::uint8_t seed = 0);

}  // namespace v3atest
