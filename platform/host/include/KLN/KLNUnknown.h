#pragma once
// Reference-counted interface objects of the host's foundation library: the base interface, the
// holder that counts for its owner, and the identifiers that QueryInterface compares.

#include <cstdint>
#include <cstring>
#include <utility>

#include "FrameworkExport.h"
#include "KLN/Exception.h"

namespace KLN {

// A 16-byte interface identifier, compared byte for byte.
struct InterfaceID {
    uint8_t bytes[16];

    friend bool operator==(const InterfaceID& a, const InterfaceID& b) {
        return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
    }
};
using CFUUIDBytes = InterfaceID;

// The base interface's own identifier.
inline constexpr InterfaceID kKLNUnknownIID = {
    {0x4f, 0x9c, 0xb3, 0xf7, 0xc5, 0xdf, 0x4f, 0x33, 0xb5, 0xa5, 0x78, 0x4c, 0xdf, 0x9c, 0x3f, 0xb9}};

// QueryInterface's answer for an identifier the object does not offer.
inline constexpr int32_t kNoInterface = static_cast<int32_t>(0xA00A0001u);

template <class T, class Base>
class InterfaceRef;

class KLNUnknown;

// Holds one counted reference to an interface object, or none.
template <class T, class Base = KLNUnknown>
class InterfaceRef {
public:
    InterfaceRef() noexcept = default;
    // Takes a new reference on the object.
    explicit InterfaceRef(T* object) noexcept : mObject(object) {
        if (mObject) mObject->AddRef();
    }
    InterfaceRef(const InterfaceRef& other) noexcept : InterfaceRef(other.mObject) {}
    InterfaceRef(InterfaceRef&& other) noexcept : mObject(std::exchange(other.mObject, nullptr)) {}
    InterfaceRef& operator=(InterfaceRef other) noexcept {
        std::swap(mObject, other.mObject);
        return *this;
    }
    ~InterfaceRef() { Reset(); }

    // Adopts a reference that the caller already holds.
    static InterfaceRef Adopt(T* object) noexcept {
        InterfaceRef ref;
        ref.mObject = object;
        return ref;
    }

    void Reset() noexcept {
        if (T* object = std::exchange(mObject, nullptr)) object->Release();
    }

    T* Get() const noexcept { return mObject; }
    // The object; throws NullInterfaceException when there is none.
    T* operator->() const { return Checked(); }
    T& operator*() const { return *Checked(); }
    explicit operator bool() const noexcept { return mObject != nullptr; }

private:
    T* Checked() const {
        if (!mObject) throw NullInterfaceException();
        return mObject;
    }

    T* mObject = nullptr;
};

// The base of the host's counted interface objects.
class FRAMEWORK_API KLNUnknown {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual ~KLNUnknown();
    // Answers 0 and a new reference in *out for an offered identifier, else kNoInterface and null.
    virtual int32_t QueryInterface(const InterfaceID& id, void** out) = 0;
    virtual operator InterfaceRef<KLNUnknown, KLNUnknown>() = 0;
};

}  // namespace KLN
