/*
 * Supplies the scenes' reference colours as linear light: a static table of 8-bit sRGB patches is
 * decoded through the sRGB curve on request, while the grey wedge is computed from powers of two.
 */
#include "gen/ColourChart.h"

#include <cmath>

namespace v3atest::gen {

const std::array<ChartColour, kChartPatches>& ChartColours() {
    static const std::array<ChartColour, kChartPatches> colours = {{
        {"dark skin", 115, 82, 68},   {"light skin", 194, 150, 130},  {"blue sky", 98, 122, 157},
        {"foliage", 87, 108, 67},     {"blue flower", 133, 128, 177}, {"bluish green", 103, 189, 170},
        {"orange", 214, 126, 44},     {"purplish blue", 80, 91, 166}, {"moderate red", 193, 90, 99},
        {"purple", 94, 60, 108},      {"yellow green", 157, 188, 64}, {"orange yellow", 224, 163, 46},
        {"blue", 56, 61, 150},        {"green", 70, 148, 73},         {"red", 175, 54, 60},
        {"yellow", 231, 199, 31},     {"magenta", 187, 86, 149},      {"cyan", 8, 133, 161},
        {"white", 243, 243, 242},     {"neutral 8", 200, 200, 200},   {"neutral 6.5", 160, 160, 160},
        {"neutral 5", 122, 122, 121}, {"neutral 3.5", 85, 85, 85},    {"black", 52, 52, 52},
    }};
    return colours;
}

float SrgbToLinear(float encoded) {
    const double v = encoded;
    return float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

float LinearToSrgb(float linear) {
    const double v = linear;
    return float(v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055);
}

// The index goes to the table unchecked, so it must lie between 0 and 23. Dividing by 255 puts
// white's 243 at about 0.953 before decoding.
Rgb ChartLinear(int index) {
    const ChartColour& c = ChartColours()[size_t(index)];
    return {SrgbToLinear(c.r / 255.0f), SrgbToLinear(c.g / 255.0f), SrgbToLinear(c.b / 255.0f)};
}

float WedgeValue(int step) {
    // Without this case step 0 would give 2^-11 instead of true black. Step 1 gives 2^(1 - 11) =
    // 2^-10 and step 11 gives 1.0.
    if (step <= 0) return 0.0f;
    return float(std::ldexp(1.0, step - (kWedgeSteps - 1)));
}

}  // namespace v3atest::gen
