#pragma once
// Helpers shared by the FLUT tests.

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "color/CurvePoint.h"
#include "color/HalfFloat.h"

namespace colortest {

using Flut = std::vector<float>;

inline Flut IdentityFlut() {
    Flut f(DUROVAV::kFLUTEntries);
    DUROVAV::FLUTInitialize(f.data());
    return f;
}

// A FLUT whose finite codes hold f(x) and whose other codes are the identity.
inline Flut FlutOf(const std::function<float(float)>& f) {
    Flut t = IdentityFlut();
    for (uint32_t c = 0; c < 65536; ++c) {
        const uint16_t h = static_cast<uint16_t>(c);
        if (DUROVAV::IsFiniteHalf(h)) t[c] = f(DUROVAV::HalfToFloat(h));
    }
    return t;
}

inline float At(const Flut& f, float x) { return f[DUROVAV::FloatToHalf(x)]; }

// The uniform cubic B-spline through p[0] and p[n-1] evaluated in double: a dense list of (x, y)
// points over the same control polygon, used as an independent reference of the curve generators.
inline std::vector<std::pair<double, double>> ReferenceBSpline(const std::vector<DUROVAV::curvePoint>& p) {
    std::vector<std::pair<double, double>> q;
    const size_t n = p.size();
    q.push_back({2.0 * p[0].x - p[1].x, 2.0 * p[0].y - p[1].y});
    q.push_back({p[0].x, p[0].y});
    for (const auto& pt : p) q.push_back({pt.x, pt.y});
    q.push_back({p[n - 1].x, p[n - 1].y});
    q.push_back({2.0 * p[n - 1].x - p[n - 2].x, 2.0 * p[n - 1].y - p[n - 2].y});
    std::vector<std::pair<double, double>> out;
    for (size_t i = 0; i + 3 < q.size(); ++i) {
        for (int j = 0; j <= 2000; ++j) {
            const double t = j / 2000.0;
            const double b0 = (1 - t) * (1 - t) * (1 - t) / 6;
            const double b1 = (3 * t * t * t - 6 * t * t + 4) / 6;
            const double b2 = (-3 * t * t * t + 3 * t * t + 3 * t + 1) / 6;
            const double b3 = t * t * t / 6;
            out.push_back({b0 * q[i].first + b1 * q[i + 1].first + b2 * q[i + 2].first + b3 * q[i + 3].first,
                           b0 * q[i].second + b1 * q[i + 1].second + b2 * q[i + 2].second + b3 * q[i + 3].second});
        }
    }
    return out;
}

}  // namespace colortest
