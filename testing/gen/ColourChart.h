#pragma once
// Reference colours of the scenes: the classic 24-patch colour chart (its published 8-bit sRGB values) and a
// grey wedge from black to white.

#include <array>
#include <cstdint>

namespace v3atest::gen {

struct Rgb {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct ChartColour {
    const char* name;
    uint8_t r, g, b;  // published sRGB, 8 bits per channel
};

inline constexpr int kChartColumns = 6;
inline constexpr int kChartRows = 4;
inline constexpr int kChartPatches = kChartColumns * kChartRows;

// Row by row, top left first; the last row runs from white to black.
const std::array<ChartColour, kChartPatches>& ChartColours();

// sRGB transfer: 8-bit encoded value to linear light, and the encoding of a linear value (0..1).
float SrgbToLinear(float encoded);
float LinearToSrgb(float linear);

// Linear scene value of a chart patch.
Rgb ChartLinear(int index);

// Grey wedge: black, then every stop from 2^-10 to 1.0 (white).
inline constexpr int kWedgeSteps = 12;
float WedgeValue(int step);

}  // namespace v3atest::gen
