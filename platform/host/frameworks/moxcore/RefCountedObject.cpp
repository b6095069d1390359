/*
 * Deletes an object when its last intrusive reference is released, unless mNotDeletable is set.
 */
#include "moxcore/utility/RefCountedObject.h"

namespace moxcore::utility {

RefCountedObject::~RefCountedObject() = default;

void intrusive_ptr_add_ref(const RefCountedObject* object) noexcept {
    object->mRefCount.fetch_add(1, std::memory_order_acq_rel);
}

void intrusive_ptr_release(const RefCountedObject* object) noexcept {
    if (object->mRefCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (object->mNotDeletable.load() != 0) return;
    // A destructor that takes and releases a reference brings the count to zero again; this keeps
    // it from deleting twice.
    if (object->mDestroying.exchange(1) != 0) return;
    delete object;
}

}  // namespace moxcore::utility
