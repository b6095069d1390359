/*
 * Builds byte strings for tests field by field, and lets finished ones be patched or read back.
 * Wider fields are split into halves until single bytes reach the end of bytes_, high half first
 * except in the LE forms; appends return the writer, so calls chain. Patches and reads are
 * bounds-checked and never lengthen the bytes, so a field must be appended, perhaps as zeros,
 * before it can be patched.
 */
#include "ByteWriter.h"

#include <bit>
#include <stdexcept>

namespace v3atest {

ByteWriter& ByteWriter::U8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
}

ByteWriter& ByteWriter::U16(std::uint16_t v) {
    return U8(static_cast<std::uint8_t>(v >> 8)).U8(static_cast<std::uint8_t>(v));
}

ByteWriter& ByteWriter::U32(std::uint32_t v) {
    return U16(static_cast<std::uint16_t>(v >> 16)).U16(static_cast<std::uint16_t>(v));
}

ByteWriter& ByteWriter::U64(std::uint64_t v) {
    return U32(static_cast<std::uint32_t>(v >> 32)).U32(static_cast<std::uint32_t>(v));
}

ByteWriter& ByteWriter::U16LE(std::uint16_t v) {
    return U8(static_cast<std::uint8_t>(v)).U8(static_cast<std::uint8_t>(v >> 8));
}

ByteWriter& ByteWriter::U32LE(std::uint32_t v) {
    return U16LE(static_cast<std::uint16_t>(v)).U16LE(static_cast<std::uint16_t>(v >> 16));
}

// Writes the float's bit pattern, not its numeric value: 1.0f becomes 3F 80 00 00.
ByteWriter& ByteWriter::F32(float v) { return U32(std::bit_cast<std::uint32_t>(v)); }

ByteWriter& ByteWriter::Raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

ByteWriter& ByteWriter::Raw(const std::uint8_t* bytes, std::size_t n) {
    bytes_.insert(bytes_.end(), bytes, bytes + n);
    return *this;
}

ByteWriter& ByteWriter::Text(const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        U8(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
    return *this;
}

ByteWriter& ByteWriter::Zeros(std::size_t n) { return Fill(n, 0); }

ByteWriter& ByteWriter::Fill(std::size_t n, std::uint8_t value) {
    bytes_.insert(bytes_.end(), n, value);
    return *this;
}

// `multiple` must not be zero, as RoundUp divides by it. A size of 10 with multiple 8 gets 6
// zeros; a size of 16 gets none.
ByteWriter& ByteWriter::PadTo(std::size_t multiple) {
    return Zeros(static_cast<std::size_t>(RoundUp(bytes_.size(), multiple) - bytes_.size()));
}

namespace {

void CheckRange(const Bytes& bytes, std::size_t offset, std::size_t width) {
    // Subtracting from the size avoids a sum of offset and width that could wrap. With 10 bytes, a
    // 2-byte field at 9 fails because 2 exceeds the 1 byte left.
    if (offset > bytes.size() || width > bytes.size() - offset) {
        throw std::out_of_range("byte builder: field outside the bytes");
    }
}

}  // namespace

void ByteWriter::PatchU8(std::size_t offset, std::uint8_t v) {
    CheckRange(bytes_, offset, 1);
    bytes_[offset] = v;
}

void ByteWriter::PatchU16(std::size_t offset, std::uint16_t v) {
    CheckRange(bytes_, offset, 2);
    bytes_[offset] = static_cast<std::uint8_t>(v >> 8);
    bytes_[offset + 1] = static_cast<std::uint8_t>(v);
}

// The halves are checked one by one: at offset 4 of 6 bytes the high half is stored before the low
// half throws.
void ByteWriter::PatchU32(std::size_t offset, std::uint32_t v) {
    PatchU16(offset, static_cast<std::uint16_t>(v >> 16));
    PatchU16(offset + 2, static_cast<std::uint16_t>(v));
}

void ByteWriter::PatchU64(std::size_t offset, std::uint64_t v) {
    PatchU32(offset, static_cast<std::uint32_t>(v >> 32));
    PatchU32(offset + 4, static_cast<std::uint32_t>(v));
}

std::uint16_t ReadU16(const Bytes& bytes, std::size_t offset) {
    CheckRange(bytes, offset, 2);
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

std::uint32_t ReadU32(const Bytes& bytes, std::size_t offset) {
    return (std::uint32_t{ReadU16(bytes, offset)} << 16) | ReadU16(bytes, offset + 2);
}

std::uint64_t ReadU64(const Bytes& bytes, std::size_t offset) {
    return (std::uint64_t{ReadU32(bytes, offset)} << 32) | ReadU32(bytes, offset + 4);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Bytes Pattern(std::size_t n, std::uint8_t seed) {
    Bytes bytes(n);
    std::uint32_t state = 0x9E3779B9u ^ seed;
    for (std::size_t i = 0; i < n; ++i) {
        // The state wraps at 32 bits, and its top byte is taken because the low bits of such a
        // generator repeat after short cycles. With the same seed, a shorter pattern is the start
        // of a longer one.
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

}  // namespace v3atest
