// The host's memory functions: blocks that the host and the plug-in hand to each other, with a
// ledger of live blocks; misuse (an unknown block) is recorded, never acted on.

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "HostState.h"

namespace velstra::detail {

namespace {

// New blocks are filled with this, so that unwritten bytes show.
constexpr unsigned char kBlockFill = 0xA5;

// Maps each live block to the size that was asked for, which can differ from what malloc was
// given. The lock covers the map, and the misuse log's lock may be taken inside it.
struct Blocks {
    std::mutex lock;
    std::map<const char*, uint32_t> live;
};

Blocks& TheBlocks() {
    static Blocks* blocks = new Blocks;
    return *blocks;
}

std::string Describe(const char* operation, const void* block) {
    std::ostringstream out;
    out << operation << " of an unknown block " << block;
    return out.str();
}

char* AllocateBlock(uint32_t byteCount) {
    if (TheState().ShouldFail(FailPoint::Allocation)) return nullptr;
    // A request for 0 bytes still gets a real block, so null always means failure; the ledger
    // keeps its size as 0.
    char* block = static_cast<char*>(std::malloc(byteCount == 0 ? 1 : byteCount));
    if (!block) return nullptr;
    std::memset(block, kBlockFill, byteCount);
    Blocks& blocks = TheBlocks();
    std::lock_guard<std::mutex> lock(blocks.lock);
    blocks.live[block] = byteCount;
    return block;
}

int32_t ResizeBlock(char** block, uint32_t byteCount) {
    if (!block) return suiteError_InvalidParameter;
    Blocks& blocks = TheBlocks();
    std::lock_guard<std::mutex> lock(blocks.lock);
    const auto found = blocks.live.find(*block);
    if (found == blocks.live.end()) {
        TheState().RecordMisuse(Describe("resize", *block));
        return suiteError_InvalidParameter;
    }
    // A failure here or in realloc leaves the old block, its contents and its ledger entry as they
    // were, so the caller still owns it.
    if (TheState().ShouldFail(FailPoint::Allocation)) return suiteError_OutOfMemory;
    const uint32_t old = found->second;
    // The lock is held from here until the ledger is updated. Otherwise another thread could get
    // the old address from malloc and enter it, only for the erase below to remove that new entry.
    char* moved = static_cast<char*>(std::realloc(*block, byteCount == 0 ? 1 : byteCount));
    if (!moved) return suiteError_OutOfMemory;
    // Only the added bytes are filled: growing from 10 to 16 fills bytes 10 to 15.
    if (byteCount > old) std::memset(moved + old, kBlockFill, byteCount - old);
    blocks.live.erase(found);
    blocks.live[moved] = byteCount;
    *block = moved;
    return suiteError_NoError;
}

int32_t BlockSize(const char* block) {
    if (!block) return 0;
    Blocks& blocks = TheBlocks();
    std::lock_guard<std::mutex> lock(blocks.lock);
    const auto found = blocks.live.find(block);
    if (found == blocks.live.end()) {
        TheState().RecordMisuse(Describe("size", block));
        return 0;
    }
    return static_cast<int32_t>(found->second);
}

void DisposeBlock(char* block) {
    if (!block) return;
    Blocks& blocks = TheBlocks();
    {
        std::lock_guard<std::mutex> lock(blocks.lock);
        // The entry goes before the memory does, because a freed address can be handed out again
        // at once. An unknown pointer is only recorded and never reaches free.
        if (blocks.live.erase(block) == 0) {
            TheState().RecordMisuse(Describe("dispose", block));
            return;
        }
    }
    std::free(block);
}

}  // namespace

const imMemoryFuncs kMemoryFuncs = {AllocateBlock, ResizeBlock, BlockSize, DisposeBlock};

int64_t LiveBlocks() {
    Blocks& blocks = TheBlocks();
    std::lock_guard<std::mutex> lock(blocks.lock);
    return static_cast<int64_t>(blocks.live.size());
}

}  // namespace velstra::detail
