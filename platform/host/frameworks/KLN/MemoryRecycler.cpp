/*
 * Hands out aligned buffers and keeps returned ones for reuse. AllocateBuffer enters a buffer in
 * mLive, RecycleBuffer moves it to mKept, and a later request of the same rounded size takes it
 * back from there. mLock guards both tables and the counters, and mKeptBytes must equal the sum of
 * the sizes in mKept.
 */
#include "KLN/MemoryRecycler.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>

namespace KLN {

namespace {

constexpr unsigned char kFreshFill = 0xA5;
// Tested before rounding, so the addition in Rounded cannot overflow.
constexpr size_t kLargestBuffer = size_t{1} << 40;
// Buffers taken back are kept up to this many bytes; beyond it the largest go back to the heap.
constexpr size_t kKeptBudget = size_t{256} << 20;

// Rounds up to a multiple of the alignment, as aligned_alloc expects. If kAlignment were 64, 100
// bytes would become 128.
size_t Rounded(size_t byteCount) {
    return (byteCount + MemoryRecycler::kAlignment - 1) / MemoryRecycler::kAlignment * MemoryRecycler::kAlignment;
}

}  // namespace

MemoryRecycler& MemoryRecycler::Instance() {
    static MemoryRecycler* recycler = new MemoryRecycler;
    return *recycler;
}

MemoryBuffer MemoryRecycler::AllocateBuffer(size_t byteCount) {
    if (byteCount == 0 || byteCount > kLargestBuffer) return nullptr;
    const size_t size = Rounded(byteCount);
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mFailNext > 0) {
            --mFailNext;
            return nullptr;
        }
        const auto kept = mKept.find(size);
        // Only an exact size match is reused, and the buffer keeps its old contents; the fill
        // below applies to new memory only.
        if (kept != mKept.end()) {
            void* buffer = kept->second;
            mKept.erase(kept);
            mKeptBytes -= size;
            mLive[buffer] = size;
            return buffer;
        }
    }
    // Allocating and filling happen outside the lock, so a large request does not hold up other
    // threads.
    void* buffer = std::aligned_alloc(kAlignment, size);
    if (!buffer) return nullptr;
    std::memset(buffer, kFreshFill, size);
    std::lock_guard<std::mutex> lock(mLock);
    mLive[buffer] = size;
    return buffer;
}

void MemoryRecycler::RecycleBuffer(MemoryBuffer buffer) {
    if (!buffer) return;
    std::lock_guard<std::mutex> lock(mLock);
    const auto found = mLive.find(buffer);
    // Recycling the same buffer twice also ends here, because the first call took it out of mLive.
    // It is noted and not freed.
    if (found == mLive.end()) {
        std::ostringstream line;
        line << "recycle of an unknown buffer " << buffer;
        mMisuse.push_back(line.str());
        return;
    }
    const size_t size = found->second;
    mLive.erase(found);
    mKept.emplace(size, buffer);
    mKeptBytes += size;
    FreeKeptOverBudget();
}

// The caller must hold mLock. mKept is ordered by size, so the last entry is the largest: with 200
// MiB kept and 100 MiB coming back, the 200 MiB buffer is freed.
void MemoryRecycler::FreeKeptOverBudget() {
    while (mKeptBytes > kKeptBudget && !mKept.empty()) {
        const auto largest = std::prev(mKept.end());
        mKeptBytes -= largest->first;
        std::free(largest->second);
        mKept.erase(largest);
    }
}

size_t MemoryRecycler::LiveBuffers() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mLive.size();
}

size_t MemoryRecycler::BytesOfBuffer(MemoryBuffer buffer) const {
    std::lock_guard<std::mutex> lock(mLock);
    const auto found = mLive.find(buffer);
    return found == mLive.end() ? 0 : found->second;
}

size_t MemoryRecycler::KeptBuffers() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mKept.size();
}

std::vector<std::string> MemoryRecycler::Misuse() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mMisuse;
}

void MemoryRecycler::FailNext(int32_t count) {
    std::lock_guard<std::mutex> lock(mLock);
    mFailNext = count < 0 ? 0 : count;
}

// Live buffers stay in mLive, so their holders can still recycle them afterwards.
void MemoryRecycler::Reset() {
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& [size, buffer] : mKept) std::free(buffer);
    mKept.clear();
    mKeptBytes = 0;
    mFailNext = 0;
    mMisuse.clear();
}

}  // namespace KLN
