// Camera-to-output colour matrices and the per-channel clip levels derived from them.
#pragma once

#include <cstdint>

namespace DUROVAV {

struct DOZIPARAMS;

// Legacy camera-to-output matrix: out = S * G * U * O * WB * N * X * K (white-balance gains, exposure, camera
// to XYZ, adaptation from E to the output white, XYZ to output RGB, user matrix, RGB gains, saturation). A null
// user matrix counts as the identity.
void completeMatrix5(float* out, const float* user, float kelvin, float tint, float saturationMinus1,
                     float exposureStops, float gain, float gainR, float gainG, float gainB, std::int32_t colorCode,
                     std::int32_t unused, std::int32_t sensorCode, std::int32_t colorVersion);

// Version-3 camera-to-output matrix from a parameter block: out = S * G * O * WB * U1 * N * X * K * U2.
void completeMatrixIP(float* out, const DOZIPARAMS& p);

// Clip level of each channel (the largest is 1), from the neutral matrix of the look. Null pointers are skipped.
void clipValues(float* clipR, float* clipG, float* clipB, float kelvin, float tint, float unused1, float unused2,
                float unused3, float unused4, float unused5, float unused6, std::int32_t colorCode,
                std::int32_t unused7, std::int32_t sensorCode, std::int32_t colorVersion);
void clipValuesIP(float* clipR, float* clipG, float* clipB, DOZIPARAMS p);

}  // namespace DUROVAV
