/*
 * Turns a parameter block into a colour matrix, clip levels and output tables.
 * commonComputationsIP does the shared arithmetic, splitting the overall gain between the matrix
 * and the tables. MatrixAndTables then feeds the headroom to MakeFLUTLGG and resamples the
 * resulting curves with the table gain, pivot and offset, while LinearFloat skips the tone curves
 * and writes one gain table. The public overloads only select the entry type.
 */
#include "color/VersionThreeTables.h"

#include <cmath>

#include "color/CameraMatrix.h"
#include "color/FLUTTables.h"
#include "color/FloatMath.h"
#include "color/HighlightReconstruction.h"
#include "color/ImageProcessingSettingsInt.h"
#include "color/MatrixMath.h"
#include "color/NumericConvert.h"
#include "color/OffsetMatrix.h"
#include "color/ScratchTable.h"
#include "color/ToneFLUT.h"

namespace DUROVAV {

namespace {

// Must equal kFilmExposureOffset in ToneFLUT.cpp, and kFilmGain must change with it.
constexpr float kFilmExposure = 0.7187139f;
constexpr float kFilmGain = 1.6457143f;  // 2^kFilmExposure

bool HasFilmExposure(std::int32_t gamma) {
    return gamma == GammaIntDOZuruFilm || gamma == GammaIntCustomLogFilm || gamma == GammaIntDEDerove2;
}

void IdentityRamp(float* t, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        // A single entry gets 0, since n - 1 would be a zero divisor.
        t[i] = n > 1 ? static_cast<float>(i) * (1.0f / static_cast<float>(n - 1)) : 0.0f;
    }
}

void IdentityRamp(std::uint32_t* t, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        const float y = n > 1 ? static_cast<float>(i) * (1.0f / static_cast<float>(n - 1)) : 0.0f;
        // Adding 0.5 before truncation rounds to nearest: the middle of three entries is 32767.5 +
        // 0.5 = 32768.
        t[i] = TruncClamp<std::uint32_t>(y * 65535.0f + 0.5f, 0u, 65535u);
    }
}

// The matrix and clip levels of a block into the caller's outputs.
void MatrixAndClipLevels(const CommonComputations& c, float* matrix, float* clipR, float* clipG, float* clipB) {
    // The matrix is written unconditionally and needs room for 16 floats; each clip pointer may be
    // null.
    for (int i = 0; i < 16; ++i) {
        matrix[i] = c.matrix[i];
    }
    if (clipR != nullptr) {
        *clipR = c.clipLevels[0];
    }
    if (clipG != nullptr) {
        *clipG = c.clipLevels[1];
    }
    if (clipB != nullptr) {
        *clipB = c.clipLevels[2];
    }
}

// Needs no scratch tables, so unlike MatrixAndTables it has no failure to report.
template <typename Entry>
void LinearFloat(float* matrix, Entry* table, std::int32_t entries, float* clipR, float* clipG, float* clipB,
                 DOZIPARAMS& p) {
    CommonComputations c;
    commonComputationsIP(&p, c);
    MatrixAndClipLevels(c, matrix, clipR, clipG, clipB);
    FLUTGenerateHalfFloatGain(table, entries, kFilmGain * c.tableGain, c.pivot);
}

template <typename Entry>
bool MatrixAndTables(float* matrix, Entry* red, Entry* green, Entry* blue, std::int32_t entries, float* clipR,
                     float* clipG, float* clipB, DOZIPARAMS& p) {
    CommonComputations c;
    commonComputationsIP(&p, c);
    MatrixAndClipLevels(c, matrix, clipR, clipG, clipB);
    // With no entries the caller still gets the matrix and clip levels, and the table pointers are
    // not touched.
    if (entries < 1) {
        return true;
    }
    ScratchFLUT fr;
    ScratchFLUT fg;
    ScratchFLUT fb;
    // The && chain stops early, so MakeFLUTLGG only runs once all three scratch tables exist.
    const bool ok = fr.ok() && fg.ok() && fb.ok() && MakeFLUTLGG(fr.get(), fg.get(), fb.get(), p, c.headroom);
    if (!ok) {
        IdentityRamp(red, entries);
        IdentityRamp(green, entries);
        IdentityRamp(blue, entries);
        return false;
    }
    const bool videoRange = p.videoRange == 1;
    MakeViewLUTForIntegerPipe(red, entries, fr.get(), c.tableGain, c.pivot, c.offset, videoRange);
    MakeViewLUTForIntegerPipe(green, entries, fg.get(), c.tableGain, c.pivot, c.offset, videoRange);
    MakeViewLUTForIntegerPipe(blue, entries, fb.get(), c.tableGain, c.pivot, c.offset, videoRange);
    return true;
}

}  // namespace

void commonComputationsIP(DOZIPARAMS* p, CommonComputations& out) {
    float e = p->exposure;
    if (HasFilmExposure(p->gamma)) {
        e = e + kFilmExposure;
    }
    // Brightness and flut are both in stops here; ten units of brightness make one stop.
    const float bf = 0.1f * p->brightness + p->flut;
    const float sIso = TzISOtoExposure(320, p->iso);
    const float stops = sIso + e + bf;
    const float g1 = Exp2D(stops);
    // Leaves out the exposure e, so the headroom derived from it does not move with exposure or
    // the film offset.
    const float g2 = Exp2D(bf + sIso);
    // Scales the shadow lift. It is 1 at 0 stops and grows both ways: 2 stops give 2^1 = 2, and -2
    // stops give 1 + 1 = 2.
    const float sh = stops > 0.0f ? Exp2D(stops / 2.0f) : 1.0f + std::fabs(stops / 2.0f);

    // Must come before completeMatrixIP, which is handed the same block; exposure is already in
    // g1. The caller's block stays changed.
    p->matrixExposure = 0.0f;
    float M[9];
    completeMatrixIP(M, *p);
    clipValuesIP(&out.clipLevels[0], &out.clipLevels[1], &out.clipLevels[2], *p);

    // Finds the largest reciprocal clip level, counting a level of 0 or less as 1. Levels 0.5, 0.8
    // and 1 give r = 2.
    float r = 0.0f;
    for (float level : out.clipLevels) {
        const float inverse = level > 0.0f ? 1.0f / level : 1.0f;
        if (inverse > r) {
            r = inverse;
        }
    }
    for (float& m : M) {
        m = m / r;
    }
    const float F = CMR(M);
    // Multiplying by r restores what was divided out of M. F is measured on the scaled M, so the
    // division has to come first.
    float tableGain = r * g1 / F;
    float G = r * g2 / F;
    // An identity matrix carries no 1/r, so the gains must drop r and F as well.
    if (p->applyColor == 0) {
        IdentityMatrix(M);
        tableGain = g1;
        G = g2;
    }
    // Linear gamma uses the plain gains whatever applyColor says.
    if (p->gamma == GammaIntLinear) {
        tableGain = g1;
        G = g2;
    }

    float b;
    float w;
    InputScaleOffsets(p->inputScale, p->blackLevel, 50.0f, &b, &w);
    AffineMatrix(M, b, w, out.matrix);

    out.tableGain = tableGain;
    // A gain of 4 gives 2 stops. Below 1 the headroom stays at 0 instead of going negative.
    out.headroom = G >= 1.0f ? static_cast<float>(std::log2(static_cast<double>(G))) : 0.0f;
    out.pivot = p->blackLevel / 4095.0f;
    // With shadow 0 this equals the pivot. Black level 50, shadow 0.5 and 0 stops give 100/4095.
    out.offset = (p->blackLevel + 100.0f * p->shadow * sh) / 4095.0f;
}

// The block is not const because commonComputationsIP resets its matrixExposure.
bool DOZMatrix4x4Lutv3(float* matrix, float* red, float* green, float* blue, std::int32_t entries, float* clipR,
                       float* clipG, float* clipB, DOZIPARAMS& p) {
    return MatrixAndTables(matrix, red, green, blue, entries, clipR, clipG, clipB, p);
}

bool DOZMatrix4x4Lutv3(float* matrix, std::uint32_t* red, std::uint32_t* green, std::uint32_t* blue,
                       std::int32_t entries, float* clipR, float* clipG, float* clipB, DOZIPARAMS& p) {
    return MatrixAndTables(matrix, red, green, blue, entries, clipR, clipG, clipB, p);
}

void DOZIPLinearFloat(float* matrix, std::uint16_t* table, std::int32_t entries, float* clipR, float* clipG,
                      float* clipB, DOZIPARAMS& p) {
    LinearFloat(matrix, table, entries, clipR, clipG, clipB, p);
}

void DOZIPLinearFloat(float* matrix, std::uint32_t* table, std::int32_t entries, float* clipR, float* clipG,
                      float* clipB, DOZIPARAMS& p) {
    LinearFloat(matrix, table, entries, clipR, clipG, clipB, p);
}

}  // namespace DUROVAV
