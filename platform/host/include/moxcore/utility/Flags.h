#pragma once
// A set of bit flags, such as the modifier keys of an event.

namespace moxcore::utility {

template <class T>
class Flags {
public:
    constexpr Flags() = default;
    constexpr explicit Flags(T bits) : mBits(bits) {}
    constexpr T Get() const { return mBits; }
    constexpr bool Test(T mask) const { return (mBits & mask) == mask; }
    constexpr bool operator==(const Flags&) const = default;

private:
    T mBits{};
};

}  // namespace moxcore::utility
