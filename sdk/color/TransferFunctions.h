#pragma once
// Scalar transfer functions, look primitives and spline primitives from which the tone tables are
// built. Functions ending in FR belong to colour-science version 3 and (apart from TzPDLogFR) do not
// clamp at 1.

#include <cstdint>

#include "color/CurvePoint.h"

namespace DUROVAV {

// Output transfer functions.
float gammaFunction(float gamma, float knee, float x);
float gammaFunctionFR(float x, float gamma);
float gammaLinearFR(float x);
float gammaFunction709(float x);
float gammaFunction709FR(float x);
float gammaFunctionsRGB(float x);
float gammaFunctionsRGBFR(float x);
float gammaFunctionLog(float x, int32_t normalise, float g);
float gammaFunctionDozUruFR(float x, float g);
float TzPDLog(float x, float gamma, float black, float white, float blackLevel);
float TzPDLogFR(float x, float gamma, float black, float white, float blackLevel);
float TzPDLog685(float x);
float TzPDLog985(float x);
float TzPDLog685FR(float x);
float TzPDLog985FR(float x);
float gammaFunctionCineonFull(float x, float black, float white, float gamma);
float gammaFunctionCineon(float x);

// Look primitives.
float contrastFunction(float contrast, float gamma, float x);
float brightnessFunction(float brightness, float gamma, float x);
float NBSpreFunction(float b, float x);
float NBShighlightCompressionFunction(float x, float w);
float shadowFunction(float s, float x);
float simpleKneeFunction(float x, float k);
float offsetISO(float x, float stops, float pivot);
float offsetGain(float x, float gain, float pivot);
float FLUTGain(float v, float gain, float pivot, float offset);
float FLUTGainInverse(float y, float gain, float pivot, float offset);
float LGGFunction(float x, const float lgg[3]);

// Spline primitives.
curvePoint BSplineInterpolate(curvePoint p0, curvePoint p1, curvePoint p2, curvePoint p3, float t);
curvePoint HermiteSplineInterpolate(curvePoint p0, curvePoint t0, curvePoint p1, curvePoint t1, float t);
bool TzCurveIsLinear(const DOZCURVESET& set);

}  // namespace DUROVAV
