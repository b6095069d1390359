#pragma once
// The one float-to-integer conversion of the SDK: truncates toward zero, clamps to the target range, and
// maps NaN to 0 (then clamped into the range).

#include <cstdint>
#include <limits>
#include <type_traits>

namespace DUROVAV {

// Truncates v toward zero and clamps it to lo..hi; NaN gives 0 clamped to lo..hi.
template <typename Int, typename Real>
constexpr Int TruncClamp(Real v, Int lo, Int hi) {
    static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Real>);
    const Int zero = lo > Int(0) ? lo : (hi < Int(0) ? hi : Int(0));
    if constexpr (std::is_same_v<Real, float> && sizeof(Int) <= 4) {
        // Bounds that f32 holds exactly: the same answer from f32 selects, which loops can vectorise.
        constexpr long long kExact = 1LL << 24;
        if (static_cast<long long>(lo) >= -kExact && static_cast<long long>(hi) <= kExact && lo <= hi) {
            const float a = v == v ? v : static_cast<float>(zero);
            const float b = a <= static_cast<float>(lo) ? static_cast<float>(lo) : a;
            const float c = b >= static_cast<float>(hi) ? static_cast<float>(hi) : b;
            return static_cast<Int>(c);
        }
    }
    if (!(v == v)) return zero;
    const long double d = static_cast<long double>(v);
    if (d <= static_cast<long double>(lo)) return lo;
    if (d >= static_cast<long double>(hi)) return hi;
    return static_cast<Int>(d);
}

// Truncates v toward zero, clamped to the whole range of Int; NaN gives 0.
template <typename Int, typename Real>
constexpr Int TruncToInt(Real v) {
    return TruncClamp<Int>(v, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max());
}

// The common case of 16-bit output codes: 0..65535.
template <typename Real>
constexpr uint16_t TruncToU16(Real v) {
    return TruncClamp<uint16_t>(v, uint16_t(0), uint16_t(65535));
}

}  // namespace DUROVAV
