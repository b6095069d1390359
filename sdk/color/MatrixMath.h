// 3x3 and 4x4 matrix helpers. Matrices are row-major and act on column vectors
// (out = M * v); a product A * B applies B first.
#pragma once

#include <cstdint>

#include "color/ColourTypes.h"

namespace DUROVAV {

// out = A * B; out must not alias A or B.
void matrixMultiply3x3(float* out, const float* A, const float* B);
void matrixMultiply4x4(float* out, const float* A, const float* B);
// out = M1 * M2 * M3, accumulated from the left.
void matrixMultiple3x3x3_ABC(float* out, const float* M1, const float* M2, const float* M3);
// out = M1 * M2 * ... * M8, accumulated from the left.
void matrixMultiple3x3x8_ABCDEFGH(float* out, const float* M1, const float* M2, const float* M3, const float* M4,
                                  const float* M5, const float* M6, const float* M7, const float* M8);
// out = list[0] * ... * list[count - 1]; a count below 2 writes nothing.
void matrixMultiplyMany(float* out, const float** list, std::int32_t count);
// out = M * v.
void matrixMultiply1x3_3x3(XYZ_colour* out, const XYZ_colour* v, const float* M);
// Scales every coefficient by s.
void matrixMultiply3x3x1(float* M, float s);
void copyMatrix3x3(const float* from, float* to);
float matrixDeterminant3x3(const float* M);
// Writes the inverse and answers true; a matrix with |det| < 0.0005 answers false and leaves out alone.
bool matrixInverse3x3(float* out, const float* M);
void IdentityMatrix(float* out);
void XYZtoNone(float* out);

// Saturation about equal weights; s is saturation - 1.
void saturationMatrix(float* out, float s);
// Saturation about the luminance weights (wr, wg, wb); s is saturation - 1.
void saturationMatrixWithLumaWeights(float* out, float s, float wr, float wg, float wb);
// Saturation about the luminance of an RGB space given by its XYZ-to-RGB matrix.
void saturationMatrixWithSpaceXYZtoRGB(float* out, const float* XYZtoRGB, float s);

// Scales M so that no coefficient and no row sum exceeds MAX_FACTOR in magnitude; answers the factor (<= 1).
struct CMR {
    static constexpr float MAX_FACTOR = 7.9f;
};
float CMR(float* M);

}  // namespace DUROVAV
