// White-balance picking and the conversion of colour temperatures recorded by older camera firmware.
#pragma once

#include <cstdint>

#include "color/ColourTypes.h"

namespace DUROVAV {

// Kelvin and tint of M * rgb.
void XYZcorrelatedColourTemperatureFromCalibratedRGB(XYZ_colour rgb, const float* M, float* kelvin, float* tint);
// Kelvin and tint of M * (gains * rgb); answers the mired, or -1 for a kelvin <= 0.
float XYZcorrelatedColourTemperatureFromCalibrationAndRGB(XYZ_colour rgb, const float* gains, const float* M,
                                                          float* kelvin, float* tint);

// Kelvin and tint that neutralise the raw camera RGB of a white patch, not clamped.
void XYZcorrelatedColourTemperatureFromUncorrectedRGB(XYZ_colour rgb, float* kelvin, float* tint, std::int32_t unused,
                                                      std::int32_t sensorCode, std::int32_t colorVersion);
// As above, then kelvin clamped to 1800..100000 and tint to -50..50 (NaN goes to the top of each range).
void DOZCorrelatedColourTemperatureFromUncorrectedRGB(float r, float g, float b, float* kelvin, float* tint,
                                                      std::int32_t sensorCode, std::int32_t colorVersion);
void WBPicker(float r, float g, float b, float* kelvin, float* tint, std::int32_t sensorCode,
              std::int32_t colorVersion);

// Re-expresses kelvin and tint recorded under the old camera model (oldM, oldGains) in the new one.
// Values that cannot be converted (kelvin not finite or outside 1700..100000, tint not finite) stay as they are.
void convertColorTemperatures(float* kelvin, float* tint, const float* oldM, const float* oldGains, const float* newM,
                              const float* newGains);
// Rewrites a kelvin and tint recorded by firmware build `build` (< 20) in the current camera model.
void ConvertBuildColorTemp(std::int32_t build, float* kelvin, float* tint, std::int32_t sensorCode);

}  // namespace DUROVAV
