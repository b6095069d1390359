/*
 * Prepares the tables that HDRxBlend reads. The blend pair comes first: a response curve applied
 * to each track, and the inverse of the summed responses, found with inverseFLUT. For looks that
 * are not linear, DOZIPHDRx then adds highlight compression, the look's tone tables re-indexed by
 * half code, and the half-to-16-bit table. Scratch memory may run out at several points, and the
 * order of the steps keeps the output tables usable when it does.
 */
#include "color/HDRxTables.h"

#include <cmath>

#include "color/FLUTTables.h"
#include "color/FloatMath.h"
#include "color/HalfFloat.h"
#include "color/ImageProcessingSettingsInt.h"
#include "color/ScratchTable.h"
#include "color/TransferFunctions.h"
#include "color/VersionThreeTables.h"

namespace DUROVAV {

namespace {

// Each track's response to the linear value x: half of the brightness curve with b = 1.
float BlendResponse(float x) {
    // Rises from 0 towards 0.791 and is about 0.5 at x = 1, so two tracks that both hold 1 sum to
    // about 1.
    const double e = static_cast<double>(2.718f);
    const float difference = static_cast<float>(1.0 - std::pow(e, -static_cast<double>(x)));
    return 0.7910361f * difference;
}

void IdentityCodes(std::uint16_t* table) { FLUTInitializeHalf(table); }

void SetIdentityCurve(DOZCURVESET& set) {
    for (int i = 0; i < 5; ++i) {
        set.points[i] = curvePoint{0.25f * static_cast<float>(i), 0.25f * static_cast<float>(i)};
    }
    set.min = 0.0f;
    set.max = 1.0f;
}

// The neutral linear rendering whose inverse indexes the look's tables.
DOZIPARAMS NeutralBlock(const DOZIPARAMS& p) {
    // Starts from a copy, so a field not set below keeps the look's value.
    DOZIPARAMS n = p;
    n.applyColor = 1;
    n.saturation = 1.0f;
    n.exposure = 0.0f;
    n.iso = 800;
    n.gainRed = 1.0f;
    n.gainGreen = 1.0f;
    n.gainBlue = 1.0f;
    n.colorSpace = ColorIntZERidoza;
    n.blackLevel = 50.0f;
    n.shadow = 0.0f;
    n.inputScale = 3;
    n.contrast = 0.0f;
    n.brightness = 0.0f;
    n.flut = 0.0f;
    SetIdentityCurve(n.lumaCurve);
    SetIdentityCurve(n.redCurve);
    SetIdentityCurve(n.greenCurve);
    SetIdentityCurve(n.blueCurve);
    n.curvesEnabled = 0;
    n.customGamma = 0.6f;
    n.customBlack = 95.0f;
    n.customWhite = 685.0f;
    n.customBlackLevel = 50.0f;
    n.gamma = GammaIntLinearHalfFloat;
    n.lggEnabled = 0;
    for (int c = 0; c < 3; ++c) {
        n.lgg[c * 3 + 0] = 0.0f;
        n.lgg[c * 3 + 1] = 1.0f;
        n.lgg[c * 3 + 2] = 1.0f;
    }
    n.rollOff = 0.75f;
    n.videoRange = 0;
    return n;
}

}  // namespace

bool MakeHdrBlendLuts(float* blendCurve, std::uint16_t* blendTable, float effectiveISO, float stopsOver) {
    ScratchFLUT T;
    ScratchFLUT U;
    if (!T.ok() || !U.ok()) {
        return false;
    }
    // Two stops over gives k = 0.25: the second track sees a quarter of the light.
    const float k = Exp2D(-stopsOver);
    // 0.00125 is 1/800, so ISO 1600 doubles the scene value.
    const float scale = effectiveISO * 0.00125f;

    // The summed response of both tracks to each scene value; the caller's tables are written only once the
    // inverse has been built.
    for (std::int32_t c = 0; c < kFLUTEntries; ++c) {
        const float x = HalfToFloat(static_cast<std::uint16_t>(c));
        // The second track's value is rounded to a half float because the image it stands for
        // holds half codes.
        T[c] = BlendResponse(x) + BlendResponse(HalfToFloat(FloatToHalf(k * x)));
    }
    // inverseFLUT leaves unreached codes alone, so they need a defined value first.
    FLUTInitialize(U.get());
    if (!inverseFLUT(T.get(), U.get())) {
        return false;
    }
    for (std::int32_t c = 0; c < kFLUTEntries; ++c) {
        blendCurve[c] = BlendResponse(HalfToFloat(static_cast<std::uint16_t>(c)));
    }
    for (std::int32_t c = 0; c < 32768; ++c) {
        blendTable[c] = FloatToHalf(scale * U[c]);
    }
    // Codes with the sign bit set map to themselves, without the ISO scale.
    for (std::int32_t c = 32768; c < kFLUTEntries; ++c) {
        blendTable[c] = static_cast<std::uint16_t>(c);
    }
    return true;
}

void MakeHdrHighlightLut(std::uint16_t* highlightTable, float bias) {
    // HDRxBlend skips this table under the same condition, so the two tests must agree.
    if (highlightTable == nullptr || bias >= 1.0f) {
        return;
    }
    float w = 0.5f - 0.5f * bias;
    // Bias 0 gives w = 0.5 and bias -1 gives 1; a NaN ends up as 0.
    if (!(w >= 0.0f)) {
        w = 0.0f;
    } else if (w > 1.0f) {
        w = 1.0f;
    }
    for (std::int32_t c = 0; c < kFLUTEntries; ++c) {
        const float x = HalfToFloat(static_cast<std::uint16_t>(c));
        highlightTable[c] = FloatToHalf(NBShighlightCompressionFunction(x, w));
    }
}

bool DOZIPhalfFloatLutsForHDRBlend(DOZIPARAMS* p, std::uint16_t* red, std::uint16_t* green, std::uint16_t* blue) {
    DOZIPARAMS neutral = NeutralBlock(*p);
    CommonComputations common;
    commonComputationsIP(&neutral, common);

    ScratchTable<std::uint16_t> Q(kFLUTEntries);
    ScratchFLUT TR;
    ScratchFLUT TG;
    ScratchFLUT TB;
    bool ok = Q.ok() && TR.ok() && TG.ok() && TB.ok();
    if (ok) {
        // Q turns a half code of the neutral rendering back into the 16-bit index at which the
        // look's tables are read.
        FLUTGenerateHalfFloatInverse(Q.get(), 1.6457143f * common.tableGain, common.pivot);
        float matrix[16];
        float clip[3];
        // Takes the look's own settings, not the neutral ones. The matrix and clip results are not
        // used here.
        ok = DOZMatrix4x4Lutv3(matrix, TR.get(), TG.get(), TB.get(), kFLUTEntries, &clip[0], &clip[1], &clip[2], *p);
    }
    if (!ok) {
        // The blend still reads these tables after a failure, so they must hold valid codes.
        IdentityCodes(red);
        IdentityCodes(green);
        IdentityCodes(blue);
        return false;
    }
    for (std::int32_t h = 0; h < kFLUTEntries; ++h) {
        const std::uint16_t q = Q[h];
        red[h] = FloatToHalf(TR[q]);
        green[h] = FloatToHalf(TG[q]);
        blue[h] = FloatToHalf(TB[q]);
    }
    return true;
}

bool DOZIPHDRx(float* blendCurve, std::uint16_t* blendTable, std::uint16_t* highlightTable,
               std::uint16_t* halfTo16Table, std::uint16_t* red, std::uint16_t* green, std::uint16_t* blue,
               float effectiveISO, float stopsOver, float bias, DOZIPARAMS& p) {
    if (!MakeHdrBlendLuts(blendCurve, blendTable, effectiveISO, stopsOver)) {
        return false;
    }
    // Half-float output needs only the two blend tables.
    if (p.gamma == GammaIntLinearHalfFloat || p.gamma == GammaIntHalfFloatOutput) {
        return true;
    }
    MakeHdrHighlightLut(highlightTable, bias);
    // The result is kept rather than returned at once, so that halfTo16Table is filled even after
    // a failure.
    const bool tablesBuilt = DOZIPhalfFloatLutsForHDRBlend(&p, red, green, blue);
    FLUTInitializeShort(halfTo16Table);
    return tablesBuilt;
}

}  // namespace DUROVAV
