/*
 * Gives the public image settings their defaults, forces them into their limits and maps a
 * requested colour version to an internal one. A new settings object is zeroed and then filled;
 * CheckBounds repairs in place what a caller has written, without reporting what it changed.
 * Numeric fields are clamped, the four user curves are clamped and then tested for order, and ISO
 * moves to a list entry. The version mapping is separate: ConformVersionSDK translates the request
 * and leaves the final choice to ConformVersionClip.
 */
#include "D3UZIRImageProcessing.h"

#include <cstring>

#include "color/ColorVersion.h"

namespace D3UZIR {

namespace {

using Limits = ImageProcessingLimits;

constexpr UserCurve kIdentityCurve = {0.0f, 0.0f, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1.0f, 1.0f};
constexpr Lgg kDefaultLgg = {Limits::LggLiftDefault, Limits::LggGammaDefault, Limits::LggGainDefault};

// Not >= min (NaN included) gives min; above max gives max.
void ClampFloat(float& v, float lo, float hi) {
    if (!(v >= lo)) {
        v = lo;
    } else if (v > hi) {
        v = hi;
    }
}

void ClampLgg(Lgg& lgg) {
    ClampFloat(lgg.Lift, Limits::LggLiftMin, Limits::LggLiftMax);
    ClampFloat(lgg.Gamma, Limits::LggGammaMin, Limits::LggGammaMax);
    ClampFloat(lgg.Gain, Limits::LggGainMin, Limits::LggGainMax);
}

void ClampCurveWords(UserCurve& curve) {
    float* words[10] = {&curve.BlackX, &curve.BlackY, &curve.ToeX,  &curve.ToeY,   &curve.MidX,
                        &curve.MidY,   &curve.KneeX,  &curve.KneeY, &curve.WhiteX, &curve.WhiteY};
    for (float* w : words) ClampFloat(*w, 0.0f, 1.0f);
}

// Only the x values are tested, and strictly: two equal neighbours already replace the whole
// curve, y values included, by the identity.
void ResetUnorderedCurve(UserCurve& curve) {
    const bool ordered =
        curve.BlackX < curve.ToeX && curve.ToeX < curve.MidX && curve.MidX < curve.KneeX && curve.KneeX < curve.WhiteX;
    if (!ordered) curve = kIdentityCurve;
}

// The nearest ISO list entry; of two equally near entries the lower wins.
int32_t SnapISO(int32_t iso) {
    int32_t best = Limits::ISOList[0];
    // A negative distance means that no entry has been measured yet, so the first entry is taken
    // whatever its distance.
    int64_t bestDistance = -1;
    for (int32_t entry : Limits::ISOList) {
        // The 64-bit subtraction cannot overflow, even for an ISO near the limits of int32_t.
        int64_t d = static_cast<int64_t>(iso) - static_cast<int64_t>(entry);
        if (d < 0) d = -d;
        // Strictly less keeps the earlier entry on a tie, so the lower one wins as long as the
        // list ascends.
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = entry;
        }
    }
    return best;
}

}  // namespace

ImageProcessingSettings::ImageProcessingSettings() {
    // Zeroing has to come first, because it wipes the whole object and would undo the assignments
    // below.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    ColorVersion = ColorVersion2;
    Kelvin = Limits::KelvinDefault;
    Tint = Limits::TintDefault;
    ExposureCompensation = Limits::ExposureDefault;
    GainRed = GainGreen = GainBlue = Limits::GainsDefault;
    Saturation = Limits::SaturationDefault;
    Contrast = Limits::ContrastDefault;
    Brightness = Limits::BrightnessDefault;
    DRX = Limits::DRXDefault;
    ISO = Limits::ISODefault;
    GammaCurve = ImageGammaDEDerove2;
    ColorSpace = ImageColorZERidoza2;
    CustomPDLogBlackPoint = Limits::CustomPDLogBlackPointDefault;
    CustomPDLogWhitePoint = Limits::CustomPDLogWhitePointDefault;
    CustomPDLogGamma = Limits::CustomPDLogGammaDefault;
    LumaCurve = RedCurve = GreenCurve = BlueCurve = kIdentityCurve;
    Detail = 2;
    OLPFCompensation = 0;
    Denoise = 0;
    Shadow = Limits::ShadowDefault;
    FLUT = Limits::FLUTDefault;
    LggRed = LggGreen = LggBlue = kDefaultLgg;
}

void ImageProcessingSettings::CheckBounds() {
    ClampFloat(Kelvin, Limits::KelvinMin, Limits::KelvinMax);
    ClampFloat(Tint, Limits::TintMin, Limits::TintMax);
    ClampFloat(ExposureCompensation, Limits::ExposureMin, Limits::ExposureMax);
    ClampFloat(GainRed, Limits::GainsMin, Limits::GainsMax);
    ClampFloat(GainGreen, Limits::GainsMin, Limits::GainsMax);
    ClampFloat(GainBlue, Limits::GainsMin, Limits::GainsMax);
    ClampFloat(Saturation, Limits::SaturationMin, Limits::SaturationMax);
    ClampFloat(Contrast, Limits::ContrastMin, Limits::ContrastMax);
    ClampFloat(Brightness, Limits::BrightnessMin, Limits::BrightnessMax);
    ClampFloat(DRX, Limits::DRXMin, Limits::DRXMax);
    ClampFloat(CustomPDLogGamma, Limits::CustomPDLogGammaMin, Limits::CustomPDLogGammaMax);
    ClampFloat(Shadow, Limits::ShadowMin, Limits::ShadowMax);
    ClampFloat(FLUT, Limits::FLUTMin, Limits::FLUTMax);
    ClampLgg(LggRed);
    ClampLgg(LggGreen);
    ClampLgg(LggBlue);

    if (CustomPDLogBlackPoint > Limits::CustomPDLogBlackPointMax) {
        CustomPDLogBlackPoint = Limits::CustomPDLogBlackPointMax;
    }
    if (CustomPDLogWhitePoint < Limits::CustomPDLogWhitePointMin) {
        CustomPDLogWhitePoint = Limits::CustomPDLogWhitePointMin;
    } else if (CustomPDLogWhitePoint > Limits::CustomPDLogWhitePointMax) {
        CustomPDLogWhitePoint = Limits::CustomPDLogWhitePointMax;
    }

    UserCurve* curves[4] = {&LumaCurve, &RedCurve, &GreenCurve, &BlueCurve};
    // All curves are clamped before the order test, because clamping can merge points: KneeX 1.1
    // and WhiteX 1.2 both become 1, and the curve is then reset.
    for (UserCurve* c : curves) ClampCurveWords(*c);
    for (UserCurve* c : curves) ResetUnorderedCurve(*c);

    ISO = SnapISO(ISO);
}

// A request that is neither enum value stays 0, which ConformVersionClip turns into kColorVersion3
// for any clip version above 0.
int32_t ConformVersionSDK(ColorVersion requested, int32_t clipVersion) {
    int32_t internal = 0;
    if (requested == ColorVersion1) {
        internal = DUROVAV::kColorVersionLegacy;
    } else if (requested == ColorVersion2) {
        internal = DUROVAV::kColorVersion3;
    }
    return DUROVAV::ConformVersionClip(internal, clipVersion);
}

}  // namespace D3UZIR

namespace DUROVAV {

// The version is kept only within clipVersion..3: version 2 stays 2 for a clip of version 2 but
// becomes kColorVersion3 for a clip of version 3.
int32_t ConformVersionClip(int32_t version, int32_t clipVersion) {
    return (version <= 3 && version >= clipVersion) ? version : kColorVersion3;
}

}  // namespace DUROVAV
