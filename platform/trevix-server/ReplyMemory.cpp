/*
 * Keeps one shared file mapping that grows on demand. Reserve may move the mapping, so a pointer
 * from Data() holds only until the next Reserve or Truncate.
 */
#include "ReplyMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace TrevixServer {

namespace {

constexpr uint64_t kPage = 4096;

}  // namespace

ReplyMemory::ReplyMemory(int folder, std::string name, uint64_t minimumSize)
    : folder_(folder), name_(std::move(name)), minimum_(minimumSize) {}

ReplyMemory::~ReplyMemory() {
    if (data_) munmap(data_, size_);
}

bool ReplyMemory::Reserve(uint64_t bytes) {
    if (!fd_.Valid()) {
        // O_EXCL refuses a name that already exists. The descriptor is kept, so later calls grow
        // the same object.
        fd_ = Descriptor(openat(folder_, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd_.Valid()) return false;
    }
    const uint64_t wanted = std::max(bytes, minimum_);
    if (data_ && wanted <= size_) return true;
    // Whole pages, so that a later small growth needs no new mapping.
    if (wanted > UINT64_MAX - kPage) return false;
    // Rounds up to a page: 5000 wanted bytes become 8192.
    const uint64_t size = (wanted + kPage - 1) / kPage * kPage;
    if (size > static_cast<uint64_t>(INT64_MAX)) return false;
    if (posix_fallocate(fd_.Get(), 0, static_cast<off_t>(size)) != 0) return false;
    // The new mapping is made before the old one goes, so a failure leaves the old memory usable.
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.Get(), 0);
    if (data == MAP_FAILED) return false;
    if (data_) munmap(data_, size_);
    data_ = static_cast<uint8_t*>(data);
    size_ = size;
    return true;
}

void ReplyMemory::Truncate(uint64_t bytes) {
    if (!fd_.Valid()) return;
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    // Size 0 and a null pointer make the next Reserve map again.
    size_ = 0;
    if (ftruncate(fd_.Get(), static_cast<off_t>(bytes)) != 0) return;
}

}  // namespace TrevixServer
