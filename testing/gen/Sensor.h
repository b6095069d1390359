#pragma once
// Sensor model: a scene exposed through the colour filter array into 12-bit codes, and the four half-size
// component planes the codestreams carry.
//
// Colour filter array (full-resolution site (X, Y), X across, Y down, 0-based from the top left):
//   X even, Y even: green (the quad's first green)    X odd,  Y even: red
//   X even, Y odd:  blue                              X odd,  Y odd:  green (the quad's second green)
// i.e. green, red on even rows and blue, green on odd rows. Quad (x, y) covers sites 2x..2x + 1, 2y..2y + 1.
//
// Codes: the camera stores the square root of the linear level, so that the readers' input tables
// (65535 x (code / 4095)^2) give the light back. The linear level, on the 12-bit scale of the black-level tag, is
//   level = black + value x (4095 - black) / clipScene (+ read noise),
// where value is the site's channel of the camera's raw response to the scene pixel (WhiteBalanceCast.h: the
// camera matrix of the clip's sensor and colour science under the light's Kelvin and tint, applied to the
// pixel's linear Rec. 709 RGB; with the cast off, the pixel's own channel), never below 0 (a sensor records no
// negative light); the code is sqrt(level x 4095), rounded to nearest and clamped to 0..4095 (a level of 0 or
// below gives 0). The default black of 50 is the level the cameras record and the renderings' pedestal: code
// 452 for no light.
//
// Component planes, one sample per quad, in codestream component order:
//   0: first green G1 = code at (2x, 2y)
//   1: blue difference  Bd = (B - G)/2 + 2048, B the code at (2x, 2y + 1)
//   2: red difference   Rd = (R - G)/2 + 2048, R the code at (2x + 1, 2y)
//   3: second green G2 = code at (2x + 1, 2y + 1)
// where G = (G1 + G2)/2 is the mean green of the quad; each difference is rounded to nearest (halves up) and
// clamped to 0..4095. A decoder gets back R = G + 2 (Rd - 2048) and B = G + 2 (Bd - 2048) within one code.
//
// Frames of odd width or height: the mosaic is rounded up to even sizes; the extra column or row images the
// frame's last column or row, so the component planes are ceil(width/2) x ceil(height/2).

#include <array>
#include <cstdint>

#include "gen/ColourChart.h"
#include "gen/Image.h"
#include "gen/WhiteBalanceCast.h"

namespace v3atest::gen {

inline constexpr int kSensorBits = 12;
inline constexpr uint16_t kMaxCode = 4095;
inline constexpr uint16_t kDifferenceZero = 2048;

enum class CfaColour { Red, Green, Blue };

constexpr CfaColour CfaColourAt(int64_t X, int64_t Y) {
    const bool oddX = (X & 1) != 0;
    const bool oddY = (Y & 1) != 0;
    if (oddX == oddY) return CfaColour::Green;
    return oddX ? CfaColour::Red : CfaColour::Blue;
}

enum Component : int { kFirstGreen = 0, kBlueDifference = 1, kRedDifference = 2, kSecondGreen = 3 };
inline constexpr int kComponents = 4;

struct SensorSettings {
    uint16_t blackLevel = 50;      // linear level of no light, 12-bit scale (held to 0..4094)
    float kelvin = 5600.0f;        // colour temperature and tint of the light, as the camera's white balance
    float tint = 0.0f;             // names it: the white-balance cast
    CameraScience science;         // the camera calibration that records the light (sensor 1, science 3)
    bool whiteBalanceCast = true;  // false: the sensor records the scene's linear RGB as it is
    float clipScene = 2.0f;        // the (cast) scene value that reaches code 4095
    float readNoise = 0.0f;        // RMS of the Gaussian read noise, in linear levels; 0 for none
    uint64_t seed = 1;             // read-noise seed, combined with the frame number
};

// The camera's raw response to the scene's linear RGB (the identity with the cast off).
CameraResponse SensorResponse(const SensorSettings& settings);
// The raw RGB of a white surface (green 1): the camera white of the light, or 1, 1, 1 with the cast off.
Rgb SensorGains(const SensorSettings& settings);

// Full-resolution mosaic of 12-bit codes of a frame of width x height; `sites` is rounded up to even sizes.
struct BayerMosaic {
    int32_t width = 0;
    int32_t height = 0;
    Plane sites;
};

// Exposes a scene; frame selects the read noise (the same seed and frame give the same codes).
BayerMosaic Expose(const RgbImage& scene, const SensorSettings& settings, uint32_t frame);

// The four component planes of a mosaic, indexed by Component.
struct ComponentPlanes {
    std::array<Plane, kComponents> planes;
    int32_t Width() const { return planes[0].width; }
    int32_t Height() const { return planes[0].height; }
    PlaneView View(int component) const { return planes[size_t(component)].View(); }
};

ComponentPlanes SplitComponents(const BayerMosaic& mosaic);

// Rounded (X - G)/2 + 2048 for a site code X and the quad's two greens, clamped to 0..4095.
uint16_t EncodeDifference(uint16_t code, uint16_t g1, uint16_t g2);

}  // namespace v3atest::gen
