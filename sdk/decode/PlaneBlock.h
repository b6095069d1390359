#pragma once
// One allocation of u16 samples holding a processor's planes.
//
// Fresh memory is zero-filled (BlockMemory: large blocks on huge pages). A frame's planes are tens of
// megabytes, and touching fresh pages costs more than some of the phases, so each kind of processor keeps the
// block of its last decode for the next one: the block given back last is kept (one per pool) and handed out
// again to a request of at least half its size. A block handed out again holds the previous decode's planes;
// Reused() says so, and the caller clears what it needs cleared.

#include "decode/BlockMemory.h"

#include <cstdint>
#include <utility>
#include <mutex>

namespace DUROVAV {

class PlaneBlock {
public:
    enum class Pool : int { FullSize = 0, HalfSize = 1 };

    PlaneBlock() = default;
    ~PlaneBlock() { GiveBack(); }
    PlaneBlock(const PlaneBlock&) = delete;
    PlaneBlock& operator=(const PlaneBlock&) = delete;

    // False when the memory cannot be had; the block is then empty.
    bool Allocate(std::uint64_t samples, Pool pool) {
        GiveBack();
        if (samples == 0 || samples > SIZE_MAX / sizeof(std::uint16_t)) {
            return false;
        }
        pool_ = pool;
        Slot& slot = SlotOf(pool);
        {
            std::lock_guard<std::mutex> lock(slot.mutex);
            if (slot.memory && slot.samples >= samples && slot.samples / 2 <= samples) {
                memory_ = std::move(slot.memory);
                samples_ = slot.samples;
                reused_ = true;
                return true;
            }
        }
        memory_ = BlockMemory::Zeroed(static_cast<std::size_t>(samples) * sizeof(std::uint16_t));
        samples_ = memory_ ? samples : 0;
        reused_ = false;
        return static_cast<bool>(memory_);
    }

    std::uint16_t* get() const { return static_cast<std::uint16_t*>(memory_.get()); }
    // True when the block came back from an earlier decode instead of fresh (zeroed) memory.
    bool Reused() const { return reused_; }

private:
    using Memory = BlockMemory;
    struct Slot {
        std::mutex mutex;
        Memory memory;
        std::uint64_t samples = 0;
    };

    static Slot& SlotOf(Pool pool) {
        // Leaked on purpose: a block may be given back while the process exits.
        static Slot* const slots = new Slot[2];
        return slots[static_cast<int>(pool)];
    }

    // Keeps the block for the next decode in place of the one its pool held, which is freed.
    void GiveBack() {
        if (!memory_) {
            return;
        }
        Memory older;
        Slot& slot = SlotOf(pool_);
        {
            std::lock_guard<std::mutex> lock(slot.mutex);
            older = std::move(slot.memory);
            slot.memory = std::move(memory_);
            slot.samples = samples_;
        }
        samples_ = 0;
    }

    Memory memory_;
    std::uint64_t samples_ = 0;
    Pool pool_ = Pool::FullSize;
    bool reused_ = false;
};

}  // namespace DUROVAV
