#pragma once
// Heap scratch tables for the table generators; allocation never throws, callers test ok().

#include <cstdint>
#include <memory>
#include <new>

#include "color/HalfFloat.h"

namespace DUROVAV {

template <typename T>
class ScratchTable {
public:
    explicit ScratchTable(int64_t count) {
        if (count > 0 && static_cast<uint64_t>(count) <= kMaxBytes / sizeof(T)) {
            data_.reset(new (std::nothrow) T[static_cast<size_t>(count)]);
        }
    }
    bool ok() const { return data_ != nullptr; }
    T* get() { return data_.get(); }
    const T* get() const { return data_.get(); }
    T& operator[](int64_t i) { return data_[static_cast<size_t>(i)]; }
    const T& operator[](int64_t i) const { return data_[static_cast<size_t>(i)]; }

private:
    static constexpr uint64_t kMaxBytes = uint64_t(1) << 30;
    std::unique_ptr<T[]> data_;
};

// One 65,536-entry float table indexed by half-float codes.
class ScratchFLUT : public ScratchTable<float> {
public:
    ScratchFLUT() : ScratchTable<float>(kFLUTEntries) {}
};

}  // namespace DUROVAV
