#pragma once
// Power, exponential and logarithm on single-precision values, evaluated in double precision and
// rounded back to single precision.

#include <cmath>

namespace DUROVAV {

inline float PowD(float base, float exponent) {
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}
inline float LogD(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }
inline float Log10D(float x) { return static_cast<float>(std::log10(static_cast<double>(x))); }
inline float Exp2D(float x) { return static_cast<float>(std::pow(2.0, static_cast<double>(x))); }

}  // namespace DUROVAV
