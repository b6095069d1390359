#pragma once
// The internal look (key of the payload caches) and the parameter block of colour-science version 3.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "color/CurvePoint.h"

namespace DUROVAV {

// Internal gamma-curve codes.
enum ImageGammaCurveInt : int32_t {
    GammaIntIdentity = -2,  // no tone processing: identity tables
    GammaIntLinear = -1,
    GammaIntPower = 0,  // power curve with the custom gamma
    GammaIntRec709 = 1,
    GammaIntSRGB = 2,
    GammaIntLog = 3,  // legacy log curve with the custom gamma
    GammaIntPDlog985 = 4,
    GammaIntPDlog685 = 5,
    GammaIntCustomPDlog = 6,
    GammaIntDOZuru = 7,
    GammaIntZERidaru = 8,
    GammaIntDEDerove = 11,
    GammaIntLinearHalfFloat = 15,  // parameter block only
    GammaIntDOZuruFilm = 30,
    GammaIntCustomLogFilm = 33,
    GammaIntDEDerove2 = 34,
    GammaIntHalfFloatOutput = 254,  // linear half-float output
    GammaIntNotSet = 255,
};

// Internal colour-space codes.
enum ImageColorSpaceInt : int32_t {
    ColorIntXYZ = 0,
    ColorIntSRGB = 1,
    ColorIntRGB1998 = 2,
    ColorIntRec709 = 3,
    ColorIntCameraRGB = 9,
    ColorIntZERidaru = 11,
    ColorIntZERidoza = 14,
    ColorIntZERidoza2 = 19,
    ColorIntNotSet = 255,
};

// Public gamma curve / colour space value to internal code; false (and out unchanged) for a value
// that is not one of the public enum values.
bool PublicGammaToInternal(int32_t publicValue, int32_t& internalCode);
bool PublicColorSpaceToInternal(int32_t publicValue, int32_t& internalCode);

// The codes a payload is built with (internal colour version given): gamma 255 renders as ZERidaru
// and colour 255 as ZERidaru for every version; the legacy science (version 2 or below) has no
// DEDerove, DEDerove2 (both ZERidaru), DOZuruFilm (DOZuru), custom log film (custom PDlog),
// ZERidoza or ZERidoza2 (both ZERidaru).
int32_t PayloadGammaCode(int32_t gamma, int32_t colorVersion);
int32_t PayloadColorCode(int32_t colorSpace, int32_t colorVersion);

struct IPPointers;
struct IPPointersRuvoza;
struct IPPointersHDR;

// The internal look. Created only by its constructor (every byte zeroed first), copied and compared
// as bytes: floats compare by bit pattern, so 0.0 and -0.0 differ.
struct ImageProcessingSettingsInt {
    ImageProcessingSettingsInt();
    bool operator==(const ImageProcessingSettingsInt& other) const;
    bool operator!=(const ImageProcessingSettingsInt& other) const { return !(*this == other); }

    // Payload builders (RenderPayloads.cpp), called by the payload caches; false when the build failed.
    static bool InitPayload(IPPointers* out, const ImageProcessingSettingsInt& look);
    static bool InitPayload(IPPointersRuvoza* out, const ImageProcessingSettingsInt& look);
    static bool InitPayload(IPPointersHDR* out, const ImageProcessingSettingsInt& look);

    int32_t gamma;       // ImageGammaCurveInt
    int32_t colorSpace;  // ImageColorSpaceInt
    float contrast;
    float brightness;
    float lumaCurve[10];  // black x, black y, toe x, toe y, mid x, mid y, knee x, knee y, white x, white y
    float redCurve[10];
    float greenCurve[10];
    float blueCurve[10];
    float kelvin;
    float tint;
    float saturation;
    float exposure;  // stops
    float gainRed;
    float gainGreen;
    float gainBlue;
    int32_t blackLevel;  // 12-bit code
    int32_t iso;
    float drx;
    int32_t sensorCode;    // 0..7, 0 = none
    int32_t colorVersion;  // 2 legacy, 3 version 3
    int32_t applyColor;    // 1 = apply the colour matrix
    uint32_t pdlogBlack;
    uint32_t pdlogWhite;
    float pdlogGamma;
    float shadow;
    float flut;    // stops
    float lgg[9];  // lift, gamma, gain of red, then green, then blue
    uint8_t videoRange;
    uint8_t rollOffSelect;
    uint8_t padding[2];  // always zero; part of the key
    float hdrBias;
    float hdrStopsOver;
};

static_assert(std::is_trivially_copyable_v<ImageProcessingSettingsInt>);
static_assert(sizeof(ImageProcessingSettingsInt) == 296);
static_assert(offsetof(ImageProcessingSettingsInt, lumaCurve) == 16);
static_assert(offsetof(ImageProcessingSettingsInt, kelvin) == 176);
static_assert(offsetof(ImageProcessingSettingsInt, blackLevel) == 204);
static_assert(offsetof(ImageProcessingSettingsInt, applyColor) == 224);
static_assert(offsetof(ImageProcessingSettingsInt, lgg) == 248);
static_assert(offsetof(ImageProcessingSettingsInt, videoRange) == 284);
static_assert(offsetof(ImageProcessingSettingsInt, padding) == 286);
static_assert(offsetof(ImageProcessingSettingsInt, hdrBias) == 288);

// Parameter block of colour-science version 3.
struct DOZIPARAMS {
    int32_t applyColor;  // 0 = identity colour matrix
    float kelvin;
    float tint;
    float saturation;
    float exposure;  // stops
    int32_t iso;
    float gainRed;
    float gainGreen;
    float gainBlue;
    int32_t colorSpace;  // ImageColorSpaceInt
    float blackLevel;    // 12-bit code
    float shadow;
    int32_t inputScale;  // black level and output offset: 0 -> /4095, 1 -> x0.25, 2 -> x1, 3 -> x16
    float contrast;
    float brightness;
    float flut;  // stops
    DOZCURVESET lumaCurve;
    DOZCURVESET redCurve;
    DOZCURVESET greenCurve;
    DOZCURVESET blueCurve;
    int32_t curvesEnabled;
    float customGamma;
    float customBlack;
    float customWhite;
    float customBlackLevel;  // 12-bit code
    int32_t gamma;           // ImageGammaCurveInt
    int32_t lggEnabled;
    float lgg[9];  // lift, gamma, gain of red, green, blue
    float rollOff;
    int32_t videoRange;
    float matrixExposure;  // stops applied inside the colour matrix
    int32_t userMatrix1Enabled;
    float userMatrix1[9];
    int32_t userMatrix2Enabled;
    float userMatrix2[9];
    int32_t sensorCode;
    int32_t colorVersion;
};

static_assert(std::is_trivially_copyable_v<DOZIPARAMS>);
static_assert(sizeof(DOZIPARAMS) == 105 * 4);
static_assert(offsetof(DOZIPARAMS, lumaCurve) == 16 * 4);
static_assert(offsetof(DOZIPARAMS, curvesEnabled) == 64 * 4);
static_assert(offsetof(DOZIPARAMS, lgg) == 71 * 4);
static_assert(offsetof(DOZIPARAMS, matrixExposure) == 82 * 4);
static_assert(offsetof(DOZIPARAMS, sensorCode) == 103 * 4);

// Clears the block, then fills it from the look and the arguments.
void IPSToIParams(const ImageProcessingSettingsInt& look, int32_t inputScale, float customBlack, float customWhite,
                  float customBlackLevel, bool applyColor, bool curvesEnabled, float customGamma, int32_t gamma,
                  int32_t colorSpace, DOZIPARAMS& out);

// Writes the block's defaults into the fields that have one; the others keep what they held.
DOZIPARAMS* DOZIPDefaults(DOZIPARAMS* p);

}  // namespace DUROVAV
