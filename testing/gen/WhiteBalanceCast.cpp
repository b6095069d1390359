/*
 * Computes the 3x3 matrix that takes linear scene RGB to the raw RGB a camera records under a
 * given light, by inverting the forward matrices of the colour code. Response builds it in double
 * precision from their float results and gives nothing when a step cannot be inverted.
 * CameraResponseUnder scales it so that white has green 1, or falls back to a default
 * CameraResponse. WhiteBalanceCast is the same path applied to white alone.
 */
#include "gen/WhiteBalanceCast.h"

#include <cmath>
#include <optional>

#include "color/ColourSpaces.h"
#include "color/ColourTemperature.h"

namespace v3atest::gen {

namespace {

using Matrix = std::array<double, 9>;

// Internal colour code of Rec. 709 output.
constexpr int32_t kRec709Code = 3;

Matrix FromFloats(const float* f) {
    Matrix m;
    for (size_t i = 0; i < 9; ++i) m[i] = double(f[i]);
    return m;
}

// Matrices are stored row by row, and the product applies b first, then a.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 3; ++c)
            out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
    return out;
}

std::array<double, 3> Times(const Matrix& m, const std::array<double, 3>& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// Divides the adjugate by the determinant. A determinant that is not finite or is smaller than
// 1e-12 in size counts as singular, which keeps huge or NaN entries out of the result.
std::optional<Matrix> Inverse(const Matrix& m) {
    const double det =
        m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
    return Matrix{
        (m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
        (m[5] * m[6] - m[3] * m[8]) / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
        (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
}

bool Finite(const Matrix& m) {
    for (double v : m)
        if (!std::isfinite(v)) return false;
    return true;
}

// c = K⁻¹ · N⁻¹ · (O · A)⁻¹ · s, unscaled; nothing when a part cannot be inverted.
std::optional<Matrix> Response(const CameraScience& science, float kelvin, float tint) {
    const int32_t sensor = science.sensorCode;
    const int32_t version = science.colorVersion;

    float n[9];
    DUROVAV::DOZtoXYZ(n, sensor, version, kelvin, tint);
    const std::optional<Matrix> cameraFromXyz = Inverse(FromFloats(n));
    if (!cameraFromXyz) return std::nullopt;

    // The camera's gains, normalised to its response to the light.
    float k[9];
    DUROVAV::CAM_RGBtoCalibratedKelvin(k, 0, sensor, version, kelvin, tint);
    const DUROVAV::XYZ_colour light = DUROVAV::XYZFromKelvinAndTintColour(kelvin, tint);
    const std::array<double, 3> seen = Times(*cameraFromXyz, {double(light.X), double(light.Y), double(light.Z)});
    // The light's own response is divided out relative to green. With ones on the diagonal of k
    // and seen = (0.5, 1, 0.8) the gains are 2, 1 and 1.25, so unbalance holds 0.5, 1 and 0.8.
    const double gains[3] = {double(k[0]) * seen[1] / seen[0], double(k[4]), double(k[8]) * seen[1] / seen[2]};
    Matrix unbalance{};
    // Index 4 * i walks the diagonal 0, 4, 8. A zero gain gives an infinite entry here, which the
    // Finite test at the end turns into no result.
    for (size_t i = 0; i < 3; ++i) unbalance[4 * i] = 1.0 / gains[i];

    // Rec. 709 output and the adaptation from the equal-energy white to its white.
    float o[9];
    DUROVAV::xy_colour white = DUROVAV::WhitePointE();
    // This call receives white by pointer and the adaptation below reads it again, so the two must
    // stay in this order.
    DUROVAV::getMatrixForRGBOut(o, &white, kRec709Code, sensor, version, kelvin, tint);
    float a[9];
    DUROVAV::whiteBalanceMatrixFromXYZ(a, DUROVAV::XYZfrom_xyColour(DUROVAV::xy_colour{0.33333f, 0.33333f}),
                                       DUROVAV::XYZfrom_xyColour(white));
    // The adaptation acts on XYZ first and the output matrix second; the inverse therefore leads
    // from scene RGB back to unadapted XYZ.
    const std::optional<Matrix> xyzFromScene = Inverse(Multiply(FromFloats(o), FromFloats(a)));
    if (!xyzFromScene) return std::nullopt;

    const Matrix m = Multiply(unbalance, Multiply(*cameraFromXyz, *xyzFromScene));
    if (!Finite(m)) return std::nullopt;
    return m;
}

}  // namespace

Rgb CameraResponse::Apply(const Rgb& scene) const {
    const std::array<double, 3> c = Times(m, {double(scene.r), double(scene.g), double(scene.b)});
    return {float(c[0]), float(c[1]), float(c[2])};
}

Rgb CameraResponse::White() const { return Apply({1.0f, 1.0f, 1.0f}); }

CameraResponse CameraResponseUnder(const CameraScience& science, float kelvin, float tint) {
    CameraResponse r;
    const std::optional<Matrix> m = Response(science, kelvin, tint);
    if (!m) return r;
    // The sum of the middle row is the green that a scene value of 1, 1, 1 produces.
    const double green = (*m)[3] + (*m)[4] + (*m)[5];
    // The negated test also rejects NaN. A negative sum would flip the sign of the whole matrix
    // when divided out.
    if (!(green > 0.0) || !std::isfinite(green)) return r;
    // One factor scales all three rows, so the ratios between channels stay as they were: a green
    // row of 0.2, 0.5, 0.1 sums to 0.8 and becomes 0.25, 0.625, 0.125.
    for (size_t i = 0; i < 9; ++i) r.m[i] = (*m)[i] / green;
    return r;
}

Rgb WhiteBalanceCast(const CameraScience& science, float kelvin, float tint) {
    return CameraResponseUnder(science, kelvin, tint).White();
}

}  // namespace v3atest::gen
