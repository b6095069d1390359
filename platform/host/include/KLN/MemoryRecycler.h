#pragma once
// The host's memory recycler: large buffers handed out 512-byte aligned in sizes rounded up to 512
// bytes, taken back and kept for the next request of the same size, with a ledger of the buffers on
// loan. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FrameworkExport.h"

namespace KLN {

// A buffer of the recycler; null when there is none.
using MemoryBuffer = void*;

class FRAMEWORK_API MemoryRecycler {
public:
    static constexpr size_t kAlignment = 512;

    static MemoryRecycler& Instance();

    // A buffer of at least byteCount bytes; null for 0 bytes, a size past 2^40, or no memory.
    // Fresh buffers are filled with 0xA5; a recycled one keeps what it held.
    MemoryBuffer AllocateBuffer(size_t byteCount);
    // Takes a buffer on loan back. Null is ignored; any other unknown address is recorded as misuse
    // and left alone.
    void RecycleBuffer(MemoryBuffer buffer);

    // ---- For the host ----
    size_t LiveBuffers() const;                       // on loan
    size_t BytesOfBuffer(MemoryBuffer buffer) const;  // 0 when not on loan
    size_t KeptBuffers() const;                       // taken back, waiting to be handed out again
    std::vector<std::string> Misuse() const;
    // The next count allocations fail.
    void FailNext(int32_t count);
    // Frees the kept buffers and forgets misuse and pending failures; buffers on loan stay on loan.
    void Reset();

private:
    MemoryRecycler() = default;
    void FreeKeptOverBudget();

    mutable std::mutex mLock;
    std::map<void*, size_t> mLive;       // on loan: address and rounded size
    std::multimap<size_t, void*> mKept;  // by rounded size
    size_t mKeptBytes = 0;
    int32_t mFailNext = 0;
    std::vector<std::string> mMisuse;
};

}  // namespace KLN
