#pragma once
// The colour cast of the light a clip was shot under, as the sensor model applies it.
//
// Model: the camera is balanced for D65 (the scene's white, RGB 1, 1, 1). Under a light of colour temperature
// `kelvin` and `tint`, a white object reaches the sensor with the light's colour: the white point on the
// Planckian locus (Kim et al. cubic approximation, 1,667..25,000 K, Kelvin clamped to that range), moved by
// tint/1000 across the locus in CIE 1960 (u, v) (positive towards magenta, below the locus; negative towards
// green), converted to linear Rec. 709 RGB. The gains are that RGB divided by its green, so green is 1:
// sensor RGB = scene RGB x gains. A low Kelvin raises red and lowers blue; a look whose white balance is the
// clip's Kelvin and tint undoes the cast.

#include "gen/ColourChart.h"

namespace v3atest::gen {

struct Chromaticity {
    double x = 0.0;
    double y = 0.0;
};

inline constexpr double kMinCastKelvin = 1667.0;
inline constexpr double kMaxCastKelvin = 25000.0;
// Gains are kept at least this large (the reddest lights fall outside the Rec. 709 gamut in blue).
inline constexpr float kMinCastGain = 0.02f;

// CIE 1931 xy of the Planckian radiator at kelvin (clamped to 1,667..25,000 K).
Chromaticity PlanckianLocus(double kelvin);
// The locus point moved by tint/1000 in (u, v) along the locus normal.
Chromaticity LightWhitePoint(double kelvin, double tint);
// Per-channel gains of the light (green = 1).
Rgb WhiteBalanceCast(float kelvin, float tint);

}  // namespace v3atest::gen
