#pragma once
// The 4x4 render matrix around a 3x3 colour matrix: black level removed before it, pedestal added after it.

#include <cstdint>

namespace DUROVAV {

// Black level b and output pedestal w (both given as 12-bit codes) in the units of the input scale:
// 0 -> /4095, 1 -> x0.25, 2 -> x1, anything else (3, the scale every builder passes) -> x16.
inline void InputScaleOffsets(std::int32_t inputScale, float blackLevel, float pedestal, float* b, float* w) {
    switch (inputScale) {
    case 0:
        *b = blackLevel / 4095.0f;
        *w = pedestal / 4095.0f;
        break;
    case 1:
        *b = 0.25f * blackLevel;
        *w = 0.25f * pedestal;
        break;
    case 2:
        *b = blackLevel;
        *w = pedestal;
        break;
    default:
        *b = 16.0f * blackLevel;
        *w = 16.0f * pedestal;
        break;
    }
}

// T(+w) * [M] * T(-b): rows 0..2 are (M_r0, M_r1, M_r2, w - b * (M_r0 + M_r1 + M_r2)), row 3 is (0, 0, 0, 1).
inline void AffineMatrix(const float* M, float b, float w, float* out) {
    for (int r = 0; r < 3; ++r) {
        out[r * 4 + 0] = M[r * 3 + 0];
        out[r * 4 + 1] = M[r * 3 + 1];
        out[r * 4 + 2] = M[r * 3 + 2];
        out[r * 4 + 3] = w - b * (M[r * 3 + 0] + M[r * 3 + 1] + M[r * 3 + 2]);
    }
    out[12] = 0.0f;
    out[13] = 0.0f;
    out[14] = 0.0f;
    out[15] = 1.0f;
}

}  // namespace DUROVAV
