/*
 * Composes the 3x3 matrix that takes raw camera RGB to an output colour space, and derives from it
 * the level at which each channel clips. Both matrix builders first fill the shared parts, then
 * add their own exposure, gains and user matrices and multiply the chain, whose rightmost factor
 * acts on the camera values first. The clip functions build the same matrix with neutral exposure,
 * gains and saturation and then invert it. No state is kept between calls.
 */
#include "color/CameraMatrix.h"

#include <cmath>

#include "color/ColourSpaces.h"
#include "color/ColourTemperature.h"
#include "color/FloatMath.h"
#include "color/ImageProcessingSettingsInt.h"
#include "color/MatrixMath.h"

namespace DUROVAV {

namespace {

void Diagonal(float* out, float a, float b, float c) {
    IdentityMatrix(out);
    out[0] = a;
    out[4] = b;
    out[8] = c;
}

// The parts that both colour sciences share: camera to XYZ, output space, adaptation, saturation and the
// camera white-balance gains normalised to the scene white.
struct SharedParts {
    float N[9];   // camera to XYZ
    float O[9];   // XYZ to output RGB
    float WB[9];  // adaptation from E to the output white
    float S[9];   // saturation about the output space's luminance
    float K[9];   // camera white-balance gains
};

// The order matters: K needs the inverse of N, while WB and S need the white and the luminance
// weights that come with O.
void BuildSharedParts(SharedParts& parts, float kelvin, float tint, float saturationMinus1, std::int32_t colorCode,
                      std::int32_t sensorCode, std::int32_t colorVersion) {
    DOZtoXYZ(parts.N, sensorCode, colorVersion, kelvin, tint);
    float Ninv[9];
    // The identity goes in first because it is what remains when the matrix cannot be inverted;
    // the other inversions below do the same.
    IdentityMatrix(Ninv);
    matrixInverse3x3(Ninv, parts.N);

    xy_colour white = WhitePointE();
    getMatrixForRGBOut(parts.O, &white, colorCode, sensorCode, colorVersion, kelvin, tint);
    // By now white holds the output's own white. If that is E again, source and destination are
    // equal and the adaptation is the identity up to rounding.
    whiteBalanceMatrixFromXYZ(parts.WB, XYZfrom_xyColour(xy_colour{0.33333f, 0.33333f}), XYZfrom_xyColour(white));

    float Oinv[9];
    IdentityMatrix(Oinv);
    matrixInverse3x3(Oinv, parts.O);
    // The middle row of an RGB-to-XYZ matrix yields Y, so Oinv[3..5] are the luminance weights of
    // the output's red, green and blue.
    saturationMatrixWithLumaWeights(parts.S, saturationMinus1, Oinv[3], Oinv[4], Oinv[5]);

    float gains[9];
    CAM_RGBtoCalibratedKelvin(gains, 0, sensorCode, colorVersion, kelvin, tint);
    const XYZ_colour sceneWhite = XYZFromKelvinAndTintColour(kelvin, tint);
    XYZ_colour response;
    matrixMultiply1x3_3x3(&response, &sceneWhite, Ninv);
    // Scales red and blue so that the camera's response to the scene white becomes neutral
    // relative to green. A response of (0.5, 1.0, 0.8) multiplies the red gain by 2 and the blue
    // gain by 1.25, while green keeps its calibrated gain.
    Diagonal(parts.K, gains[0] * response.Y / response.X, gains[4], gains[8] * response.Y / response.Z);
}

// The row sums of the inverse are the camera RGB that M turns into output (1, 1, 1). Dividing by
// the largest gives the levels: sums of (2.0, 1.0, 1.6) become 1.0, 0.5 and 0.8.
void ClipLevelsOf(const float* M, float* clipR, float* clipG, float* clipB) {
    float inverse[9];
    IdentityMatrix(inverse);
    matrixInverse3x3(inverse, M);
    const float R[3] = {inverse[0] + inverse[1] + inverse[2], inverse[3] + inverse[4] + inverse[5],
                        inverse[6] + inverse[7] + inverse[8]};
    float largest = R[0];
    if (R[1] > largest) {
        largest = R[1];
    }
    if (R[2] > largest) {
        largest = R[2];
    }
    float levels[3] = {1.0f, 1.0f, 1.0f};
    // A matrix that no positive camera RGB brings to white leaves every channel unclipped.
    if (largest > 0.0f && std::isfinite(largest)) {
        for (int i = 0; i < 3; ++i) {
            levels[i] = R[i] / largest;
        }
    }
    if (clipR != nullptr) {
        *clipR = levels[0];
    }
    if (clipG != nullptr) {
        *clipG = levels[1];
    }
    if (clipB != nullptr) {
        *clipB = levels[2];
    }
}

}  // namespace

void completeMatrix5(float* out, const float* user, float kelvin, float tint, float saturationMinus1,
                     float exposureStops, float gain, float gainR, float gainG, float gainB, std::int32_t colorCode,
                     std::int32_t /*unused*/, std::int32_t sensorCode, std::int32_t colorVersion) {
    SharedParts parts;
    BuildSharedParts(parts, kelvin, tint, saturationMinus1, colorCode, sensorCode, colorVersion);
    float G[9];
    Diagonal(G, gain * gainR, gain * gainG, gain * gainB);
    const float e = Exp2D(exposureStops);
    float X[9];
    // One common factor on all three channels commutes with the other matrices, so the place of X
    // in the chain affects only rounding.
    Diagonal(X, e, e, e);
    float U[9];
    IdentityMatrix(U);
    if (user != nullptr) {
        copyMatrix3x3(user, U);
    }
    matrixMultiple3x3x8_ABCDEFGH(out, parts.S, G, U, parts.O, parts.WB, parts.N, X, parts.K);
}

void completeMatrixIP(float* out, const DOZIPARAMS& p) {
    SharedParts parts;
    // The block stores saturation with 1 as neutral, whereas BuildSharedParts takes the offset
    // from 1: 1.2 is passed as 0.2.
    BuildSharedParts(parts, p.kelvin, p.tint, p.saturation - 1.0f, p.colorSpace, p.sensorCode, p.colorVersion);
    float G[9];
    Diagonal(G, p.gainRed, p.gainGreen, p.gainBlue);
    const float e = Exp2D(p.matrixExposure);
    float X[9];
    Diagonal(X, e, e, e);
    float U1[9];
    float U2[9];
    IdentityMatrix(U1);
    IdentityMatrix(U2);
    if (p.userMatrix1Enabled != 0) {
        copyMatrix3x3(p.userMatrix1, U1);
    }
    if (p.userMatrix2Enabled != 0) {
        copyMatrix3x3(p.userMatrix2, U2);
    }
    // U2 sees raw camera values before white balance, U1 sees XYZ before the adaptation. The count
    // passed below must match the length of this array.
    const float* chain[] = {parts.S, G, parts.O, parts.WB, U1, parts.N, X, parts.K, U2};
    matrixMultiplyMany(out, chain, 9);
}

void clipValues(float* clipR, float* clipG, float* clipB, float kelvin, float tint, float, float, float, float, float,
                float, std::int32_t colorCode, std::int32_t, std::int32_t sensorCode, std::int32_t colorVersion) {
    float identity[9];
    IdentityMatrix(identity);
    float M[9];
    completeMatrix5(M, identity, kelvin, tint, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, colorCode, 0, sensorCode,
                    colorVersion);
    ClipLevelsOf(M, clipR, clipG, clipB);
}

// p is a copy, so the resets do not reach the caller. Kelvin, tint and any enabled user matrices
// stay in force and therefore shape the levels.
void clipValuesIP(float* clipR, float* clipG, float* clipB, DOZIPARAMS p) {
    p.saturation = 1.0f;
    p.exposure = 0.0f;
    p.matrixExposure = 0.0f;
    p.gainRed = 1.0f;
    p.gainGreen = 1.0f;
    p.gainBlue = 1.0f;
    float M[9];
    completeMatrixIP(M, p);
    ClipLevelsOf(M, clipR, clipG, clipB);
}

}  // namespace DUROVAV
