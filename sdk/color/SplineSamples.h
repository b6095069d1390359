#pragma once
// Sample lists of the B-spline curve generators.

#include <cstdint>

#include "color/CurvePoint.h"
#include "color/ScratchTable.h"

namespace DUROVAV {

struct SplineSamples {
    ScratchTable<curvePoint> points{0};
    int64_t count = 0;
    bool ok() const { return points.ok() && count > 0; }
};

// Samples of segment i, given the x distance d between its two middle control points.
using SegmentSampleCount = int32_t (*)(float d, int32_t size);

// Version 3: 32 when d >= 1, else max(32, trunc(d * 4095) + 2); size is not used.
int32_t BSplineSegmentSamplesFR(float d, int32_t size);
// Legacy tables of size entries: max(32, trunc(d * (size + 1))).
int32_t BSplineSegmentSamplesLegacy(float d, int32_t size);

// The uniform cubic B-spline over the control polygon 2p0 - p1, p0, p0, p1, ..., p(n-1), p(n-1),
// 2p(n-1) - p(n-2), sampled segment by segment (n + 1 segments; sample j of m at t = j * (1/(m - 1))).
// n < 2 or a failed allocation gives an empty list.
SplineSamples SampleBSpline(const curvePoint* p, int32_t n, SegmentSampleCount samplesFor, int32_t size);

}  // namespace DUROVAV
