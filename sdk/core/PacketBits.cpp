/*
 * Moves bits through one current byte on each side, fetching or storing it when its bits run out.
 * Both sides remember whether the previous byte was 0xFF, and failure is sticky, so callers may
 * run several operations and test Failed() afterwards.
 */
#include "core/PacketBits.h"

namespace D3UZIR {

bool bit_source::NextByte() {
    if (consumed_ >= bytes_.size()) {
        failed_ = true;
        return false;
    }
    const std::uint32_t byte = bytes_[consumed_++];
    if (afterFF_) {
        if ((byte & 0x80u) != 0) {
            failed_ = true;  // a marker, not a stuffed byte
            return false;
        }
        bitsLeft_ = 7;
    } else {
        bitsLeft_ = 8;
    }
    current_ = byte;
    afterFF_ = byte == 0xFFu;
    return true;
}

std::uint32_t bit_source::ReadBit() {
    if (failed_) {
        return 0;
    }
    if (bitsLeft_ == 0 && !NextByte()) {
        return 0;
    }
    --bitsLeft_;
    return (current_ >> bitsLeft_) & 1u;
}

std::uint32_t bit_source::ReadBits(std::uint32_t count) {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < count && i < 32; ++i) {
        value = (value << 1) | ReadBit();
    }
    return value;
}

void bit_source::Finish() {
    if (!failed_ && afterFF_) {
        NextByte();
    }
    // Drops the unread padding bits of the last byte.
    bitsLeft_ = 0;
}

void bitsink::Emit() {
    if (written_ >= bytes_.size()) {
        failed_ = true;
        return;
    }
    bytes_[written_++] = static_cast<std::uint8_t>(current_);
    capacity_ = current_ == 0xFFu ? 7 : 8;
    current_ = 0;
    used_ = 0;
}

void bitsink::WriteBit(std::uint32_t bit) {
    if (failed_) {
        return;
    }
    // Bits gather at the low end, so a partial byte has to be shifted up by Flush.
    current_ = (current_ << 1) | (bit & 1u);
    if (++used_ == capacity_) {
        Emit();
    }
}

void bitsink::WriteBits(std::uint32_t value, std::uint32_t count) {
    for (std::uint32_t i = count > 32 ? 32 : count; i-- > 0;) {
        WriteBit(value >> i);
    }
}

void bitsink::Flush() {
    if (failed_) {
        return;
    }
    // Capacity 7 with no bits used means the last byte was 0xFF. Otherwise a partial 101 is padded
    // to 10100000.
    if (used_ != 0 || capacity_ == 7) {
        current_ <<= capacity_ - used_;
        Emit();
    }
}

}  // namespace D3UZIR
