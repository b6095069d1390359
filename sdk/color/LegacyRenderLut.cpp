/*
 * Builds the render table of the legacy science, whose entry i is the output for input i/(size -
 * 1). The input passes through gain, shadow, brightness and contrast, then an optional user curve,
 * then the transfer function chosen by the gamma code. Curves come from B-spline samples, read in
 * one forward walk into an evenly spaced table. A builder that cannot get its samples or scratch
 * tables returns false and leaves the plain ramp in the output.
 */
#include "color/LegacyRenderLut.h"

#include "color/FloatMath.h"
#include "color/ImageProcessingSettingsInt.h"
#include "color/NumericConvert.h"
#include "color/ScratchTable.h"
#include "color/SplineSamples.h"
#include "color/TransferFunctions.h"

namespace DUROVAV {

namespace {

// i/(size - 1); a one-entry table holds input 0.
float RampValue(int32_t i, int32_t size) {
    return size > 1 ? static_cast<float>(i) / static_cast<float>(size - 1) : 0.0f;
}

void FillRamp(float* lut, int32_t size) {
    for (int32_t i = 0; i < size; ++i) lut[i] = RampValue(i, size);
}

// trunc((size - 1) * v) limited to 0..size - 1 (NaN gives 0).
int32_t TableIndex(float v, int32_t size) { return TruncClamp<int32_t>(static_cast<float>(size - 1) * v, 0, size - 1); }

}  // namespace

bool generateCurveLutTangentGeneral(float* lut, int32_t n, const curvePoint* points, int32_t size) {
    if (size < 1) return true;
    const SplineSamples samples = SampleBSpline(points, n, BSplineSegmentSamplesLegacy, size);
    if (!samples.ok()) {
        FillRamp(lut, size);
        return false;
    }
    const curvePoint* s = samples.points.get();
    int64_t cur = 0;
    const float step = 1.0f / static_cast<float>(size - 1);
    for (int32_t i = 0; i < size; ++i) {
        const float x = static_cast<float>(i) * step;
        bool moved = false;
        // Inputs rise with i, so cur only moves forward and one pass over the samples serves the
        // whole table; the second test stops it at the last sample.
        while (s[cur].x < x && cur + 1 < samples.count) {
            ++cur;
            moved = true;
        }
        // Without a move the entry takes the current sample's height as it is; cur may still be 0
        // here, with no previous sample to interpolate from.
        if (!moved) {
            lut[i] = s[cur].y;
            continue;
        }
        const curvePoint prev = s[cur - 1];
        const curvePoint next = s[cur];
        // Between samples (0.4, 0.3) and (0.6, 0.5), x = 0.5 gives 0.3 + 0.5 * 0.2 = 0.4. Equal x
        // values would divide by zero, so they take the earlier height.
        lut[i] = next.x == prev.x ? prev.y : prev.y + (x - prev.x) / (next.x - prev.x) * (next.y - prev.y);
    }
    return true;
}

bool generateCurveLut(float* lut, curvePoint p0, curvePoint p1, curvePoint p2, curvePoint p3, curvePoint p4,
                      int32_t size) {
    // A B-spline generally does not pass through its control points; the doubled end points and
    // the neighbours 0.001 outside, at the same height, draw its ends towards p0 and p4.
    const curvePoint nine[9] = {{p0.x - 0.001f, p0.y}, p0, p0, p1, p2, p3, p4, p4, {p4.x + 0.001f, p4.y}};
    return generateCurveLutTangentGeneral(lut, 9, nine, size);
}

bool generateGamma709CurveLUT(float* lut, float g, curvePoint p0, curvePoint p1, curvePoint p2, curvePoint p3,
                              curvePoint p4, int32_t size) {
    if (size < 1) return true;
    // The curve is read at positions other than i while lut is being written, so it needs a table
    // of its own.
    ScratchTable<float> table(size);
    if (!table.ok() || !generateCurveLut(table.get(), p0, p1, p2, p3, p4, size)) {
        FillRamp(lut, size);
        return false;
    }
    const float inverse = 1.0f / g;
    for (int32_t i = 0; i < size; ++i) {
        // The curve applies to gamma-encoded values: with g = 2.2 and 1024 entries, an input of
        // 0.5 encodes to about 0.73 and reads entry 746, which is decoded again before the Rec709
        // function.
        const float u = PowD(RampValue(i, size), inverse);
        const float v = PowD(table[TableIndex(u, size)], g);
        lut[i] = gammaFunction709(v);
    }
    return true;
}

bool generateGammaZERidaru(float* lut, int32_t size) {
    return generateGamma709CurveLUT(lut, 2.2f, {0.0f, 0.0f}, {0.24f, 0.2f}, {0.5f, 0.76f}, {0.75f, 0.96f}, {1.0f, 1.0f},
                                    size);
}

bool generateRenderLutEV(float* lut, float gain, float, float pivot, float customGamma, float knee, float customBlack,
                         float customWhite, float customBlackLevel, int32_t gammaCode, float contrast,
                         float contrastGamma, float brightness, float brightnessGamma, float shadow, curvePoint p0,
                         curvePoint p1, curvePoint p2, curvePoint p3, curvePoint p4, float curveGamma,
                         int32_t curveEnabled, int32_t size) {
    if (size < 1) return true;
    // A table that the gamma code or the curve flag does not call for gets size 0 and is not read
    // below.
    ScratchTable<float> zeridaru(gammaCode == GammaIntZERidaru ? size : 0);
    ScratchTable<float> user(curveEnabled ? size : 0);
    bool ok = true;
    if (gammaCode == GammaIntZERidaru) ok = zeridaru.ok() && generateGammaZERidaru(zeridaru.get(), size);
    if (ok && curveEnabled) ok = user.ok() && generateCurveLut(user.get(), p0, p1, p2, p3, p4, size);
    if (!ok) {
        FillRamp(lut, size);
        return false;
    }

    const float inverseCurveGamma = 1.0f / curveGamma;
    for (int32_t i = 0; i < size; ++i) {
        float x = offsetGain(RampValue(i, size), gain, pivot);
        x = shadowFunction(shadow, x);
        float v = brightnessFunction(brightness, brightnessGamma, x);
        v = contrastFunction(contrast, contrastGamma, v);
        v = PowD(v, inverseCurveGamma);
        // The negated test also sends NaN to 0, which a plain v < 0 would let through.
        if (!(v >= 0.0f)) {
            v = 0.0f;
        } else if (v > 1.0f) {
            v = 1.0f;
        }
        // Without a user curve this only reverses the encoding above, so the limit to 0..1 is what
        // remains of the step.
        v = PowD(curveEnabled ? user[TableIndex(v, size)] : v, curveGamma);

        float y;
        switch (gammaCode) {
        // The identity ignores v, so gain, contrast and the user curve have no effect on this
        // table.
        case GammaIntIdentity: y = RampValue(i, size); break;
        case GammaIntPower: y = gammaFunction(customGamma, knee, v); break;
        case GammaIntRec709: y = gammaFunction709(v); break;
        case GammaIntSRGB: y = gammaFunctionsRGB(v); break;
        case GammaIntLog: y = gammaFunctionLog(v, 1, customGamma); break;
        case GammaIntPDlog985: y = TzPDLog(v, 0.6f, 85.0f, 985.0f, 50.0f); break;
        case GammaIntPDlog685: y = TzPDLog(v, 0.6f, 85.0f, 685.0f, 50.0f); break;
        case GammaIntCustomPDlog: y = TzPDLog(v, customGamma, customBlack, customWhite, customBlackLevel); break;
        case GammaIntDOZuru: y = gammaFunctionLog(v, 1, 512.0f); break;
        // The table already includes the Rec709 function, so none is applied here.
        case GammaIntZERidaru: y = zeridaru[TableIndex(v, size)]; break;
        case GammaIntLinear:
        default:  // codes the legacy science does not know render as linear
            y = v > 1.0f ? 1.0f : v;
            break;
        }
        lut[i] = y;
    }
    return true;
}

}  // namespace DUROVAV
