/*
 * Fills lookup tables, indexed by half-float code, with tone curves. Control points are sampled
 * along a spline, and a cursor interpolates between the samples while the codes are visited in
 * ascending x; beyond the end points the spline tables continue as straight lines. Composite
 * curves build their spline in a scratch table and then look up a transformed x in it. Tables
 * start from FLUTInitialize, so codes that the walk skips, and tables whose build fails, keep
 * those values.
 */
#include "color/CurveGenerators.h"

#include <cmath>

#include "color/FloatMath.h"
#include "color/HalfFloat.h"
#include "color/ScratchTable.h"
#include "color/SplineSamples.h"
#include "color/TransferFunctions.h"

namespace DUROVAV {

namespace {

constexpr float kDozUruFilmBlack = 0.012210013f;  // 50/4095, the 12-bit black level
constexpr int32_t kHermiteSamples = 1024;

// Keeps the end-slope divisions finite when two control points share an x; a width of exactly 0
// becomes +1e-5.
float EndSlopeWidth(float dx) {
    if (std::fabs(dx) < 1e-5f) return dx < 0.0f ? -1e-5f : 1e-5f;
    return dx;
}

// Forward-only cursor over a sample list, for x visited in ascending order.
class SampleCursor {
public:
    // Borrows the samples, which must outlive the cursor and number at least one. start acts as
    // the left neighbour of the first sample.
    SampleCursor(const curvePoint* samples, int64_t count, curvePoint start)
        : samples_(samples), count_(count), prev_(start) {}

    float ValueAt(float x) {
        // index_ never moves back, so a smaller x after a larger one would be computed from the
        // wrong segment. Beyond the last sample the final segment is extended.
        while (samples_[index_].x < x && index_ + 1 < count_) {
            prev_ = samples_[index_];
            ++index_;
        }
        const curvePoint cur = samples_[index_];
        const float dx = cur.x - prev_.x;
        // Covers a first sample that coincides with start, and repeated x values, where the
        // division would fail. Otherwise, x = 0.3 between (0.2, 0.1) and (0.4, 0.3) gives 0.2.
        if (!(dx > 0.0f)) return prev_.y;
        return prev_.y + (x - prev_.x) / dx * (cur.y - prev_.y);
    }

private:
    const curvePoint* samples_;
    int64_t count_;
    int64_t index_ = 0;
    curvePoint prev_;
};

// Applies f(x) -> value looked up in curve to every finite code of flut.
template <typename F>
void ApplyThroughCurve(float* flut, const float* curve, F&& inner) {
    ForEachFiniteCodeAscending([&](uint16_t code, float x) { flut[code] = FLUTLookup(curve, inner(x)); });
}

constexpr curvePoint kDedEroveCurve[5] = {{0.0f, 0.0f}, {0.25f, 0.09f}, {0.5f, 0.3f}, {0.75f, 0.75f}, {1.0f, 1.0f}};
constexpr curvePoint kDedErove2Curve[5] = {{0.0f, 0.0f}, {0.25f, 0.12f}, {0.5f, 0.46f}, {0.75f, 0.96f}, {1.0f, 1.0f}};
constexpr curvePoint kZERidaruCurveFR[5] = {{0.0f, 0.0f}, {0.24f, 0.2f}, {0.5f, 0.74f}, {0.75f, 0.95f}, {1.0f, 1.0f}};

}  // namespace

bool generateCurveLutTangentGeneralFR(float* flut, int32_t n, const curvePoint* p) {
    FLUTInitialize(flut);
    const SplineSamples samples = SampleBSpline(p, n, BSplineSegmentSamplesFR, 0);
    if (!samples.ok()) return false;

    const curvePoint first = p[0];
    const curvePoint last = p[n - 1];
    // Slopes come from the outer pairs of control points, not from the samples, and carry the
    // table beyond first.x and last.x. This needs at least two points.
    const float slope0 = (p[1].y - p[0].y) / EndSlopeWidth(p[1].x - p[0].x);
    const float slopeN = (p[n - 1].y - p[n - 2].y) / EndSlopeWidth(p[n - 1].x - p[n - 2].x);

    SampleCursor cursor(samples.points.get(), samples.count, first);
    ForEachFiniteCodeAscending([&](uint16_t code, float x) {
        if (x < first.x) {
            flut[code] = first.y + (x - first.x) * slope0;
        } else if (x > last.x) {
            flut[code] = last.y + (x - last.x) * slopeN;
        } else {
            flut[code] = cursor.ValueAt(x);
        }
    });
    return true;
}

void generateCurveFLutHermiteFR(float* flut, curvePoint p0, curvePoint t0, curvePoint p1, curvePoint t1) {
    FLUTInitialize(flut);
    curvePoint samples[kHermiteSamples];
    samples[0] = p0;
    for (int32_t i = 1; i < kHermiteSamples; ++i) {
        // The factor is 1/1023, so the last index reaches the parameter 1 and the samples end at
        // p1.
        samples[i] = HermiteSplineInterpolate(p0, t0, p1, t1, static_cast<float>(i) * 0.0009775171f);
    }
    SampleCursor cursor(samples, kHermiteSamples, p0);
    ForEachFiniteCodeAscending([&](uint16_t code, float x) {
        if (x < p0.x) {
            // The tangent's y/x ratio is the slope outside the range, so t0.x, and likewise t1.x,
            // must not be 0.
            flut[code] = p0.y + (x - p0.x) * t0.y / t0.x;
        } else if (x > p1.x) {
            flut[code] = p1.y + (x - p1.x) * t1.y / t1.x;
        } else {
            flut[code] = cursor.ValueAt(x);
        }
    });
}

void ContrastFloat(float* flut, float contrast) {
    // Contrast 0 gives end slopes of 1 and a straight line. Contrast 0.5 gives 1.0/1.5, about
    // 0.67, at both ends, which makes the middle steeper; the same slope continues below 0 and
    // above 1.
    const curvePoint tangent{1.5f, 1.5f - contrast};
    generateCurveFLutHermiteFR(flut, {0.0f, 0.0f}, tangent, {1.0f, 1.0f}, tangent);
}

bool generateGamma709CurveLUTFR(float* flut, float g, curvePoint p0, curvePoint p1, curvePoint p2, curvePoint p3,
                                curvePoint p4) {
    FLUTInitialize(flut);
    // The spline needs its own table because it is read at arbitrary positions while flut is being
    // overwritten.
    ScratchFLUT curve;
    if (!curve.ok()) return false;
    const curvePoint points[5] = {p0, p1, p2, p3, p4};
    if (!generateCurveLutTangentGeneralFR(curve.get(), 5, points)) return false;
    const float inverse = 1.0f / g;
    ForEachFiniteCodeAscending([&](uint16_t code, float x) {
        // The curve is applied in a power-encoded domain and undone with g afterwards. The power
        // works on the magnitude and the sign is put back, since a negative base with a fractional
        // exponent has no real result.
        const float u = (x < 0.0f ? -1.0f : 1.0f) * PowD(std::fabs(x), inverse);
        float v = FLUTLookup(curve.get(), u);
        v = (v < 0.0f ? -1.0f : 1.0f) * PowD(std::fabs(v), g);
        flut[code] = gammaFunction709FR(v);
    });
    return true;
}

bool GammaCurveZERidaruFR(float* flut) {
    const curvePoint* p = kZERidaruCurveFR;
    return generateGamma709CurveLUTFR(flut, 2.2f, p[0], p[1], p[2], p[3], p[4]);
}

bool DedEroveGeneral(float* flut, const curvePoint points[5]) {
    FLUTInitialize(flut);
    ScratchFLUT curve;
    if (!curve.ok() || !generateCurveLutTangentGeneralFR(curve.get(), 5, points)) return false;
    // The transfer function runs first and the spline shapes its output, so the control points
    // live in encoded values, not in those of x.
    ApplyThroughCurve(flut, curve.get(), [](float x) { return gammaFunctionDozUruFR(x, 0.5f); });
    return true;
}

bool DedEroveStandard(float* flut) { return DedEroveGeneral(flut, kDedEroveCurve); }

bool DedErove2General(float* flut, const curvePoint points[5]) {
    FLUTInitialize(flut);
    ScratchFLUT curve;
    if (!curve.ok() || !generateCurveLutTangentGeneralFR(curve.get(), 5, points)) return false;
    ApplyThroughCurve(flut, curve.get(),
                      [](float x) { return gammaFunctionCineonFull(x - kDozUruFilmBlack, 95.0f, 685.0f, 0.6f); });
    return true;
}

bool DedErove2(float* flut) { return DedErove2General(flut, kDedErove2Curve); }

bool RollOffCurveFloat(float* flut, float stops, float rolloff, float white, float knee) {
    const float exposed = Exp2D(stops);
    // Without exposure beyond white, m equals white, all five points lie on y = x and nothing is
    // rolled off.
    const float m = exposed < white ? white : exposed;
    const float b = white * rolloff;
    const float low = b - knee * b;
    // Two straight lines meet at (b, b): slope 1 below, and above it the slope that brings m down
    // to white. The corner itself is no control point, so the spline rounds it over a span set by
    // knee. With stops 1, rolloff 0.5, white 1 and knee 0.5 the points are (0, 0), (0.25, 0.25),
    // (1.25, 0.75), (2, 1) and (5, 2).
    const curvePoint points[5] = {
        {0.0f, 0.0f},
        {low, low},
        {b + knee * (m - b), b + knee * (white - b)},
        {m, white},
        {m + 2.0f * (m - b), white + 2.0f * (white - b)},
    };
    return generateCurveLutTangentGeneralFR(flut, 5, points);
}

// Answers 1 when the table is just the initial one and 0 when a curve was requested. A failed
// build also answers 0, so only ok tells it apart.
int32_t MakeUserCurveFromCurveset(float* flut, const DOZCURVESET& set, int32_t enabled, bool* ok) {
    if (ok != nullptr) *ok = true;
    if (enabled == 0 || TzCurveIsLinear(set)) {
        FLUTInitialize(flut);
        return 1;
    }
    const float width = std::fabs(set.max - set.min);
    curvePoint points[5];
    // Only x is mapped into the set's range; y is used as stored. With min 0.2 and max 1.0, an x
    // of 0.25 becomes 0.4.
    for (int i = 0; i < 5; ++i) points[i] = {set.min + width * set.points[i].x, set.points[i].y};
    if (!generateCurveLutTangentGeneralFR(flut, 5, points) && ok != nullptr) *ok = false;
    return 0;
}

}  // namespace DUROVAV
