/*
 * Evaluates single points of the curves that the tone tables sample: gamma and log encodings,
 * contrast and brightness shapes, pivoted gains and spline segments. The functions keep no state
 * and depend only on their arguments, so they can be called in any order. Variants differ mainly
 * in how they treat input outside 0..1: some clamp, others carry on above 1 or mirror negative
 * values. Log curves work in 10-bit code values and divide by 1023 at the end.
 */
#include "color/TransferFunctions.h"

#include <cmath>

#include "color/FloatMath.h"
#include "color/NumericConvert.h"

namespace DUROVAV {

namespace {

constexpr float kE = 2.718f;
constexpr float kOneOver1023 = 0.0009775171f;
constexpr double kOneOver1023Double = 0.0009775171065493646;

// Zero and NaN count as positive.
float SignOf(float x) { return x < 0.0f ? -1.0f : 1.0f; }

// 10^((black - white) * 0.002 / gamma) as the PDlog curve writes it. When 1/gamma is too large for the
// exponent to be formed (gamma 0), the value for gamma -> 0 is used instead.
float PDLogPedestal(float gamma, float black, float white) {
    // With gamma 0.6, black 85 and white 685 the exponent is -600 * 0.002 / 0.6 = -2, giving a
    // pedestal of 0.01.
    const float ig = 1.0f / gamma;
    const float exponent = black * 0.002f * ig - white * 0.002f * ig;
    if (!std::isnan(exponent) && std::isfinite(ig)) return PowD(10.0f, exponent);
    const float d = black - white;
    if (d < 0.0f) return 0.0f;
    if (d > 0.0f) return INFINITY;
    return 1.0f;
}

}  // namespace

// Below the knee a straight line from 0 replaces the power curve and meets it at the knee. With
// gamma 2 and knee 0.04, both give 0.2 at 0.04, and x = 0.02 gives 0.1. A knee of 0 turns the line
// off, which also avoids dividing by it.
float gammaFunction(float gamma, float knee, float x) {
    const float inverse = 1.0f / gamma;
    const float e = inverse >= 0.0f ? inverse : 0.0f;
    float y;
    if (x < knee && knee != 0.0f) {
        y = (x / knee) * PowD(knee, e);
    } else {
        y = PowD(x, e);
    }
    if (x > 1.0f) y = 1.0f;
    return y;
}

float gammaFunctionFR(float x, float gamma) { return PowD(x, 1.0f / gamma); }

float gammaLinearFR(float x) { return x; }

float gammaFunction709FR(float x) {
    // Negative input stays on this line, so the power below never sees a negative base. The two
    // pieces meet near 0.081.
    if (x < 0.018f) return 4.5f * x;
    return 1.099f * PowD(x, 0.45f) - 0.099f;
}

float gammaFunction709(float x) {
    // Written as a negated test so that NaN also returns 1. Negative input is not clamped.
    if (!(x <= 1.0f)) return 1.0f;
    if (x == 0.0f) return 0.0f;
    return gammaFunction709FR(x);
}

float gammaFunctionsRGBFR(float x) {
    if (x < 0.0031308f) return 12.92f * x;
    return 1.055f * PowD(x, 1.0f / 2.4f) - 0.055f;
}

float gammaFunctionsRGB(float x) {
    if (x > 1.0f) return 1.0f;
    return gammaFunctionsRGBFR(x);
}

float gammaFunctionLog(float x, int32_t normalise, float g) {
    const int32_t n = TruncToInt<int32_t>(x * 65535.0f);
    const float a = static_cast<float>(static_cast<double>(PowD(10.0f, 1023.0f / g)) * (1.0 / 65534.0));
    const float b = 1.0f / a;
    const float ln10 = LogD(10.0f);
    // Chosen so that n = 65534 lands on 1023 in normalised mode; n = 65535 then goes slightly over
    // and is capped to 1. The added b makes n = 0 give log(1) = 0.
    const float c = 1023.0f * ln10 / LogD((65535.0f + b - 1.0f) * a);
    const float k = (normalise ? c : g) / ln10;
    const float y = k * LogD(a * ((normalise ? b : 0.0f) + static_cast<float>(n)));
    if (!(y >= 0.0f)) return 0.0f;
    if (y > 1023.0f) return 1.0f;
    return y * kOneOver1023;
}

// An odd curve through 0 and 1. With g = 0.5 the scale is 99, so x = 1 gives 0.5 * log10(100) = 1.
float gammaFunctionDozUruFR(float x, float g) {
    const float scale = PowD(10.0f, 1.0f / g) - 1.0f;
    return SignOf(x) * g * Log10D(std::fabs(x) * scale + 1.0f);
}

// Black level input encodes to the black code. With 0.6, 85, 685 and 50, x = 50/4095 leaves v =
// 0.01, and (685 + 300 * -2) / 1023 = 85/1023.
float TzPDLog(float x, float gamma, float black, float white, float blackLevel) {
    const float p = PDLogPedestal(gamma, black, white);
    float v = p - blackLevel * 0.00024420026f + x;
    // Keeps the logarithm's argument positive for input well below black.
    if (v < 0.001f) v = 0.001f;
    float y;
    if (gamma >= 0.001f) {
        y = (white * 0.002f / gamma + Log10D(v)) * (gamma * 499.99997f) / 1023.0f;
    } else {
        // The same formula with gamma held at 0.001, so a gamma of 0 is not divided by.
        y = (2.0f * white + Log10D(v)) * 0.5f / 1023.0f;
    }
    if (y < 0.0f) return 0.0f;
    if (y >= 1.0f) return 1.0f;
    return y;
}

float TzPDLogFR(float x, float gamma, float black, float white, float blackLevel) {
    return TzPDLog(x, gamma, black, white, blackLevel);
}

float TzPDLog685(float x) { return TzPDLog(x, 0.6f, 85.0f, 685.0f, 50.0f); }
float TzPDLog985(float x) { return TzPDLog(x, 0.6f, 85.0f, 985.0f, 50.0f); }
float TzPDLog685FR(float x) { return TzPDLogFR(x, 0.6f, 85.0f, 685.0f, 50.0f); }
float TzPDLog985FR(float x) { return TzPDLogFR(x, 0.6f, 85.0f, 985.0f, 50.0f); }

// Input 0 gives black/1023 and input 1 gives white/1023, with no clamp above that. Where v is not
// positive the logarithm has no value, and x is returned as it came.
float gammaFunctionCineonFull(float x, float black, float white, float gamma) {
    const float p = PowD(10.0f, (black - white) * (1.0f / gamma) * 0.002f);
    const float v = (1.0f - p) * x + p;
    if (!(v > 0.0f)) return x;
    const float sum = gamma * 499.99997f * Log10D(v) + white;
    return static_cast<float>(static_cast<double>(sum) * kOneOver1023Double);
}

float gammaFunctionCineon(float x) { return gammaFunctionCineonFull(x, 95.0f, 685.0f, 0.6f); }

// Blends x with an S-shaped curve in gamma-encoded space, by at most the full amount. With gamma 1
// and contrast 1, x = 0.5 gives 1 - 0.75 * 0.75 = 0.4375; contrast 0 gives x back.
float contrastFunction(float contrast, float gamma, float x) {
    if (!(x >= 0.0f)) return 0.0f;
    if (x >= 1.0f) return 1.0f;
    const float c = 1.0f < contrast ? 1.0f : contrast;
    const float a = PowD(x, 1.0f / gamma);
    const float t = 1.0f - a * a;
    const float s = 1.0f - t * t;
    const float y = PowD(s * c + a * (1.0f - c), gamma);
    if (y <= 0.0f) return 0.0f;
    return y;
}

float brightnessFunction(float brightness, float gamma, float x) {
    // Near 0 both num and den vanish, so the ratio would be 0/0; the curve tends to x there.
    if (std::fabs(brightness) <= 0.001f) return x;
    const float t = PowD(x, 1.0f / gamma);
    const float num = 1.0f - PowD(kE, -brightness * t);
    // Dividing by the value at t = 1 pins white at 1 whatever base kE holds. With gamma 1 and
    // brightness 1, x = 0.5 gives about 0.622.
    const float den = 1.0f - PowD(kE, -brightness);
    return PowD(num / den, gamma);
}

float NBSpreFunction(float b, float x) {
    if (std::fabs(b) <= 0.001f) return x;
    return (1.0f - PowD(kE, -b * x)) / (1.0f - PowD(kE, -b));
}

float NBShighlightCompressionFunction(float x, float w) {
    const float lg = static_cast<float>(std::log(static_cast<double>(x + 1.0f)) / std::log(10.0));
    return (1.0f - w) * x + w * 0.5f * lg;
}

float shadowFunction(float s, float x) {
    // Moves s to 0 and keeps 1 at 1: s = 0.2 takes 0.6 to 0.5. From s = 1 upwards the divisor
    // would be 0 or negative, so a fixed start of 0.995 is used.
    const float v = s >= 1.0f ? (x - 0.995f) / 0.004999995f : (x - s) / (1.0f - s);
    return v > 0.0f ? v : 0.0f;
}

float simpleKneeFunction(float x, float k) { return k * x + (1.0f - k); }

float offsetISO(float x, float stops, float pivot) { return pivot + (x - pivot) * Exp2D(stops); }

float offsetGain(float x, float gain, float pivot) { return pivot + (x - pivot) * gain; }

// Only the part above the pivot is scaled. Both branches give offset at the pivot, so the curve
// has no step.
float FLUTGain(float v, float gain, float pivot, float offset) {
    if (v >= pivot) return (v - pivot) * gain + offset;
    return v - pivot + offset;
}

float FLUTGainInverse(float y, float gain, float pivot, float offset) {
    if (y > 0.0f) return (y - offset) / gain + pivot;
    return y + pivot - offset;
}

float LGGFunction(float x, const float lgg[3]) {
    const float lift = lgg[0];
    const float gamma = lgg[1];
    const float gain = lgg[2];
    const float base = x * gain + lift;
    // A gamma of 0 or less gets the fixed exponent 10 instead of a division by zero or a negative
    // power.
    const float exponent = gamma > 0.0f ? 1.0f / gamma : 10.0f;
    if (base >= 0.0f) return PowD(base, exponent);
    // Mirrors the power for negative values, which have no real fractional power.
    return -PowD(-base, exponent);
}

// The weights sum to 6, hence the sixth. The curve does not generally pass through its control
// points: t = 0 gives (p0 + 4 * p1 + p2) / 6, and t = 1 gives the same mix one point later, so
// consecutive segments join.
curvePoint BSplineInterpolate(curvePoint p0, curvePoint p1, curvePoint p2, curvePoint p3, float t) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float b0 = 1.0f - 3.0f * t + 3.0f * t2 - t3;
    const float b1 = 3.0f * t3 - 6.0f * t2 + 4.0f;
    const float b2 = -3.0f * t3 + 3.0f * t2 + 3.0f * t + 1.0f;
    const float b3 = t3;
    const float sixth = 0.16666667f;
    return {(b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x) * sixth,
            (b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y) * sixth};
}

// Passes through p0 at t = 0 and p1 at t = 1, with t0 and t1 as the tangents there.
curvePoint HermiteSplineInterpolate(curvePoint p0, curvePoint t0, curvePoint p1, curvePoint t1, float t) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const float h10 = t3 - 2.0f * t2 + t;
    const float h01 = -2.0f * t3 + 3.0f * t2;
    const float h11 = t3 - t2;
    return {h00 * p0.x + h10 * t0.x + h01 * p1.x + h11 * t1.x, h00 * p0.y + h10 * t0.y + h01 * p1.y + h11 * t1.y};
}

bool TzCurveIsLinear(const DOZCURVESET& set) {
    for (const curvePoint& p : set.points) {
        // The negated test makes a NaN coordinate count as not linear.
        if (!(std::fabs(p.x - p.y) <= 1e-9f)) return false;
    }
    return true;
}

}  // namespace DUROVAV
