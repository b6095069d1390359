#pragma once
// Factories of counted interface objects: free objects that count themselves, and process-wide
// singletons whose count the support keeps.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

#include "KLN/KLNUnknown.h"

namespace KLN {

// Makes an object whose AddRef and Release count it; the answer holds the first reference.
template <class T>
struct FreeSupport {
    template <class... Args>
    static InterfaceRef<T> Create(Args&&... args) {
        return InterfaceRef<T>(new T(std::forward<Args>(args)...));
    }
};

// The one instance of T in the process. T::AddRef and T::Release forward to AddRef and Release
// here; the release that takes the count to 0 destroys the instance, and a later Create makes a new
// one. Get never revives an instance whose count has reached 0.
template <class T>
class SingletonSupport {
public:
    // The instance, made when there is none.
    static InterfaceRef<T> Create() {
        std::lock_guard<std::mutex> lock(sLock);
        if (sInstance && TryAddRef()) return InterfaceRef<T>::Adopt(sInstance);
        T* made = new T();
        sCount.store(1, std::memory_order_release);
        sInstance = made;
        return InterfaceRef<T>::Adopt(made);
    }

    // The instance, or an empty reference when there is none.
    static InterfaceRef<T> Get() {
        std::lock_guard<std::mutex> lock(sLock);
        if (sInstance && TryAddRef()) return InterfaceRef<T>::Adopt(sInstance);
        return InterfaceRef<T>();
    }

    static uint32_t AddRef() { return sCount.fetch_add(1, std::memory_order_acq_rel) + 1; }

    // Hands back one reference of self; a release with none outstanding is ignored.
    static uint32_t Release(T* self) {
        uint32_t count = sCount.load(std::memory_order_acquire);
        do {
            if (count == 0) return 0;
        } while (!sCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
        if (count != 1) return count - 1;
        {
            std::lock_guard<std::mutex> lock(sLock);
            if (sInstance == self) sInstance = nullptr;
        }
        delete self;
        return 0;
    }

private:
    static bool TryAddRef() {
        uint32_t count = sCount.load(std::memory_order_acquire);
        while (count != 0) {
            if (sCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
        }
        return false;
    }

    static inline std::mutex sLock;
    static inline T* sInstance = nullptr;
    static inline std::atomic<uint32_t> sCount{0};
};

}  // namespace KLN
