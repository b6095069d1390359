/*
 * Turns the settings of a look into what the legacy colour science renders with: a 4x4 matrix,
 * three clip levels and a render table. ISO and exposure become stops that go into the 3x3 colour
 * matrix, which is then extended by the offsets of the input scale. Gain taken out of the matrix
 * for the board travels on as tableGain to generateRenderLutEV, whose result is returned.
 */
#include "color/LegacyMatrixLut.h"

#include "color/CameraMatrix.h"
#include "color/CurvePoint.h"
#include "color/FloatMath.h"
#include "color/HighlightReconstruction.h"
#include "color/ImageProcessingSettingsInt.h"
#include "color/LegacyRenderLut.h"
#include "color/MatrixMath.h"
#include "color/OffsetMatrix.h"

namespace DUROVAV {

namespace {

void SetIfGiven(float* out, float value) {
    if (out != nullptr) {
        *out = value;
    }
}

void Identity4x4(float* out) {
    for (int i = 0; i < 16; ++i) {
        out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
}

}  // namespace

bool DOZMatrix4x4Lut(bool board, float* matrix, std::int32_t applyColor, float kelvin, float tint, float saturation,
                     float exposure, std::int32_t iso, float gainRed, float gainGreen, float gainBlue,
                     std::int32_t colorCode, std::int32_t sensorCode, std::int32_t colorVersion, float blackLevel,
                     float pedestal, std::int32_t inputScale, float* clipR, float* clipG, float* clipB, float* table,
                     float contrast, float brightness, std::int32_t curveFlag, const float* curve, float customGamma,
                     float knee, float customBlack, float customWhite, float customBlackLevel, std::int32_t gammaCode,
                     std::int32_t entries) {
    Identity4x4(matrix);
    SetIfGiven(clipR, 1.0f);
    SetIfGiven(clipG, 1.0f);
    SetIfGiven(clipB, 1.0f);

    // ISO 320 is the zero point: ISO 640 with exposure 0.5 gives 1.5 stops.
    float stops = TzISOtoExposure(320, iso) + exposure;
    if (gammaCode == GammaIntIdentity) {
        stops = 0.0f;
    }

    float M[9];
    completeMatrix5(M, nullptr, kelvin, tint, saturation - 1.0f, stops, 1.0f, gainRed, gainGreen, gainBlue, colorCode,
                    0, sensorCode, colorVersion);

    float tableGain = 1.0f;
    if (board) {
        const float F = CMR(M);
        // The table multiplies by the inverse of the factor CMR returns, so matrix and table
        // together keep the gain.
        tableGain = 1.0f / F;
    }

    float b;
    float w;
    InputScaleOffsets(inputScale, blackLevel, pedestal, &b, &w);

    // This must follow the board step: it discards the scaled matrix, so tableGain has to return
    // to 1 or the table would compensate for a scaling that is gone. Only the exposure gain stays,
    // on the diagonal.
    if (applyColor == 0) {
        IdentityMatrix(M);
        const float g = Exp2D(stops);
        M[0] = g;
        M[4] = g;
        M[8] = g;
        tableGain = 1.0f;
    }
    AffineMatrix(M, b, w, matrix);

    clipValues(clipR, clipG, clipB, kelvin, tint, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, colorCode, 0, sensorCode,
               colorVersion);

    static constexpr float kIdentityCurve[10] = {0.0f, 0.0f, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1.0f, 1.0f};
    const float* c = curve != nullptr ? curve : kIdentityCurve;
    const curvePoint p0{c[0], c[1]};
    const curvePoint p1{c[2], c[3]};
    const curvePoint p2{c[4], c[5]};
    const curvePoint p3{c[6], c[7]};
    const curvePoint p4{c[8], c[9]};
    // The pedestal, as a fraction of 4095, is the pivot of the table gain; 256 gives about 0.0625.
    return generateRenderLutEV(table, tableGain, 0.0f, pedestal / 4095.0f, customGamma, knee, customBlack, customWhite,
                               customBlackLevel, gammaCode, contrast, 2.0f, brightness, 0.5f, 0.0f, p0, p1, p2, p3, p4,
                               2.2f, curveFlag, entries);
}

}  // namespace DUROVAV
