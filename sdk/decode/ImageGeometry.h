#pragma once
// Size checks shared by the line processors: plane and buffer sizes follow frame sizes from files, so every
// product is taken in checked 64-bit arithmetic and absurd sizes are refused.

#include <cstdint>
#include <optional>

namespace DUROVAV {

// Largest side, in samples, of any plane a processor lays out or writes.
inline constexpr std::uint64_t kMaxPlaneSide = 1u << 16;
// Largest plane block one processor allocates.
inline constexpr std::uint64_t kMaxPlaneBlockBytes = std::uint64_t(1) << 33;

// a * b + c, or nothing on overflow.
inline std::optional<std::uint64_t> MulAdd(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0) {
    std::uint64_t p = 0;
    if (__builtin_mul_overflow(a, b, &p) || __builtin_add_overflow(p, c, &p)) {
        return std::nullopt;
    }
    return p;
}

// a + b, or nothing on overflow (chains with MulAdd).
inline std::optional<std::uint64_t> Add(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
    std::uint64_t s = 0;
    if (!a || !b || __builtin_add_overflow(*a, *b, &s)) {
        return std::nullopt;
    }
    return s;
}

// True when a plane of width x height samples (border included) is within kMaxPlaneSide on both sides.
inline bool PlaneSidesFit(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxPlaneSide && height <= kMaxPlaneSide;
}

}  // namespace DUROVAV
