/*
 * Converts between XYZ colours and colour temperature with tint, and builds the adaptation between
 * two whites. Both directions use one table of isotemperature lines ordered by rising mired. From
 * kelvin, two neighbouring rows are blended and the point is shifted along the line by the tint;
 * from a colour, the rows are searched for the pair whose lines enclose it. That work happens in
 * CIE 1960 u, v, with x, y as the step to and from XYZ.
 */
#include "color/ColourTemperature.h"

#include <cmath>

#include "color/MatrixMath.h"

namespace DUROVAV {

// Robertson (1968), as tabulated by Wyszecki and Stiles (u 0.24792 at 325 mired, the corrected value).
const float cctData_Range[kCctRows][4] = {
    {0.0f, 0.18006f, 0.26352f, -0.24341f},   {10.0f, 0.18066f, 0.26589f, -0.25479f},
    {20.0f, 0.18133f, 0.26846f, -0.26876f},  {30.0f, 0.18208f, 0.27119f, -0.28539f},
    {40.0f, 0.18293f, 0.27407f, -0.30470f},  {50.0f, 0.18388f, 0.27709f, -0.32675f},
    {60.0f, 0.18494f, 0.28021f, -0.35156f},  {70.0f, 0.18611f, 0.28342f, -0.37915f},
    {80.0f, 0.18740f, 0.28668f, -0.40955f},  {90.0f, 0.18880f, 0.28997f, -0.44278f},
    {100.0f, 0.19032f, 0.29326f, -0.47888f}, {125.0f, 0.19462f, 0.30141f, -0.58204f},
    {150.0f, 0.19962f, 0.30921f, -0.70471f}, {175.0f, 0.20525f, 0.31647f, -0.84901f},
    {200.0f, 0.21142f, 0.32312f, -1.0182f},  {225.0f, 0.21807f, 0.32909f, -1.2168f},
    {250.0f, 0.22511f, 0.33439f, -1.4512f},  {275.0f, 0.23247f, 0.33904f, -1.7298f},
    {300.0f, 0.24010f, 0.34308f, -2.0637f},  {325.0f, 0.24792f, 0.34655f, -2.4681f},
    {350.0f, 0.25591f, 0.34951f, -2.9641f},  {375.0f, 0.26400f, 0.35200f, -3.5814f},
    {400.0f, 0.27218f, 0.35407f, -4.3633f},  {425.0f, 0.28039f, 0.35577f, -5.3762f},
    {450.0f, 0.28863f, 0.35714f, -6.7262f},  {475.0f, 0.29685f, 0.35823f, -8.5955f},
    {500.0f, 0.30505f, 0.35907f, -11.324f},  {525.0f, 0.31320f, 0.35968f, -15.628f},
    {550.0f, 0.32129f, 0.36011f, -23.325f},  {575.0f, 0.32931f, 0.36038f, -40.770f},
    {600.0f, 0.33724f, 0.36051f, -116.45f},
};

namespace {

enum Column { kMired = 0, kU = 1, kV = 2, kSlope = 3 };

constexpr float kDefaultKelvin = 6502.0f;
constexpr float kDefaultTint = -2.3f;

float Lerp(float a, float b, float f) { return a + f * (b - a); }

// Zero counts as positive, so two values that pass this test are never both zero and their
// difference cannot vanish.
bool OppositeSigns(float a, float b) { return (a >= 0.0f && b < 0.0f) || (a < 0.0f && b >= 0.0f); }

}  // namespace

float tempKelvinToMirek(float kelvin) {
    if (kelvin > 0.0f) {
        return (1.0f / kelvin) * 1e6f;
    }
    return -1.0f;
}

float mirekToTempKelvin(float mired) { return (1.0f / mired) * 1e6f; }

// Y is fixed at 1, so only chromaticity is carried over; xy.y must not be 0.
XYZ_colour XYZfrom_xyColour(xy_colour xy) { return XYZ_colour{xy.x / xy.y, 1.0f, (1.0f - xy.x - xy.y) / xy.y}; }

xy_colour xyfrom_XYZColour(XYZ_colour xyz) {
    const float sum = xyz.X + xyz.Y + xyz.Z;
    return xy_colour{xyz.X / sum, xyz.Y / sum};
}

void uvFrom_xy(float x, float y, float* u, float* v) {
    const float d = -2.0f * x + 12.0f * y + 3.0f;
    *u = 4.0f * x / d;
    *v = 6.0f * y / d;
}

void xyFrom_uv(float u, float v, float* x, float* y) {
    const float d = 2.0f * u - 8.0f * v + 4.0f;
    *x = 3.0f * u / d;
    *y = 2.0f * v / d;
}

void UVClamp(float* u, float* v) {
    if (*u < 0.135f) {
        *u = 0.135f;
    } else if (*u > 0.45f) {
        *u = 0.45f;
    }
    if (*v < 0.25f) {
        *v = 0.25f;
    } else if (*v >= 0.4f) {
        *v = 0.4f;
    }
    // The sloping limit takes over from the 0.4 cap once u exceeds 0.25 and falls to 0.384 at u =
    // 0.45. It uses the clamped u, so it has to come last, and it stays above the 0.25 floor.
    const float limit = -0.08f * *u + 0.42f;
    if (limit < *v) {
        *v = limit;
    }
}

void XYZClampBottom(XYZ_colour* xyz, float floor) {
    if (xyz->X < floor) {
        xyz->X = floor;
    }
    if (xyz->Y < floor) {
        xyz->Y = floor;
    }
    if (xyz->Z < floor) {
        xyz->Z = floor;
    }
}

// Here a weights the first operand: a = 1 gives A. Lerp above runs the other way, with f = 1
// giving its second operand.
void matrixLinterpolate(float a, float* out, const float* A, const float* B) {
    for (int i = 0; i < 9; ++i) {
        out[i] = a * A[i] + (1.0f - a) * B[i];
    }
}

void gainsLinterpolate(float a, float* out, const float* A, const float* B) {
    for (int i = 0; i < 3; ++i) {
        out[i] = a * A[i] + (1.0f - a) * B[i];
    }
}

float deadZoneInterpolation(float a, float dz) {
    const float r = (a - 0.5f * dz) / (1.0f - dz);
    if (!(r > 0.0f)) {
        return 0.0f;
    }
    return r > 1.0f ? 1.0f : r;
}

void whiteBalanceMatrixFromXYZ(float* out, XYZ_colour src, XYZ_colour dst) {
    static const float kBradford[9] = {0.8951f, 0.2664f, -0.1614f, -0.7502f, 1.7135f,
                                       0.0367f, 0.0389f, -0.0685f, 1.0296f};
    static const float kBradfordInverse[9] = {0.98699f, -0.14705f, 0.15996f, 0.43231f, 0.51836f,
                                              0.04929f, -0.00853f, 0.04004f, 0.96849f};
    XYZ_colour s;
    XYZ_colour d;
    matrixMultiply1x3_3x3(&s, &src, kBradford);
    matrixMultiply1x3_3x3(&d, &dst, kBradford);
    // The source responses are divisors below, so the floor keeps them from being zero or
    // negative; the same floor on the destination keeps the scales positive.
    XYZClampBottom(&s, 0.0001f);
    XYZClampBottom(&d, 0.0001f);
    const float scale[9] = {d.X / s.X, 0.0f, 0.0f, 0.0f, d.Y / s.Y, 0.0f, 0.0f, 0.0f, d.Z / s.Z};
    matrixMultiple3x3x3_ABC(out, kBradfordInverse, scale, kBradford);
}

XYZ_colour XYZFromKelvinAndTintColour(float kelvin, float tint) {
    const float first = cctData_Range[0][kMired];
    const float last = cctData_Range[kCctRows - 1][kMired];
    float m = tempKelvinToMirek(kelvin);
    // A kelvin that is zero, negative or NaN arrives as -1 and ends at the 0 mired row. At the
    // other end, 1000 K is 1000 mired and is held at 600.
    if (!(m >= first)) {
        m = first;
    } else if (m > last) {
        m = last;
    }
    int i = 1;
    // Stops at the first row above m, or at the last row. 5000 K is 200 mired, so hi is the 225
    // row, lo the 200 row and f is 0; 600 mired ends on the last row with f = 1.
    while (i < kCctRows - 1 && !(cctData_Range[i][kMired] > m)) {
        ++i;
    }
    const float* lo = cctData_Range[i - 1];
    const float* hi = cctData_Range[i];
    const float f = (m - lo[kMired]) / (hi[kMired] - lo[kMired]);

    const float t = Lerp(lo[kSlope], hi[kSlope], f);
    float u = Lerp(lo[kU], hi[kU], f);
    float v = Lerp(lo[kV], hi[kV], f);
    // Normalises the direction (1, t) to unit length, so that the tint is a distance in
    // thousandths of u, v. At 5000 K, t = -1.0182 and n is about 0.70, so a tint of 10 moves u by
    // +0.0070 and v by -0.0071.
    const float n = 1.0f / std::sqrt(t * t + 1.0f);
    u += tint * n * 0.001f;
    v += t * n * tint * 0.001f;
    // Within these bounds the divisor in xyFrom_uv stays above 1 and y stays positive, so neither
    // following conversion divides by zero.
    UVClamp(&u, &v);

    xy_colour xy;
    xyFrom_uv(u, v, &xy.x, &xy.y);
    return XYZfrom_xyColour(xy);
}

float XYZcorrelatedColourTemperature(XYZ_colour xyz, float* kelvin, float* tint) {
    // An all-zero colour gives 0/0 here. The NaN then fails every sign test in the loop, and the
    // default at the end is returned.
    const xy_colour xy = xyfrom_XYZColour(xyz);
    float u;
    float v;
    uvFrom_xy(xy.x, xy.y, &u, &v);

    float previous = 0.0f;
    for (int i = 0; i < kCctRows; ++i) {
        const float* row = cctData_Range[i];
        // Offset of the point from this row's line, measured along v. Only its sign matters for
        // the search, so the square root is left until a pair is found.
        const float d = (v - row[kV]) - row[kSlope] * (u - row[kU]);
        if (i > 0 && OppositeSigns(previous, d)) {
            const float* lo = cctData_Range[i - 1];
            const float nLo = previous / std::sqrt(lo[kSlope] * lo[kSlope] + 1.0f);
            const float nHi = d / std::sqrt(row[kSlope] * row[kSlope] + 1.0f);
            // Splits the interval by perpendicular distance to the two lines. Distances of 0.003
            // and -0.001 between the 200 and 225 rows give f = 0.75, hence 218.75 mired or about
            // 4571 K.
            const float f = nLo / (nLo - nHi);
            const float mired = Lerp(lo[kMired], row[kMired], f);
            const float du = u - Lerp(lo[kU], row[kU], f);
            const float dv = v - Lerp(lo[kV], row[kV], f);
            float distance = 1000.0f * std::sqrt(du * du + dv * dv);
            // The cross product tells the side of the locus. Points with larger u and smaller v
            // stay positive, matching the direction in which XYZFromKelvinAndTintColour applies a
            // positive tint.
            if ((lo[kU] - row[kU]) * (v - row[kV]) - (lo[kV] - row[kV]) * (u - row[kU]) < 0.0f) {
                distance = -distance;
            }
            *kelvin = (1.0f / mired) * 1e6f;
            *tint = distance;
            return mired;
        }
        previous = d;
    }
    *kelvin = kDefaultKelvin;
    *tint = kDefaultTint;
    return (1.0f / kDefaultKelvin) * 1e6f;
}

}  // namespace DUROVAV
