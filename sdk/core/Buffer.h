#pragma once
// A window of bytes with a read position and bounds-checked big-endian readers.
// A read that would pass the window's end throws int 1 and leaves the read position unchanged.

#include <cstdint>

namespace DUROVAV {

constexpr int kBufferOverrun = 1;

class Buffer {
public:
    // Owning: 4096-byte aligned storage of `size` bytes; size 0 and null pointers when it cannot be had.
    // The tag arguments are an allocation tag and carry no behaviour.
    explicit Buffer(std::uint32_t size, std::uint32_t tagNumber = 0, const char* tagText = nullptr);
    // Non-owning window over caller memory; a null pointer gives size 0.
    Buffer(void* memory, std::uint32_t size);
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    virtual ~Buffer();

    std::uint32_t GetBufferSize() const { return size_; }
    std::uint8_t* GetDataPointer() const { return data_; }
    std::uint32_t GetReadPosition() const { return position_; }
    std::uint32_t GetBytesLeft() const { return size_ - position_; }
    bool OwnsStorage() const { return owns_; }

    void Reset() { position_ = 0; }
    void RestrictFromCurrentPosition();
    void ResetBackToOriginalPosition();

    void SkipBytes(std::uint32_t n);
    std::uint8_t ReadUint8();
    std::uint16_t ReadUint16();
    std::uint32_t ReadUint32();
    std::uint64_t ReadUint64();
    float ReadFloat();
    void ReadBytes(void* destination, std::uint32_t n);

private:
    const std::uint8_t* Take(std::uint32_t n);

    std::uint8_t* storage_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t position_ = 0;
    bool owns_ = false;
};

}  // namespace DUROVAV
