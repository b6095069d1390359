// White points, output colour spaces and the camera-to-XYZ matrices.
#pragma once

#include <cstdint>

#include "color/ColourTypes.h"

namespace DUROVAV {

xy_colour WhitePointE();
xy_colour WhitePointCameraRGB();
xy_colour WhitePointD50();
xy_colour WhitePointD60();
xy_colour WhitePointD65();

// XYZ-to-RGB matrices of the output spaces (9 floats, row-major).
void XYZto709(float* out);
void XYZtosRGB(float* out);
void XYZtoCorvane1998(float* out);
void XYZEto709(float* out);
void XYZtoDOZ709(float* out);
void XYZtoZERIDOZA(float* out);
void XYZtoZERIDOZA2(float* out);

// Camera-to-XYZ matrix of the legacy colour science.
void LegacyCameraToXYZ(float* out);
// Camera white-balance gains of the legacy colour science (red, green, blue).
void LegacyCameraGains(std::int32_t sensorCode, float* gains);

// XYZ-to-output matrix and the output white for an internal colour code. A code outside the list gives the
// identity and the white E.
void getMatrixForRGBOut(float* out, xy_colour* white, std::int32_t colorCode, std::int32_t sensorCode,
                        std::int32_t colorVersion, float kelvin, float tint);

// Camera RGB to XYZ: version 3 the calibration at kelvin and tint (the identity for a sensor code without
// one), otherwise the legacy matrix.
void DOZtoXYZ(float* out, std::int32_t sensorCode, std::int32_t colorVersion, float kelvin, float tint);
// The inverse of DOZtoXYZ (the identity when it cannot be inverted).
void XYZtoDOZ(float* out, std::int32_t sensorCode, std::int32_t colorVersion, float kelvin, float tint);
// Diagonal matrix of camera white-balance gains: version 3 calibrated at kelvin and tint (the identity for a
// sensor code without calibration), otherwise the legacy gains of the sensor code.
void CAM_RGBtoCalibratedKelvin(float* out, std::int32_t unused, std::int32_t sensorCode, std::int32_t colorVersion,
                               float kelvin, float tint);

}  // namespace DUROVAV
