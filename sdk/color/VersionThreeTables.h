// Colour-science version 3: the colour matrix, clip levels and tone gains of a parameter block, the three
// output tables built from them, and the half-float gain table of linear half-float output.
#pragma once

#include <cstdint>

namespace DUROVAV {

struct DOZIPARAMS;

// What commonComputationsIP derives from a parameter block.
struct CommonComputations {
    float matrix[16];     // 4x4, row-major: rows 0..2 are three coefficients and an offset, row 3 is (0, 0, 0, 1)
    float clipLevels[3];  // red, green, blue
    float tableGain;      // gain of the tone tables (exposure, ISO, brightness, FLUT and the matrix scaling)
    float headroom;       // highlight headroom in stops
    float pivot;          // black level as a fraction of 4095
    float offset;         // pivot raised by the shadow setting
};

// Sets p->matrixExposure to 0 (exposure lives in the tone tables) and fills out.
void commonComputationsIP(DOZIPARAMS* p, CommonComputations& out);

// The matrix, clip levels and three output tables of `entries` entries each: float values, or integers
// 0..65535 in the u32 form. False when scratch memory ran out; the tables then hold an identity ramp.
bool DOZMatrix4x4Lutv3(float* matrix, float* red, float* green, float* blue, std::int32_t entries, float* clipR,
                       float* clipG, float* clipB, DOZIPARAMS& p);
bool DOZMatrix4x4Lutv3(float* matrix, std::uint32_t* red, std::uint32_t* green, std::uint32_t* blue,
                       std::int32_t entries, float* clipR, float* clipG, float* clipB, DOZIPARAMS& p);

// The matrix, clip levels and one table of `entries` half-float codes of the linear values i/(entries - 1)
// after the look's gain about its black level: u16 codes (narrow) or one code per u32 entry (wide).
void DOZIPLinearFloat(float* matrix, std::uint16_t* table, std::int32_t entries, float* clipR, float* clipG,
                      float* clipB, DOZIPARAMS& p);
void DOZIPLinearFloat(float* matrix, std::uint32_t* table, std::int32_t entries, float* clipR, float* clipG,
                      float* clipB, DOZIPARAMS& p);

}  // namespace DUROVAV
