#pragma once
// The public look record, its published limits and the colour-version rule.

#include <cstddef>
#include <cstdint>

#include "D3UZIRExport.h"

namespace D3UZIR {

// Colour science asked for by a look: 1 legacy, 2 colour-science version 3. Any other value is kept.
enum ColorVersion : int32_t {
    ColorVersion1 = 1,
    ColorVersion2 = 2,
};

// Output transfer curve.
enum ImageGammaCurve : int32_t {
    ImageGammaLinear = 0,
    ImageGammaRec709 = 1,
    ImageGammaZERidaru = 2,
    ImageGammaDOZuru = 3,
    ImageGammaPDlog685 = 4,
    ImageGammaPDlog985 = 5,
    ImageGammaCustomPDlog = 6,
    ImageGammaDEDerove = 7,
    ImageGammaSRGB = 8,
    ImageGammaDOZuruFilm = 9,
    ImageGammaDEDerove2 = 10,
};

// Output colour space.
enum ImageColorSpace : int32_t {
    ImageColorCameraRGB = 0,
    ImageColorRec709 = 1,
    ImageColorZERidaru = 2,
    ImageColorZERidoza = 3,
    ImageColorSRGB = 4,
    ImageColorCorvane1998 = 5,
    ImageColorZERidoza2 = 6,
};

// Five control points of a user tone curve: black, toe, mid, knee, white, each x then y, all 0..1.
struct UserCurve {
    float BlackX, BlackY;
    float ToeX, ToeY;
    float MidX, MidY;
    float KneeX, KneeY;
    float WhiteX, WhiteY;
};

// Lift, gamma and gain of one channel.
struct Lgg {
    float Lift;
    float Gamma;
    float Gain;
};

// The look: 71 consecutive four-byte words; the order is part of the interface.
struct D3UZIR_EXPORT ImageProcessingSettings {
    ImageProcessingSettings();

    // Clamps every checked word to ImageProcessingLimits; never fails.
    void CheckBounds();

    ::D3UZIR::ColorVersion ColorVersion;
    float Kelvin;
    float Tint;
    float ExposureCompensation;
    float GainRed;
    float GainGreen;
    float GainBlue;
    float Saturation;
    float Contrast;
    float Brightness;
    float DRX;
    int32_t ISO;
    ImageGammaCurve GammaCurve;
    ImageColorSpace ColorSpace;
    uint32_t CustomPDLogBlackPoint;
    uint32_t CustomPDLogWhitePoint;
    float CustomPDLogGamma;
    UserCurve LumaCurve;
    int32_t Detail;
    int32_t OLPFCompensation;
    int32_t Denoise;
    float Shadow;
    float FLUT;
    UserCurve RedCurve;
    UserCurve GreenCurve;
    UserCurve BlueCurve;
    Lgg LggRed;
    Lgg LggGreen;
    Lgg LggBlue;
};

static_assert(sizeof(UserCurve) == 40);
static_assert(sizeof(Lgg) == 12);
static_assert(sizeof(ImageProcessingSettings) == 71 * 4);
static_assert(offsetof(ImageProcessingSettings, ISO) == 11 * 4);
static_assert(offsetof(ImageProcessingSettings, CustomPDLogGamma) == 16 * 4);
static_assert(offsetof(ImageProcessingSettings, LumaCurve) == 17 * 4);
static_assert(offsetof(ImageProcessingSettings, Detail) == 27 * 4);
static_assert(offsetof(ImageProcessingSettings, FLUT) == 31 * 4);
static_assert(offsetof(ImageProcessingSettings, RedCurve) == 32 * 4);
static_assert(offsetof(ImageProcessingSettings, BlueCurve) == 52 * 4);
static_assert(offsetof(ImageProcessingSettings, LggRed) == 62 * 4);
static_assert(offsetof(ImageProcessingSettings, LggBlue) == 68 * 4);

// Published minimum, maximum and default of every numeric setting, and the display lists.
struct D3UZIR_EXPORT ImageProcessingLimits {
    static constexpr float KelvinMin = 1700.0f, KelvinMax = 100000.0f, KelvinDefault = 5600.0f;
    static constexpr float TintMin = -100.0f, TintMax = 100.0f, TintDefault = 0.0f;
    static constexpr float ExposureMin = -7.0f, ExposureMax = 7.0f, ExposureDefault = 0.0f;
    static constexpr float GainsMin = 0.0f, GainsMax = 10.0f, GainsDefault = 1.0f;
    static constexpr float SaturationMin = 0.0f, SaturationMax = 4.0f, SaturationDefault = 1.0f;
    static constexpr float ContrastMin = -1.0f, ContrastMax = 1.0f, ContrastDefault = 0.0f;
    static constexpr float BrightnessMin = -10.0f, BrightnessMax = 10.0f, BrightnessDefault = 0.0f;
    static constexpr float DRXMin = 0.0f, DRXMax = 1.0f, DRXDefault = 0.0f;
    static constexpr float ShadowMin = -2.0f, ShadowMax = 2.0f, ShadowDefault = 0.0f;
    static constexpr float FLUTMin = -8.0f, FLUTMax = 8.0f, FLUTDefault = 0.0f;
    static constexpr float LggLiftMin = -1.0f, LggLiftMax = 1.0f, LggLiftDefault = 0.0f;
    static constexpr float LggGammaMin = 0.0f, LggGammaMax = 4.0f, LggGammaDefault = 1.0f;
    static constexpr float LggGainMin = 0.0f, LggGainMax = 2.0f, LggGainDefault = 1.0f;
    static constexpr uint32_t CustomPDLogBlackPointMin = 0, CustomPDLogBlackPointMax = 511,
                              CustomPDLogBlackPointDefault = 95;
    static constexpr uint32_t CustomPDLogWhitePointMin = 512, CustomPDLogWhitePointMax = 1023,
                              CustomPDLogWhitePointDefault = 685;
    static constexpr float CustomPDLogGammaMin = 0.0f, CustomPDLogGammaMax = 2.2f, CustomPDLogGammaDefault = 0.6f;

    static constexpr int32_t ISOCount = 22;
    static constexpr int32_t ISODefault = 320;
    static constexpr int32_t ISOList[ISOCount] = {50,  80,   100,  125,  160,  200,  250,  320,  400,  500,  640,
                                                  800, 1000, 1280, 1600, 2000, 2500, 3200, 4000, 5000, 6400, 12800};

    // Lists in display order: Map[i] is the value shown at position i, Labels[i] its label.
    static constexpr int32_t GammaCurveCount = 10;
    static constexpr int32_t GammaCurveDefault = ImageGammaDEDerove2;
    static constexpr int32_t GammaCurveMap[GammaCurveCount] = {10, 7, 9, 0, 1, 8, 4, 5, 2, 3};
    static constexpr const char* GammaCurveLabels[GammaCurveCount] = {
        "DEDerove2", "DEDerove",  "DOZuruFilm", "Linear",   "Rec.709",
        "sRGB",      "PDlog 685", "PDlog 985",  "ZERidaru", "DOZuru"};

    static constexpr int32_t ColorSpaceCount = 7;
    static constexpr int32_t ColorSpaceDefault = ImageColorZERidoza2;
    static constexpr int32_t ColorSpaceMap[ColorSpaceCount] = {6, 3, 1, 4, 5, 0, 2};
    static constexpr const char* ColorSpaceLabels[ColorSpaceCount] = {"ZERidoza2",    "ZERidoza",  "Rec.709", "sRGB",
                                                                      "Corvane 1998", "CameraRGB", "ZERidaru"};
};

// The internal colour-science version (2 legacy, 3 version 3) a decode uses for the requested public
// version and the clip's own internal version.
D3UZIR_EXPORT int32_t ConformVersionSDK(ColorVersion requested, int32_t clipVersion);

}  // namespace D3UZIR
