#pragma once
// Curve generators of colour-science version 3. Every generator fills a FLUT (65,536 floats indexed
// by half-float codes): it starts as the identity and the finite codes are written in ascending
// order of value. Generators that need scratch memory answer false when it cannot be had; their
// FLUT is then the identity.

#include <cstdint>

#include "color/CurvePoint.h"

namespace DUROVAV {

// Uniform cubic B-spline through p[0] and p[n-1] (n >= 2, increasing x), extended linearly outside.
bool generateCurveLutTangentGeneralFR(float* flut, int32_t n, const curvePoint* points);

// Cubic Hermite curve from p0 (tangent t0) to p1 (tangent t1), extended linearly outside.
void generateCurveFLutHermiteFR(float* flut, curvePoint p0, curvePoint t0, curvePoint p1, curvePoint t1);

// The contrast curve: Hermite (0,0)-(1,1) with both tangents (1.5, 1.5 - contrast).
void ContrastFloat(float* flut, float contrast);

// A B-spline curve drawn in a power-g domain and output through Rec.709.
bool generateGamma709CurveLUTFR(float* flut, float g, curvePoint p0, curvePoint p1, curvePoint p2, curvePoint p3,
                                curvePoint p4);
bool GammaCurveZERidaruFR(float* flut);

// The DEDerove curves: a B-spline through five points applied after the DOZuru log (DEDerove) or
// the DOZuruFilm Cineon curve (DEDerove2).
bool DedEroveGeneral(float* flut, const curvePoint points[5]);
bool DedEroveStandard(float* flut);
bool DedErove2General(float* flut, const curvePoint points[5]);
bool DedErove2(float* flut);

// Highlight roll-off: compresses b..M (b = white * rolloff, M = max(2^stops, white)) into b..white.
bool RollOffCurveFloat(float* flut, float stops, float rolloff, float white, float knee);

// A user curve: 1 when the FLUT is the identity (disabled or on the diagonal), 0 for a curve.
// *ok (when given) is false when scratch memory ran out; the FLUT is then the identity.
int32_t MakeUserCurveFromCurveset(float* flut, const DOZCURVESET& set, int32_t enabled, bool* ok = nullptr);

}  // namespace DUROVAV
