/*
 * Builds one tone curve per colour channel as a table indexed by half-float code. MakeFLUTLGG
 * drives the work: it fills scratch tables for contrast, gamma, roll-off and the user curves, has
 * MakeFLUTCombine chain them into the three outputs, then applies lift/gamma/gain in place. The
 * gamma stage has to run before the roll-off stage, because the custom log film takes its roll-off
 * white from the finished gamma table. FLUTExceptionList holds the per-gamma special cases that
 * both the roll-off setup and the chaining consult.
 */
#include "color/ToneFLUT.h"

#include "color/CurveGenerators.h"
#include "color/HalfFloat.h"
#include "color/ScratchTable.h"
#include "color/TransferFunctions.h"

namespace DUROVAV {

namespace {

constexpr float kDozUruFilmBlack = 0.012210013f;  // 50/4095
constexpr float kFilmExposureOffset = 0.7187139f;
// The film curve with 95, 685 and 0.6 crosses 1 at about x = 13.534. The next half-float value up
// is 13.5390625, so this is what TzFLUTRolloffFromFLUT would find for that curve.
constexpr float kFilmRollOffWhite = 13.539062f;

// Writes the finite codes only; infinities and NaNs keep what FLUTInitialize put there, so that
// call must come first.
template <typename F>
void FillFinite(float* flut, F&& f) {
    ForEachFiniteCodeAscending([&](uint16_t code, float x) { flut[code] = f(x); });
}

}  // namespace

// The kinds treat *value differently: roll-off white overwrites it, exposure adds to it, so the
// caller must pass an initialised number. The two yes/no kinds leave it alone, as does a kind that
// reaches default, where the caller's own setting stands.
int32_t FLUTExceptionList(const DOZIPARAMS& params, int32_t kind, float* value) {
    const int32_t g = params.gamma;
    switch (kind) {
    case FLUTExceptionGammaBeforeRollOff: return g == GammaIntLinear ? 1 : 0;
    case FLUTExceptionRollOffWhite:
        if (g == GammaIntDOZuruFilm || g == GammaIntDEDerove2) {
            if (value != nullptr) *value = kFilmRollOffWhite;
            return 1;
        }
        return 0;
    case FLUTExceptionWhiteFromGamma: return g == GammaIntCustomLogFilm ? 1 : 0;
    case FLUTExceptionExposureAlias:
    case FLUTExceptionExposure:
        // Keep this set of gamma codes the same as HasFilmExposure in VersionThreeTables.cpp. That
        // one raises the table gain, while this one raises the headroom, which is computed without
        // the film exposure.
        if (g == GammaIntDOZuruFilm || g == GammaIntCustomLogFilm || g == GammaIntDEDerove2) {
            if (value != nullptr) *value += kFilmExposureOffset;
            return 1;
        }
        return 0;
    default: return 0;
    }
}

// White ends as 1, the fixed film white or gammaWhite. No gamma code matches both white
// exceptions, so their order does not matter.
void RollOffGammaSelector(const DOZIPARAMS& params, float* rolloff, float* white, float* stops, float gammaWhite) {
    *white = 1.0f;
    FLUTExceptionList(params, FLUTExceptionRollOffFraction, rolloff);
    FLUTExceptionList(params, FLUTExceptionRollOffWhite, white);
    FLUTExceptionList(params, FLUTExceptionExposure, stops);
    if (FLUTExceptionList(params, FLUTExceptionWhiteFromGamma, nullptr)) *white = gammaWhite;
}

// Returns the input at which the curve passes 1, not the curve's value there. A value of exactly 1
// does not count.
float TzFLUTRolloffFromFLUT(const float* flut) {
    for (int32_t i = 0; i < kFLUTFiniteCodes; ++i) {
        const uint16_t code = FLUTIteratorConversion(i);
        if (flut[code] > 1.0f) return HalfToFloat(code);
    }
    return 1.0f;
}

float MakeGammaFLUT(const DOZIPARAMS& params, float* flut, bool* ok) {
    bool built = true;
    float white = 1.0f;
    FLUTInitialize(flut);
    const float customGamma = params.customGamma;
    const float customBlack = params.customBlack;
    const float customWhite = params.customWhite;
    const float customBlackLevel = params.customBlackLevel;
    switch (params.gamma) {
    case GammaIntZERidaru: built = GammaCurveZERidaruFR(flut); break;
    case GammaIntDEDerove: built = DedEroveStandard(flut); break;
    case GammaIntDEDerove2: built = DedErove2(flut); break;
    // Linear, like an unknown code, keeps the table as FLUTInitialize left it.
    case GammaIntLinear: break;
    case GammaIntPower: FillFinite(flut, [&](float x) { return gammaFunctionFR(x, customGamma); }); break;
    case GammaIntRec709: FillFinite(flut, [](float x) { return gammaFunction709FR(x); }); break;
    case GammaIntSRGB: FillFinite(flut, [](float x) { return gammaFunctionsRGBFR(x); }); break;
    case GammaIntDOZuru: FillFinite(flut, [](float x) { return gammaFunctionDozUruFR(x, 0.5f); }); break;
    case GammaIntDOZuruFilm:
        // Subtracting the film black puts input 50/4095 at the curve's zero, which encodes to
        // 95/1023, or about 0.093.
        FillFinite(flut, [](float x) { return gammaFunctionCineonFull(x - kDozUruFilmBlack, 95.0f, 685.0f, 0.6f); });
        break;
    case GammaIntCustomLogFilm:
        FillFinite(flut, [&](float x) {
            return gammaFunctionCineonFull(x - kDozUruFilmBlack, customBlack, customWhite, customGamma);
        });
        // Scans the table just filled, so it must follow FillFinite.
        white = TzFLUTRolloffFromFLUT(flut);
        break;
    case GammaIntPDlog985: FillFinite(flut, [](float x) { return TzPDLogFR(x, 0.6f, 85.0f, 985.0f, 50.0f); }); break;
    case GammaIntPDlog685: FillFinite(flut, [](float x) { return TzPDLogFR(x, 0.6f, 85.0f, 685.0f, 50.0f); }); break;
    case GammaIntCustomPDlog:
        FillFinite(flut,
                   [&](float x) { return TzPDLogFR(x, customGamma, customBlack, customWhite, customBlackLevel); });
        break;
    default: break;
    }
    if (ok != nullptr) *ok = built;
    return white;
}

void MakeFLUTCombine(float* out0, float* out1, float* out2, const float* rolloff, const float* gamma,
                     const float* contrast, const float* luma, const float* red, const float* green, const float* blue,
                     int32_t lumaSkip, int32_t redSkip, int32_t greenSkip, int32_t blueSkip, const DOZIPARAMS& params) {
    FLUTInitialize(out0);
    FLUTInitialize(out1);
    FLUTInitialize(out2);
    const bool gammaFirst = FLUTExceptionList(params, FLUTExceptionGammaBeforeRollOff, nullptr) != 0;
    ForEachFiniteCodeAscending([&](uint16_t c, float x) {
        float base = gammaFirst ? FLUTLookup(contrast, FLUTLookup(rolloff, FLUTLookup(gamma, x)))
                                : FLUTLookup(contrast, FLUTLookup(gamma, FLUTLookup(rolloff, x)));
        if (lumaSkip == 0) base = FLUTLookup(luma, base);
        out0[c] = base;
        // Green and blue read the shared base from out0, so red's own curve has to overwrite out0
        // last.
        out1[c] = greenSkip ? out0[c] : FLUTLookup(green, out0[c]);
        out2[c] = blueSkip ? out0[c] : FLUTLookup(blue, out0[c]);
        out0[c] = redSkip ? out0[c] : FLUTLookup(red, out0[c]);
    });
}

// The outputs are initialised before anything can fail and are not written again until
// MakeFLUTCombine, so each early return leaves them as identity tables.
bool MakeFLUTLGG(float* outR, float* outG, float* outB, const DOZIPARAMS& params, float stops) {
    FLUTInitialize(outR);
    FLUTInitialize(outG);
    FLUTInitialize(outB);
    ScratchFLUT gamma, rolloff, contrast, luma, red, green, blue;
    for (const ScratchFLUT* t : {&gamma, &rolloff, &contrast, &luma, &red, &green, &blue}) {
        if (!t->ok()) return false;
    }

    ContrastFloat(contrast.get(), params.contrast);

    bool ok = true;
    const float gammaWhite = MakeGammaFLUT(params, gamma.get(), &ok);
    if (!ok) return false;

    float r = params.rollOff;
    float white = 1.0f;
    float knee = 0.05f;
    // This adjusts the local copy of stops, so it must come before RollOffCurveFloat uses it.
    RollOffGammaSelector(params, &r, &white, &stops, gammaWhite);
    FLUTExceptionList(params, FLUTExceptionKneeFraction, &knee);
    if (!RollOffCurveFloat(rolloff.get(), stops, r, white, knee)) return false;

    bool curveOk[4] = {true, true, true, true};
    const int32_t lumaSkip = MakeUserCurveFromCurveset(luma.get(), params.lumaCurve, params.curvesEnabled, &curveOk[0]);
    const int32_t redSkip = MakeUserCurveFromCurveset(red.get(), params.redCurve, params.curvesEnabled, &curveOk[1]);
    const int32_t greenSkip =
        MakeUserCurveFromCurveset(green.get(), params.greenCurve, params.curvesEnabled, &curveOk[2]);
    const int32_t blueSkip = MakeUserCurveFromCurveset(blue.get(), params.blueCurve, params.curvesEnabled, &curveOk[3]);
    for (bool b : curveOk) {
        if (!b) return false;
    }

    MakeFLUTCombine(outR, outG, outB, rolloff.get(), gamma.get(), contrast.get(), luma.get(), red.get(), green.get(),
                    blue.get(), lumaSkip, redSkip, greenSkip, blueSkip, params);

    // The nine lgg values are three per channel, in the order lift, gamma, gain. They act on the
    // chained result, so they come after the channel curves.
    if (params.lggEnabled != 0) {
        ForEachFiniteCodeAscending([&](uint16_t c, float) {
            outR[c] = LGGFunction(outR[c], &params.lgg[0]);
            outG[c] = LGGFunction(outG[c], &params.lgg[3]);
            outB[c] = LGGFunction(outB[c], &params.lgg[6]);
        });
    }
    return true;
}

}  // namespace DUROVAV
