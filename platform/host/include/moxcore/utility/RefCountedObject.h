#pragma once
// Counted host objects, held through boost::intrusive_ptr: the count is 0 when construction ends;
// adding a reference is an atomic increment, a release an atomic decrement, and the release that
// takes the count from 1 to 0 sets the first flag and destroys the object, unless either flag was
// already set.

#include <atomic>
#include <cstdint>

#include "FrameworkExport.h"

namespace moxcore::utility {

class FRAMEWORK_API RefCountedObject {
public:
    RefCountedObject() noexcept = default;
    // A copy is a new object: it starts with its own count of 0 and clear flags.
    RefCountedObject(const RefCountedObject&) noexcept : RefCountedObject() {}
    RefCountedObject& operator=(const RefCountedObject&) noexcept { return *this; }
    virtual ~RefCountedObject();

    int32_t GetRefCount() const noexcept { return mRefCount.load(std::memory_order_acquire); }
    bool IsBeingDestroyed() const noexcept { return mDestroying.load() != 0; }

protected:
    // For an object whose storage someone else owns (a member or a local): the last release then
    // destroys nothing.
    void MarkNotDeletable() noexcept { mNotDeletable.store(1); }

private:
    friend void intrusive_ptr_add_ref(const RefCountedObject* object) noexcept;
    friend void intrusive_ptr_release(const RefCountedObject* object) noexcept;

    mutable std::atomic<int32_t> mRefCount{0};
    mutable std::atomic<uint8_t> mDestroying{0};
    std::atomic<uint8_t> mNotDeletable{0};
};

FRAMEWORK_API void intrusive_ptr_add_ref(const RefCountedObject* object) noexcept;
FRAMEWORK_API void intrusive_ptr_release(const RefCountedObject* object) noexcept;

}  // namespace moxcore::utility
