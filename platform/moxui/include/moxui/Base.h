// What the toolkit takes from the host utility library: geometry, flags, counted objects, host
// strings and the contract and type-conversion errors.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <boost/intrusive_ptr.hpp>

namespace moxcore {

namespace geom {

template <class T>
struct PointT {
    T x{};
    T y{};
};

template <class T>
struct RectT {
    T x{};
    T y{};
    T width{};
    T height{};
};

}  // namespace geom

namespace utility {

template <class T>
class Flags {
public:
    constexpr Flags() = default;
    constexpr explicit Flags(T bits) : bits_(bits) {}
    constexpr T Get() const { return bits_; }
    constexpr bool Test(T mask) const { return (bits_ & mask) == mask; }
    constexpr bool operator==(const Flags&) const = default;

private:
    T bits_{};
};

// Intrusively counted object: a 32-bit count, 0 when construction ends, and two one-byte flags.
// The release that takes the count from 1 to 0 sets the first flag and deletes the object, unless a
// flag was already set.
class RefCountedObject {
public:
    RefCountedObject() noexcept = default;
    RefCountedObject(const RefCountedObject&) noexcept {}
    RefCountedObject& operator=(const RefCountedObject&) noexcept { return *this; }
    virtual ~RefCountedObject() = default;

    void AddRef() const noexcept { count_.fetch_add(1, std::memory_order_seq_cst); }
    void Release() const noexcept {
        if (count_.fetch_sub(1, std::memory_order_seq_cst) == 1) {
            if (destroying_ || persistent_) return;
            destroying_ = 1;
            delete this;
        }
    }
    std::uint32_t GetRefCount() const noexcept { return count_.load(std::memory_order_seq_cst); }

private:
    mutable std::atomic<std::uint32_t> count_{0};
    mutable std::uint8_t destroying_ = 0;
    mutable std::uint8_t persistent_ = 0;
};

inline void intrusive_ptr_add_ref(const RefCountedObject* object) { object->AddRef(); }
inline void intrusive_ptr_release(const RefCountedObject* object) { object->Release(); }

}  // namespace utility
}  // namespace moxcore

namespace moxui {

using HostU8String = std::basic_string<unsigned char>;
using HostU16String = std::basic_string<unsigned short>;

HostU8String MakeU8(std::string_view text);
std::string ToStd(const HostU8String& text);
// UTF-8 to UTF-16 and back; malformed sequences become U+FFFD.
HostU16String Utf8To16(std::string_view text);
std::string Utf16To8(const HostU16String& text);
// A decimal number: digits, sign, point and exponent only, the whole text, finite.
bool ParseDecimal(const std::string& text, double& value);
// The offset of the first byte that is not part of well-formed UTF-8, or npos.
std::size_t FirstInvalidUtf8(std::string_view text);

// A broken input contract of a toolkit call.
class ContractError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};
// A node or message of another kind than the one asked for.
class TypeConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void ContractViolation(const char* condition, const char* file, int line);
[[noreturn]] void InvalidTypeConversion(const std::string& what);

}  // namespace moxui

#define MOXUI_REQUIRE(condition)                                                   \
    do {                                                                           \
        if (!(condition)) ::moxui::ContractViolation(#condition, __FILE__, __LINE__); \
    } while (0)
