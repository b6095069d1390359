#pragma once
// The colours a camera's sensor records under the light a clip was shot under: the camera model of the sensor.
//
// Model: a camera whose calibration is right. The readers render raw camera RGB c of a clip, under a look whose
// white balance is (Kelvin, tint), to linear Rec. 709 as
//   rgb = O · A · N · K · c
// with, for the clip's sensor code and colour science (CameraScience.h):
//   N  camera RGB to XYZ, the sensor's calibration at the Kelvin (the legacy science: its fixed matrix);
//   K  the camera's white-balance gains k, normalised to the light: with t the XYZ of the light (the point of
//      the Planckian locus at the Kelvin, moved by tint / 1000 along its isotemperature line) and (r, g, b) =
//      N⁻¹ · t, K = diag(k_r · g / r, k_g, k_b · g / b);
//   A  the adaptation from the equal-energy white to the output's white (Bradford), O XYZ to Rec. 709.
// The sensor records the inverse: a surface of linear Rec. 709 colour s (white 1, 1, 1) under the light gives
//   c = K⁻¹ · N⁻¹ · (O · A)⁻¹ · s,
// the scene's XYZ seen through the camera's own primaries, then the light's colour on the camera's channels.
// A neutral surface gives the camera white K⁻¹ · (1, 1, 1), the raw colour the camera's white balance at that
// Kelvin and tint neutralises and the picker turns back into that light; a warm light raises red and lowers
// blue, a magenta tint (positive) lowers green. The response is scaled so that a white surface records a green
// of 1. Every part comes from the readers' own colour science (v3a_color); the arithmetic here is double.

#include <array>

#include "gen/CameraScience.h"
#include "gen/ColourChart.h"

namespace v3atest::gen {

// A 3 x 3 matrix from linear Rec. 709 scene RGB to raw camera RGB, row-major, acting on column vectors.
struct CameraResponse {
    std::array<double, 9> m{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};

    // The raw RGB of a surface (not clamped: a colour outside the camera's gamut may give a channel below 0).
    Rgb Apply(const Rgb& scene) const;
    // The raw RGB of a white surface.
    Rgb White() const;
};

// The response of the camera of `science` under the light (kelvin, tint). A light the calibration cannot
// invert (not finite) gives the identity.
CameraResponse CameraResponseUnder(const CameraScience& science, float kelvin, float tint);

// The camera white under the light: the raw RGB of a white surface (green 1).
Rgb WhiteBalanceCast(const CameraScience& science, float kelvin, float tint);

}  // namespace v3atest::gen
