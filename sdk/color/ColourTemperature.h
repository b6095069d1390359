// Kelvin, mired, chromaticity and the Planckian locus; Bradford adaptation.
#pragma once

#include "color/ColourTypes.h"

namespace DUROVAV {

// Robertson's isotemperature lines: 31 rows of {mired, u, v, slope}.
inline constexpr int kCctRows = 31;
extern const float cctData_Range[kCctRows][4];

// 1e6 / K for K > 0, otherwise -1.
float tempKelvinToMirek(float kelvin);
float mirekToTempKelvin(float mired);

XYZ_colour XYZfrom_xyColour(xy_colour xy);
xy_colour xyfrom_XYZColour(XYZ_colour xyz);

// CIE 1960 UCS.
void uvFrom_xy(float x, float y, float* u, float* v);
void xyFrom_uv(float u, float v, float* x, float* y);

// Keeps (u, v) inside the region the locus lookup is meant for.
void UVClamp(float* u, float* v);
// Raises each component to at least floor.
void XYZClampBottom(XYZ_colour* xyz, float floor);

// out = a * A + (1 - a) * B over 9 or 3 values.
void matrixLinterpolate(float a, float* out, const float* A, const float* B);
void gainsLinterpolate(float a, float* out, const float* A, const float* B);
// (a - dz/2) / (1 - dz) clamped to 0..1.
float deadZoneInterpolation(float a, float dz);

// Linear Bradford adaptation from the src white to the dst white.
void whiteBalanceMatrixFromXYZ(float* out, XYZ_colour src, XYZ_colour dst);

// The point at kelvin on the Planckian locus, moved by tint / 1000 along its isotemperature line (Y = 1).
// The mired is clamped to the table's range, so any kelvin (0, negative, NaN, infinite) stays inside it.
XYZ_colour XYZFromKelvinAndTintColour(float kelvin, float tint);

// Correlated colour temperature and tint by Robertson's method; answers the mired. A colour outside the
// table's range gives 6502 K and tint -2.3.
float XYZcorrelatedColourTemperature(XYZ_colour xyz, float* kelvin, float* tint);

}  // namespace DUROVAV
