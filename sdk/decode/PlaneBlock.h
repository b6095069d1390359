#pragma once
// One zero-filled allocation of u16 samples holding a processor's planes. Zero-filled so that a plane area no
// decoded line reached reads as 0, never as stale memory.

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace DUROVAV {

class PlaneBlock {
public:
    // False when the memory cannot be had; the block is then empty.
    bool Allocate(std::uint64_t samples)
    {
        memory_.reset();
        if (samples == 0 || samples > SIZE_MAX / sizeof(std::uint16_t)) {
            return false;
        }
        memory_.reset(static_cast<std::uint16_t*>(std::calloc(static_cast<std::size_t>(samples), sizeof(std::uint16_t))));
        return memory_ != nullptr;
    }
    std::uint16_t* get() const { return memory_.get(); }

private:
    struct Free {
        void operator()(std::uint16_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint16_t, Free> memory_;
};

}  // namespace DUROVAV
