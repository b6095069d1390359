/*
 * Moves a read position through a window of bytes and decodes values from it. The readers go
 * through Take, which checks the bound before anything moves. storage_ keeps the start of the
 * memory, while data_ and size_ describe the current window, which RestrictFromCurrentPosition
 * narrows and ResetBackToOriginalPosition restores.
 */
#include "core/Buffer.h"

#include "core/PAL.h"

#include <bit>
#include <cstring>

namespace DUROVAV {

Buffer::Buffer(std::uint32_t size, std::uint32_t, const char*) : owns_(true) {
    storage_ = static_cast<std::uint8_t*>(PAL::AllocateAligned(size));
    if (storage_ != nullptr) {
        data_ = storage_;
        size_ = size;
    }
}

Buffer::Buffer(void* memory, std::uint32_t size) {
    if (memory != nullptr) {
        storage_ = static_cast<std::uint8_t*>(memory);
        data_ = storage_;
        size_ = size;
    }
}

Buffer::~Buffer() {
    if (owns_ && storage_ != nullptr) {
        PAL::FreeAligned(storage_);
        storage_ = nullptr;
        data_ = nullptr;
        owns_ = false;
    }
}

// Bytes already read leave the window: after 8 of 100 bytes, data_ is 8 further on, size_ is 92
// and reading starts at 0 again.
void Buffer::RestrictFromCurrentPosition() {
    data_ += position_;
    size_ -= position_;
    position_ = 0;
}

void Buffer::ResetBackToOriginalPosition() {
    size_ += static_cast<std::uint32_t>(data_ - storage_);
    data_ = storage_;
    position_ = 0;
}

const std::uint8_t* Buffer::Take(std::uint32_t n) {
    // The sum is taken in 64 bits, since a large n could wrap a 32-bit one and pass the check.
    if (static_cast<std::uint64_t>(position_) + n > size_) {
        throw kBufferOverrun;
    }
    const std::uint8_t* at = data_ + position_;
    position_ += n;
    return at;
}

void Buffer::SkipBytes(std::uint32_t n) { Take(n); }

std::uint8_t Buffer::ReadUint8() { return *Take(1); }

std::uint16_t Buffer::ReadUint16() {
    const std::uint8_t* p = Take(2);
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t Buffer::ReadUint32() {
    const std::uint8_t* p = Take(4);
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint64_t Buffer::ReadUint64() {
    const std::uint8_t* p = Take(8);
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | p[i];
    }
    return value;
}

float Buffer::ReadFloat() { return std::bit_cast<float>(ReadUint32()); }

void Buffer::ReadBytes(void* destination, std::uint32_t n) {
    const std::uint8_t* from = Take(n);
    if (n != 0) {
        std::memcpy(destination, from, n);
    }
}

}  // namespace DUROVAV
