#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "TileModel.h"

// AddressSanitizer builds take every buffer from the heap, where overruns are caught.
#if defined(__SANITIZE_ADDRESS__)
#define J2K_HEAP_BUFFERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define J2K_HEAP_BUFFERS 1
#endif
#endif

namespace j2k::detail {
namespace {

constexpr std::size_t kSmallPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Buffers from this size on are mapped on their own.
#if defined(J2K_HEAP_BUFFERS)
constexpr std::size_t kMapFrom = SIZE_MAX;
#else
constexpr std::size_t kMapFrom = kHugePage;
#endif

}  // namespace

void SampleBuffer::release() noexcept {
    if (map_) {
        ::munmap(map_, mapBytes_);
    } else {
        std::free(data_);
    }
    data_ = map_ = nullptr;
    bytes_ = mapBytes_ = 0;
}

void SampleBuffer::reserve(std::size_t n) {
    if (n <= bytes_) return;
    release();
    if (n > SIZE_MAX - 2 * kHugePage) raise("out of memory for tile samples");
    if (n < kMapFrom) {
        const std::size_t rounded = (n + 63) & ~std::size_t{63};
        data_ = std::aligned_alloc(64, rounded);
        if (!data_) raise("out of memory for tile samples");
        bytes_ = rounded;
        return;
    }
    // Map one huge page more than needed and keep the part from the first 2 MiB boundary on. Whole
    // huge pages of it are backed by huge pages; the tail keeps small pages, so nothing is wasted.
    const std::size_t rounded = (n + kSmallPage - 1) & ~(kSmallPage - 1);
    const std::size_t span = rounded + kHugePage;
    void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) raise("out of memory for tile samples");
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
    const std::size_t head = aligned - start, tail = span - head - rounded;
    if (head) ::munmap(p, head);
    if (tail) ::munmap(reinterpret_cast<void*>(aligned + rounded), tail);
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(aligned), rounded & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
    map_ = data_ = reinterpret_cast<void*>(aligned);
    mapBytes_ = bytes_ = rounded;
}

}  // namespace j2k::detail
