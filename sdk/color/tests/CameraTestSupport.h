#pragma once
// The raw camera response to a white, from the SDK's own camera model: the calibrated (or legacy) camera
// matrix maps the white-balanced response to the white at kelvin and tint.

#include <cstdint>

#include "color/ColourSpaces.h"
#include "color/ColourTemperature.h"
#include "color/MatrixMath.h"

namespace DUROVAV {

inline XYZ_colour CameraResponse(std::int32_t sensor, std::int32_t version, float kelvin, float tint) {
    float N[9];
    float Ninv[9];
    float gains[9];
    DOZtoXYZ(N, sensor, version, kelvin, tint);
    IdentityMatrix(Ninv);
    matrixInverse3x3(Ninv, N);
    CAM_RGBtoCalibratedKelvin(gains, 0, sensor, version, kelvin, tint);
    const XYZ_colour white = XYZFromKelvinAndTintColour(kelvin, tint);
    XYZ_colour c;
    matrixMultiply1x3_3x3(&c, &white, Ninv);
    return XYZ_colour{c.X / gains[0], c.Y / gains[4], c.Z / gains[8]};
}

}  // namespace DUROVAV
