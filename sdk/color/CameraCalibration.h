// Per-sensor camera calibration of colour-science version 3, interpolated in mired between three illuminants.
#pragma once

#include <cstdint>

#include "color/ColourTypes.h"

namespace DUROVAV {

// Layout of a calibration table: gains of illuminants 1..3 (3 each), their camera-to-XYZ matrices (9 each),
// their XYZ (3 each) and three unused words. Illuminant 1 is the warmest.
inline constexpr int kCalibrationWords = 48;
inline constexpr int kCalibrationGains = 0;
inline constexpr int kCalibrationMatrices = 9;
inline constexpr int kCalibrationIlluminants = 36;

extern const float C1[kCalibrationWords];
extern const float C2[kCalibrationWords];
extern const float C3[kCalibrationWords];
extern const float C4[kCalibrationWords];
extern const float C5[kCalibrationWords];
extern const float C6[kCalibrationWords];
extern const float C7[kCalibrationWords];
extern const float C8[kCalibrationWords];

// The table of a sensor code 0..7, or null.
const float* CalibrationForSensor(std::int32_t sensorCode);

// Gains and matrix at mired, interpolated between the three illuminants (mired1 > mired2 > mired3).
void matrixMirek(float mired, float mired1, float mired2, float mired3, const float* gains1, const float* gains2,
                 const float* gains3, const float* M1, const float* M2, const float* M3, float* gainsOut,
                 float* matrixOut, float deadZone);

// Matrix and gains at kelvin (dead zone 0.1); answers the target mired.
float matrixFrom3KelvinTint(float* matrixOut, float* gainsOut, const float* gains1, const float* gains2,
                            const float* gains3, const float* M1, const float* M2, const float* M3, XYZ_colour XYZ1,
                            XYZ_colour XYZ2, XYZ_colour XYZ3, float kelvin, float tint);

// Calibrated camera-to-XYZ matrix and gains; false (nothing written) unless version 3 and sensor code 0..7.
bool GetCalibration(std::int32_t sensorCode, std::int32_t colorVersion, float kelvin, float tint, float* matrixOut,
                    float* gainsOut);

// Kelvin and tint of raw camera RGB under a calibration, refined three times; answers the mired.
float KelvinAndTintFrom3(XYZ_colour rgb, const float* gains1, const float* gains2, const float* gains3, const float* M1,
                         const float* M2, const float* M3, XYZ_colour XYZ1, XYZ_colour XYZ2, XYZ_colour XYZ3,
                         float* kelvin, float* tint);

}  // namespace DUROVAV
