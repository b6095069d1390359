#pragma once
// Transfer functions written from their definitions, in double precision: the references of the tests of the
// functions and of the tables built from them.

#include <algorithm>
#include <cmath>

namespace colortest {

// Printing-density log, 0.002 density per code value: v = 10^((black - white) 0.002 / gamma) - blackLevel / 4095
// + x, at least 0.001; (white + 500 gamma log10 v) / 1023 clamped to 0..1.
inline double PDLog(double x, double gamma, double black, double white, double blackLevel) {
    const double v = std::max(0.001, std::pow(10.0, (black - white) * 0.002 / gamma) - blackLevel / 4095.0 + x);
    return std::clamp((white + 500.0 * gamma * std::log10(v)) / 1023.0, 0.0, 1.0);
}

// Cineon-style film log: 0 maps to black / 1023 and 1 to white / 1023; where the logarithm has no argument,
// the input itself.
inline double CineonFull(double x, double black, double white, double gamma) {
    const double p = std::pow(10.0, (black - white) / gamma * 0.002);
    const double v = (1.0 - p) * x + p;
    return v > 0.0 ? (gamma * 500.0 * std::log10(v) + white) / 1023.0 : x;
}

}  // namespace colortest
