/*
 * The float overload widens to double, and the double version settles NaN and out-of-range values
 * before its cast, since casting those would be undefined behaviour.
 */
#pragma once
// Conversions to integers: truncate toward zero, clamp to the target range, NaN gives 0.

#include <cmath>
#include <limits>
#include <type_traits>

namespace DUROVAV {

template <typename Int>
constexpr Int TruncateAndClamp(double value)
{
    static_assert(std::is_integral_v<Int>, "integer target only");
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (value <= lo) {
        return std::numeric_limits<Int>::min();
    }
    // A 64-bit maximum rounds up to a power of two as a double, so >= is needed to keep that value
    // from the cast.
    if (value >= hi) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(value);
}

template <typename Int>
constexpr Int TruncateAndClamp(float value)
{
    return TruncateAndClamp<Int>(static_cast<double>(value));
}

} // namespace DUROVAV
