/*
 * Estimates colour temperature and tint from a picked camera colour, and carries stored settings
 * from one camera calibration to another. A pick goes from WBPicker through the estimate, which
 * branches on the colour version, and is then clamped to the allowed range. Conversion works the
 * other way first: it turns kelvin and tint into a white point, takes that back to camera values
 * under the old calibration, and reads it again under the new one. Results are written through the
 * kelvin and tint pointers.
 */
#include "color/WhiteBalance.h"

#include <cmath>

#include "color/CameraCalibration.h"
#include "color/ColorVersion.h"
#include "color/ColourSpaces.h"
#include "color/ColourTemperature.h"
#include "color/MatrixMath.h"

namespace DUROVAV {

namespace {

constexpr float kDefaultKelvin = 6502.0f;
constexpr float kDefaultTint = -2.3f;
// Lower than the 1800 that ClampPicked enforces, so a clamped pick always lies within the
// convertible range.
constexpr float kConvertibleKelvinMin = 1700.0f;
constexpr float kConvertibleKelvinMax = 100000.0f;

// The negated upper tests also catch NaN, which becomes 100000 kelvin or a tint of 50.
void ClampPicked(float* kelvin, float* tint) {
    if (*kelvin < 1800.0f) {
        *kelvin = 1800.0f;
    } else if (!(*kelvin <= 100000.0f)) {
        *kelvin = 100000.0f;
    }
    if (*tint < -50.0f) {
        *tint = -50.0f;
    } else if (!(*tint <= 50.0f)) {
        *tint = 50.0f;
    }
}

bool Convertible(float kelvin, float tint) {
    return std::isfinite(kelvin) && std::isfinite(tint) && kelvin >= kConvertibleKelvinMin &&
           kelvin <= kConvertibleKelvinMax;
}

}  // namespace

// The rgb argument holds camera channels in an XYZ_colour; it becomes real XYZ only after the
// multiplication by M.
void XYZcorrelatedColourTemperatureFromCalibratedRGB(XYZ_colour rgb, const float* M, float* kelvin, float* tint) {
    XYZ_colour xyz;
    matrixMultiply1x3_3x3(&xyz, &rgb, M);
    XYZcorrelatedColourTemperature(xyz, kelvin, tint);
}

// Applies the channel gains before the matrix, and returns the temperature in mirek besides
// filling both outputs.
float XYZcorrelatedColourTemperatureFromCalibrationAndRGB(XYZ_colour rgb, const float* gains, const float* M,
                                                          float* kelvin, float* tint) {
    const XYZ_colour balanced{gains[0] * rgb.X, gains[1] * rgb.Y, gains[2] * rgb.Z};
    XYZcorrelatedColourTemperatureFromCalibratedRGB(balanced, M, kelvin, tint);
    return tempKelvinToMirek(*kelvin);
}

void XYZcorrelatedColourTemperatureFromUncorrectedRGB(XYZ_colour rgb, float* kelvin, float* tint,
                                                      std::int32_t /*unused*/, std::int32_t sensorCode,
                                                      std::int32_t colorVersion) {
    // Too dark to judge, or with a channel at zero: 0.02 in each channel gives 0.000008 and takes
    // the defaults, while 0.03 gives 0.000027 and is measured.
    if (rgb.X * rgb.Y * rgb.Z <= 1e-5f) {
        *kelvin = kDefaultKelvin;
        *tint = kDefaultTint;
        return;
    }
    if (colorVersion == kColorVersion3) {
        const float* table = CalibrationForSensor(sensorCode);
        // A sensor without a calibration table yields 0 for both; the clamping caller turns that
        // temperature into 1800.
        if (table == nullptr) {
            *kelvin = 0.0f;
            *tint = 0.0f;
            return;
        }
        const float* g = table + kCalibrationGains;
        const float* m = table + kCalibrationMatrices;
        const float* x = table + kCalibrationIlluminants;
        // The table holds three calibrations side by side: three gains, nine matrix values and
        // three illuminant values each, which sets the strides of 3, 9 and 3.
        KelvinAndTintFrom3(rgb, g, g + 3, g + 6, m, m + 9, m + 18, XYZ_colour{x[0], x[1], x[2]},
                           XYZ_colour{x[3], x[4], x[5]}, XYZ_colour{x[6], x[7], x[8]}, kelvin, tint);
        return;
    }
    // The legacy science ignores kelvin and tint here.
    float gains[9];
    float camera[9];
    // The gains come back as a full 3x3 matrix, so they are applied by matrix multiplication, and
    // before the camera matrix.
    CAM_RGBtoCalibratedKelvin(gains, 0, sensorCode, colorVersion, 0.0f, 0.0f);
    DOZtoXYZ(camera, sensorCode, colorVersion, 0.0f, 0.0f);
    XYZ_colour balanced;
    XYZ_colour xyz;
    matrixMultiply1x3_3x3(&balanced, &rgb, gains);
    matrixMultiply1x3_3x3(&xyz, &balanced, camera);
    XYZcorrelatedColourTemperature(xyz, kelvin, tint);
}

void DOZCorrelatedColourTemperatureFromUncorrectedRGB(float r, float g, float b, float* kelvin, float* tint,
                                                      std::int32_t sensorCode, std::int32_t colorVersion) {
    // Checked here because the estimate below writes through both pointers without testing them.
    if (kelvin == nullptr || tint == nullptr) {
        return;
    }
    XYZcorrelatedColourTemperatureFromUncorrectedRGB(XYZ_colour{r, g, b}, kelvin, tint, 0, sensorCode, colorVersion);
    ClampPicked(kelvin, tint);
}

void WBPicker(float r, float g, float b, float* kelvin, float* tint, std::int32_t sensorCode,
              std::int32_t colorVersion) {
    DOZCorrelatedColourTemperatureFromUncorrectedRGB(r, g, b, kelvin, tint, sensorCode, colorVersion);
}

void convertColorTemperatures(float* kelvin, float* tint, const float* oldM, const float* oldGains, const float* newM,
                              const float* newGains) {
    // Values that cannot be converted are left exactly as they were.
    if (kelvin == nullptr || tint == nullptr || !Convertible(*kelvin, *tint)) {
        return;
    }
    const XYZ_colour white = XYZFromKelvinAndTintColour(*kelvin, *tint);
    float oldInverse[9];
    // Gives the array defined contents before the inverse is written into it.
    IdentityMatrix(oldInverse);
    matrixInverse3x3(oldInverse, oldM);
    XYZ_colour c;
    matrixMultiply1x3_3x3(&c, &white, oldInverse);
    // Dividing by the old gain recovers the unbalanced channel, and the new gain then balances it
    // again. An old gain of 0.92 with a new one of 1.84 doubles the channel. The old gains must
    // not be zero.
    c.X = c.X * newGains[0] / oldGains[0];
    c.Y = c.Y * newGains[1] / oldGains[1];
    c.Z = c.Z * newGains[2] / oldGains[2];
    XYZ_colour xyz;
    matrixMultiply1x3_3x3(&xyz, &c, newM);
    XYZcorrelatedColourTemperature(xyz, kelvin, tint);
}

void ConvertBuildColorTemp(std::int32_t build, float* kelvin, float* tint, std::int32_t sensorCode) {
    // Builds from 20 on keep their stored values.
    if (build >= 20 || kelvin == nullptr || tint == nullptr) {
        return;
    }
    const float k = *kelvin;
    // Temperatures within 1 kelvin of 3200 or 5600 are kept as they are; the bounds themselves,
    // such as 3199, are converted.
    if ((k > 3199.0f && k < 3201.0f) || (k > 5599.0f && k < 5601.0f)) {
        return;
    }
    static const float kOldCamera[9] = {0.6375f,  0.0406f, 0.3219f,  0.1787f, 0.9568f,
                                        -0.1355f, 0.0264f, -0.7749f, 1.7486f};
    static const float kOldGains[3] = {1.0f, 1.0f, 0.92f};
    float newCamera[9];
    float newGainMatrix[9];
    // The new calibration is evaluated at the old temperature and tint, so this must happen before
    // convertColorTemperatures overwrites them.
    DOZtoXYZ(newCamera, sensorCode, 1, k, *tint);
    CAM_RGBtoCalibratedKelvin(newGainMatrix, 0, sensorCode, 1, k, *tint);
    // Only the diagonal is needed, since the conversion works with one gain per channel.
    const float newGains[3] = {newGainMatrix[0], newGainMatrix[4], newGainMatrix[8]};
    convertColorTemperatures(kelvin, tint, kOldCamera, kOldGains, newCamera, newGains);
}

}  // namespace DUROVAV
