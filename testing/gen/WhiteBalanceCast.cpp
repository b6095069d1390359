#include "gen/WhiteBalanceCast.h"

#include <algorithm>
#include <cmath>

namespace v3atest::gen {

namespace {

struct Uv {
    double u = 0.0;
    double v = 0.0;
};

Uv ToUv(Chromaticity c) {
    const double d = -2.0 * c.x + 12.0 * c.y + 3.0;
    return {4.0 * c.x / d, 6.0 * c.y / d};
}

Chromaticity FromUv(Uv p) {
    const double d = 2.0 * p.u - 8.0 * p.v + 4.0;
    return {3.0 * p.u / d, 2.0 * p.v / d};
}

double ClampKelvin(double kelvin) {
    if (!(kelvin == kelvin)) return 6500.0;
    return std::clamp(kelvin, kMinCastKelvin, kMaxCastKelvin);
}

}  // namespace

Chromaticity PlanckianLocus(double kelvin) {
    const double t = ClampKelvin(kelvin);
    const double t2 = t * t;
    const double t3 = t2 * t;
    double x;
    if (t <= 4000.0)
        x = -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910;
    else
        x = -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    const double x2 = x * x;
    const double x3 = x2 * x;
    double y;
    if (t <= 2222.0)
        y = -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683;
    else if (t <= 4000.0)
        y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
    else
        y = 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
    return {x, y};
}

Chromaticity LightWhitePoint(double kelvin, double tint) {
    const double t = ClampKelvin(kelvin);
    const Uv centre = ToUv(PlanckianLocus(t));
    if (!(tint == tint) || tint == 0.0) return FromUv(centre);
    // Locus tangent from neighbouring points half a mired either side (held to the locus's range).
    const double mired = 1e6 / t;
    const Uv warm = ToUv(PlanckianLocus(1e6 / (mired + 0.5)));
    const Uv cool = ToUv(PlanckianLocus(1e6 / (mired - 0.5)));
    double du = cool.u - warm.u;
    double dv = cool.v - warm.v;
    const double length = std::hypot(du, dv);
    du /= length;
    dv /= length;
    // Normal pointing below the locus (smaller v): the magenta side.
    double nu = -dv;
    double nv = du;
    if (nv > 0) {
        nu = -nu;
        nv = -nv;
    }
    return FromUv({centre.u + tint * 0.001 * nu, centre.v + tint * 0.001 * nv});
}

Rgb WhiteBalanceCast(float kelvin, float tint) {
    const Chromaticity w = LightWhitePoint(kelvin, tint);
    const double X = w.x / w.y;
    const double Y = 1.0;
    const double Z = (1.0 - w.x - w.y) / w.y;
    const double r = 3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z;
    const double g = -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z;
    const double b = 0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z;
    auto gain = [g](double c) { return std::max(kMinCastGain, float(c / g)); };
    return {gain(r), 1.0f, gain(b)};
}

}  // namespace v3atest::gen
