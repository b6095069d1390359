/*
 * Multiplies, inverts and scales small matrices and builds saturation matrices. Longer products
 * run through matrixMultiplyMany, which folds its list from the left with matrixMultiply3x3.
 * Saturation for a given RGB space first inverts that space's matrix and takes its luminance
 * weights from the result. No state is kept between calls, and the caller owns the storage of
 * every result.
 */
#include "color/MatrixMath.h"

#include <cmath>

namespace DUROVAV {

void matrixMultiply3x3(float* out, const float* A, const float* B) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[r * 3 + c] = A[r * 3 + 0] * B[0 * 3 + c] + A[r * 3 + 1] * B[1 * 3 + c] + A[r * 3 + 2] * B[2 * 3 + c];
        }
    }
}

void matrixMultiply4x4(float* out, const float* A, const float* B) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[r * 4 + c] = A[r * 4 + 0] * B[0 * 4 + c] + A[r * 4 + 1] * B[1 * 4 + c] + A[r * 4 + 2] * B[2 * 4 + c] +
                             A[r * 4 + 3] * B[3 * 4 + c];
        }
    }
}

void matrixMultiple3x3x3_ABC(float* out, const float* M1, const float* M2, const float* M3) {
    const float* list[] = {M1, M2, M3};
    matrixMultiplyMany(out, list, 3);
}

void matrixMultiple3x3x8_ABCDEFGH(float* out, const float* M1, const float* M2, const float* M3, const float* M4,
                                  const float* M5, const float* M6, const float* M7, const float* M8) {
    const float* list[] = {M1, M2, M3, M4, M5, M6, M7, M8};
    matrixMultiplyMany(out, list, 8);
}

void matrixMultiplyMany(float* out, const float** list, std::int32_t count) {
    if (count < 2) {
        return;
    }
    // The running product stays in local storage and reaches out only at the end, so out may be
    // one of the listed matrices.
    float acc[9];
    matrixMultiply3x3(acc, list[0], list[1]);
    for (std::int32_t i = 2; i < count; ++i) {
        float next[9];
        matrixMultiply3x3(next, acc, list[i]);
        copyMatrix3x3(next, acc);
    }
    copyMatrix3x3(acc, out);
}

void matrixMultiply1x3_3x3(XYZ_colour* out, const XYZ_colour* v, const float* M) {
    // The copy lets out and v be the same object; otherwise the new X would feed into Y and Z.
    const XYZ_colour in = *v;
    out->X = M[0] * in.X + M[1] * in.Y + M[2] * in.Z;
    out->Y = M[3] * in.X + M[4] * in.Y + M[5] * in.Z;
    out->Z = M[6] * in.X + M[7] * in.Y + M[8] * in.Z;
}

void matrixMultiply3x3x1(float* M, float s) {
    for (int i = 0; i < 9; ++i) {
        M[i] = M[i] * s;
    }
}

void copyMatrix3x3(const float* from, float* to) {
    for (int i = 0; i < 9; ++i) {
        to[i] = from[i];
    }
}

float matrixDeterminant3x3(const float* m) {
    return m[0] * m[4] * m[8] + m[2] * m[3] * m[7] + m[1] * m[5] * m[6] - m[2] * m[4] * m[6] - m[1] * m[3] * m[8] -
           m[0] * m[5] * m[7];
}

bool matrixInverse3x3(float* out, const float* m) {
    const float det = matrixDeterminant3x3(m);
    // Also refuses a NaN determinant.
    if (!(std::fabs(det) >= 0.0005f)) {
        return false;
    }
    // Each entry is a cofactor of the transposed matrix over the determinant, collected locally
    // because out may be m itself.
    float inv[9];
    inv[0] = (m[4] * m[8] - m[5] * m[7]) / det;
    inv[1] = (m[2] * m[7] - m[1] * m[8]) / det;
    inv[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    inv[3] = (m[5] * m[6] - m[3] * m[8]) / det;
    inv[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    inv[5] = (m[2] * m[3] - m[0] * m[5]) / det;
    inv[6] = (m[3] * m[7] - m[4] * m[6]) / det;
    inv[7] = (m[1] * m[6] - m[0] * m[7]) / det;
    inv[8] = (m[0] * m[4] - m[1] * m[3]) / det;
    copyMatrix3x3(inv, out);
    return true;
}

void IdentityMatrix(float* out) {
    for (int i = 0; i < 9; ++i) {
        out[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    }
}

void XYZtoNone(float* out) { IdentityMatrix(out); }

void saturationMatrix(float* out, float s) {
    // Each row sums to about 1, so equal channels pass unchanged: s = 0 gives the identity, s = -1
    // gives about 1/3 everywhere.
    const float diagonal = 1.0f + s * 0.6666667f;
    const float other = s * -0.33333334f;
    for (int i = 0; i < 9; ++i) {
        out[i] = (i % 4 == 0) ? diagonal : other;
    }
}

void saturationMatrixWithLumaWeights(float* out, float s, float wr, float wg, float wb) {
    const float w[3] = {wr, wg, wb};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // With weights that sum to 1, each row also sums to 1 and greys hold; at s = -1 every
            // row becomes (wr, wg, wb).
            out[r * 3 + c] = (r == c) ? 1.0f + s * (1.0f - w[c]) : -s * w[c];
        }
    }
}

void saturationMatrixWithSpaceXYZtoRGB(float* out, const float* XYZtoRGB, float s) {
    float RGBtoXYZ[9];
    // A refused inverse leaves this identity in place, so the weights below become (0, 1, 0).
    IdentityMatrix(RGBtoXYZ);
    matrixInverse3x3(RGBtoXYZ, XYZtoRGB);
    saturationMatrixWithLumaWeights(out, s, RGBtoXYZ[3], RGBtoXYZ[4], RGBtoXYZ[5]);
}

namespace {

// min(current, MAX_FACTOR / |value|); a zero (or NaN) value leaves current alone.
float LimitFor(float current, float value) {
    const float magnitude = std::fabs(value);
    if (!(magnitude > 0.0f)) {
        return current;
    }
    const float f = CMR::MAX_FACTOR / magnitude;
    return f < current ? f : current;
}

}  // namespace

float CMR(float* M) {
    float factor = 1.0f;
    // The limits are all taken from the unscaled M, and the smallest is applied to the whole
    // matrix, which keeps the ratios between channels. In a row (4, 4, 4) each coefficient passes,
    // but the sum 12 gives 7.9 / 12, about 0.658.
    for (int r = 0; r < 3; ++r) {
        float f = 1.0f;
        f = LimitFor(f, M[r * 3 + 0]);
        f = LimitFor(f, M[r * 3 + 1]);
        f = LimitFor(f, M[r * 3 + 2]);
        f = LimitFor(f, M[r * 3 + 0] + M[r * 3 + 1] + M[r * 3 + 2]);
        if (f < factor) {
            factor = f;
        }
    }
    matrixMultiply3x3x1(M, factor);
    return factor;
}

}  // namespace DUROVAV
