/*
 * Gives files and memory buffers the same bounded reads and seeks. A null file_ selects the memory
 * path, which moves cursor_; otherwise the file keeps its own position. Both share remaining_,
 * from which Position() is derived, so it changes only after the source has moved successfully.
 */
#include "core/TokenStream.h"

#include "core/Buffer.h"
#include "core/File.h"

#include <cstring>

namespace DUROVAV {

TokenStream::TokenStream(Buffer& buffer)
    : buffer_(&buffer),
      size_(buffer.GetBufferSize()),
      remaining_(size_),
      base_(buffer.GetDataPointer()),
      cursor_(base_) {}

TokenStream::TokenStream(File& file) : file_(&file), size_(file.GetFileSize()), remaining_(size_) {}

bool TokenStream::GetBytes(Buffer& b, std::uint32_t n) {
    // All limits are checked before anything moves, so a refused read leaves the stream where it
    // was.
    if (n > b.GetBufferSize() || n == 0 || remaining_ == 0 || remaining_ < n) {
        return false;
    }
    if (file_ == nullptr) {
        std::memcpy(b.GetDataPointer(), cursor_, n);
        cursor_ += n;
    } else if (!file_->ReadFromFile(b, n)) {
        // Put the file back where the stream stands, so that the next read starts in the right place.
        file_->SeekFromStart(Position());
        return false;
    }
    remaining_ -= n;
    return true;
}

bool TokenStream::GetBytes(Buffer& b) { return GetBytes(b, b.GetBufferSize()); }

// Does no range check itself; pos must already be at most size_, or remaining_ would wrap.
bool TokenStream::MoveTo(std::uint64_t pos) {
    if (file_ == nullptr) {
        cursor_ = base_ + pos;
    } else if (!file_->SeekFromStart(pos)) {
        return false;
    }
    remaining_ = size_ - pos;
    return true;
}

bool TokenStream::SeekFromStart(std::uint64_t pos) {
    if (pos == 0 || pos > size_) {
        return false;
    }
    return MoveTo(pos);
}

bool TokenStream::SeekFromCurrentPosition(std::uint64_t n) {
    if (n == 0 || n > remaining_) {
        return false;
    }
    if (file_ == nullptr) {
        cursor_ += n;
    } else if (!file_->SeekFromCurrentPosition(n)) {
        return false;
    }
    remaining_ -= n;
    return true;
}

bool TokenStream::SeekFromEnd(std::uint64_t n) {
    if (n == 0 || n > size_) {
        return false;
    }
    if (file_ == nullptr) {
        cursor_ = base_ + (size_ - n);
    } else if (!file_->SeekFromEnd(n)) {
        return false;
    }
    // Seeking n bytes back from the end leaves exactly n to read.
    remaining_ = n;
    return true;
}

bool TokenStream::GetBytesAt(Buffer& b, std::uint64_t pos) {
    // Skipping the seek when already in place also allows a read at position 0, which
    // SeekFromStart refuses.
    if (Position() != pos && !SeekFromStart(pos)) {
        return false;
    }
    return GetBytes(b);
}

}  // namespace DUROVAV
