#pragma once
// Zero-filled memory for the processors' plane blocks. Blocks of tens of megabytes are mapped on their own,
// from a 2 MiB boundary, and asked to be backed by huge pages: a fresh process then takes a few page faults
// for them instead of one per 4 KiB. Smaller blocks, and every block of an AddressSanitizer build (where the
// heap catches overruns), come from the heap.

#include <cstddef>

namespace DUROVAV {

class BlockMemory {
public:
    BlockMemory() = default;
    ~BlockMemory();
    BlockMemory(BlockMemory&& other) noexcept;
    BlockMemory& operator=(BlockMemory&& other) noexcept;
    BlockMemory(const BlockMemory&) = delete;
    BlockMemory& operator=(const BlockMemory&) = delete;

    // `bytes` of zeros; empty when they cannot be had.
    static BlockMemory Zeroed(std::size_t bytes);

    void* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    void Release() noexcept;

    void* data_ = nullptr;
    std::size_t mappedBytes_ = 0;  // 0: from the heap
};

}  // namespace DUROVAV
