// Integer helpers for canvas geometry (all in 64-bit arithmetic).
#pragma once

#include <cstdint>

namespace j2k::detail {

// Divides signed integers by a positive b, rounding up or down where plain division truncates
// toward zero: ceilDiv(-7, 2) is -3, floorDiv(-7, 2) is -4.
inline std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
inline std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// From 63 on the divisor 1 << s would not fit, so the limit value is returned directly.
inline std::int64_t ceilShift(std::int64_t a, unsigned s) {
    return s >= 63 ? (a > 0 ? 1 : 0) : ceilDiv(a, std::int64_t{1} << s);
}
inline std::int64_t floorShift(std::int64_t a, unsigned s) {
    return s >= 63 ? (a >= 0 ? 0 : -1) : floorDiv(a, std::int64_t{1} << s);
}

}  // namespace j2k::detail
