#pragma once
// Bounded bit reader and writer for JPEG 2000 packet headers: bits run from the most significant
// bit down, and a byte that follows an 0xFF byte carries only 7 bits (its top bit is 0).
// Neither ever touches a byte outside its window; a read past the source, a write past the
// destination or a stuffed byte with its top bit set marks the stream failed.

#include <cstddef>
#include <cstdint>
#include <span>

namespace D3UZIR {

class bit_source {
public:
    explicit bit_source(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // One bit; 0 once the stream has failed.
    std::uint32_t ReadBit();
    // Up to 32 bits, first bit read most significant.
    std::uint32_t ReadBits(std::uint32_t count);
    // Ends the header: a last byte of 0xFF is followed by its stuffed byte, which is consumed too.
    void Finish();

    bool Failed() const { return failed_; }
    std::size_t BytesConsumed() const { return consumed_; }

private:
    bool NextByte();

    std::span<const std::uint8_t> bytes_;
    std::size_t consumed_ = 0;
    std::uint32_t current_ = 0;
    std::uint32_t bitsLeft_ = 0;
    bool afterFF_ = false;
    bool failed_ = false;
};

class bitsink {
public:
    explicit bitsink(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

    void WriteBit(std::uint32_t bit);
    // The low `count` bits of value (at most 32), most significant first.
    void WriteBits(std::uint32_t value, std::uint32_t count);
    // Pads a partial byte with zero bits and writes it; after an 0xFF byte this writes the stuffed byte.
    void Flush();

    bool Failed() const { return failed_; }
    std::size_t bsn_tell() const { return written_; }

private:
    void Emit();

    std::span<std::uint8_t> bytes_;
    std::size_t written_ = 0;
    std::uint32_t current_ = 0;
    std::uint32_t used_ = 0;
    std::uint32_t capacity_ = 8;
    bool failed_ = false;
};

}  // namespace D3UZIR
