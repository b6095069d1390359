/*
 * Hands out zeroed blocks from one of two sources and returns each to the source it came from.
 * Zeroed picks the mapping or the heap by size, and mappedBytes_ records the choice for Release.
 * Moves pass on the pointer and that record together, so a block has one owner.
 */
#include "decode/BlockMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define V3A_HEAP_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define V3A_HEAP_BLOCKS 1
#endif
#endif

namespace DUROVAV {

namespace {

constexpr std::size_t kSmallPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

BlockMemory::~BlockMemory() { Release(); }

BlockMemory::BlockMemory(BlockMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), mappedBytes_(std::exchange(other.mappedBytes_, 0)) {}

BlockMemory& BlockMemory::operator=(BlockMemory&& other) noexcept {
    // Without this check a self-move would free the block it is meant to keep.
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
    }
    return *this;
}

void BlockMemory::Release() noexcept {
    if (data_ == nullptr) {
        return;
    }
    if (mappedBytes_ != 0) {
        ::munmap(data_, mappedBytes_);
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    mappedBytes_ = 0;
}

BlockMemory BlockMemory::Zeroed(std::size_t bytes) {
    BlockMemory m;
    if (bytes == 0) {
        return m;
    }
#if !defined(V3A_HEAP_BLOCKS)
    // The upper bound keeps the rounding and the extra huge page from wrapping around; larger
    // requests go to calloc.
    if (bytes >= kHugePage && bytes <= SIZE_MAX - 2 * kHugePage) {
        // One huge page more than needed, keeping the part from the first 2 MiB boundary on; the whole huge
        // pages of it are backed by huge pages, the tail keeps small pages.
        const std::size_t rounded = (bytes + kSmallPage - 1) & ~(kSmallPage - 1);
        const std::size_t span = rounded + kHugePage;
        void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // A failed mapping gives an empty block; the heap is not tried instead.
        if (p == MAP_FAILED) {
            return m;
        }
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
        // For 5,000,000 bytes rounded is 5,001,216 and span 7,098,368. If the mapping starts 1 MiB
        // past a boundary, head and tail are 1 MiB each, and the advice covers the first 4 MiB
        // kept.
        const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
        const std::size_t head = aligned - start;
        const std::size_t tail = span - head - rounded;
        if (head != 0) ::munmap(p, head);
        if (tail != 0) ::munmap(reinterpret_cast<void*>(aligned + rounded), tail);
#if defined(MADV_HUGEPAGE)
        ::madvise(reinterpret_cast<void*>(aligned), rounded & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
        m.data_ = reinterpret_cast<void*>(aligned);
        // The trimmed length, as head and tail are already unmapped and Release must unmap just
        // what remains.
        m.mappedBytes_ = rounded;
        return m;
    }
#endif
    m.data_ = std::calloc(bytes, 1);
    return m;
}

}  // namespace DUROVAV
