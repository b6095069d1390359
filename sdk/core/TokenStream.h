#pragma once
// A 64-bit byte stream over a File or a Buffer, with its size and the bytes remaining.
// The stream does not own its source; the source must outlive it.

#include <cstdint>

namespace DUROVAV {

class Buffer;
class File;

class TokenStream {
public:
    explicit TokenStream(Buffer& buffer);
    // The file's position is taken to be at its start.
    explicit TokenStream(File& file);

    std::uint64_t Size() const { return size_; }
    std::uint64_t Remaining() const { return remaining_; }
    std::uint64_t Position() const { return size_ - remaining_; }

    // Copies n bytes from the current position into the start of b's window.
    bool GetBytes(Buffer& b, std::uint32_t n);
    bool GetBytes(Buffer& b);
    bool SeekFromStart(std::uint64_t pos);
    bool SeekFromCurrentPosition(std::uint64_t n);
    bool SeekFromEnd(std::uint64_t n);
    // Fills b's whole window from absolute position pos.
    bool GetBytesAt(Buffer& b, std::uint64_t pos);

private:
    bool MoveTo(std::uint64_t pos);

    File* file_ = nullptr;
    Buffer* buffer_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t remaining_ = 0;
    std::uint8_t* base_ = nullptr;
    std::uint8_t* cursor_ = nullptr;
};

}  // namespace DUROVAV
