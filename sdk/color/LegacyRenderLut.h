#pragma once
// Tone tables of the legacy colour science: inputs 0..1 over size entries, clamped.
// Functions that need scratch memory answer false when it cannot be had; their table then holds
// the ramp i/(size - 1).

#include <cstdint>

#include "color/CurvePoint.h"

namespace DUROVAV {

// B-spline curve through n points sampled at i/(size - 1), without extension outside the points.
bool generateCurveLutTangentGeneral(float* lut, int32_t n, const curvePoint* points, int32_t size);

// The curve of five user points, pinned to the first and last by the nine-point form
// (P0.x - 0.001, P0.y), P0, P0, P1, P2, P3, P4, P4, (P4.x + 0.001, P4.y).
bool generateCurveLut(float* lut, curvePoint p0, curvePoint p1, curvePoint p2, curvePoint p3, curvePoint p4,
                      int32_t size);

// The curve applied in a power-g domain, output through clamped Rec.709.
bool generateGamma709CurveLUT(float* lut, float g, curvePoint p0, curvePoint p1, curvePoint p2, curvePoint p3,
                              curvePoint p4, int32_t size);

// The legacy ZERidaru curve.
bool generateGammaZERidaru(float* lut, int32_t size);

// The legacy render table: exposure gain about the pivot, shadow, brightness, contrast, the user
// curve (in a curveGamma domain) and the output curve of the internal gamma code.
bool generateRenderLutEV(float* lut, float gain, float reserved, float pivot, float customGamma, float knee,
                         float customBlack, float customWhite, float customBlackLevel, int32_t gammaCode,
                         float contrast, float contrastGamma, float brightness, float brightnessGamma, float shadow,
                         curvePoint p0, curvePoint p1, curvePoint p2, curvePoint p3, curvePoint p4, float curveGamma,
                         int32_t curveEnabled, int32_t size);

}  // namespace DUROVAV
