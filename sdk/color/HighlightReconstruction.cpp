/*
 * Rebuilds clipped highlights of a pixel in place and converts an ISO setting into exposure stops.
 * The reconstruction removes the offset and scales by the inverse clip levels, keeps the red and
 * blue colour differences of the measured pixel, adds them to a luma computed after clipped
 * channels were replaced, and derives green from the result.
 */
#include "color/HighlightReconstruction.h"

#include <cmath>

namespace DUROVAV {

namespace {

constexpr float kOffset = 800.0f;
constexpr float kClippedAt = 65300.0f;
constexpr float kWr = 0.2126f, kWg = 0.7152f, kWb = 0.0722f;

float Max3(float a, float b, float c) {
    float m = a;
    if (b > m) m = b;
    if (c > m) m = c;
    return m;
}

}  // namespace

void DRX(float& r, float& g, float& b, const float* params, float amount) {
    if (amount == 0.0f) return;
    const float c0 = params[0], c1 = params[1], c2 = params[2];
    const float k0 = params[3], k1 = params[4], k2 = params[5];

    const float r0 = r - kOffset;
    const float g0 = g - kOffset;
    const float b0 = b - kOffset;

    float R = 1.14f * r0 * k0;
    const float G = 1.14f * g0 * k1;
    float B = 1.14f * b0 * k2;
    if (R > 65535.0f) R = 65535.0f;
    if (B > 65535.0f) B = 65535.0f;
    const float gClamped = G > 65535.0f ? 65535.0f : G;
    const float Y = kWr * R + kWg * gClamped + kWb * B;

    const float dR = R - Y;
    const float dB = B - Y;

    const float m = Max3(k0 * r0, k1 * g0, k2 * b0);
    // A channel at or above the threshold borrows the largest scaled channel; the others keep
    // their own value.
    const float r1 = r0 >= kClippedAt ? m : k0 * r0;
    const float g1 = g0 >= kClippedAt ? m : k1 * g0;
    const float b1 = b0 >= kClippedAt ? m : k2 * b0;
    const float Y2 = kWr * r1 + kWg * g1 + kWb * b1;

    const float Rn = dR + Y2;
    const float Bn = dB + Y2;
    // Solves the luma equation for green; 1.3982103 is 1/0.7152, the inverse of the green weight.
    const float Gn = (Y2 - kWr * Rn - kWb * Bn) * 1.3982103f;

    const float a = amount;
    // Multiplying by the clip level undoes the inverse scaling before the blend with the measured
    // value.
    r = a * c0 * Rn + (1.0f - a) * r0 + kOffset;
    g = a * c1 * Gn + (1.0f - a) * g0 + kOffset;
    b = a * c2 * Bn + (1.0f - a) * b0 + kOffset;
}

float TzISOtoExposure(int32_t base, int32_t iso) {
    if (base <= 0 || iso <= 0) return 0.0f;
    const float ratio = static_cast<float>(iso) / static_cast<float>(base);
    const float ln2 = 0.6931472f;
    // ISO 800 on base 320 gives ln(2.5)/ln(2), about 1.32 stops.
    return static_cast<float>(std::log(static_cast<double>(ratio)) / static_cast<double>(ln2));
}

}  // namespace DUROVAV
