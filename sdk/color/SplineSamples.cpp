/*
 * Turns a few curve points into a dense list of B-spline samples. SampleBSpline extends the points
 * to a control polygon, asks the given callback for each segment's sample count, then allocates
 * once and evaluates. Callers must test ok(), as every early exit returns an empty list.
 */
#include "color/SplineSamples.h"

#include "color/NumericConvert.h"
#include "color/TransferFunctions.h"

namespace DUROVAV {

namespace {

constexpr int64_t kMaxSamples = int64_t(1) << 24;

curvePoint Reflect(curvePoint about, curvePoint other) { return {2.0f * about.x - other.x, 2.0f * about.y - other.y}; }

}  // namespace

int32_t BSplineSegmentSamplesFR(float d, int32_t) {
    if (d >= 1.0f) return 32;
    // For d = 0.5 this is 2047 + 2 = 2049; d = 0.005 gives 22, raised to 32.
    const int32_t m = TruncToInt<int32_t>(d * 4095.0f) + 2;
    return m > 32 ? m : 32;
}

int32_t BSplineSegmentSamplesLegacy(float d, int32_t size) {
    // Widening to 64 bits first keeps size + 1 from overflowing at the largest int32_t.
    const float scale = static_cast<float>(static_cast<int64_t>(size) + 1);
    const int32_t m = TruncToInt<int32_t>(d * scale);
    return m > 32 ? m : 32;
}

SplineSamples SampleBSpline(const curvePoint* p, int32_t n, SegmentSampleCount samplesFor, int32_t size) {
    SplineSamples out;
    if (p == nullptr || n < 2) return out;
    const int64_t polygonCount = static_cast<int64_t>(n) + 4;
    ScratchTable<curvePoint> q(polygonCount);
    if (!q.ok()) return out;
    q[0] = Reflect(p[0], p[1]);
    q[1] = p[0];
    for (int32_t i = 0; i < n; ++i) q[2 + i] = p[i];
    q[n + 2] = p[n - 1];
    q[n + 3] = Reflect(p[n - 1], p[n - 2]);

    // Each segment uses four neighbouring points, so five user points give a polygon of nine and
    // six segments.
    const int32_t segments = n + 1;
    int64_t total = 0;
    ScratchTable<int32_t> counts(segments);
    if (!counts.ok()) return out;
    for (int32_t i = 0; i < segments; ++i) {
        const int32_t m = samplesFor(q[i + 2].x - q[i + 1].x, size);
        counts[i] = m;
        total += m;
        if (total > kMaxSamples) return out;
    }
    ScratchTable<curvePoint> samples(total);
    if (!samples.ok()) return out;
    int64_t k = 0;
    for (int32_t i = 0; i < segments; ++i) {
        const int32_t m = counts[i];
        // Needs m of at least 2; both counting functions here give 32 or more. Segments include
        // both ends, so each join is sampled twice.
        const float step = 1.0f / static_cast<float>(m - 1);
        for (int32_t j = 0; j < m; ++j) {
            samples[k++] = BSplineInterpolate(q[i], q[i + 1], q[i + 2], q[i + 3], static_cast<float>(j) * step);
        }
    }
    out.points = std::move(samples);
    out.count = total;
    return out;
}

}  // namespace DUROVAV
