/*
 * Creates and compares the internal look, translates public enum values into internal codes and
 * fills the version 3 parameter block. Public gamma and colour values go through lookup tables,
 * and the Payload functions replace codes that are unset or that the legacy science lacks.
 * IPSToIParams combines a look with arguments chosen by its caller, whereas DOZIPDefaults writes
 * fixed values without a look. The look is compared as raw bytes, so its constructor has to give
 * every byte a fixed value.
 */
#include "color/ImageProcessingSettingsInt.h"

#include <cstring>

namespace DUROVAV {

namespace {

constexpr float kIdentityCurve[10] = {0.0f, 0.0f, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1.0f, 1.0f};
constexpr float kIdentityMatrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
constexpr float kDefaultLgg[9] = {0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f};

// The ten values are x and y interleaved, so point 2 takes values[4] and values[5].
void SetCurveSet(DOZCURVESET& set, const float (&values)[10]) {
    for (int i = 0; i < 5; ++i) {
        set.points[i].x = values[2 * i];
        set.points[i].y = values[2 * i + 1];
    }
    set.min = 0.0f;
    set.max = 1.0f;
}

// Both parameters are array references sharing one N, so sizeof covers the whole array and a
// length mismatch does not compile.
template <std::size_t N>
void CopyArray(float (&dst)[N], const float (&src)[N]) {
    std::memcpy(dst, src, sizeof(dst));
}

}  // namespace

bool PublicGammaToInternal(int32_t publicValue, int32_t& internalCode) {
    // The position in the table is the public value, so the order must follow the public enum: 4
    // gives GammaIntPDlog685 and 5 gives GammaIntPDlog985.
    static constexpr int32_t kCodes[11] = {GammaIntLinear,   GammaIntRec709,     GammaIntZERidaru,    GammaIntDOZuru,
                                           GammaIntPDlog685, GammaIntPDlog985,   GammaIntCustomPDlog, GammaIntDEDerove,
                                           GammaIntSRGB,     GammaIntDOZuruFilm, GammaIntDEDerove2};
    if (publicValue < 0 || publicValue > 10) return false;
    internalCode = kCodes[publicValue];
    return true;
}

bool PublicColorSpaceToInternal(int32_t publicValue, int32_t& internalCode) {
    static constexpr int32_t kCodes[7] = {ColorIntCameraRGB, ColorIntRec709,  ColorIntZERidaru, ColorIntZERidoza,
                                          ColorIntSRGB,      ColorIntRGB1998, ColorIntZERidoza2};
    if (publicValue < 0 || publicValue > 6) return false;
    internalCode = kCodes[publicValue];
    return true;
}

int32_t PayloadGammaCode(int32_t gamma, int32_t colorVersion) {
    // Tested before the version, because an unset gamma is replaced for version 3 as well; the
    // next line would return it unchanged.
    if (gamma == GammaIntNotSet) return GammaIntZERidaru;
    if (colorVersion > 2) return gamma;
    switch (gamma) {
    case GammaIntDEDerove:
    case GammaIntDEDerove2: return GammaIntZERidaru;
    case GammaIntDOZuruFilm: return GammaIntDOZuru;
    case GammaIntCustomLogFilm: return GammaIntCustomPDlog;
    default: return gamma;
    }
}

int32_t PayloadColorCode(int32_t colorSpace, int32_t colorVersion) {
    if (colorSpace == ColorIntNotSet) return ColorIntZERidaru;
    // Only the legacy science falls back here; version 3 keeps both codes.
    if (colorVersion <= 2 && (colorSpace == ColorIntZERidoza || colorSpace == ColorIntZERidoza2)) {
        return ColorIntZERidaru;
    }
    return colorSpace;
}

ImageProcessingSettingsInt::ImageProcessingSettingsInt() {
    // Fields without an assignment below, such as kelvin and saturation, stay 0 until the look is
    // filled in.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    gamma = GammaIntNotSet;
    colorSpace = ColorIntNotSet;
    CopyArray(lumaCurve, kIdentityCurve);
    CopyArray(redCurve, kIdentityCurve);
    CopyArray(greenCurve, kIdentityCurve);
    CopyArray(blueCurve, kIdentityCurve);
    applyColor = 1;
    pdlogBlack = 95;
    pdlogWhite = 685;
    pdlogGamma = 0.6f;
    CopyArray(lgg, kDefaultLgg);
}

bool ImageProcessingSettingsInt::operator==(const ImageProcessingSettingsInt& other) const {
    // A NaN matches itself here when the bits agree, which comparing field by field would not
    // give.
    return std::memcmp(this, &other, sizeof(*this)) == 0;
}

// Gamma, colour space, applyColor and the custom log values come from the arguments; the look's
// own fields for them are not read, so the caller must pass the codes it wants rendered.
void IPSToIParams(const ImageProcessingSettingsInt& look, int32_t inputScale, float customBlack, float customWhite,
                  float customBlackLevel, bool applyColor, bool curvesEnabled, float customGamma, int32_t gamma,
                  int32_t colorSpace, DOZIPARAMS& out) {
    std::memset(static_cast<void*>(&out), 0, sizeof(out));
    out.applyColor = applyColor ? 1 : 0;
    out.kelvin = look.kelvin;
    out.tint = look.tint;
    out.saturation = look.saturation;
    out.exposure = look.exposure;
    out.iso = look.iso;
    out.gainRed = look.gainRed;
    out.gainGreen = look.gainGreen;
    out.gainBlue = look.gainBlue;
    out.colorSpace = colorSpace;
    out.blackLevel = static_cast<float>(look.blackLevel);
    out.shadow = look.shadow;
    out.inputScale = inputScale;
    out.contrast = look.contrast;
    out.brightness = look.brightness;
    out.flut = look.flut;
    SetCurveSet(out.lumaCurve, look.lumaCurve);
    SetCurveSet(out.redCurve, look.redCurve);
    SetCurveSet(out.greenCurve, look.greenCurve);
    SetCurveSet(out.blueCurve, look.blueCurve);
    out.curvesEnabled = curvesEnabled ? 1 : 0;
    out.customGamma = customGamma;
    out.customBlack = customBlack;
    out.customWhite = customWhite;
    out.customBlackLevel = customBlackLevel;
    out.gamma = gamma;
    out.lggEnabled = 1;
    CopyArray(out.lgg, look.lgg);
    // Any selector other than 1, including the 0 of a new look, gives 0.75.
    out.rollOff = look.rollOffSelect == 1 ? 0.25f : 0.75f;
    out.videoRange = look.videoRange != 0 ? 1 : 0;
    out.matrixExposure = 0.0f;
    out.userMatrix1Enabled = 0;
    CopyArray(out.userMatrix1, kIdentityMatrix);
    out.userMatrix2Enabled = 0;
    CopyArray(out.userMatrix2, kIdentityMatrix);
    out.sensorCode = look.sensorCode;
    out.colorVersion = look.colorVersion;
}

// Null is passed straight back. matrixExposure, the two user matrices with their switches,
// sensorCode and colorVersion are not written, so a fresh block still needs them set.
DOZIPARAMS* DOZIPDefaults(DOZIPARAMS* p) {
    if (p == nullptr) return nullptr;
    p->applyColor = 1;
    p->kelvin = 5600.0f;
    p->tint = 0.0f;
    p->saturation = 1.0f;
    p->exposure = 0.0f;
    p->iso = 320;
    p->gainRed = p->gainGreen = p->gainBlue = 1.0f;
    p->colorSpace = ColorIntZERidoza;
    p->blackLevel = 50.0f;
    p->shadow = 0.0f;
    p->inputScale = 3;
    p->contrast = 0.0f;
    p->brightness = 0.0f;
    p->flut = 0.0f;
    SetCurveSet(p->lumaCurve, kIdentityCurve);
    SetCurveSet(p->redCurve, kIdentityCurve);
    SetCurveSet(p->greenCurve, kIdentityCurve);
    SetCurveSet(p->blueCurve, kIdentityCurve);
    p->curvesEnabled = 0;
    p->customGamma = 0.6f;
    p->customBlack = 95.0f;
    p->customWhite = 685.0f;
    p->customBlackLevel = 50.0f;
    p->gamma = GammaIntDEDerove;
    p->lggEnabled = 0;
    CopyArray(p->lgg, kDefaultLgg);
    p->rollOff = 0.75f;
    p->videoRange = 0;
    return p;
}

}  // namespace DUROVAV
