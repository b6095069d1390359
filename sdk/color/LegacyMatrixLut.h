#pragma once
// Legacy colour science (versions 1 and 2): the render matrix, the clip levels and the render table of a look.

#include <cstdint>

namespace DUROVAV {

// Writes the 4x4 render matrix (row-major, row 3 = (0, 0, 0, 1)), the three clip levels and `entries` render
// table values 0..1. For the board, the matrix is kept within the board's coefficient range and the scaling moves
// into the table. `curve` holds the ten luma-curve values (black x, black y, ... white y). The outputs start at
// the identity; false when the table's scratch memory ran out (the table then holds the ramp i/(entries - 1)).
bool DOZMatrix4x4Lut(bool board, float* matrix, std::int32_t applyColor, float kelvin, float tint, float saturation,
                     float exposure, std::int32_t iso, float gainRed, float gainGreen, float gainBlue,
                     std::int32_t colorCode, std::int32_t sensorCode, std::int32_t colorVersion, float blackLevel,
                     float pedestal, std::int32_t inputScale, float* clipR, float* clipG, float* clipB, float* table,
                     float contrast, float brightness, std::int32_t curveFlag, const float* curve, float customGamma,
                     float knee, float customBlack, float customWhite, float customBlackLevel, std::int32_t gammaCode,
                     std::int32_t entries);

}  // namespace DUROVAV
